/*
 * Holds a pattern as a list of timed MIDI events, reads and writes it as a standard MIDI file, and
 * walks it as an endless loop. Events are kept in tick order in the list's own resolution, and
 * callers pass theirs as tpq to have times converted. A repetition lasts the length rounded up to
 * whole bars, which the seeking methods build on. One pair of them repeats at that fixed distance,
 * while the looped pair also realigns repetitions to the bar lines of a chart.
 */
#include "zk/accomp/library/pattern_note_list.h"

#include <algorithm>
#include <limits>
#include <map>

#include "zk/accomp/core/smf.h"

namespace zk::accomp {

const std::string PatternNoteList::kNone;

namespace {

constexpr std::int64_t kMaxTick = std::numeric_limits<std::int32_t>::max();

std::int32_t clampTick(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), kMaxTick));
}

}  // namespace

void PatternNoteList::Clear() {
  events_.clear();
  name_.reset();
  idText_.reset();
  // -1 stands for no events. The note range starts inside out, 127 to 0, so the first note added
  // sets both ends.
  length_ = -1;
  lowestNote_ = 127;
  highestNote_ = 0;
}

void PatternNoteList::SetName(const char* text) {
  // Null removes the name, which is not the same state as an empty one.
  if (text) name_ = text;
  else name_.reset();
}

void PatternNoteList::SetIdText(const char* text) {
  if (text) idText_ = text;
  else idText_.reset();
}

std::int64_t PatternNoteList::ScaleTicks(std::int64_t ticks, std::int32_t tpq) const {
  // From the list's resolution to the caller's: with 240 ticks per quarter here and a tpq of 480,
  // 240 becomes 480. ToOwnTicks goes the other way.
  return MulDiv64(ticks, tpq, ticksPerQuarter_);
}

std::int64_t PatternNoteList::ToOwnTicks(std::int64_t ticks, std::int32_t tpq) const {
  return MulDiv64(ticks, ticksPerQuarter_, tpq);
}

std::int64_t PatternNoteList::BarTicks() const {
  const std::int64_t value = meter_.GetBeatValue();
  if (value <= 0) return std::max<std::int64_t>(1, std::int64_t{ticksPerQuarter_} * 4);
  // At 240 ticks per quarter, 6/8 gives 240 * 4 * 6 / 8 = 720. The result is at least 1 because
  // callers divide by it.
  const std::int64_t b = std::int64_t{ticksPerQuarter_} * 4 * meter_.GetBeats() / value;
  return std::max<std::int64_t>(b, 1);
}

std::int64_t PatternNoteList::GetBarLength(std::int32_t tpq) const {
  const std::int64_t b = BarTicks();
  const std::int64_t m = length_ < 0 ? 1 : length_;
  // Rounded up in own ticks first, then scaled: a length of 1000 with bars of 960 gives 1920. An
  // empty list counts as 1 tick and so fills one bar, but a length of exactly 0 gives 0.
  return ScaleTicks((m + b - 1) / b * b, tpq);
}

std::int32_t PatternNoteList::GetBarCount() const {
  const std::int64_t b = BarTicks();
  return static_cast<std::int32_t>((std::int64_t{length_} + b - 1) / b);
}

// ---- reading

