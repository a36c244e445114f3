/*
 * Loads one track body into a flat array of TEventData records and edits that array in place. The
 * records sit in a reserved address range whose pages are opened as it grows, so growth within the
 * capacity never moves them, while Reserve does. Payload bytes live in separate blocks that
 * blocks_ owns. Loading runs parse twice, first to count and then to fill, and links note pairs
 * once the records stand still. Records are kept in time order, which the search and the
 * insertions depend on. A pointer to a record is good only until an insertion or a Reserve shifts
 * it.
 */
#include "zk/midi/track_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "zk/midi/status.h"

namespace zk::midi {

namespace {

// The system is asked once and the answer kept. When sysconf fails it returns -1, and 4096 is used
// instead.
std::size_t pageSize() {
  static const std::size_t p = [] {
    long v = ::sysconf(_SC_PAGESIZE);
    return v > 0 ? static_cast<std::size_t>(v) : std::size_t(4096);
  }();
  return p;
}
// With unit 4096, 5000 gives (5000 + 4095) / 4096 = 2 units, so 8192. 4096 stays 4096 and 0 stays
// 0.
std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

constexpr std::size_t kRecord = sizeof(TEventData);
constexpr std::size_t kMaxBlock = 0xFFFF;  // DataLength is 16 bits; longer blocks keep their first 65535 bytes
const char* const kCut = "Track data ends inside an event";

}  // namespace

// ---------------------------------------------------------------------------------------------

// Released reservations are kept for reuse, pages and all: mapping fresh pages is the main cost
// of loading a song, and a song is loaded again after every change. At most kPoolRegions are kept,
// the most recently released.
namespace {
// The first `committed` bytes are open for reading and writing, the rest up to `reserved` is not.
// Both travel with the region so that the next owner opens only what is still closed.
struct Region {
  std::uint8_t* memory;
  std::size_t reserved;
  std::size_t committed;
};
constexpr std::size_t kPoolRegions = 16;
std::mutex poolMutex;
// Ordered by release, the oldest in front. Hold poolMutex while using the result.
std::vector<Region>& pool() {
  static std::vector<Region> regions;
  return regions;
}
}  // namespace

// A capacity of 0 maps nothing and leaves memory_ null, so the destructor has nothing to hand
// back.
TVirtualMemoryStream::TVirtualMemoryStream(std::size_t capacity, std::size_t initialSize) : capacity_(capacity) {
  reserved_ = roundUp(capacity, pageSize());
  if (reserved_ > 0) {
    {
      std::lock_guard lock(poolMutex);
      auto& regions = pool();
      for (auto it = regions.begin(); it != regions.end(); ++it) {
        // Only an exact match will do, since reserved_ is later the length given to munmap and the
        // key for the next reuse.
        if (it->reserved != reserved_) continue;
        // Reused pages still hold the bytes of their former owner, whereas newly mapped ones read
        // as zero. Write a record before reading it.
        memory_ = it->memory;
        committed_ = it->committed;
        regions.erase(it);
        break;
      }
    }
    if (!memory_) {
      // This takes address space only: with PROT_NONE no byte can be touched until SetSize opens
      // its page.
      void* p = ::mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) throw EVirtualMemory("Unable to reserve memory");
      memory_ = static_cast<std::uint8_t*>(p);
    }
  }
  if (initialSize > 0) SetSize(initialSize);
}

TVirtualMemoryStream::~TVirtualMemoryStream() {
  if (!memory_) return;
  // The most recent releases are kept: the oldest region gives way when the pool is full.
  Region evicted{nullptr, 0, 0};
  {
    std::lock_guard lock(poolMutex);
    auto& regions = pool();
    if (regions.size() >= kPoolRegions) {
      evicted = regions.front();
      regions.erase(regions.begin());
    }
    regions.push_back({memory_, reserved_, committed_});
  }
  // Unmapping waits until the lock is released, so other streams are not held up by it.
  if (evicted.memory) ::munmap(evicted.memory, evicted.reserved);
}

