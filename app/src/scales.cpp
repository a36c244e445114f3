/*
 * Translates between the scale list and its ini section; since blanks and underscores are swapped,
 * a name that contains an underscore comes back with a blank.
 */
#include "scales.h"

#include <algorithm>

#include "inifile.h"

namespace zk::app {

std::vector<ScaleEntry> readScalesFile(const std::filesystem::path& path) {
  std::vector<ScaleEntry> out;
  IniFile ini(path);
  for (auto& [key, value] : ini.readSectionValues("Scales")) {
    if (value.size() < 12) continue;
    // Text after the twelfth character is ignored; a shorter value was skipped above.
    std::string mask = value.substr(0, 12);
    if (!std::all_of(mask.begin(), mask.end(), [](char c) { return c == '0' || c == '1'; })) continue;
    std::string name = key;
    std::replace(name.begin(), name.end(), '_', ' ');
    out.push_back({name, mask});
  }
  return out;
}

void writeScalesFile(const std::filesystem::path& path, const std::vector<ScaleEntry>& scales) {
  IniFile ini(path);
  // Without this, scales removed from the list would stay in the file.
  ini.eraseSection("Scales");
  for (const auto& s : scales) {
    std::string key = s.name;
    std::replace(key.begin(), key.end(), ' ', '_');
    ini.writeString("Scales", key, s.mask);
  }
  ini.flush();
}

}  // namespace zk::app
