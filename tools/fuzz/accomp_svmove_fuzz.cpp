// The pattern clipboard block and the column-width value from outside: a block that decodes
// holds no more ids than bytes, encodes back to its prefix, and plans only factory ids.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::accomp;
  std::span<const std::uint8_t> in(data, size);
  SvMoveBlock b;
  if (DecodeSvMove(in, b)) {
    if (8 + 4 * b.ids.size() > size) std::abort();
    const auto again = EncodeSvMove(b.ids, b.copy);
    for (std::size_t i = 8; i < again.size(); ++i)
      if (again[i] != data[i]) std::abort();
    const PastePlan p = PlanPaste(b, 1);
    for (auto id : p.ids)
      if (id < 1 || id > kLastFactoryPatternId) std::abort();
    if (PlanPaste(b, -1).run) std::abort();
  }
  if (auto w = DecodeColumnWidths(in)) {
    if (4 + 4 * w->size() > size) std::abort();
    for (auto x : *w)
      if (x < 0 || x > kMaxColumnWidth) std::abort();
  }
  return 0;
}
