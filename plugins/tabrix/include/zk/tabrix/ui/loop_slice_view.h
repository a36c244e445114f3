#pragma once
// A slice view: lock and mute buttons, the pattern's title, a picture of the pattern with its
// play cursor, previous/next buttons and the velocity and key offset fields. What the slice tells
// it arrives as queued calls on the GUI thread.
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "zk/tabrix/loop_slice.h"
#include "zk/tabrix/ui/kit.h"

namespace zk::tabrix::ui {

class LoopSliceView;

// The pattern picture. Moving the cursor repaints only the two columns it leaves and enters.
class EventBar : public QWidget {
  Q_OBJECT
 public:
  EventBar(LoopSliceView* view, QWidget* parent);
  void SetCursor(std::int32_t position, std::int32_t span);
  int cursorColumn() const { return column_; }
  // Drops the cached picture (pattern, state or size changed).
  void Invalidate();
  QColor patternColour() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void rebuild();
  LoopSliceView* view_;
  int column_ = -1;
  QPixmap cache_;
  bool valid_ = false;
};

class LoopSliceView : public QWidget, public ILoopSliceView {
  Q_OBJECT
 public:
  // A numeric field: typed, stepped or wheeled values -127..127 handed to the slice's setter.
  class Param : public QLineEdit {
   public:
    using Setter = void (LoopSlice::*)(int);
    Param(LoopSlice* slice, Setter setter, QWidget* parent);
    int value() const;
    void showValue(int v) { setText(QString::number(v)); }

   protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

   private:
    void apply(int v);
    LoopSlice* slice_;
    Setter setter_;
  };

  // Registers with the slice; the destructor lets go of it.
  explicit LoopSliceView(LoopSlice* slice, QWidget* parent = nullptr);
  ~LoopSliceView() override;

  // Builds the view inside parent at placement (page coordinates).
  void Create(QWidget* parent, const QRect& placement);
  // The pixel size of the view's template.
  static QSize TemplateSize();

  LoopSlice* slice() const { return slice_; }
  bool focused() const { return focused_; }
  // Width of the sunken client edge a focused view wears inside its rectangle.
  static constexpr int kClientEdge = 2;
  // The rectangle inside the client edge (the whole view while unfocused).
  QRect clientArea() const;
  FlatButton* muteButton() const { return mute_; }
  FlatButton* lockButton() const { return lock_; }
  FlatButton* prevButton() const { return prev_; }
  FlatButton* nextButton() const { return next_; }
  QLabel* title() const { return title_; }
  EventBar* bar() const { return bar_; }
  Param* velocityField() const { return velo_; }
  Param* keyField() const { return key_; }
  bool created() const { return bar_ != nullptr; }

  // Commands of the view (its buttons and keys); the rest go to the page.
  bool OnCommand(int id);

  // ILoopSliceView: queued to the GUI thread.
  void ShowState(bool muted, bool locked, int velocityOffset, int keyOffset) override;
  void Repaint() override;
  void SetPlayCursor(std::int32_t position, std::int32_t span) override;
  void SetLoopIdx(int, int) override {}

 signals:
  // Commands the view does not handle (4044, 4045, 4001 among them).
  void command(int id, LoopSliceView* view);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // Controls centred in the row: lock, mute and title at the left, steps and fields at the right,
  // the pattern picture between them over the row's height.
  void layoutChildren();
  void setFocused(bool on);
  void refreshTitle();
  void showState(bool muted, bool locked, int velocity, int key);
  void repaintNow();
  template <class F>
  void post(F&& f) {
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
  }

  LoopSlice* slice_;
  bool focused_ = false;
  QRect placement_;
  AcceleratorTable accelerators_;
  Param* velo_ = nullptr;
  Param* key_ = nullptr;
  EventBar* bar_ = nullptr;
  FlatButton* mute_ = nullptr;
  FlatButton* lock_ = nullptr;
  FlatButton* prev_ = nullptr;
  FlatButton* next_ = nullptr;
  QLabel* title_ = nullptr;
};

}  // namespace zk::tabrix::ui
