/*
 * Composes images from the inside out: event bytes become a track chunk, and smf() puts a header
 * before the tracks. Lengths and counts match the content here, so tests for wrong ones write
 * those bytes themselves or call header() directly.
 */
#pragma once
// Builds Standard MIDI File images for the reader tests.
#include <initializer_list>
#include <string>
#include <vector>

#include "zk/bytes.h"

namespace midi_test {

inline zk::Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division, std::uint32_t length = 6) {
  zk::Bytes b;
  zk::put_text(b, "MThd");
  zk::put_u32be(b, length);
  zk::put_u16be(b, format);
  zk::put_u16be(b, tracks);
  zk::put_u16be(b, division);
  // Filler continues from the offset: length 8 adds 0xA6 and 0xA7.
  for (std::uint32_t i = 6; i < length; ++i) b.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return b;
}

inline zk::Bytes track(const zk::Bytes& events) {
  zk::Bytes b;
  zk::put_text(b, "MTrk");
  zk::put_u32be(b, static_cast<std::uint32_t>(events.size()));
  zk::put_bytes(b, events);
  return b;
}

// A format-1 file from track bodies.
inline zk::Bytes smf(std::initializer_list<zk::Bytes> tracks, std::uint16_t division = 96) {
  zk::Bytes b = header(1, static_cast<std::uint16_t>(tracks.size()), division);
  for (const auto& t : tracks) zk::put_bytes(b, track(t));
  return b;
}

inline zk::Bytes cat(std::initializer_list<zk::Bytes> parts) {
  zk::Bytes b;
  for (const auto& p : parts) zk::put_bytes(b, p);
  return b;
}

// The delta of 0 puts it at the preceding event's time.
inline const zk::Bytes kEnd = {0, 0xFF, 0x2F, 0};

}  // namespace midi_test
