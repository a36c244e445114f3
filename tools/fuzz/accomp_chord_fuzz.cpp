// Reads arbitrary bytes as one chord: the first byte picks the byte form, the int form or a
// Standard MIDI File, the rest is the input. Nothing may crash, and every chord accepted, written
// again and read back, is equal to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/core/streams.h"

namespace {

using namespace zk::accomp;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) std::abort();
}

void checkLimits(const Chord& c) {
  check(c.notes.count >= 0 && c.notes.count <= ChordNotes::kMaxKeys);
  check(c.name.size() <= static_cast<std::size_t>(Chord::kMaxStoredName) || c.name == "user");
  check(c.type >= 0 && c.type < 68);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Bytes input(data + 1, data + size);
  Chord chord;
  switch (data[0] % 3) {
    case 0: {
      ByteArrayStream in(input);
      if (!chord.Read(in)) return 0;
      checkLimits(chord);
      Bytes again;
      ByteArrayStream out(again);
      check(chord.Write(out));
      ByteArrayStream back(again);
      Chord copy;
      check(copy.Read(back) && copy.IsEqual(chord) && copy.type == chord.type);
      break;
    }
    case 1: {
      ByteArrayStream in(input);
      if (!chord.Load(in, 0)) return 0;
      checkLimits(chord);
      Bytes again;
      ByteArrayStream out(again);
      check(chord.Save(out));
      ByteArrayStream back(again);
      Chord copy;
      check(copy.Load(back, 0) && copy.IsEqual(chord));
      break;
    }
    default: {
      zk::shared::MemoryFile file(std::move(input));
      if (!chord.ReadSmf(file)) return 0;
      checkLimits(chord);
      zk::shared::MemoryFile out;
      check(chord.WriteSmf(out));
      zk::shared::MemoryFile back(out.take());
      Chord copy;
      check(copy.ReadSmf(back) && copy.IsEqual(chord));
      break;
    }
  }
  return 0;
}