// Growing adds at least kIncrement bytes, as far as the capacity allows, so Size() can end up
// above the size asked for. Shrinking is exact. The number of events is therefore kept in
// eventCount_ and not derived from the size.
void TVirtualMemoryStream::SetSize(std::size_t size) {
  if (size == size_) return;
  if (size > capacity_) throw EVirtualMemory("Size exceeds capacity");
  if (size > size_) {
    std::size_t grow = std::max(size - size_, kIncrement);
    if (size_ + grow > capacity_) grow = capacity_ - size_;
    const std::size_t newSize = size_ + grow;
    const std::size_t need = std::min(roundUp(newSize, pageSize()), reserved_);
    // committed_ is a whole number of pages, as mprotect requires of its start address. Growth
    // that stays within open pages makes no system call.
    if (need > committed_) {
      if (::mprotect(memory_ + committed_, need - committed_, PROT_READ | PROT_WRITE) != 0)
        throw EVirtualMemory("Unable to commit memory");
#ifdef MADV_POPULATE_WRITE
      // One call maps the pages instead of a fault per page (older kernels refuse it; that is harmless).
      ::madvise(memory_ + committed_, need - committed_, MADV_POPULATE_WRITE);
#endif
      // Reached only after mprotect succeeded. A failure throws earlier and leaves both the size
      // and the committed range as they were.
      committed_ = need;
    }
    size_ = newSize;
  } else {
    // The page holding the last kept byte stays open: with 4096-byte pages, a size of 5000 keeps
    // 8192 bytes. Whole pages above that go back to the system and read as zero if they are opened
    // again.
    const std::size_t keep = roundUp(size, pageSize());
    if (keep < committed_) {
      ::madvise(memory_ + keep, committed_ - keep, MADV_DONTNEED);
      ::mprotect(memory_ + keep, committed_ - keep, PROT_NONE);
      committed_ = keep;
    }
    size_ = size;
  }
}

// Never shrinks. The contents move to a new address, so pointers into the old memory must not be
// used afterwards. If the larger reservation fails, the exception leaves this stream untouched.
void TVirtualMemoryStream::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  TVirtualMemoryStream bigger(capacity, 0);
  if (size_ > 0) {
    bigger.SetSize(size_);
    std::memcpy(bigger.memory_, memory_, size_);
    // SetSize may have gone past the requested size, so the exact one is put back.
    bigger.size_ = size_;
  }
  bigger.position_ = position_;
  // After the swaps `bigger` owns the old mapping, and its destructor puts that into the pool.
  std::swap(memory_, bigger.memory_);
  std::swap(reserved_, bigger.reserved_);
  std::swap(committed_, bigger.committed_);
  std::swap(capacity_, bigger.capacity_);
  std::swap(size_, bigger.size_);
  std::swap(position_, bigger.position_);
}

// Growth comes first, so a write beyond the capacity throws before a byte is copied or the
// position moves.
std::size_t TVirtualMemoryStream::Write(const void* buffer, std::size_t count) {
  if (position_ + count > size_) SetSize(position_ + count);
  if (count) std::memcpy(memory_ + position_, buffer, count);
  position_ += count;
  return count;
}

// Near the end fewer bytes are delivered than asked for, and at or past the end none. The return
// value is the number copied.
std::size_t TVirtualMemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= size_) return 0;
  count = std::min(count, size_ - position_);
  if (count) std::memcpy(buffer, memory_ + position_, count);
  position_ += count;
  return count;
}

// ---------------------------------------------------------------------------------------------

TMidiTrackStream::TMidiTrackStream(std::int32_t capacityEvents, std::int32_t maxEvents)
    : memory_(static_cast<std::size_t>(std::max(capacityEvents, 0)) * kRecord, 0), maxEvents_(std::max(maxEvents, 0)) {}

TMidiTrackStream::~TMidiTrackStream() = default;