int PatternNoteList::LoadFromMidi(const shared::SmfHeader& h) {
  // Everything is built in a separate list and moved over at the end, so a failed load leaves this
  // one as it was.
  PatternNoteList out;
  // The top bit of the division marks SMPTE timing, which has no ticks per quarter; that and 0
  // fall back to 240.
  out.ticksPerQuarter_ = h.division > 0 && !(h.division & 0x8000) ? h.division : 240;
  out.meter_ = meter_;

  std::uint8_t n = 4, p = 2;
  if (h.tracks && SmfGetTimeSignature(*h.tracks, n, p)) {
    // No beats, or a beat finer than 1/64, is replaced by 4/4. The file stores the beat value as a
    // power of two, so 6/8 arrives as 6 and 3.
    if (n == 0 || p > 6) n = 4, p = 2;
  } else {
    n = 4, p = 2;
  }
  out.meter_.Set(n, 1 << p, 1 << p);

  const SmfTrack* track = SmfFindNoteTrack(h);
  std::int64_t t = 0;
  if (track) {
    const auto data = track->bytes();
    std::uint32_t pos = 0;
    std::uint8_t running = 0;
    std::size_t firstOpen = 0;  // index of the first note without its note-off; size() when none
    bool anyOpen = false;
    while (pos < data.size()) {
      // Deltas count from the event before, so time must advance even for events that are dropped
      // below.
      t += SmfReadVarLen(data, pos);
      if (t > kMaxTick) return kLoadFailed;
      MidiShortMsg m;
      const std::uint8_t* meta = nullptr;
      std::uint32_t metaLength = 0;
      // An event that cannot be parsed ends the reading, but the ones before it are kept.
      if (!SmfParseEvent(data, pos, m, running, &meta, &metaLength)) break;
      if (m.status == 0xFF) {
        // A lyric event carries the name and id text as write stores them: "Soft/12" gives "Soft"
        // and "12". Without a slash the whole text is the name.
        if (m.data1 == 0x05 && meta && metaLength > 0) {
          const std::string text(reinterpret_cast<const char*>(meta), metaLength);
          const auto slash = text.find('/');
          if (slash == std::string::npos) {
            out.name_ = text;
          } else {
            out.name_ = text.substr(0, slash);
            out.idText_ = text.substr(slash + 1);
          }
        }
        continue;
      }
      if (m.status < 0x80 || m.status >= 0xF0) continue;
      NoteListEntry e;
      m.ToMfxEvent(e.event);
      if (e.event.kind == -1) continue;
      e.tick = static_cast<std::int32_t>(t);
      e.event.time = e.tick;
      const std::uint8_t type = m.status & 0xF0;
      // MIDI allows a note-on with velocity 0 in place of a note-off.
      const bool noteOn = type == 0x90 && m.data2 > 0;
      const bool noteOff = type == 0x80 || (type == 0x90 && m.data2 == 0);
      if (noteOn) {
        // -1 marks the note as still sounding until a matching note-off fills in the duration.
        e.event.duration = -1;
        out.events_.push_back(e);
        if (!anyOpen) {
          firstOpen = out.events_.size() - 1;
          anyOpen = true;
        }
        out.lowestNote_ = std::min<std::int16_t>(out.lowestNote_, e.event.data1);
        out.highestNote_ = std::max<std::int16_t>(out.highestNote_, e.event.data1);
      } else if (noteOff) {
        if (!anyOpen) continue;
        auto& ev = out.events_;
        // The oldest open note with the same key and channel is closed, so overlapping repeats of
        // a key end in the order they began. Notes before firstOpen already have their durations
        // and need no second look.
        for (std::size_t i = firstOpen; i < ev.size(); ++i) {
          auto& c = ev[i].event;
          if (c.kind != mfx::MfxNote || c.duration != -1 || c.data1 != e.event.data1 || c.channel != e.event.channel)
            continue;
          c.duration = static_cast<std::int32_t>(t - ev[i].tick);
          if (i == firstOpen) {
            // Only closing the first open note moves the mark, on to the next note still open;
            // closing a later one leaves it in place.
            std::size_t j = i + 1;
            while (j < ev.size() && !(ev[j].event.kind == mfx::MfxNote && ev[j].event.duration == -1)) ++j;
            firstOpen = j;
            anyOpen = j < ev.size();
          }
          break;
        }
      } else {
        out.events_.push_back(e);
      }
    }
  }
  // t is the time reached by the last delta read, whatever event it led to, so silence after the
  // final note counts towards the length.
  out.length_ = out.events_.empty() ? -1 : static_cast<std::int32_t>(t);
  *this = std::move(out);
  return 0;
}

namespace {

// Reads no further than a limit, so that a file inside a record cannot run past it.
class LimitedStream : public CUniStream {
 public:
  // Holds a reference, so the inner stream must outlive this one.
  LimitedStream(CUniStream& inner, std::int64_t limit) : inner_(inner), left_(limit) {}

 protected:
  std::int32_t doWrite(const void*, std::int32_t) override { return 0; }
  std::int32_t doRead(void* buffer, std::int32_t n) override {
    if (n <= 0) return 0;
    // Once the limit is used up, reads return 0 as at the end of a file.
    const auto take = static_cast<std::int32_t>(std::min<std::int64_t>(n, left_));
    const std::int32_t got = take > 0 ? inner_.Read(buffer, take) : 0;
    // Counted by what was really read, since the inner stream may return less than asked.
    left_ -= got;
    return got;
  }

 private:
  CUniStream& inner_;
  std::int64_t left_;
};

constexpr std::int64_t kMaxPatternFile = 4 << 20;

}  // namespace

