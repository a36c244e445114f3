/*
 * Reads, writes and inspects standard MIDI files held as a header with a linked list of track
 * buffers. Reading checks the chunks and stores their raw bytes; events are decoded only when a
 * track is walked, by the parsing, search and tempo functions. The header owns its tracks and
 * frees them, and buffers grow through smfMakeRoom up to a fixed size. Time conversion follows the
 * tempo events of one track, and the last part maps channel messages to host events and back.
 */
#include "zk/shared/smf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "zk/files.h"
#include "smf_internal.h"
#include "zk/smf_codec.h"

namespace zk::shared {

// SmfParseEvent and SmfNextTempo share these rules, so both read the same bytes in the same way.
smf::Options smfWalkOptions() {
  smf::Options o;
  o.runningStatus = true;
  o.acceptSystem = true;
  o.dataBytes = smf::DataBytes::Mask;
  o.maxTick = static_cast<std::uint64_t>(kSmfMaxTick);
  return o;
}

SmfHeader::~SmfHeader() { SmfFreeTracks(*this); }

// ---- header, tracks and buffers

void SmfInitHeader(SmfHeader& h) {
  // Frees tracks from an earlier use, so a header can be filled again; its list must be valid or
  // null at this point.
  SmfFreeTracks(h);
  h.format = 1;
  h.trackCount = 0;
  h.division = 96;
}

SmfTrack* SmfAddTrack(SmfHeader& h) {
  // The node comes from calloc because SmfFreeTracks releases it with free; a node made with new
  // must not be linked in.
  auto* t = static_cast<SmfTrack*>(std::calloc(1, sizeof(SmfTrack)));
  if (!t) return nullptr;
  new (t) SmfTrack();
  // A pointer to the link itself lets an empty list and the end of a longer one be handled alike.
  SmfTrack** slot = &h.tracks;
  while (*slot) slot = &(*slot)->next;
  *slot = t;
  return t;
}

SmfTrack* SmfLastTrack(const SmfHeader& h) {
  SmfTrack* t = h.tracks;
  while (t && t->next) t = t->next;
  return t;
}

SmfStatus SmfAllocTrackData(SmfTrack& t, std::uint32_t n) {
  // The old contents are dropped, not carried over; SmfGrowTrackData is the one that keeps them.
  std::free(t.data);
  // malloc may return null for a size of 0, which would look like a failure, so at least one byte
  // is asked for.
  t.data = static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
  if (!t.data) {
    t.capacity = t.length = 0;
    return kSmfNoMemory;
  }
  t.capacity = n;
  // An old length survives, cut to the new size, so a caller starting afresh sets it to 0 first,
  // as SmfCopyTrackData does.
  t.length = std::min(t.length, n);
  return kSmfOk;
}

SmfStatus SmfGrowTrackData(SmfTrack& t, std::uint32_t n) {
  // A size that is not larger than the present one counts as an error, so callers compare with the
  // capacity first.
  if (n <= t.capacity) return kSmfNoMemory;
  // Goes into a separate pointer because a failed realloc leaves the old buffer valid, and the
  // track must keep owning it.
  auto* p = static_cast<std::uint8_t*>(std::realloc(t.data, n));
  if (!p) return kSmfNoMemory;
  t.data = p;
  t.capacity = n;
  return kSmfOk;
}

SmfStatus SmfCopyTrackData(SmfTrack& to, const SmfTrack& from) {
  // Copying a track to itself would free the data before it is read.
  if (&to == &from) return kSmfOk;
  to.length = 0;
  if (SmfAllocTrackData(to, from.length) != kSmfOk) return kSmfNoMemory;
  if (from.length) std::memcpy(to.data, from.data, from.length);
  to.length = from.length;
  return kSmfOk;
}

SmfStatus SmfFreeTracks(SmfHeader& h) {
  SmfTrack* t = h.tracks;
  h.tracks = nullptr;
  while (t) {
    // Read before the node is freed.
    SmfTrack* next = t->next;
    std::free(t->data);
    t->~SmfTrack();
    std::free(t);
    t = next;
  }
  return kSmfOk;
}

SmfStatus smfMakeRoom(SmfTrack& t, std::uint32_t pos, std::uint32_t n) {
  // Added in 64 bits, so a position near the 32-bit limit cannot wrap to a small need.
  const std::uint64_t need = std::uint64_t(pos) + n;
  if (need <= t.capacity) return kSmfOk;
  // Doubling keeps long writes linear; the first step is 1000 bytes.
  std::uint64_t want = std::max<std::uint64_t>({std::uint64_t(t.capacity) * 2, std::uint64_t(t.capacity) + 1000, need});
  // A full buffer of 4000 bytes that needs one more asks for 8000, and an empty one for 1000. The
  // cap may push the request below the need, which the next line turns into a failure.
  want = std::min<std::uint64_t>(want, kSmfMaxFileBytes);
  if (want < need || SmfGrowTrackData(t, static_cast<std::uint32_t>(want)) != kSmfOk) return kSmfNoMemory;
  return kSmfOk;
}

SmfStatus SmfPutByte(SmfTrack& t, std::uint32_t& pos, std::uint8_t b) {
  if (SmfStatus st = smfMakeRoom(t, pos, 1)) return st;
  // Writes at pos, over existing bytes if there are any, and leaves t.length alone; a caller that
  // appends has to update the length itself.
  t.data[pos++] = b;
  return kSmfOk;
}

SmfStatus SmfPutVarLen(SmfTrack& t, std::uint32_t& pos, std::uint32_t value) {
  std::uint8_t b[4];
  // Values too large for four bytes are cut to the maximum. 200 is written as the two bytes 0x81
  // 0x48, since 200 is 1 * 128 + 72.
  const int n = smf::encode_varlen(b, std::min(value, smf::kMaxVarLen));
  for (int i = 0; i < n; ++i)
    if (SmfStatus s = SmfPutByte(t, pos, b[i])) return s;
  return kSmfOk;
}

SmfStatus SmfPutMessage(SmfTrack& t, std::uint32_t& pos, const MidiMessage& m) {
  if (SmfStatus s = SmfPutByte(t, pos, static_cast<std::uint8_t>(m.status))) return s;
  if (SmfStatus s = SmfPutByte(t, pos, static_cast<std::uint8_t>(m.data1))) return s;
  const unsigned kind = m.status & 0xF0;
  // Program change and channel aftertouch carry a single data byte; a second one would be read as
  // the start of the next delta.
  if (kind == 0xC0 || kind == 0xD0) return kSmfOk;
  return SmfPutByte(t, pos, static_cast<std::uint8_t>(m.data2));
}

std::uint32_t SmfReadVarLen(std::span<const std::uint8_t> data, std::uint32_t& pos) {
  std::size_t p = pos;
  std::uint32_t v = 0;
  if (smf::read_varlen(data, p, v) != smf::VarLenStatus::Ok) {
    // On a broken number the position jumps to the end, so a loop that runs while data is left
    // comes to a stop.
    pos = static_cast<std::uint32_t>(data.size());
    return 0;
  }
  pos = static_cast<std::uint32_t>(p);
  return v;
}

namespace {

// A channel message as the library reports it: note-on with velocity 0 is a note-off.
MidiMessage channelMessage(const smf::Event& e) {
  MidiMessage m;
  m.status = e.status;
  m.data1 = e.data[0];
  m.data2 = e.data[1];
  if ((e.status & 0xF0) == 0x90 && e.data[1] == 0) m.status = static_cast<std::uint16_t>(0x80 | (e.status & 0x0F));
  return m;
}

}  // namespace

bool SmfParseEvent(std::span<const std::uint8_t> data, std::uint32_t& pos, MidiMessage& m, std::uint8_t& runningStatus,
                   const std::uint8_t** eventData, std::uint32_t* eventLength) {
  if (pos >= data.size()) {
    pos = static_cast<std::uint32_t>(data.size());
    return false;
  }
  // The reader sees only the bytes from pos on, so its position is relative and is added to pos
  // below.
  smf::TrackReader r(data.subspan(pos), smfWalkOptions());
  r.setRunningStatus(runningStatus);
  smf::Event e;
  // The caller has already consumed the delta time, for instance with SmfReadVarLen.
  const smf::Status st = r.nextWithoutDelta(e);
  // An end of track is still delivered through m and moves pos, though the result is false. On
  // other failures m and the running status stay unchanged and pos goes to the end.
  if (st != smf::Status::Ok && st != smf::Status::EndOfTrack) {
    pos = static_cast<std::uint32_t>(data.size());
    return false;
  }
  pos += static_cast<std::uint32_t>(r.position());
  runningStatus = r.runningStatus();
  if (e.status < 0xF0) {
    m = channelMessage(e);
  } else {
    m = MidiMessage{e.status, e.metaType, 0};
    if (e.status == 0xFF) {
      // Points into the caller's data instead of a copy, so it is valid only as long as that data
      // is. For other kinds of events neither output is set.
      if (eventData) *eventData = e.payload.data();
      if (eventLength) *eventLength = static_cast<std::uint32_t>(e.payload.size());
    }
  }
  return st == smf::Status::Ok;
}

// ---- whole files

namespace {

bool readBytes(CUniStream& s, std::uint8_t* p, std::uint32_t n) {
  while (n > 0) {
    // Steps of at most 1 MiB keep the count within the signed 32 bits that Read takes, even for
    // lengths above 2^31.
    const std::int32_t step = static_cast<std::int32_t>(std::min<std::uint32_t>(n, 1u << 20));
    if (s.Read(p, step) != step) return false;
    p += step;
    n -= static_cast<std::uint32_t>(step);
  }
  return true;
}

bool writeBytes(CUniStream& s, const std::uint8_t* p, std::uint32_t n) {
  while (n > 0) {
    const std::int32_t step = static_cast<std::int32_t>(std::min<std::uint32_t>(n, 1u << 20));
    if (s.Write(p, step) != step) return false;
    p += step;
    n -= static_cast<std::uint32_t>(step);
  }
  return true;
}

// An 8-byte chunk header from the stream: its id and length.
std::optional<smf::Chunk> readChunkHeader(CUniStream& s) {
  std::uint8_t b[8];
  if (!readBytes(s, b, 8)) return std::nullopt;
  smf::ChunkWalker w(b);
  smf::Chunk c;
  // The walker gets the header without its data, so only the id and the declared length are of use
  // to callers.
  w.next(c);
  return c;
}

// The chunk's data, read as it arrives: the buffer grows with what came, not with what the
// length claims.
SmfStatus readTrackData(CUniStream& s, SmfTrack& t, std::uint32_t length) {
  constexpr std::uint32_t kFirstStep = 64u << 10;
  t.length = 0;
  if (SmfAllocTrackData(t, std::min(length, kFirstStep)) != kSmfOk) return kSmfNoMemory;
  std::uint32_t got = 0;
  while (got < length) {
    // Doubles up to the declared length: a chunk of 200 KiB is read into buffers of 64, 128 and
    // then 200 KiB.
    if (got == t.capacity) {
      const std::uint32_t want =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(length, std::uint64_t(t.capacity) * 2));
      if (SmfGrowTrackData(t, want) != kSmfOk) return kSmfNoMemory;
    }
    const std::uint32_t n = t.capacity - got;
    if (!readBytes(s, t.data + got, n)) return kSmfBadFile;
    got += n;
    // Set after each complete step, so if a later one fails the track still describes only bytes
    // that arrived.
    t.length = got;
  }
  return kSmfOk;
}

}  // namespace

