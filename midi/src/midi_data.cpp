#include "zk/midi/midi_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>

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

void TMidiData::readHeader(zk::ByteReader& r) {
  std::span<const std::uint8_t> id;
  if (!r.view(4, id)) throw EReadError();
  if (std::memcmp(id.data(), "MThd", 4) != 0) throw EMidiData("Invalid MIDI file ID");
  std::uint32_t length = 0;
  if (!r.u32be(length)) throw EReadError();
  if (length < 6) throw EMidiData("Invalid MIDI header size");
  std::uint16_t format = 0, tracks = 0, division = 0;
  if (!r.u16be(format) || !r.u16be(tracks) || !r.u16be(division)) throw EReadError();
  format_ = static_cast<std::int16_t>(format);
  numTracks_ = static_cast<std::int16_t>(tracks);
  division_ = static_cast<std::int16_t>(division);
  std::span<const std::uint8_t> extra;
  if (!r.view(length - 6, extra)) throw EReadError();
  extraHeader_.assign(extra.begin(), extra.end());
}

void TMidiData::readTracks(zk::ByteReader& r) {
  const int count = static_cast<std::uint16_t>(numTracks_);
  if (count > kMaxTracks) throw EMidiData("Too many tracks");
  for (int i = 0; i < count; ++i) {
    auto track = std::make_unique<TMidiTrackStream>(TMidiTrackStream::kDefaultCapacity);
    track->LoadFromStream(r);
    tracks_.push_back(std::move(track));
  }
}

void TMidiData::LoadFromBuffer(std::span<const std::uint8_t> smf) {
  Clear();
  isRiff_ = false;
  try {
    zk::ByteReader r(smf);
    readHeader(r);
    readTracks(r);
    active_ = true;
  } catch (...) {
    Clear();
    throw;
  }
  ResetChanged();
}

void TMidiData::LoadFile() {
  Clear();
  std::string ext = sourcePath_.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  isRiff_ = ext == ".RMI" || ext == ".RIFF";
  try {
    zk::Bytes image;
    if (isRiff_) {
      TRiffFileStream s(sourcePath_, fmOpenRead | fmShareDenyWrite);
      s.Descend("RMID", kFindRiff);
      const TRiffChunkInfo& data = s.Descend("data", kFindChunk);
      // The walker has checked that the chunk lies inside the file.
      if (data.Size > kMaxFileBytes) throw zk::FileError(sourcePath_, "File too large");
      image.resize(data.Size);
      if (s.Read(image.data(), image.size()) != image.size()) throw EReadError();
    } else {
      image = zk::readFile(sourcePath_, kMaxFileBytes);
    }
    const bool riff = isRiff_;
    LoadFromBuffer(image);
    isRiff_ = riff;
    if (isRiff_) fileName_ = std::filesystem::path(fileName_).replace_extension(".MID").string();
  } catch (...) {
    Clear();
    ResetChanged();
    throw;
  }
  ResetChanged();
}

}  // namespace zk::midi