int PatternNoteList::LoadSmf(CUniStream& s, const char* name, const Meter* meter) {
  std::int64_t limit = StreamRemaining(s);
  // An unknown size, or one above 4 MiB, is read up to the 4 MiB limit.
  if (limit < 0 || limit > kMaxPatternFile) limit = kMaxPatternFile;
  LimitedStream bounded(s, limit);
  shared::SmfHeader h;
  SmfInitHeader(h);
  if (SmfReadStream(h, bounded) != kSmfOk) return kLoadFailed;
  const int r = LoadFromMidi(h);
  // Released before the result is tested, so a failed conversion does not leak the tracks.
  SmfFreeTracks(h);
  if (r != 0) return r;
  // A name or meter given by the caller replaces the file's own; null keeps what was loaded.
  if (name) SetName(name);
  if (meter) meter_ = *meter;
  return 0;
}

// ---- writing

namespace {

bool putVar(SmfTrack& t, std::int64_t v) {
  // Four bytes of seven bits hold at most 0x0FFFFFFF; negative values become 0.
  return SmfPutVarLen(t, t.length, static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0x0FFFFFFF))) == kSmfOk;
}

bool putBytes(SmfTrack& t, std::initializer_list<std::uint8_t> bytes);

// A delta time beyond the largest variable-length number is carried by empty text events.
bool putDelta(SmfTrack& t, std::int64_t v) {
  constexpr std::int64_t kMax = 0x0FFFFFFF;
  // A delta of kMax + 10 becomes a full kMax with an empty text event, then 10.
  while (v > kMax) {
    if (!putVar(t, kMax) || !putBytes(t, {0xFF, 0x01, 0x00})) return false;
    v -= kMax;
  }
  return putVar(t, v);
}

bool putBytes(SmfTrack& t, std::initializer_list<std::uint8_t> bytes) {
  for (auto b : bytes)
    if (SmfPutByte(t, t.length, b) != kSmfOk) return false;
  return true;
}

bool putText(SmfTrack& t, std::uint8_t type, const std::string& text) {
  if (!putBytes(t, {0xFF, type}) || !putVar(t, static_cast<std::int64_t>(text.size()))) return false;
  for (char c : text)
    if (SmfPutByte(t, t.length, static_cast<std::uint8_t>(c)) != kSmfOk) return false;
  return true;
}

// Keeps program changes, bank select (0, 32), volume (7, 39) and pan (10, 42) out of the file, so
// it sets no instrument or mix on playback.
bool skippedOnWrite(const mfx::MfxEvent& e) {
  if (e.kind == mfx::MfxProgramChange) return true;
  if (e.kind != mfx::MfxController) return false;
  switch (e.data1) {
    case 0:
    case 7:
    case 10:
    case 32:
    case 39:
    case 42: return true;
    default: return false;
  }
}

}  // namespace