SmfStatus SmfReadStream(SmfHeader& h, CUniStream& s) {
  SmfFreeTracks(h);
  auto head = readChunkHeader(s);
  if (!head || !head->is("MThd") || head->declared != 6) return kSmfBadFile;
  std::uint8_t body[6];
  if (!readBytes(s, body, 6)) return kSmfBadFile;
  smf::Header fields;
  smf::parse_header(body, fields);
  h.format = fields.format;
  h.trackCount = fields.tracks;
  h.division = fields.division;
  if (h.division == 0 || (h.division & 0x8000)) return kSmfBadFile;

  // The 14 bytes are the header chunk: 8 of id and length and 6 of data. Each track adds 8 and its
  // declared length, and the limit is tested before any of its data is read.
  std::uint64_t total = 14;
  for (std::uint32_t i = 0; i < h.trackCount; ++i) {
    // Linked into the header before it is filled, so an early return leaves it to the header to
    // free.
    SmfTrack* t = SmfAddTrack(h);
    if (!t) return kSmfNoMemory;
    auto c = readChunkHeader(s);
    if (!c || !c->is("MTrk")) return kSmfBadFile;
    total += 8 + std::uint64_t(c->declared);
    if (total > kSmfMaxFileBytes) return kSmfNoMemory;
    if (SmfStatus st = readTrackData(s, *t, c->declared)) return st;
  }
  return kSmfOk;
}

