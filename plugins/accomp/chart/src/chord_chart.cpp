/*
 * Holds a song's chords, rhythm patterns, meters, part marks and staffs, and indexes them by
 * measure and slot. Each slot keeps iterators to the chord and pattern covering it, so lookups
 * need no search, but edits must relink slots before an iterator dies. Chord and pattern edits run
 * under the write lock; cursor, spacing and owner follow-ups come after it is released. Chords
 * that another voicing and naming pass would still change are remembered and settled by the next
 * pattern edit. Layout geometry and staff spacing are refreshed lazily through a generation number
 * and stale flags.
 */
#include "zk/accomp/chart/chord_chart.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "zk/accomp/chart/chord_menus.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {

bool IsValidStoredMeter(std::int32_t beats, std::int32_t beatValue, std::int32_t divisions) {
  // A power of two has a single bit set, so and-ing it with itself less one gives zero: 8 & 7 is 0
  // and passes, while 6 & 5 is 4 and fails.
  const bool powerOfTwo = beatValue >= 1 && beatValue <= 32 && (beatValue & (beatValue - 1)) == 0;
  return beats >= 1 && beats <= 32 && powerOfTwo && divisions >= 1 && divisions <= 16;
}

CChordChart::CChordChart(ChartOwner* owner) : owner_(owner) {
  {
    // ResetDefault takes the write lock again inside this one, as it does when called from Clear,
    // so the lock has to allow nested holds by one thread. The block ends before the owner is
    // called.
    ChartWriteLock w(lock_);
    ResetDefault();
  }
  SetCursorTicks(owner_ ? owner_->RealTimeTick() : 0, false);
  if (owner_) {
    owner_->SetChart(this);
    owner_->LocateChartPos(cursor_);
  }
}

CChordChart::~CChordChart() {
  if (owner_) owner_->SetChart(nullptr);
}

std::int32_t CChordChart::tpq() const {
  // Without an owner, or when it reports zero or less, kTpq240 stands in, so callers can divide by
  // the result.
  const std::int32_t t = owner_ ? owner_->TicksPerQuarter() : kTpq240;
  return t > 0 ? t : kTpq240;
}

void CChordChart::voice(Chord& chord) {
  if (owner_) owner_->VoiceChord(chord);
}

void CChordChart::ResetDefault() {
  ChartWriteLock w(lock_);
  // A write lock can fail to be taken and then tests false. The edits check this and leave the
  // chart unchanged.
  if (!w) return;
  songLength_ = 40;
  staffs_.assign(1, ChartStaff{});
  // Only the length and a single staff are set by hand; Normalize has to run before the measures
  // and slots can be used.
  Normalize();
}

void CChordChart::Clear() {
  {
    // The lists are emptied and the default chart is built under one hold of the lock, so no
    // reader sees slots whose iterators point into cleared lists.
    ChartWriteLock w(lock_);
    if (!w) return;
    chords_.clear();
    patterns_.clear();
    measures_.clear();
    parts_.clear();
    staffs_.clear();
    meters_.clear();
    selection_.clear();
    ResetDefault();
  }
  SetCursorTicks(owner_ ? owner_->RealTimeTick() : 0, false);
  if (owner_) {
    owner_->SetChart(this);
    owner_->LocateChartPos(cursor_);
  }
}

// ---- queries

bool CChordChart::IsValidPos(ChartPos pos) const {
  // Checks the song length as well as the built measures, since the two can differ until a
  // rebuild. It takes no lock, so a caller that goes on to use the slot must hold one.
  if (pos.measure < 0 || pos.measure >= songLength_ || pos.slot < 0) return false;
  const auto m = static_cast<std::size_t>(pos.measure);
  return m < measures_.size() && static_cast<std::size_t>(pos.slot) < measures_[m].slots.size();
}

ChartPos CChordChart::GetLastPos() const {
  ChartReadLock r(lock_);
  // With no measures the result is (0, 0), which IsValidPos still rejects, so callers that fall
  // back to it cannot assume a usable slot.
  if (measures_.empty()) return ChartPos(0, 0);
  return ChartPos(static_cast<int>(measures_.size()) - 1, static_cast<int>(measures_.back().slots.size()) - 1);
}

int CChordChart::GetStaffCount() const { return static_cast<int>(staffs_.size()); }

int CChordChart::GetMeasureDivisions(int measure) const {
  if (measures_.empty()) return 1;
  measure = std::clamp(measure, 0, static_cast<int>(measures_.size()) - 1);
  const ChartMeasure& cm = measures_[static_cast<std::size_t>(measure)];
  // The smaller of the meter's division and the real slot count is used, so a measure with fewer
  // slots than its meter asks for is not overrun. The result is at least 1.
  return std::max(1, std::min<int>(cm.meter->meter.GetDivision(), static_cast<int>(cm.slots.size())));
}

bool CChordChart::IsOnBeat(ChartPos pos) const {
  if (!IsValidPos(pos)) return true;
  const Meter& m = measures_[static_cast<std::size_t>(pos.measure)].meter->meter;
  const int divisions = GetMeasureDivisions(pos.measure);
  if (divisions <= m.GetBeats()) return true;
  // With 4 beats and 16 divisions, per is 4 and slots 0, 4, 8 and 12 are on the beat. With no more
  // divisions than beats, the test above has already accepted the slot.
  const int per = std::max(1, divisions / m.GetBeats());
  return pos.slot % per == 0;
}

// The slots from the last chord's start on are left unlinked: that chord covers them.
ChordList::iterator CChordChart::chordOf(ChartPos pos) const {
  // The position must be valid, as it indexes the slots directly. The const_cast lets const
  // queries and edits share one lookup that returns a mutable iterator.
  auto& chords = const_cast<ChordList&>(chords_);
  // This test must come before the slot lookup. With the last chord at measure 4, a position in
  // measure 9 resolves to it here, although its slot holds no link.
  if (!chords.empty() && !(pos < chords.back().pos)) return std::prev(chords.end());
  return measures_[static_cast<std::size_t>(pos.measure)].slots[static_cast<std::size_t>(pos.slot)].chord;
}

const ChordEvent* CChordChart::chordEventAt(ChartPos pos) const {
  // Null stands for an invalid position as well as for a slot without a chord. The pointer refers
  // into the list, so it is good only while the caller's lock keeps the chord from being erased.
  if (!IsValidPos(pos)) return nullptr;
  const auto it = chordOf(pos);
  if (it == chords_.end()) return nullptr;
  return &*it;
}

ChordList::iterator CChordChart::FindChordAt(ChartPos pos) {
  ChartReadLock r(lock_);
  if (!IsValidPos(pos)) return chords_.end();
  return chordOf(pos);
}

Chord CChordChart::GetChordAt(ChartPos pos) const {
  ChartReadLock r(lock_);
  const ChordEvent* e = chordEventAt(pos);
  return e ? e->chord : Chord();
}

bool CChordChart::IsChordStart(ChartPos pos) const {
  ChartReadLock r(lock_);
  const ChordEvent* e = chordEventAt(pos);
  return e && e->pos == pos;
}

ChartPos CChordChart::GetChordStartPos(ChartPos pos) const {
  ChartReadLock r(lock_);
  const ChordEvent* e = chordEventAt(pos);
  return e ? e->pos : ChartPos();
}

