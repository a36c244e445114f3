// Feeds arbitrary bytes to the project and settings file readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inifile.h"
#include "projectfiles.h"
#include "settingsfile.h"

// Follows the path of a real load: parse, read the project values, resolve their paths and make
// them relative, then read the settings and write them out as text. The results are dropped, since
// a crash is what the fuzzer looks for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::app::IniFile ini;
  ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const zk::app::ProjectValues v = zk::app::ReadProjectValues(ini, "Project");
  for (const auto& p : {v.midi, v.settings, v.image, v.web}) {
    const zk::app::FileInfo f = zk::app::MakeFileInfo(p, "/base/project");
    (void)zk::app::RelativePath("/base/project/", f.fullPath);
  }
  const zk::app::SettingsRead s = zk::app::ReadSettings(ini);
  (void)zk::app::SettingsText(s.model);
  return 0;
}
