/*
 * Loads a Standard MIDI File, plain or wrapped in RIFF, into header fields and a list of owned
 * track streams. LoadFile reduces both kinds to one byte image and passes it to LoadFromBuffer,
 * which reads the header before the tracks because the track count comes from it. A load that
 * fails leaves the object cleared and inactive and passes the exception on.
 */
#include "zk/midi/midi_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "zk/files.h"
#include "zk/midi/riff.h"

namespace zk::midi {

TMidiData::TMidiData() = default;
TMidiData::~TMidiData() { Clear(); }

void TMidiData::SetFileName(const std::filesystem::path& path) {
  sourcePath_ = path;
  fileName_ = path.string();
}

void TMidiData::SetActive(bool value) {
  // The methods called below set active_ themselves, so it turns true only after a load has
  // succeeded.
  if (value == active_) return;
  if (!value) {
    Clear();
  } else if (!sourcePath_.empty()) {
    LoadFile();
  } else {
    NewSong();
  }
}

TMidiTrackStream* TMidiData::GetTrack(int index) const {
  return index < 0 || index >= TrackCount() ? nullptr : tracks_[static_cast<std::size_t>(index)].get();
}

void TMidiData::ResetChanged() {
  changed_ = false;
  for (auto& t : tracks_) t->ResetChanged();
}

void TMidiData::SetPPQN(std::int32_t value) {
  if (value == PPQN()) return;
  division_ = static_cast<std::int16_t>(value);
  changed_ = true;
}

// The file name and path are kept, because LoadFile clears first and then reads from sourcePath_;
// NewSong drops them itself.
void TMidiData::Clear() {
  extraHeader_.clear();
  tracks_.clear();
  format_ = 1;
  numTracks_ = 0;
  division_ = 180;
  ResetChanged();
  active_ = false;
}

void TMidiData::NewSong() {
  Clear();
  fileName_.clear();
  sourcePath_.clear();
  active_ = true;
}

void TMidiData::readHeader(zk::smf::ChunkWalker& w) {
  zk::smf::Chunk c;
  const zk::smf::ChunkStatus st = w.next(c);
  // The id is tested before the status, so a damaged file of another kind is reported as such and
  // not as a read error.
  if (c.hasId && !c.is("MThd")) throw EMidiData("Invalid MIDI file ID");
  if (st != zk::smf::ChunkStatus::Ok) throw EReadError();
  // Format, track count and division take two bytes each; what follows them is kept in
  // extraHeader_.
  if (c.declared < 6) throw EMidiData("Invalid MIDI header size");
  zk::smf::Header h;
  if (c.pastEnd || !zk::smf::parse_header(c.body, h)) throw EReadError();
  if (!zk::smf::division_in_ticks(h.division))
    throw EMidiData("The MIDI file cannot be read: " + std::string(zk::smf::division_problem(h.division)) + ".");
  format_ = static_cast<std::int16_t>(h.format);
  numTracks_ = static_cast<std::int16_t>(h.tracks);
  division_ = static_cast<std::int16_t>(h.division);
  extraHeader_.assign(h.extra.begin(), h.extra.end());
}

void TMidiData::readTracks(zk::smf::ChunkWalker& w) {
  // The field is signed, so a count of 40000 is stored as -25536; without the cast it would slip
  // under the limit and load no tracks.
  const int count = static_cast<std::uint16_t>(numTracks_);
  if (count > kMaxTracks) throw EMidiData("Too many tracks");
  for (int i = 0; i < count; ++i) {
    zk::smf::Chunk c;
    zk::smf::ChunkStatus st = w.next(c);
    // Chunks of other kinds between the tracks are skipped, as every reader of the suite does.
    while (st == zk::smf::ChunkStatus::Ok && !c.pastEnd && !c.is("MTrk")) st = w.next(c);
    // The track reserves its storage once it has counted its events.
    auto track = std::make_unique<TMidiTrackStream>(0);
    // The status goes along, so a missing or short chunk is dealt with by the track itself.
    track->LoadFromChunk(c, st);
    tracks_.push_back(std::move(track));
  }
}

void TMidiData::LoadFromBuffer(std::span<const std::uint8_t> smf) {
  Clear();
  isRiff_ = false;
  try {
    zk::smf::ChunkWalker w(smf);
    readHeader(w);
    readTracks(w);
    active_ = true;
  } catch (...) {
    // Drops the tracks read before the failure too, so no partial song remains.
    Clear();
    throw;
  }
  ResetChanged();
}

void TMidiData::LoadFile() {
  Clear();
  std::string ext = sourcePath_.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  try {
    // A RIFF MIDI file is told by its content, whatever its name.
    {
      std::uint8_t head[12] = {};
      std::ifstream in(sourcePath_, std::ios::binary);
      in.read(reinterpret_cast<char*>(head), sizeof head);
      // gcount keeps a short or unreadable file from being judged by bytes that were never read.
      isRiff_ = zk::smf::is_rmid(std::span<const std::uint8_t>(head, static_cast<std::size_t>(in.gcount())));
    }
    zk::Bytes image;
    if (isRiff_) {
      TRiffFileStream s(sourcePath_, fmOpenRead | fmShareDenyWrite);
      s.Descend("RMID", kFindRiff);
      const TRiffChunkInfo& data = s.Descend("data", kFindChunk);
      // The walker has checked that the chunk lies inside the file.
      if (data.Size > kMaxFileBytes) throw zk::FileError(sourcePath_, "File too large");
      image.resize(data.Size);
      // Descend has left the file position at the first byte of the chunk's data.
      if (s.Read(image.data(), image.size()) != image.size()) throw EReadError();
    } else {
      image = zk::readFile(sourcePath_, kMaxFileBytes);
    }
    // LoadFromBuffer sets isRiff_ to false, so the value is carried across the call.
    const bool riff = isRiff_;
    LoadFromBuffer(image);
    isRiff_ = riff;
    // The name now stands for the plain song inside: "a.rmi" becomes "a.MID", while sourcePath_
    // still names the file that was read.
    if (isRiff_ && ext != ".MID") fileName_ = std::filesystem::path(fileName_).replace_extension(".MID").string();
  } catch (...) {
    Clear();
    ResetChanged();
    throw;
  }
  ResetChanged();
}

}  // namespace zk::midi
