// Patch-list text from outside: split into lines, each read as a ".bank" line, and the whole
// taken as a SoundFont listing for the patch-list builder.
#include <cstdint>
#include <string>

#include "zk/patchlist/patchlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = zk::patchlist::splitLines(text);
  for (const auto& l : lines) {
    auto parts = zk::patchlist::splitBankLine(l);
    (void)zk::patchlist::joinBankLine(parts.low, parts.high, parts.name);
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines.size() && i < 64; ++i) zk::patchlist::MakeUniqueName(names, lines[i]);
  zk::patchlist::PatchLists lists = zk::patchlist::BuildPatchLists(lines);
  if (lines.size() != 128 || lists.percLines.size() != 128) __builtin_trap();
  return 0;
}
