// Writes the patch lists of a SoundFont bank: <folder>/<name>.bank, and .perc / .misc when the
// bank has percussion or other banks. Usage: zk_make_patch_lists <bank.sf2> <folder> [name]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/duzuve/dump.h"
#include "zk/files.h"
#include "zk/patchlist/patchlist.h"

// Turns one bank into a text listing, derives the patch lists from it and writes them as one set
// of files. Each stage needs the one before, so a failure ends the run: exit code 2 for missing
// arguments, 1 for a load, parse or file error.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <bank.sf2> <output folder> [name]\n", argv[0]);
    return 2;
  }
  std::string name = argc > 3 ? argv[3] : "Default";
  std::vector<std::string> listing;
  std::string why;
  zk::duzuve::DumpResult r = zk::duzuve::ParseSoundFont(argv[1], listing, zk::sf::kSfEditLibraryName, &why);
  if (r == zk::duzuve::DumpResult::EngineMissing) {
    std::fprintf(stderr, "the SoundFont editor engine library could not be loaded\n");
    return 1;
  }
  if (r == zk::duzuve::DumpResult::NotABank) {
    std::fprintf(stderr, "%s\n", zk::duzuve::notABankMessage(argv[1], why).c_str());
    return 1;
  }
  // Any result other than the two tested above counts as a usable listing.
  zk::patchlist::PatchLists lists = zk::patchlist::BuildPatchLists(listing);
  // The suffix is joined to the name as text, so a dotted name stays whole: "GM.v2" gives
  // "GM.v2.bank".
  auto files = zk::patchlist::patchListFiles(std::filesystem::path(argv[2]) / (name + ".bank"), listing, lists);
  try {
    zk::patchlist::writeFilesTogether(files);
  } catch (const zk::FileError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Reached only once the write has returned without throwing, so a failed run reports no file as
  // written.
  for (const auto& f : files) std::printf("wrote %s\n", f.first.c_str());
  return 0;
}
