#include "zk/mfxhost/render.h"

#include <algorithm>
#include <queue>

namespace zk::mfxhost {

using mfx::MfxEvent;

std::uint32_t shortMessageOf(const MfxEvent& e) {
  std::uint32_t ch = e.channel & 0x0F;
  auto msg = [](std::uint32_t s, std::uint32_t d1, std::uint32_t d2) { return s | ((d1 & 0x7F) << 8) | ((d2 & 0x7F) << 16); };
  switch (e.kind) {
    case mfx::MfxNote: return msg(0x90 | ch, e.data1, e.data2);
    case mfx::MfxKeyAftertouch: return msg(0xA0 | ch, e.data1, e.data2);
    case mfx::MfxController: return msg(0xB0 | ch, e.data1, e.data2);
    case mfx::MfxProgramChange: return msg(0xC0 | ch, e.data1, 0);
    case mfx::MfxChannelAftertouch: return msg(0xD0 | ch, e.data1, 0);
    case mfx::MfxPitchWheel: {
      int v = std::clamp(int(e.wheel) + 8192, 0, 16383);
      return msg(0xE0 | ch, std::uint32_t(v) & 0x7F, std::uint32_t(v) >> 7);
    }
    default: return 0;
  }
}

bool eventOfShortMessage(std::uint32_t m, MfxEvent& e) {
  std::uint8_t status = std::uint8_t(m), d1 = std::uint8_t(m >> 8) & 0x7F, d2 = std::uint8_t(m >> 16) & 0x7F;
  e = MfxEvent{};
  e.channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x90:
      if (d2 == 0) return false;
      e.kind = mfx::MfxNote; e.data1 = d1; e.data2 = d2; return true;
    case 0xA0: e.kind = mfx::MfxKeyAftertouch; e.data1 = d1; e.data2 = d2; return true;
    case 0xB0: e.kind = mfx::MfxController; e.data1 = d1; e.data2 = d2; return true;
    case 0xC0: e.kind = mfx::MfxProgramChange; e.data1 = d1; e.bank = -1; return true;
    case 0xD0: e.kind = mfx::MfxChannelAftertouch; e.data1 = d1; return true;
    case 0xE0: e.kind = mfx::MfxPitchWheel; e.wheel = std::int16_t(((d2 << 7) | d1) - 8192); return true;
    default: return false;
  }
}

void splitTrack(const SmfTrack& track, std::uint8_t port, EventList& events, SmfTrack& rest) {
  events.clear();
  events.reserve(track.events.size());
  rest = SmfTrack{};
  rest.endTick = track.endTick;
  // Host events of the current tick so far, to place each passed-by event among them again.
  std::uint32_t tick = 0, hostsAtTick = 0;
  auto passBy = [&](std::uint32_t at) {
    rest.hostsBefore.push_back(at == tick ? hostsAtTick : 0);
  };
  // Open notes per channel and key, oldest first: a list through `next` over indexes into events.
  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> head(16 * 128, kNone), tail(16 * 128, kNone);
  std::vector<std::int32_t> next(track.events.size());
  for (const SmfEvent& s : track.events) {
    if (s.status >= 0xF0) {
      passBy(s.tick);
      if (s.status == 0xFF)
        rest.addMeta(s.tick, s.data1, track.payload(s));
      else
        rest.addSysex(s.tick, s.status, track.payload(s));
      continue;
    }
    std::uint8_t type = s.status & 0xF0;
    std::size_t slot = (s.status & 0x0Fu) * 128u + s.data1;
    if (type == 0x80 || (type == 0x90 && s.data2 == 0)) {
      std::int32_t i = head[slot];
      if (i == kNone) {
        passBy(s.tick);
        rest.addChannel(s.tick, s.status, s.data1, s.data2);
        continue;
      }
      MfxEvent& n = events[static_cast<std::size_t>(i)];
      n.duration = static_cast<std::int32_t>(s.tick) - n.time;
      n.releaseVelocity = type == 0x80 ? s.data2 : 0;
      head[slot] = next[static_cast<std::size_t>(i)];
      if (head[slot] == kNone) tail[slot] = kNone;
      continue;
    }
    MfxEvent e;
    eventOfShortMessage(std::uint32_t(s.status) | (std::uint32_t(s.data1) << 8) | (std::uint32_t(s.data2) << 16), e);
    e.time = static_cast<std::int32_t>(s.tick);
    e.port = port;
    if (s.tick != tick) tick = s.tick, hostsAtTick = 0;
    ++hostsAtTick;
    std::int32_t index = static_cast<std::int32_t>(events.size());
    if (e.kind == mfx::MfxNote) {
      e.duration = -1;  // until its note-off
      next[static_cast<std::size_t>(index)] = kNone;
      if (tail[slot] == kNone)
        head[slot] = index;
      else
        next[static_cast<std::size_t>(tail[slot])] = index;
      tail[slot] = index;
    }
    events.push_back(e);
  }
  for (std::size_t slot = 0; slot < head.size(); ++slot)
    for (std::int32_t i = head[slot]; i != kNone; i = next[static_cast<std::size_t>(i)])
      events[static_cast<std::size_t>(i)].duration = static_cast<std::int32_t>(track.endTick) - events[static_cast<std::size_t>(i)].time;
}