ChordList::iterator CChordChart::NextRealChord(ChordList::iterator it) {
  // When no real chord follows, the starting iterator comes back rather than end(), so a caller
  // tells that there is no next chord by comparing the result with what it passed in.
  if (it == chords_.end()) return it;
  for (auto n = std::next(it); n != chords_.end(); ++n)
    if (!n->chord.IsNoChord()) return n;
  return it;
}

ChordList::iterator CChordChart::PrevRealChord(ChordList::iterator it) {
  if (it == chords_.end()) return it;
  // The walk stops at the first chord even if that is a no-chord. From the second chord of N.C.,
  // C, G the result is therefore the N.C., unlike NextRealChord, which stays where it started.
  while (it != chords_.begin()) {
    --it;
    if (!it->chord.IsNoChord()) return it;
  }
  return it;
}

ChordList::iterator CChordChart::GetNextChord(ChartPos pos) {
  ChartReadLock r(lock_);
  auto it = FindChordAt(pos);
  return it == chords_.end() ? it : NextRealChord(it);
}

ChordList::iterator CChordChart::GetPrevChord(ChartPos pos) {
  ChartReadLock r(lock_);
  auto it = FindChordAt(pos);
  return it == chords_.end() ? it : PrevRealChord(it);
}

ChartPos CChordChart::GetNextChordPos(ChartPos pos) {
  ChartReadLock r(lock_);
  auto it = GetNextChord(pos);
  // A position without a chord comes back unchanged. With no later real chord, the result is the
  // start of the chord covering pos, which can lie before pos.
  return it == chords_.end() ? pos : it->pos;
}

ChartPos CChordChart::GetPrevChordPos(ChartPos pos) {
  ChartReadLock r(lock_);
  auto it = GetPrevChord(pos);
  return it == chords_.end() ? pos : it->pos;
}

ChordList::iterator CChordChart::GetFirstChord() {
  ChartReadLock r(lock_);
  auto it = chords_.begin();
  // A chart holding nothing but no-chords still yields its first entry, because NextRealChord
  // returns its argument when it finds nothing.
  if (it != chords_.end() && it->chord.IsNoChord()) it = NextRealChord(it);
  return it;
}

ChartPos CChordChart::GetFirstChordPos() {
  ChartReadLock r(lock_);
  auto it = GetFirstChord();
  return it == chords_.end() ? ChartPos(0, 0) : it->pos;
}

ChartPos CChordChart::GetLastChordPos() const {
  ChartReadLock r(lock_);
  return chords_.empty() ? ChartPos(0, 0) : chords_.back().pos;
}

bool CChordChart::IsLastChordAt(ChartPos pos) const {
  ChartReadLock r(lock_);
  if (!IsValidPos(pos)) return false;
  auto it = chordOf(pos);
  auto n = std::next(it);
  // A no-chord ends a run just as the end of the list does, so in C, N.C., G both C and G count as
  // last.
  return n == chords_.end() || n->chord.IsNoChord();
}

int CChordChart::ParseUserChordNumber(const Chord& chord) {
  if (!chord.IsUserChord()) return 0;
  const std::string& n = chord.name;
  // Needs at least one digit after the prefix: user12 gives 12, while user alone and user1x give
  // 0. Since 0 also means not a user chord, user0 cannot be told apart from one.
  if (n.size() <= 4 || n.compare(0, 4, "user") != 0) return 0;
  long v = 0;
  for (std::size_t i = 4; i < n.size(); ++i) {
    if (n[i] < '0' || n[i] > '9') return 0;
    v = v * 10 + (n[i] - '0');
    // Checked after each digit, which keeps the value returned within an int; a longer number
    // counts as no number at all.
    if (v > 1000000000L) return 0;
  }
  return static_cast<int>(v);
}

int CChordChart::GetMaxUserChordNumber() const {
  ChartReadLock r(lock_);
  int best = 0;
  for (const auto& e : chords_) best = std::max(best, ParseUserChordNumber(e.chord));
  return best;
}

const PatternEvent* CChordChart::patternEventAt(ChartPos pos) const {
  if (!IsValidPos(pos)) return nullptr;
  auto it = measures_[static_cast<std::size_t>(pos.measure)].slots[static_cast<std::size_t>(pos.slot)].pattern;
  // Patterns may leave gaps, so a valid slot can hold the end iterator; null then means that no
  // pattern sounds there.
  if (it == patterns_.end()) return nullptr;
  return &*it;
}

PatternList::iterator CChordChart::FindPatternAt(ChartPos pos) {
  ChartReadLock r(lock_);
  if (!IsValidPos(pos)) return patterns_.end();
  return measures_[static_cast<std::size_t>(pos.measure)].slots[static_cast<std::size_t>(pos.slot)].pattern;
}

const RhythmPattern* CChordChart::GetPatternAt(ChartPos pos) const {
  ChartReadLock r(lock_);
  const PatternEvent* e = patternEventAt(pos);
  return e ? &e->pattern : nullptr;
}

bool CChordChart::IsPatternStart(ChartPos pos) const {
  ChartReadLock r(lock_);
  const PatternEvent* e = patternEventAt(pos);
  return e && e->pos == pos;
}

PatternList::iterator CChordChart::FindPatternAtTicks(std::int32_t ticks, std::int32_t tpqIn) {
  ChartReadLock r(lock_);
  ChartPos p = ticksToPos(std::max(0, ticks), tpqIn > 0 ? tpqIn : kTpq240, nullptr);
  // A tick in a gap gives the next pattern to start, found by stepping slot by slot. end() comes
  // back only when no pattern covers this slot or a later one.
  while (IsValidPos(p)) {
    auto it = measures_[static_cast<std::size_t>(p.measure)].slots[static_cast<std::size_t>(p.slot)].pattern;
    if (it != patterns_.end()) return it;
    p = stepForward(p, 1);
  }
  return patterns_.end();
}

PatternList::iterator CChordChart::PatternFromPoint(ChartPoint pt) {
  ChartReadLock r(lock_);
  for (auto it = patterns_.begin(); it != patterns_.end(); ++it) {
    const PatternRect& rc = it->pattern.rect;
    // Left and top edges belong to the rectangle, right and bottom do not, so a point on the
    // border between two neighbours hits just one. Where rectangles overlap, the earlier pattern
    // in the list wins.
    if (pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom) return it;
  }
  return patterns_.end();
}

bool CChordChart::CopyPatternById(RhythmPattern& out, std::int32_t id) const {
  ChartReadLock r(lock_);
  for (const auto& e : patterns_)
    if (e.pattern.GetPatternId() == id) {
      out = e.pattern;
      return true;
    }
  return false;
}

