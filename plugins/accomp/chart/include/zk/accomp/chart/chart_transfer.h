#pragma once
// The chart's transfer forms and the paste steps that do not need a window: the song form (chords
// with tick offsets), the pattern form (pattern records with tick offsets), and putting a read
// list into the chart with its undo record filled.
#include <cstdint>
#include <span>
#include <vector>

#include "zk/accomp/chart/chart_paste.h"
#include "zk/accomp/chart/chart_undo.h"

namespace zk::accomp {

// Song form: int16 count, then per chord its byte form and an int32 offset.
std::vector<std::uint8_t> WriteSongForm(const TickChordList& chords);
// False, out unchanged, unless the data is whole: a count of 0 or more, every record and offset
// within the data, offsets not negative. Offsets come back relative to the first one.
bool ReadSongForm(std::span<const std::uint8_t> data, TickChordList& out);

// Pattern form: int16 count, then per pattern its record and an int32 offset.
std::vector<std::uint8_t> WritePatternForm(const std::vector<TickPatternRef>& patterns);
std::vector<std::uint8_t> WritePatternForm(const TickPatternList& patterns);
// As ReadSongForm. A record that names a library pattern the library does not hold is kept.
bool ReadPatternForm(std::span<const std::uint8_t> data, TickPatternList& out);

// The one chord of a bank palette or a cursor as the song form: count 1, the chord, offset 0.
std::vector<std::uint8_t> WriteSingleChordSongForm(const Chord& chord);

// Places chords at pos into the chart's chord selection (emptied first) and sets them, filling
// action: the song is lengthened to hold them, replaced chords are recorded. Returns the number
// of chords placed.
std::size_t PasteChordList(CChordChart& chart, const TickChordList& chords, ChartPos pos, ChordListUndoAction& action);

// Places patterns at pos and sets them, filling action. The start of each placed pattern goes to
// selected; the song is lengthened to a pattern's end, at most to the paste limit (a pattern that
// would reach past it is cut there). Returns the start of the last pattern set, (-1, -1) for none.
ChartPos PastePatternList(CChordChart& chart, const TickPatternList& patterns, ChartPos pos,
                          ChangePatternAction& action, std::vector<ChartPos>& selected);

}  // namespace zk::accomp
