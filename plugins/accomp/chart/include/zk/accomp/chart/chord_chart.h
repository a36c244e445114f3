#pragma once
// The chord chart: chords, rhythm patterns, meter changes, part marks and staff lines of a song,
// with the derived measure and slot index, the tick conversions, the structure edits and the
// chart stream. Chords and patterns live in lists so the iterators that slots hold survive edits.
#include <atomic>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zk/accomp/chart/chart_lock.h"
#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/core/meter.h"
#include "zk/accomp/library/pattern_note_list.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/core/streams.h"
#include "zk/accomp/core/param_ids.h"

namespace zk::shared {
class File;
}

namespace zk::accomp {

class CChordChart;
class CParamSet;

// What the chart asks of the core and performer pair that own it. Without an owner nothing is
// voiced, ticks are at 240 per quarter note and the real-time tick is 0.
class ChartOwner {
 public:
  virtual ~ChartOwner() = default;
  virtual void VoiceChord(Chord& chord) = 0;
  virtual void VoiceChordAfter(Chord& chord, const Chord& previous) = 0;
  virtual void RaisePosition(Chord& chord) = 0;
  virtual void LowerPosition(Chord& chord) = 0;
  virtual std::int32_t TicksPerQuarter() const = 0;
  virtual std::int32_t RealTimeTick() const = 0;
  // Null when there is none.
  virtual const CParamSet* Params() const = 0;
  virtual std::int32_t VoiceVelocity(int index, int count, int velocity) const = 0;
  virtual void SetChart(CChordChart* chart) = 0;
  virtual void LocateChartPos(ChartPos pos) = 0;
};

// Where the pattern part's library references are looked up.
class PatternResolver {
 public:
  virtual ~PatternResolver() = default;
  // Around the look-ups of one pattern part. Begin may throw db::Error: the records are then
  // read without their library notes.
  virtual void Begin() {}
  virtual void End() {}
  // Fills the pattern's notes and names from the library pattern; false when it is missing.
  virtual bool Resolve(std::int32_t id, RhythmPattern& pattern) = 0;
};

// Over the patterns recordset of the open styles library.
class StylesPatternResolver : public PatternResolver {
 public:
  StylesPatternResolver();
  ~StylesPatternResolver() override;
  void Begin() override;
  void End() override;
  bool Resolve(std::int32_t id, RhythmPattern& pattern) override;

 private:
  struct Impl;
  Impl* impl_;
};

// Shows the missing-patterns warning; the chart calls it once per pattern part that missed any.
// The default shows the missing-patterns text (kTextMissingPatterns) through the plug-in's warning box.
using MissingPatternsNotice = void (*)();
void SetMissingPatternsNotice(MissingPatternsNotice notice);
// The default notice: the warning box of the missing-patterns text.
void ShowMissingPatternsWarning();
extern const char* const kMissingPatternsText;
inline constexpr const char* kMissingPatternsKey = "MissingPatterns";

struct MeterChange {
  Meter meter;
  std::int16_t measure = 0;
};

struct PartMark {
  MeterRect rect;
  std::int32_t style = 0;
};
using PartEntry = std::pair<PartMark, std::int16_t>;

struct ChordEvent {
  Chord chord;
  ChartPos pos{0, 0};
};

struct PatternEvent {
  RhythmPattern pattern;
  ChartPos pos{0, 0};
};

struct ChartStaff {
  bool selected = false;
  std::int16_t baseHeight = 26;
  std::int16_t spaceAbove = 4;
  std::int16_t spaceBelow = 0;
  std::int16_t bandHeight = 0;
  std::int16_t measureCount = 4;
  std::int16_t requestedCount = 4;
  std::int16_t firstMeasure = -1;

