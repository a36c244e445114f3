/*
 * Converts host events to and from their packed 17-byte form. Writer and reader switch on the kind
 * in the same way, because the bytes from 10 on change meaning with it; a change to one switch
 * needs its match in the other.
 */
#include "zk/mfx/mfx.h"

#include <cstring>

#include "zk/bytes.h"

namespace zk::mfx {

using namespace mfx_layout;

void writeMfxEvent(std::uint8_t* out, const MfxEvent& e) {
  // Clears whatever the caller's buffer held: a controller event, for example, writes nothing to
  // bytes 12 to 16.
  std::memset(out, 0, kSize);
  store_u32le(out + kTime, static_cast<std::uint32_t>(e.time));
  out[kPort] = e.port;
  out[kChannel] = e.channel;
  store_u32le(out + kKind, static_cast<std::uint32_t>(e.kind));
  switch (e.kind) {
    case MfxNote:
      out[kData1] = e.data1;
      out[kData2] = e.data2;
      out[kReleaseVelocity] = e.releaseVelocity;
      store_u32le(out + kDuration, static_cast<std::uint32_t>(e.duration));
      break;
    case MfxProgramChange:
      out[kPatch] = e.data1;
      out[kBankMethod] = e.data2;
      store_u16le(out + kBank, static_cast<std::uint16_t>(e.bank));
      break;
    // The cast keeps the sign bits: -8192 becomes 0xE000, stored as 00 E0 in bytes 10 and 11, and
    // the reader's cast restores it.
    case MfxPitchWheel: store_u16le(out + kWheel, static_cast<std::uint16_t>(e.wheel)); break;
    default:
      out[kData1] = e.data1;
      out[kData2] = e.data2;
      break;
  }
}

MfxEventBytes toBytes(const MfxEvent& e) {
  MfxEventBytes b{};
  writeMfxEvent(b.data(), e);
  return b;
}

MfxEvent readMfxEvent(const std::uint8_t* in) {
  MfxEvent e;
  e.time = static_cast<std::int32_t>(load_u32le(in + kTime));
  e.port = in[kPort];
  e.channel = in[kChannel];
  e.kind = static_cast<std::int32_t>(load_u32le(in + kKind));
  switch (e.kind) {
    case MfxNote:
      e.data1 = in[kData1];
      e.data2 = in[kData2];
      e.releaseVelocity = in[kReleaseVelocity];
      e.duration = static_cast<std::int32_t>(load_u32le(in + kDuration));
      break;
    case MfxProgramChange:
      e.data1 = in[kPatch];
      e.data2 = in[kBankMethod];
      // Bytes 12 and 13 hold the bank here, but the release velocity and the start of the duration
      // in a note.
      e.bank = static_cast<std::int16_t>(load_u16le(in + kBank));
      break;
    case MfxPitchWheel: e.wheel = static_cast<std::int16_t>(load_u16le(in + kWheel)); break;
    default:
      e.data1 = in[kData1];
      e.data2 = in[kData2];
      break;
  }
  return e;
}

}  // namespace zk::mfx
