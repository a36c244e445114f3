/*
 * Renders a song offline by sending chosen tracks through filter chains and copying the others. A
 * track is split into host events, whose notes carry durations, and the rest, such as metas and
 * sysex; the host events run through the chain in time slices, and a merge puts the output and the
 * rest back in tick order with note-offs made anew. Both entry points share one loop over the
 * tracks and differ in where a track's chain comes from: one builds it on demand, the other takes
 * it from the caller. On failure they return false with an error text and an empty song.
 */
#include "zk/mfxhost/render.h"

#include <algorithm>
#include <memory>
#include <queue>

namespace zk::mfxhost {

using mfx::MfxEvent;

// Packs the status into the low byte, data 1 from bit 8 and data 2 from bit 16: key 60 with
// velocity 100 on channel 2 gives 0x643C92. A result of 0 means the event has no channel message;
// mergeTrack relies on that to skip such events.
std::uint32_t shortMessageOf(const MfxEvent& e) {
  std::uint32_t ch = e.channel & 0x0F;
  auto msg = [](std::uint32_t s, std::uint32_t d1, std::uint32_t d2) {
    return s | ((d1 & 0x7F) << 8) | ((d2 & 0x7F) << 16);
  };
  switch (e.kind) {
    case mfx::MfxNote: return msg(0x90 | ch, e.data1, e.data2);
    case mfx::MfxKeyAftertouch: return msg(0xA0 | ch, e.data1, e.data2);
    case mfx::MfxController: return msg(0xB0 | ch, e.data1, e.data2);
    case mfx::MfxProgramChange: return msg(0xC0 | ch, e.data1, 0);
    case mfx::MfxChannelAftertouch: return msg(0xD0 | ch, e.data2, 0);  // the record holds pressure in data 2
    case mfx::MfxPitchWheel: {
      // Moves the signed wheel to the 14-bit range of MIDI, where 8192 is the centre: wheel 0
      // becomes 8192, sent as low part 0 and high part 64. Values outside the range are clamped so
      // they cannot wrap round.
      int v = std::clamp(int(e.wheel) + 8192, 0, 16383);
      return msg(0xE0 | ch, std::uint32_t(v) & 0x7F, std::uint32_t(v) >> 7);
    }
    default: return 0;
  }
}

// The reverse of shortMessageOf. It returns false for note-offs, for note-ons with velocity 0 and
// for other statuses, because a host note needs a duration that one message cannot give. The event
// is reset in any case, with its channel filled in.
bool eventOfShortMessage(std::uint32_t m, MfxEvent& e) {
  std::uint8_t status = std::uint8_t(m), d1 = std::uint8_t(m >> 8) & 0x7F, d2 = std::uint8_t(m >> 16) & 0x7F;
  e = MfxEvent{};
  e.channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x90:
      if (d2 == 0) return false;
      e.kind = mfx::MfxNote;
      e.data1 = d1;
      e.data2 = d2;
      return true;
    case 0xA0:
      e.kind = mfx::MfxKeyAftertouch;
      e.data1 = d1;
      e.data2 = d2;
      return true;
    case 0xB0:
      e.kind = mfx::MfxController;
      e.data1 = d1;
      e.data2 = d2;
      return true;
    case 0xC0:
      e.kind = mfx::MfxProgramChange;
      e.data1 = d1;
      // A program change message carries no bank, so the field gets -1, which is not a bank
      // number.
      e.bank = -1;
      return true;
    case 0xD0:
      e.kind = mfx::MfxChannelAftertouch;
      e.data2 = d1;
      return true;
    case 0xE0:
      e.kind = mfx::MfxPitchWheel;
      e.wheel = std::int16_t(((d2 << 7) | d1) - 8192);
      return true;
    default: return false;
  }
}

