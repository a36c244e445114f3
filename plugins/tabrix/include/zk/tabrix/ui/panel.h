#pragma once
// The drum-loop page: random button, ten quick pads, loop browser, settings and drag-out buttons,
// six slice views, the logo and a status bar; and its COM side holding the filter's ITabrix.
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "zk/frame/page_base.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/loop_slice_view.h"
#include "zk/tabrix/ui/kit.h"
#include "zk/tabrix/ui/loop_browser.h"

namespace zk::tabrix::ui {

class CTabrixPanel;

// The page window.
class TabrixPanel : public QWidget {
  Q_OBJECT
 public:
  class QSButton : public FlatButton {
   public:
    QSButton(int pad, QWidget* parent);
    int pad() const { return pad_; }

   private:
    int pad_;
  };
  // A plain push button that asks the page for a drag once the mouse leaves the drag distance.
  class DragButton : public QPushButton {
   public:
    DragButton(TabrixPanel* page, QWidget* parent);

   protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

   private:
    TabrixPanel* page_;
    QPoint pressedAt_;
    bool armed_ = false;
  };

  TabrixPanel(CTabrixPanel* owner, QWidget* parent, const QRect& r);
  ~TabrixPanel() override;

  // Lays out the children in a page of rectangle r.
  void Layout(const QRect& r);
  bool OnCommand(int id, QWidget* source = nullptr);
  // Makes view i (limited to 0..5) the current one.
  void Focus(int i);
  int currentView() const { return current_; }
  void SetLoopIdx(int newPad, int oldPad);
  void DragOut();
  // The text of the status bar (the description of the last tool that showed one).
  QString statusText() const;

  FlatButton* randomButton() const { return random_; }
  FlatButton* optionsButton() const { return options_; }
  QSButton* pad(int i) const { return pads_.at(static_cast<std::size_t>(i)); }
  BmpButton* logoButton() const { return logo_; }
  DragButton* dragButton() const { return drag_; }
  QLabel* statusBar() const { return status_; }

  // What the settings, about and drag commands run; tests replace them.
  std::function<void(QWidget* page)> runOptions;
  std::function<void(QWidget* page)> runAbout;
  std::function<void(QMimeData* data)> startDrag;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void installTips(QWidget* root);
  CTabrixPanel* owner_;
  FlatButton* random_ = nullptr;
  FlatButton* options_ = nullptr;
  std::array<QSButton*, kPadCount> pads_{};
  BmpButton* logo_ = nullptr;
  DragButton* drag_ = nullptr;
  QLabel* status_ = nullptr;
  int current_ = -1;
  int timer_ = 0;
  AcceleratorTable accelerators_;
};

class CTabrixPanel final : public frame::PageBase {
 public:
  CTabrixPanel();

  com::HRESULT SetPageSite(com::IPropertyPageSite* site) override;
  com::HRESULT Activate(QWidget* parent, const com::RECT* rect, com::BOOL modal) override;
  com::HRESULT Deactivate() override;
  com::HRESULT GetPageInfo(com::PROPPAGEINFO* info) override;
  com::HRESULT SetObjects(com::ULONG count, com::IUnknown** objects) override;
  com::HRESULT Show(std::int32_t cmd) override;
  com::HRESULT Move(const com::RECT* rect) override;

  bool attached() const { return attached_; }
  ITabrix* tabrix() const { return filter_; }
  LoopSliceView* view(int i) const { return views_.at(static_cast<std::size_t>(i)).data(); }
  LoopBrowser* browser() const { return browser_.data(); }
  TabrixPanel* panel() const { return panel_.data(); }
  // The page size GetPageInfo answers.
  static QSize PageSize();

 protected:
  QWidget* createWindow(QWidget*) override { return nullptr; }
  std::string title() const override { return "Tabrix"; }
  std::filesystem::path helpFile() const override;
  QSize pageInfoSize() override { return PageSize(); }

 private:
  ~CTabrixPanel() override;
  void detach();

  // Pad changes from the filter (any thread) queued to the page window.
  class Link;
  std::unique_ptr<Link> link_;
  ITabrix* filter_ = nullptr;  // counted
  bool attached_ = false;
  std::array<QPointer<LoopSliceView>, kSliceCount> views_;
  QPointer<LoopBrowser> browser_;
  QPointer<TabrixPanel> panel_;
};

}  // namespace zk::tabrix::ui