SmfStatus SmfReadFile(SmfHeader& h, const std::filesystem::path& path) {
  DiskFile f;
  try {
    f.open(path, DiskFile::Mode::Read);
  } catch (const FileError&) { return kSmfCannotOpen; }
  try {
    CUniFile s(&f);
    return SmfReadStream(h, s);
  } catch (const FileError&) { return kSmfBadFile; }
}

SmfStatus SmfWriteStream(const SmfHeader& h, CUniStream& s) {
  // Counts the tracks really present, up to trackCount: a header claiming 2 with one in its list
  // is written with 1. The buffers are checked in the same pass, before the first byte goes out.
  std::uint16_t count = 0;
  for (const SmfTrack* t = h.tracks; t && count < h.trackCount; t = t->next) {
    if (t->length > 0 && (!t->data || t->length > t->capacity)) return kSmfBadFile;
    ++count;
  }
  Bytes head;
  smf::write_header(head, h.format, count, h.division);
  if (!writeBytes(s, head.data(), static_cast<std::uint32_t>(head.size()))) return kSmfNoMemory;
  const SmfTrack* t = h.tracks;
  for (std::uint16_t i = 0; i < count; ++i, t = t->next) {
    Bytes chunk;
    smf::write_chunk_header(chunk, "MTrk", t->length);
    if (!writeBytes(s, chunk.data(), 8) || !writeBytes(s, t->data, t->length)) return kSmfNoMemory;
  }
  return kSmfOk;
}

