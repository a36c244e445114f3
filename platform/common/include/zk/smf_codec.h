#pragma once
// Low-level Standard MIDI File codec: chunks, header, variable-length numbers, track events and
// their writer counterparts. It decides nothing for its callers: the track reader reports what it
// met as a status code, and each reader maps that to its own acceptance rules and messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zk/bytes.h"

namespace zk::smf {

// ---- Variable-length numbers ------------------------------------------------------------------

enum class VarLenStatus : std::uint8_t {
  Ok,
  TooLong,    // four bytes that all continue: more than 4 bytes, not a valid quantity
  Truncated,  // the data ended inside the number
};

// Reads a quantity of at most 4 bytes from [p, end). On success p moves past it; otherwise p is
// left alone and v untouched.
inline VarLenStatus read_varlen(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& v) {
  const std::uint8_t* q = p;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (q >= end) return VarLenStatus::Truncated;
    const std::uint8_t b = *q++;
    value = (value << 7) | (b & 0x7Fu);
    if (!(b & 0x80)) {
      p = q;
      v = value;
      return VarLenStatus::Ok;
    }
  }
  return VarLenStatus::TooLong;
}
// The same over a span from offset pos (moved past the number on success).
inline VarLenStatus read_varlen(std::span<const std::uint8_t> data, std::size_t& pos, std::uint32_t& v) {
  if (pos > data.size()) return VarLenStatus::Truncated;
  const std::uint8_t* p = data.data() + pos;
  const VarLenStatus s = read_varlen(p, data.data() + data.size(), v);
  if (s == VarLenStatus::Ok) pos = static_cast<std::size_t>(p - data.data());
  return s;
}

inline constexpr std::uint32_t kMaxVarLen = 0x0FFFFFFF;
// Appends v (0..kMaxVarLen; larger values keep only their low 28 bits' worth of 4 bytes).
inline int write_varlen(Bytes& out, std::uint32_t v) { return put_varlen(out, v); }
// Encodes v as write_varlen does into out (most significant group first); returns the byte count.
inline int encode_varlen(std::uint8_t (&out)[4], std::uint32_t v) {
  std::uint8_t tmp[4];
  int n = 0;
  tmp[n++] = std::uint8_t(v & 0x7F);
  while ((v >>= 7) != 0 && n < 4) tmp[n++] = std::uint8_t((v & 0x7F) | 0x80);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}
using zk::varlen_size;

// ---- Status bytes -----------------------------------------------------------------------------

// Data bytes after a status on the wire: 2 for 8n, 9n, An, Bn, En; 1 for Cn, Dn, F1, F3; 2 for
// F2; 0 for other system statuses and for data bytes.
constexpr int data_bytes(std::uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
  if (status == 0xF1 || status == 0xF3) return 1;
  if (status == 0xF2) return 2;
  return 0;
}

// ---- Chunks -----------------------------------------------------------------------------------

struct Chunk {
  char id[4] = {0, 0, 0, 0};
  std::size_t offset = 0;              // of the chunk's header in the data
  std::uint32_t declared = 0;          // length as the header gives it
  std::span<const std::uint8_t> body;  // clipped to the data
  bool pastEnd = false;                // the declared length runs past the end of the data
  bool hasId = false;                  // id holds four bytes (also after a short header)

  bool is(std::string_view four) const { return hasId && four.size() == 4 && std::string_view(id, 4) == four; }
};

enum class ChunkStatus : std::uint8_t {
  Ok,
  End,          // no bytes left
  ShortHeader,  // 1..7 bytes left; the id is filled when at least 4 are there (hasId)
};

// Walks chunks one after another. Every step moves forward by at least the 8 header bytes; a
// chunk that runs past the data is returned clipped (pastEnd) and the walk then stands at the end.
class ChunkWalker {
 public:
  explicit ChunkWalker(std::span<const std::uint8_t> data, std::size_t start = 0)
      : data_(data), pos_(start < data.size() ? start : data.size()) {}

