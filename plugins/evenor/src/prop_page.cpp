#include "zk/evenor/prop_page.h"

#include "zk/evenor/evenor.h"
#include "zk/frame/server.h"

namespace zk::evenor {

CEvenorPropPage::CEvenorPropPage() : PageBase(CLSID_Evenor) {}

CEvenorPropPage::~CEvenorPropPage() {
  if (view_) view_->bindSource(nullptr);  // the window may outlive this part of the page
}

EvenorPageView::ParamsRef CEvenorPropPage::boundParams() const {
  com::ComPtr<CEvenor> f = boundFilter<CEvenor>();
  if (!f) return nullptr;
  EvenorParams* params = &f->params();
  // The parameters keep their filter counted.
  return {params, [f = std::move(f)](EvenorParams*) mutable { f.reset(); }};
}

QWidget* CEvenorPropPage::createWindow(QWidget* parent) {
  auto* view = new EvenorPageView(parent);
  view->bindSource([this] { return boundParams(); });
  view->refreshFromFilter();
  if (parent) view_ = view;  // a window made only for measuring is not the page's
  return view;
}

std::filesystem::path CEvenorPropPage::helpFile() const { return frame::moduleDir() / "Evenor.html"; }

void CEvenorPropPage::filterBound() { refreshFromFilter(); }

void CEvenorPropPage::refreshFromFilter() {
  if (view_) view_->refreshFromFilter();
}

}  // namespace zk::evenor
