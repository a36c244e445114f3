#pragma once
// A Standard MIDI File (plain, or the "data" chunk of a RIFF "RMID" file) loaded for playback:
// the header words and one TMidiTrackStream per track.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "zk/bytes.h"
#include "zk/midi/track_stream.h"

namespace zk::midi {

class EMidiData : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMidiData {
 public:
  static constexpr std::uint64_t kMaxFileBytes = 256ull << 20;
  // Every track takes at least a page of memory however short its chunk; a header announcing more
  // tracks than this is refused with "Too many tracks".
  static constexpr int kMaxTracks = 1024;

  TMidiData();
  ~TMidiData();
  TMidiData(const TMidiData&) = delete;
  TMidiData& operator=(const TMidiData&) = delete;

  // FileName is the name shown (after a RIFF load it ends in ".MID"); loading always opens the
  // path last given to SetFileName.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::filesystem::path& path);
  const std::filesystem::path& SourcePath() const { return sourcePath_; }

  bool Active() const { return active_; }
  // true: LoadFile when a file name is set, else NewSong; false: Clear. Load errors pass on.
  void SetActive(bool value);

  // Loads SourcePath(): ".RMI"/".RIFF" (any case) through the RIFF walker, anything else as a plain
  // file. On failure the data is cleared and inactive and the error passes on: EMidiData,
  // EMidiTrackStream, EVirtualMemory, EReadError, EFOpenError, zk::FileError, std::runtime_error (RIFF).
  void LoadFile();
  // Loads a Standard MIDI File image from memory (as LoadFile does after opening the file).
  void LoadFromBuffer(std::span<const std::uint8_t> smf);
  void NewSong();
  void Clear();

  int TrackCount() const { return static_cast<int>(tracks_.size()); }
  // nullptr for an index outside 0..TrackCount()-1.
  TMidiTrackStream* GetTrack(int index) const;

  bool Changed() const { return changed_; }
  void ResetChanged();

  std::int16_t Format() const { return format_; }
  std::int16_t HeaderTrackCount() const { return numTracks_; }
  std::int16_t Division() const { return division_; }
  // The division taken as ticks per quarter note, whatever its sign.
  std::int32_t PPQN() const { return division_; }
  void SetPPQN(std::int32_t value);
  bool IsRiff() const { return isRiff_; }
  const zk::Bytes& ExtraHeaderBytes() const { return extraHeader_; }

 private:
  void readHeader(zk::smf::ChunkWalker& w);
  void readTracks(zk::smf::ChunkWalker& w);

  std::vector<std::unique_ptr<TMidiTrackStream>> tracks_;
  std::string fileName_;
  std::filesystem::path sourcePath_;
  zk::Bytes extraHeader_;
  bool changed_ = false;
  bool active_ = false;
  std::int16_t format_ = 1;
  std::int16_t numTracks_ = 0;
  std::int16_t division_ = 180;
  bool isRiff_ = false;
};

}  // namespace zk::midi
