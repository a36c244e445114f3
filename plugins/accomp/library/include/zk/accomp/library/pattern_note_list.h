#pragma once
// The events of one rhythm pattern with note durations paired, its name, id text, division,
// meter, note range and length; read from and written as a two-track Standard MIDI File.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zk/accomp/core/meter.h"
#include "zk/accomp/core/smf.h"
#include "zk/accomp/core/streams.h"
#include "zk/mfx/mfx.h"

namespace zk::accomp {

struct NoteListEntry {
  std::int32_t tick = 0;  // own ticks from the pattern start
  mfx::MfxEvent event;    // time == tick; notes carry their duration, -1 without a note-off
};

// The chart as the pattern sees it when it repeats along the chart's measures. The chord chart
// implements it.
class ChartTiming {
 public:
  virtual ~ChartTiming() = default;
  // The position of a tick (at tpq) and the ticks left inside its slot.
  virtual ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const = 0;
  virtual std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const = 0;
};

class PatternNoteList {
 public:
  using Events = std::vector<NoteListEntry>;
  using const_iterator = Events::const_iterator;
  // Returned when a file cannot be read or is refused; the list is then unchanged.
  static constexpr int kLoadFailed = 1;

  PatternNoteList() = default;
  virtual ~PatternNoteList() = default;
  PatternNoteList(const PatternNoteList&) = default;
  PatternNoteList& operator=(const PatternNoteList&) = default;

  void Clear();
  void SetName(const char* text);
  void SetName(const std::string& text) { SetName(text.c_str()); }
  void SetIdText(const char* text);
  void SetIdText(const std::string& text) { SetIdText(text.c_str()); }
  void SetMeter(const Meter& m) { meter_ = m; }

  // Empty strings when there is none.
  const std::string& GetName() const { return name_ ? *name_ : kNone; }
  const std::string& GetIdText() const { return idText_ ? *idText_ : kNone; }
  bool HasName() const { return name_.has_value(); }
  bool HasIdText() const { return idText_.has_value(); }
  const Meter& GetMeter() const { return meter_; }
  std::int32_t GetTicksPerQuarter() const { return ticksPerQuarter_; }
  void SetTicksPerQuarter(std::int32_t tpq) { ticksPerQuarter_ = tpq > 0 ? tpq : 240; }
  std::int32_t GetLength() const { return length_; }
  bool IsEmpty() const { return length_ <= 0; }
  std::int16_t GetLowestNote() const { return lowestNote_; }
  std::int16_t GetHighestNote() const { return highestNote_; }
  const Events& events() const { return events_; }
  const_iterator NotesBegin() const { return events_.begin(); }
  const_iterator NotesEnd() const { return events_.end(); }

  std::int64_t ScaleTicks(std::int64_t ticks, std::int32_t tpq) const;
  std::int64_t ToOwnTicks(std::int64_t ticks, std::int32_t tpq) const;
  // Ticks of one bar of the meter in own ticks (at least 1).
  std::int64_t BarTicks() const;
  // The length made up to whole bars, at tpq: one bar for a list of length -1, 0 for length 0.
  std::int64_t GetBarLength(std::int32_t tpq) const;
  std::int64_t GetBarLength240() const { return GetBarLength(240); }
  std::int32_t GetBarCount() const;

  // Builds the list from a file in memory. kLoadFailed, list unchanged, when the track's end
  // lies past the largest int32 tick.
  int LoadFromMidi(const shared::SmfHeader& h);
  // 0, or kLoadFailed with the list unchanged (name and meter not applied).
  int LoadSmf(CUniStream& s, const char* name = nullptr, const Meter* meter = nullptr);
  int WriteSmf(CUniStream& s) const;
  int WriteSmfWithMeter(CUniStream& s, int beats, int beatValue, int tempo) const;

  // After every event of the same or an earlier tick. Invalidates other iterators.
  const_iterator InsertEvent(const NoteListEntry& entry);

  // Repeating every bar-made-up length at tpq. An empty list gives the end.
  const_iterator SeekRepeating(std::int32_t tick, std::int32_t tpq, std::int32_t& count) const;
  const_iterator NextEventRepeating(const_iterator it, std::int32_t& count) const;
  // Restarting along the chart's measures.
  void SeekLooped(std::int32_t tick, std::int32_t tpq, const ChartTiming& chart, const_iterator& it,
                  std::int32_t& repetitionStart, bool wrap) const;
  void NextEventLooped(const_iterator& it, std::int32_t tpq, const ChartTiming& chart,
                       std::int32_t& repetitionStart) const;
  std::int32_t NextRepetitionStart(const ChartTiming& chart, std::int32_t tpq, std::int32_t start) const;

 private:
  int write(CUniStream& s, int beats, int denominatorPower, int tempo) const;

  static const std::string kNone;
  std::optional<std::string> idText_;
  std::optional<std::string> name_;
  std::int32_t ticksPerQuarter_ = 240;
  Meter meter_{4, 4, 4};
  Events events_;
  std::int16_t lowestNote_ = 127;
  std::int16_t highestNote_ = 0;
  std::int32_t length_ = -1;
};

}  // namespace zk::accomp
