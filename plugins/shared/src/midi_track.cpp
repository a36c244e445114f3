/*
 * Converts a pattern between a standard MIDI file and a list of events sorted by tick, and finds
 * the place in that list for a given host time when the pattern repeats. Loading pairs note-ons
 * with note-offs into durations; saving splits them again and can write several repetitions.
 * NextLoopStart decides where each repetition begins, and saving, seeking and stepping all rely on
 * it. Event ticks count in the pattern's own ppq, while loop starts count in host ticks.
 */
#include "zk/shared/midi_track.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>

#include "smf_internal.h"

namespace zk::shared {

namespace {

constexpr std::int64_t kMaxTime = 0x7FFFFFFF;

std::int32_t clampTime(std::int64_t v) { return v > kMaxTime ? std::int32_t(kMaxTime) : v < 0 ? 0 : std::int32_t(v); }

bool isNote(const TrackEvent& e) { return e.event.kind == mfx::MfxNote; }

// Lowest set bit of bits 0..15, -1 for none.
std::int32_t lowestBit(std::uint16_t v) {
  // For a power of two this is its exponent, the form in which a MIDI file stores a denominator: 8
  // gives 3.
  for (int i = 0; i < 16; ++i)
    if (v & (1u << i)) return i;
  return -1;
}

// Controllers a pattern never writes (bank select, volume, pan and their fine parts).
bool skippedController(std::uint8_t c) { return c == 0 || c == 7 || c == 10 || c == 32 || c == 39 || c == 42; }

}  // namespace

void CMidiTrack::Clear() {
  events.clear();
  name.reset();
  secondName.reset();
  // The bounds start crossed, so the first note sets both through min and max; low above high
  // means there are no notes.
  lowKey = 127;
  highKey = 0;
  // -1 means that the pattern has no length yet, which the playing methods treat as nothing to
  // play.
  length = -1;
}

std::int32_t CMidiTrack::NoteDuration(const TrackEvent& e) const {
  // A negative duration marks a note without an end; it lasts to the pattern's end, or 0 ticks if
  // it starts at or after that.
  if (e.event.duration >= 0) return e.event.duration;
  return length > e.tick ? length - e.tick : 0;
}

// ---- loading

SmfStatus CMidiTrack::LoadFromStream(CUniStream& s, const std::optional<std::string>& newName, const Meter* newMeter) {
  SmfHeader h;
  // Either early return leaves the pattern as it was, since BuildFromSmf checks the division
  // before it clears anything.
  if (SmfStatus st = SmfReadStream(h, s)) return st;
  if (SmfStatus st = BuildFromSmf(h)) return st;
  SmfFreeTracks(h);
  // The caller's name and meter are applied last because BuildFromSmf resets both from the file.
  if (newName) SetName(newName);
  if (newMeter) meter = *newMeter;
  return kSmfOk;
}

SmfStatus CMidiTrack::BuildFromSmf(const SmfHeader& h) {
  // With bit 15 set the division counts SMPTE frames instead of ticks per quarter, and then no ppq
  // can be taken from it.
  if (h.division == 0 || (h.division & 0x8000)) return kSmfBadFile;
  Clear();
  ppq = h.division;

  std::uint8_t num = 4, power = 2;
  // Only the first track is asked for the meter; without a usable one the pattern is in 4/4.
  if (!h.tracks || !SmfGetTimeSignature(*h.tracks, num, power)) {
    num = 4;
    power = 2;
  }
  // SmfGetTimeSignature accepts powers up to 15 only, so the shifted value fits 16 bits. 6/8
  // arrives as 6 and 3 and gives 6 and 8.
  const auto denominator = static_cast<std::uint16_t>(1u << power);
  meter = Meter{num, denominator, denominator};

  const SmfTrack* notes = SmfFindNoteTrack(h);
  if (!notes) return kSmfOk;
  // Every event takes at least two bytes; more than a million are not guessed at.
  events.reserve(std::min<std::size_t>(notes->length / 2, std::size_t(1) << 20));

  // Open notes per channel and key, oldest first, as a list through nextOpen.
  constexpr std::int32_t kNone = -1;
  // Each of the 2048 slots is a queue of event indexes: head is the oldest open note and tail the
  // newest, and both are kNone when the queue is empty.
  std::array<std::int32_t, 16 * 128> head, tail;
  head.fill(kNone);
  tail.fill(kNone);
  // Parallel to events: whatever appends to one must append to the other, or the indexes in the
  // queues point at the wrong notes.
  std::vector<std::int32_t> nextOpen;

  const std::uint64_t end = walkSmfTrack(*notes, WalkPastEnd::Yes, [&](const smf::Event& e) {
    const auto tick = static_cast<std::int32_t>(e.tick);
    if (e.status == 0xFF) {
      if (e.metaType == 0x05) {
        auto text = std::string(e.payload.begin(), e.payload.end());
        text.resize(std::strlen(text.c_str()));  // the text ends at a zero byte
        if (text.empty()) {
          name.reset();
        } else if (auto slash = text.find('/'); slash != std::string::npos) {
          // Splits at the first slash only, so "A/B/C" gives the name "A" and the second name
          // "B/C".
          name = text.substr(0, slash);
          secondName = text.substr(slash + 1);
        } else {
          name = std::move(text);
        }
      }
      return true;
    }
    if (e.status >= 0xF0) return true;
    MidiMessage m{e.status, e.data[0], e.data[1]};
    // A note-on with velocity 0 ends a note: status 0x93 with velocity 0 becomes 0x83.
    if ((m.status & 0xF0) == 0x90 && m.data2 == 0) m.status = static_cast<std::uint16_t>(0x80 | (m.status & 0x0F));
    TrackEvent te;
    te.tick = tick;
    m.ToMfxEvent(te.event);
    // ToMfxEvent sets kind -1 for messages it does not map, program changes among them, so these
    // are not loaded.
    if (te.event.kind == -1) return true;
    te.event.time = tick;
    const std::size_t slot = std::size_t(m.status & 0x0F) * 128 + (m.data1 & 0x7F);
    switch (m.status & 0xF0) {
      case 0x90: {
        // Marks the note as open until a note-off sets its real duration.
        te.event.duration = -1;
        const auto index = static_cast<std::int32_t>(events.size());
        events.push_back(te);
        nextOpen.push_back(kNone);
        lowKey = std::min<std::int16_t>(lowKey, te.event.data1);
        highKey = std::max<std::int16_t>(highKey, te.event.data1);
        if (tail[slot] == kNone) head[slot] = index;
        else nextOpen[tail[slot]] = index;
        tail[slot] = index;
        return true;
      }
      case 0x80: {
        const std::int32_t open = head[slot];
        if (open == kNone) return true;  // no note to close
        // The oldest open note closes first. Two notes of one key starting at 0 and 10, with
        // note-offs at 20 and 30, both get duration 20.
        events[open].event.duration = tick - events[open].tick;
        head[slot] = nextOpen[open];
        if (head[slot] == kNone) tail[slot] = kNone;
        return true;
      }
      default:
        te.event.duration = 0;
        events.push_back(te);
        nextOpen.push_back(kNone);
        return true;
    }
  });

  // The time comes from the end of the whole walk, so silence after the last event counts; without
  // any events the length stays -1.
  length = events.empty() ? -1 : static_cast<std::int32_t>(end);
  // A note whose note-off never came lasts to the pattern's end.
  for (TrackEvent& e : events)
    if (isNote(e) && e.event.duration < 0) e.event.duration = length - e.tick;
  return kSmfOk;
}

// ---- writing

namespace {

// Appends to one track; the first failure sticks.
class TrackOut {
 public:
  explicit TrackOut(SmfTrack& t) : t_(t) {}
  void bytes(const std::uint8_t* p, std::uint32_t n) {
    // Nothing is written once a status is set, so callers may write on and check the status once
    // at the end.
    if (n == 0 || st_ || (st_ = smfMakeRoom(t_, t_.length, n))) return;
    // Taken only after smfMakeRoom, which may move the buffer.
    std::uint8_t* to = t_.data + t_.length;
    if (n <= 8) {
      for (std::uint32_t i = 0; i < n; ++i) to[i] = p[i];  // the usual few bytes, without a call
    } else {
      std::memcpy(to, p, n);
    }
    t_.length += n;
  }
  void byte(std::uint8_t b) { bytes(&b, 1); }
  void varLen(std::uint32_t v) {
    std::uint8_t b[4];
    bytes(b, static_cast<std::uint32_t>(smf::encode_varlen(b, std::min(v, smf::kMaxVarLen))));
  }
  // A delta time; a gap no delta can hold is bridged by empty text events.
  void delta(std::int64_t d) {
    static constexpr std::uint8_t kEmptyText[] = {0xFF, 0x01, 0x00};
    while (d > smf::kMaxVarLen && !st_) {
      varLen(smf::kMaxVarLen);
      // A delta must be followed by an event, so each bridging delta gets an empty text that
      // changes nothing in the music.
      bytes(kEmptyText, 3);
      d -= smf::kMaxVarLen;
    }
    varLen(static_cast<std::uint32_t>(d < 0 ? 0 : d));
  }
  // status and data1, and data2 unless a program change or channel aftertouch.
  void message(const MidiMessage& m) {
    const std::uint8_t b[3] = {std::uint8_t(m.status), std::uint8_t(m.data1), std::uint8_t(m.data2)};
    const unsigned kind = m.status & 0xF0;
    bytes(b, kind == 0xC0 || kind == 0xD0 ? 2 : 3);
  }
  void meta(std::uint8_t type, std::span<const std::uint8_t> data) {
    const std::uint8_t head[2] = {0xFF, type};
    bytes(head, 2);
    varLen(static_cast<std::uint32_t>(data.size()));
    bytes(data.data(), static_cast<std::uint32_t>(data.size()));
  }
  SmfStatus status() const { return st_; }