SmfStatus SmfWriteFile(const SmfHeader& h, const std::filesystem::path& path) {
  // The file is first built in memory, so an error in SmfWriteStream returns before the path is
  // touched.
  MemoryFile mem;
  CUniFile s(&mem);
  if (SmfStatus st = SmfWriteStream(h, s)) return st;
  try {
    writeFileAtomic(path, mem.data());
  } catch (const FileError&) { return kSmfCannotOpen; }
  return kSmfOk;
}

namespace {

// One byte at a time, most significant first.
template <class T, class Source>
SmfStatus readBigEndian(T& v, Source&& readByte) {
  // T must be a 16-bit or 32-bit type. The bytes 0x12 0x34 give 0x1234, and v is not changed if a
  // byte is missing.
  std::uint8_t b[sizeof(T)];
  for (std::uint8_t& x : b)
    if (!readByte(x)) return kSmfBadFile;
  if constexpr (sizeof(T) == 2) v = load_u16be(b);
  else v = load_u32be(b);
  return kSmfOk;
}

template <class T, class Sink>
SmfStatus writeBigEndian(T v, Sink&& writeByte) {
  std::uint8_t b[sizeof(T)];
  if constexpr (sizeof(T) == 2) store_u16be(b, v);
  else store_u32be(b, v);
  for (std::uint8_t x : b)
    if (!writeByte(x)) return kSmfNoMemory;
  return kSmfOk;
}

auto streamReader(CUniStream& s) {
  // The stream is captured by reference, so the reader must not outlive it; the callers below use
  // it within one expression.
  return [&s](std::uint8_t& b) { return s.Read(&b, 1) == 1; };
}
auto streamWriter(CUniStream& s) {
  return [&s](std::uint8_t b) { return s.Write(&b, 1) == 1; };
}
auto fileReader(File& f) {
  return [&f](std::uint8_t& b) { return f.read(&b, 1) == 1; };
}
auto fileWriter(File& f) {
  return [&f](std::uint8_t b) {
    f.write(&b, 1);
    return true;
  };
}

}  // namespace

