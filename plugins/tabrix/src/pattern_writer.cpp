/*
 * Turns a pattern description into a two-track MIDI file held in memory, then writes it to a
 * stream or a file. BuildPattern starts from a fresh header, puts meter and tempo in the first
 * track, and the name, lyric and sorted events in the second. Both write functions run it first
 * and return its status if it fails, so nothing is written then.
 */
#include "zk/tabrix/pattern_writer.h"

#include <algorithm>

namespace zk::tabrix {

namespace {

struct Timed {
  std::int32_t tick;
  int order;  // note-offs before other events of a tick
  std::size_t seq;
  shared::MidiMessage m;
};

// The caller puts the delta time in first. pos refers to t.length, so the position the calls work
// on is the track's own length.
shared::SmfStatus meta(shared::SmfTrack& t, std::uint8_t type, const std::string& data) {
  using namespace shared;
  std::uint32_t& pos = t.length;
  if (SmfStatus s = SmfPutByte(t, pos, 0xFF)) return s;
  if (SmfStatus s = SmfPutByte(t, pos, type)) return s;
  if (SmfStatus s = SmfPutVarLen(t, pos, static_cast<std::uint32_t>(data.size()))) return s;
  for (char c : data)
    if (SmfStatus s = SmfPutByte(t, pos, static_cast<std::uint8_t>(c))) return s;
  return kSmfOk;
}

}  // namespace

shared::SmfStatus BuildPattern(const PatternSpec& spec, shared::SmfHeader& h) {
  using namespace shared;
  SmfInitHeader(h);
  h.format = 1;
  h.division = spec.ppq;
  SmfTrack* conductor = SmfAddTrack(h);
  SmfTrack* notes = conductor ? SmfAddTrack(h) : nullptr;
  if (!notes) return kSmfNoMemory;
  h.trackCount = 2;

  std::uint32_t& cp = conductor->length;
  SmfPutVarLen(*conductor, cp, 0);
  const std::uint32_t tempo = static_cast<std::uint32_t>(spec.tempoMicros);
  meta(*conductor, 0x58, std::string{char(spec.numerator), char(spec.denominatorPower), char(24), char(8)});
  SmfPutVarLen(*conductor, cp, 0);
  // The tempo goes out high byte first: 500000 is 0x07A120 and becomes 07 A1 20.
  meta(*conductor, 0x51, std::string{char(tempo >> 16), char(tempo >> 8), char(tempo)});
  SmfPutVarLen(*conductor, cp, static_cast<std::uint32_t>(std::max(spec.endTick, 0)));
  if (SmfStatus s = meta(*conductor, 0x2F, {})) return s;

  std::uint32_t& np = notes->length;
  if (!spec.trackName.empty()) {
    SmfPutVarLen(*notes, np, 0);
    meta(*notes, 0x03, spec.trackName);
  }
  if (!spec.lyric.empty()) {
    SmfPutVarLen(*notes, np, 0);
    meta(*notes, 0x05, spec.lyric);
  }
  std::vector<Timed> timed;
  for (const PatternEvent& e : spec.events) {
    timed.push_back({e.tick, 1, timed.size(), {e.status, e.data1, e.data2}});
    // A note-on with velocity 0 is a release already and gets no added note-off. A note at tick 0
    // lasting 120 ends at 120, ahead of a note that starts there.
    if ((e.status & 0xF0) == 0x90 && e.data2 != 0)
      timed.push_back(
          {e.tick + e.duration, 0, timed.size(), {static_cast<std::uint16_t>(0x80 | (e.status & 0x0F)), e.data1, 0}});
  }
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::int32_t now = 0;
  for (const Timed& t : timed) {
    SmfPutVarLen(*notes, np, static_cast<std::uint32_t>(std::max(t.tick - now, 0)));
    // now never moves back, so an event before tick 0 gets a zero delta: ticks -10 and 20 give
    // deltas 0 and 20.
    now = std::max(now, t.tick);
    if (SmfStatus s = SmfPutMessage(*notes, np, t.m)) return s;
  }
  SmfPutVarLen(*notes, np, static_cast<std::uint32_t>(std::max(spec.endTick - now, 0)));
  return meta(*notes, 0x2F, {});
}

shared::SmfStatus WritePatternStream(const PatternSpec& spec, shared::CUniStream& s) {
  shared::SmfHeader h;
  if (shared::SmfStatus st = BuildPattern(spec, h)) return st;
  return shared::SmfWriteStream(h, s);
}

shared::SmfStatus WritePatternFile(const PatternSpec& spec, const std::filesystem::path& path) {
  shared::SmfHeader h;
  if (shared::SmfStatus st = BuildPattern(spec, h)) return st;
  return shared::SmfWriteFile(h, path);
}

}  // namespace zk::tabrix
