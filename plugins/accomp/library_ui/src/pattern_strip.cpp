/*
 * Draws rhythm patterns in two forms: thumbnails cut from an image of fixed width that is cached
 * in the pattern, and a strip window with a beat grid, a play cursor, click-to-locate and
 * drag-out. Times are scaled to 240 ticks per quarter before they become pixels. The window shows
 * either a borrowed pattern or whatever the core finds at a chart position, never both. It keeps a
 * finished picture and lays the cursor over it, so cursor moves do not render the pattern again;
 * other changes have to go through Invalidate.
 */
#include "zk/accomp/library_ui/pattern_strip.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPolygon>
#include <algorithm>

#include "zk/accomp/core/streams.h"
#include "zk/numerics.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"

namespace zk::accomp {

namespace {

constexpr int kWidth = RhythmPattern::kStripWidth;

QColor background(bool active, bool selected) {
  if (active) return selected ? QColor(0, 176, 208) : QColor(255, 255, 127);
  return selected ? QColor(64, 64, 64) : QColor(192, 192, 192);
}

enum Pen { Teal, Olive, DarkRed, Green, GreyGreen, Black };

// An inactive strip draws every pen in the same grey, so the note's group shows only while active.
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

// The order of the tests matters: 6, 7, 19 and 20 are picked out before the ranges that contain
// them. So 7 is DarkRed while 8 is Olive, and 21 and 22 are what remains for Teal.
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
  // Falls back to one bar and at least 1, because xOf divides by the result.
  return std::max<std::int64_t>(1, notes.ScaleTicks(notes.BarTicks(), 240));
}

// Maps a tick to a column of the cached image: tick 480 in a length of 960 gives kWidth / 2. The
// clamp keeps the cast within int while positions off the image stay off it. length must be
// positive.
int xOf(std::int64_t ticks240, std::int64_t length) {
  return static_cast<int>(std::clamp<std::int64_t>(ticks240 * kWidth / length, -1, 2 * kWidth));
}

}  // namespace