 private:
  SmfTrack& t_;
  SmfStatus st_ = kSmfOk;
};

}  // namespace

SmfStatus CMidiTrack::BuildSmf(SmfHeader& h, std::int32_t repetitions, std::int32_t numerator,
                               std::int32_t denominatorPower, std::int32_t hostTicksPerQuarter,
                               std::int32_t tempoTimes100, std::int32_t keySignature,
                               mfx::IHostMeterService* meterService) const {
  SmfInitHeader(h);
  // Division values from 0x8000 on would be read as SMPTE timing.
  if (ppq <= 0 || ppq > 0x7FFF) return kSmfBadFile;
  h.format = 1;
  h.trackCount = 2;
  h.division = static_cast<std::uint16_t>(ppq);
  // A meter out of range becomes 4/4. That includes the power -1 which lowestBit gives for a zero
  // denominator.
  if (numerator < 1 || numerator > 255 || denominatorPower < 0 || denominatorPower > 15) {
    numerator = 4;
    denominatorPower = 2;
  }
  const std::int32_t hostTpq = std::max(hostTicksPerQuarter, 1);

  // The conductor track: meter, key, tempo.
  SmfTrack* conductor = SmfAddTrack(h);
  if (!conductor || SmfAllocTrackData(*conductor, 21)) return kSmfNoMemory;
  TrackOut c(*conductor);
  const std::uint8_t timeSig[] = {std::uint8_t(numerator), std::uint8_t(denominatorPower),
                                  std::uint8_t((ppq * 4) >> denominatorPower), 8};
  c.delta(0);
  c.meta(0x58, timeSig);
  const std::uint8_t key[] = {std::uint8_t(keySignature), 0};
  c.delta(0);
  c.meta(0x59, key);
  const std::int64_t perMinute = tempoTimes100 > 0 ? tempoTimes100 : 12000;
  // 12000 stands for 120 beats a minute: 6000000000 / 12000 is 500000 microseconds per quarter.
  // The cap is the largest value that the event's three bytes hold.
  const std::int64_t usPerQuarter = std::min<std::int64_t>(6000000000LL / perMinute, 0xFFFFFF);
  const std::uint8_t tempo[] = {std::uint8_t(usPerQuarter >> 16), std::uint8_t(usPerQuarter >> 8),
                                std::uint8_t(usPerQuarter)};
  c.delta(0);
  c.meta(0x51, tempo);
  c.delta(0);
  c.meta(0x2F, {});
  if (c.status()) return c.status();

  // The event track.
  SmfTrack* track = SmfAddTrack(h);
  // The size is only a start; TrackOut enlarges the buffer when it is full.
  if (!track || SmfAllocTrackData(*track, 20000)) return kSmfNoMemory;
  TrackOut out(*track);

  std::int32_t count = std::max(repetitions, 1);
  // Keeps count times length within 2^31 - 1: five repetitions of 1000000000 ticks become two.
  if (length > 0 && kMaxTime / count < length) count = static_cast<std::int32_t>(kMaxTime / length);
  std::int64_t lastEnd = 0;  // the latest time an event or its note-off reaches, in pattern ticks
  for (const TrackEvent& e : events)
    lastEnd = std::max<std::int64_t>(lastEnd, std::int64_t(e.tick) + (isNote(e) ? NoteDuration(e) : 0));

  std::string names;
  if (name || secondName) {
    names = name.value_or("");
    // BuildFromSmf splits at this slash again. "Big Fill" with the second name "A-1" is written as
    // "Big_Fill/A_1", so spaces and hyphens do not come back on loading.
    if (secondName) names += "/" + *secondName;
    std::replace_if(
        names.begin(), names.end(), [](char ch) { return ch == ' ' || ch == '-'; }, '_');
  }
  const std::span<const std::uint8_t> nameBytes(reinterpret_cast<const std::uint8_t*>(names.data()), names.size());
  bool namesWritten = false;

  std::multimap<std::int64_t, MidiMessage> pending;  // note-offs by time
  std::int64_t offset = 0, last = 0;
  std::int32_t loopStart = 0;
  auto writePendingUntil = [&](std::int64_t time) {
    // Note-offs due exactly at the given time go out too. A note that ends where the same key
    // starts again is thus closed before the new note-on.
    while (!pending.empty() && pending.begin()->first <= time) {
      out.delta(pending.begin()->first - last);
      out.message(pending.begin()->second);
      last = pending.begin()->first;
      pending.erase(pending.begin());
    }
  };

  for (std::int32_t rep = 0; rep < count && !out.status(); ++rep) {
    if (rep == 1) {
      // The rest will take about what the first repetition took: room for it at once.
      const std::uint64_t more = std::uint64_t(track->length) * std::uint64_t(count - 1) + 64;
      // The status is ignored on purpose: this only saves later reallocations, and if so much room
      // cannot be had, the writes themselves still grow the buffer and report a failure.
      smfMakeRoom(*track, track->length,
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(more, kSmfMaxFileBytes - track->length)));
    }
    if (rep > 0) {
      const std::int32_t next = NextLoopStart(meterService, hostTpq, loopStart);
      // A start that does not advance ends the writing. This also stops an empty pattern, for
      // which NextLoopStart returns 0.
      if (next <= loopStart) break;
      // From host ticks to pattern ticks: a start at 1920 with 480 host ticks per quarter and a
      // ppq of 240 becomes 960.
      const std::int64_t nextOffset = std::int64_t(next) * ppq / hostTpq;
      // No time may pass 2^31 - 1, and no gap between repetitions a delta cannot hold.
      if (nextOffset + lastEnd > kMaxTime || nextOffset - last > smf::kMaxVarLen) break;
      loopStart = next;
      offset = nextOffset;
    }
    for (const TrackEvent& e : events) {
      MidiMessage m;
      if (!m.FromMfxEvent(e.event)) continue;
      // Program changes and the skipped controllers leave before any delta is written, so the gap
      // they covered goes into the next event's delta.
      if (e.event.kind == mfx::MfxProgramChange) continue;
      if (e.event.kind == mfx::MfxController && skippedController(e.event.data1)) continue;
      const std::int64_t time = offset + e.tick;
      // The note-offs due by now must come first: they move last forward, and the delta below is
      // counted from it.
      writePendingUntil(time);
      out.delta(time - last);
      // The event's delta is already written, so the name takes it over. Each further item then
      // needs a delta of 0, and the last of these belongs to the message below.
      if (!namesWritten) {
        namesWritten = true;
        if (!names.empty()) {
          out.meta(0x03, nameBytes);
          out.delta(0);
          out.meta(0x05, nameBytes);
          out.delta(0);
        }
      }
      out.message(m);
      last = time;
      if (isNote(e)) {
        const std::int64_t off = time + NoteDuration(e);
        const MidiMessage noteOff{std::uint16_t(0x80 | (m.status & 0x0F)), m.data1, m.data2};
        pending.emplace_hint(pending.lower_bound(off), off, noteOff);  // before those due at the same time
      }
    }
  }
  // Notes may sound beyond the last event; their note-offs have to be written before the end of
  // track.
  writePendingUntil(std::numeric_limits<std::int64_t>::max());
  out.delta(0);
  out.meta(0x2F, {});
  return out.status();
}