// An index outside the stored events gives null. That includes a negative trackNameIndex_, which
// stands for a track without a name.
TEventData* TMidiTrackStream::GetEvent(int index) {
  return index < 0 || index >= eventCount_ ? nullptr : records() + index;
}
const TEventData* TMidiTrackStream::GetEvent(int index) const {
  return index < 0 || index >= eventCount_ ? nullptr : records() + index;
}

const TEventData* TMidiTrackStream::TrackNameEvent() const { return GetEvent(trackNameIndex_); }

// Copies the bytes and keeps the copy. When blocks_ grows it moves the unique_ptrs, not the
// arrays, so addresses already stored in records stay good. Empty input gives null and adds no
// block.
const std::uint8_t* TMidiTrackStream::ownBlock(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  auto block = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(block.get(), bytes.data(), bytes.size());
  blocks_.push_back(std::move(block));
  return blocks_.back().get();
}

// Walks one track body. The first pass (Fill = false) counts the events and finds the patch, the
// channel and the end-of-track meta; the second writes the records, which must already fit.
template <bool Fill>
void TMidiTrackStream::parse(std::span<const std::uint8_t> chunk) {
  // Running status outlives meta and sysex events; F1..FE carry no data; data bytes are kept as
  // they are; times are handled as signed 32-bit ticks downstream.
  zk::smf::Options rules;
  rules.maxTick = 0x7FFFFFFF;
  zk::smf::TrackReader r(chunk, rules);
  zk::smf::Event ev;

  bool openSysex = false;
  bool seenChannel = false, seenPatch = false;
  std::int32_t index = 0;
  TEventData* const recs = Fill ? records() : nullptr;

  for (;;) {
    const zk::smf::Status st = r.next(ev);
    if (st == zk::smf::Status::EndOfData) break;
    // EndOfTrack is no fault: its event is counted and stored like the others, and the loop ends
    // at EndOfData.
    if (st != zk::smf::Status::Ok && st != zk::smf::Status::EndOfTrack) fail(st, ev.part, ev.lead, openSysex);
    // A sysex without its closing F7 must be continued by an F7 event.
    if (openSysex && ev.lead != status::kSysexEscape) throw EMidiTrackStream("Error in Sysex");
    // Storage was sized from the count of the first pass, so a record beyond it has no place.
    if (Fill && index >= parsedCount_) throw EMidiTrackStream("System error inserting event");
    TEventData* rec = Fill ? recs + index : nullptr;
    const std::uint8_t sb = ev.status;
    const auto time = static_cast<std::uint32_t>(ev.tick);
    if (sb < status::kSysex) {
      if (!Fill) {
        // The first channel message decides the channel and the first program change the patch.
        // Without one, the member keeps the value it had.
        if (!seenChannel) {
          channel_ = sb & 0x0F;
          seenChannel = true;
        }
        if (status::kind(sb) == status::kProgramChange && !seenPatch) {
          patch_ = ev.data[0];
          seenPatch = true;
        }
      } else {
        *rec = TEventData{time, 0, sb, {ev.data[0], ev.data[1]}, nullptr, nullptr};
      }
    } else if (sb == status::kSysex || sb == status::kSysexEscape) {
      const auto data = ev.payload;
      // The whole payload is examined, before it is cut to kMaxBlock. F0 with 43 12 leaves the
      // sysex open, and a following F7 with 07 F7 closes it. An F7 event ending in another byte
      // asks for yet another F7.
      openSysex = !data.empty() && data.back() != 0xF7;
      if (Fill) {
        const auto kept = data.first(std::min<std::size_t>(data.size(), kMaxBlock));
        *rec = TEventData{time, static_cast<std::uint16_t>(kept.size()), sb, {0, 0}, ownBlock(kept), nullptr};
      }
    } else if (sb == status::kMeta) {
      const std::uint8_t type = ev.metaType;
      if (!Fill) {
        if (type == meta::kEndOfTrack) hasEndOfTrack_ = true;
      } else {
        const auto data = ev.payload;
        // The type byte leads the block and counts in DataLength: a track name "Bass" is stored as
        // 03 42 61 73 73 with length 5. At most 65534 payload bytes therefore fit.
        const std::size_t kept = std::min<std::size_t>(data.size() + 1, kMaxBlock);
        auto block = std::make_unique<std::uint8_t[]>(kept);
        block[0] = type;
        if (kept > 1) std::memcpy(block.get() + 1, data.data(), kept - 1);
        blocks_.push_back(std::move(block));
        *rec = TEventData{time, static_cast<std::uint16_t>(kept), sb, {0, 0}, blocks_.back().get(), nullptr};
        // A text meta serves as the name only while nothing better is known. A track name meta
        // replaces it, and the last of several wins.
        if (type == meta::kTrackName || (type == meta::kText && trackNameIndex_ < 0)) trackNameIndex_ = index;
      }
    } else if (Fill) {
      // F1..F6, F8..FE: no bytes follow.
      *rec = TEventData{time, 0, sb, {0, 0}, nullptr, nullptr};
    }
    // Each event takes exactly one record whatever its kind, which keeps the two passes in step.
    ++index;
  }
  if (!Fill) parsedCount_ = index;
}