SmfStatus SmfReadWordStream(std::uint16_t& v, CUniStream& s) { return readBigEndian(v, streamReader(s)); }
SmfStatus SmfReadDWordStream(std::uint32_t& v, CUniStream& s) { return readBigEndian(v, streamReader(s)); }
SmfStatus SmfWriteWordStream(std::uint16_t v, CUniStream& s) { return writeBigEndian(v, streamWriter(s)); }
SmfStatus SmfWriteDWordStream(std::uint32_t v, CUniStream& s) { return writeBigEndian(v, streamWriter(s)); }
SmfStatus SmfReadWordFile(std::uint16_t& v, File& f) { return readBigEndian(v, fileReader(f)); }
SmfStatus SmfReadDWordFile(std::uint32_t& v, File& f) { return readBigEndian(v, fileReader(f)); }
SmfStatus SmfWriteWordFile(std::uint16_t v, File& f) { return writeBigEndian(v, fileWriter(f)); }
SmfStatus SmfWriteDWordFile(std::uint32_t v, File& f) { return writeBigEndian(v, fileWriter(f)); }

// ---- track inspection and patching

SmfTrack* SmfFindNoteTrack(const SmfHeader& h) {
  if (!h.tracks) return nullptr;
  SmfTrack* withNotes = nullptr;
  SmfTrack* withEvents = nullptr;
  // The search starts at the second track, since the first usually holds only meter and tempo; it
  // is returned when no later track has channel events. Where several tracks have notes, the last
  // one wins.
  for (SmfTrack* t = h.tracks->next; t; t = t->next) {
    bool notes = false, events = false;
    walkSmfTrack(*t, WalkPastEnd::Yes, [&](const smf::Event& e) {
      const unsigned kind = e.status & 0xF0;
      events = events || e.status < 0xF0;
      notes = e.status < 0xF0 && (kind == 0x80 || kind == 0x90);
      // Returning false ends the walk, so a track is read only up to its first note.
      return !notes;
    });
    if (notes) withNotes = t;
    if (events) withEvents = t;
  }
  // A pattern of controllers only (as the pattern track writes one) is found too.
  return withNotes ? withNotes : withEvents ? withEvents : h.tracks;
}

namespace {

// Offset of the data of the first meta event of a type with at least minLength data bytes, up to
// the end of track.
std::optional<std::size_t> findMeta(const SmfTrack& t, std::uint8_t type, std::size_t minLength) {
  std::optional<std::size_t> at;
  const std::uint8_t* base = t.data;
  walkSmfTrack(t, WalkPastEnd::No, [&](const smf::Event& e) {
    if (e.status == 0xFF && e.metaType == type && e.payload.size() >= minLength) {
      // The payload points into the track's own buffer, so the difference is an offset that
      // callers can use for patching.
      at = static_cast<std::size_t>(e.payload.data() - base);
      return false;
    }
    return true;
  });
  return at;
}

}  // namespace

bool SmfGetTimeSignature(const SmfTrack& t, std::uint8_t& numerator, std::uint8_t& denominatorPower) {
  auto at = findMeta(t, 0x58, 4);
  if (!at) return false;
  const std::uint8_t n = t.data[*at], p = t.data[*at + 1];
  // Unusable values count as no time signature and leave the outputs unchanged. A power above 15
  // would give a denominator beyond 16 bits.
  if (n == 0 || p > 15) return false;
  numerator = n;
  denominatorPower = p;
  return true;
}