  ChunkStatus next(Chunk& c);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

void write_chunk_header(Bytes& out, std::string_view id, std::uint32_t length);
// Starts a chunk with a zero length; returns the offset to give end_chunk.
std::size_t begin_chunk(Bytes& out, std::string_view id);
// Patches the length of the chunk begun at offset to what follows its header.
void end_chunk(Bytes& out, std::size_t chunkOffset);

// ---- Header -----------------------------------------------------------------------------------

struct Header {
  std::uint16_t format = 0;
  std::uint16_t tracks = 0;
  std::uint16_t division = 0;
  std::span<const std::uint8_t> extra;  // body bytes after the first six
};
// False when the body holds fewer than 6 bytes.
bool parse_header(std::span<const std::uint8_t> body, Header& h);
// A division that counts ticks per quarter note (not 0, not SMPTE frames); what every reader takes.
constexpr bool division_in_ticks(std::uint16_t division) { return division != 0 && !(division & 0x8000); }
// Why a division is refused; empty for one in ticks per quarter note.
std::string_view division_problem(std::uint16_t division);

// A RIFF MIDI file ("RIFF", length, "RMID"), told by its content whatever its name.
bool is_rmid(std::span<const std::uint8_t> data);
// The Standard MIDI File inside a RIFF MIDI file: the body of its first "data" chunk (clipped to
// the RIFF chunk and the data); empty when there is none.
std::span<const std::uint8_t> rmid_data(std::span<const std::uint8_t> data);

// "MThd", length 6, format, tracks, division.
void write_header(Bytes& out, std::uint16_t format, std::uint16_t tracks, std::uint16_t division);

// ---- Track events -----------------------------------------------------------------------------

enum class Status : std::uint8_t {
  Ok,
  EndOfTrack,         // an FF 2F meta: the event is filled; reading on is allowed
  EndOfData,          // the body is used up; no event
  BadDelta,           // delta time longer than 4 bytes
  BadLength,          // meta or sysex length longer than 4 bytes
  Truncated,          // the body ended inside the event (see Event::part)
  DataWithoutStatus,  // a data byte with no running status to apply
  DataAbove127,       // a channel data byte above 127, refused by the options
  SystemRefused,      // F1..FE other than F7 and FF, refused by the options
  TickOverflow,       // the absolute time passed Options::maxTick (the delta is read)
};

// Where in an event the body ended (for Status::Truncated) or a length was bad.
enum class Part : std::uint8_t { None, Delta, StatusByte, ChannelData, MetaType, Length, Payload };

enum class DataBytes : std::uint8_t {
  Keep,    // taken as they are
  Refuse,  // DataAbove127
  Mask,    // & 0x7F
};

struct Options {
  bool runningStatus = true;          // data byte after a channel message reuses its status
  bool systemCancelsRunning = false;  // F0, F7, FF (and accepted F1..FE) end running status
  bool acceptSystem = true;           // F1..FE other than F7, FF: accepted with no data bytes
  DataBytes dataBytes = DataBytes::Keep;
  std::uint64_t maxTick = 0xFFFFFFFFFFFFFFFFull;
};

struct Event {
  std::size_t offset = 0;  // of the delta time in the body
  std::uint64_t tick = 0;  // absolute
  std::uint32_t delta = 0;
  std::uint8_t status = 0;        // resolved (running status applied)
  std::uint8_t lead = 0;          // the byte after the delta time (valid from Part::StatusByte on)
  bool running = false;           // the status came from running status
  std::uint8_t metaType = 0;      // FF events; 0 for others
  std::uint8_t data[2] = {0, 0};  // channel messages (second 0 for one-byte messages)
  std::span<const std::uint8_t>
      payload;             // meta data (after type and length), sysex data (after length); empty for others
  Part part = Part::None;  // where a failure was met
};

// Reads one track body event by event. After a failure status the reader stays where the event
// began; reading on returns the same failure.
class TrackReader {
 public:
  explicit TrackReader(std::span<const std::uint8_t> body, const Options& options = {})
      : begin_(body.data()), p_(body.data()), end_(body.data() + body.size()), opt_(options) {}

  // Inlined into each caller's loop: the walk is the hot path of every reader.
  [[gnu::always_inline]] inline Status next(Event& e);
  // Reads one event that starts at its status byte, with no delta time before it (for callers
  // that read delta times themselves); the event's tick is the reader's tick.
  Status nextWithoutDelta(Event& e);
  // The status a data byte continues, for a reader that starts in the middle of a track.
  void setRunningStatus(std::uint8_t status) { running_ = status; }

  std::uint64_t tick() const { return tick_; }
  std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
  bool atEnd() const { return p_ >= end_; }
  std::uint8_t runningStatus() const { return running_; }

