// Tick conversions, stepping, the index rebuild and the measure-structure edits of the chart.
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>

#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp {

namespace {
// In 3/4 and in 6/8 a bar at 240 ticks per quarter is 720 ticks. The result is at least 1 because
// ticksToPos divides by it.
std::int64_t barTicks(const Meter& m, std::int64_t tpq) {
  return std::max<std::int64_t>(1, tpq * 4 * m.GetBeats() / std::max(1, m.GetBeatValue()));
}
// The division rounds down, so slots may not fill the bar: 960 ticks in 7 slots give 137 each and
// leave 1 over, which ticksToPos counts to the last slot.
std::int64_t slotTicks(const Meter& m, std::int64_t bar) {
  return std::max<std::int64_t>(1, bar / std::max(1, m.GetDivision()));
}
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

// ---- conversions (callers hold the reader or the writer side)

std::int32_t CChordChart::posToTicks(ChartPos pos, std::int64_t tpq) const {
  // Whole meter runs before pos are summed, then the measures and slots inside its own run. With
  // 4/4 from measure 0 and 3/4 from measure 2, position (3, 0) is 2 * 960 + 720 = 2640. The last
  // run has no end here, so positions past the song convert too.
  if (meters_.empty()) return 0;
  if (tpq <= 0) tpq = kTpq240;
  std::int64_t acc = 0;
  for (auto it = meters_.begin(); it != meters_.end(); ++it) {
    auto next = std::next(it);
    const std::int64_t runEnd = next != meters_.end() ? next->measure : songLength_;
    const std::int64_t bar = barTicks(it->meter, tpq);
    if (pos.measure >= runEnd && next != meters_.end()) {
      acc += (runEnd - it->measure) * bar;
      continue;
    }
    return clamp32(acc + (pos.measure - it->measure) * bar + pos.slot * slotTicks(it->meter, bar));
  }
  return clamp32(acc);
}

ChartPos CChordChart::ticksToPos(std::int64_t ticks, std::int64_t tpq, std::int32_t* remainder, TickSpan* span) const {
  if (remainder) *remainder = 0;
  // One tick is the smallest span that is true in any case. It stays for the early returns and for
  // clamped results.
  if (span) *span = TickSpan{ticks, ticks + 1};
  if (meters_.empty()) return ChartPos();
  if (tpq <= 0) tpq = kTpq240;
  // Ticks before the song count as its start.
  if (ticks < 0) ticks = 0;
  std::int64_t acc = 0;
  for (auto it = meters_.begin(); it != meters_.end(); ++it) {
    auto next = std::next(it);
    const std::int64_t runEnd = next != meters_.end() ? next->measure : songLength_;
    const std::int64_t bar = barTicks(it->meter, tpq);
    const std::int64_t runTicks = (runEnd - it->measure) * bar;
    // The last run takes everything that is left, so a tick past the song's end gives a measure
    // past the end, not an error.
    if (ticks < acc + runTicks || next == meters_.end()) {
      const std::int64_t into = std::max<std::int64_t>(0, ticks - acc);
      const std::int64_t measure = std::min<std::int64_t>(it->measure + into / bar, SHRT_MAX);
      const std::int64_t g = into % bar;
      const std::int64_t st = slotTicks(it->meter, bar);
      const std::int64_t lastSlot = std::max(1, static_cast<int>(it->meter.GetDivision())) - 1;
      // Take 4/4 with 4 divisions and tick 1230: the measure is 1, 270 ticks into the bar, so the
      // slot is 1 and the remainder 30. The limit is for ticks left over by the rounding in
      // slotTicks, which would otherwise give a slot that does not exist.
      const std::int64_t slot = std::min<std::int64_t>(g / st, lastSlot);
      if (remainder) *remainder = clamp32(g - slot * st);
      // Every tick of the slot gives this position (a clamped measure: only this tick).
      if (span && into == ticks - acc && measure < SHRT_MAX) {
        const std::int64_t from = ticks - (g - slot * st);
        span->from = from;
        // The last slot runs to the bar line and so includes those leftover ticks. For tick 1230
        // above the span is 1200 to 1440, with the end excluded.
        span->to = slot == lastSlot ? ticks - g + bar : from + st;
      }
      return ChartPos(static_cast<int>(measure), static_cast<int>(slot));
    }
    acc += runTicks;
  }
  return ChartPos();
}

std::int32_t CChordChart::PosToTicks(ChartPos pos, std::int32_t tpqIn) const {
  ChartReadLock r(lock_);
  return posToTicks(pos, tpqIn);
}

ChartPos CChordChart::TicksToPos(std::int32_t ticks, std::int32_t tpqIn, std::int32_t* remainder) const {
  ChartReadLock r(lock_);
  return ticksToPos(ticks, tpqIn, remainder);
}

ChartPos CChordChart::TicksToPosSpan(std::int32_t ticks, std::int32_t tpqIn, TickSpan& span) const {
  ChartReadLock r(lock_);
  return ticksToPos(ticks, tpqIn, nullptr, &span);
}

std::int32_t CChordChart::GetSlotTicks(int measure, std::int32_t tpqIn) const {
  ChartReadLock r(lock_);
  const Meter m = meterInForce(measure);
  const std::int64_t t = tpqIn > 0 ? tpqIn : kTpq240;
  return clamp32(std::max<std::int64_t>(1, m.GetTicksPerDivision(t)));
}

std::int32_t CChordChart::GetBeatTicks(int measure, std::int32_t tpqIn) const {
  ChartReadLock r(lock_);
  const Meter m = meterInForce(measure);
  const std::int64_t t = tpqIn > 0 ? tpqIn : kTpq240;
  return clamp32(std::max<std::int64_t>(1, m.GetTicksPerBeat(t)));
}

// The caller holds the lock. A negative n goes to StepBackward, which locks for reading again;
// that nests, since a thread already reading only raises its depth and does not wait for a writer.
// An invalid position comes back unchanged.
ChartPos CChordChart::stepForward(ChartPos pos, int n) const {
  if (n < 0) return StepBackward(pos, -n);
  if (!IsValidPos(pos)) return pos;
  std::int64_t slot = std::int64_t{pos.slot} + n;
  std::int64_t measure = pos.measure;
  // With 4 slots per measure, two steps from (0, 3) make slot 5, which becomes (1, 1). The walk
  // does not stop at the song's end, so callers have to check the result.
  while (measure < SHRT_MAX) {
    const int d = GetMeasureDivisions(static_cast<int>(measure));
    if (slot < d) break;
    slot -= d;
    ++measure;
  }
  return ChartPos(static_cast<int>(measure), static_cast<int>(std::min<std::int64_t>(slot, SHRT_MAX)));
}

ChartPos CChordChart::StepForward(ChartPos pos, int n) const {
  ChartReadLock r(lock_);
  return stepForward(pos, n);
}

ChartPos CChordChart::StepBackward(ChartPos pos, int n) const {
  ChartReadLock r(lock_);
  if (n < 0) return stepForward(pos, -n);
  if (!IsValidPos(pos)) return pos;
  std::int64_t slot = std::int64_t{pos.slot} - n;
  int measure = pos.measure;
  // Each borrowed measure adds its own number of slots: three steps back from (2, 1) give slot -2,
  // which with 4 slots in measure 1 becomes (1, 2).
  while (slot < 0) {
    if (measure > 0) --measure;
    slot += GetMeasureDivisions(measure);
  }
  return ChartPos(measure, static_cast<int>(slot));
}

// ---- rebuild

void CChordChart::Normalize() {
  {
    ChartWriteLock w(lock_);
    if (!w) return;
    normalizeLocked();
  }
  afterNormalize();
}

// Run this after normalizeLocked and after the method's own write hold is released. The cursor is
// set from its tick, not its old position, as the same tick may be another slot under changed
// meters.
void CChordChart::afterNormalize() {
  recomputeChordTick();
  SetCursorTicks(cursorTick_.load(), false);
  UpdateAllStaffSpacing();
}

// Makes each slot from start up to end, end excluded, point to the chord in force there. It
// indexes measures_, so the index must have been rebuilt for the current length.
void CChordChart::linkChordSlots(ChordList::iterator from, ChartPos start, ChartPos end) {
  int m = start.measure, s = start.slot;
  while (m < songLength_ && ChartPos(m, s) < end) {
    auto& slots = measures_[static_cast<std::size_t>(m)].slots;
    if (static_cast<std::size_t>(s) >= slots.size()) {
      ++m;
      s = 0;
      continue;
    }
    slots[static_cast<std::size_t>(s)].chord = from;
    ++s;
  }
}

void CChordChart::linkPatternSlots(PatternList::iterator it) {
  // A length of at least 1 tick makes sure the subtraction below does not reach before the
  // pattern's start.
  if (it->pattern.length < 1) it->pattern.length = 1;
  auto nx = std::next(it);
  const ChartPos next = nx != patterns_.end() ? nx->pos : ChartPos(songLength_, 0);
  const std::int64_t start = posToTicks(it->pos, kTpq240);
  // The last tick covered is looked up, and the slot after it is the end. A pattern of 480 ticks
  // at (0, 0) with slots of 240 has its last tick at 479 in slot 1, so the end is slot 2; tick 480
  // itself would give one slot too many.
  ChartPos end = ticksToPos(start + it->pattern.length - 1, kTpq240, nullptr);
  end = IsValidPos(end) ? stepForward(end, 1) : ChartPos(songLength_, 0);
  ChartPos stop = end;
  // Patterns must not overlap, so one that reaches the next is cut: at tick 0 with length 960 and
  // the next at 480, it keeps 480. For the last pattern the song's end plays the part of the next
  // one.
  if (next <= end) {
    const std::int64_t span = posToTicks(next, kTpq240) - start;
    if (span < it->pattern.length) it->pattern.length = static_cast<std::int32_t>(std::max<std::int64_t>(1, span));
    stop = next;
  }
  int m = it->pos.measure, s = it->pos.slot;
  bool first = true;
  while (m < songLength_) {
    auto& slots = measures_[static_cast<std::size_t>(m)].slots;
    if (static_cast<std::size_t>(s) >= slots.size()) {
      ++m;
      s = 0;
      continue;
    }
    auto& slot = slots[static_cast<std::size_t>(s)].pattern;
    // The first slot is set in any case. Beyond stop, slots that still point to this pattern from
    // an earlier link are cleared, until one that does not.
    if (first || ChartPos(m, s) < stop) slot = it;
    else if (slot == it) slot = patterns_.end();
    else break;
    first = false;
    ++s;
  }
}

// Brings the lists into order and rebuilds the index from them. The caller holds the writer side.
// The steps depend on each other: meters decide which measures and slots exist, and chords and
// patterns are linked into those slots.
void CChordChart::normalizeLocked() {
  songLength_ = std::clamp<std::int16_t>(songLength_, 1, kMaxLength);

  // 1. Meters, in measure order; the first takes effect at measure 0; one change per measure.
  meters_.sort([](const MeterChange& a, const MeterChange& b) { return a.measure < b.measure; });
  if (meters_.empty()) meters_.push_back(MeterChange{Meter(4, 4, 4), 0});
  // With changes at measures 2 and 5 the first one is moved to 0, so every measure has a meter in
  // force.
  meters_.front().measure = 0;
  for (auto it = std::next(meters_.begin()); it != meters_.end();) {
    // The list sort is stable, so of several changes at one measure the one that stood first in
    // the list stays.
    if (it->measure <= std::prev(it)->measure) it = meters_.erase(it);
    else ++it;
  }

  // 2. The measure index. The measures keep their slot storage from the last rebuild: a rebuild
  // allocates only for measures it adds or widens.
  std::size_t used = 0;
  // Neighbouring runs with equal meters are merged, so a change in the list is a real change. The
  // loop stops at the song's end: a change at or past it stays in the list but gets no measure.
  for (auto it = meters_.begin(); it != meters_.end() && it->measure < songLength_;) {
    auto next = std::next(it);
    while (next != meters_.end() && next->meter.IsEqual(it->meter)) next = meters_.erase(next);
    const int runEnd = next != meters_.end() ? std::min<int>(next->measure, songLength_) : songLength_;
    const auto divisions = static_cast<std::size_t>(std::max(1, static_cast<int>(it->meter.GetDivision())));
    for (int m = it->measure; m < runEnd; ++m) {
      if (used == measures_.size()) measures_.emplace_back();
      ChartMeasure& cm = measures_[used++];
      cm.meter = it;
      cm.staff = -1;
      cm.rect = MeterRect{};
      cm.layoutGeneration = layoutGeneration_;
      // Slots begin with the end iterators, meaning no chord and no pattern. This also removes
      // links from the last rebuild, whose elements may be gone.
      cm.slots.assign(divisions, MeasureSlot{chords_.end(), patterns_.end(), {}, -1});
    }
    it = next;
  }
  measures_.resize(used);

  // 3. Chords.
  chords_.sort([](const ChordEvent& a, const ChordEvent& b) { return a.pos < b.pos; });
  chords_.remove_if([&](const ChordEvent& e) { return !IsValidPos(e.pos); });
  // A chart always has a chord at its start. Together with the linking below, this gives every
  // slot of the song a chord in force.
  if (chords_.empty()) {
    ChordEvent c;
    c.chord.root.Set(0, 0);
    c.chord.type = 0;
    chords_.push_back(std::move(c));
  } else if (chords_.front().pos != ChartPos(0, 0)) {
    chords_.push_front(ChordEvent{});
  }
  // Of several chords at one position the first is kept. Erasing them before linking matters,
  // because the next chord's position is where this one's slots end.
  for (auto it = chords_.begin(); it != chords_.end(); ++it) {
    auto next = std::next(it);
    while (next != chords_.end() && next->pos == it->pos) next = chords_.erase(next);
    linkChordSlots(it, it->pos, next != chords_.end() ? next->pos : ChartPos(songLength_, 0));
  }

  // 4. Patterns.
  patterns_.sort([](const PatternEvent& a, const PatternEvent& b) { return a.pos < b.pos; });
  patterns_.remove_if([&](const PatternEvent& e) { return !IsValidPos(e.pos); });
  // Linking can shorten a pattern, and it measures with the meters as they are now. Therefore it
  // has to follow the meter step.
  for (auto it = patterns_.begin(); it != patterns_.end(); ++it) {
    auto nx = std::next(it);
    while (nx != patterns_.end() && nx->pos == it->pos) nx = patterns_.erase(nx);
    linkPatternSlots(it);
  }

  // Part marks in measure order, one per measure.
  parts_.sort([](const PartEntry& a, const PartEntry& b) { return a.second < b.second; });
  // unique compares only neighbours and so needs the sort before it. The first mark of a measure
  // stays.
  parts_.unique([](const PartEntry& a, const PartEntry& b) { return a.second == b.second; });

  // 5. Staffs.
  if (staffs_.empty()) staffs_.emplace_back();
  std::size_t j = 0;
  int m = 0;
  while (m < songLength_) {
    // When the staffs run out, the last one is copied with its requested count. A song of 10
    // measures and one staff asking for 4 becomes staffs of 4, 4 and 4, and the last is cut to 2
    // below.
    if (j == staffs_.size()) staffs_.push_back(staffs_.back());
    ChartStaff& st = staffs_[j];
    if (st.requestedCount < 1) st.requestedCount = 1;
    st.firstMeasure = static_cast<std::int16_t>(m);
    st.measureCount = st.requestedCount;
    for (int k = m; k < std::min<int>(songLength_, m + st.requestedCount); ++k)
      measures_[static_cast<std::size_t>(k)].staff = static_cast<int>(j);
    m += st.requestedCount;
    ++j;
  }
  staffs_.resize(std::max<std::size_t>(1, j));
  // Only the shown count is cut. requestedCount keeps its value, so the staff fills up again when
  // the song gets longer.
  staffs_.back().measureCount = static_cast<std::int16_t>(songLength_ - staffs_.back().firstMeasure);
  for (auto& st : staffs_) {
    st.selected = false;
    if (view_) st.bandHeight = viewBandHeight_;
  }

  // 6.
  UpdateChordNames();
  rebuildPending_ = false;
}

// ---- structure edits

void CChordChart::SetLength(int n) {
  n = std::clamp<int>(n, 1, kMaxLength);
  if (n == songLength_) return;
  // The cursor leaves the part to be cut while that part still exists. With n = 8 and the cursor
  // in measure 10 it goes to (7, 0).
  if (n < songLength_ && cursor_.measure >= n) SetCursor(ChartPos(n - 1, 0), true);
  {
    ChartWriteLock w(lock_);
    if (!w) return;
    if (n < songLength_) {
      parts_.remove_if([&](const PartEntry& p) { return p.second >= n; });
      meters_.remove_if([&](const MeterChange& c) { return c.measure >= n && c.measure != 0; });
      chords_.remove_if([&](const ChordEvent& e) { return e.pos.measure >= n; });
      // Only patterns that start in the cut part are removed. One that starts earlier and runs
      // over the new end is shortened by linkPatternSlots during the rebuild.
      patterns_.remove_if([&](const PatternEvent& e) { return e.pos.measure >= n; });
    } else {
      // An extension continues the song's last meter: a change left past the old end (a meter
      // change "to the song end" keeps the earlier meter there) must not take effect.
      const int end = songLength_;
      meters_.remove_if([&](const MeterChange& c) { return c.measure >= end && c.measure != 0; });
    }
    songLength_ = static_cast<std::int16_t>(n);
    normalizeLocked();
  }
  afterNormalize();
}

bool CChordChart::InsertMeasures(int at, int n) {
  if (n < 1) return false;
  {
    ChartWriteLock w(lock_);
    if (!w) return false;
    // An insertion that would exceed the longest song is refused as a whole, before anything is
    // changed.
    if (std::int64_t{songLength_} + n > kMaxLength) return false;
    at = std::clamp<int>(at, 0, songLength_);
    // This tick is taken before the meters move, so it is the insertion point in the old song.
    const std::int64_t atTick = posToTicks(ChartPos(at, 0), kTpq240);
    const std::int64_t grow = std::int64_t{n} * meterInForce(at).GetMeasureTicks();
    for (auto& p : parts_)
      if (p.second >= at) p.second = static_cast<std::int16_t>(p.second + n);
    // At measure 0 this moves the first meter to n as well. normalizeLocked sets it back to 0, so
    // the new measures get that meter.
    for (auto& c : meters_)
      if (c.measure >= at) c.measure = static_cast<std::int16_t>(c.measure + n);
    for (auto& e : chords_)
      if (e.pos.measure >= at) e.pos.measure = static_cast<std::int16_t>(e.pos.measure + n);
    // Patterns after the insertion point move, and those sounding across it grow. In 4/4, a
    // pattern at measure 1 with 1920 ticks ends at 2880; one measure inserted at 2, tick 1920,
    // makes it 2880 ticks long.
    for (auto& e : patterns_) {
      if (e.pos.measure >= at) {
        e.pos.measure = static_cast<std::int16_t>(e.pos.measure + n);
      } else {
        // The meters have moved already, but a position before at depends only on entries before
        // at, and those have not changed.
        const std::int64_t start = posToTicks(e.pos, kTpq240);
        if (start + e.pattern.length > atTick)
          e.pattern.length = static_cast<std::int32_t>(std::min<std::int64_t>(INT32_MAX, e.pattern.length + grow));
      }
    }
    songLength_ = static_cast<std::int16_t>(songLength_ + n);
    normalizeLocked();
  }
  afterNormalize();
  return true;
}

void CChordChart::DeleteMeasures(int at, int n) {
  if (n <= 0) return;
  {
    ChartWriteLock w(lock_);
    if (!w || at < 0 || at >= songLength_) return;
    n = std::min(n, songLength_ - at);
    // At least one measure has to remain, so a request to delete the whole song does nothing.
    if (songLength_ - n < 1) return;
    const int end = at + n;
    // Both ticks are needed under the old meters, because the pattern step below compares them
    // with starts measured the same way.
    const std::int64_t t0 = posToTicks(ChartPos(at, 0), kTpq240);
    const std::int64_t t1 = posToTicks(ChartPos(end, 0), kTpq240);

    // 1. Part marks.
    bool removedMark = false;
    for (auto it = parts_.begin(); it != parts_.end();) {
      if (it->second >= at && it->second < end) {
        it = parts_.erase(it);
        removedMark = true;
      } else {
        if (it->second >= end) it->second = static_cast<std::int16_t>(it->second - n);
        ++it;
      }
    }
    // The marks have moved by now, so a mark at this measure is the one of the first measure after
    // the deleted range.
    const bool markAtStart =
        std::any_of(parts_.begin(), parts_.end(), [&](const PartEntry& p) { return p.second == at; });

    // 2. The meter that runs on past the range.
    std::optional<Meter> putBack;
    // The last change inside the range would be lost though later measures still follow it. With
    // 4/4 from 0 and 3/4 from 3, deleting measures 2 to 4 removes the change at 3, so 3/4 is put
    // back at measure 2.
    if (end < songLength_ && !StartsNewMeter(end)) {
      for (const auto& c : meters_)
        if (c.measure >= at && c.measure < end && c.meter.GetBeats() != 0) putBack = c.meter;
    }

    // Pattern starts under the meters before the deletion.
    std::vector<std::int64_t> patternStarts;
    for (const auto& e : patterns_) patternStarts.push_back(posToTicks(e.pos, kTpq240));

    // 3. Meters and chords. The first entry goes too when the measure after the range has its own.
    const bool endStartsMeter = end < songLength_ && StartsNewMeter(end);
    for (auto it = meters_.begin(); it != meters_.end();) {
      if (it->measure >= at && it->measure < end && (it != meters_.begin() || endStartsMeter)) {
        it = meters_.erase(it);
      } else {
        if (it->measure >= end) it->measure = static_cast<std::int16_t>(it->measure - n);
        ++it;
      }
    }
    // The kept first entry may already stand at this measure, and then its meter is replaced.
    // Otherwise a new entry goes in at its place in the order.
    if (putBack) {
      auto it = meters_.begin();
      while (it != meters_.end() && it->measure < at) ++it;
      if (it != meters_.end() && it->measure == at) it->meter = *putBack;
      else meters_.insert(it, MeterChange{*putBack, static_cast<std::int16_t>(at)});
    }
    for (auto it = chords_.begin(); it != chords_.end();) {
      if (it->pos.measure >= at && it->pos.measure < end) {
        it = chords_.erase(it);
      } else {
        if (it->pos.measure >= end) it->pos.measure = static_cast<std::int16_t>(it->pos.measure - n);
        ++it;
      }
    }

    // 4. Patterns.
    std::size_t k = 0;
    // k must keep step with the patterns as they were before any erase. The continue after an
    // erase still runs ++k, so this holds.
    for (auto it = patterns_.begin(); it != patterns_.end(); ++k) {
      const std::int64_t s = patternStarts[k];
      const std::int64_t e = s + it->pattern.length;
      if (s < t0) {
        // Take a range from tick 1920 to 3840. A pattern from 960 to 2880 is cut to 960 ticks, and
        // one from 960 to 4800 loses the 1920 ticks in the middle.
        if (e > t0 && e <= t1) it->pattern.length = static_cast<std::int32_t>(t0 - s);
        else if (e > t1) it->pattern.length = static_cast<std::int32_t>(it->pattern.length - (t1 - t0));
        ++it;
      } else if (s < t1) {
        if (e <= t1) {
          it = patterns_.erase(it);
          continue;
        }
        // Only the tail past the range survives and moves to the seam: with the same range, a
        // pattern from 2880 to 4800 keeps 960 ticks.
        it->pattern.length = static_cast<std::int32_t>(e - t1);
        it->pos = ChartPos(at, 0);
        ++it;
      } else {
        it->pos.measure = static_cast<std::int16_t>(it->pos.measure - n);
        ++it;
      }
    }

    // 5.
    songLength_ = static_cast<std::int16_t>(songLength_ - n);
    // If the range held a part mark and the measure now at the seam has none, a new mark is set
    // there. It takes the style of the first mark left, or 0 if there is none.
    if (removedMark && !markAtStart) {
      PartMark mark;
      mark.style = parts_.empty() ? 0 : parts_.front().first.style;
      auto it = parts_.begin();
      while (it != parts_.end() && it->second < at) ++it;
      parts_.insert(it, PartEntry{mark, static_cast<std::int16_t>(at)});
    }
    normalizeLocked();
  }
  afterNormalize();
}

// Overwrites the change that starts at this measure or inserts one in order. The iterator returned
// lets callers put the next change right behind it. Nothing is rebuilt here, so the caller has to
// run normalizeLocked.
MeterList::iterator CChordChart::setMeterAt(int measure, const Meter& m) {
  auto it = meters_.begin();
  auto inForce = meters_.end();
  for (; it != meters_.end() && it->measure <= measure; ++it) inForce = it;
  if (inForce != meters_.end() && inForce->measure == measure) {
    inForce->meter = m;
    return inForce;
  }
  return meters_.insert(it, MeterChange{m, static_cast<std::int16_t>(measure)});
}

void CChordChart::SetDivisions(int measure, const Meter& meter, int count) {
  int e = 0;
  bool sameRun = false;
  {
    // The read hold covers only the decision. It has to end before ChangeMeter, because LockWrite
    // refuses a thread that holds just the reader side.
    ChartReadLock r(lock_);
    if (measure < 0 || measure >= songLength_) return;
    e = static_cast<int>(std::min<std::int64_t>(std::int64_t{measure} + count, songLength_));
    // Two measures belong to the same run when they share the same meter iterator. Only then does
    // the old meter have to return at e; otherwise a later change already stands in the list, and
    // -1 asks for no count.
    if (e < songLength_ && static_cast<std::size_t>(e) < measures_.size())
      sameRun = measures_[static_cast<std::size_t>(measure)].meter == measures_[static_cast<std::size_t>(e)].meter;
  }
  if (e >= songLength_ || !sameRun) ChangeMeter(measure, meter, -1);
  else ChangeMeter(measure, meter, e - measure);
}

void CChordChart::ChangeMeter(int measure, const Meter& meter, int count) {
  if (!IsValidStoredMeter(meter.GetBeats(), meter.GetBeatValue(), meter.GetDivision())) return;
  {
    ChartWriteLock w(lock_);
    if (!w || measure < 0 || measure >= songLength_) return;
    // This is a copy, because the entry it comes from may be overwritten below and the old meter
    // is needed again after the range.
    const Meter old = meterInForce(measure);
    if (old.IsEqual(meter)) return;
    const ChartPos a(measure, 0);
    const ChartPos b =
        count < 0 ? ChartPos(songLength_, 0)
                  : ChartPos(static_cast<int>(std::min<std::int64_t>(std::int64_t{measure} + count, kMaxLength)), 0);
    const std::int64_t aTick = posToTicks(a, kTpq240);

    // 1. Lift the chords of the range and every pattern.
    auto first = chords_.begin();
    while (first != chords_.end() && first->pos < a) ++first;
    std::int64_t distance = 0;
    // MakeTickChordList counts from the earliest chord, so the gap before that chord would be
    // lost. If the first chord stands 480 ticks into the range, its tick 0 becomes 480 again when
    // this is added.
    if (first != chords_.end() && first->pos != a) distance = posToTicks(first->pos, kTpq240) - aTick;
    auto last = first;
    std::vector<ChordEvent> lifted;
    while (last != chords_.end() && last->pos < b) lifted.push_back(*last++);
    std::vector<PatternEvent> liftedPatterns(patterns_.begin(), patterns_.end());
    const std::int64_t firstPatternTick = liftedPatterns.empty() ? 0 : posToTicks(liftedPatterns.front().pos, kTpq240);
    // Ticks of the first pattern relative to the earliest one, as MakeTickPatternList gives them.

    // 2.
    chords_.erase(first, last);
    patterns_.clear();
    // This must be asked before normalizeLocked, which puts a filler chord at the start when there
    // is none. The answer tells step 5 to take that filler out.
    const bool lackedStart = chords_.empty() || chords_.front().pos != ChartPos(0, 0);
    normalizeLocked();

    // 3.
    TickChordList tickChords;
    MakeTickChordList(tickChords, lifted);
    for (auto& t : tickChords) t.tick = clamp32(t.tick + distance);
    TickPatternList tickPatterns;
    MakeTickPatternList(tickPatterns, liftedPatterns);
    for (auto& t : tickPatterns) t.tick = clamp32(t.tick + firstPatternTick);

    // 4.
    auto changed = setMeterAt(measure, meter);
    // The old meter returns at b. With a negative count b is the song's end, so the entry covers
    // no measure yet, and SetLength drops it when the song is extended.
    if (count != 0 && b.measure < kMaxLength) meters_.insert(std::next(changed), MeterChange{old, b.measure});
    // The placement below needs the new measures and slots, so the index is rebuilt here with the
    // chords and patterns of the range still lifted out.
    normalizeLocked();

    // 5.
    std::vector<ChordEvent> placed;
    PlaceChords(placed, tickChords, a);
    // The filler must go before the real chords come back, or it would win over a chord lifted
    // from (0, 0), since the first of two equal positions is kept. A change up to the song's end
    // lifted every chord in this case, so the list can be cleared.
    if (lackedStart && !chords_.empty()) {
      if (count < 0) chords_.clear();
      else chords_.pop_front();
    }
    auto before = chords_.begin();
    while (before != chords_.end() && before->pos < b) ++before;
    SpliceChords(placed, before);
    std::vector<PatternEvent> placedPatterns;
    // Pattern ticks count from the song's start, not from the range, so patterns keep their time
    // even where the measures before them changed.
    PlacePatterns(placedPatterns, tickPatterns);
    for (auto& p : placedPatterns) patterns_.push_back(std::move(p));
    normalizeLocked();

    // 6.
    selection_.clear();
  }
  afterNormalize();
}

bool CChordChart::DoubleMeasureDivisions(int measure, MeterUndo* undo) {
  {
    ChartWriteLock w(lock_);
    if (!w || measure < 0 || measure >= songLength_) return false;
    // A measure with 8 divisions can still become 16, but one with more than 8 is refused. This
    // ends the repeated doubling in both placement walks.
    if (GetMeasureDivisions(measure) > 8) return false;
    if (measure == songLength_ - 1) {
      if (measure + 2 > kMaxLength) return false;
    }
    // before is saved only once, so several doublings in one paste share one record: the meters
    // before the first and, through after, those following the last.
    if (undo && undo->before.empty()) undo->before.assign(meters_.begin(), meters_.end());
    const Meter current = meterInForce(measure);
    // The next measure must keep its meter, so that is read before the change. For the last
    // measure there is none, and the measure added to the song below gets 4/4 with 4 divisions.
    const Meter following = measure + 1 < songLength_ ? meterInForce(measure + 1) : Meter(4, 4, 4);
    if (measure == songLength_ - 1) songLength_ = static_cast<std::int16_t>(measure + 2);
    Meter doubled = current;
    doubled.SetDivision(current.GetDivision() * 2);
    auto changed = setMeterAt(measure, doubled);
    auto after = std::next(changed);
    if (after != meters_.end() && after->measure == measure + 1) after->meter = following;
    else meters_.insert(after, MeterChange{following, static_cast<std::int16_t>(measure + 1)});
    normalizeLocked();
    if (undo) undo->after.assign(meters_.begin(), meters_.end());
  }
  afterNormalize();
  return true;
}

// ---- tick lists

void CChordChart::MakeTickChordList(TickChordList& out, const std::vector<ChordEvent>& events) const {
  ChartReadLock r(lock_);
  // The song's end is the starting value for the minimum. The earliest chord gets tick 0, and the
  // others count from it.
  ChartPos base(songLength_, 0);
  for (const auto& e : events) base = std::min(base, e.pos);
  const std::int64_t baseTick = posToTicks(base, kTpq240);
  for (const auto& e : events) out.push_back(TickChord{e.chord, clamp32(posToTicks(e.pos, kTpq240) - baseTick)});
  std::stable_sort(out.begin(), out.end(), [](const TickChord& a, const TickChord& b) { return a.tick < b.tick; });
}

void CChordChart::MakeTickPatternList(TickPatternList& out, const std::vector<PatternEvent>& events) const {
  ChartReadLock r(lock_);
  ChartPos base(songLength_, 0);
  for (const auto& e : events) base = std::min(base, e.pos);
  const std::int64_t baseTick = posToTicks(base, kTpq240);
  for (const auto& e : events) out.push_back(TickPattern{e.pattern, clamp32(posToTicks(e.pos, kTpq240) - baseTick)});
  std::stable_sort(out.begin(), out.end(), [](const TickPattern& a, const TickPattern& b) { return a.tick < b.tick; });
}

void CChordChart::placeTicks(const std::vector<std::int64_t>& ticks, ChartPos base,
                             std::vector<std::pair<std::size_t, ChartPos>>& out) {
  ChartWriteLock w(lock_);
  if (!w) return;
  const std::int64_t baseTick = posToTicks(base, kTpq240);
  // out may already hold entries. Collisions are looked for, and placements taken back, only from
  // here on.
  const std::size_t firstOut = out.size();

  auto divisionsOf = [&](int m) { return GetMeasureDivisions(m); };
  auto nearest = [&](std::int64_t t) {
    std::int32_t rem = 0;
    ChartPos p = ticksToPos(t, kTpq240, &rem);
    const std::int64_t st =
        std::max<std::int64_t>(1, slotTicks(meterInForce(p.measure), barTicks(meterInForce(p.measure), kTpq240)));
    if (rem > 0 && st - rem <= rem) {
      if (p.slot + 1 < divisionsOf(p.measure)) p.slot = static_cast<std::int16_t>(p.slot + 1);
      else p = ChartPos(std::min<int>(p.measure + 1, SHRT_MAX), 0);
    }
    return p;
  };

  // Places one tick, and calls itself to place a measure again after a doubling. That is why it is
  // a std::function and not a plain lambda.
  std::function<void(std::size_t, int)> place = [&](std::size_t i, int depth) {
    ChartPos p = nearest(baseTick + ticks[i]);
    if (out.size() > firstOut && p <= out.back().second) {
      const ChartPos last = out.back().second;
      // On a collision the tick takes the slot after the last placed one, so order is kept even
      // for several equal ticks.
      if (last.slot + 1 < divisionsOf(last.measure)) {
        p = ChartPos(last.measure, last.slot + 1);
      } else {
        // A tick with no slot left is dropped here. out holds pairs of index and position for this
        // reason: the indexes may have gaps.
        if (depth > 4 || last.measure >= songLength_ || !DoubleMeasureDivisions(last.measure)) return;
        std::vector<std::size_t> redo;
        while (out.size() > firstOut && out.back().second.measure == last.measure) {
          // Inserting at the front restores the input order. With slots of 240, ticks 720 and 730
          // both want slot 3; after doubling to slots of 120, the first goes to slot 6 and the
          // second to 7.
          redo.insert(redo.begin(), out.back().first);
          out.pop_back();
        }
        for (std::size_t r : redo) place(r, depth + 1);
        place(i, depth + 1);
        return;
      }
    }
    out.emplace_back(i, p);
  };
  for (std::size_t i = 0; i < ticks.size(); ++i) place(i, 0);
}

void CChordChart::PlaceChords(std::vector<ChordEvent>& out, const TickChordList& tickChords, ChartPos base) {
  // The writer side is taken because placeTicks may double measures. Under ChangeMeter's own write
  // hold this only adds to the depth.
  ChartWriteLock w(lock_);
  if (!w) return;
  std::vector<std::int64_t> ticks;
  ticks.reserve(tickChords.size());
  for (const auto& tc : tickChords) ticks.push_back(tc.tick);
  std::vector<std::pair<std::size_t, ChartPos>> placed;
  placeTicks(ticks, base, placed);
  for (const auto& [i, p] : placed) out.push_back(ChordEvent{tickChords[i].chord, p});
}

void CChordChart::PlacePatterns(std::vector<PatternEvent>& out, const TickPatternList& tickPatterns) const {
  ChartReadLock r(lock_);
  for (const auto& tp : tickPatterns) {
    // Patterns do not divide a measure further, unlike chords. One that collides takes the next
    // slot, in the next measure if need be, so none is dropped. The read hold also works inside
    // ChangeMeter, as a writer may read.
    ChartPos p = ticksToPos(std::max(0, tp.tick), kTpq240, nullptr);
    if (!out.empty() && p <= out.back().pos) {
      const ChartPos last = out.back().pos;
      p = last.slot + 1 < GetMeasureDivisions(last.measure) ? ChartPos(last.measure, last.slot + 1)
                                                            : ChartPos(std::min<int>(last.measure + 1, SHRT_MAX), 0);
    }
    out.push_back(PatternEvent{tp.pattern, p});
  }
}

bool CChordChart::SpliceChords(std::vector<ChordEvent>& events, ChordList::iterator before) {
  if (events.empty()) return true;
  ChartWriteLock w(lock_);
  if (!w) return false;
  // The events have to be in order, since only the last one decides how far the song must grow.
  const int lastMeasure = events.back().pos.measure;
  if (lastMeasure >= songLength_) {
    // This refusal comes before any insertion, so both the chart and events stay as they were.
    if (lastMeasure + 1 > kMaxLength) return false;
    songLength_ = static_cast<std::int16_t>(lastMeasure + 1);
  }
  // Each event goes in before the same iterator, which keeps their order. The slots do not know
  // the new chords yet, so the caller must run normalizeLocked afterwards.
  for (auto& e : events) chords_.insert(before, std::move(e));
  events.clear();
  return true;
}

void CChordChart::UpdateStaffSpacing(ChartPos pos) {
  ChartReadLock r(lock_);
  if (staffs_.empty()) return;
  const int staff = GetStaffOfMeasure(std::max<int>(0, pos.measure));
  // All staffs from this one to the last are spaced again. Their entries in staleSpacing_ are then
  // out of use and cut off, while those of earlier staffs stay.
  for (int s = staff; s < static_cast<int>(staffs_.size()); ++s) spaceStaff(s);
  if (staleSpacing_.size() > static_cast<std::size_t>(staff)) staleSpacing_.resize(static_cast<std::size_t>(staff));
}

}  // namespace zk::accomp
