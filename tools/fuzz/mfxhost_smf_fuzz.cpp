// The host's Standard MIDI File reader on any input; what it accepts must write and read back.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "zk/mfxhost/render.h"
#include "zk/mfxhost/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::mfxhost;
  SmfFile f;
  std::string error;
  if (!readSmf(std::span<const std::uint8_t>(data, size), f, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  zk::Bytes out;
  writeSmf(f, out);
  SmfFile again;
  if (!readSmf(out, again, error) || again.tracks.size() != f.tracks.size()) std::abort();
  // The host's own split and merge of each track must hold on anything the reader accepts.
  EventList events;
  for (const SmfTrack& t : f.tracks) {
    SmfTrack rest, merged;
    splitTrack(t, 0, events, rest);
    mergeTrack(events, rest, merged);
  }
  return 0;
}
