// Writes the starter chord banks: zk_make_chord_banks data/accomp/ChordBanks
#include <cstdio>
#include <exception>
#include <filesystem>

#include "banks.h"
#include "zk/accomp/chart/chord_bank.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  // An existing folder is fine for create_directories, so the tool can run again on the same
  // place. An exception gives exit status 1, but banks saved before it stay on disk.
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& bank : zk::accomp::gen::StarterBanks())
      zk::accomp::SaveChordBankFile(zk::accomp::ChordBankPath(folder, bank.name), bank.chords);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
