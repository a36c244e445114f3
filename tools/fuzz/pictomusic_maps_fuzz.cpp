// Map text readers: any text gives a map or a ConversionError.
#include <cstdint>
#include <string_view>

#include "zk/pictomusic/convert.h"

// The same text goes through seven readers, each in its own guard, so a ConversionError from one
// doesn't keep the next from running.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view has no terminating zero, so readers must stop at its size.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace zk::pic;
  auto guarded = [](auto&& f) {
    try {
      f();
    } catch (const ConversionError&) {}
  };
  guarded([&] { ParseFloatMap(text); });
  guarded([&] { ParseIntMap(text); });
  guarded([&] { ConvertMapFromIntegers(text); });
  guarded([&] { VelocityMapToGraph(text); });
  guarded([&] { ControllerMapToGraph(text); });
  guarded([&] { ParseDurationMap(text); });
  guarded([&] { ParseRhythmMap(text); });
  return 0;
}