// The message for a walk that stopped on a fault.
void TMidiTrackStream::fail(zk::smf::Status st, zk::smf::Part part, std::uint8_t lead, bool openSysex) {
  using zk::smf::Part;
  using zk::smf::Status;
  // `lead` belongs to the failing event only if the walk got past its delta time and status byte.
  // In that case an unfinished sysex is reported ahead of the fault itself, in the same order as
  // parse checks sound events.
  const bool leadRead = st != Status::BadDelta && st != Status::TickOverflow &&
                        !(st == Status::Truncated && (part == Part::Delta || part == Part::StatusByte));
  if (leadRead && openSysex && lead != 0xF7) throw EMidiTrackStream("Error in Sysex");
  switch (st) {
    case Status::BadDelta:
    case Status::BadLength: throw EMidiTrackStream("Invalid variable-length quantity in track");
    case Status::TickOverflow: throw EMidiTrackStream("Event time out of range");
    case Status::DataWithoutStatus: throw EMidiTrackStream("Error in Running Status");
    default: throw EMidiTrackStream(kCut);
  }
}

void TMidiTrackStream::LoadFromStream(zk::ByteReader& stream) {
  // The chunk is taken from what remains of the stream; the stream then stands after it.
  const std::size_t start = stream.position();
  std::span<const std::uint8_t> rest;
  stream.view(stream.remaining(), rest);
  zk::smf::ChunkWalker walker(rest);
  zk::smf::Chunk chunk;
  const zk::smf::ChunkStatus cs = walker.next(chunk);
  // The walker counts from the start of `rest`, hence the added offset. Seeking before the load
  // moves the stream past the chunk even when the load throws.
  stream.seek(start + walker.position());
  LoadFromChunk(chunk, cs);
}

void TMidiTrackStream::LoadFromChunk(const zk::smf::Chunk& chunk, zk::smf::ChunkStatus status) {
  // The ID is checked first, so a foreign chunk is named as such even if it is also cut short.
  if (chunk.hasId && !chunk.is("MTrk")) throw EMidiTrackStream("Invalid track start ID");
  if (status != zk::smf::ChunkStatus::Ok || chunk.pastEnd) throw EReadError();

  parse<false>(chunk.body);
  // Storage is sized from what the track holds (each event takes at least two bytes of the file).
  const std::int64_t needed = std::int64_t(parsedCount_) + (hasEndOfTrack_ ? 0 : 1);
  if (needed > maxEvents_) throw EVirtualMemory("Size exceeds capacity");
  if (static_cast<std::size_t>(needed) * kRecord > memory_.Capacity()) {
    // Room to edit: what a new track gets, or half as much again as the file holds.
    const std::int64_t room =
        std::min<std::int64_t>(maxEvents_, std::max<std::int64_t>(kDefaultCapacity, needed + needed / 2));
    // For 1000 needed events the room is 1500, or kDefaultCapacity if that is larger, but never
    // above maxEvents_. This must precede the filling, because Reserve moves the memory.
    memory_.Reserve(static_cast<std::size_t>(room) * kRecord);
  }
  memory_.SetSize(static_cast<std::size_t>(parsedCount_) * kRecord);
  parse<true>(chunk.body);
  eventCount_ = parsedCount_;
  // `needed` already counted this extra record, so the insertion stays within the capacity.
  if (!hasEndOfTrack_) {
    const std::uint32_t last = eventCount_ > 0 ? records()[eventCount_ - 1].Time : 0;
    InsertMetaEvent(last, meta::kEndOfTrack);
  }
  memory_.SetPosition(static_cast<std::size_t>(eventCount_) * kRecord);
  // Partner holds addresses, so linking waits until the records have their final places.
  LinkNotePairs();
}