std::int32_t CChordChart::GetPatternsEndTicks(std::int32_t tpqIn) const {
  ChartReadLock r(lock_);
  if (patterns_.empty()) return 0;
  const auto& last = patterns_.back();
  const std::int64_t t = tpqIn > 0 ? tpqIn : kTpq240;
  // Pattern lengths are stored in kTpq240 ticks and must be scaled to the caller's resolution. At
  // twice kTpq240 a length of 960 adds 1920. The sum is made in 64 bits and clamped afterwards, so
  // a long chart cannot wrap.
  const std::int64_t v = posToTicks(last.pos, t) + std::int64_t{std::max(1, last.pattern.length)} * t / kTpq240;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

bool CChordChart::GetPartMarkAt(int measure, int& number, std::int32_t& style) const {
  ChartReadLock r(lock_);
  int i = 0;
  for (const auto& p : parts_) {
    // The number is the mark's place in the list, counted from 1, which follows the measures
    // because AddPartMark inserts in order. On a false return number and style are left untouched.
    ++i;
    if (p.second == measure) {
      number = i;
      style = p.first.style;
      return true;
    }
  }
  return false;
}

bool CChordChart::HasPartMarkAt(ChartPos pos) const {
  int n = 0;
  std::int32_t s = 0;
  return GetPartMarkAt(pos.measure, n, s);
}

int CChordChart::GetPartNumberAt(ChartPos pos) const {
  ChartReadLock r(lock_);
  int n = 1;
  for (const auto& p : parts_)
    if (p.second <= pos.measure) ++n;
  // Counting starts at 1 before any mark. With marks at measures 4 and 8, measure 2 gives 1,
  // measure 4 gives 2 and measure 8 gives 3.
  return n;
}

std::int32_t CChordChart::GetLayoutStyle() const {
  ChartReadLock r(lock_);
  return parts_.empty() ? 0 : parts_.front().first.style;
}

const MeterChange* CChordChart::meterOf(int measure) const {
  // Before the measures are built there is no index to ask, so the first meter change serves.
  // Otherwise the measure is clamped, and one past the end takes the last measure's meter.
  if (measures_.empty()) return meters_.empty() ? nullptr : &meters_.front();
  measure = std::clamp(measure, 0, static_cast<int>(measures_.size()) - 1);
  return &*measures_[static_cast<std::size_t>(measure)].meter;
}

Meter CChordChart::meterInForce(int measure) const {
  const MeterChange* c = meterOf(measure);
  return c ? c->meter : Meter(4, 4, 4);
}

Meter CChordChart::GetMeasureMeter(int measure) const {
  ChartReadLock r(lock_);
  return meterInForce(measure);
}

bool CChordChart::StartsNewMeter(int measure) const {
  ChartReadLock r(lock_);
  if (measure <= 0) return true;
  if (measure >= static_cast<int>(measures_.size())) return false;
  // Iterators are compared, not meters, so a change entry that repeats the meter before it still
  // counts as a new start.
  return measures_[static_cast<std::size_t>(measure)].meter != measures_[static_cast<std::size_t>(measure) - 1].meter;
}

void CChordChart::GetMeterChangeAt(int& measure, Meter& meter) const {
  ChartReadLock r(lock_);
  measure = std::clamp(measure, 0, std::max(0, songLength_ - 1));
  const MeterChange* c = meterOf(measure);
  if (!c) return;
  meter = c->meter;
  // The measure is both input and output: it comes back as the one where the change in force was
  // entered. Without any meter, only the clamping has been applied.
  measure = c->measure;
}

void CChordChart::GetMeterRunAt(int& measure, Meter& meter) const {
  ChartReadLock r(lock_);
  measure = std::clamp(measure, 0, std::max(0, songLength_ - 1));
  if (measures_.empty()) return;
  auto it = measures_[static_cast<std::size_t>(std::min<int>(measure, static_cast<int>(measures_.size()) - 1))].meter;
  meter = it->meter;
  while (it != meters_.begin()) {
    auto p = std::prev(it);
    // Divisions are left out of the comparison, so changes that differ in them alone belong to one
    // run. With 4/4 in 4 divisions at measure 0 and 4/4 in 8 at measure 8, asking for measure 10
    // gives measure 0, but with the meter in 8 divisions.
    if (p->meter.GetBeats() != meter.GetBeats() || p->meter.GetBeatValue() != meter.GetBeatValue()) break;
    it = p;
  }
  measure = it->measure;
}

void CChordChart::GetMeterAt(int measure, int& beats, int& beatValue, int& divisions) const {
  ChartReadLock r(lock_);
  if (measures_.empty()) return;
  measure = std::clamp(measure, 0, static_cast<int>(measures_.size()) - 1);
  auto it = measures_[static_cast<std::size_t>(measure)].meter;
  if (it != meters_.begin()) --it;
  beats = it->meter.GetBeats();
  beatValue = it->meter.GetBeatValue();
  divisions = it->meter.GetDivision();
}

// ---- cursor

void CChordChart::recomputeChordTick() {
  ChartReadLock r(lock_);
  const ChordEvent* e = chordEventAt(cursor_);
  // The tick where the covering chord starts is published through an atomic, so it can be read
  // without the chart lock. It must be refreshed after each cursor move and each edit that may
  // change which chord covers the cursor.
  chordTick_.store(e ? posToTicks(e->pos, tpq()) : 0, std::memory_order_release);
}

bool CChordChart::SetCursor(ChartPos pos, bool notify) {
  std::int32_t ticks = 0;
  {
    // The lock covers just the lookup. It is released before the notice below runs, so the view's
    // callback is not entered with this hold on the chart.
    ChartReadLock r(lock_);
    if (!IsValidPos(pos)) pos = GetLastPos();
    ticks = posToTicks(pos, tpq());
  }
  const ChartPos previous = cursor_;
  const bool changed = ticks != cursorTick_.load() || pos != cursor_;
  cursor_ = pos;
  cursorTick_.store(ticks, std::memory_order_release);
  recomputeChordTick();
  if (changed && notify && view_ && notice_) notice_(view_, previous.Pack());
  return changed;
}

bool CChordChart::SetCursorTicks(std::int32_t ticks, bool notify) {
  ChartPos pos;
  {
    ChartReadLock r(lock_);
    // Only the slot is derived from the clamped tick. The tick itself is stored as given, so a
    // cursor in the middle of a slot keeps its exact time, unlike SetCursor, which moves to the
    // slot's start.
    pos = ticksToPos(std::max(0, ticks), tpq(), nullptr);
    if (!IsValidPos(pos)) pos = GetLastPos();
  }
  const ChartPos previous = cursor_;
  const bool changed = ticks != cursorTick_.load() || pos != cursor_;
  cursor_ = pos;
  cursorTick_.store(ticks, std::memory_order_release);
  recomputeChordTick();
  // The view is handed the packed position the cursor left. The new one is already stored, so the
  // callback can read it from the chart.
  if (changed && notify && view_ && notice_) notice_(view_, previous.Pack());
  return changed;
}

void CChordChart::AttachView(void* view, CursorNotice notice, std::int16_t bandHeight) {
  view_ = view;
  notice_ = notice;
  viewBandHeight_ = bandHeight;
}

// ---- selection

bool CChordChart::IsChordSelected(ChartPos pos) const {
  // The selection holds its own chord events, separate from the chart's list, so matching goes by
  // start position and not by iterator.
  return std::any_of(selection_.begin(), selection_.end(), [&](const ChordEvent& e) { return e.pos == pos; });
}

std::list<ChordEvent>::iterator CChordChart::FindSelectedChord(ChartPos pos) {
  return std::find_if(selection_.begin(), selection_.end(), [&](const ChordEvent& e) { return e.pos == pos; });
}

// ---- layout geometry

ChartMeasure& CChordChart::layoutOf(int measure) {
  ChartMeasure& m = measures_[static_cast<std::size_t>(measure)];
  // Old geometry is wiped the first time a measure is written after the layout went stale, then
  // stamped with the current generation. A pattern edit can thus drop the layout of the whole
  // chart by raising one number, and the getters return empty values until the measure is laid out
  // again.
  if (!hasLayout(m)) {
    m.rect = MeterRect{};
    for (auto& s : m.slots) {
      s.point = ChartPoint{};
      s.staffTop = -1;
    }
    m.layoutGeneration = layoutGeneration_;
  }
  return m;
}

void CChordChart::SetMeasureRect(int measure, const MeterRect& r) {
  if (measure >= 0 && measure < static_cast<int>(measures_.size())) layoutOf(measure).rect = r;
}

MeterRect CChordChart::GetMeasureRect(int measure) const {
  if (measure < 0 || measure >= songLength_ || measure >= static_cast<int>(measures_.size())) return {};
  const ChartMeasure& m = measures_[static_cast<std::size_t>(measure)];
  return hasLayout(m) ? m.rect : MeterRect{};
}

void CChordChart::SetPartMarkRect(int measure, const MeterRect& r) {
  for (auto& p : parts_)
    if (p.second == measure) p.first.rect = r;
}

void CChordChart::SetChordRect(ChartPos pos, std::int32_t left, std::int32_t right, std::int32_t baseline) {
  ChartReadLock r(lock_);
  if (!IsValidPos(pos)) return;
  auto it = chordOf(pos);
  if (it == chords_.end()) return;
  // The rectangle belongs to the covering chord, so setting it from any slot of that chord
  // replaces the same one. It is 18 high and stands on the baseline: a baseline of 60 gives 42 to
  // 60.
  it->chord.rect = ChordRect{left, baseline - 18, right, baseline};
}

ChordRect CChordChart::GetChordRect(ChartPos pos) const {
  ChartReadLock r(lock_);
  const ChordEvent* e = chordEventAt(pos);
  return e ? e->chord.rect : ChordRect{};
}

void CChordChart::SetSlotGeometry(ChartPos pos, std::int32_t x, std::int32_t y, std::int32_t staffTop) {
  if (!IsValidPos(pos)) return;
  auto& s = layoutOf(pos.measure).slots[static_cast<std::size_t>(pos.slot)];
  s.point = ChartPoint{x, y};
  s.staffTop = staffTop;
}

ChartPoint CChordChart::GetSlotPoint(ChartPos pos) const {
  if (!IsValidPos(pos)) return {};
  const ChartMeasure& m = measures_[static_cast<std::size_t>(pos.measure)];
  return hasLayout(m) ? m.slots[static_cast<std::size_t>(pos.slot)].point : ChartPoint{};
}

std::int32_t CChordChart::GetSlotStaffTop(ChartPos pos) const {
  if (!IsValidPos(pos)) return -1;
  const ChartMeasure& m = measures_[static_cast<std::size_t>(pos.measure)];
  return hasLayout(m) ? m.slots[static_cast<std::size_t>(pos.slot)].staffTop : -1;
}

int CChordChart::GetStaffTop(int staff, bool addOwn) const {
  int top = 0;
  const int n = static_cast<int>(staffs_.size());
  for (int i = 0; i < std::min(staff, n); ++i) top += staffs_[static_cast<std::size_t>(i)].GetHeight();
  if (addOwn && staff >= 0 && staff < n)
    top += staffs_[static_cast<std::size_t>(staff)].baseHeight + staffs_[static_cast<std::size_t>(staff)].spaceBelow;
  return top;
}

int CChordChart::GetChordBaseline(ChartPos pos) const {
  const int staff = GetStaffOfMeasure(pos.measure);
  // Taking the space below off again leaves the height of the staffs above plus this staff's base
  // height, less 2. The baseline therefore does not move when only the space below its own staff
  // grows.
  return GetStaffTop(staff, true) - GetStaffSpaceBelow(staff) - 2;
}

int CChordChart::GetStaffHeight(int staff) const {
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return 0;
  return staffs_[static_cast<std::size_t>(staff)].GetHeight();
}

int CChordChart::StaffFromY(int y) const {
  if (y == 0) return 0;
  int found = 0, top = 0;
  // A y on the border belongs to the staff above it: with two staffs 50 high, 50 gives staff 0 and
  // 51 gives staff 1. Anything below the last staff gives the last one, and a negative y gives 0.
  for (int i = 0; i < static_cast<int>(staffs_.size()) && top < y; ++i) {
    found = i;
    top += staffs_[static_cast<std::size_t>(i)].GetHeight();
  }
  return found;
}

int CChordChart::GetStaffOfMeasure(int measure) const {
  if (measures_.empty()) return 0;
  measure = std::clamp(measure, 0, static_cast<int>(measures_.size()) - 1);
  // A measure without a staff yet carries a negative number and is reported as staff 0, so the
  // result can be passed on as an index once there is a staff.
  return std::max(0, measures_[static_cast<std::size_t>(measure)].staff);
}

int CChordChart::GetStaffFirstMeasure(int staff) const {
  // A staff number past the last gives the song length, so asking for the staff after this one
  // yields the end of its measures without a special case.
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return songLength_;
  return staffs_[static_cast<std::size_t>(staff)].firstMeasure;
}

int CChordChart::GetStaffSpaceAbove(int staff) const {
  return staff >= 0 && staff < static_cast<int>(staffs_.size()) ? staffs_[static_cast<std::size_t>(staff)].spaceAbove
                                                                : 0;
}

int CChordChart::GetStaffSpaceBelow(int staff) const {
  return staff >= 0 && staff < static_cast<int>(staffs_.size()) ? staffs_[static_cast<std::size_t>(staff)].spaceBelow
                                                                : 0;
}

namespace {
// With no extra lines the space is the plain 4. From one line on, each takes 4 and a margin of 6
// is added, so 1 gives 10 and 2 gives 14. Below the staff there is no margin: 2 lines give 8.
std::int16_t spaceAboveOf(int lines) { return static_cast<std::int16_t>(lines <= 0 ? 4 : 4 * lines + 6); }
std::int16_t spaceBelowOf(int lines) { return static_cast<std::int16_t>(4 * std::max(0, lines)); }
}  // namespace

void CChordChart::SetStaffSpaceAbove(int staff, int lines) {
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return;
  staffs_[static_cast<std::size_t>(staff)].spaceAbove = spaceAboveOf(lines);
  // Marking the staff stale means a value set here lasts only until the next spacing pass, which
  // works it out from the chords again if one starts in the staff or the markers are off.
  markSpacingStale(staff);
}

void CChordChart::SetStaffSpaceBelow(int staff, int lines) {
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return;
  staffs_[static_cast<std::size_t>(staff)].spaceBelow = spaceBelowOf(lines);
  markSpacingStale(staff);
}

void CChordChart::ResetStaffSpacing() {
  for (auto& s : staffs_) {
    s.spaceAbove = 4;
    s.spaceBelow = 0;
  }
  markAllSpacingStale();
}

void CChordChart::SetShowPositionMarkers(bool on) {
  // Nothing is measured here. The staffs are only flagged, and take their new spacing the next
  // time spaceStaffsFrom or afterPatternEdit reaches them.
  if (on != showMarkers_) markAllSpacingStale();
  showMarkers_ = on;
}

void CChordChart::markSpacingStale(int staff) {
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return;
  // The flags are emptied after a pattern edit, so the vector is grown here on demand; an entry
  // that does not exist counts as not stale.
  if (staleSpacing_.size() <= static_cast<std::size_t>(staff)) staleSpacing_.resize(staffs_.size(), false);
  staleSpacing_[static_cast<std::size_t>(staff)] = true;
}

void CChordChart::markAllSpacingStale() { staleSpacing_.assign(staffs_.size(), true); }

// Through the slot index.
ChordList::iterator CChordChart::firstChordFrom(ChartPos pos) {
  // The slot lookup jumps to the chord covering pos, which may have started earlier, and the loop
  // then moves on to the first one starting at or after pos. If pos is invalid or uncovered, the
  // walk begins at the head of the list.
  auto it = chords_.begin();
  if (IsValidPos(pos)) {
    auto covering = chordOf(pos);
    if (covering != chords_.end()) it = covering;
  }
  while (it != chords_.end() && it->pos < pos) ++it;
  return it;
}

// The staff's spacing from the chords that start in it; a staff where no chord starts keeps its
// spacing.
void CChordChart::spaceStaff(int staff) {
  if (staff < 0 || staff >= static_cast<int>(staffs_.size())) return;
  ChartStaff& st = staffs_[static_cast<std::size_t>(staff)];
  if (!showMarkers_) {
    st.ResetSpacing();
    return;
  }
  // The chords are in chart order, so those of one staff lie together: the walk starts at the
  // staff's first measure and stops at the first chord in another staff.
  auto it = firstChordFrom(ChartPos(GetStaffFirstMeasure(staff), 0));
  if (it == chords_.end() || GetStaffOfMeasure(it->pos.measure) != staff) return;
  int above = 0, below = 0;
  for (; it != chords_.end() && GetStaffOfMeasure(it->pos.measure) == staff; ++it) {
    const int s = it->chord.PositionStaffStep();
    // Steps 0 to 8 lie within the staff, lower numbers above it, and two steps make one line. Step
    // -4 needs 2 lines above, for a space of 14; step 12 needs 2 below, for 8; step -1 needs none.
    if (s < 0) above = std::max(above, -s / 2);
    if (s > 8) below = std::max(below, (s - 8) / 2);
  }
  st.spaceAbove = spaceAboveOf(above);
  st.spaceBelow = spaceBelowOf(below);
}

void CChordChart::spaceStaffsFrom(int staff) {
  ChartReadLock r(lock_);
  if (staffs_.empty()) return;
  staff = std::clamp(staff, 0, static_cast<int>(staffs_.size()) - 1);
  spaceStaff(staff);
  // The staff asked for is measured whether flagged or not, and after it the flagged ones that
  // follow. Stale staffs before it keep their flags for a later call.
  for (std::size_t i = static_cast<std::size_t>(staff); i < staleSpacing_.size(); ++i) {
    if (!staleSpacing_[i]) continue;
    if (i != static_cast<std::size_t>(staff)) spaceStaff(static_cast<int>(i));
    staleSpacing_[i] = false;
  }
}

void CChordChart::SetStaffBandHeight(int h) {
  viewBandHeight_ = static_cast<std::int16_t>(h);
  for (auto& s : staffs_) s.bandHeight = static_cast<std::int16_t>(h);
}

bool CChordChart::IsStaffSelected(int staff) const {
  return staff >= 0 && staff < static_cast<int>(staffs_.size()) && staffs_[static_cast<std::size_t>(staff)].selected;
}

void CChordChart::SetStaffSelected(int staff, bool on) {
  if (staff >= 0 && staff < static_cast<int>(staffs_.size())) staffs_[static_cast<std::size_t>(staff)].selected = on;
}

void CChordChart::ClearStaffSelectionFrom(int staff) {
  for (int i = std::max(0, staff); i < static_cast<int>(staffs_.size()); ++i)
    staffs_[static_cast<std::size_t>(i)].selected = false;
}

std::pair<int, int> CChordChart::GetLayoutSize() const {
  int h = 4;
  for (const auto& s : staffs_) h += s.GetHeight();
  return {300, h};
}

int CChordChart::GetMinSlotShare() const {
  int share = 100000;
  for (const auto& m : measures_) {
    const int perStaff = m.staff >= 0 && m.staff < static_cast<int>(staffs_.size())
                             ? staffs_[static_cast<std::size_t>(m.staff)].measureCount
                             : 1;
    const int slots = std::max<int>(1, static_cast<int>(m.slots.size()));
    // The share is a measure's part of the staff width divided by its slots, in units of 1/100000:
    // 4 measures of 4 slots give 6250. The smallest share tells how tight the densest measure is;
    // a chart without measures gives 100000.
    share = std::min(share, 100000 / std::max(1, perStaff) / slots);
  }
  return share;
}

int CChordChart::positionNoteAccidental(ChartPos pos, Chord** chord) {
  *chord = nullptr;
  if (!IsValidPos(pos)) return 0;
  auto it = chordOf(pos);
  if (it == chords_.end()) return 0;
  *chord = &it->chord;
  // The nearest earlier chord in the same measure whose position note has the same letter and
  // octave decides, since its sign still holds there. A repeated F sharp returns 0, as no new sign
  // is needed, and an F natural after F sharp returns -2, the natural sign. A bar line ends the
  // search.
  const NoteName& own = it->chord.position;
  auto walk = it;
  while (walk != chords_.begin()) {
    --walk;
    if (walk->pos.measure != it->pos.measure) break;
    const NoteName& earlier = walk->chord.position;
    if (earlier.letter == own.letter && earlier.octave == own.octave) {
      if (earlier.accidental == own.accidental) return 0;
      if (own.accidental != 0) return own.accidental;
      if (earlier.accidental != 0) return -2;
      return 0;
    }
  }
  return own.accidental;
}

int CChordChart::GetPositionNoteAccidental(ChartPos pos) {
  Chord* chord = nullptr;
  int acc = 0;
  {
    ChartReadLock r(lock_);
    acc = positionNoteAccidental(pos, &chord);
    // Most calls can stop here with the reader side alone, which is all that is needed when the
    // stored mark already agrees.
    if (!chord || chord->showsNatural == (acc == -2)) return acc;
  }
  // The mark changes: under the writer side, as the performers copy chords under the reader side.
  ChartWriteLock w(lock_);
  if (!w) return acc;
  // Worked out afresh, because another thread may have changed the chart between the two locks,
  // and the chord found before could be gone.
  acc = positionNoteAccidental(pos, &chord);
  if (chord) chord->showsNatural = acc == -2;
  return acc;
}

// ---- edits

MeasureSlot* CChordChart::slotAt(ChartPos pos) {
  if (!IsValidPos(pos)) return nullptr;
  return &measures_[static_cast<std::size_t>(pos.measure)].slots[static_cast<std::size_t>(pos.slot)];
}

void CChordChart::nameChord(Chord& c, const std::vector<std::int16_t>& offered) const {
  // An empty menu list means that nothing is renamed. User chords and no-chords are skipped, so a
  // name already given by a user is not overwritten.
  if (offered.empty() || c.IsUserChord() || c.IsNoChord()) return;
  if (std::find(offered.begin(), offered.end(), c.type) != offered.end()) return;
  c.SetUserChord();
  c.SetName(PlainChordSuffix(ChordTypeTable::Row(c.type).Suffix()));
}

namespace {
void storeInto(const Chord& c, std::vector<std::uint8_t>& out) {
  // Two chords are compared through the bytes Save writes for them, so a difference in a field
  // that is not stored does not count as a change.
  out.clear();
  ByteArrayStream s(out);
  c.Save(s);
}
}  // namespace

CChordChart::PassState CChordChart::passState() const {
  const CParamSet* params = owner_ ? owner_->Params() : nullptr;
  // The parameter set, its change count and the menu generation together decide what the pass does
  // to a chord. If they equal those of the last full pass, a new one over the whole chart can be
  // skipped.
  return PassState{params, params ? params->GetChangeCount() : 0, ChordMenuGeneration()};
}

const std::vector<std::int16_t>& CChordChart::offeredTypes() {
  // The generation is read before the list is copied. If the menu changes in between, the older
  // number is kept with the newer list and the next call simply copies again; the other way round,
  // a stale list could stay.
  const std::uint32_t generation = ChordMenuGeneration();
  if (generation != offeredGeneration_) {
    offered_ = ChordMenuTypes();
    offeredGeneration_ = generation;
  }
  return offered_;
}

// The pass a rebuild makes over every chord: voiced, and named when the chord menu does not
// offer its type.
void CChordChart::passOver(Chord& chord, const std::vector<std::int16_t>& offered) {
  // The pass is not certain to settle in one go, since naming comes after voicing and may alter
  // the chord that the next voicing starts from. This is what passChanges checks for.
  voice(chord);
  nameChord(chord, offered);
}

bool CChordChart::passChanges(const Chord& chord, const std::vector<std::int16_t>& offered) {
  if (!owner_) {
    // Naming alone: the type is one the menu lacks.
    return !offered.empty() && !chord.IsUserChord() && !chord.IsNoChord() &&
           std::find(offered.begin(), offered.end(), chord.type) == offered.end();
  }
  // The pass is tried on a copy, so the chord itself stays as it is. The two byte buffers are
  // members reused from call to call, so two threads must not be in here at once; the callers hold
  // the write lock.
  Chord next = chord;
  passOver(next, offered);
  storeInto(next, storedA_);
  storeInto(chord, storedB_);
  return storedA_ != storedB_;
}

// A chord a rebuild's pass would still change waits for the next pattern edit, which makes that
// pass over it as the rebuild it replaces did.
void CChordChart::noteUnsettled(const ChordEvent& e) {
  if (passChanges(e.chord, offeredTypes())) unsettled_.push_back(e.pos);
}

void CChordChart::passOverUnsettled() {
  if (unsettled_.empty()) return;
  const std::vector<std::int16_t>& offered = offeredTypes();
  // A chord edited several times was noted once per edit. Sorting and removing duplicates gives it
  // a single pass here.
  std::sort(unsettled_.begin(), unsettled_.end());
  unsettled_.erase(std::unique(unsettled_.begin(), unsettled_.end()), unsettled_.end());
  std::vector<ChartPos> still;
  for (ChartPos p : unsettled_) {
    if (!IsValidPos(p)) continue;
    const auto it = chordOf(p);
    // The list holds positions, not iterators, so it outlives erased chords: an entry where no
    // chord starts any longer is dropped at this point.
    if (it == chords_.end() || it->pos != p) continue;
    passOver(it->chord, offered);
    markSpacingStale(GetStaffOfMeasure(p.measure));
    // One pass is made per pattern edit. A chord that would change yet again stays on the list for
    // the next one, so a chord that never settles cannot loop here.
    if (passChanges(it->chord, offered)) still.push_back(p);
  }
  unsettled_ = std::move(still);
}

void CChordChart::SetChord(ChartPos pos, const Chord& chord) {
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos)) return;
    auto covering = chordOf(pos);
    if (covering == chords_.end()) return;
    // A position at a chord's start replaces that chord and leaves the slot links alone. Any other
    // position splits the covering chord, which keeps the slots before pos.
    if (covering->pos == pos) {
      covering->chord = chord;
      voice(covering->chord);
      noteUnsettled(*covering);
    } else {
      const bool wasLast = std::next(covering) == chords_.end();
      auto added = chords_.insert(std::next(covering), ChordEvent{chord, pos});
      if (wasLast) {
        // The slots the chord before covers are linked now that it is no longer the last.
        for (ChartPos p = covering->pos; p < pos && IsValidPos(p); p = stepForward(p, 1)) slotAt(p)->chord = covering;
      } else {
        const auto next = std::next(added);
        const ChartPos limit = next != chords_.end() ? next->pos : ChartPos(songLength_, 0);
        for (ChartPos p = pos; p < limit && IsValidPos(p); p = stepForward(p, 1)) {
          MeasureSlot* s = slotAt(p);
          // Relinking stops at a slot that does not belong to the split chord, so links of other
          // chords are not overwritten even if limit lies further on.
          if (s->chord != covering) break;
          s->chord = added;
        }
      }
      voice(added->chord);
      noteUnsettled(*added);
    }
  }
  // Both follow-ups read the edited lists and take the reader side themselves, so they run after
  // the write lock is released.
  recomputeChordTick();
  spaceStaffsFrom(GetStaffOfMeasure(pos.measure));
}

