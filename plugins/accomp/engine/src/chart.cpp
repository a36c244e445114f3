// The plain song chart: measures of four quarters, placed patterns, and the chart stream.
#include <algorithm>
#include <iostream>

#include "zk/accomp/engine/plain_chart.h"
#include "zk/accomp/engine/song_chart.h"
#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

namespace {

// Reads a count and checks it against what the stream still holds (each item at least `each` bytes).
bool readCount(CUniStream& s, std::int32_t& n, std::int64_t each) {
  // The count is checked before a caller loops or allocates by it. A negative remainder skips the
  // size check. The product is taken in 64 bits: 1000000000 items of 44 bytes would not fit in 32.
  s >> n;
  if (StreamFailed(s) || n < 0) return false;
  const std::int64_t left = StreamRemaining(s);
  return left < 0 || std::int64_t(n) * each <= left;
}

bool skipBytes(CUniStream& s, std::int32_t n) {
  if (n < 0) return false;
  const std::int64_t left = StreamRemaining(s);
  if (left >= 0 && n > left) return false;
  // At most 65536 bytes are held at once, so a run of 150000 is read as 65536, 65536 and 18928. A
  // run of 0 makes an empty buffer and the loop is not entered.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int32_t>(n, 65536)));
  while (n > 0) {
    const std::int32_t k = std::min<std::int32_t>(n, static_cast<std::int32_t>(buf.size()));
    if (!ReadExact(s, buf.data(), k)) return false;
    n -= k;
  }
  return true;
}

bool readText(CUniStream& s, std::string& out) {
  std::int32_t n = 0;
  if (!readCount(s, n, 1)) return false;
  // Sized only after the count has passed the check, so where the remainder is known a false count
  // cannot ask for more memory than the stream has bytes.
  out.assign(static_cast<std::size_t>(n), '\0');
  return n == 0 || ReadExact(s, out.data(), n);
}

void writeText(CUniStream& s, const std::string& t) {
  s << static_cast<std::int32_t>(t.size());
  if (!t.empty()) s.Write(t.data(), static_cast<std::int32_t>(t.size()));
}

// A chord's stored form, passed over: root, bass and position notes, the type and its tail.
bool skipChord(CUniStream& s) {
  std::int32_t v = 0;
  for (int i = 0; i < 9; ++i) s >> v;
  std::int32_t type = 0;
  s >> type;
  if (StreamFailed(s)) return false;
  // Type -1 is followed by two counted runs, one of single bytes and one of four-byte items, and
  // then one number. The other types are followed by three numbers.
  if (type == -1) {
    std::int32_t n = 0;
    if (!readCount(s, n, 1) || !skipBytes(s, n)) return false;
    if (!readCount(s, n, 4) || !skipBytes(s, n * 4)) return false;
    s >> v;
  } else {
    s >> v >> v >> v;
  }
  return !StreamFailed(s);
}

}  // namespace

namespace {
// A pattern without a positive length takes that of its notes, first brought to 240 ticks per
// quarter so that both cases convert alike. A length of 960 at 480 ticks per quarter gives 1920.
std::int64_t lengthAt(const RhythmPattern& p, std::int32_t tpq) {
  std::int64_t len = p.length;
  if (len <= 0) len = p.notes.ScaleTicks(p.notes.GetLength(), 240);
  return MulDiv64(std::max<std::int64_t>(len, 0), tpq, 240);
}
}  // namespace

// A binary search that gives refs.size() when every pattern has ended by the tick. At 240 ticks
// per quarter, a pattern that starts at 960 and lasts 960 is still found at 1919 and passed over
// at 1920. The pattern found may also start later than the tick, so callers compare its start
// themselves.
std::size_t FindPatternAtTicks(const SongChart& chart, const std::vector<PatternRef>& refs, std::int32_t tick,
                               std::int32_t tpq) {
  // Placed patterns follow each other in position order without overlapping.
  auto it = std::partition_point(refs.begin(), refs.end(), [&](const PatternRef& r) {
    return !r.pattern || chart.PosToTicks(r.start, tpq) + lengthAt(*r.pattern, tpq) <= tick;
  });
  return static_cast<std::size_t>(it - refs.begin());
}