int PatternNoteList::write(CUniStream& s, int beats, int power, int tempo) const {
  shared::SmfHeader h;
  SmfInitHeader(h);
  // Format 1 with two tracks: the first holds meter, key and tempo, the second the events.
  h.format = 1;
  h.trackCount = 2;
  h.division = static_cast<std::uint16_t>(ticksPerQuarter_);
  SmfTrack* meta = SmfAddTrack(h);
  SmfTrack* track = SmfAddTrack(h);
  if (!meta || !track || SmfAllocTrackData(*meta, 21) != kSmfOk || SmfAllocTrackData(*track, 20000) != kSmfOk) return 0;
  // Also keeps the division below from dividing by 0.
  if (tempo <= 0) tempo = 120;
  // A tempo of 120 gives 500000 microseconds per quarter. The field has 24 bits, so tempos below 4
  // are capped.
  const std::uint32_t usPerQuarter = std::min<std::uint32_t>(60000000u / static_cast<std::uint32_t>(tempo), 0xFFFFFF);
  putBytes(*meta, {0x00,
                   0xFF,
                   0x58,
                   0x04,
                   static_cast<std::uint8_t>(beats),
                   static_cast<std::uint8_t>(power),
                   0x18,
                   0x08,
                   0x00,
                   0xFF,
                   0x59,
                   0x02,
                   0x00,
                   0x00,
                   0x00,
                   0xFF,
                   0x51,
                   0x03,
                   static_cast<std::uint8_t>(usPerQuarter >> 16),
                   static_cast<std::uint8_t>(usPerQuarter >> 8),
                   static_cast<std::uint8_t>(usPerQuarter),
                   0x00,
                   0xFF,
                   0x2F,
                   0x00});

  std::multimap<std::int64_t, MidiShortMsg> offs;  // pending note-offs by tick
  std::int64_t last = 0;
  bool first = true;
  auto flushOffs = [&](std::int64_t upTo) {
    // Note-offs due at or before the next event go out first, so a key struck again at the tick
    // where it ended is not cut off by the earlier note's end.
    while (!offs.empty() && offs.begin()->first <= upTo) {
      putDelta(*track, offs.begin()->first - last);
      last = offs.begin()->first;
      SmfPutMessage(*track, track->length, offs.begin()->second);
      offs.erase(offs.begin());
    }
  };
  for (const auto& entry : events_) {
    // Skipping before any delta is written loses no time, as the next delta is still measured from
    // last.
    if (skippedOnWrite(entry.event)) continue;
    MidiShortMsg m;
    if (!m.FromMfxEvent(entry.event)) continue;
    flushOffs(entry.tick);
    putDelta(*track, std::int64_t{entry.tick} - last);
    last = std::max<std::int64_t>(last, entry.tick);
    // The first event's delta has just been written, so the name takes it over and each text is
    // followed by a delta of 0 that leads on to the next item.
    if (first) {
      first = false;
      std::string text = GetName();
      if (idText_) text += "/" + *idText_;
      // Blanks and hyphens are stored as underscores, so "Soft Rock" is read back as "Soft_Rock".
      std::replace(text.begin(), text.end(), ' ', '_');
      std::replace(text.begin(), text.end(), '-', '_');
      if (!text.empty()) {
        putText(*track, 0x03, text);
        putVar(*track, 0);
        putText(*track, 0x05, text);
        putVar(*track, 0);
      }
    }
    SmfPutMessage(*track, track->length, m);
    if (entry.event.kind == mfx::MfxNote) {
      MidiShortMsg off{static_cast<std::uint8_t>(0x80 | (entry.event.channel & 0x0F)),
                       static_cast<std::uint8_t>(entry.event.data1 & 0x7F),
                       static_cast<std::uint8_t>(entry.event.data2 & 0x7F)};
      // A note still open, with duration -1, is ended at its own tick.
      const std::int64_t end = std::int64_t{entry.tick} + std::max(entry.event.duration, 0);
      offs.emplace_hint(offs.lower_bound(end), end, off);
    }
  }
  // Ends the notes that outlast the last event, which must happen before the end mark.
  flushOffs(std::numeric_limits<std::int64_t>::max());
  putBytes(*track, {0x00, 0xFF, 0x2F, 0x00});
  SmfWriteStream(h, s);
  SmfFreeTracks(h);
  return 0;
}

int PatternNoteList::WriteSmf(CUniStream& s) const {
  int power = 2;
  const unsigned value = static_cast<std::uint16_t>(meter_.GetBeatValue());
  // The count of trailing zero bits is the power of two: 8 gives 3. It is undefined for 0, hence
  // the test, and 0 keeps the quarter note.
  if (value != 0) power = __builtin_ctz(value);
  return write(s, meter_.GetBeats(), power, 120);
}

int PatternNoteList::WriteSmfWithMeter(CUniStream& s, int beats, int beatValue, int tempo) const {
  int power = 2;
  if (beatValue > 0) {
    // Finds the largest power of two not above beatValue: 8 gives 3 and 6 gives 2. Zero or less
    // keeps the quarter note.
    power = 0;
    while ((beatValue >> (power + 1)) > 0) ++power;
  }
  return write(s, beats, power, tempo);
}

// ---- editing and seeking

PatternNoteList::const_iterator PatternNoteList::InsertEvent(const NoteListEntry& entry) {
  // The list must be in tick order for this search. The new entry goes after those at the same
  // tick, so insertion order is kept among them.
  auto at = std::upper_bound(events_.begin(), events_.end(), entry.tick,
                             [](std::int32_t t, const NoteListEntry& e) { return t < e.tick; });
  // Inserting can invalidate iterators held from before; use the returned one.
  at = events_.insert(at, entry);
  at->event.time = entry.tick;
  std::int64_t end = entry.tick;
  if (entry.event.kind == mfx::MfxNote) {
    end += std::max(entry.event.duration, 0);
    lowestNote_ = std::min<std::int16_t>(lowestNote_, entry.event.data1);
    highestNote_ = std::max<std::int16_t>(highestNote_, entry.event.data1);
  }
  // The length can grow here but not shrink. A note counts to its end, with an open duration taken
  // as 0.
  length_ = std::max(length_, clampTick(end));
  return at;
}