void CChordChart::ClearChordAt(ChartPos pos) {
  bool setNoChord = false;
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos)) return;
    auto covering = chordOf(pos);
    if (covering == chords_.end()) return;
    if (covering->pos != pos) {
      // Clearing inside a chord cuts it short with a no-chord at pos. Inside a no-chord there is
      // nothing to cut.
      setNoChord = !covering->chord.IsNoChord();
    } else if (pos == ChartPos(0, 0) || covering == chords_.begin()) {
      if (!covering->chord.IsNoChord()) {
        // The first chord is emptied rather than erased, so the start of the chart stays covered
        // and later edits find a chord to split.
        covering->chord.Reset();
        voice(covering->chord);
        noteUnsettled(*covering);
      }
    } else {
      auto previous = std::prev(covering);
      // The last chord's slots are not linked; the one before becomes the last.
      if (std::next(covering) != chords_.end()) {
        const ChartPos limit = std::next(covering)->pos;
        for (ChartPos p = pos; p < limit && IsValidPos(p); p = stepForward(p, 1)) {
          MeasureSlot* s = slotAt(p);
          if (s->chord != covering) break;
          // The chord before takes over the slots, and this must happen before the erase, or they
          // would keep iterators to a chord that is gone.
          s->chord = previous;
        }
      }
      chords_.erase(covering);
    }
  }
  if (setNoChord) {
    // SetChord does its own locking and follow-ups, so it is called with the write lock released
    // and its work is not repeated below.
    SetChord(pos, Chord());
    return;
  }
  recomputeChordTick();
  spaceStaffsFrom(GetStaffOfMeasure(pos.measure));
}