// Gives the index of the first record at or after `time`, or -1 if there is none. Among equal
// times, tieRule 0 picks the first, 1 the last, and other values whichever the search hit. With
// times 0, 5, 5, 5, 9 a search for 5 gives 1, 3 or 2, for 6 it gives 4, and for 10 it gives -1.
int TMidiTrackStream::FindEventAtTime(std::uint32_t time, int tieRule) const {
  const TEventData* recs = records();
  int low = 0, high = eventCount_ - 1, probe = 0;
  while (low <= high) {
    probe = low + (high - low) / 2;
    if (recs[probe].Time == time) break;
    if (recs[probe].Time < time) low = probe + 1;
    else high = probe - 1;
  }
  // Without an exact hit, the last probe is the wanted record or the one just before it, so the
  // scan moves at most one step.
  int i = probe;
  while (i < eventCount_ && recs[i].Time < time) ++i;
  if (i >= eventCount_) return -1;
  if (recs[i].Time > time) return i;
  if (tieRule == 0)
    while (i > 0 && recs[i - 1].Time == time) --i;
  else if (tieRule == 1)
    while (i + 1 < eventCount_ && recs[i + 1].Time == time) ++i;
  return i;
}

TEventData* TMidiTrackStream::InsertEvent(std::uint32_t time, std::uint8_t status, std::span<const std::uint8_t> data) {
  TEventData* recs = records();
  const int count = eventCount_;
  if (count > 0) {
    TEventData& last = recs[count - 1];
    // The end-of-track meta moves along with a later event. This also lets the search below find a
    // record at or after `time`.
    if (last.MetaType() == 0x2F && last.Time < time) last.Time = time;
  }
  const std::size_t needed = static_cast<std::size_t>(count + 1) * kRecord;
  // Throws when the capacity is used up, before the records are shifted.
  if (needed > memory_.Size()) memory_.SetSize(needed);
  recs = records();

  int c = 0;
  if (count > 0) {
    c = FindEventAtTime(time, 1);
    if (c < 0) throw EMidiTrackStream("System error inserting event");
    // The new event goes behind others of the same time, but in front of the last record. With
    // times 0, 4, 4 and an end-of-track at 9, an event at 4 lands at index 3, and so does one at
    // 6.
    if (c != count - 1 && recs[c].Time == time) ++c;
    std::memmove(recs + c + 1, recs + c, static_cast<std::size_t>(count - c) * kRecord);
    if (trackNameIndex_ >= c) ++trackNameIndex_;
  }
  TEventData& rec = recs[c];
  // Only these three kinds own a block. Other events carry up to two data bytes in the record
  // itself, missing ones being 0.
  if (status == 0xF0 || status == 0xF7 || status == 0xFF) {
    const auto kept = data.first(std::min(data.size(), kMaxBlock));
    rec = TEventData{time, static_cast<std::uint16_t>(kept.size()), status, {0, 0}, ownBlock(kept), nullptr};
  } else {
    rec =
        TEventData{time,    0,
                   status,  {data.size() > 0 ? data[0] : std::uint8_t(0), data.size() > 1 ? data[1] : std::uint8_t(0)},
                   nullptr, nullptr};
  }
  eventCount_ = count + 1;
  // The shift moved records while Partner still holds their former addresses, so the pairs are
  // linked again. While noRelink_ is not 0 this is left out, and Partner must not be followed
  // until LinkNotePairs has run.
  if (c < eventCount_ - 1 && noRelink_ == 0) LinkNotePairs();
  changed_ = true;
  return recs + c;
}