bool SmfSetTimeSignature(SmfTrack& t, std::uint8_t numerator, std::uint8_t denominatorPower) {
  auto at = findMeta(t, 0x58, 4);
  if (!at) return false;
  // Overwrites the two bytes in place; the event keeps its size, so no length has to change. A
  // track without the event is not given one.
  t.data[*at] = numerator;
  t.data[*at + 1] = denominatorPower;
  return true;
}

bool SmfSetKeyMode(SmfTrack& t, std::uint8_t mode) {
  auto at = findMeta(t, 0x59, 2);
  if (!at) return false;
  // The first data byte holds the sharps or flats and stays as it is; the second is the mode.
  t.data[*at + 1] = mode;
  return true;
}

bool SmfNextTempo(const SmfTrack& t, std::uint32_t& pos, std::uint32_t& tempo, std::uint32_t& delta,
                  std::uint8_t& runningStatus) {
  const auto data = t.bytes();
  if (pos >= data.size()) return false;
  smf::TrackReader r(data.subspan(pos), smfWalkOptions());
  r.setRunningStatus(runningStatus);
  smf::Event e;
  while (r.next(e) == smf::Status::Ok) {
    if (e.status != 0xFF || e.metaType != 0x51 || e.payload.size() < 3) continue;
    const std::uint32_t value = (std::uint32_t(e.payload[0]) << 16) | (std::uint32_t(e.payload[1]) << 8) | e.payload[2];
    // A tempo of 0 is passed over because SmfMsToTicks divides by the tempo.
    if (value == 0) continue;
    tempo = value;
    // The reader starts afresh at pos, so this is the sum of all deltas since then, those of
    // skipped events included.
    delta = static_cast<std::uint32_t>(e.tick);
    // Position and running status go back to the caller for the next call. When no tempo is found,
    // none of the outputs change.
    pos += static_cast<std::uint32_t>(r.position());
    runningStatus = r.runningStatus();
    return true;
  }
  return false;
}

namespace {

// In microseconds per quarter, or 120 beats a minute, which holds in a MIDI file until the first
// tempo event.
constexpr std::uint32_t kDefaultTempo = 500000;

std::int32_t clampToInt32(std::uint64_t v) {
  return v > std::uint64_t(kSmfMaxTick) ? std::int32_t(kSmfMaxTick) : std::int32_t(v);
}

// Milliseconds of a stretch of ticks at a tempo, truncated.
std::uint64_t stretchMs(std::uint64_t ticks, std::uint32_t tempo, std::uint16_t division) {
  // 96 ticks at tempo 500000 and division 96 give 500 ms. Multiplying first keeps the precision,
  // and 31-bit ticks times a 24-bit tempo fit 64 bits.
  return ticks * tempo / division / 1000;
}

}  // namespace

std::int32_t SmfTicksToMs(const SmfTrack& t, std::int32_t tick, std::uint16_t division) {
  if (division == 0) return 0;
  const std::uint64_t target = tick < 0 ? 0 : std::uint64_t(tick);
  std::uint64_t ms = 0, at = 0;
  std::uint32_t tempo = kDefaultTempo, pos = 0, next = 0, delta = 0;
  std::uint8_t running = 0;
  // Each stretch before a tempo event counts at the tempo in force until then. With division 96
  // and a change to 250000 at tick 192, tick 288 is 1000 ms for the first stretch plus 250 for the
  // rest, so 1250.
  while (SmfNextTempo(t, pos, next, delta, running) && at + delta <= target) {
    ms += stretchMs(delta, tempo, division);
    at += delta;
    tempo = next;
  }
  return clampToInt32(ms + stretchMs(target - at, tempo, division));
}

