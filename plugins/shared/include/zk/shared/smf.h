#pragma once
// The plug-ins' Standard MIDI File library: a file in memory as a header and a list of raw track
// chunks, read from and written to byte streams and paths, walked event by event, searched for
// time signature, key and tempo, and channel messages converted to and from host events.
// Functions answer 16-bit status codes: 0 success, -1 cannot open, -2 out of memory (or a write
// that did not take every byte), -3 not a Standard MIDI File of the accepted layout.
//
// Layout accepted: "MThd" of length 6 (format, track count, division in ticks per quarter, 1 to
// 0x7FFF), then exactly that many "MTrk" chunks; at most kSmfMaxFileBytes in all. Track walks are
// bounded by the track's length; a damaged event, an over-long variable-length number or a time
// past 2^31 - 1 ends the walk as an end of track does.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <span>

#include "zk/mfx/mfx.h"
#include "zk/shared/streams.h"

namespace zk::shared {

using SmfStatus = std::int16_t;
inline constexpr SmfStatus kSmfOk = 0;
inline constexpr SmfStatus kSmfCannotOpen = -1;
inline constexpr SmfStatus kSmfNoMemory = -2;
inline constexpr SmfStatus kSmfBadFile = -3;

inline constexpr std::uint32_t kSmfMaxFileBytes = 64u << 20;
inline constexpr std::int64_t kSmfMaxTick = 0x7FFFFFFF;

// One "MTrk" chunk, a node of the header's list. While a track is written, length is the write
// position. data comes from malloc.
struct SmfTrack {
  std::uint32_t spare = 0;
  std::uint32_t capacity = 0;
  std::uint32_t length = 0;
  std::uint8_t* data = nullptr;
  SmfTrack* next = nullptr;

  std::span<const std::uint8_t> bytes() const { return {data, data ? length : 0u}; }
};

// The file in memory. It owns its tracks: they are freed with it (or by SmfFreeTracks).
struct SmfHeader {
  std::uint16_t format = 1;
  std::uint16_t trackCount = 0;
  std::uint16_t division = 96;
  SmfTrack* tracks = nullptr;

  SmfHeader() = default;
  ~SmfHeader();
  SmfHeader(const SmfHeader&) = delete;
  SmfHeader& operator=(const SmfHeader&) = delete;
};

// One MIDI message; a meta event has status 0xFF and its type in data1.
struct MidiMessage {
  std::uint16_t status = 0;
  std::uint16_t data1 = 0;
  std::uint16_t data2 = 0;

