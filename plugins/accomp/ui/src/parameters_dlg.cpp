// The parameters pane.
#include "zk/accomp/ui/parameters_dlg.h"

#include <QResizeEvent>

#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>

#include "zk/accomp/ui/frame_core.h"
#include "zk/accomp/ui/parameters_view.h"

namespace zk::accomp::ui {

CParametersDlg::CParametersDlg(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), tabs_(new QTabBar(content_)) {
  setObjectName(QStringLiteral("CParametersDlg"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabs_->setObjectName(QStringLiteral("TabControl"));
  tabs_->setProperty("zkControlId", 178);
  tabs_->setDrawBase(true);
  tabs_->setExpanding(false);
  content_->resize(600, 40);
  setWidget(content_);
  // ShowPage and its helpers give content_ its size by hand; a resizable scroll area would
  // overrule it with the viewport's size.
  setWidgetResizable(false);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { onTabChanged(i); });
}

void CParametersDlg::OnInitialUpdate(IFrameCore* core) {
  core_ = core;
  if (!core_) return;
  // The first addTab makes that tab current and emits currentChanged. The flag makes onTabChanged
  // ignore it, since pageRect_ is not set yet and the page to open is chosen below.
  selecting_ = true;
  for (int i = 0; i < core_->PageCount(); ++i) tabs_->addTab(core_->PageName(i));
  selecting_ = false;
  tabs_->adjustSize();
  const int tabH = tabs_->count() ? tabs_->tabRect(0).height() : tabs_->sizeHint().height();
  // Pages start 4 pixels under the tabs: with tabs 24 high the rectangle is (0, 28, 1000, 968).
  // Its top-left corner places each page, while the page's own size replaces the rest.
  pageRect_ = QRect(0, 4 + tabH, 1000, 1000 - 8 - tabH);
  SelectPageById(core_->CurrentPageId(), true);
}

void CParametersDlg::ShowPage(std::int32_t id, bool force) {
  if (id == pageId_ && !force) return;
  pageId_ = id;
  if (core_) core_->SetCurrentPageId(id);
  // Deleted at once, not later, so the old page's destructor has finished before CreatePage builds
  // the next one in the same parent.
  if (page_) delete page_.data();
  page_ = nullptr;
  QWidget* page = core_ ? core_->CreatePage(id, content_) : nullptr;
  if (!page) return;
  ++created_;
  page_ = page;
  page->setProperty("zkControlId", id);
  QSize s = page->sizeHint();
  if (auto* view = qobject_cast<QScrollArea*>(page); view && view->widget()) s = view->widget()->size();
  page->setGeometry(QRect(pageRect_.topLeft(), s));
  page->show();
  // The widest of viewport, page and tab bar wins: 500, 620 and 300 give 620, and the area then
  // scrolls sideways.
  content_->resize(std::max(viewport()->width(), std::max(s.width(), tabs_->sizeHint().width())), NeededHeight());
  tabs_->setGeometry(0, 0, content_->width(), tabs_->sizeHint().height());
  FitPane();
}

int CParametersDlg::NeededHeight() const {
  if (!page_) return pageRect_.top();
  int total = page_->height();
  if (auto* view = qobject_cast<QScrollArea*>(page_.data()); view && view->widget()) total = view->widget()->height();
  return page_->geometry().top() + verticalScrollBar()->value() + total;
}

// Acts only when this pane is the first one of a splitter. It trades height with the second pane
// and keeps their sum: 700 in total with 300 needed gives 300 and 400.
void CParametersDlg::FitPane() {
  auto* splitter = qobject_cast<QSplitter*>(parentWidget());
  if (!splitter || splitter->indexOf(this) != 0) return;
  QList<int> sizes = splitter->sizes();
  if (sizes.size() < 2) return;
  const int total = sizes[0] + sizes[1];
  int needed = NeededHeight();
  // A page wider than the pane scrolls sideways: its scroll bar must not cover the last row.
  if (content_->width() > splitter->width()) needed += horizontalScrollBar()->sizeHint().height();
  sizes[0] = needed;
  sizes[1] = std::max(0, total - needed);
  splitter->setSizes(sizes);
}

void CParametersDlg::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  // FitPane itself changes the height, so reacting to height would make it answer its own resize
  // and undo a drag of the splitter handle.
  if (page_ && e->oldSize().width() != e->size().width()) FitPane();
}

void CParametersDlg::SelectPage(unsigned index, bool selectTab) {
  // The index is unsigned, so a negative number converted by the caller becomes huge and is
  // refused here too.
  if (!core_ || index >= static_cast<unsigned>(core_->PageCount())) return;
  if (selectTab) {
    selecting_ = true;
    tabs_->setCurrentIndex(static_cast<int>(index));
    selecting_ = false;
  }
  // Forced, so choosing the page already shown builds it afresh, unlike a click on its tab.
  ShowPage(core_->PageDialogId(static_cast<int>(index)), true);
  if (page_) page_->setFocus();
}

// Finds the tab whose page has this id. An unknown id falls back to the first tab and takes over
// that tab's id, so tab and page agree; with no tabs the id is passed on as given.
void CParametersDlg::SelectPageById(std::int32_t id, bool selectTab) {
  if (selectTab && core_) {
    int pos = 0;
    while (pos < tabs_->count() && core_->PageDialogId(pos) != id) ++pos;
    if (pos >= tabs_->count()) {
      pos = 0;
      if (tabs_->count()) id = core_->PageDialogId(0);
    }
    selecting_ = true;
    tabs_->setCurrentIndex(pos);
    selecting_ = false;
  }
  ShowPage(id, false);
}

void CParametersDlg::onTabChanged(int index) {
  if (selecting_ || !core_ || index < 0 || index >= core_->PageCount()) return;
  ShowPage(core_->PageDialogId(index), false);
}

}  // namespace zk::accomp::ui