namespace {
constexpr std::int64_t kMaxRenderSlices = 20'000'000;

struct PendingOff {
  std::int64_t tick;
  std::uint64_t seq;
  std::uint8_t status, key, velocity;
  bool operator>(const PendingOff& o) const { return tick != o.tick ? tick > o.tick : seq > o.seq; }
};
}  // namespace

void mergeTrack(EventList& events, const SmfTrack& rest, SmfTrack& out) {
  out = SmfTrack{};
  std::size_t notes = 0;
  for (const MfxEvent& e : events) notes += e.kind == mfx::MfxNote;
  out.events.reserve(events.size() + notes + rest.events.size());
  out.blob.reserve(rest.blob.size());
  auto byTime = [](const MfxEvent& a, const MfxEvent& b) { return a.time < b.time; };
  if (!std::is_sorted(events.begin(), events.end(), byTime)) std::stable_sort(events.begin(), events.end(), byTime);

  std::priority_queue<PendingOff, std::vector<PendingOff>, std::greater<PendingOff>> offs;
  std::uint64_t seq = 0;
  std::size_t h = 0, r = 0;
  std::uint32_t last = 0;
  // Host events written at hostTick so far: a passed-by event of that tick follows as many of them
  // as came before it in the input.
  std::int64_t hostTick = -1;
  std::uint32_t hostsAtTick = 0;
  constexpr std::int64_t kNever = INT64_MAX;
  auto clampTick = [](std::int64_t t) { return std::clamp<std::int64_t>(t, 0, kMaxSmfTick); };
  while (true) {
    while (h < events.size() && shortMessageOf(events[h]) == 0) ++h;
    const std::int64_t th = h < events.size() ? clampTick(events[h].time) : kNever;
    const std::int64_t tr = r < rest.events.size() ? std::int64_t(rest.events[r].tick) : kNever;
    const std::int64_t to = offs.empty() ? kNever : clampTick(offs.top().tick);
    const std::int64_t t = std::min({th, tr, to});
    if (t == kNever) break;
    if (to == t) {  // note-offs first at a tick
      const PendingOff& p = offs.top();
      out.addChannel(static_cast<std::uint32_t>(t), p.status, p.key, p.velocity);
      offs.pop();
    } else if (tr == t && (th != t || rest.before(r) <= (hostTick == t ? hostsAtTick : 0u))) {
      const SmfEvent& s = rest.events[r++];
      if (s.status == 0xFF)
        out.addMeta(s.tick, s.data1, rest.payload(s));
      else if (s.status >= 0xF0)
        out.addSysex(s.tick, s.status, rest.payload(s));
      else
        out.addChannel(s.tick, s.status, s.data1, s.data2);
    } else {
      const MfxEvent& e = events[h++];
      const std::uint32_t msg = shortMessageOf(e);
      out.addChannel(static_cast<std::uint32_t>(t), std::uint8_t(msg), std::uint8_t(msg >> 8), std::uint8_t(msg >> 16));
      if (hostTick != t) hostTick = t, hostsAtTick = 0;
      ++hostsAtTick;
      if (e.kind == mfx::MfxNote)
        offs.push(PendingOff{t + std::max<std::int32_t>(e.duration, 0), seq++, std::uint8_t(0x80 | (e.channel & 0x0F)),
                             std::uint8_t(e.data1 & 0x7F), std::uint8_t(e.releaseVelocity & 0x7F)});
    }
    last = static_cast<std::uint32_t>(t);
  }
  out.endTick = std::max(rest.endTick, last);
}

bool renderSmf(const SmfFile& in, const ChainMaker& makeChain, const RenderOptions& options, SmfFile& out,
               std::string& error) {
  out = SmfFile{};
  out.format = in.format;
  out.division = in.division;
  auto maps = std::make_shared<SongMaps>(mapsFromSmf(in));
  if (options.tempoBpm > 0) maps->tempo.setTempo(options.tempoBpm);
  std::shared_ptr<const SongMaps> shared = maps;

  std::uint32_t songEnd = 0;
  for (const SmfTrack& t : in.tracks) songEnd = std::max(songEnd, t.endTick);

  std::int64_t slices = maps->tempo.ticksToUs(static_cast<std::int32_t>(songEnd)) / 1000 / std::max(options.sliceMs, 1);
  if (slices > kMaxRenderSlices) {
    error = "The song is too long to render in slices of " + std::to_string(options.sliceMs) + " ms.";
    return false;
  }
  ServiceSet services = options.services;
  EventList events;
  EventQueue output;
  for (std::size_t ti = 0; ti < in.tracks.size(); ++ti) {
    FilterChain chain;
    if (!makeChain(ti, chain, error)) return false;
    auto context = com::ComPtr<HostContext>::attach(HostContext::create(shared, services));
    chain.connect(context.get());
    context.reset();

    SmfTrack rest;
    splitTrack(in.tracks[ti], 0, events, rest);
    Transport transport(chain, shared);
    transport.setSliceMs(options.sliceMs);
    transport.setEvents(std::move(events));
    events = {};

    output.clear();
    output.events().reserve(transport.events().size() + 16);
    transport.beginPlay(0, output);
    while (transport.processNext(output).thru < static_cast<std::int32_t>(songEnd)) {
    }
    transport.endPlay(output);
    chain.disconnect();

    SmfTrack track;
    mergeTrack(output.events(), rest, track);
    out.tracks.push_back(std::move(track));
  }
  return true;
}

}  // namespace zk::mfxhost