// Turns a track into host events with note durations and puts what the filters do not receive into
// rest. A note-off closes the oldest open note of its channel and key; one without an open note is
// kept in rest, so it is not lost when the track is merged again.
void splitTrack(const SmfTrack& track, std::uint8_t port, EventList& events, SmfTrack& rest) {
  events.clear();
  events.reserve(track.events.size());
  rest = SmfTrack{};
  rest.endTick = track.endTick;
  // Host events of the current tick so far, to place each passed-by event among them again.
  std::uint32_t tick = 0, hostsAtTick = 0;
  // Has to run once for each event added to rest, so that the two lists stay in step. The count
  // belongs to the tick of the latest host event; at a later tick no host event has come yet,
  // hence 0.
  auto passBy = [&](std::uint32_t at) { rest.hostsBefore.push_back(at == tick ? hostsAtTick : 0); };
  // Open notes per channel and key, oldest first: a list through `next` over indexes into events.
  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> head(16 * 128, kNone), tail(16 * 128, kNone);
  // Links are indexes, not pointers. There can be no more host events than input events, so this
  // size suffices.
  std::vector<std::int32_t> next(track.events.size());
  for (const SmfEvent& s : track.events) {
    if (s.status >= 0xF0) {
      passBy(s.tick);
      if (s.status == 0xFF) rest.addMeta(s.tick, s.data1, track.payload(s));
      else rest.addSysex(s.tick, s.status, track.payload(s));
      continue;
    }
    std::uint8_t type = s.status & 0xF0;
    // One slot per channel and key: channel 2, key 60 gives 2 * 128 + 60 = 316. Data 1 must be
    // below 128, or the slot would fall into the next channel's range.
    std::size_t slot = (s.status & 0x0Fu) * 128u + s.data1;
    if (type == 0x80 || (type == 0x90 && s.data2 == 0)) {
      std::int32_t i = head[slot];
      if (i == kNone) {
        passBy(s.tick);
        rest.addChannel(s.tick, s.status, s.data1, s.data2);
        continue;
      }
      MfxEvent& n = events[static_cast<std::size_t>(i)];
      // Oldest first: with notes on one key at ticks 0 and 100 and note-offs at 120 and 240, the
      // durations are 120 and 140.
      n.duration = static_cast<std::int32_t>(s.tick) - n.time;
      // A note-on with velocity 0 ends a note too but carries no release velocity, so 0 is stored.
      n.releaseVelocity = type == 0x80 ? s.data2 : 0;
      head[slot] = next[static_cast<std::size_t>(i)];
      // When the list runs empty the tail must be cleared as well; otherwise the next note would
      // be linked behind a closed one and its note-off would not find it from the head.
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
      if (tail[slot] == kNone) head[slot] = index;
      else next[static_cast<std::size_t>(tail[slot])] = index;
      tail[slot] = index;
    }
    events.push_back(e);
  }
  // Notes still open last until the track's end tick. Without this pass their duration would stay
  // at -1.
  for (std::size_t slot = 0; slot < head.size(); ++slot)
    for (std::int32_t i = head[slot]; i != kNone; i = next[static_cast<std::size_t>(i)])
      events[static_cast<std::size_t>(i)].duration =
          static_cast<std::int32_t>(track.endTick) - events[static_cast<std::size_t>(i)].time;
}

std::int32_t maxBankOf(std::int32_t bankSelectMethod) {
  return bankSelectMethod == kBankController0 || bankSelectMethod == kBankController32 ? 127 : 16383;
}

// Builds the messages that set up a channel; negative fields are left out, and a channel outside 0
// to 15 gives an empty list. The bank goes before the program change because a synthesizer applies
// a bank select at the next program change. For the same reason a bank without a patch sends
// nothing.
std::vector<std::uint32_t> setupMessages(const TrackSetup& s) {
  std::vector<std::uint32_t> out;
  if (s.channel < 0 || s.channel > 15) return out;
  const std::uint32_t ch = static_cast<std::uint32_t>(s.channel);
  auto msg = [](std::uint32_t status, std::int32_t d1, std::int32_t d2) {
    return status | (std::uint32_t(d1 & 0x7F) << 8) | (std::uint32_t(d2 & 0x7F) << 16);
  };
  if (s.patch >= 0) {
    if (s.bank >= 0) {
      const std::int32_t bank = std::min(s.bank, maxBankOf(s.bankSelectMethod));
      switch (s.bankSelectMethod) {
        case kBankControllers0And32:
          // The 14-bit bank is split into two 7-bit parts: bank 300 sends 2 on controller 0 and 44
          // on controller 32, as msg masks the second value to its low 7 bits. With one controller
          // alone, 300 is limited to 127.
          out.push_back(msg(0xB0 | ch, 0, bank >> 7));
          out.push_back(msg(0xB0 | ch, 32, bank));
          break;
        case kBankController0: out.push_back(msg(0xB0 | ch, 0, bank)); break;
        case kBankController32: out.push_back(msg(0xB0 | ch, 32, bank)); break;
        default: break;
      }
    }
    out.push_back(msg(0xC0 | ch, s.patch, 0));
  }
  if (s.volume >= 0) out.push_back(msg(0xB0 | ch, 7, s.volume));
  if (s.pan >= 0) out.push_back(msg(0xB0 | ch, 10, s.pan));
  return out;
}

