// Reads arbitrary bytes as a parameter stream into a fresh set and as a presets file into a fresh
// store: nothing may crash or allocate beyond the input, and every integer value ends within its
// row's range or at its default.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/core/param_sets.h"

namespace {

using namespace zk::accomp;

class FuzzSet final : public CParamSet {
 public:
  explicit FuzzSet(CParamPresetStore* store) : CParamSet(CParamRegistry::Instance(), store) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

bool fits(const ParamDescriptor& d, std::int32_t v) { return v == d.defaultValue || (v >= d.min && v <= d.max); }

void checkSet(const CParamSet& set) {
  const auto& reg = set.Registry();
  for (int i = 0; i < reg.GetCount(); ++i) {
    const auto& d = reg.GetDescriptorAt(i);
    if (!d.IsString() && !fits(d, set.GetValue(d.id))) std::abort();
  }
}

void checkStore(const AppPresetStore& store) {
  for (const auto& list : store.Lists()) {
    for (const auto& name : list->Names()) {
      const auto values = list->FindPreset(name);
      if (!values) std::abort();
      for (int p = 0; p < list->Group().GetCount(); ++p) {
        const auto* d = list->Group().Registry().Find(list->Group().GetId(p));
        if (d && !d->IsString() && !fits(*d, values->At(p).number)) std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static AppPresetStore* shipped = [] {
    auto* s = new AppPresetStore;
    AddShippedPresets(*s);
    return s;
  }();
  {
    std::vector<std::uint8_t> bytes(data, data + size);
    ByteArrayStream s(bytes);
    FuzzSet set(shipped);
    set.Read(s, 0x10F);
    checkSet(set);
  }
  {
    std::vector<std::uint8_t> bytes(data, data + size);
    ByteArrayStream s(bytes);
    AppPresetStore store;
    store.Read(s);
    checkStore(store);
    FuzzSet set(&store);
    for (const auto& list : store.Lists())
      for (const auto& name : list->Names()) list->ApplyPreset(name, set);
    checkSet(set);
  }
  return 0;
}
