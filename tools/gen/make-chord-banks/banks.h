#pragma once
// The starter chord banks shipped in the plug-in's "ChordBanks" folder.
#include <cstdint>
#include <string>
#include <vector>

#include "zk/accomp/voicing/chord.h"

namespace zk::accomp::gen {

struct StarterBank {
  std::string name;
  std::vector<Chord> chords;
};

std::vector<StarterBank> StarterBanks();

}  // namespace zk::accomp::gen