void CChordChart::TransposeChordAt(ChartPos pos, int n) {
  ChartWriteLock w(lock_);
  if (!w || !IsValidPos(pos)) return;
  auto it = chordOf(pos);
  // The covering chord is changed, wherever in it pos lies. Its start stays put, so no link or
  // chord tick needs updating and the staff is only flagged for new spacing.
  it->chord.Transpose(static_cast<std::int16_t>(n));
  voice(it->chord);
  markSpacingStale(GetStaffOfMeasure(it->pos.measure));
  noteUnsettled(*it);
}

void CChordChart::RespellEnharmonicAt(ChartPos pos) {
  ChartWriteLock w(lock_);
  if (!w || !IsValidPos(pos)) return;
  auto it = chordOf(pos);
  it->chord.RespellEnharmonic();
  voice(it->chord);
  markSpacingStale(GetStaffOfMeasure(it->pos.measure));
  noteUnsettled(*it);
}

void CChordChart::RaisePositionAt(ChartPos pos) {
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos) || !owner_) return;
    auto it = chordOf(pos);
    owner_->RaisePosition(it->chord);
    markSpacingStale(GetStaffOfMeasure(it->pos.measure));
    noteUnsettled(*it);
  }
  // The owner is told after the write lock is released, so it is not called into while this edit
  // holds the chart. LowerPositionAt keeps the same order.
  owner_->LocateChartPos(pos);
}