  // True and the message filled for notes, key aftertouch, controllers, program changes, channel
  // aftertouch and pitch wheel; false for any other kind.
  bool FromMfxEvent(const mfx::MfxEvent& e);
  // Fills channel, kind and data of e; kind -1 for a message that is not converted (program
  // change, system and meta events). Time, port and duration are left to the caller.
  void ToMfxEvent(mfx::MfxEvent& e) const;
};

// ---- header, tracks and buffers

// Format 1, no tracks (any held are freed), division 96.
void SmfInitHeader(SmfHeader& h);
// A zeroed track appended to the list (trackCount unchanged); nullptr when memory runs out.
SmfTrack* SmfAddTrack(SmfHeader& h);
SmfTrack* SmfLastTrack(const SmfHeader& h);
// n bytes in place of the track's data; capacity n.
SmfStatus SmfAllocTrackData(SmfTrack& t, std::uint32_t n);
// Enlarges the data to n bytes; -2 when n is not larger than the capacity or memory runs out.
SmfStatus SmfGrowTrackData(SmfTrack& t, std::uint32_t n);
SmfStatus SmfCopyTrackData(SmfTrack& to, const SmfTrack& from);
SmfStatus SmfFreeTracks(SmfHeader& h);

// Appending at pos (callers pass the track's own length). The buffer grows geometrically, up to
// kSmfMaxFileBytes; -2 when it cannot grow (nothing is stored then).
SmfStatus SmfPutByte(SmfTrack& t, std::uint32_t& pos, std::uint8_t b);
SmfStatus SmfPutVarLen(SmfTrack& t, std::uint32_t& pos, std::uint32_t value);  // value up to 0x0FFFFFFF
// status and data1, and data2 unless the status is a program change or channel aftertouch.
SmfStatus SmfPutMessage(SmfTrack& t, std::uint32_t& pos, const MidiMessage& m);

// A variable-length number at pos; pos moves past it. A number that runs past the data or over 4
// bytes answers 0 with pos at the end of the data.
std::uint32_t SmfReadVarLen(std::span<const std::uint8_t> data, std::uint32_t& pos);
// The event at pos (after its delta time) with the running status given and kept; a meta event's
// data and length go to the optional outputs. False for the end-of-track event, and for a damaged
// event, after which pos stands at the end of the data.
bool SmfParseEvent(std::span<const std::uint8_t> data, std::uint32_t& pos, MidiMessage& m, std::uint8_t& runningStatus,
                   const std::uint8_t** eventData = nullptr, std::uint32_t* eventLength = nullptr);

// Any other message type with status, data1 and data2 members (a plug-in's own message) goes
// through the same writer and parser.
template <class Msg>
concept SmfMessageType = !std::same_as<Msg, MidiMessage> && requires(Msg m) {
  m.status;
  m.data1;
  m.data2;
};

template <SmfMessageType Msg>
SmfStatus SmfPutMessage(SmfTrack& t, std::uint32_t& pos, const Msg& m) {
  return SmfPutMessage(t, pos, MidiMessage{std::uint16_t(m.status), std::uint16_t(m.data1), std::uint16_t(m.data2)});
}

template <SmfMessageType Msg>
bool SmfParseEvent(std::span<const std::uint8_t> data, std::uint32_t& pos, Msg& m, std::uint8_t& runningStatus,
                   const std::uint8_t** eventData = nullptr, std::uint32_t* eventLength = nullptr) {
  MidiMessage parsed;
  const bool ok = SmfParseEvent(data, pos, parsed, runningStatus, eventData, eventLength);
  m.status = static_cast<decltype(m.status)>(parsed.status);
  m.data1 = static_cast<decltype(m.data1)>(parsed.data1);
  m.data2 = static_cast<decltype(m.data2)>(parsed.data2);
  return ok;
}

// ---- whole files

SmfStatus SmfReadStream(SmfHeader& h, CUniStream& s);
SmfStatus SmfReadFile(SmfHeader& h, const std::filesystem::path& path);
// Writes min(trackCount, tracks in the list) tracks.
SmfStatus SmfWriteStream(const SmfHeader& h, CUniStream& s);
// Written to a temporary file beside path and renamed over it.
SmfStatus SmfWriteFile(const SmfHeader& h, const std::filesystem::path& path);

// Big-endian words, one byte at a time: -3 for a short read, -2 for a short write.
SmfStatus SmfReadWordStream(std::uint16_t& v, CUniStream& s);
SmfStatus SmfReadDWordStream(std::uint32_t& v, CUniStream& s);
SmfStatus SmfWriteWordStream(std::uint16_t v, CUniStream& s);
SmfStatus SmfWriteDWordStream(std::uint32_t v, CUniStream& s);
SmfStatus SmfReadWordFile(std::uint16_t& v, File& f);
SmfStatus SmfReadDWordFile(std::uint32_t& v, File& f);
SmfStatus SmfWriteWordFile(std::uint16_t v, File& f);
SmfStatus SmfWriteDWordFile(std::uint32_t v, File& f);

// ---- track inspection and patching

// The last track after the first one with a note event; else the last one after the first with
// any channel message; else the first track; nullptr for an empty list.
SmfTrack* SmfFindNoteTrack(const SmfHeader& h);
// The first time-signature event of 4 data bytes: numerator and denominator power. False when
// there is none, or its numerator is 0 or its power above 15.
bool SmfGetTimeSignature(const SmfTrack& t, std::uint8_t& numerator, std::uint8_t& denominatorPower);
bool SmfSetTimeSignature(SmfTrack& t, std::uint8_t numerator, std::uint8_t denominatorPower);
// The mode byte (0 major, 1 minor) of the first key-signature event of 2 data bytes.
bool SmfSetKeyMode(SmfTrack& t, std::uint8_t mode);
// From pos (at a delta time), the next tempo event of 3 data bytes and a tempo above 0: tempo in
// microseconds per quarter, delta the sum of the delta times up to and including its own.
bool SmfNextTempo(const SmfTrack& t, std::uint32_t& pos, std::uint32_t& tempo, std::uint32_t& delta,
                  std::uint8_t& runningStatus);
// Milliseconds at a tick and the tick at a time, following the track's tempo events
// (500000 microseconds per quarter before the first). 0 for division 0.
std::int32_t SmfTicksToMs(const SmfTrack& t, std::int32_t tick, std::uint16_t division);
std::int32_t SmfMsToTicks(const SmfTrack& t, std::int32_t ms, std::uint16_t division);

}  // namespace zk::shared