std::int32_t SmfMsToTicks(const SmfTrack& t, std::int32_t ms, std::uint16_t division) {
  if (division == 0) return 0;
  const std::uint64_t target = ms < 0 ? 0 : std::uint64_t(ms);
  std::uint64_t msAt = 0, at = 0;
  std::uint32_t tempo = kDefaultTempo, pos = 0, next = 0, delta = 0;
  std::uint8_t running = 0;
  while (SmfNextTempo(t, pos, next, delta, running)) {
    const std::uint64_t stretch = stretchMs(delta, tempo, division);
    // The target falls before the next change, so the old tempo must stay for the rest; a target
    // exactly at the change already takes the new one.
    if (target < msAt + stretch) break;
    msAt += stretch;
    at += delta;
    tempo = next;
  }
  // The reverse of the example in SmfTicksToMs: 1250 ms is tick 192 plus 250 * 96 * 1000 / 250000,
  // which is 96, so 288. Since stretches are truncated to whole milliseconds, a round trip need
  // not return the same tick.
  return clampToInt32(at + (target - msAt) * division * 1000 / tempo);
}

// ---- host event conversions

bool MidiMessage::FromMfxEvent(const mfx::MfxEvent& e) {
  // Data bytes keep seven bits, so that a written message never reads as a status.
  const std::uint16_t ch = e.channel & 0x0F, d1 = e.data1 & 0x7F, d2 = e.data2 & 0x7F;
  switch (e.kind) {
    case mfx::MfxNote: *this = {std::uint16_t(0x90 | ch), d1, d2}; return true;
    case mfx::MfxKeyAftertouch: *this = {std::uint16_t(0xA0 | ch), d1, d2}; return true;
    case mfx::MfxController: *this = {std::uint16_t(0xB0 | ch), d1, d2}; return true;
    case mfx::MfxProgramChange:
      // Only status and data1 are set here, as the message has no second data byte; data2 keeps
      // its earlier value.
      status = std::uint16_t(0xC0 | ch);
      data1 = d1;
      return true;
    case mfx::MfxChannelAftertouch:
      status = std::uint16_t(0xD0 | ch);
      // The host event keeps the pressure in data2, the message in its first data byte; ToMfxEvent
      // swaps them back.
      data1 = d2;
      return true;
    case mfx::MfxPitchWheel: {
      // The clamp keeps the value within 14 bits. A wheel of 0 becomes the bytes 0 and 64, -1
      // becomes 127 and 63, and 8191 becomes 127 and 127.
      const int w = std::clamp<int>(e.wheel, -8192, 8191);
      *this = {std::uint16_t(0xE0 | ch), std::uint16_t(w & 0x7F), std::uint16_t((w + 8192) >> 7)};
      return true;
    }
    default: return false;
  }
}

void MidiMessage::ToMfxEvent(mfx::MfxEvent& e) const {
  e.channel = static_cast<std::uint8_t>(status & 0x0F);
  const std::uint8_t d1 = static_cast<std::uint8_t>(data1 & 0x7F), d2 = static_cast<std::uint8_t>(data2 & 0x7F);
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
      // Note-offs get the same kind as note-ons, so a caller has to tell them apart by the status,
      // as BuildFromSmf does.
      e.kind = mfx::MfxNote;
      e.data1 = d1;
      e.data2 = d2;
      e.releaseVelocity = 0;
      break;
    case 0xA0:
      e.kind = mfx::MfxKeyAftertouch;
      e.data1 = d1;
      e.data2 = d2;
      break;
    case 0xB0:
      e.kind = mfx::MfxController;
      e.data1 = d1;
      e.data2 = d2;
      break;
    case 0xD0:
      e.kind = mfx::MfxChannelAftertouch;
      e.data2 = d1;
      break;
    case 0xE0:
      e.kind = mfx::MfxPitchWheel;
      // Undoes the split in FromMfxEvent: the bytes 127 and 63 give (63 - 64) * 128 + 127 = -1.
      e.wheel = static_cast<std::int16_t>((int(d2) - 64) * 128 + d1);
      break;
    // Tells the caller that there is no event for this message; program changes end up here as
    // well.
    default: e.kind = -1; break;
  }
}

}  // namespace zk::shared
