// The style query record from outside: read, write, read again equal; the builders take whatever
// was read.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/library/style_query.h"
#include "zk/shared/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk;
  shared::MemoryFile in(std::vector<std::uint8_t>(data, data + size));
  shared::CUniFile s(&in);
  accomp::StyleQuery q;
  // A refused record is a valid outcome and ends the run; only what was read must survive the
  // trip.
  if (!q.Read(s)) return 0;
  shared::MemoryFile out;
  shared::CUniFile w(&out);
  if (!q.Write(w)) std::abort();
  // Rewinds so that the second read starts at the beginning of the record just written.
  out.seek(0);
  accomp::StyleQuery again;
  shared::CUniFile r(&out);
  if (!again.Read(r) || !(again == q)) std::abort();
  int fields = 0;
  accomp::AttributeBits bits;
  auto a = q.BuildStylesSql(&fields);
  auto b = q.BuildPatternsSql(&bits);
  auto c = q.BuildSongsSql();
  auto root = q.GetTreeRootText();
  // Whatever field values were read, each builder must still give some text; the texts themselves
  // are not compared.
  if (a.text.empty() || b.text.empty() || c.text.empty() || root.empty()) std::abort();
  return 0;
}