void CChordChart::LowerPositionAt(ChartPos pos) {
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos) || !owner_) return;
    auto it = chordOf(pos);
    owner_->LowerPosition(it->chord);
    markSpacingStale(GetStaffOfMeasure(it->pos.measure));
    noteUnsettled(*it);
  }
  owner_->LocateChartPos(pos);
}

// The chords the pass would change again wait for the next pattern edit.
void CChordChart::UpdateChordNames() {
  ChartWriteLock w(lock_);
  if (!w) return;
  // Taken before the pass: a change during it makes the next pattern edit pass again.
  lastFullPass_ = passState();
  const std::vector<std::int16_t>& offered = offeredTypes();
  unsettled_.clear();
  for (auto& e : chords_) {
    passOver(e.chord, offered);
    // Without an owner the pass only names chords, and nameChord leaves user chords alone, so
    // there is nothing left for a second pass.
    if (owner_ && passChanges(e.chord, offered)) unsettled_.push_back(e.pos);
  }
  markAllSpacingStale();
}

void CChordChart::AddPartMark(int measure) {
  std::int32_t style = 0;
  {
    // The reader side is held in its own block and given up before the overload asks for the
    // writer side. The new mark takes the first mark's style, or 0 if there is none.
    ChartReadLock r(lock_);
    if (!parts_.empty()) style = parts_.front().first.style;
  }
  AddPartMark(measure, style);
}

