#pragma once
// Names of MIDI status bytes, meta event types and controller numbers.
#include <cstdint>

namespace zk::midi {

namespace status {
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kPolyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;
inline constexpr std::uint8_t kSysex = 0xF0;
inline constexpr std::uint8_t kSysexEscape = 0xF7;  // a sysex continuation or escaped bytes
inline constexpr std::uint8_t kMeta = 0xFF;
// The message kind of a channel status (its high nibble).
constexpr std::uint8_t kind(std::uint8_t s) { return static_cast<std::uint8_t>(s & 0xF0); }
}  // namespace status

namespace meta {
inline constexpr std::uint8_t kText = 0x01;
inline constexpr std::uint8_t kCopyright = 0x02;
inline constexpr std::uint8_t kTrackName = 0x03;
inline constexpr std::uint8_t kInstrumentName = 0x04;
inline constexpr std::uint8_t kPort = 0x21;
inline constexpr std::uint8_t kEndOfTrack = 0x2F;
inline constexpr std::uint8_t kTempo = 0x51;
inline constexpr std::uint8_t kTimeSignature = 0x58;
inline constexpr std::uint8_t kKeySignature = 0x59;
}  // namespace meta

namespace controller {
inline constexpr std::uint8_t kBankSelect = 0;
inline constexpr std::uint8_t kModulation = 1;
inline constexpr std::uint8_t kPan = 10;
inline constexpr std::uint8_t kExpression = 11;
inline constexpr std::uint8_t kSustain = 64;
inline constexpr std::uint8_t kReverb = 91;
inline constexpr std::uint8_t kChorus = 93;
}  // namespace controller

}  // namespace zk::midi
