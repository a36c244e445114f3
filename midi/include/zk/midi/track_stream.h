#pragma once
// One track of a loaded MIDI file as fixed-size event records, parsed once, note-ons linked to
// their note-offs. Records live in a buffer reserved when the track is made and, for a loaded
// track, sized from what the file holds before any record is written: they never move afterwards,
// so pointers to them stay valid until the track is destroyed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zk/bytes.h"
#include "zk/smf_codec.h"

namespace zk::midi {

// Name of the clipboard format for track data; nothing places data in it.
inline constexpr char kTrackClipboardFormat[] = "TessalyMidiTrackData";

class EVirtualMemory : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EMidiTrackStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A read past the end of the data.
class EReadError : public std::runtime_error {
 public:
  EReadError() : std::runtime_error("Stream read error") {}
};

// One event. Channel messages keep their data bytes in Data (second byte 0 for one-byte messages).
// System exclusive (F0, F7) and meta (FF) events point at a block owned by the track: the sysex
// bytes after the length field, or the meta type followed by the meta data (DataLength = data + 1).
struct TEventData {
  std::uint32_t Time;        // absolute ticks from the start of the track
  std::uint16_t DataLength;  // block length; 0 for channel messages
  std::uint8_t Status;       // running status already resolved
  std::uint8_t Data[2];
  const std::uint8_t* Block;  // F0, F7, FF: the data block (nullptr when empty)
  TEventData* Partner;        // note-on: its note-off; note-off: its note-on

  bool IsMeta() const { return Status == 0xFF; }
  // The meta type, or -1 when this is not a meta event with a type byte.
  int MetaType() const { return Status == 0xFF && DataLength > 0 && Block ? Block[0] : -1; }
};

// Address space reserved once and committed as the size grows; the memory never moves.
class TVirtualMemoryStream {
 public:
  static constexpr std::size_t kIncrement = 1024;
  // Throws EVirtualMemory when the reservation fails.
  explicit TVirtualMemoryStream(std::size_t capacity, std::size_t initialSize = 0);
  ~TVirtualMemoryStream();
  TVirtualMemoryStream(const TVirtualMemoryStream&) = delete;
  TVirtualMemoryStream& operator=(const TVirtualMemoryStream&) = delete;

  // Growing commits at least kIncrement bytes (so the size may end up larger than asked); what
  // growth adds is not cleared. Shrinking gives back the whole pages beyond the new size.
  // Released reservations are kept for reuse (a few, process-wide). Throws EVirtualMemory
  // "Size exceeds capacity" beyond the capacity.
  void SetSize(std::size_t size);
  // Raises the capacity. The contents are kept but move to a new reservation: only for a stream
  // nothing points into.
  void Reserve(std::size_t capacity);
  std::size_t Write(const void* buffer, std::size_t count);
  std::size_t Read(void* buffer, std::size_t count);
  void SetPosition(std::size_t position) { position_ = position; }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  std::uint8_t* Memory() const { return memory_; }

 private:
  std::uint8_t* memory_ = nullptr;
  std::size_t reserved_ = 0;   // bytes of address space (capacity rounded up to pages)
  std::size_t committed_ = 0;  // bytes of it that are readable and writable
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
};

class TMidiTrackStream {
 public:
  static constexpr std::int32_t kDefaultCapacity = 100000;  // events per track built in memory
  // Memory cap of one track's records; a loaded track may grow its storage up to it.
  static constexpr std::size_t kMaxTrackBytes = std::size_t(1) << 30;
  static constexpr std::int32_t kMaxEvents = static_cast<std::int32_t>(kMaxTrackBytes / sizeof(TEventData));

  // capacityEvents: the storage reserved at first; maxEvents: what loading a track may raise it to.
  explicit TMidiTrackStream(std::int32_t capacityEvents = kDefaultCapacity, std::int32_t maxEvents = kMaxEvents);
  ~TMidiTrackStream();
  TMidiTrackStream(const TMidiTrackStream&) = delete;
  TMidiTrackStream& operator=(const TMidiTrackStream&) = delete;

  // Reads one "MTrk" chunk at the reader's position and leaves the reader after it. Every event
  // must lie inside the chunk and the chunk inside the data. The storage grows to what the track
  // holds. Throws EMidiTrackStream, EVirtualMemory (more events than maxEvents) or EReadError
  // (chunk longer than the data).
  void LoadFromStream(zk::ByteReader& stream);
  // The same for a chunk a walker returned (with the walker's status).
  void LoadFromChunk(const zk::smf::Chunk& chunk, zk::smf::ChunkStatus status);

  std::int32_t EventCount() const { return eventCount_; }
  // nullptr when index < 0 or >= EventCount().
  TEventData* GetEvent(int index);
  const TEventData* GetEvent(int index) const;
  // The records as one array of EventCount() entries.
  const TEventData* Events() const { return records(); }

  // Index of an event at time: tieRule 0 the first of that time, 1 the last, other values the one
  // the search met; the first later event when none has that time; -1 past the last event.
  int FindEventAtTime(std::uint32_t time, int tieRule) const;
  // Inserts after every event of the same time but never behind the last event. For status F0,
  // F7 and FF data is copied into a block owned by the track; otherwise data holds the data bytes.
  TEventData* InsertEvent(std::uint32_t time, std::uint8_t status, std::span<const std::uint8_t> data);
  TEventData* InsertMetaEvent(std::uint32_t time, std::uint8_t type, std::span<const std::uint8_t> bytes = {});
  void LinkNotePairs();
  // Port meta, track-name meta and end-of-track meta, all at time 0.
  void InitNewTrack();
  int SetTrackName(std::string_view name);
  std::string GetTrackName() const;
  const TEventData* TrackNameEvent() const;

  std::uint8_t Patch() const { return patch_; }
  std::uint8_t Bank() const { return bank_; }
  std::uint8_t Channel() const { return channel_; }  // 0..15
  bool Changed() const { return changed_; }
  void ResetChanged() { changed_ = false; }
  std::uint32_t NoRelink() const { return noRelink_; }
  void SetNoRelink(std::uint32_t v) { noRelink_ = v; }
  std::int32_t EchoPort() const { return echoPort_; }
  void SetEchoPort(std::int32_t v) { echoPort_ = v; }

 private:
  TEventData* records() const { return reinterpret_cast<TEventData*>(memory_.Memory()); }
  const std::uint8_t* ownBlock(std::span<const std::uint8_t> bytes);
  template <bool Fill>
  void parse(std::span<const std::uint8_t> chunk);
  [[noreturn]] static void fail(zk::smf::Status st, zk::smf::Part part, std::uint8_t lead, bool openSysex);

  TVirtualMemoryStream memory_;
  std::int32_t maxEvents_;
  std::int32_t eventCount_ = 0;
  std::int32_t trackNameIndex_ = -1;
  std::uint8_t patch_ = 0;
  std::uint8_t bank_ = 0;
  std::uint8_t channel_ = 0;
  bool changed_ = false;
  std::uint32_t noRelink_ = 0;
  std::int32_t echoPort_ = 0;
  bool hasEndOfTrack_ = false;
  std::int32_t parsedCount_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

}  // namespace zk::midi
