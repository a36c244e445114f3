#pragma once
// Shared drawing of the time and position displays.
#include <QColor>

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

}  // namespace zk::midi
