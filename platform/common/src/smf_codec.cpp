/*
 * Reads and writes the chunk layer of Standard MIDI Files, and finds the MIDI data inside a RIFF
 * RMID wrapper. Reading hands out views into the caller's bytes, so those bytes must outlive the
 * chunks and headers taken from them. Writing appends to one growing buffer: a chunk starts with
 * length 0, its events follow, and finishing it patches the real length in.
 */
#include "zk/smf_codec.h"

#include <cstring>

namespace zk::smf {

// End and ShortHeader leave pos_ where it is, so calling again gives the same answer. A chunk that
// declares 10 bytes with 2 left gets pastEnd and a 2-byte body, and the next call returns End.
ChunkStatus ChunkWalker::next(Chunk& c) {
  c = Chunk{};
  c.offset = pos_;
  const std::size_t left = remaining();
  if (left == 0) return ChunkStatus::End;
  if (left >= 4) {
    // Filled in before the header length is checked, so the caller can still name a chunk whose
    // header is cut.
    std::memcpy(c.id, data_.data() + pos_, 4);
    c.hasId = true;
  }
  if (left < 8) return ChunkStatus::ShortHeader;
  c.declared = load_u32be(data_.data() + pos_ + 4);
  const std::size_t body = pos_ + 8;
  const std::size_t avail = data_.size() - body;
  c.pastEnd = c.declared > avail;
  const std::size_t n = c.pastEnd ? avail : c.declared;
  c.body = data_.subspan(body, n);
  pos_ = body + n;
  return ChunkStatus::Ok;
}

void write_chunk_header(Bytes& out, std::string_view id, std::uint32_t length) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0x20);
  put_u32be(out, length);
}

// Returns an offset rather than a pointer, since appending may move the buffer; end_chunk needs it
// back.
std::size_t begin_chunk(Bytes& out, std::string_view id) {
  const std::size_t at = out.size();
  write_chunk_header(out, id, 0);
  return at;
}

// The 8 header bytes are not part of the length: a chunk at 0 in a 30-byte buffer gets 22.
void end_chunk(Bytes& out, std::size_t chunkOffset) {
  store_u32be(out.data() + chunkOffset + 4, static_cast<std::uint32_t>(out.size() - chunkOffset - 8));
}

bool parse_header(std::span<const std::uint8_t> body, Header& h) {
  if (body.size() < 6) return false;
  h.format = load_u16be(body.data());
  h.tracks = load_u16be(body.data() + 2);
  h.division = load_u16be(body.data() + 4);
  h.extra = body.subspan(6);
  return true;
}

std::string_view division_problem(std::uint16_t division) {
  if (division == 0) return "its time division is 0 ticks per quarter note";
  if (division & 0x8000) return "its time division is in SMPTE frames, not in ticks per quarter note";
  return {};
}

bool is_rmid(std::span<const std::uint8_t> data) {
  return data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 && std::memcmp(data.data() + 8, "RMID", 4) == 0;
}

std::span<const std::uint8_t> rmid_data(std::span<const std::uint8_t> data) {
  if (!is_rmid(data)) return {};
  // The RIFF size counts from byte 8, and may claim more than the data holds.
  const std::size_t end = std::min<std::size_t>(data.size(), 8 + std::size_t(load_u32le(data.data() + 4)));
  std::size_t pos = 12;
  // Without end >= 8 the unsigned subtraction would wrap and let the loop read past the data.
  while (end >= 8 && pos <= end - 8) {
    const std::size_t size = load_u32le(data.data() + pos + 4);
    const std::size_t body = pos + 8;
    const std::size_t stop = std::min(end, body + std::min(size, end - body));
    if (std::memcmp(data.data() + pos, "data", 4) == 0) return data.subspan(body, stop - body);
    pos = body + size + (size & 1);  // chunks are padded to even lengths
    if (pos < body) break;
  }
  return {};
}

void write_header(Bytes& out, std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  write_chunk_header(out, "MThd", 6);
  put_u16be(out, format);
  put_u16be(out, tracks);
  put_u16be(out, division);
}

TrackWriter::TrackWriter(Bytes& out, bool useRunningStatus)
    : out_(out), start_(begin_chunk(out, "MTrk")), useRunning_(useRunningStatus) {}

void TrackWriter::channel(std::uint32_t delta, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  reserve(7);
  write_varlen(out_, delta);
  // A repeated status is left out, unless d1 has its high bit set: a reader would take that byte
  // for a status.
  if (!(useRunning_ && status == running_ && d1 < 0x80)) out_.push_back(status);
  running_ = status;
  out_.push_back(d1);
  if (data_bytes(status) == 2) out_.push_back(d2);
}

void TrackWriter::meta(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data) {
  // Room for a 4-byte delta, 0xFF, the type and a 4-byte length.
  reserve(10 + data.size());
  write_varlen(out_, delta);
  out_.push_back(0xFF);
  out_.push_back(type);
  write_varlen(out_, static_cast<std::uint32_t>(data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  // 0 matches no channel status, so the next channel event writes its status byte again.
  running_ = 0;
}

void TrackWriter::sysex(std::uint32_t delta, std::uint8_t status, std::span<const std::uint8_t> data) {
  reserve(9 + data.size());
  write_varlen(out_, delta);
  out_.push_back(status);
  write_varlen(out_, static_cast<std::uint32_t>(data.size()));
  out_.insert(out_.end(), data.begin(), data.end());
  running_ = 0;
}

void TrackWriter::system(std::uint32_t delta, std::uint8_t status) {
  reserve(5);
  write_varlen(out_, delta);
  out_.push_back(status);
  running_ = 0;
}

// Call it after the last event: the length covers whatever was appended since the constructor
// wrote the header.
std::uint32_t TrackWriter::finish() {
  end_chunk(out_, start_);
  return load_u32be(out_.data() + start_ + 4);
}

}  // namespace zk::smf