// Renders the whole pattern at kWidth by height; an empty one gives plain background. Notes become
// horizontal bars in a row per key, other events vertical lines rising from the bottom.
QImage RenderStrip(const PatternNoteList& notes, int height, bool active, bool selected) {
  height = std::max(height, 1);
  QImage img(kWidth, height, QImage::Format_RGB32);
  img.fill(background(active, selected));
  if (notes.IsEmpty()) return img;
  QPainter p(&img);
  const std::int64_t L = stripLength(notes);
  const int lowest = notes.GetLowestNote(), highest = notes.GetHighestNote();
  const int n = highest - lowest + 1;
  // At least five rows, so a pattern with one or two keys does not turn into huge bars.
  const int rows = n > 4 ? n : 5;
  const int rowHeight = std::max(height / rows, 1);
  const int centre = lowest + n / 2;
  // With an even number of keys no row is the middle one, so all move up by half a row. Keys 4 to
  // 7 at height 30 have rows of 6, centre 6 and shift 3: key 7 lands at y 6 and key 4 at y 24,
  // both 9 from the middle.
  const int evenShift = n % 2 == 0 ? rowHeight / 2 : 0;
  for (const auto& entry : notes.events()) {
    const auto& e = entry.event;
    const int x = xOf(notes.ScaleTicks(entry.tick, 240), L);
    if (e.kind != mfx::MfxNote) {
      // A value of -1 means that nothing is drawn, as for unlisted kinds and for controllers at
      // tick 0.
      int value = -1, range = 127;
      switch (e.kind) {
        case mfx::MfxKeyAftertouch:
        case mfx::MfxChannelAftertouch: value = e.data2; break;
        case mfx::MfxController:
          if (entry.tick != 0) value = e.data2;
          break;
        case mfx::MfxProgramChange: value = e.data1; break;
        case mfx::MfxPitchWheel:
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
    // Leaves one free pixel between neighbouring rows where the row height allows it.
    const int barHeight = rowHeight > 1 ? rowHeight - 1 : rowHeight;
    int top = y - barHeight / 2;
    if (top == height) --top;
    int left = x;
    int width = xOf(notes.ScaleTicks(std::max(e.duration, 0), 240), L);
    // Bars of 5 pixels or more start 4 pixels late but keep their right end, which leaves a gap
    // after a note that ends where this one begins. A bar at 20 with width 12 becomes 24 with
    // width 8.
    if (width >= 5) {
      left += 4;
      width -= 4;
    }
    // A note without duration still gets one pixel.
    p.fillRect(QRect(left, top, std::max(width, 1), barHeight), colour(penOf(e.data1), active));
  }
  return img;
}

// Draws the part of the pattern between from and to, in ticks at 240 per quarter, stretched into
// rect. The image is made on first use and kept in the pattern, one for each of the four looks.
// Notes are not part of the cache key, so after a change to them FreeBitmaps is needed before the
// new notes show.
void DrawThumbnail(RhythmPattern& pattern, QPainter& painter, std::int32_t from, std::int32_t to, const QRect& rect,
                   std::int16_t active, std::int16_t selected) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // Slots 0 to 3: active adds 2 and selected adds 1, so active but not selected is slot 2.
  const int index = 2 * (active ? 1 : 0) + (selected ? 1 : 0);
  // Keyed by look and height: a new height renders every look again.
  if (pattern.stripRect.bottom != rect.height()) pattern.FreeBitmaps();
  auto& cached = pattern.stripBitmaps[static_cast<std::size_t>(index)];
  if (!cached) {
    cached = std::make_unique<QtStripImage>(RenderStrip(pattern.notes, rect.height(), active != 0, selected != 0));
    pattern.stripRect = {0, 0, kWidth, rect.height()};
  }
  // The cast relies on these slots holding nothing but QtStripImage objects.
  const QImage& image = static_cast<QtStripImage*>(cached.get())->image;

  const std::int64_t L = stripLength(pattern.notes);
  const int sx = xOf(from, L);
  const int sw = xOf(to, L) - sx;
  painter.save();
  // Scaling without smoothing keeps bars and lines a few pixels wide from blurring.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (sw > 0) painter.drawImage(rect, image, QRect(sx, 0, sw, image.height()));

  const int h = rect.height(), e = rect.left(), top = rect.top(), bottom = rect.top() + rect.height();
  const int right = rect.left() + rect.width() - 1;
  // Cuts off the upper and lower corner at one end of the thumbnail, each an eighth of the height.
  // The shapes are written for the left end and mirrored by X: with left 10 and width 100, column
  // 14 becomes 105.
  auto marks = [&](bool mirrored) {
    auto X = [&](int x) { return mirrored ? right - (x - e) : x; };
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawPolygon(
        QPolygon({QPoint(X(e), top + h / 8), QPoint(X(e + h / 8 + 1), top - 1), QPoint(X(e), top - 1)}));
    painter.setPen(QColor(224, 224, 224));
    painter.drawLine(X(e), top + h / 8 + 1, X(e + h / 8 + 2), top - 1);
    painter.setPen(Qt::white);
    painter.drawPolygon(QPolygon({QPoint(X(e), bottom - h / 8), QPoint(X(e + h / 8), bottom), QPoint(X(e), bottom)}));
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(X(e), bottom - h / 8 - 1, X(e + h / 8 + 1), bottom);
  };
  // The corners mark the pattern's real ends: on the left when the slice starts at column 0, on
  // the right when it stops exactly at kWidth. A slice from the middle gets neither.
  if (sx == 0) marks(false);
  if (sx + sw == kWidth) marks(true);
  painter.restore();
}

// ---------------------------------------------------------------- the strip window

namespace {

// The shown length: the pattern rounded up to whole bars, at 240 per quarter.
std::int32_t barLength240(const RhythmPattern& pattern) {
  // Clamped because callers pass the length on as a 32-bit value; they treat 0 as nothing to draw.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pattern.notes.GetBarLength240(), 0, INT32_MAX));
}

// Draws a frame one pixel wide inside r. The dark lines come last and own the two shared corners;
// swapping the colours turns a raised frame into a sunken one.
void frame3d(QPainter& p, const QRect& r, const QColor& light, const QColor& dark) {
  if (r.width() <= 0 || r.height() <= 0) return;
  const int right = r.left() + r.width() - 1, bottom = r.top() + r.height() - 1;
  p.setPen(QPen(light, 1));
  p.drawLine(r.left(), r.top(), right, r.top());
  p.drawLine(r.left(), r.top(), r.left(), bottom);
  p.setPen(QPen(dark, 1));
  p.drawLine(r.left(), bottom, right, bottom);
  p.drawLine(right, r.top(), right, bottom);
}

}  // namespace

// Paints band, background, grid and events, and returns the inner rectangle in which time maps to
// pixels. The window keeps that rectangle for its cursor and for clicks. Without a pattern the
// result is an empty rectangle.
QRect PaintPatternStrip(QPainter& p, const QRect& client, const RhythmPattern* pattern, const StripLook& look) {
  p.save();
  p.setClipRect(client);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(client, look.buttonFace);
  QRect strip = client.adjusted(0, PatternStripWnd::kBandHeight, 0, 0);
  const QColor bg = look.highlighted ? (look.active ? QColor(0, 176, 208) : QColor(64, 64, 64))
                                     : (look.active ? look.activeBackground : QColor(192, 192, 192));
  p.fillRect(strip, bg);
  // Sunken edge: dark above and left, light below and right, two pixels.
  frame3d(p, strip, QColor(128, 128, 128), QColor(255, 255, 255));
  frame3d(p, strip.adjusted(1, 1, -1, -1), QColor(64, 64, 64), QColor(224, 224, 224));
  QRect r;
  if (pattern) {
    r = strip.adjusted(3, 3, -3, -3);
    // A client too small for the edge gives a rectangle of size 0, not a negative one, so callers
    // can test it with isEmpty.
    if (r.width() < 0 || r.height() < 0) r = QRect(strip.topLeft(), QSize(0, 0));
  }
  const PatternNoteList* notes = pattern ? &pattern->notes : nullptr;
  const std::int32_t len = pattern ? barLength240(*pattern) : 0;
  if (notes && !notes->IsEmpty() && len > 0 && r.width() > 0 && r.height() > 0) {
    const int L = r.left(), T = r.top(), W = r.width(), H = r.height(), B = T + H;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    // Grid: beat ticks, bar lines and bar numbers in the band.
    const std::int64_t beats = notes->GetMeter().GetBeats();
    const std::int64_t bar = notes->ScaleTicks(notes->BarTicks(), 240);
    const std::int64_t bars = bar > 0 ? (len + bar - 1) / bar : 0;
    // One cell per beat over whole bars: in 4/4 a bar is 960 ticks, so a length of 1920 gives 2
    // bars and 8 cells. The cap bounds the loop and keeps the 32-bit casts below in range.
    const std::int64_t cells = beats > 0 ? std::min<std::int64_t>(beats * bars, 100000) : 0;
    p.setPen(QPen(QColor(127, 127, 127), 1));
    for (std::int64_t i = 0; i < cells; ++i) {
      const int x = L + MulDiv(static_cast<std::int32_t>(i), W, static_cast<std::int32_t>(cells));
      // Beats inside a bar get a short tick. Each bar start gets its number in the band, so cell 4
      // in 4/4 is labelled 2, and a full line except at the left edge.
      if (i % beats != 0) {
        p.drawLine(x, T, x, T + H / 8);
        continue;
      }
      p.setPen(look.windowText);
      p.drawText(QRect(x, client.top(), 1000, PatternStripWnd::kBandHeight),
                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::number(i / beats + 1));
      p.setPen(QPen(QColor(127, 127, 127), 1));
      if (i > 0) p.drawLine(x, T, x, B);
    }
    // Rows by key.
    const int lowest = notes->GetLowestNote(), highest = notes->GetHighestNote();
    const int span = std::max(highest - lowest + 1, 1);
    const int rows = std::max(span, 5);
    const int h = H / rows;
    const int middle = lowest + span / 2;
    for (const auto& entry : notes->events()) {
      const auto& e = entry.event;
      const std::int64_t t64 = notes->ScaleTicks(entry.tick, 240);
      const std::int32_t t = static_cast<std::int32_t>(std::clamp<std::int64_t>(t64, 0, INT32_MAX));
      const int x = L + MulDiv(t, W, len);
      int value = -1, range = 127;
      switch (e.kind) {
        case mfx::MfxKeyAftertouch:
        case mfx::MfxChannelAftertouch: value = e.data2; break;
        case mfx::MfxController:
          // Tests the scaled tick, so a controller that scales down to 0 is left out as well.
          if (t != 0) value = e.data2;
          break;
        case mfx::MfxProgramChange: value = e.data1; break;
        case mfx::MfxPitchWheel:
          value = e.wheel + 8192;
          range = 16383;
          break;
        case mfx::MfxNote: {
          const int k = e.data1;
          // The width comes from the scaled end minus x, not from the scaled duration, so a note
          // that starts where another ends also meets it on screen.
          const std::int64_t end =
              std::clamp<std::int64_t>(t64 + notes->ScaleTicks(std::max(e.duration, 0), 240), 0, INT32_MAX);
          const int w = L + MulDiv(static_cast<std::int32_t>(end), W, len) - x;
          // Higher keys lie further up; an even span moves everything up by half a row, as in
          // RenderStrip.
          const int y = T + H / 2 + (middle - k) * h - (span % 2 == 0 ? h / 2 : 0);
          const Pen pen = penOf(k);
          const QColor c = colour(pen, look.active);
          // Rows under 3 pixels have no room for a framed box, so the note is a plain thick line.
          if (h < 3) {
            const int width = pen == Black || !look.active ? 3 : 2;
            p.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(x, y, x + w, y);
          } else {
            const QRect bar(x, y - h / 2, w, h);
            p.fillRect(bar, c);
            frame3d(p, bar, look.active ? QColor(255, 255, 255) : QColor(192, 192, 192), QColor(0, 0, 0));
          }
          break;
        }
        default: break;
      }
      if (value >= 0) {
        p.setPen(QPen(QColor(0, 0, 0), 1));
        // A value equal to range reaches the top of the strip, and 0 leaves a mark at the bottom.
        p.drawLine(x, B - MulDiv(value, H, range), x, B);
      }
    }
  }
  p.restore();
  return r;
}

// The layout is a 16-bit count of 1, the pattern itself and a 32-bit 0 at the end. A reader has to
// take them in the same order and widths.
QByteArray PatternDragData(const RhythmPattern& pattern) {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  const std::int16_t count = 1;
  const std::int32_t end = 0;
  s.Write(&count, 2);
  pattern.Write(s);
  s.Write(&end, 4);
  return shared::ToByteArray(bytes);
}

PatternStripWnd::PatternStripWnd(QWidget* parent) : QWidget(parent) {
  // Qt does not clear the background for this widget, so paintEvent has to cover every pixel,
  // which the full-size picture does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  look_.activeBackground = QColor(0, 0, 0);
}

// A cursor of -1 is not drawn, and outside_ keeps it hidden until OnTimer finds the song inside
// the pattern.
void PatternStripWnd::resetCursor() {
  cursorX_ = -1;
  outside_ = true;
}

// The pattern is borrowed, not copied: it has to live until another source is set. The chart
// position is cleared because shown() and OnTimer tell the two sources apart by it. A pattern
// changed in place needs a call to Invalidate.
void PatternStripWnd::SetPattern(const RhythmPattern* pattern) {
  ownPattern_ = pattern;
  chartPos_ = ChartPos();
  resetCursor();
  Invalidate();
}

// The pattern is looked up again through the core at each use, so no pointer into the chart is
// kept.
void PatternStripWnd::SetChartPos(ChartPos pos) {
  ownPattern_ = nullptr;
  chartPos_ = pos;
  resetCursor();
  Invalidate();
}

void PatternStripWnd::SetActive(bool active) {
  look_.active = active;
  // OnTimer moves the cursor only while the strip is active; without this reset the line would
  // stay where it stopped.
  cursorX_ = -1;
  Invalidate();
}

void PatternStripWnd::SetHighlighted(bool highlighted) {
  look_.highlighted = highlighted;
  Invalidate();
}

void PatternStripWnd::SetBackgroundColor(QColor c) {
  look_.activeBackground = c;
  Invalidate();
}

void PatternStripWnd::Invalidate() {
  // An empty image never matches the widget's size, which is what makes the next paintEvent render
  // again. A bare update() only redraws the finished picture.
  picture_ = QImage();
  update();
}

std::shared_ptr<const RhythmPattern> PatternStripWnd::shown(std::int32_t* start240) const {
  // Wraps the borrowed pointer without an owner, so releasing the result deletes nothing. start240
  // is written only for a chart position, so callers set it to 0 beforehand.
  if (ownPattern_) return std::shared_ptr<const RhythmPattern>(std::shared_ptr<void>(), ownPattern_);
  if (!chartPos_.IsValid() || !core_) return nullptr;
  std::int32_t s = 0;
  auto p = core_->FindPatternAt(chartPos_, s);
  if (start240) *start240 = s;
  return p;
}

void PatternStripWnd::resizeEvent(QResizeEvent*) { Invalidate(); }

void PatternStripWnd::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) {
    stripRect_ = QRect();
    return;
  }
  if (picture_.size() != size()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    QPainter ip(&picture_);
    look_.buttonFace = palette().color(QPalette::Button);
    look_.windowText = palette().color(QPalette::WindowText);
    auto pattern = shown();
    stripRect_ = PaintPatternStrip(ip, rect(), pattern.get(), look_);
  }
  QPainter p(this);
  p.drawImage(0, 0, picture_);
  if (cursorX_ >= 0 && !stripRect_.isEmpty() && !outside_) {
    // Drawing white with XOR inverts the pixels beneath, which shows on every background. The line
    // goes on the widget and not into picture_, so it vanishes with the next repaint.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(QColor(255, 255, 255), 1));
    const int x = stripRect_.left() + cursorX_;
    p.drawLine(x, stripRect_.top(), x, stripRect_.top() + stripRect_.height());
  }
}

