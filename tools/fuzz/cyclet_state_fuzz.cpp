// Cyclet's stored state on any input: Load must refuse damage without a change, and what it
// loads saves back to bytes that load and save to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/com/stream.h"
#include "zk/cyclet/cyclet.h"
#include "zk/files.h"

namespace {

zk::cyclet::CCyclet* filter() {
  static zk::cyclet::CCyclet* f = [] {
    // A registry and data folder of its own, so the filter's defaults touch nothing of the user's.
    const std::filesystem::path dir = zk::privateTempDir() / ("cyclet-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    return new zk::cyclet::CCyclet;
  }();
  return f;
}

std::vector<std::uint8_t> save(zk::cyclet::CCyclet& f) {
  auto s = zk::com::ComPtr<zk::com::MemoryStream>::attach(zk::com::MemoryStream::create());
  if (f.Save(s.get(), 1) != zk::com::S_OK) std::abort();
  return s->data();
}

zk::com::HRESULT load(zk::cyclet::CCyclet& f, std::vector<std::uint8_t> bytes) {
  auto s = zk::com::ComPtr<zk::com::MemoryStream>::attach(zk::com::MemoryStream::create(std::move(bytes)));
  return f.Load(s.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::cyclet::CCyclet& f = *filter();
  const auto before = save(f);
  if (load(f, std::vector<std::uint8_t>(data, data + size)) != zk::com::S_OK) {
    if (save(f) != before) std::abort();  // a refused state changes nothing
    return 0;
  }
  const auto once = save(f);
  if (load(f, once) != zk::com::S_OK) std::abort();
  if (save(f) != once) std::abort();
  return 0;
}
