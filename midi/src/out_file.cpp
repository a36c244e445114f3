/*
 * Writes the events of a TMIDI_Container as a format 1 MIDI file: a first track with meter, tempo
 * and key, then one track for each used channel. Bytes gather in buffer_ and move on to an
 * AtomicFileWriter, which Close commits. BeginTrack and EndTrack enclose each track, because its
 * length is known only once its events are written. A failure is final: later writes and Close
 * throw.
 */
#include "zk/midi/out_file.h"

#include <string>

#include "zk/files.h"
#include "zk/midi/status.h"
#include "zk/smf_codec.h"
#include "zk/ui/messages.h"

namespace zk::midi {

namespace {
constexpr std::size_t kFlushAt = 1u << 20;
}

TMIDI_Out_File::TMIDI_Out_File(const std::filesystem::path& fileName, std::string reportTitle)
    : fileName_(fileName), reportTitle_(std::move(reportTitle)), file_(std::make_unique<AtomicFileWriter>(fileName)) {
  buffer_.reserve(64 * 1024);
}

// Closing here is the fallback. Its errors can only be shown to the user, so a caller that has to
// know the outcome calls Close itself.
TMIDI_Out_File::~TMIDI_Out_File() {
  // Destroyed while an exception unwinds, or after a failed write: the target keeps its old content.
  if (closed_ || failed_ || std::uncaught_exceptions() > uncaught_) return;
  try {
    Close();
  } catch (const std::exception& e) { zk::ui::error(reportTitle_, e.what()); }
}

// Every write passes through here, so that an exception from any of them marks the writer as
// failed before it travels on.
template <class F>
void TMIDI_Out_File::guarded(F&& f) {
  if (failed_ || closed_) throw EMidiOutFile("MIDI file writer is closed: " + fileName_.string());
  try {
    f();
  } catch (...) {
    failed_ = true;
    throw;
  }
}

// A second call after success does nothing. The flush must come before the commit, or the bytes
// still in the buffer would be missing from the file.
void TMIDI_Out_File::Close() {
  if (closed_) return;
  if (failed_) throw EMidiOutFile("MIDI file was not completed: " + fileName_.string());
  try {
    flush();
    file_->commit();
  } catch (...) {
    failed_ = true;
    throw;
  }
  closed_ = true;
}

void TMIDI_Out_File::flush() {
  if (buffer_.empty()) return;
  file_->write(buffer_);
  // flushed_ plus the buffer size is thus the file offset of the next byte, which BeginTrack and
  // EndTrack rely on.
  flushed_ += buffer_.size();
  buffer_.clear();
}

void TMIDI_Out_File::put(std::uint8_t b, bool counted) {
  buffer_.push_back(b);
  if (counted) ++trackBytes_;
}

// Leaves trackBytes_ alone: writeTrack adds the size that Write_Event returns, and counting here
// as well would double it.
void TMIDI_Out_File::WriteEventBytes(std::span<const std::uint8_t> bytes) {
  guarded([&] { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); });
}

void TMIDI_Out_File::WriteChunkId(std::string_view id) {
  guarded([&] {
    // Short ids are filled up with spaces, long ones cut to four bytes.
    for (std::size_t i = 0; i < 4; ++i) put(i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0x20, true);
  });
}

void TMIDI_Out_File::WriteDWord(std::uint32_t v) {
  std::uint8_t b[4];
  zk::store_u32be(b, v);
  guarded([&] {
    for (auto x : b) put(x, true);
  });
}

void TMIDI_Out_File::WriteWord(std::uint16_t v) {
  std::uint8_t b[2];
  zk::store_u16be(b, v);
  guarded([&] {
    for (auto x : b) put(x, true);
  });
}

void TMIDI_Out_File::WriteByte(std::uint8_t v) {
  guarded([&] { put(v, true); });
}

void TMIDI_Out_File::WriteVarLen(std::int32_t v) {
  guarded([&] {
    // Four bytes of seven bits each hold at most 0x0FFFFFFF. Within the range, 200 becomes 0x81
    // 0x48, since 200 = 1 * 128 + 72.
    if (v < 0 || v > 0x0FFFFFFF)
      throw EMidiOutFile("Delta time " + std::to_string(v) + " cannot be written: " + fileName_.string());
    Bytes tmp;
    const int n = zk::smf::write_varlen(tmp, static_cast<std::uint32_t>(v));
    for (int i = 0; i < n; ++i) put(tmp[static_cast<std::size_t>(i)], true);
  });
}

// The caller must follow up with exactly length data bytes.
void TMIDI_Out_File::WriteMetaHeader(std::uint8_t type, std::uint8_t length) {
  WriteVarLen(pendingDelta_);
  WriteByte(status::kMeta);
  WriteByte(type);
  WriteByte(length);
}

void TMIDI_Out_File::WriteTimeSignature(const TMIDI_Container& c) {
  std::uint8_t num, power;
  c.GetTimeSignature(num, power);
  WriteMetaHeader(meta::kTimeSignature, 4);
  WriteByte(num);
  WriteByte(power);
  WriteByte(24);
  WriteByte(8);
}

