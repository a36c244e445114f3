#pragma once
// A time in milliseconds shown as hh:mm:ss.cc inside bevels.
#include <QWidget>

#include "zk/midi/display_common.h"

namespace zk::midi {

class TTimeDisplay : public QWidget {
  Q_OBJECT

 public:
  explicit TTimeDisplay(QWidget* parent = nullptr);

  int time() const { return time_; }
  void setTime(int ms);
  int hours() const { return hours_; }
  int mins() const { return mins_; }
  int secs() const { return secs_; }
  int cs() const { return cs_; }
  QString text() const;

  BevelKind bevelInner() const { return bevelInner_; }
  BevelKind bevelOuter() const { return bevelOuter_; }
  DisplayBorder borderStyle() const { return border_; }
  DisplayAlignment alignment() const { return alignment_; }
  QColor color() const { return color_; }
  void setBevelInner(BevelKind k);
  void setBevelOuter(BevelKind k);
  void setBorderStyle(DisplayBorder b);  // kept, not drawn
  void setAlignment(DisplayAlignment a);
  void setColor(const QColor& c);

  // The rectangle inside the bevels where the text goes.
  QRect textRect() const;
  // How often the text was asked to be redrawn by a change of the time.
  int timeRedraws() const { return timeRedraws_; }

  QSize sizeHint() const override { return {100, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int time_ = 0;
  int hours_ = 0, mins_ = 0, secs_ = 0, cs_ = 0;
  BevelKind bevelInner_ = BevelKind::None;
  BevelKind bevelOuter_ = BevelKind::Lowered;
  DisplayBorder border_ = DisplayBorder::None;
  DisplayAlignment alignment_ = DisplayAlignment::Center;
  QColor color_;
  int timeRedraws_ = 0;
};

}  // namespace zk::midi