namespace {
constexpr std::int64_t kMaxRenderSlices = 20'000'000;

// A note-off waiting to be written. The queue's top is the one with the lowest tick, and among
// equal ticks the one whose note was written first.
struct PendingOff {
  std::int64_t tick;
  std::uint64_t seq;
  std::uint8_t status, key, velocity;
  bool operator>(const PendingOff& o) const { return tick != o.tick ? tick > o.tick : seq > o.seq; }
};
}  // namespace

// Merges three streams by tick: host events, the passed-by events of rest, and note-offs made from
// the durations of notes already written. The host events are sorted in place, so a caller that
// needs its list unchanged passes a copy. Ticks are clamped to 0 through kMaxSmfTick.
void mergeTrack(EventList& events, const SmfTrack& rest, SmfTrack& out, std::int64_t noteEnd) {
  out = SmfTrack{};
  std::size_t notes = 0;
  for (const MfxEvent& e : events) notes += e.kind == mfx::MfxNote;
  out.events.reserve(events.size() + notes + rest.events.size());
  out.blob.reserve(rest.blob.size());
  auto byTime = [](const MfxEvent& a, const MfxEvent& b) { return a.time < b.time; };
  // Filters may add events out of time order. The stable sort keeps events of one tick in the
  // order they were added, which matters for a controller sent just before a note.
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
    // A key struck again at the tick where it ends is thus released first, and the new note is not
    // cut off by the old note's end.
    if (to == t) {  // note-offs first at a tick
      const PendingOff& p = offs.top();
      out.addChannel(static_cast<std::uint32_t>(t), p.status, p.key, p.velocity);
      offs.pop();
    } else if (tr == t && (th != t || rest.before(r) <= (hostTick == t ? hostsAtTick : 0u))) {
      // An event that had two host events before it waits until two have been written at this
      // tick. If the filters put out fewer, it goes as soon as no host event is left at the tick.
      const SmfEvent& s = rest.events[r++];
      if (s.status == 0xFF) out.addMeta(s.tick, s.data1, rest.payload(s));
      else if (s.status >= 0xF0) out.addSysex(s.tick, s.status, rest.payload(s));
      else out.addChannel(s.tick, s.status, s.data1, s.data2);
    } else {
      const MfxEvent& e = events[h++];
      const std::uint32_t msg = shortMessageOf(e);
      out.addChannel(static_cast<std::uint32_t>(t), std::uint8_t(msg), std::uint8_t(msg >> 8), std::uint8_t(msg >> 16));
      if (hostTick != t) hostTick = t, hostsAtTick = 0;
      ++hostsAtTick;
      // The note-off is queued at the note's end but not past noteEnd, nor before the note itself.
      // With noteEnd 1000, a note at 900 of length 200 ends at 1000, and a note at 1100 ends at
      // 1100. Negative durations count as 0.
      if (e.kind == mfx::MfxNote)
        offs.push(PendingOff{std::max(t, std::min(t + std::max<std::int32_t>(e.duration, 0), noteEnd)), seq++,
                             std::uint8_t(0x80 | (e.channel & 0x0F)), std::uint8_t(e.data1 & 0x7F),
                             std::uint8_t(e.releaseVelocity & 0x7F)});
    }
    last = static_cast<std::uint32_t>(t);
  }
  // The end never comes before the last event written, even if filters played past the input's
  // end.
  out.endTick = std::max(rest.endTick, last);
}

bool holdsChannelEvents(const SmfTrack& track) {
  return std::any_of(track.events.begin(), track.events.end(), [](const SmfEvent& e) { return e.status < 0xF0; });
}

