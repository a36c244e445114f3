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
  // The parameters keep their filter counted.
  auto held = std::make_shared<com::ComPtr<CEvenor>>(std::move(f));
  return {held, &(*held)->params()};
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
