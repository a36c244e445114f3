/*
 * Converts short MIDI messages to and from host events, and scales 64-bit integers without losing
 * the product.
 */
#include "zk/accomp/core/smf.h"

#include <limits>

namespace zk::accomp {

bool MidiShortMsg::FromMfxEvent(const mfx::MfxEvent& e) {
  shared::MidiMessage m;
  // A failed conversion leaves the three bytes as they were.
  if (!m.FromMfxEvent(e)) return false;
  status = static_cast<std::uint8_t>(m.status);
  data1 = static_cast<std::uint8_t>(m.data1);
  data2 = static_cast<std::uint8_t>(m.data2);
  return true;
}

void MidiShortMsg::ToMfxEvent(mfx::MfxEvent& e) const {
  shared::MidiMessage{status, data1, data2}.ToMfxEvent(e);
  e.port = 0;
  e.releaseVelocity = 0;
  e.duration = 0;
  if (e.kind == -1) {
    e.data1 = 0;
    e.data2 = 0;
  }
}

std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t& remainder) {
  remainder = 0;
  if (c == 0) return 0;
  // The product can need more than 64 bits. A quotient out of range saturates, while the remainder
  // stays exact and takes the product's sign: -7 * 1 / 2 gives -3, remainder -1.
  const __int128 p = static_cast<__int128>(a) * b;
  const __int128 q = p / c;
  remainder = static_cast<std::int64_t>(p % c);
  if (q > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (q < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(q);
}

}  // namespace zk::accomp
