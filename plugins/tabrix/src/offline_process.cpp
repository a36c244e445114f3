/*
 * Renders the slices to a standard MIDI file without the host playing. An OfflineProcess stands in
 * for the host as the slices' time line, with one fixed tempo and meter, and collects what they
 * emit as time-stamped entries. WriteSmf then sorts these into delta times behind a conductor
 * track, either all in one track or one track per slice. RenderLoop drives it: it reads tempo and
 * meter from the host, renders the drag length, clears the slices' repetition memory and writes
 * the stream. Render comes before WriteSmf, which empties the lists.
 */
#include "zk/tabrix/offline_process.h"

#include <algorithm>
#include <climits>

#include "zk/tabrix/loop_slice.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A slice renders in windows of this many ticks, so an oversized render stops soon.
constexpr std::int64_t kWindow = 1 << 20;

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Program change (0xC0) and channel pressure (0xD0) carry a single data byte.
bool twoDataBytes(std::uint16_t status) {
  const int kind = status & 0xF0;
  return kind != 0xC0 && kind != 0xD0;
}

shared::SmfStatus putMeta(shared::SmfTrack& t, std::uint8_t type, const std::uint8_t* data, std::uint32_t n) {
  using namespace shared;
  // A reference to the track's length, which doubles as the write position.
  std::uint32_t& pos = t.length;
  if (SmfStatus s = SmfPutVarLen(t, pos, 0)) return s;
  if (SmfStatus s = SmfPutByte(t, pos, 0xFF)) return s;
  if (SmfStatus s = SmfPutByte(t, pos, type)) return s;
  if (SmfStatus s = SmfPutVarLen(t, pos, n)) return s;
  for (std::uint32_t i = 0; i < n; ++i)
    if (SmfStatus s = SmfPutByte(t, pos, data[i])) return s;
  return kSmfOk;
}

}  // namespace

OfflineProcess::OfflineProcess(std::int32_t tempo, std::int32_t q, std::int32_t beats, std::int32_t e)
    : tempo_(tempo > 0 ? tempo : 12000) {
  // Here e is the power of two of the meter's lower number: 2 is a quarter, 3 an eighth. An
  // unusable meter becomes 4/4 as a whole, not just its bad half.
  if (q <= 0) q = 480;
  if (beats < 1 || e < 0 || e > 7) {
    beats = 4;
    e = 2;
  }
  std::int64_t quarter = q, beat = q;
  if (e < 2) {
    beat = quarter << (2 - e);
  } else if (e > 2) {
    const std::int64_t step = std::int64_t(1) << (e - 2);
    // The quarter is rounded up until it splits into whole beats: 100 ticks with e = 5 need a
    // multiple of 8, giving 104 and a beat of 13.
    if (quarter % step != 0) quarter = (quarter & ~(step - 1)) + step;
    beat = quarter / step;
  }
  // A file's division holds at most 32767 ticks per quarter: a finer host renders at the largest
  // division that still divides into whole beats.
  if (quarter > kMaxDivision) {
    const std::int64_t step = e > 2 ? std::int64_t(1) << (e - 2) : 1;
    // For example, 40000 ticks with e = 3 become 32767 / 2 * 2 = 32766, with a beat of 16383.
    quarter = kMaxDivision / step * step;
    beat = e < 2 ? quarter << (2 - e) : quarter / step;
  }
  ticksPerQuarter_ = clamp32(quarter);
  ticksPerBeat_ = clamp32(beat);
  beatsPerMeasure_ = beats;
  exponent_ = e;
}

std::int32_t OfflineProcess::ToHostTicks(std::int32_t t, std::int32_t q) { return MulDiv64(t, ticksPerQuarter_, q); }

std::int32_t OfflineProcess::FromHostTicks(std::int32_t t, std::int32_t q) { return MulDiv64(t, q, ticksPerQuarter_); }

// Measures and beats count from 1, ticks from 0. With 480 ticks per beat and 4 beats, 2000 is 4
// beats and 80 ticks, so 2:1:80. Times before the second beat, negative ones included, stay in 1:1
// with the time as the tick.
void OfflineProcess::TicksToMbt(std::int32_t time, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) {
  std::int32_t m = 1, b = 1, t = time;
  if (time >= ticksPerBeat_) {
    t = time % ticksPerBeat_;
    const std::int32_t n = time / ticksPerBeat_;
    if (n < beatsPerMeasure_) {
      b = n + 1;
    } else {
      b = n % beatsPerMeasure_ + 1;
      m = n / beatsPerMeasure_ + 1;
    }
  }
  if (measure) *measure = m;
  if (beat) *beat = b;
  if (tick) *tick = t;
}

std::int32_t OfflineProcess::MbtToTicks(std::int32_t m, std::int32_t b, std::int32_t t) {
  // The inverse of TicksToMbt: 2:1:80 gives ((2 - 1) * 4 + 1 - 1) * 480 + 80 = 2000. The products
  // are 64-bit and clamped at the end.
  return clamp32(((std::int64_t(m) - 1) * beatsPerMeasure_ + b - 1) * ticksPerBeat_ + t);
}

