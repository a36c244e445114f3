#pragma once
// The scales file: one section [Scales], each line a scale name (blanks written as "_") and a
// 12-character mask of '0' and '1', one per semitone above the key note.
#include <filesystem>
#include <string>
#include <vector>

namespace zk::app {

struct ScaleEntry {
  std::string name;  // display name (with blanks)
  std::string mask;  // 12 characters
};

// Entries whose mask is not 12 characters of '0'/'1' are skipped. A missing file gives none.
std::vector<ScaleEntry> readScalesFile(const std::filesystem::path& path);
// Erases the section and writes one key per entry. Throws zk::FileError.
void writeScalesFile(const std::filesystem::path& path, const std::vector<ScaleEntry>& scales);

}  // namespace zk::app