 private:
  // The event from its status byte at p on; commits p and tick when it was read.
  [[gnu::always_inline]] inline Status body(const std::uint8_t* p, std::uint64_t tick, Event& e);

  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  Options opt_;
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0;
};

inline Status TrackReader::next(Event& e) {
  const std::uint8_t* p = p_;
  if (p >= end_) return Status::EndOfData;
  e.offset = static_cast<std::size_t>(p - begin_);
  std::uint32_t delta = 0;
  if (*p < 0x80) {
    delta = *p++;
  } else {
    switch (read_varlen(p, end_, delta)) {
      case VarLenStatus::Ok: break;
      case VarLenStatus::TooLong: e.part = Part::Delta; return Status::BadDelta;
      case VarLenStatus::Truncated: e.part = Part::Delta; return Status::Truncated;
    }
  }
  const std::uint64_t tick = tick_ + delta;
  e.delta = delta;
  e.tick = tick;
  if (tick > opt_.maxTick) {
    e.part = Part::Delta;
    return Status::TickOverflow;
  }
  return body(p, tick, e);
}

inline Status TrackReader::nextWithoutDelta(Event& e) {
  if (p_ >= end_) return Status::EndOfData;
  e.offset = static_cast<std::size_t>(p_ - begin_);
  e.delta = 0;
  e.tick = tick_;
  return body(p_, tick_, e);
}

inline Status TrackReader::body(const std::uint8_t* p, std::uint64_t tick, Event& e) {
  if (p >= end_) {
    e.part = Part::StatusByte;
    return Status::Truncated;
  }
  const std::uint8_t b = *p;
  e.lead = b;
  std::uint8_t status;
  if (b & 0x80) {
    status = b;
    ++p;
    e.running = false;
  } else {
    if (!opt_.runningStatus || running_ == 0) {
      e.part = Part::StatusByte;
      return Status::DataWithoutStatus;
    }
    status = running_;
    e.running = true;
  }
  e.status = status;
  e.metaType = 0;
  if (status < 0xF0) {
    const int n = (status & 0xE0) == 0xC0 ? 1 : 2;
    if (end_ - p < n) {
      e.part = Part::ChannelData;
      return Status::Truncated;
    }
    std::uint8_t d1 = p[0];
    std::uint8_t d2 = n == 2 ? p[1] : std::uint8_t(0);
    if (((d1 | d2) & 0x80) && opt_.dataBytes != DataBytes::Keep) {
      if (opt_.dataBytes == DataBytes::Refuse) {
        e.part = Part::ChannelData;
        return Status::DataAbove127;
      }
      d1 &= 0x7F;
      d2 &= 0x7F;
    }
    e.data[0] = d1;
    e.data[1] = d2;
    e.payload = {};
    e.part = Part::None;
    p_ = p + n;
    running_ = status;
    tick_ = tick;
    return Status::Ok;
  }
  Status result = Status::Ok;
  if (status == 0xFF || status == 0xF0 || status == 0xF7) {
    if (status == 0xFF) {
      if (p >= end_) {
        e.part = Part::MetaType;
        return Status::Truncated;
      }
      e.metaType = *p++;
      if (e.metaType == 0x2F) result = Status::EndOfTrack;
    }
    std::uint32_t len = 0;
    switch (read_varlen(p, end_, len)) {
      case VarLenStatus::Ok: break;
      case VarLenStatus::TooLong: e.part = Part::Length; return Status::BadLength;
      case VarLenStatus::Truncated: e.part = Part::Length; return Status::Truncated;
    }
    if (static_cast<std::size_t>(end_ - p) < len) {
      e.part = Part::Payload;
      return Status::Truncated;
    }
    e.payload = std::span<const std::uint8_t>(p, len);
    p += len;
  } else {
    if (!opt_.acceptSystem) {
      e.part = Part::StatusByte;
      return Status::SystemRefused;
    }
    e.payload = {};
  }
  e.data[0] = e.data[1] = 0;
  if (opt_.systemCancelsRunning) running_ = 0;
  e.part = Part::None;
  p_ = p;
  tick_ = tick;
  return result;
}

// ---- Track writer -----------------------------------------------------------------------------

// Appends one "MTrk" chunk to a byte vector; finish() patches its length. Deltas are written as
// given (0..kMaxVarLen).
class TrackWriter {
 public:
  // useRunningStatus: a channel message with the previous one's status leaves the status out
  // (only while its first data byte is below 128, so that it reads back the same).
  explicit TrackWriter(Bytes& out, bool useRunningStatus = false);

  void channel(std::uint32_t delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2 = 0);
  void meta(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data = {});
  void sysex(std::uint32_t delta, std::uint8_t status, std::span<const std::uint8_t> data);  // F0 or F7
  // A status with no data bytes (F1..FE as the reader accepts them).
  void system(std::uint32_t delta, std::uint8_t status);
  void endOfTrack(std::uint32_t delta = 0) { meta(delta, 0x2F); }
  // Patches the chunk length; returns it.
  std::uint32_t finish();

  Bytes& bytes() { return out_; }

 private:
  void reserve(std::size_t more) {
    if (out_.capacity() - out_.size() < more) out_.reserve(std::max(out_.capacity() * 2, out_.size() + more));
  }

  Bytes& out_;
  std::size_t start_;
  bool useRunning_;
  std::uint8_t running_ = 0;
};

}  // namespace zk::smf
