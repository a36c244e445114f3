#pragma once
// Playing a pattern into host slices (no COM objects of its own, no Qt): each repetition starts on
// a bar line of the host song; times are scaled from the pattern's ticks per quarter to the host's.
#include <cstdint>

#include "zk/cyclet/pattern.h"
#include "zk/mfx/mfx.h"

namespace zk::cyclet {

// Where playing stands: the next event and the start of its repetition. A new state (or one reset
// after a change of pattern, services or resolution) finds its place from the song's start.
struct PlayState {
  std::size_t cursor = 0;
  std::int32_t loopStart = 0;
  std::int32_t previousStart = 0;  // the repetition before loopStart (a slice may still lie in it)
  bool valid = false;
  std::int32_t ppq = 0;  // the host resolution the state belongs to
};

// Channel (bits 0-15, 0xFFFF keeps each event's own), port (16-23) and bypass (24) in one word.
inline constexpr std::uint32_t packSettings(std::uint16_t channel, std::uint16_t port, bool bypass) {
  return std::uint32_t(channel) | (std::uint32_t(port & 0xFF) << 16) | (bypass ? 1u << 24 : 0u);
}
inline constexpr std::uint16_t settingsChannel(std::uint32_t s) { return static_cast<std::uint16_t>(s & 0xFFFF); }
inline constexpr std::uint16_t settingsPort(std::uint32_t s) { return static_cast<std::uint16_t>((s >> 16) & 0xFF); }
inline constexpr bool settingsBypass(std::uint32_t s) { return (s >> 24) & 1; }

// Host ticks per quarter of the tempo clock; 120 without one or when it answers below 1.
std::int32_t hostPpq(mfx::IHostTempoClock* clock);

// Adds to out the pattern's events whose host time (plus offset) lies in from..thru: the first at
// or after `from` through the last at or before `thru`, with port and channel replaced, program
// changes and bank, volume and pan controllers dropped. The state moves on, so the next slice
// carries on where this one ended; its result equals placing it afresh.
void playSlice(const CMidiTrack& p, PlayState& st, std::int32_t from, std::int32_t thru, std::int32_t ppq,
               mfx::IHostMeterService* meter, std::int32_t offset, std::uint32_t settings, mfx::IHostEventQueue* out);

}  // namespace zk::cyclet
