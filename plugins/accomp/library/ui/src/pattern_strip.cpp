/*
 * Turns the events of a pattern into a full-width image and stretches a tick range of that image
 * into a rectangle. DrawThumbnail takes the image from the pattern's own cache, calls RenderStrip
 * on a miss, then copies the wanted columns and adds the corner marks. Both functions place ticks
 * through stripLength and xOf, so a tick range picks the columns its events were drawn in; a
 * change of scale in only one of them would shift the picture against the range.
 */
#include "zk/accomp/pattern_strip.h"

#include <QPolygon>
#include <algorithm>

namespace zk::accomp {

namespace {

constexpr int kWidth = RhythmPattern::kStripWidth;

QColor background(bool active, bool selected) {
  if (active) return selected ? QColor(0, 176, 208) : QColor(255, 255, 127);
  return selected ? QColor(64, 64, 64) : QColor(192, 192, 192);
}

enum Pen { Teal, Olive, DarkRed, Green, GreyGreen, Black };

QColor colour(Pen p, bool active) {
  if (!active) return QColor(128, 128, 128);
  switch (p) {
    case Teal: return QColor(0, 128, 128);
    case Olive: return QColor(128, 128, 0);
    case DarkRed: return QColor(128, 0, 0);
    case Green: return QColor(0, 128, 0);
    case GreyGreen: return QColor(64, 128, 64);
    default: return QColor(0, 0, 0);
  }
}

// The single codes must be tested before the ranges: 6 and 7 would otherwise come out Olive, 19
// and 20 Teal. That leaves 8 to 13 for Olive, 14 to 18 for Green, and 21 and 22 for Teal.
Pen penOf(int note) {
  if (note == 0 || note >= 23) return Black;
  if (note == 6 || note == 7 || note == 19 || note == 20) return DarkRed;
  if (note <= 5) return GreyGreen;
  if (note <= 13) return Olive;
  if (note <= 18) return Green;
  return Teal;
}

// The strip's length in ticks at 240; a list of length 0 draws as an empty one.
std::int64_t stripLength(const PatternNoteList& notes) {
  const std::int64_t l = notes.GetBarLength(240);
  if (l > 0) return l;
  // The floor of 1 keeps xOf from dividing by zero.
  return std::max<std::int64_t>(1, notes.ScaleTicks(notes.BarTicks(), 240));
}

// Multiplies in 64 bits and clamps before narrowing, so far-off ticks cannot overflow the int.
// Half the length gives half of kWidth.
int xOf(std::int64_t ticks240, std::int64_t length) {
  return static_cast<int>(std::clamp<std::int64_t>(ticks240 * kWidth / length, -1, 2 * kWidth));
}

}  // namespace

QImage RenderStrip(const PatternNoteList& notes, int height, bool active, bool selected) {
  height = std::max(height, 1);
  QImage img(kWidth, height, QImage::Format_RGB32);
  img.fill(background(active, selected));
  if (notes.IsEmpty()) return img;
  QPainter p(&img);
  const std::int64_t L = stripLength(notes);
  const int lowest = notes.GetLowestNote(), highest = notes.GetHighestNote();
  const int n = highest - lowest + 1;
  // At least five rows, so a pattern with few codes does not get huge bars.
  const int rows = n > 4 ? n : 5;
  const int rowHeight = std::max(height / rows, 1);
  const int centre = lowest + n / 2;
  // An even number of codes has no middle row, so bars move up half a row. With height 50 and
  // codes 3 and 4, centre is 4 and the shift 5: y is 20 and 30, even about 25.
  const int evenShift = n % 2 == 0 ? rowHeight / 2 : 0;
  for (const auto& entry : notes.events()) {
    const auto& e = entry.event;
    const int x = xOf(notes.ScaleTicks(entry.tick, 240), L);
    if (e.kind != mfx::MfxNote) {
      // A value still at -1 after the switch draws no line, as for a controller at tick 0.
      int value = -1, range = 127;
      switch (e.kind) {
        case mfx::MfxKeyAftertouch:
        case mfx::MfxChannelAftertouch: value = e.data2; break;
        case mfx::MfxController:
          if (entry.tick != 0) value = e.data2;
          break;
        case mfx::MfxProgramChange: value = e.data1; break;
        case mfx::MfxPitchWheel:
          // Moves the signed wheel to 0..16383, so a wheel at rest draws a line of about half the
          // height.
          value = e.wheel + 8192;
          range = 16383;
          break;
        default: break;
      }
      if (value >= 0) {
        p.setPen(colour(Black, active));
        const int up = static_cast<int>(std::int64_t{value} * height / range);
        p.drawLine(x, height - 1, x, height - 1 - up);
      }
      continue;
    }
    const int y = static_cast<int>(height / 2 + std::int64_t{centre - e.data1} * height / rows) - evenShift;
    const int barHeight = rowHeight > 1 ? rowHeight - 1 : rowHeight;
    int top = y - barHeight / 2;
    // With more rows than pixels the lowest bar can land just below the image: height 4 and six
    // codes give top 4, pulled back to 3.
    if (top == height) --top;
    int left = x;
    int width = xOf(notes.ScaleTicks(std::max(e.duration, 0), 240), L);
    // Leaves a gap of 4 pixels before the bar while its end stays put, so adjoining strokes remain
    // distinct. Width 10 becomes 6; width 4 is kept whole.
    if (width >= 5) {
      left += 4;
      width -= 4;
    }
    p.fillRect(QRect(left, top, std::max(width, 1), barHeight), colour(penOf(e.data1), active));
  }
  return img;
}

void DrawThumbnail(RhythmPattern& pattern, QPainter& painter, std::int32_t from, std::int32_t to, const QRect& rect,
                   std::int16_t active, std::int16_t selected) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // Not active is 0 or 1, active 2 or 3; the odd ones are selected.
  const int index = 2 * (active ? 1 : 0) + (selected ? 1 : 0);
  // Keyed by look and height: a new height renders every look again.
  if (pattern.stripRect.bottom != rect.height()) pattern.FreeBitmaps();
  auto& cached = pattern.stripBitmaps[static_cast<std::size_t>(index)];
  // A hit is used without looking at the notes, so after they change the old image stays until
  // FreeBitmaps is called.
  if (!cached) {
    cached = std::make_unique<QtStripImage>(RenderStrip(pattern.notes, rect.height(), active != 0, selected != 0));
    // Records the height that the check above compares on the next draw.
    pattern.stripRect = {0, 0, kWidth, rect.height()};
  }
  const QImage& image = static_cast<QtStripImage*>(cached.get())->image;

