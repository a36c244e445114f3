// Reads arbitrary bytes as a drum map record: a map is taken only whole, with every entry a key;
// taken, it writes back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zk/tabrix/drum_map.h"
#include "zk/shared/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::tabrix;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  zk::shared::CUniString in(bytes);
  DrumMap map;
  const DrumMap before = map;
  if (!map.Read(in)) {
    if (map.map != before.map || map.name != before.name) std::abort();
    return 0;
  }
  for (std::uint8_t v : map.map)
    if (v > 127) std::abort();
  std::string out;
  zk::shared::CUniString w(out);
  if (!map.Write(w) || out.size() > bytes.size() || out.compare(4, std::string::npos, bytes, 4, out.size() - 4) != 0)
    std::abort();
  for (int row = 0; row < 128; ++row) map.Adjust(row, static_cast<int>(data[row % size]));
  for (std::uint8_t v : map.map)
    if (v > 127) std::abort();
  return 0;
}