SmfStatus CMidiTrack::SaveToStream(CUniStream& s, std::int32_t repetitions, mfx::IHostMeterService* meterService,
                                   mfx::IHostTempoClock* clock, mfx::IHostKeyService* keyService) const {
  std::int32_t numerator = meter.numerator, power = lowestBit(meter.denominator);
  std::int32_t key = 0, tempoTimes100 = 12000, hostTpq = 240;
  std::int32_t first = 0, n = 0, p = 0, k = 0, t = 0;
  // A host service overrides the pattern's own meter, but only if the call succeeds; key, tempo
  // and resolution keep their defaults above in the same way.
  if (meterService && com::SUCCEEDED(meterService->GetMeterAt(0, &first, &n, &p))) {
    numerator = n;
    power = p;
  }
  if (keyService && com::SUCCEEDED(keyService->GetKeySigAt(0, &first, &k))) key = k;
  if (clock) {
    if (com::SUCCEEDED(clock->GetTempoAt(0, &first, &t))) tempoTimes100 = t;
    if (std::int32_t q = clock->TicksPerQuarter(); q > 0) hostTpq = q;
  }
  SmfHeader h;
  if (SmfStatus st = BuildSmf(h, repetitions, numerator, power, hostTpq, tempoTimes100, key, meterService)) return st;
  return SmfWriteStream(h, s);
}

