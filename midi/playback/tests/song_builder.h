/*
 * Collects MIDI events by track and turns them into the bytes of a format 1 file. The SongTrack
 * methods take absolute ticks in any order and return the track, so calls can be chained.
 * buildSong sorts each track, converts ticks to deltas and wraps the result in header and track
 * chunks.
 */
#pragma once
// Builds Standard MIDI File images for the playback tests and benchmarks.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "zk/bytes.h"

namespace zk::midi::testing {

struct SongTrack {
  struct Ev {
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;  // status first; meta events: FF type length data
  };
  std::vector<Ev> events;

  SongTrack& msg(std::uint32_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0) {
    // Program change and channel pressure carry one data byte; a second one would be read as the
    // start of another event.
    if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) events.push_back({tick, {status, d1}});
    else events.push_back({tick, {status, d1, d2}});
    return *this;
  }
  SongTrack& note(std::uint32_t tick, std::uint8_t ch, std::uint8_t key, std::uint8_t vel, std::uint32_t length) {
    msg(tick, std::uint8_t(0x90 | ch), key, vel);
    return msg(tick + length, std::uint8_t(0x80 | ch), key, 0);
  }
  SongTrack& cc(std::uint32_t tick, std::uint8_t ch, std::uint8_t c, std::uint8_t v) {
    return msg(tick, std::uint8_t(0xB0 | ch), c, v);
  }
  SongTrack& program(std::uint32_t tick, std::uint8_t ch, std::uint8_t p) {
    return msg(tick, std::uint8_t(0xC0 | ch), p);
  }
  SongTrack& tempo(std::uint32_t tick, std::uint32_t usPerQuarter) {
    // The tempo is stored in three bytes, highest first: 500000 becomes 07 A1 20.
    events.push_back({tick,
                      {0xFF, 0x51, 3, std::uint8_t(usPerQuarter >> 16), std::uint8_t(usPerQuarter >> 8),
                       std::uint8_t(usPerQuarter)}});
    return *this;
  }
};

// A format-1 file; every track gets its end-of-track meta at its last event.
inline zk::Bytes buildSong(std::uint16_t ppqn, std::vector<SongTrack> tracks) {
  zk::Bytes out;
  put_text(out, "MThd");
  put_u32be(out, 6);
  put_u16be(out, 1);
  put_u16be(out, std::uint16_t(tracks.size()));
  put_u16be(out, ppqn);
  for (auto& t : tracks) {
    // The sort has to be stable so that events on the same tick keep the order they were added in,
    // such as a program change before its note.
    std::stable_sort(t.events.begin(), t.events.end(),
                     [](const SongTrack::Ev& a, const SongTrack::Ev& b) { return a.tick < b.tick; });
    zk::Bytes body;
    std::uint32_t last = 0;
    for (const auto& e : t.events) {
      // Ticks 0, 96 and 120 are written as deltas 0, 96 and 24.
      put_varlen(body, e.tick - last);
      put_bytes(body, e.bytes);
      last = e.tick;
    }
    put_varlen(body, 0);
    const std::uint8_t eot[] = {0xFF, 0x2F, 0x00};
    put_bytes(body, eot);
    put_text(out, "MTrk");
    put_u32be(out, std::uint32_t(body.size()));
    put_bytes(out, body);
  }
  return out;
}

}  // namespace zk::midi::testing
