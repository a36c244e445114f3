// The host's project reader on any input; what it accepts must write back to the same bytes when
// written in the version read (else: to bytes that read back the same).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "zk/mfxhost/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::mfxhost;
  Project p;
  std::string error;
  std::span<const std::uint8_t> in(data, size);
  if (!readProject(in, p, error)) {
    if (error.empty() || !p.tracks.empty()) std::abort();
    return 0;
  }
  zk::Bytes out = writeProject(p);
  if (p.version == projectVersionFor(p)) {
    if (out.size() != size || !std::equal(out.begin(), out.end(), data)) std::abort();
    return 0;
  }
  // Another version is written, which reads back to the same project.
  Project again;
  if (!readProject(out, again, error) || writeProject(again) != out) std::abort();
  return 0;
}
