#pragma once
// A rhythm pattern drawn as a strip: its strokes as coloured bars on rows by rhythm code, cached
// per look (active, selected) and height in the pattern, stretched into the place asked for.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "zk/accomp/library/pattern_strip_core.h"
#include "zk/accomp/library/rhythm_pattern.h"

class QMimeData;

namespace zk::accomp {

// The cached rendering of one look.
class QtStripImage : public StripImage {
 public:
  explicit QtStripImage(QImage i) : image(std::move(i)) {}
  QImage image;
};

// The whole strip, RhythmPattern::kStripWidth wide and height high.
QImage RenderStrip(const PatternNoteList& notes, int height, bool active, bool selected);

// Draws the part of the strip between two ticks (240 per quarter, from the pattern's start) into
// rect, with the start and end marks where the part begins or ends with the pattern.
void DrawThumbnail(RhythmPattern& pattern, QPainter& painter, std::int32_t from, std::int32_t to, const QRect& rect,
                   std::int16_t active, std::int16_t selected);

// How a strip looks.
struct StripLook {
  bool active = true;
  bool highlighted = false;
  QColor activeBackground = QColor(0, 0, 0);
  QColor buttonFace = QColor(240, 240, 240);
  QColor windowText = QColor(0, 0, 0);
};

// Paints the band with the bar numbers and the strip with the pattern (none: the empty strip)
// over the whole client rectangle; returns the pattern's rectangle (empty without a pattern).
QRect PaintPatternStrip(QPainter& p, const QRect& client, const RhythmPattern* pattern, const StripLook& look);

// The drag and clipboard bytes of one pattern: int16 1, the pattern record, int32 0.
QByteArray PatternDragData(const RhythmPattern& pattern);

// One rhythm pattern as a strip with bar numbers above it and a play cursor; a click in the top
// quarter moves the song, dragging hands the pattern on. The owner calls OnTimer from its timer.
class PatternStripWnd : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBandHeight = 14;

  explicit PatternStripWnd(QWidget* parent = nullptr);

  void SetCore(PatternStripCore* core) { core_ = core; }
  // An owner's pattern (not owned; it must outlive its use here) or a chart position.
  void SetPattern(const RhythmPattern* pattern);
  // The strip shows a pattern (its own or a chart part's).
  bool ShowsPattern() const { return shown() != nullptr; }
  void SetChartPos(ChartPos pos);
  void SetActive(bool active);
  void SetHighlighted(bool highlighted);
  void SetBackgroundColor(QColor c);
  // The pattern's contents changed: paint it again.
  void Invalidate();

  bool IsActive() const { return look_.active; }
  bool IsHighlighted() const { return look_.highlighted; }
  std::int32_t CursorX() const { return cursorX_; }
  bool IsOutside() const { return outside_; }
  QRect StripRect() const { return stripRect_; }

  void OnTimer();

 Q_SIGNALS:
  void clicked();
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  // Runs the copy drag of the data (a test replaces it).
  virtual void StartDrag(QMimeData* data);

 private:
  // The pattern shown now; start240 is set for a chart pattern.
  std::shared_ptr<const RhythmPattern> shown(std::int32_t* start240 = nullptr) const;
  void resetCursor();

  PatternStripCore* core_ = nullptr;
  const RhythmPattern* ownPattern_ = nullptr;
  ChartPos chartPos_;
  StripLook look_;
  std::int32_t cursorX_ = -1;
  bool outside_ = true;
  QRect stripRect_;
  QImage picture_;  // everything but the cursor
  QPoint pressPoint_;
  bool dragArmed_ = false;
};

}  // namespace zk::accomp
