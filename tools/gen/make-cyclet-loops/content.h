#pragma once
// The shipped loop library of Cyclet: style folders of pattern files with an information text each.
#include <filesystem>
#include <string>
#include <vector>

namespace zk::cyclet::gen {

struct WrittenLoop {
  std::filesystem::path path;  // relative to the output folder
  std::string name;            // the pattern's name
  std::string style;           // the style folder's label (the pattern's second name)
  int numerator, denominator;
  int halfBars;  // length in half bars: 2, 3 or 4
};

// Writes <out>/<style path>/<pattern>.mid and <out>/<style path>/<label>.txt for every style.
// Answers the patterns written; throws std::runtime_error when a file cannot be written.
std::vector<WrittenLoop> writeLoops(const std::filesystem::path& out);

}  // namespace zk::cyclet::gen
