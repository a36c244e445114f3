#pragma once
// Drum maps: which key each pattern key leaves as, stored by name as ".tbm" files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zk/shared/streams.h"

namespace zk::tabrix {

inline constexpr const char* kDefaultDrumMapName = "<default>";

class DrumMap {
 public:
  DrumMap() { Reset(); }
  virtual ~DrumMap() = default;
  DrumMap(const DrumMap&) = default;
  DrumMap& operator=(const DrumMap&) = default;

  void Reset();
  void Assign(const DrumMap& other) { *this = other; }
  // The record: version 1, name length, name, 128 entries (little-endian words).
  bool Write(shared::CUniStream& s) const;
  // Applies only a whole record whose entries are all 0..127 (name length at most kMaxName);
  // else the map is left as it was and false is answered.
  bool Read(shared::CUniStream& s);

  static std::string NoteName(int key);
  // The General MIDI percussion name of keys 35..81, else null.
  static const char* PercussionName(int key);
  // The list rows, key 127 first: the key's text and its mapped note name. Answers 92, the row
  // of key 35.
  int FillList(std::vector<std::pair<std::string, std::string>>& rows) const;
  std::string RowText(int row) const;  // the mapped note name of row's key
  void Adjust(int row, int step);

  std::uint8_t operator[](int key) const { return map[static_cast<std::size_t>(key & 127)]; }

  static constexpr std::uint32_t kMaxName = 4096;

  std::array<std::uint8_t, 128> map{};
  std::string name;
};

// The drum maps folder: one ".tbm" file per named map.
class DrumMapFolder {
 public:
  // Creates the folder when missing.
  explicit DrumMapFolder(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }

  // The names of the folder's maps in file-name order, then "<default>" last.
  std::vector<std::string> FillCombo() const;
  // "<default>" resets the map. Else the file's record replaces the map and its name; a missing,
  // short or damaged file leaves the map unchanged and answers false with lastError().
  bool Load(const std::string& name, DrumMap& map);
  // Writes the map under name (a temporary file renamed over the old one); false with
  // lastError() for "<default>", an invalid name or a failed write.
  bool Save(const std::string& name, DrumMap& map);
  // Deletes the named map's file (the caller asks the user first); false for "<default>".
  bool Delete(const std::string& name);

  // Not empty, no '/' or '\', no leading '.'.
  static bool ValidName(const std::string& name);
  const std::string& lastError() const { return error_; }

 private:
  std::filesystem::path pathOf(const std::string& name) const;
  std::filesystem::path folder_;
  std::string error_;
};

}  // namespace zk::tabrix