// The latest end of the tracks and of atLeast, limited to the highest tick a song file can hold;
// negative values of atLeast count as 0.
std::int32_t songEndOf(const SmfFile& in, std::int32_t atLeast) {
  std::int64_t end = std::max<std::int32_t>(atLeast, 0);
  for (const SmfTrack& t : in.tracks) end = std::max<std::int64_t>(end, t.endTick);
  return static_cast<std::int32_t>(std::min<std::int64_t>(end, kMaxSmfTick));
}

namespace {

// The tracks the chain sits on: the chosen ones, else every track that holds channel events; in a
// song without any, its empty tracks (a frame for filters that play on their own). Never a track of
// metas alone unless chosen.
bool chosenTracks(const SmfFile& in, const RenderOptions& options, std::vector<bool>& on, std::string& error) {
  on.assign(in.tracks.size(), false);
  for (std::size_t t : options.tracks) {
    if (t >= in.tracks.size()) {
      error = "The song has no track " + std::to_string(t + 1) + " (it has " + std::to_string(in.tracks.size()) + ").";
      return false;
    }
    on[t] = true;
  }
  if (!options.tracks.empty()) return true;
  bool any = false;
  for (std::size_t t = 0; t < in.tracks.size(); ++t) {
    on[t] = holdsChannelEvents(in.tracks[t]);
    any = any || on[t];
  }
  if (!any)
    for (std::size_t t = 0; t < in.tracks.size(); ++t) {
      on[t] = in.tracks[t].events.empty();
      any = any || on[t];
    }
  if (!any) {
    error = "The song holds only meta events: name the track for the filters with --track.";
    return false;
  }
  return true;
}

// One track through a connected chain, slice by slice from tick 0 to the song's end.
// A track the chain plays lasts at least the song's set length (lengthEnd).
void renderTrack(const SmfTrack& in, FilterChain& chain, std::shared_ptr<const SongMaps> maps, int sliceMs,
                 std::int32_t songEnd, std::int32_t lengthEnd, SmfTrack& out) {
  EventList events;
  SmfTrack rest;
  splitTrack(in, 0, events, rest);
  Transport transport(chain, std::move(maps));
  transport.setSliceMs(sliceMs);
  transport.setEvents(std::move(events));
  EventQueue output;
  output.events().reserve(transport.events().size() + 16);
  transport.beginPlay(0, output);
  // The song's ticks are 0..songEnd - 1 (its end is where the next bar would begin): the last slice
  // ends there, whatever the slice length.
  const std::int32_t last = songEnd - 1;
  // The slice is processed before the test, so the chain gets at least one even when the song's
  // end is 0.
  while (transport.processNext(output, last).thru < last) {}
  // What the filters send when play stops goes into the same queue, so this has to come before the
  // merge.
  transport.endPlay(output);
  // What the filters leave sounding at the song's end stops there.
  mergeTrack(output.events(), rest, out, songEnd);
  out.endTick = std::max(out.endTick, static_cast<std::uint32_t>(std::max(lengthEnd, 0)));
}

// A silent track keeps its metas alone; the setup goes in at tick 0, after the metas that open it.
void applyOutput(const TrackOutput& o, SmfTrack& track) {
  // Sysex goes too, as its status is not 0xFF. The end tick stays, so a silent track keeps its
  // length.
  if (!o.audible) std::erase_if(track.events, [](const SmfEvent& e) { return e.status != 0xFF; });
  if (o.setup.empty()) return;
  auto at = std::find_if(track.events.begin(), track.events.end(),
                         [](const SmfEvent& e) { return e.tick > 0 || e.status != 0xFF; });
  std::vector<SmfEvent> setup;
  for (std::uint32_t m : o.setup)
    setup.push_back(SmfEvent{0, std::uint8_t(m), std::uint8_t(m >> 8), std::uint8_t(m >> 16), 0, 0});
  track.events.insert(at, setup.begin(), setup.end());
}

// Handles the tracks in order and asks chainOf for a chain just before it is used, so that a chain
// can be built then and the previous one dropped. On failure out may hold some tracks already;
// both callers clear it.
bool renderChains(const SmfFile& in, const std::vector<bool>& on,
                  const std::function<FilterChain*(std::size_t, std::string&)>& chainOf, const RenderOptions& options,
                  std::shared_ptr<const SongMaps> maps, SmfFile& out, std::string& error) {
  out = SmfFile{};
  out.format = in.format;
  out.division = in.division;
  std::int32_t barsEnd = 0;
  // The length in bars ends where the next bar starts: 4 bars of 4/4 at 480 ticks per quarter give
  // measure 5, beat 1, tick 0, which is tick 7680. The bar count is capped first so that adding 1
  // stays within int.
  if (options.bars)
    barsEnd = std::clamp<std::int32_t>(
        maps->meter.measureToTicks(static_cast<int>(std::min<std::uint32_t>(options.bars, 1u << 20)) + 1, 1, 0), 0,
        static_cast<std::int32_t>(kMaxSmfTick));
  const std::int32_t lengthEnd = std::max(options.endTick, barsEnd);
  const std::int32_t songEnd = songEndOf(in, lengthEnd);
  // The song's milliseconds divided by the slice length: ten minutes in slices of 10 ms are 60,000
  // slices. The lower limit of 1 avoids a division by zero.
  std::int64_t slices = maps->tempo.ticksToUs(songEnd) / 1000 / std::max(options.sliceMs, 1);
  if (slices > kMaxRenderSlices) {
    error = "The song is too long to render in slices of " + std::to_string(options.sliceMs) + " ms.";
    return false;
  }
  for (std::size_t ti = 0; ti < in.tracks.size(); ++ti) {
    SmfTrack track;
    if (!on[ti]) {
      track = in.tracks[ti];
    } else {
      FilterChain* chain = chainOf(ti, error);
      if (!chain) return false;
      renderTrack(in.tracks[ti], *chain, maps, options.sliceMs, songEnd, lengthEnd, track);
    }
    // Applies to copied tracks as well as rendered ones, since mute and setup do not depend on
    // filters. Tracks beyond the list are left as they are.
    if (ti < options.output.size()) applyOutput(options.output[ti], track);
    out.tracks.push_back(std::move(track));
  }
  return true;
}

// Makes its own maps from the song, so a tempo given in the options does not alter the input. The
// tempo is set before the maps are handed out as const.
std::shared_ptr<const SongMaps> renderMaps(const SmfFile& in, const RenderOptions& options) {
  auto maps = std::make_shared<SongMaps>(mapsFromSmf(in));
  if (options.tempoBpm > 0) maps->tempo.setTempo(options.tempoBpm);
  return maps;
}

}  // namespace

