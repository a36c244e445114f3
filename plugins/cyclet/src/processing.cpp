#include "zk/cyclet/processing.h"

#include <algorithm>
#include <limits>

namespace zk::cyclet {

namespace {

bool dropped(const mfx::MfxEvent& e) {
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

std::int64_t scale(std::int64_t tick, std::int32_t ppq, std::int32_t patternPpq) { return tick * ppq / patternPpq; }

// The first pattern tick whose host time is at or after `d` ticks into a repetition.
std::int64_t firstTickAtOrAfter(std::int64_t d, std::int32_t ppq, std::int32_t patternPpq) {
  if (d <= 0) return 0;
  return (d * patternPpq + ppq - 1) / ppq;
}

}  // namespace

std::int32_t hostPpq(mfx::IHostTempoClock* clock) {
  std::int32_t ppq = clock ? clock->TicksPerQuarter() : 120;
  return ppq < 1 ? 120 : ppq;
}

void playSlice(const CMidiTrack& p, PlayState& st, std::int32_t from, std::int32_t thru, std::int32_t ppq,
               mfx::IHostMeterService* meter, std::int32_t offset, std::uint32_t settings, mfx::IHostEventQueue* out) {
  const auto& events = p.events;
  if (p.length <= 0 || events.empty() || p.ppq < 1 || !out) return;
  if (st.ppq != ppq) st = PlayState{0, 0, 0, false, ppq};

  // The repetition that holds `from`: repetitions follow one another from the song's start, so a
  // known one is stepped on from, never from 0 again.
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(from) - offset, 0);
  if (!st.valid || h < st.previousStart) st.loopStart = st.previousStart = 0;
  else if (h < st.loopStart) st.loopStart = st.previousStart;
  st.valid = true;
  for (;;) {
    const std::int32_t next = p.NextLoopStart(meter, ppq, st.loopStart);
    if (next <= st.loopStart || next > h) break;
    st.previousStart = st.loopStart;
    st.loopStart = next;
  }
  const std::int64_t pos = firstTickAtOrAfter(h - st.loopStart, ppq, p.ppq);
  auto first = std::lower_bound(events.begin(), events.end(), pos,
                                [](const shared::TrackEvent& e, std::int64_t t) { return e.tick < t; });
  st.cursor = static_cast<std::size_t>(first - events.begin());

  const std::uint16_t channel = settingsChannel(settings);
  const std::uint8_t port = static_cast<std::uint8_t>(settingsPort(settings));
  for (;;) {
    if (st.cursor >= events.size()) {
      // This repetition is done: the next one begins.
      const std::int32_t next = p.NextLoopStart(meter, ppq, st.loopStart);
      if (next <= st.loopStart) return;  // no later bar fits in the song's time
      st.previousStart = st.loopStart;
      st.loopStart = next;
      st.cursor = 0;
    }
    const shared::TrackEvent& e = events[st.cursor];
    const std::int64_t t = scale(e.tick, ppq, p.ppq) + st.loopStart + offset;
    if (t > thru) return;  // stays on this event for the next slice
    mfx::MfxEvent ev = e.event;
    ev.time = static_cast<std::int32_t>(std::max<std::int64_t>(t, std::numeric_limits<std::int32_t>::min()));
    if (ev.kind == mfx::MfxNote) {
      const std::int64_t end = std::int64_t(e.tick) + std::max(p.NoteDuration(e), 0);
      ev.duration = static_cast<std::int32_t>(std::min<std::int64_t>(scale(end, ppq, p.ppq) - scale(e.tick, ppq, p.ppq),
                                                                     std::numeric_limits<std::int32_t>::max()));
    }
    ev.port = port;
    if (channel != 0xFFFF && ev.kind >= mfx::MfxNote && ev.kind <= mfx::MfxPitchWheel)
      ev.channel = static_cast<std::uint8_t>(channel & 0x0F);
    if (!dropped(ev)) out->Add(&ev);
    ++st.cursor;
  }
}

}  // namespace zk::cyclet
