#pragma once
// Bar, beat and tick in three boxes; clicking a box (and holding the button) steps the position.
#include <QCursor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "zk/midi/display_common.h"

namespace zk::mm {
class Clock;
}

namespace zk::midi {

// The auto-repeat timer of the position display: a QTimer in programs, a clock-driven one in tests.
class RepeatTimer {
 public:
  virtual ~RepeatTimer() = default;
  // (Re)starts: the next timeout comes intervalMs from now.
  virtual void start(int intervalMs) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  virtual int interval() const = 0;
  std::function<void()> timeout;
};

// Driven by a clock: poll() fires every timeout that has come due by the clock's time.
class ClockRepeatTimer : public RepeatTimer {
 public:
  explicit ClockRepeatTimer(const zk::mm::Clock& clock) : clock_(clock) {}
  void start(int intervalMs) override;
  void stop() override { active_ = false; }
  bool isActive() const override { return active_; }
  int interval() const override { return interval_; }
  void poll();

 private:
  const zk::mm::Clock& clock_;
  bool active_ = false;
  int interval_ = 0;
  long long due_ = 0;
};

class TPosDisplay : public TBevelDisplay {
  Q_OBJECT

 public:
  // (sender, button, shift state, box: 0 bar, 1 beat, 2 tick)
  using BoxClicked = std::function<void(TPosDisplay*, Qt::MouseButton, Qt::KeyboardModifiers, int)>;

  explicit TPosDisplay(QWidget* parent = nullptr);
  ~TPosDisplay() override;

  int bar() const { return bar_; }
  int beat() const { return beat_; }
  int tick() const { return tick_; }
  void setBar(int v);
  void setBeat(int v);
  void setTick(int v);
  // 0-based bar and beat, shown as bar + 1, beat + 1 and tick.
  void setBarBeatTick(int bar, int beat, int tick);
  QString boxText(int box) const;

  int spacing() const { return spacing_; }
  void setSpacing(int px) { setAndRepaint(spacing_, px); }
  QColor backgroundColor() const { return background_; }
  void setBackgroundColor(const QColor& c) { setAndRepaint(background_, c); }

  BoxClicked onBoxClicked;
  std::function<void(TPosDisplay*)> onDblClick;

  // The three text boxes, and the box under the pointer (-1 for none).
  QRect boxRect(int box) const;
  int boxAt(const QPoint& p) const;
  int hoverBox() const { return hover_; }

  // Replaces the auto-repeat timer (for tests); the display owns it.
  void setRepeatTimer(std::unique_ptr<RepeatTimer> timer);
  RepeatTimer& repeatTimer() { return *repeat_; }

  // The position cursor shown over the boxes.
  static QCursor positionCursor();
  bool showingPositionCursor() const { return savedCursor_.has_value(); }

  QSize sizeHint() const override { return {100, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  struct Layout {
    int w, h, inset;
    QRect boxes[3];
  };
  Layout layout() const;
  void repeatTick();
  void pointerAt(const QPoint& p);

  int bar_ = 0, beat_ = 0, tick_ = 0;
  int spacing_ = 4;
  QColor background_;
  int hover_ = -1;
  std::optional<QCursor> savedCursor_;
  Qt::MouseButton button_ = Qt::NoButton;
  Qt::KeyboardModifiers shift_;
  std::unique_ptr<RepeatTimer> repeat_;
};

}  // namespace zk::midi