  int GetHeight() const { return baseHeight + spaceAbove + spaceBelow + bandHeight + 19; }
  void ResetSpacing() {
    baseHeight = 26;
    spaceAbove = 4;
    spaceBelow = 0;
  }
  void SetMeasureCount(int n, bool alsoRequested) {
    measureCount = static_cast<std::int16_t>(n);
    if (alsoRequested) requestedCount = static_cast<std::int16_t>(n);
  }
};

using ChordList = std::list<ChordEvent>;
using PatternList = std::list<PatternEvent>;
using MeterList = std::list<MeterChange>;
using PartList = std::list<PartEntry>;

struct ChartPoint {
  std::int32_t x = -1, y = -1;
  friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

struct MeasureSlot {
  // The chord that covers the slot; from the last chord's start on it is not kept and may name a
  // chord no longer in the chart: read it through the chart's FindChordAt.
  ChordList::iterator chord;
  PatternList::iterator pattern;  // the chart's pattern list end when no pattern covers the slot
  ChartPoint point;
  std::int32_t staffTop = -1;
};

struct ChartMeasure {
  MeterList::iterator meter;
  int staff = -1;  // index into the staffs
  std::vector<MeasureSlot> slots;
  MeterRect rect;
  // The rect and the slots' points hold only while this matches the chart's layout generation.
  std::uint32_t layoutGeneration = 0;
};

struct TickChord {
  Chord chord;
  std::int32_t tick = 0;
};
struct TickPattern {
  RhythmPattern pattern;
  std::int32_t tick = 0;
};
using TickChordList = std::vector<TickChord>;
using TickPatternList = std::vector<TickPattern>;

// A meter as read from a stream is taken only when it passes.
bool IsValidStoredMeter(std::int32_t beats, std::int32_t beatValue, std::int32_t divisions);

class CChordChart : public ChartTiming {
 public:
  static constexpr std::int32_t kFormat = 16;
  static constexpr std::int16_t kMaxLength = 32767;
  static constexpr std::int32_t kTpq240 = 240;
  // The most measures a staff is read with: a paint lays out every measure of a staff it shows.
  static constexpr std::int32_t kMaxStaffMeasures = 256;

  // owner may be null (tests, import): nothing is voiced.
  explicit CChordChart(ChartOwner* owner = nullptr);
  virtual ~CChordChart();
  CChordChart(const CChordChart&) = delete;
  CChordChart& operator=(const CChordChart&) = delete;

  ChartOwner* GetOwner() const { return owner_; }
  ReaderWriterLock& Lock() { return lock_; }

  void ResetDefault();
  void Clear();

  // ---- queries
  bool IsValidPos(ChartPos pos) const;
  int GetLength() const { return songLength_; }
  ChartPos GetLastPos() const;
  int GetStaffCount() const;
  int GetMeasureDivisions(int measure) const;
  bool IsOnBeat(ChartPos pos) const;

  ChordList::iterator FindChordAt(ChartPos pos);
  Chord GetChordAt(ChartPos pos) const;
  bool IsChordStart(ChartPos pos) const;
  ChartPos GetChordStartPos(ChartPos pos) const;
  ChartPos GetCursorChordPos() const { return GetChordStartPos(cursor_); }
  ChordList::iterator NextRealChord(ChordList::iterator it);
  ChordList::iterator PrevRealChord(ChordList::iterator it);
  ChordList::iterator GetNextChord(ChartPos pos);
  ChordList::iterator GetPrevChord(ChartPos pos);
  ChartPos GetNextChordPos(ChartPos pos);
  ChartPos GetPrevChordPos(ChartPos pos);
  ChordList::iterator GetFirstChord();
  ChartPos GetFirstChordPos();
  ChartPos GetLastChordPos() const;
  bool IsLastChordAt(ChartPos pos) const;
  // Under the reader lock: the iterator is not the chord list's end.
  bool IsChordIterValid(ChordList::const_iterator it) const {
    ChartReadLock r(lock_);
    return it != chords_.cend();
  }
  ChordList::iterator ChordsBegin() { return chords_.begin(); }
  ChordList::iterator ChordsEnd() { return chords_.end(); }
  const ChordList& Chords() const { return chords_; }
  const MeterList& Meters() const { return meters_; }
  const PartList& Parts() const { return parts_; }
  const std::vector<ChartStaff>& Staffs() const { return staffs_; }
  const std::vector<ChartMeasure>& Measures() const { return measures_; }

  int GetMaxUserChordNumber() const;
  static int ParseUserChordNumber(const Chord& chord);

  PatternList::iterator FindPatternAt(ChartPos pos);
  const RhythmPattern* GetPatternAt(ChartPos pos) const;
  bool IsPatternStart(ChartPos pos) const;
  PatternList::iterator FindPatternAtTicks(std::int32_t ticks, std::int32_t tpq);
  PatternList::iterator PatternFromPoint(ChartPoint point);
  bool CopyPatternById(RhythmPattern& out, std::int32_t id) const;
  PatternList::iterator PatternsBegin() { return patterns_.begin(); }
  PatternList::iterator PatternsEnd() { return patterns_.end(); }
  const PatternList& Patterns() const { return patterns_; }
  // Under the reader lock: the pattern list is empty.
  bool HasNoPatterns() const {
    ChartReadLock r(lock_);
    return patterns_.empty();
  }
  std::int32_t GetPatternsEndTicks(std::int32_t tpq) const;