  const std::int64_t L = stripLength(pattern.notes);
  const int sx = xOf(from, L);
  const int sw = xOf(to, L) - sx;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (sw > 0) painter.drawImage(rect, image, QRect(sx, 0, sw, image.height()));

  const int h = rect.height(), e = rect.left(), top = rect.top(), bottom = rect.top() + rect.height();
  const int right = rect.left() + rect.width() - 1;
  auto marks = [&](bool mirrored) {
    // Reflects x about the rectangle, so one set of shapes serves both ends: X(e) becomes right,
    // X(e + 3) becomes right - 3.
    auto X = [&](int x) { return mirrored ? right - (x - e) : x; };
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygon({QPoint(X(e), top + h / 8), QPoint(X(e + h / 8 + 1), top - 1), QPoint(X(e), top - 1)}));
    painter.setPen(QColor(224, 224, 224));
    painter.drawLine(X(e), top + h / 8 + 1, X(e + h / 8 + 2), top - 1);
    painter.setPen(Qt::white);
    painter.drawPolygon(QPolygon({QPoint(X(e), bottom - h / 8), QPoint(X(e + h / 8), bottom), QPoint(X(e), bottom)}));
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(X(e), bottom - h / 8 - 1, X(e + h / 8 + 1), bottom);
  };
  if (sx == 0) marks(false);
  // True only if the range ends on the strip's last column edge; a range running on past it gets
  // no end mark.
  if (sx + sw == kWidth) marks(true);
  painter.restore();
}

}  // namespace zk::accomp
