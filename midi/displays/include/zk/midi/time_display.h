#pragma once
// A time in milliseconds shown as hh:mm:ss.cc inside bevels.
#include <QWidget>

#include "zk/midi/display_common.h"

namespace zk::midi {

class TTimeDisplay : public TBevelDisplay {
  Q_OBJECT

 public:
  explicit TTimeDisplay(QWidget* parent = nullptr);

  int time() const { return time_; }
  void setTime(int ms);
  int hours() const { return time_ / 3600000; }
  int mins() const { return time_ / 60000 % 60; }
  int secs() const { return time_ / 1000 % 60; }
  int cs() const { return time_ % 1000 / 10; }
  QString text() const;

  QColor color() const { return color_; }
  void setColor(const QColor& c) { setAndRepaint(color_, c); }

  // The rectangle inside the bevels where the text goes.
  QRect textRect() const;
  // How often the text was asked to be redrawn by a change of the time.
  int timeRedraws() const { return timeRedraws_; }

  QSize sizeHint() const override { return {100, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int time_ = 0;
  QColor color_;
  int timeRedraws_ = 0;
};

}  // namespace zk::midi