  bool GetPartMarkAt(int measure, int& number, std::int32_t& style) const;
  bool HasPartMarkAt(ChartPos pos) const;
  int GetPartNumberAt(ChartPos pos) const;
  std::int32_t GetLayoutStyle() const;

  Meter GetMeasureMeter(int measure) const;
  bool StartsNewMeter(int measure) const;
  void GetMeterChangeAt(int& measure, Meter& meter) const;
  void GetMeterRunAt(int& measure, Meter& meter) const;
  void GetMeterAt(int measure, int& beats, int& beatValue, int& divisions) const;

  // ---- cursor (written on the user-interface thread; the tick may be read anywhere)
  std::int32_t GetCursorTicks() const { return cursorTick_.load(std::memory_order_acquire); }
  ChartPos GetCursor() const { return cursor_; }
  std::int32_t GetCurrentChordTicks() const { return chordTick_.load(std::memory_order_acquire); }
  bool SetCursor(ChartPos pos, bool notify);
  bool SetCursorTicks(std::int32_t ticks, bool notify);
  // Receives "SVCW_SETCHORDCURSOR" with the previous cursor (packed) when notify is set.
  using CursorNotice = void (*)(void* view, std::uint32_t previous);
  void AttachView(void* view, CursorNotice notice, std::int16_t bandHeight = 0);

  // ---- selection
  std::list<ChordEvent>& Selection() { return selection_; }
  bool IsChordSelected(ChartPos pos) const;
  std::list<ChordEvent>::iterator FindSelectedChord(ChartPos pos);

  // ---- layout geometry (user-interface thread)
  void SetMeasureRect(int measure, const MeterRect& r);
  MeterRect GetMeasureRect(int measure) const;
  void SetPartMarkRect(int measure, const MeterRect& r);
  void SetChordRect(ChartPos pos, std::int32_t left, std::int32_t right, std::int32_t baseline);
  ChordRect GetChordRect(ChartPos pos) const;
  void SetSlotGeometry(ChartPos pos, std::int32_t x, std::int32_t y, std::int32_t staffTop);
  ChartPoint GetSlotPoint(ChartPos pos) const;
  std::int32_t GetSlotStaffTop(ChartPos pos) const;
  int GetStaffTop(int staff, bool addOwn) const;
  int GetChordBaseline(ChartPos pos) const;
  int GetStaffHeight(int staff) const;
  int StaffFromY(int y) const;
  int GetStaffOfMeasure(int measure) const;
  int GetStaffFirstMeasure(int staff) const;
  int GetStaffSpaceAbove(int staff) const;
  int GetStaffSpaceBelow(int staff) const;
  void SetStaffSpaceAbove(int staff, int lines);
  void SetStaffSpaceBelow(int staff, int lines);
  void ResetStaffSpacing();
  void SetStaffBandHeight(int h);
  bool IsStaffSelected(int staff) const;
  void SetStaffSelected(int staff, bool on);
  void ClearStaffSelectionFrom(int staff);
  std::pair<int, int> GetLayoutSize() const;
  int GetMinSlotShare() const;
  // The accidental drawn at the position note of the chord at pos (0 none, +1 sharp, -1 flat, -2 a
  // natural cancelling an earlier chord's accidental in the measure); keeps the chord's
  // showsNatural mark in step. Not to be called while holding the reader side.
  int GetPositionNoteAccidental(ChartPos pos);

  // ---- edits
  void SetChord(ChartPos pos, const Chord& chord);
  void ClearChordAt(ChartPos pos);
  void TransposeChordAt(ChartPos pos, int n);
  void RespellEnharmonicAt(ChartPos pos);
  void RaisePositionAt(ChartPos pos);
  void LowerPositionAt(ChartPos pos);
  void UpdateChordNames();
  // A new mark takes the first mark's layout style (0 without marks), or the one given.
  void AddPartMark(int measure);
  void AddPartMark(int measure, std::int32_t style);
  void RemovePartMark(int measure);
  void SetLayoutStyle(std::int32_t style);
  void SetPatternAt(ChartPos pos, const RhythmPattern& pattern);
  void RemovePatternAt(ChartPos pos);
  void RemovePatterns(std::vector<PatternList::iterator>& list);
  void ResizePattern(ChartPos pos, ChartPoint point, PatternList::iterator pattern, bool snap);
  void FreePatternImages();
  void SetStaffMeasureCount(int staff, int n);
  void SetMeasuresPerStaff(int staff, int n);
  void SetShowPositionMarkers(bool on);