// Gives the latest end among the patterns and 0 when there are none. Sums are made in 64 bits and
// held to kNever before the result is narrowed.
std::int32_t SongChart::GetPatternsEndTicks(std::int32_t tpq) const {
  std::vector<PatternRef> refs;
  PatternRefs(refs);
  std::int64_t end = 0;
  for (const auto& r : refs)
    if (r.pattern) end = std::max<std::int64_t>(end, PosToTicks(r.start, tpq) + lengthAt(*r.pattern, tpq));
  return static_cast<std::int32_t>(std::min<std::int64_t>(end, kNever));
}

void PlainChart::PatternRefs(std::vector<PatternRef>& out) const {
  out.clear();
  // The refs borrow the patterns that patterns_ keeps alive, so they are good only while the
  // caller's lock keeps the list as it is.
  for (const auto& e : patterns_) out.push_back({e.pattern.get(), e.start});
}

void PlainChart::Clear() {
  std::unique_lock l(mutex_);
  clearLocked();
}

// The caller holds the lock exclusively. Format 16 lets a later LoadPatterns read a pattern stream
// even when no chart was loaded first.
void PlainChart::clearLocked() {
  songLength_ = 40;
  format_ = 16;
  patterns_.clear();
  carried_ = 0;
  text1_.clear();
  text2_.clear();
}

void PlainChart::TakeContents(SongChart& other, bool keepPatterns) {
  auto* o = dynamic_cast<PlainChart*>(&other);
  // A chart of another kind is ignored. The chart itself is ruled out too, since the line below
  // would lock one mutex twice.
  if (!o || o == this) return;
  // Both mutexes are taken together, so two charts that take from each other at the same time
  // cannot deadlock. The patterns and texts are moved, so the other chart does not keep them.
  std::scoped_lock l(mutex_, o->mutex_);
  songLength_ = o->songLength_;
  format_ = o->format_;
  if (!keepPatterns) {
    patterns_ = std::move(o->patterns_);
    carried_ = o->carried_;
    text1_ = std::move(o->text1_);
    text2_ = std::move(o->text2_);
  }
}

// Tick 2500 at 240 ticks per quarter is measure 2 with 580 ticks left, so slot 2 and a remainder
// of 100. Negative ticks count as 0, the measure stops at 32767, and the remainder pointer may be
// null.
ChartPos PlainChart::TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const {
  if (tpq <= 0) tpq = 240;
  if (tick < 0) tick = 0;
  const std::int32_t measure = tick / (4 * tpq);
  const std::int32_t inMeasure = tick % (4 * tpq);
  if (remainder) *remainder = inMeasure % tpq;
  return ChartPos(std::min(measure, 32767), inMeasure / tpq);
}

// Measure 2, slot 2 at 240 ticks per quarter gives 2400. The slot is not held to four, so slot 5
// runs on into the next measure; a negative measure or slot gives 0.
std::int32_t PlainChart::PosToTicks(ChartPos pos, std::int32_t tpq) const {
  if (pos.measure < 0 || pos.slot < 0) return 0;
  return static_cast<std::int32_t>(std::int64_t(pos.measure) * 4 * tpq + std::int64_t(pos.slot) * tpq);
}

// Writes format 16 whatever format was loaded, so the counts and items must follow the order that
// loadLocked reads for formats from 13 up.
void PlainChart::Save(CUniStream& s) {
  std::shared_lock l(mutex_);
  s << std::int32_t{16} << std::int32_t{0};                                                          // no chords
  s << std::int32_t{1} << std::int32_t{4} << std::int32_t{4} << std::int32_t{0} << std::int32_t{4};  // 4/4
  s << std::int32_t{0};                                                                              // part marks
  s << std::int32_t{1} << std::int32_t{4} << std::int32_t{4};                                        // one staff
  s << static_cast<std::int16_t>(songLength_);
}