PatternNoteList::const_iterator PatternNoteList::SeekRepeating(std::int32_t tick, std::int32_t tpq,
                                                               std::int32_t& count) const {
  const std::int64_t L = GetBarLength(tpq);
  // A pattern whose events all lie at tick 0 can have length 0, so L is tested before it is used
  // as a divisor. count is left alone on this path.
  if (IsEmpty() || events_.empty() || L <= 0) return events_.end();
  const std::int64_t t = std::max<std::int32_t>(tick, 0);
  count = static_cast<std::int32_t>(t / L);
  // With L = 1920, tick 4000 gives count 2 and r = 160, and the first event at or after 160 is
  // returned. If there is none, the first event of the next repetition is, with count 3.
  const std::int64_t r = t % L;
  for (auto it = events_.begin(); it != events_.end(); ++it)
    if (ScaleTicks(it->tick, tpq) >= r) return it;
  ++count;
  return events_.begin();
}

PatternNoteList::const_iterator PatternNoteList::NextEventRepeating(const_iterator it, std::int32_t& count) const {
  if (events_.empty()) return events_.end();
  // The end iterator is accepted and leads to the first event of the next repetition.
  if (it != events_.end()) ++it;
  if (it == events_.end()) {
    ++count;
    return events_.begin();
  }
  return it;
}

std::int32_t PatternNoteList::NextRepetitionStart(const ChartTiming& chart, std::int32_t tpq, std::int32_t s) const {
  const std::int64_t L = GetBarLength(tpq);
  if (IsEmpty() || L <= 0) return 0;
  const std::int64_t target = std::int64_t{s} + L;
  if (target > kMaxTick) return static_cast<std::int32_t>(kMaxTick);
  std::int32_t rem = 0;
  const ChartPos pos = chart.TicksToPos(static_cast<std::int32_t>(target), tpq, &rem);
  const std::int64_t m = chart.PosToTicks(ChartPos(pos.measure, 0), tpq);
  // The next start is a whole number of repetitions from the start of the bar that holds the
  // target. With L = 1440 in bars of 1920, s = 1440 gives target 2880 and m = 1920; 960 / 1440 is
  // 0, so the pattern restarts early at 1920.
  std::int64_t next = m <= target ? (target - m) / L * L + m : target;
  if (next <= s) next = target;  // a chart that answers out of order never stalls the walk
  return clampTick(next);
}

void PatternNoteList::SeekLooped(std::int32_t tick, std::int32_t tpq, const ChartTiming& chart, const_iterator& it,
                                 std::int32_t& repetitionStart, bool wrap) const {
  const std::int64_t L = GetBarLength(tpq);
  if (IsEmpty() || events_.empty() || L <= 0) {
    it = events_.end();
    return;
  }
  const std::int32_t t = std::max<std::int32_t>(tick, 0);
  std::int32_t start = 0;
  // Repetitions may be cut short at bar lines, so their starts cannot be found by division and are
  // walked from 0. A start that no longer advances, as at the tick limit, ends the walk.
  for (;;) {
    const std::int32_t next = NextRepetitionStart(chart, tpq, start);
    if (next > t || next <= start) break;
    start = next;
  }
  repetitionStart = start;
  const std::int64_t r = std::int64_t{t} - start;
  // The iterator passed in must belong to this list, since iterators of different containers
  // cannot be compared.
  const bool valid = it >= events_.begin() && it < events_.end();
  // If it is already the first event at or after r, the scan from the beginning is saved.
  if (valid && ScaleTicks(it->tick, tpq) >= r && (it == events_.begin() || ScaleTicks((it - 1)->tick, tpq) < r)) return;
  it = events_.begin();
  while (it != events_.end() && ScaleTicks(it->tick, tpq) < r) ++it;
  // Without wrap, a position past the last event leaves the iterator at the end and the current
  // start in place. With wrap, both move on to the next repetition.
  if (it == events_.end() && wrap) {
    it = events_.begin();
    repetitionStart = NextRepetitionStart(chart, tpq, start);
  }
}

void PatternNoteList::NextEventLooped(const_iterator& it, std::int32_t tpq, const ChartTiming& chart,
                                      std::int32_t& repetitionStart) const {
  // Call SeekLooped first: this needs its iterator and repetition start. Unlike
  // NextEventRepeating, an iterator at the end stays there.
  if (IsEmpty() || events_.empty() || it == events_.end() || GetBarLength(tpq) <= 0) return;
  ++it;
  if (it == events_.end()) {
    it = events_.begin();
    // Iterator and start change together, because an event's time on the chart is the start plus
    // its own scaled tick.
    repetitionStart = NextRepetitionStart(chart, tpq, repetitionStart);
  }
}

}  // namespace zk::accomp