  // ---- time (ChartTiming)
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override;
  ChartPos TicksToPos(std::int32_t ticks, std::int32_t tpq, std::int32_t* remainder) const override;
  // Ticks [from, to) that all convert to the same position.
  struct TickSpan {
    std::int64_t from = 0, to = 0;
  };
  // TicksToPos and the span of ticks around ticks that gives the same position.
  ChartPos TicksToPosSpan(std::int32_t ticks, std::int32_t tpq, TickSpan& span) const;
  std::int32_t PosToTicks240(ChartPos pos) const { return PosToTicks(pos, kTpq240); }
  ChartPos TicksToPos240(std::int32_t ticks, std::int32_t* remainder = nullptr) const {
    return TicksToPos(ticks, kTpq240, remainder);
  }
  std::int32_t GetSlotTicks(int measure, std::int32_t tpq) const;
  std::int32_t GetBeatTicks(int measure, std::int32_t tpq) const;
  std::int32_t GetSlotTicks240(int measure) const { return GetSlotTicks(measure, kTpq240); }
  ChartPos StepForward(ChartPos pos, int n) const;
  ChartPos StepBackward(ChartPos pos, int n) const;

  // ---- structure
  void Normalize();
  void SetLength(int measures);
  // False (nothing changed) when the song would pass 32767 measures.
  bool InsertMeasures(int at, int n);
  void DeleteMeasures(int at, int n);
  void SetDivisions(int measure, const Meter& meter, int count);
  void ChangeMeter(int measure, const Meter& meter, int count);
  struct MeterUndo {
    std::vector<MeterChange> before, after;
  };
  bool DoubleMeasureDivisions(int measure, MeterUndo* undo = nullptr);
  void MakeTickChordList(TickChordList& out, const std::vector<ChordEvent>& events) const;
  void MakeTickPatternList(TickPatternList& out, const std::vector<PatternEvent>& events) const;
  void PlaceChords(std::vector<ChordEvent>& out, const TickChordList& tickChords, ChartPos base);
  void PlacePatterns(std::vector<PatternEvent>& out, const TickPatternList& tickPatterns) const;
  // False when the song would pass 32767 measures; nothing moves then. The slot index does not
  // follow: the caller rebuilds (Normalize) before the chart is read by position.
  bool SpliceChords(std::vector<ChordEvent>& events, ChordList::iterator before);
  void UpdateStaffSpacing(ChartPos pos);
  void UpdateAllStaffSpacing() { UpdateStaffSpacing(ChartPos(0, 0)); }

  // ---- streams
  bool Save(CUniStream& s);
  bool SavePatterns(CUniStream& s);
  // False, chart unchanged, when the part is broken or cannot be drawn (LoadRefusal says why).
  bool Load(CUniStream& s);
  // Why the last Load refused a chart it could read; empty when it did not.
  const std::string& LoadRefusal() const { return loadRefusal_; }
  // Without a resolver library references stay unresolved (missed) and nothing is told; with one,
  // references it lacks are missed and the notice is shown once unless notice is false.
  bool LoadPatterns(CUniStream& s, PatternResolver* resolver, bool notice = true);
  std::int32_t GetFormat() const { return format_; }
  std::int32_t carriedValue = 0;
  std::string carriedText1, carriedText2;

  bool ImportUserChords(shared::File& file, TickChordList& out) const;
  bool ExportChordsAsMidi(CUniStream& s, const TickChordList& tickChords) const;

 private:
  struct Parsed;
  friend struct ChartUndoAccess;

