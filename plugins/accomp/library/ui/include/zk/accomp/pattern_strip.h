#pragma once
// A rhythm pattern drawn as a strip: its strokes as coloured bars on rows by rhythm code, cached
// per look (active, selected) and height in the pattern, stretched into the place asked for.
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>

#include "zk/accomp/rhythm_pattern.h"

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

}  // namespace zk::accomp