void OfflineProcess::Emit(const mfx::MfxEvent& event) {
  // Once the limit is passed all further events are dropped, and WriteSmf reports the overflow
  // instead of writing a partial file.
  if (!current_ || overflow_) return;
  shared::MidiMessage m;
  if (!m.FromMfxEvent(event)) return;
  const bool note = event.kind == mfx::MfxNote;
  // At least one delta byte and the message per entry.
  bytes_ += (twoDataBytes(m.status) ? 4 : 3) * (note ? 2 : 1);
  if (bytes_ > shared::kSmfMaxFileBytes) {
    overflow_ = true;
    return;
  }
  current_->push_back(
      Entry{event.time, ++sequence_, std::uint8_t(m.status), std::uint8_t(m.data1), std::uint8_t(m.data2)});
  // The note-off gets a negative order, so at equal times it sorts ahead of every note-on. A key
  // that ends at 480 and is struck again at 480 is thus released first and the new note is not cut
  // off.
  if (note)
    current_->push_back(Entry{clamp32(std::int64_t(event.time) + event.duration), -++sequence_,
                              std::uint8_t(0x80 | (m.status & 0x0F)), std::uint8_t(m.data1), std::uint8_t(m.data2)});
}

void OfflineProcess::renderSlice(LoopSlice& slice, std::int32_t from, std::int32_t thru) {
  // The counter is 64-bit, so adding a window near INT32_MAX cannot wrap round and repeat the
  // loop.
  for (std::int64_t w = from; w <= thru && !overflow_; w += kWindow)
    slice.Render(static_cast<std::int32_t>(w), static_cast<std::int32_t>(std::min<std::int64_t>(w + kWindow - 1, thru)),
                 *this);
}

shared::SmfStatus OfflineProcess::WriteConductor(shared::SmfHeader& h, int eventTracks) {
  using namespace shared;
  SmfInitHeader(h);
  h.format = 1;
  h.division = static_cast<std::uint16_t>(ticksPerQuarter_);
  // The conductor is a track of its own, so the header counts one more than the event tracks.
  h.trackCount = static_cast<std::uint16_t>(eventTracks + 1);
  SmfTrack* t = SmfAddTrack(h);
  if (!t) return kSmfNoMemory;
  // The last two bytes are 24 MIDI clocks per metronome click and 8 thirty-second notes per
  // quarter.
  const std::uint8_t meter[4] = {std::uint8_t(beatsPerMeasure_), std::uint8_t(exponent_), 24, 8};
  // Tempo is in hundredths of a beat per minute, the file wants microseconds per quarter: 60000 *
  // 100000 / 12000 = 500000 for 120. The clamp fits the three bytes of the event.
  const std::uint32_t micros =
      static_cast<std::uint32_t>(std::clamp<std::int64_t>(MulDiv64(60000, 100000, tempo_), 1, 0xFFFFFF));
  const std::uint8_t tempo[3] = {std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)};
  if (SmfStatus s = putMeta(*t, 0x58, meter, 4)) return s;
  if (SmfStatus s = putMeta(*t, 0x51, tempo, 3)) return s;
  return putMeta(*t, 0x2F, nullptr, 0);
}

shared::SmfStatus OfflineProcess::WriteTrack(shared::SmfHeader& h, EventList& list, const std::string& name) {
  using namespace shared;
  SmfTrack* t = SmfAddTrack(h);
  if (!t) return kSmfNoMemory;
  if (!name.empty()) {
    std::string text = name;
    std::replace(text.begin(), text.end(), ' ', '_');
    std::replace(text.begin(), text.end(), '-', '_');
    if (SmfStatus s = putMeta(*t, 0x03, reinterpret_cast<const std::uint8_t*>(text.data()),
                              static_cast<std::uint32_t>(text.size())))
      return s;
  }
  std::sort(list.begin(), list.end(),
            [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.order < b.order; });
  // The first delta counts from the start of the render, so silence before the first event is
  // kept.
  std::int64_t previous = renderStart_;
  std::uint32_t& pos = t->length;
  for (const Entry& e : list) {
    // 0x0FFFFFFF is the largest value a variable-length number can hold in a MIDI file.
    const std::int64_t delta = std::clamp<std::int64_t>(e.time - previous, 0, 0x0FFFFFFF);
    previous = std::max<std::int64_t>(previous, e.time);
    if (SmfStatus s = SmfPutVarLen(*t, pos, static_cast<std::uint32_t>(delta))) return s;
    if (SmfStatus s = SmfPutMessage(*t, pos, MidiMessage{e.status, e.data1, e.data2})) return s;
  }
  return putMeta(*t, 0x2F, nullptr, 0);
}

// ---- one track

SingleTrackProcess::SingleTrackProcess(std::array<LoopSlice*, 6> slices, std::int32_t tempo, std::int32_t q,
                                       std::int32_t beats, std::int32_t e)
    : OfflineProcess(tempo, q, beats, e), slices_(slices) {}

void SingleTrackProcess::Render(std::int32_t from, std::int32_t thru) {
  renderStart_ = from;
  current_ = &list_;
  for (LoopSlice* s : slices_)
    if (s) renderSlice(*s, from, thru);
}