  const MeterChange* meterOf(int measure) const;
  // The chord that covers the valid position.
  ChordList::iterator chordOf(ChartPos pos) const;
  const ChordEvent* chordEventAt(ChartPos pos) const;
  int positionNoteAccidental(ChartPos pos, Chord** chord);
  const PatternEvent* patternEventAt(ChartPos pos) const;
  std::int32_t tpq() const;
  void recomputeChordTick();
  void voice(Chord& chord);
  void normalizeLocked();
  void afterNormalize();
  void linkChordSlots(ChordList::iterator from, ChartPos start, ChartPos end);
  // Links the slots the pattern covers up to the next pattern's start, cutting its length there;
  // slots after those that still point at it are cleared.
  void linkPatternSlots(PatternList::iterator it);
  // The first pattern that starts after pos (none covers pos).
  PatternList::iterator patternAfter(ChartPos pos);
  // What a rebuild does beyond the slots of a pattern edit: its pass over the chords it would
  // still change (over every chord when the parameters or the chord menu changed since the last
  // such pass), staffs to be laid out again, the band height, the slots' geometry dropped, stale
  // staff spacing worked out again.
  void afterPatternEditLocked();
  void afterPatternEdit();
  void nameChord(Chord& chord, const std::vector<std::int16_t>& offered) const;
  void passOver(Chord& chord, const std::vector<std::int16_t>& offered);
  bool passChanges(const Chord& chord, const std::vector<std::int16_t>& offered);
  // What the pass over the chords voices and names with: the owner's parameter set and its change
  // count, the chord menu's generation.
  struct PassState {
    const CParamSet* params = nullptr;
    std::int32_t paramChanges = 0;
    std::uint32_t menu = 0;
    friend bool operator==(const PassState&, const PassState&) = default;
  };
  PassState passState() const;
  // The chord menu's types, fetched again only when the menu changed.
  const std::vector<std::int16_t>& offeredTypes();
  void noteUnsettled(const ChordEvent& e);
  void passOverUnsettled();
  ChordList::iterator firstChordFrom(ChartPos pos);
  void spaceStaff(int staff);
  // Spaces the staff and every stale staff after it, as a walk from that staff to the end does.
  void spaceStaffsFrom(int staff);
  void markSpacingStale(int staff);
  void markAllSpacingStale();
  MeasureSlot* slotAt(ChartPos pos);
  bool hasLayout(const ChartMeasure& m) const { return m.layoutGeneration == layoutGeneration_; }
  ChartMeasure& layoutOf(int measure);
  MeterList::iterator setMeterAt(int measure, const Meter& m);
  std::int32_t posToTicks(ChartPos pos, std::int64_t tpq) const;
  ChartPos ticksToPos(std::int64_t ticks, std::int64_t tpq, std::int32_t* remainder, TickSpan* span = nullptr) const;
  ChartPos stepForward(ChartPos pos, int n) const;
  Meter meterInForce(int measure) const;
  void eraseChordsFrom(ChartPos from, ChartPos to);
  // Slots for chords at the ticks (240 per quarter from base), in order: each placed tick's index
  // and position; a tick that finds no slot is left out. Under the writer lock.
  void placeTicks(const std::vector<std::int64_t>& ticks, ChartPos base,
                  std::vector<std::pair<std::size_t, ChartPos>>& out);

  void* view_ = nullptr;
  CursorNotice notice_ = nullptr;
  std::int16_t viewBandHeight_ = 0;
  ChartOwner* owner_;
  ChartPos cursor_{0, 0};
  std::atomic<std::int32_t> cursorTick_{0};
  std::atomic<std::int32_t> chordTick_{0};
  bool showMarkers_ = true;
  mutable ReaderWriterLock lock_;
  std::list<ChordEvent> selection_;
  std::int32_t format_ = kFormat;
  std::string loadRefusal_;
  std::vector<ChartMeasure> measures_;
  ChordList chords_;
  PatternList patterns_;
  PartList parts_;
  std::vector<ChartStaff> staffs_;
  MeterList meters_;
  std::int16_t songLength_ = 40;
  std::uint32_t layoutGeneration_ = 0;
  // By staff: its spacing may differ from what its chords give. Shorter than the staffs when the
  // rest are not stale.
  std::vector<bool> staleSpacing_;
  // Where chords start that the rebuild's pass over the chords would still change.
  std::vector<ChartPos> unsettled_;
  // The state of the last pass over every chord; a pattern edit passes over every chord again
  // when it changed, as the rebuild it replaces did.
  PassState lastFullPass_;
  std::vector<std::int16_t> offered_;
  std::uint32_t offeredGeneration_ = 0;
  // Stored forms compared by passChanges, kept to reuse their storage.
  std::vector<std::uint8_t> storedA_, storedB_;
  // Set by edits whose effects only a rebuild puts right (patterns resized): the next pattern edit
  // rebuilds.
  bool rebuildPending_ = false;
};

// The chord menu's chord types, in menu order, as chord type indexes; replaceable (tests).
std::vector<std::int16_t> ChordMenuTypes();
void SetChordMenuTypes(std::vector<std::int16_t> types);
// Counts the calls of SetChordMenuTypes, from 1.
std::uint32_t ChordMenuGeneration();
bool IsChordMenuType(std::int16_t type);

}  // namespace zk::accomp
