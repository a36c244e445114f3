#pragma once
// Shared drawing of the time and position displays.
#include <QColor>
#include <QWidget>

class QPainter;
class QPalette;

namespace zk::midi {

enum class BevelKind { None, Lowered, Raised, Space };
enum class DisplayAlignment { Left, Right, Center };
enum class DisplayBorder { None, Single };

// A bevel at (x, y) of width w and height h: lowered is shadow on the left and top, highlight on the
// right and bottom; raised the other way round; none and space draw nothing.
void drawBevel(QPainter& p, const QPalette& palette, int x, int y, int w, int h, BevelKind kind);

// The x of a text of width textWidth inside [left, right) by alignment.
int alignedTextX(DisplayAlignment a, int left, int right, int textWidth);

// Inset of the text from the control's edge: 2 with an inner bevel, 1 with only an outer one, else 0.
int bevelInset(BevelKind inner, BevelKind outer);

// The bevels, border and text alignment both displays share; a change repaints the control.
class TBevelDisplay : public QWidget {
 public:
  BevelKind bevelInner() const { return bevelInner_; }
  BevelKind bevelOuter() const { return bevelOuter_; }
  DisplayBorder borderStyle() const { return border_; }
  DisplayAlignment alignment() const { return alignment_; }
  void setBevelInner(BevelKind k) { setAndRepaint(bevelInner_, k); }
  void setBevelOuter(BevelKind k) { setAndRepaint(bevelOuter_, k); }
  void setBorderStyle(DisplayBorder b) { setAndRepaint(border_, b); }  // kept, not drawn
  void setAlignment(DisplayAlignment a) { setAndRepaint(alignment_, a); }

 protected:
  explicit TBevelDisplay(QWidget* parent) : QWidget(parent) {}
  int textInset() const { return bevelInset(bevelInner_, bevelOuter_); }
  template <class T>
  void setAndRepaint(T& field, const T& value) {
    if (field == value) return;
    field = value;
    update();
  }

 private:
  BevelKind bevelInner_ = BevelKind::None;
  BevelKind bevelOuter_ = BevelKind::Lowered;
  DisplayBorder border_ = DisplayBorder::None;
  DisplayAlignment alignment_ = DisplayAlignment::Center;
};

}  // namespace zk::midi
