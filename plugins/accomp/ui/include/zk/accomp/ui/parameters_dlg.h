#pragma once
// The parameters pane: one tab per parameter page, the chosen page shown under them; the pane's
// splitter row is fitted to the page's height at every switch.
#include <QPointer>
#include <QScrollArea>
#include <cstdint>

class QTabBar;

namespace zk::accomp::ui {

class IFrameCore;

class CParametersDlg final : public QScrollArea {
  Q_OBJECT
 public:
  explicit CParametersDlg(QWidget* parent = nullptr);

  // The first update: tabs from the core's page list, then the core's current page.
  void OnInitialUpdate(IFrameCore* core);
  void ShowPage(std::int32_t dialogId, bool force);
  void SelectPage(unsigned index, bool selectTab);
  void SelectPageById(std::int32_t dialogId, bool selectTab);

  std::int32_t CurrentPageId() const { return pageId_; }
  QWidget* CurrentPage() const { return page_; }
  QTabBar* Tabs() const { return tabs_; }
  // Where pages go, in the pane's content coordinates.
  QRect PageRect() const { return pageRect_; }
  // The height the pane needs for the page shown (page top + scroll position + page height).
  int NeededHeight() const;
  // Sets the parent splitter's first row to the needed height.
  void FitPane();
  int PagesCreated() const { return created_; }

 protected:
  // A change of width may bring or take the horizontal scroll bar: the pane fits again.
  void resizeEvent(QResizeEvent* e) override;

 private:
  void onTabChanged(int index);

  IFrameCore* core_ = nullptr;
  QWidget* content_;
  QTabBar* tabs_;
  QPointer<QWidget> page_;
  QRect pageRect_;
  std::int32_t pageId_ = -1;
  int created_ = 0;
  bool selecting_ = false;
};

}  // namespace zk::accomp::ui