// The order here is what loadPatternsLocked reads: the count, each pattern with its measure and
// slot, the carried number, then the two texts.
void PlainChart::SavePatterns(CUniStream& s) {
  std::shared_lock l(mutex_);
  s << static_cast<std::int32_t>(patterns_.size());
  for (const auto& e : patterns_) {
    e.pattern->Write(s);
    s << e.start.measure << e.start.slot;
  }
  s << carried_;
  writeText(s, text1_);
  writeText(s, text2_);
}

bool PlainChart::Load(CUniStream& s) {
  std::unique_lock l(mutex_);
  return loadLocked(s);
}

// Members change only after the last read has succeeded, which leaves the chart as it was on
// failure. Chords, meters and staves are read only to reach the length that follows them.
bool PlainChart::loadLocked(CUniStream& s) {
  std::int32_t format = 0, n = 0;
  s >> format;
  if (StreamFailed(s) || format < 0) return false;
  if (!readCount(s, n, 44)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int16_t m = 0, slot = 0;
    if (!skipChord(s)) return false;
    s >> m >> slot;
  }
  if (!readCount(s, n, 16)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    s >> v >> v >> v >> v;
  }
  if (!readCount(s, n, 8)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    s >> v >> v;
  }
  // From format 13 on each item has two numbers, before that one.
  if (!readCount(s, n, format >= 13 ? 8 : 4)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    s >> v;
    if (format >= 13) s >> v;
  }
  std::int16_t length = 0;
  s >> length;
  if (StreamFailed(s) || length < 0) return false;
  format_ = format;
  songLength_ = length;
  // The old patterns belong to the earlier chart; new ones come with LoadPatterns, which needs the
  // format set just above.
  patterns_.clear();
  return true;
}

bool PlainChart::LoadPatterns(CUniStream& s, bool resolve) {
  std::unique_lock l(mutex_);
  return loadPatternsLocked(s, resolve);
}

bool PlainChart::loadPatternsLocked(CUniStream& s, bool resolve) {
  // Nothing is read for these older formats, and that counts as success.
  if (format_ < 9) return true;
  std::int32_t n = 0;
  if (!readCount(s, n, 8)) return false;
  std::vector<ChartPatternEvent> list;
  for (std::int32_t i = 0; i < n; ++i) {
    auto p = std::make_shared<RhythmPattern>();
    p->Read(s, nullptr, nullptr, nullptr, resolve);
    std::int16_t m = 0, slot = 0;
    s >> m >> slot;
    if (StreamFailed(s)) return false;
    // An entry with neither events nor a name is dropped only after its position was read, so the
    // stream stays in step for the next one.
    if (p->notes.events().empty() && p->GetPatternName().empty()) continue;
    list.push_back({std::move(p), ChartPos(m, slot)});
  }
  std::int32_t carried = 0;
  s >> carried;
  std::string a, b;
  if (StreamFailed(s) || !readText(s, a) || !readText(s, b)) return false;
  // Puts the list in the order the pattern search relies on. Patterns at the same position keep
  // their order in the stream.
  std::stable_sort(list.begin(), list.end(), [](const ChartPatternEvent& x, const ChartPatternEvent& y) {
    return x.start.measure != y.start.measure ? x.start.measure < y.start.measure : x.start.slot < y.start.slot;
  });
  // Everything was parsed into locals, so a stream that breaks off earlier leaves the patterns and
  // texts untouched.
  patterns_ = std::move(list);
  carried_ = carried;
  text1_ = std::move(a);
  text2_ = std::move(b);
  return true;
}

}  // namespace zk::accomp