TEventData* TMidiTrackStream::InsertMetaEvent(std::uint32_t time, std::uint8_t type,
                                              std::span<const std::uint8_t> bytes) {
  zk::Bytes block;
  block.reserve(bytes.size() + 1);
  block.push_back(type);
  block.insert(block.end(), bytes.begin(), bytes.end());
  return InsertEvent(time, 0xFF, block);
}

// Pairs by key alone, with a stack of up to five open notes per key. A note-off closes the most
// recent one, and a sixth note-on while five are open is not recorded. A note-on with velocity 0
// counts as a note-off.
void TMidiTrackStream::LinkNotePairs() {
  TEventData* open[128][5];
  int depth[128] = {};
  TEventData* recs = records();
  for (int i = 0; i < eventCount_; ++i) {
    TEventData& e = recs[i];
    const std::uint8_t hi = status::kind(e.Status);
    // Loading keeps data bytes as they come, so the mask holds the index within the 128 rows.
    const int key = e.Data[0] & 0x7F;
    if (hi == status::kNoteOn && e.Data[1] != 0) {
      if (depth[key] < 5) open[key][depth[key]++] = &e;
    } else if (hi == status::kNoteOff || hi == status::kNoteOn) {
      if (depth[key] > 0) {
        TEventData* on = open[key][--depth[key]];
        on->Partner = &e;
        e.Partner = on;
      }
    }
  }
}

void TMidiTrackStream::InitNewTrack() {
  // End-of-track goes in first because later insertions land in front of the last record. The
  // result is port, name, end-of-track, with the name at index 1.
  InsertMetaEvent(0, meta::kEndOfTrack);
  InsertMetaEvent(0, meta::kPort);
  const TEventData* name = InsertMetaEvent(0, meta::kTrackName);
  trackNameIndex_ = static_cast<std::int32_t>(name - records());
}

int TMidiTrackStream::SetTrackName(std::string_view name) {
  // One byte is left for the type, so that the block length fits the 16 bits of DataLength.
  const std::size_t n = std::min(name.size(), kMaxBlock - 1);
  TEventData* rec = GetEvent(trackNameIndex_);
  if (!rec) {
    const TEventData* added =
        InsertMetaEvent(0, 0x03, std::span(reinterpret_cast<const std::uint8_t*>(name.data()), n));
    trackNameIndex_ = static_cast<std::int32_t>(added - records());
    return static_cast<int>(n + 1);
  }
  zk::Bytes block;
  block.push_back(0x03);
  block.insert(block.end(), name.begin(), name.begin() + static_cast<long>(n));
  const std::uint8_t* old = rec->Block;
  // The new block is in place before the old one is freed. If the name was held by a text meta,
  // the leading 03 turns that event into a track name.
  rec->Block = ownBlock(block);
  rec->Status = 0xFF;
  rec->DataLength = static_cast<std::uint16_t>(n + 1);
  if (old) {
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& b) { return b.get() == old; });
    if (it != blocks_.end()) blocks_.erase(it);
  }
  changed_ = true;
  return static_cast<int>(n + 1);
}

// Skips the type byte and stops at the first zero byte, so 03 42 61 73 73 00 gives "Bass".
std::string TMidiTrackStream::GetTrackName() const {
  const TEventData* rec = TrackNameEvent();
  if (!rec || rec->DataLength == 0 || !rec->Block) return {};
  std::string out;
  for (std::uint16_t i = 1; i < rec->DataLength && rec->Block[i] != 0; ++i)
    out.push_back(static_cast<char>(rec->Block[i]));
  return out;
}

}  // namespace zk::midi
