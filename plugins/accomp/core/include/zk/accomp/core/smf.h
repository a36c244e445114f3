#pragma once
// The accompaniment plug-in's Standard MIDI File build: the shared library's stream and buffer
// functions over its three-byte message, conversions to and from host events, and the 64-bit
// multiply-divide that scales its 240-per-quarter ticks.
#include <cstdint>

#include "zk/mfx/mfx.h"
#include "zk/numerics.h"
#include "zk/shared/smf.h"

namespace zk::accomp {

struct MidiShortMsg {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  // As the shared message: true for the channel messages a host event can carry.
  bool FromMfxEvent(const mfx::MfxEvent& e);
  // As the shared message, and also port, release velocity and duration 0 (the time is left to
  // the caller); an event of kind -1 has its data bytes cleared.
  void ToMfxEvent(mfx::MfxEvent& e) const;

  constexpr std::uint8_t Channel() const { return std::uint8_t(status & 15); }
  constexpr std::uint8_t Type() const { return std::uint8_t(status & 0xF0); }
  // Bytes on the wire: 2 for program change and channel pressure, else 3.
  constexpr int Length() const { return (Type() == 0xC0 || Type() == 0xD0) ? 2 : 3; }
  constexpr bool IsChannelType() const { return Type() <= 0xE0; }
  constexpr bool IsNoteType() const { return Type() == 0x90 || Type() == 0x80; }
  // A data byte plus a signed 8-bit amount, limited to 0..127.
  constexpr void AddToData1(std::int32_t amount) { data1 = AddLimited(data1, amount); }
  constexpr void AddToData2(std::int32_t amount) { data2 = AddLimited(data2, amount); }
  constexpr void SetData2(std::uint8_t value) { data2 = value; }
  static constexpr std::uint8_t AddLimited(std::uint8_t byte, std::int32_t amount) {
    const std::int32_t sum = std::int32_t(byte) + std::int32_t(std::int8_t(amount));
    return std::uint8_t(sum >= 128 ? 127 : (sum < 0 ? 0 : sum));
  }

  friend bool operator==(const MidiShortMsg&, const MidiShortMsg&) = default;
};
static_assert(sizeof(MidiShortMsg) == 3);

using shared::kSmfBadFile;
using shared::kSmfCannotOpen;
using shared::kSmfNoMemory;
using shared::kSmfOk;
using shared::SmfHeader;
using shared::SmfStatus;
using shared::SmfTrack;

using shared::SmfAddTrack;
using shared::SmfAllocTrackData;
using shared::SmfFindNoteTrack;
using shared::SmfFreeTracks;
using shared::SmfGetTimeSignature;
using shared::SmfGrowTrackData;
using shared::SmfInitHeader;
using shared::SmfLastTrack;
using shared::SmfMsToTicks;
using shared::SmfNextTempo;
using shared::SmfParseEvent;
using shared::SmfPutByte;
using shared::SmfPutMessage;
using shared::SmfPutVarLen;
using shared::SmfReadDWordStream;
using shared::SmfReadStream;
using shared::SmfReadVarLen;
using shared::SmfReadWordStream;
using shared::SmfTicksToMs;
using shared::SmfWriteDWordStream;
using shared::SmfWriteStream;
using shared::SmfWriteWordStream;

// a * b / c with a 64-bit product, truncated toward zero; 0 for c = 0.
using zk::MulDiv64;
// The same, with the remainder (the sign of a * b; 0 for c = 0).
std::int64_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t& remainder);

}  // namespace zk::accomp
