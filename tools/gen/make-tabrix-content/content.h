#pragma once
// The shipped content of the drum-loop plug-in: pattern sets, drum maps and loops.
#include <filesystem>
#include <string>
#include <vector>

namespace zk::tabrix::gen {

struct WrittenPattern {
  std::filesystem::path path;  // relative to the output folder
  int bars;
};

// Writes <out>/Patterns/<set>/NN Style Variant.mid, <out>/DrumMaps/<name>.tbm and
// <out>/Loops/<Style>/<Style> N.tbl. Answers the patterns written; throws std::runtime_error when a
// file cannot be written.
std::vector<WrittenPattern> writeContent(const std::filesystem::path& out);
// Only the loops; answers their paths relative to out.
std::vector<std::filesystem::path> writeLoopFiles(const std::filesystem::path& out);

}  // namespace zk::tabrix::gen