void PatternStripWnd::OnTimer() {
  if (!look_.active || !core_ || !core_->IsPlaying()) return;
  std::int32_t s = 0;
  auto pattern = shown(&s);
  if (!pattern) return;
  // No cursor for an empty pattern, a port without ticks per quarter or a strip of no width.
  const std::int32_t tpq = core_->GetTicksPerQuarter();
  const std::int32_t len = barLength240(*pattern);
  const int width = stripRect_.width();
  if (pattern->notes.IsEmpty() || tpq <= 0 || len <= 0 || width <= 0 || stripRect_.isEmpty()) return;
  // Converts the port's ticks to 240 per quarter: position 960 at 480 ticks per quarter becomes
  // 480.
  const std::int32_t position = MulDiv(core_->GetSongPosition(), 240, tpq);
  std::int64_t offset = 0;
  bool outside = false;
  if (!chartPos_.IsValid()) {
    offset = std::int64_t{position} - core_->RepetitionStart(*pattern, position);
    // The remainder of a negative number is negative in C++, so len is added before the second
    // one: -100 with len 960 gives 860.
    if (offset < 0 || offset > len) offset = ((offset % len) + len) % len;
  } else {
    // A placement may be longer than the pattern, which then repeats. Placed at 960 with length
    // 1920 and len 960, position 2400 is inside and gives offset 480.
    const std::int64_t placed = pattern->length > 0 ? pattern->length : len;
    outside = position < s || position > std::int64_t{s} + placed;
    offset = ((std::int64_t{position} - s) % len + len) % len;
  }
  const int x = MulDiv(static_cast<std::int32_t>(offset), width, len);
  // Repaints only for a new column, and not while the song stays outside the placement; leaving it
  // takes one repaint to remove the line.
  if (x != cursorX_ && (!outside || !outside_)) {
    cursorX_ = x;
    outside_ = outside;
    update();
  }
}

void PatternStripWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  pressPoint_ = e->position().toPoint();
  std::int32_t s = 0;
  // A click in the top quarter of the strip, or in the band above it, moves the song there, but
  // only for a pattern placed in the chart. With s 960, len 1920 and W 200, a click 100 pixels in
  // is 1920 at 240 per quarter, or 3840 at 480.
  if (chartPos_.IsValid() && core_ && !stripRect_.isEmpty()) {
    auto pattern = shown(&s);
    const int L = stripRect_.left(), T = stripRect_.top(), W = stripRect_.width(), H = stripRect_.height();
    const int x = pressPoint_.x(), y = pressPoint_.y();
    const std::int32_t len = pattern ? barLength240(*pattern) : 0;
    const std::int32_t tpq = core_->GetTicksPerQuarter();
    if (pattern && len > 0 && tpq > 0 && W > 0 && y <= T + H / 4 && x >= L && x < L + W)
      core_->Locate(MulDiv(s + MulDiv(x - L, len, W), tpq, 240));
  }
  dragArmed_ = true;
  // Sent on the press, before it is known whether a drag will follow.
  Q_EMIT clicked();
}

void PatternStripWnd::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || !dragArmed_) return QWidget::mouseMoveEvent(e);
  const QPoint d = e->position().toPoint() - pressPoint_;
  const int distance = QApplication::startDragDistance();
  // The drag starts once either axis has moved further than the system's drag distance.
  if (std::abs(d.x()) <= distance && std::abs(d.y()) <= distance) return;
  auto pattern = shown();
  if (!pattern || pattern->notes.IsEmpty()) return;
  // Disarmed before StartDrag, which runs until the drop, so one press cannot start a second drag.
  dragArmed_ = false;
  StartDrag(shared::MakeMimeData(shared::kSvPatternMime, PatternDragData(*pattern)));
}

void PatternStripWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) dragArmed_ = false;
  QWidget::mouseReleaseEvent(e);
}

// Does not call the base class, whose default would treat the double click as another press and
// emit clicked() again.
void PatternStripWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

// Takes over data, which the QDrag owns from setMimeData on. exec returns only after the drop or a
// cancel, and Qt then deletes the QDrag itself.
void PatternStripWnd::StartDrag(QMimeData* data) {
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

}  // namespace zk::accomp