void CChordChart::AddPartMark(int measure, std::int32_t style) {
  ChartWriteLock w(lock_);
  if (!w) return;
  auto it = parts_.begin();
  while (it != parts_.end() && it->second < measure) ++it;
  // A measure carries at most one mark; adding a second leaves the first and its style unchanged.
  if (it != parts_.end() && it->second == measure) return;
  PartMark mark;
  mark.style = style;
  parts_.insert(it, PartEntry{mark, static_cast<std::int16_t>(measure)});
}

void CChordChart::RemovePartMark(int measure) {
  ChartWriteLock w(lock_);
  if (!w) return;
  parts_.remove_if([&](const PartEntry& p) { return p.second == measure; });
}

void CChordChart::SetLayoutStyle(std::int32_t style) {
  ChartWriteLock w(lock_);
  if (!w) return;
  // The layout style has no field of its own: it lives in the marks, and GetLayoutStyle reads it
  // from the first. A chart without marks has nowhere to keep it.
  for (auto& p : parts_) p.first.style = style;
}

PatternList::iterator CChordChart::patternAfter(ChartPos pos) {
  // Gives the first pattern at or after pos. The check on the last one answers an append at the
  // end without a walk through the list.
  if (patterns_.empty() || patterns_.back().pos < pos) return patterns_.end();
  return std::lower_bound(patterns_.begin(), patterns_.end(), pos,
                          [](const PatternEvent& e, ChartPos p) { return e.pos < p; });
}

void CChordChart::afterPatternEditLocked() {
  // The full pass is needed if parameters or the menu have changed since the last one; otherwise
  // only the chords noted as unsettled are passed over. The caller must hold the write lock.
  if (passState() != lastFullPass_) UpdateChordNames();
  else passOverUnsettled();
  for (auto& st : staffs_) {
    st.selected = false;
    if (view_) st.bandHeight = viewBandHeight_;
  }
  // Raising the number makes the stored geometry of the measures stale at once, so the getters
  // give no old positions until the view lays the chart out again.
  ++layoutGeneration_;
}

void CChordChart::afterPatternEdit() {
  recomputeChordTick();
  // Set again from the stored tick, so the slot fits the measures as they are now. The view gets
  // no notice.
  SetCursorTicks(cursorTick_.load(), false);
  ChartReadLock r(lock_);
  for (std::size_t i = 0; i < staleSpacing_.size(); ++i)
    if (staleSpacing_[i]) spaceStaff(static_cast<int>(i));
  staleSpacing_.clear();
}

// A pattern edit links the slots of the pattern and of the one it cuts; what else a rebuild did
// is done by afterPatternEdit. After edits that only a rebuild puts right, it rebuilds.
void CChordChart::SetPatternAt(ChartPos pos, const RhythmPattern& pattern) {
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos)) return;
    // After ResizePattern the links are not trusted as a base for a local edit. The pattern is
    // placed by walking the list, and normalizeLocked rebuilds the index from it.
    if (rebuildPending_) {
      auto it = patterns_.begin();
      while (it != patterns_.end() && it->pos < pos) ++it;
      if (it != patterns_.end() && it->pos == pos) it->pattern = pattern;
      else patterns_.insert(it, PatternEvent{pattern, pos});
      normalizeLocked();
    } else {
      const auto covering = slotAt(pos)->pattern;
      if (covering != patterns_.end() && covering->pos == pos) {
        covering->pattern = pattern;
        linkPatternSlots(covering);
      } else {
        // The covering pattern starts before pos, so the new one belongs directly behind it. In a
        // gap there is no such neighbour and the place is searched for, which keeps the list in
        // chart order.
        const auto before = covering != patterns_.end() ? std::next(covering) : patternAfter(pos);
        const auto added = patterns_.insert(before, PatternEvent{pattern, pos});
        // The cut pattern is linked again before the new one, so that the new one has the last
        // word on the slots they both reach. For a pattern from measure 0 to 3 and a new one at
        // measure 2, that is measure 2 onward.
        if (covering != patterns_.end()) linkPatternSlots(covering);
        linkPatternSlots(added);
      }
      afterPatternEditLocked();
    }
  }
  afterPatternEdit();
}

void CChordChart::RemovePatternAt(ChartPos pos) {
  {
    ChartWriteLock w(lock_);
    if (!w || !IsValidPos(pos)) return;
    auto it = measures_[static_cast<std::size_t>(pos.measure)].slots[static_cast<std::size_t>(pos.slot)].pattern;
    if (it == patterns_.end()) return;
    if (rebuildPending_) {
      patterns_.erase(it);
      normalizeLocked();
    } else {
      // The pattern before was cut at this one's start: its slots stay as they are.
      for (ChartPos p = it->pos; IsValidPos(p); p = stepForward(p, 1)) {
        MeasureSlot* s = slotAt(p);
        if (s->pattern != it) break;
        // Slots hold iterators, so each one must be pointed at end() before the erase below. The
        // loop starts at the pattern's own start, since pos may lie anywhere inside it.
        s->pattern = patterns_.end();
      }
      patterns_.erase(it);
      afterPatternEditLocked();
    }
  }
  afterPatternEdit();
}

