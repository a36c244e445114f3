// Pattern files from outside (library data, songs, the clipboard): a file that reads is written
// and read again with the same events, and a second trip changes nothing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/library/pattern_note_list.h"

namespace {

using zk::accomp::ByteArrayStream;
using zk::accomp::PatternNoteList;

bool mixerEvent(const zk::mfx::MfxEvent& e) {
  if (e.kind != zk::mfx::MfxController) return false;
  switch (e.data1) {
    case 0:
    case 7:
    case 10:
    case 32:
    case 39:
    case 42: return true;
    default: return false;
  }
}

std::vector<std::uint8_t> write(const PatternNoteList& l) {
  std::vector<std::uint8_t> out;
  ByteArrayStream s(out);
  if (l.WriteSmf(s) != 0) std::abort();
  return out;
}

PatternNoteList read(std::vector<std::uint8_t> bytes) {
  PatternNoteList l;
  ByteArrayStream s(bytes);
  if (l.LoadSmf(s) != 0) std::abort();
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  ByteArrayStream in(bytes);
  PatternNoteList first;
  first.SetName("before");
  if (first.LoadSmf(in) != 0) {
    if (first.GetName() != "before" || !first.events().empty()) std::abort();  // a refused file changes nothing
    return 0;
  }
  (void)first.GetBarLength(240);
  (void)first.GetBarCount();
  std::int32_t count = 0;
  (void)first.SeekRepeating(1000, 480, count);

  const PatternNoteList second = read(write(first));
  // The same events in the same order (notes may pair again, oldest first).
  std::vector<zk::mfx::MfxEvent> kept;
  for (const auto& e : first.events())
    if (!mixerEvent(e.event)) kept.push_back(e.event);
  if (kept.size() != second.events().size()) std::abort();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto a = kept[i], b = second.events()[i].event;
    a.duration = b.duration = 0;
    if (!(a == b)) std::abort();
  }
  if (second.GetMeter() != first.GetMeter() || second.GetTicksPerQuarter() != first.GetTicksPerQuarter()) std::abort();
  // After one trip the file is settled.
  const auto written = write(second);
  const PatternNoteList third = read(written);
  if (third.events().size() != second.events().size()) std::abort();
  for (std::size_t i = 0; i < third.events().size(); ++i)
    if (!(third.events()[i].event == second.events()[i].event)) std::abort();
  if (write(third) != written) std::abort();
  return 0;
}
