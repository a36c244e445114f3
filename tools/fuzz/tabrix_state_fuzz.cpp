// Drum-loop state streams, loop files and pad contents on any input, read in both forms: a refused
// stream changes nothing, and an accepted one saves to bytes that load and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"

namespace {

using namespace zk::tabrix;

class Filter final : public Tabrix {
 public:
  Filter() : Tabrix("/nonexistent-tabrix-fuzz") {}
  zk::com::HRESULT QueryInterface(zk::com::REFIID, void** out) override {
    *out = nullptr;
    return zk::com::E_NOINTERFACE;
  }
  zk::com::ULONG AddRef() override { return 1; }
  zk::com::ULONG Release() override { return 1; }
};

std::string save(Tabrix& f, bool loopForm) {
  std::string bytes;
  zk::shared::CUniString s(bytes);
  if (f.saveTo(s, loopForm) != zk::com::S_OK) std::abort();
  return bytes;
}

zk::com::HRESULT load(Tabrix& f, std::string bytes, bool loopForm) {
  zk::shared::CUniString s(bytes);
  return f.loadFrom(s, loopForm, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (bool loopForm : {false, true}) {
    Filter f;
    const std::string before = save(f, false);
    if (load(f, input, loopForm) != zk::com::S_OK) {
      if (save(f, false) != before) std::abort();  // refused, yet changed
      continue;
    }
    const std::string once = save(f, loopForm);
    Filter g;
    if (load(g, once, loopForm) != zk::com::S_OK) std::abort();
    if (save(g, loopForm) != once) std::abort();
    if (!loopForm) {
      // A pad kept with a loop read ahead reads as a loop; a damaged pad is kept as it came.
      for (const auto& pad : g.PadEntries()) {
        if (!pad.loop) continue;
        Filter h;
        if (load(h, pad.data, true) != zk::com::S_OK) std::abort();
      }
    }
  }
  return 0;
}
