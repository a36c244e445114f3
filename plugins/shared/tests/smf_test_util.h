#pragma once
// Building Standard MIDI File images for the library's tests.
#include <initializer_list>
#include <vector>

#include "zk/bytes.h"
#include "zk/shared/smf.h"
#include "zk/shared/streams.h"
#include "zk/smf_codec.h"

namespace zk::shared::test {

// A file of the given track bodies (each wrapped in "MTrk"); trackCount defaults to their number.
inline Bytes smfFile(std::uint16_t division, std::initializer_list<Bytes> bodies, int trackCount = -1) {
  Bytes out;
  smf::write_header(out, 1, static_cast<std::uint16_t>(trackCount < 0 ? bodies.size() : trackCount), division);
  for (const Bytes& b : bodies) {
    smf::write_chunk_header(out, "MTrk", static_cast<std::uint32_t>(b.size()));
    put_bytes(out, b);
  }
  return out;
}

inline SmfStatus readBytes(SmfHeader& h, const Bytes& data) {
  MemoryFile mem(data);
  CUniFile s(&mem);
  return SmfReadStream(h, s);
}

inline Bytes writeBytes(const SmfHeader& h, SmfStatus* status = nullptr) {
  MemoryFile mem;
  CUniFile s(&mem);
  SmfStatus st = SmfWriteStream(h, s);
  if (status) *status = st;
  return mem.take();
}

inline const SmfTrack* trackAt(const SmfHeader& h, int index) {
  const SmfTrack* t = h.tracks;
  while (t && index-- > 0) t = t->next;
  return t;
}

}  // namespace zk::shared::test
