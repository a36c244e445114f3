// Note-name texts of any characters: parsing never crashes, a parsed note of octave -2..9 formats
// to a name that parses back to it, and every note 0..127 round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zk/accomp/ui/page_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp::ui;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int v = ParseNoteName(text, 0, 60);
  const std::string name = FormatNoteName(v);
  // One octave digit: names round-trip for octaves -2..9.
  if (v >= 0 && v < 144 && ParseNoteName(name, 0, 60) != v) std::abort();
  if (v < 0 && !name.empty()) std::abort();
  (void)ParseEditNumber(text);
  if (size >= 1) {
    const int n = data[0] & 0x7F;
    if (ParseNoteName(FormatNoteName(n), 0, 0) != n) std::abort();
  }
  return 0;
}