SmfStatus CMidiTrack::SaveToStreamDefaults(CUniStream& s) const {
  return SaveToStream(s, 1, nullptr, nullptr, nullptr);
}

// ---- playing

std::int32_t CMidiTrack::NextLoopStart(mfx::IHostMeterService* meterService, std::int32_t hostTicksPerQuarter,
                                       std::int32_t loopStart) const {
  // 0 is never above loopStart, and callers take a start that is not above the current one as the
  // sign to stop.
  if (length <= 0 || ppq <= 0) return 0;
  const std::int64_t hostTpq = std::max(hostTicksPerQuarter, 1);
  // The end of this repetition in host ticks: 960 pattern ticks at a ppq of 240 last 1920 host
  // ticks at 480 per quarter.
  const std::int64_t end = std::int64_t(loopStart) + std::int64_t(length) * hostTpq / ppq;
  // A bar of the pattern's own meter in host ticks.
  const std::int64_t num = meter.numerator ? meter.numerator : 4, den = meter.denominator ? meter.denominator : 4;
  // 6/8 at 480 ticks per quarter gives 6 * 480 * 4 / 8 = 1440. The lower bound of 1 keeps the
  // divisions below from dividing by zero.
  const std::int64_t bar = std::max<std::int64_t>(num * hostTpq * 4 / den, 1);

  std::int64_t next = 0;
  if (meterService) {
    std::int32_t m = 0, b = 0, t = 0;
    // An end that lies on a bar line, which is beat 1 and tick 0, is itself the next start;
    // otherwise the following bar is.
    if (com::SUCCEEDED(meterService->TicksToMeasure(clampTime(end), &m, &b, &t)))
      next = (b == 1 && t == 0) ? end : meterService->MeasureToTicks(m + 1, 1, 0);
    // Reached when the lookup above failed or did not get past the current start; the bar after
    // loopStart is tried instead.
    if (next <= loopStart && com::SUCCEEDED(meterService->TicksToMeasure(loopStart, &m, &b, &t)))
      next = meterService->MeasureToTicks(m + 1, 1, 0);
    if (next <= loopStart) next = std::int64_t(loopStart) + bar;  // a service that never moves on
  } else {
    // Rounds the end up to a full bar: with bars of 1920 an end at 2000 gives 3840, while an end
    // at 1920 stays.
    next = (end + bar - 1) / bar * bar;
    // A pattern shorter than one host tick ends where it starts, so the next bar line is forced.
    if (next <= loopStart) next = (std::int64_t(loopStart) / bar + 1) * bar;
  }
  // At the upper limit the result may no longer exceed loopStart, so every loop over starts must
  // test for that.
  return clampTime(next);
}