void CChordChart::RemovePatterns(std::vector<PatternList::iterator>& list) {
  {
    ChartWriteLock w(lock_);
    if (!w) return;
    // List iterators have no order of their own, so the address of the element serves. Equal
    // entries end up side by side and unique can remove them; erasing the same pattern twice would
    // be undefined.
    std::sort(list.begin(), list.end(), [](auto a, auto b) { return &*a < &*b; });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (auto it : list)
      if (it != patterns_.end()) patterns_.erase(it);
    list.clear();
    // Until this rebuild the slots still hold iterators to the erased patterns, so it has to
    // happen under the same lock. The caller's list was emptied for the same reason.
    normalizeLocked();
  }
  afterNormalize();
}

void CChordChart::ResizePattern(ChartPos pos, ChartPoint point, PatternList::iterator pattern, bool snap) {
  ChartWriteLock w(lock_);
  if (!w || pattern == patterns_.end() || !IsValidPos(pattern->pos)) return;
  // A drag to before the pattern's start is measured in the pattern's own first measure, which
  // leads to the shortest length and not to a negative one.
  int measure = pos < pattern->pos ? pattern->pos.measure : pos.measure;
  if (measure < 0 || measure >= static_cast<int>(measures_.size())) return;
  const MeterRect rc = GetMeasureRect(measure);
  const Meter m = meterInForce(measure);
  const std::int64_t measureTicks = m.GetMeasureTicks();
  const std::int64_t width = rc.right - rc.left;
  std::int64_t x = std::clamp<std::int64_t>(point.x, rc.left, std::max<std::int64_t>(rc.left, rc.right - 1));
  // The x offset is turned into ticks in proportion to the measure's drawn width: 50 of 200 in a
  // measure of 960 ticks gives 240. A measure without layout has no width and counts as 0.
  std::int64_t ticks = width > 0 ? (x - rc.left) * measureTicks / width : 0;
  const std::int64_t slotTicks = std::max(1, m.GetDivisionTicks());
  // Rounds to the nearest slot line, with halves going up: with 60 ticks a slot, 100 becomes 120
  // and 80 becomes 60.
  if (snap) ticks = (slotTicks / 2 + ticks) / slotTicks * slotTicks;
  std::int64_t tick = posToTicks(ChartPos(measure, 0), kTpq240) + ticks;
  auto next = std::next(pattern);
  const ChartPos limitPos = next != patterns_.end() ? next->pos : ChartPos(songLength_, 0);
  // The end may not pass the next pattern's start or the end of the song, so patterns do not
  // overlap however far the drag goes.
  tick = std::min<std::int64_t>(tick, posToTicks(limitPos, kTpq240));
  const std::int64_t start = posToTicks(pattern->pos, kTpq240);
  std::int64_t length = tick - start;
  // With snapping the pattern keeps at least one slot, and without it at least one tick.
  if (snap) length = std::max(length, slotTicks);
  pattern->pattern.length = static_cast<std::int32_t>(std::max<std::int64_t>(1, length));
  // The slot of the last sounding tick is wanted, hence the -1: a pattern ending exactly on a slot
  // line must not claim the slot that begins there.
  const ChartPos lastSlot = ticksToPos(start + pattern->pattern.length - 1, kTpq240, nullptr);
  for (ChartPos p = pattern->pos; IsValidPos(p) && p < limitPos; p = stepForward(p, 1)) {
    auto& s = measures_[static_cast<std::size_t>(p.measure)].slots[static_cast<std::size_t>(p.slot)];
    // Slots beyond the new end are set back to no pattern, which matters when the pattern shrinks.
    // Going up to limitPos reaches all those it could have covered before.
    s.pattern = p <= lastSlot ? pattern : patterns_.end();
  }
  // No rebuild or chord pass is made here, which keeps repeated calls during a drag light. The
  // flag makes the next pattern edit do a full rebuild.
  rebuildPending_ = true;
}

void CChordChart::FreePatternImages() {
  for (auto& e : patterns_) e.pattern.FreeBitmaps();
}

void CChordChart::SetStaffMeasureCount(int staff, int n) {
  {
    ChartWriteLock w(lock_);
    if (!w || staff < 0 || staff >= static_cast<int>(staffs_.size()) || n < 1) return;
    staffs_[static_cast<std::size_t>(staff)].SetMeasureCount(std::min(n, 32767), true);
    // Changing one staff's count shifts the measures of the staffs after it, so the whole chart is
    // rebuilt and not just this staff.
    normalizeLocked();
  }
  afterNormalize();
}

void CChordChart::SetMeasuresPerStaff(int staff, int n) {
  {
    ChartWriteLock w(lock_);
    if (!w || staff < 0 || n < 1) return;
    n = std::min(n, 32767);
    if (staffs_.empty()) staffs_.emplace_back();
    staff = std::min(staff, static_cast<int>(staffs_.size()) - 1);
    const int first = std::max<int>(0, staffs_[static_cast<std::size_t>(staff)].firstMeasure);
    const int rest = std::max(1, songLength_ - first);
    // Rounds up so that the last, partly filled staff is counted: 38 remaining measures at 4 each
    // give (38 + 3) / 4 = 10 staffs.
    const int count = (rest + n - 1) / n;
    // Copied before the resize, which removes this staff along with the ones after it. The new
    // staffs inherit its settings, and those before it stay as they are.
    const ChartStaff model = staffs_[static_cast<std::size_t>(staff)];
    staffs_.resize(static_cast<std::size_t>(staff), model);
    for (int i = 0; i < count; ++i) {
      ChartStaff s = model;
      s.SetMeasureCount(n, true);
      staffs_.push_back(s);
    }
    normalizeLocked();
  }
  afterNormalize();
}

// ---- chord menu types

namespace {
std::mutex g_menuMutex;
bool g_menuSet = false;
std::vector<std::int16_t> g_menuTypes;
// An atomic, so chart code can check for a changed menu without taking the mutex. The list and the
// flag beside it are guarded by g_menuMutex.
std::atomic<std::uint32_t> g_menuGeneration{1};

std::vector<std::int16_t> defaultMenuTypes() {
  std::vector<std::int16_t> out;
  // A type may appear more than once in the menu order; only its first place is kept.
  for (const auto& e : ChordTypeMenuOrder())
    if (std::find(out.begin(), out.end(), e.type) == out.end()) out.push_back(e.type);
  return out;
}
}  // namespace

std::vector<std::int16_t> ChordMenuTypes() {
  std::lock_guard lock(g_menuMutex);
  // The defaults are built at the first request. The generation is not raised, as no caller can
  // have seen a different list before. A copy is returned, so it stays good after the mutex is
  // released.
  if (!g_menuSet) {
    g_menuTypes = defaultMenuTypes();
    g_menuSet = true;
  }
  return g_menuTypes;
}

void SetChordMenuTypes(std::vector<std::int16_t> types) {
  std::lock_guard lock(g_menuMutex);
  g_menuTypes = std::move(types);
  g_menuSet = true;
  // Raised after the list is stored and still under the mutex, so whoever sees the new number and
  // then asks for the types gets the new list.
  g_menuGeneration.fetch_add(1);
}

std::uint32_t ChordMenuGeneration() { return g_menuGeneration.load(); }

bool IsChordMenuType(std::int16_t type) {
  // Copies the whole list for each question. A loop over many chords does better to fetch it once,
  // as the chart does with offeredTypes.
  const auto types = ChordMenuTypes();
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace zk::accomp
