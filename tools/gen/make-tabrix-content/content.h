#pragma once
// The shipped content of the drum-loop plug-in: pattern sets and drum maps.
#include <filesystem>
#include <string>
#include <vector>

namespace zk::tabrix::gen {

struct WrittenPattern {
  std::filesystem::path path;  // relative to the output folder
  int bars;
};

// Writes <out>/Patterns/<set>/NN Style Variant.mid and <out>/DrumMaps/<name>.tbm, and creates
// <out>/Loops. Answers the patterns written; throws std::runtime_error when a file cannot be written.
std::vector<WrittenPattern> writeContent(const std::filesystem::path& out);

}  // namespace zk::tabrix::gen
