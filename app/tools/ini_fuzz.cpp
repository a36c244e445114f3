// Fuzz target: the settings and scales file reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inifile.h"

// Parses raw fuzzer bytes, then reads, edits and serialises whatever state they left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::app::IniFile ini;
  // The explicit size is needed because the input has no terminating NUL and may contain zero
  // bytes.
  ini.parse(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)ini.readInteger("Positions", "MainTop", 0);
  (void)ini.readSectionValues("Scales");
  ini.writeString("Files", "File1", "x");
  (void)ini.text();
  return 0;
}
