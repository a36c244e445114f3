// Reads arbitrary bytes as the velocity filter's stored state, then maps every velocity 0..127
// through what was read (with and without audition): every output lies in 1..127.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/kinetra/processor.h"
#include "zk/kinetra/state_stream.h"
#include "zk/shared/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zk::kinetra;
  zk::shared::MemoryFile file(std::vector<std::uint8_t>(data, data + size));
  zk::shared::CUniFile stream(&file);
  auto p = ReadFilterState(stream);
  if (!p) {
    // The same bytes as a per-type record.
    ByteRecordSource source(data, size);
    p = ReadProcessor(source);
    if (!p) return 0;
  }
  for (bool audition : {false, true}) {
    p->SetAudition(audition);
    const NoteMapper map = p->Mapper();
    for (int v = 0; v <= 127; ++v) {
      const int out = map(v);
      if (out < 1 || out > 127) std::abort();
    }
  }
  ByteRecordSink again;
  p->Save(again);
  return 0;
}