void CMidiTrack::SeekEvent(std::int32_t hostTick, std::int32_t hostTicksPerQuarter,
                           mfx::IHostMeterService* meterService, Iterator& it, std::int32_t& loopStart,
                           bool wrap) const {
  if (length <= 0) {
    // Without a length the iterator points past the last event and loopStart is left untouched.
    it = events.size();
    return;
  }
  const std::int32_t hostTpq = std::max(hostTicksPerQuarter, 1);
  const std::int32_t target = std::max(hostTick, 0);
  std::int32_t start = 0;
  // Starts are found one after another from 0, because with a meter service each depends on the
  // one before. The work therefore grows with the number of repetitions before the target.
  for (;;) {
    const std::int32_t next = NextLoopStart(meterService, hostTpq, start);
    if (next <= start || next > target) break;
    start = next;
  }
  loopStart = start;
  // The distance into the current repetition, converted to pattern ticks and rounded down.
  const std::int64_t position = std::int64_t(target - start) * ppq / hostTpq;
  // Finds the first event at or after the position. This needs events sorted by tick, an order
  // that InsertEvent keeps.
  it = static_cast<Iterator>(std::lower_bound(events.begin(), events.end(), position,
                                              [](const TrackEvent& e, std::int64_t p) { return e.tick < p; }) -
                             events.begin());
  // The target lies behind the repetition's last event. With wrap the first event of the next
  // repetition is chosen; without it the iterator stays at the end and loopStart at the current
  // repetition.
  if (wrap && it == events.size()) {
    loopStart = NextLoopStart(meterService, hostTpq, start);
    it = 0;
  }
}

void CMidiTrack::StepEvent(Iterator& it, std::int32_t hostTicksPerQuarter, mfx::IHostMeterService* meterService,
                           std::int32_t& loopStart) const {
  if (length <= 0 || it >= events.size()) return;
  // After the last event the iterator returns to 0 and loopStart moves on, so a caller gets an
  // event's host time from both together.
  if (++it == events.size()) {
    loopStart = NextLoopStart(meterService, hostTicksPerQuarter, loopStart);
    it = 0;
  }
}

void CMidiTrack::InsertEvent(const TrackEvent& e) {
  // upper_bound puts the event behind those with the same tick, so events of equal time keep the
  // order in which they were inserted.
  auto at = std::upper_bound(events.begin(), events.end(), e.tick,
                             [](std::int32_t t, const TrackEvent& x) { return t < x.tick; });
  events.insert(at, e);
  std::int64_t end = e.tick;
  if (isNote(e) && e.event.duration > 0) end += e.event.duration;
  // The length only ever grows here, and it covers the end of a note, not just its start.
  length = std::max(length, clampTime(end));
}

}  // namespace zk::shared
