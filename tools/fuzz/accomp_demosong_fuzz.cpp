// A Songs row from outside (name, path and data from the input) turned into its locations and its
// temporary copy: every path stays in its folder, nothing is written for an unsafe name.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "zk/accomp/library/demo_songs.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp;
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zk_demosong_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(d / "module");
    fs::create_directories(d / "temp");
    return d;
  }();
  // name \0 path \0 data
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t a = all.find('\0');
  const std::size_t b = a == std::string::npos ? std::string::npos : all.find('\0', a + 1);
  DemoSongRow row;
  row.name = all.substr(0, a);
  if (a != std::string::npos) row.path = all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) row.data.assign(data + b + 1, data + size);
  DemoSongHost host;
  host.moduleFolder = dir / "module";
  host.tempFolder = dir / "temp";
  const auto locations = DemoSongLocations(row, host);
  if (!locations.empty() && !IsSafeSongName(*row.name)) std::abort();
  for (const auto& p : locations)
    if (p.filename().string().find('/') != std::string::npos) std::abort();
  if (auto p = WriteDemoSongTemp(host.tempFolder, *row.name, "..mfxp", row.data)) {
    if (!IsSafeSongName(*row.name) || p->parent_path() != host.tempFolder) std::abort();
    fs::remove(*p);
  }
  return 0;
}