shared::SmfStatus SingleTrackProcess::WriteSmf(shared::CUniStream& stream) {
  if (overflowed()) return shared::kSmfNoMemory;
  shared::SmfHeader h;
  shared::SmfStatus s = WriteConductor(h, 1);
  if (s == shared::kSmfOk) s = WriteTrack(h, list_, {});
  if (s == shared::kSmfOk) s = shared::SmfWriteStream(h, stream);
  // Releases the entries, so a second write needs a new Render.
  list_ = EventList();
  return s;
}

// ---- one track per slice

MultiTrackProcess::MultiTrackProcess(std::array<LoopSlice*, 6> slices, std::int32_t tempo, std::int32_t q,
                                     std::int32_t beats, std::int32_t e)
    : OfflineProcess(tempo, q, beats, e), slices_(slices) {}

void MultiTrackProcess::Render(std::int32_t from, std::int32_t thru) {
  renderStart_ = from;
  for (std::size_t i = 0; i < slices_.size(); ++i) {
    // Switching the target list is what sorts the events by slice, as Emit does not know who is
    // calling.
    current_ = &lists_[i];
    if (slices_[i]) renderSlice(*slices_[i], from, thru);
  }
  current_ = nullptr;
}

shared::SmfStatus MultiTrackProcess::WriteSmf(shared::CUniStream& stream) {
  if (overflowed()) return shared::kSmfNoMemory;
  shared::SmfHeader h;
  shared::SmfStatus s = WriteConductor(h, static_cast<int>(slices_.size()));
  // An absent slice still gets an empty track, because the header has already announced one per
  // slot.
  for (std::size_t i = 0; i < slices_.size() && s == shared::kSmfOk; ++i)
    s = WriteTrack(h, lists_[i], slices_[i] ? slices_[i]->PatternTitle() : std::string());
  if (s == shared::kSmfOk) s = shared::SmfWriteStream(h, stream);
  for (auto& l : lists_) l = EventList();
  return s;
}

// ---- the filter's drag-out

std::int32_t Tabrix::LoopLengthTicks(std::int32_t time) {
  Lock lock(mutex_);
  const mfx::HostServices* host = host_.get();
  if (!host) return 0;
  const std::int32_t q = host->tempo->TicksPerQuarter();
  if (q <= 0) return 0;
  std::int32_t first = 0, beats = 4, e = 2;
  if (com::FAILED(host->meter->GetMeterAt(host->meter->MeterIndexAt(time), &first, &beats, &e)) || beats < 1 || e < 0 ||
      e > 7) {
    beats = 4;
    e = 2;
  }
  // A quarter times 4 is a whole note, halved e times: with 480 ticks and e = 3 a beat is 240, so
  // 6/8 gives 1440 per measure, times the drag length in measures.
  const std::int64_t perBeat = (std::int64_t(q) * 4) >> e;
  return clamp32(perBeat * beats * dragLength_.load());
}

com::HRESULT Tabrix::RenderLoop(shared::CUniStream& stream) {
  // Every slice is dereferenced further down, so a filter without its full set stops here.
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  // Asked before the lock: the host may call filters under its own lock while it answers.
  const std::int32_t position = HostPosition();
  Lock lock(mutex_);
  const mfx::HostServices* host = host_.get();
  if (!host) return com::E_UNEXPECTED;
  std::int32_t q = host->tempo->TicksPerQuarter();
  if (q <= 0) q = 480;
  std::int32_t start = 0, tempo = 12000;
  if (com::FAILED(host->tempo->GetTempoAt(0, &start, &tempo))) tempo = 12000;
  std::int32_t first = 0, beats = 4, e = 2;
  if (com::FAILED(host->meter->GetMeterAt(host->meter->MeterIndexAt(0), &first, &beats, &e))) {
    beats = 4;
    e = 2;
  }
  std::array<LoopSlice*, 6> slices{};
  // Plain pointers suffice: the lock is held until the process is done, and the filter keeps
  // owning the slices.
  for (std::size_t i = 0; i < slices.size(); ++i) slices[i] = slices_[i].get();
  std::unique_ptr<OfflineProcess> process;
  if (multiTrack_.load()) process = std::make_unique<MultiTrackProcess>(slices, tempo, q, beats, e);
  else process = std::make_unique<SingleTrackProcess>(slices, tempo, q, beats, e);
  // The host's length on the render's time line (which may be coarser than the host's).
  const std::int32_t length = MulDiv64(LoopLengthTicks(position), process->ticksPerQuarter(), q);
  // Render includes its end, hence length - 1; otherwise events on the following loop's first tick
  // would be written too. With length 0 nothing is rendered and the file holds no notes.
  if (length > 0) process->Render(0, length - 1);
  // The render left the slices' repetition memory on the off-line time line.
  for (auto& s : slices_) s->ResetLoopCache();
  const shared::SmfStatus status = process->WriteSmf(stream);
  if (status == shared::kSmfOk) return com::S_OK;
  return status == shared::kSmfNoMemory ? com::E_OUTOFMEMORY : com::E_FAIL;
}

}  // namespace zk::tabrix
