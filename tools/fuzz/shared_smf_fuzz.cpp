// Reads arbitrary bytes as a pattern file: every search and both tempo conversions on each track,
// then the pattern track built from it. The pattern written again must read back with the same
// events.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/shared/midi_track.h"
#include "zk/shared/smf.h"
#include "zk/shared/streams.h"

namespace {

using namespace zk::shared;

// What writing keeps: everything but bank select, volume, pan and their fine parts.
bool written(const TrackEvent& e) {
  if (e.event.kind != zk::mfx::MfxController) return true;
  const auto c = e.event.data1;
  return !(c == 0 || c == 7 || c == 10 || c == 32 || c == 39 || c == 42);
}

void inspect(SmfTrack& t, std::uint16_t division) {
  std::uint8_t num = 0, power = 0;
  SmfGetTimeSignature(t, num, power);
  SmfSetTimeSignature(t, 3, 3);
  SmfSetKeyMode(t, 1);
  std::uint32_t pos = 0, tempo = 0, delta = 0;
  std::uint8_t running = 0;
  int tempos = 0;
  while (SmfNextTempo(t, pos, tempo, delta, running)) {
    if (pos > t.length || ++tempos > 1 << 20) std::abort();
  }
  for (std::int32_t x : {0, 1, 480, 100000, 0x7FFFFFFF}) {
    if (SmfTicksToMs(t, x, division) < 0 || SmfMsToTicks(t, x, division) < 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile mem(std::vector<std::uint8_t>(data, data + size));
  CUniFile in(&mem);
  SmfHeader h;
  const SmfStatus st = SmfReadStream(h, in);
  if (st != kSmfOk && st != kSmfNoMemory && st != kSmfBadFile) std::abort();
  SmfFindNoteTrack(h);
  for (SmfTrack* t = h.tracks; t; t = t->next) {
    if (t->length > t->capacity) std::abort();
    inspect(*t, h.division);
  }
  if (st != kSmfOk) return 0;

  CMidiTrack track;
  if (track.BuildFromSmf(h) != kSmfOk) std::abort();
  SmfHeader out;
  if (track.BuildSmf(out, 1, 4, 2, 240, 12000, 0, nullptr) != kSmfOk) return 0;  // too large to write
  MemoryFile bytes;
  CUniFile o(&bytes);
  if (SmfWriteStream(out, o) != kSmfOk) std::abort();

  bytes.seek(0);
  CMidiTrack back;
  if (back.LoadFromStream(o) != kSmfOk) std::abort();
  std::vector<TrackEvent> expected;
  for (const TrackEvent& e : track.events)
    if (written(e)) expected.push_back(e);
  if (back.events.size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (back.events[i].tick != expected[i].tick || !(back.events[i].event == expected[i].event)) std::abort();
  return 0;
}
