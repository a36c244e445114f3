#pragma once
// The host's Standard MIDI File reader and writer over the shared codec (zk/smf_codec.h), with the
// host's own rules and messages: formats 0 and 1, running status, meta and system-exclusive events.
// The reader is bounded: hostile input gives a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zk/bytes.h"
#include "zk/mfxhost/big_alloc.h"

namespace zk::mfxhost {

// One event with its absolute tick. Channel messages keep status and data bytes; a meta event has
// status 0xFF and its type in data1; a system-exclusive event has status 0xF0 (or 0xF7 for an escape
// or continuation packet). Meta and system-exclusive payloads live in the track's blob.
struct SmfEvent {
  std::uint32_t tick = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint32_t offset = 0;  // payload position in SmfTrack::blob
  std::uint32_t length = 0;  // payload length
};

struct SmfTrack {
  std::vector<SmfEvent, BigAllocator<SmfEvent>> events;  // in file order, end of track excluded
  Bytes blob;                                            // payloads of meta and system-exclusive events
  std::uint32_t endTick = 0;                             // tick of the end-of-track event
  // Only in the passed-by part of a split track: per event, how many host events of its tick came
  // before it in the input (the merge puts it back among them). Empty: none.
  std::vector<std::uint32_t> hostsBefore;

  std::uint32_t before(std::size_t i) const { return i < hostsBefore.size() ? hostsBefore[i] : 0; }

  std::span<const std::uint8_t> payload(const SmfEvent& e) const {
    return std::span<const std::uint8_t>(blob).subspan(e.offset, e.length);
  }
  void addChannel(std::uint32_t tick, std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0) {
    events.push_back(SmfEvent{tick, status, d1, d2, 0, 0});
  }
  void addMeta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data);
  void addSysex(std::uint32_t tick, std::uint8_t status, std::span<const std::uint8_t> data);
};

struct SmfFile {
  std::uint16_t format = 1;
  std::uint16_t division = 480;  // ticks per quarter note
  std::vector<SmfTrack> tracks;
};

// Limits of the reader.
inline constexpr std::size_t kMaxSmfBytes = 64u << 20;
inline constexpr std::size_t kMaxSmfEvents = 8u << 20;  // over all tracks
inline constexpr std::uint32_t kMaxSmfTracks = 4096;
inline constexpr std::uint32_t kMaxSmfTick = 0x7FFFFFFF;

// Data bytes a channel status carries (0 for non-channel statuses).
inline int channelDataBytes(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: return 2;
    case 0xC0:
    case 0xD0: return 1;
    default: return 0;
  }
}

// Reads a file image. On failure returns false and sets error to a message for the user.
bool readSmf(std::span<const std::uint8_t> data, SmfFile& out, std::string& error);
// Reads a file from disk (bounded by kMaxSmfBytes).
bool readSmfFile(const std::string& path, SmfFile& out, std::string& error);

// Writes the file image: header, then every track with its events in order and an end-of-track
// event at max(endTick, last event). Every event keeps its tick: a track whose events are out of
// tick order is written in stable tick order.
void writeSmf(const SmfFile& file, Bytes& out);

}  // namespace zk::mfxhost
