// Chord bank files: a bank that reads writes back to a bank that reads to the same chords.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zk/accomp/chart/chord_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp;
  std::vector<Chord> chords;
  if (!ReadChordBank(std::span(data, size), chords)) {
    if (!chords.empty()) std::abort();
    return 0;
  }
  const auto bytes = WriteChordBank(chords);
  std::vector<Chord> again;
  if (!ReadChordBank(bytes, again) || again.size() != chords.size()) std::abort();
  for (std::size_t i = 0; i < chords.size(); ++i)
    if (!again[i].IsEqual(chords[i])) std::abort();
  return 0;
}
