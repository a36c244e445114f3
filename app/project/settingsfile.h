#pragma once
// The settings file (".tnlc"): [Global] and [Track1]..[Track16] of the composition controls, as a
// plain model the main window fills and reads. Qt-free.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zk::app {

class IniFile;

struct TrackSettingsModel {
  bool active = false;
  int patch = 0;  // Patch<n> index
  int minVel = 100, maxVel = 100;
  int start = 0, stop = 127;
  int pitch = 0;  // Pitch<n> index 0..6
  int tie = 1;
  int duration = 8;
  std::string velMap, durMap, rhyMap;  // edtEMap<n>, edtDMap<n>, edtRMap<n>
  std::string pan = "64", mod = "0";
  int bank = 0;
  int placement = 1;  // Placement<n> index 0..3
  int reverb = 0, chorus = 0;

  bool operator==(const TrackSettingsModel&) const = default;
};

struct SettingsModel {
  int key = 0;    // Key index 0..11
  int scale = 0;  // Scale index
  int beats = 3;  // TimeBeats index (3 = "4")
  int value = 2;  // TimeValue index (2 = "4")
  int tempo = 120;
  int step = 1;
  std::string seed;
  bool track10 = true;    // "Track 10 is Percussion"
  bool dynamics = false;  // "Boost Dynamics"
  bool strict = false;    // "Strict Bank Control"
  int phraseLimit = 8192;
  int width = 200, height = 200;  // the visible picture size; read into the preset size
  std::string scanType = "Banded Scan";
  int trackBar = 0;  // the picture window's effect slider
  int bankCtrl = 0;  // written only: the controller number lives in the program settings
  std::array<TrackSettingsModel, 16> tracks{};

  TrackSettingsModel& track(int n) { return tracks.at(static_cast<std::size_t>(n - 1)); }
  const TrackSettingsModel& track(int n) const { return tracks.at(static_cast<std::size_t>(n - 1)); }
  bool operator==(const SettingsModel&) const = default;
};

// Longest map, pan or modulation text kept from a file; longer ones are cut.
constexpr std::size_t kMaxSettingsText = 4096;
// Longest seed text (the seed edit takes 6 characters).
constexpr std::size_t kMaxSeedText = 6;

// The file text: every key of both tables in table order, CR LF lines.
std::string SettingsText(const SettingsModel& m);

struct SettingsRead {
  SettingsModel model;
  // Tracks whose velocity map was a digit map that could not be converted (left as read).
  std::vector<int> conversionFailures;
};
// Reads a settings file's keys: defaults for what is missing or not a number, values clamped to the
// controls' ranges, the legacy global maps applied, digit velocity maps converted to the list form.
SettingsRead ReadSettings(const IniFile& ini);

// True for a velocity map in the integer form: digits and "*" only.
bool IsDigitMap(std::string_view map);

enum class ScanKind { Banded, Linear, Random };
// "Linear Scan", "Banded Scan", "Random Scan" exactly; anything else is Banded.
ScanKind ScanKindOf(std::string_view scanType);

}  // namespace zk::app
