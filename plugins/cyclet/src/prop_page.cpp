/*
 * Connects the page's widget to the filter it edits. The widget fetches the filter through a
 * callback, and the filter's page link points back to the widget. Window and filter may arrive in
 * either order, so both createWindow and filterBound link and refresh.
 */
#include "zk/cyclet/prop_page.h"

#include "zk/cyclet/cyclet.h"
#include "zk/frame/server.h"

namespace zk::cyclet {

CCycletPropPage::CCycletPropPage() : PageBase(CLSID_Cyclet) {}

CCycletPropPage::~CCycletPropPage() {
  if (view_) view_->bindSource(nullptr);  // the window may outlive this part of the page
}

com::ComPtr<CCyclet> CCycletPropPage::cyclet() const { return boundFilter<CCyclet>(); }

QWidget* CCycletPropPage::createWindow(QWidget* parent) {
  auto* view = new CycletPageView(parent);
  view->bindSource([this] { return cyclet(); });
  if (parent) {  // a window made only for measuring is not the page's
    view_ = view;
    linkView();
    view->refreshFromFilter();
  }
  return view;
}

void CCycletPropPage::linkView() {
  if (auto f = cyclet(); f && view_) f->pageLink()->view = view_.data();
}

std::filesystem::path CCycletPropPage::helpFile() const { return frame::moduleDir() / "Cyclet.html"; }

void CCycletPropPage::filterBound() {
  linkView();
  if (view_) view_->refreshFromFilter();
}

QSize CCycletPropPage::pageInfoSize() {
  // Adds 4 pixels of height: 200 by 90 becomes 200 by 94.
  const std::optional<QSize> s = measureWindow();
  return s ? QSize(s->width(), s->height() + 4) : QSize(100, 120);
}

}  // namespace zk::cyclet