bool renderSmf(const SmfFile& in, const ChainMaker& makeChain, const RenderOptions& options, SmfFile& out,
               std::string& error) {
  out = SmfFile{};
  std::vector<bool> on;
  if (!chosenTracks(in, options, on, error)) return false;
  auto maps = renderMaps(in, options);
  std::unique_ptr<FilterChain> chain;
  auto chainOf = [&](std::size_t ti, std::string& err) -> FilterChain* {
    chain = std::make_unique<FilterChain>();  // the last track's chain disconnects and goes
    if (!makeChain(ti, *chain, err)) return nullptr;
    auto context = com::ComPtr<HostContext>::attach(HostContext::create(maps, options.services));
    chain->connect(context.get());
    // A filter that will not connect ends this render with an error, where loading a project would
    // report it and go on.
    if (std::string problems = chain->connectProblems(); !problems.empty()) {
      err = "Track " + std::to_string(ti + 1) + ": " + problems;
      return nullptr;
    }
    return chain.get();
  };
  bool ok = renderChains(in, on, chainOf, options, maps, out, error);
  chain.reset();
  if (!ok) out = SmfFile{};
  return ok;
}

// Chains are matched to tracks by index; a null or absent entry means the track is copied. The
// caller keeps ownership and must have connected them, as nothing here does. The track choice in
// the options plays no part.
bool renderSmfThrough(const SmfFile& in, const std::vector<FilterChain*>& chains, const RenderOptions& options,
                      SmfFile& out, std::string& error) {
  out = SmfFile{};
  std::vector<bool> on(in.tracks.size());
  for (std::size_t t = 0; t < on.size(); ++t) on[t] = t < chains.size() && chains[t];
  auto chainOf = [&](std::size_t ti, std::string&) { return chains[ti]; };
  bool ok = renderChains(in, on, chainOf, options, renderMaps(in, options), out, error);
  if (!ok) out = SmfFile{};
  return ok;
}

}  // namespace zk::mfxhost