void TMIDI_Out_File::WriteTempo(const TMIDI_Container& c) {
  const std::int32_t bpm = c.GetTempo();
  // A tempo of 0 or below has no meaning; the slowest tempo the three bytes hold stands in.
  const std::uint32_t us = bpm > 0 ? static_cast<std::uint32_t>(60000000 / bpm) : 0xFFFFFFu;
  WriteMetaHeader(meta::kTempo, 3);
  // The value is microseconds per quarter note, high byte first: 120 beats per minute give 500000,
  // written as 07 A1 20.
  WriteByte(static_cast<std::uint8_t>(us >> 16));
  WriteByte(static_cast<std::uint8_t>(us >> 8));
  WriteByte(static_cast<std::uint8_t>(us));
}

void TMIDI_Out_File::WriteKeySignature(const TMIDI_Container& c) {
  std::uint8_t key, minor;
  c.GetKeySignature(key, minor);
  WriteMetaHeader(meta::kKeySignature, 2);
  WriteByte(key);
  WriteByte(minor);
}

void TMIDI_Out_File::BeginTrack() {
  WriteChunkId("MTrk");
  // Remembers where the length field starts; EndTrack replaces the zero written there.
  lengthPos_ = flushed_ + buffer_.size();
  WriteDWord(0);
  // Reset only now, because the id and the length field were counted by put but do not belong to
  // the track length.
  trackBytes_ = 0;
}

void TMIDI_Out_File::EndTrack() {
  // The end-of-track event is part of the track length, so its four bytes are written before
  // trackBytes_ is read.
  WriteVarLen(0);
  WriteByte(status::kMeta);
  WriteByte(meta::kEndOfTrack);
  WriteByte(0);
  guarded([&] {
    const auto len = static_cast<std::uint32_t>(trackBytes_);
    // flush empties the whole buffer, so the length field is either entirely in memory or entirely
    // in the file. With flushed_ at 1000 and lengthPos_ at 1018 it starts at buffer offset 18.
    if (lengthPos_ >= flushed_) {
      zk::store_u32be(buffer_.data() + (lengthPos_ - flushed_), len);
    } else {
      // The rest of the track goes out first; the file position then returns to its end, so that
      // the next flush appends.
      flush();
      const std::uint64_t end = flushed_;
      std::uint8_t b[4];
      zk::store_u32be(b, len);
      file_->seek(lengthPos_);
      file_->write(std::span<const std::uint8_t>(b, 4));
      file_->seek(end);
    }
    if (buffer_.size() >= kFlushAt) flush();
  });
}

void TMIDI_Out_File::WriteHeader(const TMIDI_Container& c) {
  pendingDelta_ = 0;
  WriteChunkId("MThd");
  WriteDWord(6);
  WriteWord(1);
  // The extra one is the conductor track. The count must match the tracks that WriteSong adds, and
  // both follow the container's used channels.
  WriteWord(static_cast<std::uint16_t>(c.UsedChannelCount() + 1));
  WriteWord(kDivision);
  BeginTrack();
  WriteTimeSignature(c);
  WriteTempo(c);
  WriteKeySignature(c);
  EndTrack();
}

void TMIDI_Out_File::WriteChannelTrack(const TMIDI_Container& c, int channel) {
  std::vector<const TMIDI_Event*> events;
  for (const auto& e : c.Events())
    if (e->GetChannel() == channel) events.push_back(e.get());
  writeTrack(events, channel);
}

// Needs the events in time order. Ticks 0, 96 and 96 give the deltas 0, 96 and 0.
void TMIDI_Out_File::writeTrack(const std::vector<const TMIDI_Event*>& events, int channel) {
  BeginTrack();
  std::int32_t previous = 0;
  for (const TMIDI_Event* e : events) {
    // Computed in 64 bits: a negative or oversized delta is refused, never wrapped into the file.
    const std::int64_t delta = std::int64_t(e->GetTime()) - previous;
    if (delta < 0 || delta > 0x0FFFFFFF) {
      // This throw happens outside guarded, so the writer is marked as failed by hand.
      failed_ = true;
      throw EMidiOutFile("Delta time " + std::to_string(delta) + " before the event at tick " +
                         std::to_string(e->GetTime()) + " on channel " + std::to_string(channel) +
                         " cannot be written: " + fileName_.string());
    }
    WriteVarLen(static_cast<std::int32_t>(delta));
    previous = e->GetTime();
    guarded([&] {
      trackBytes_ += e->Write_Event(*this);
      // Keep the buffer bounded; the length field is then patched through a seek at the end.
      if (buffer_.size() >= kFlushAt) flush();
    });
  }
  pendingDelta_ = 0;
  EndTrack();
}

void TMIDI_Out_File::WriteSong(const TMIDI_Container& c) {
  WriteHeader(c);
  // One walk over the list sorts the events into their channels' tracks.
  std::vector<const TMIDI_Event*> byChannel[17];
  for (const auto& e : c.Events()) {
    const int ch = e->GetChannel();
    // Index 0 stays unused, and events outside channels 1 to 16 are left out of the file.
    if (ch >= 1 && ch <= 16) byChannel[ch].push_back(e.get());
  }
  for (int ch = 1; ch <= 16; ++ch)
    if (c.IsChannelUsed(ch)) writeTrack(byChannel[ch], ch);
}

}  // namespace zk::midi
