/*
 * Converts the settings model to INI text and back, with one global section and sixteen track
 * sections. Both directions spell out the same key names, so a key renamed in one must be renamed
 * in the other. Reading does not reject numbers for their range: they are clamped, and long texts
 * are cut. It also takes a few global keys that writing does not produce, and uses them to fill
 * the tracks. Digit velocity maps are converted last, so that maps taken from those global keys
 * are converted too.
 */
#include "settingsfile.h"

#include <algorithm>

#include "inifile.h"
#include "zk/pictomusic/convert.h"

namespace zk::app {

namespace {

const char* const kGlobal = "Global";

std::string trackSection(int n) { return "Track" + std::to_string(n); }

// The default fills in for a missing key, and an out-of-range number moves to the nearest bound:
// Tempo=5000 reads as 1000, Tempo=0 as 1.
int readClamped(const IniFile& ini, std::string_view section, std::string_view key, int def, int lo, int hi) {
  return std::clamp(ini.readInteger(section, key, def), lo, hi);
}

std::string readText(const IniFile& ini, std::string_view section, std::string_view key, std::string_view def,
                     std::size_t limit = kMaxSettingsText) {
  std::string s = ini.readString(section, key, def);
  // The limit counts bytes, not characters.
  if (s.size() > limit) s.resize(limit);
  return s;
}

// A map of "0" counts as no map, just like an empty one.
bool usableLegacyMap(const std::string& map) { return !map.empty() && map != "0"; }

}  // namespace

bool IsDigitMap(std::string_view map) {
  // Needed because all_of is true for an empty range, and an empty map must not go to the
  // conversion.
  if (map.empty()) return false;
  return std::all_of(map.begin(), map.end(), [](char c) { return (c >= '0' && c <= '9') || c == '*'; });
}

// The match is exact, including case; any other text falls back to the banded scan.
ScanKind ScanKindOf(std::string_view scanType) {
  if (scanType == "Linear Scan") return ScanKind::Linear;
  if (scanType == "Random Scan") return ScanKind::Random;
  return ScanKind::Banded;
}

std::string SettingsText(const SettingsModel& m) {
  IniFile ini;
  ini.writeInteger(kGlobal, "Key", m.key);
  ini.writeInteger(kGlobal, "Scale", m.scale);
  ini.writeInteger(kGlobal, "Beats", m.beats);
  ini.writeInteger(kGlobal, "Value", m.value);
  ini.writeInteger(kGlobal, "Tempo", m.tempo);
  ini.writeInteger(kGlobal, "Step", m.step);
  ini.writeString(kGlobal, "Seed", m.seed);
  ini.writeBool(kGlobal, "Track10", m.track10);
  ini.writeBool(kGlobal, "Dynamics", m.dynamics);
  ini.writeBool(kGlobal, "Strict", m.strict);
  ini.writeInteger(kGlobal, "PhraseLimit", m.phraseLimit);
  ini.writeInteger(kGlobal, "Width", m.width);
  ini.writeInteger(kGlobal, "Height", m.height);
  ini.writeString(kGlobal, "ScanType", m.scanType);
  ini.writeInteger(kGlobal, "TrackBar", m.trackBar);
  // Written from the model, but reading does not bring it back.
  ini.writeInteger(kGlobal, "BankCtrl", m.bankCtrl);
  for (int n = 1; n <= 16; ++n) {
    const TrackSettingsModel& t = m.track(n);
    const std::string s = trackSection(n);
    ini.writeBool(s, "Active", t.active);
    ini.writeInteger(s, "Patch", t.patch);
    ini.writeInteger(s, "MinVel", t.minVel);
    ini.writeInteger(s, "MaxVel", t.maxVel);
    ini.writeInteger(s, "Start", t.start);
    ini.writeInteger(s, "Stop", t.stop);
    ini.writeInteger(s, "Pitch", t.pitch);
    ini.writeInteger(s, "Tie", t.tie);
    ini.writeInteger(s, "Duration", t.duration);
    // Written as held; a map of only digits and "*" is converted at the next read.
    ini.writeString(s, "VelMap", t.velMap);
    ini.writeString(s, "DurMap", t.durMap);
    ini.writeString(s, "RhyMap", t.rhyMap);
    ini.writeString(s, "Pan", t.pan);
    ini.writeString(s, "Mod", t.mod);
    ini.writeInteger(s, "Bank", t.bank);
    ini.writeInteger(s, "Placement", t.placement);
    ini.writeInteger(s, "Reverb", t.reverb);
    ini.writeInteger(s, "Chorus", t.chorus);
  }
  return ini.text();
}

SettingsRead ReadSettings(const IniFile& ini) {
  SettingsRead out;
  SettingsModel& m = out.model;
  m.key = readClamped(ini, kGlobal, "Key", 0, 0, 11);
  m.scale = readClamped(ini, kGlobal, "Scale", 0, 0, 1 << 20);
  m.beats = readClamped(ini, kGlobal, "Beats", 3, 0, 12);
  m.value = readClamped(ini, kGlobal, "Value", 2, 0, 5);
  m.tempo = readClamped(ini, kGlobal, "Tempo", 120, 1, 1000);
  m.step = readClamped(ini, kGlobal, "Step", 1, 1, 32);
  m.seed = readText(ini, kGlobal, "Seed", "", kMaxSeedText);
  // These three have no field in the model; they are held only until the track loop hands them
  // out.
  const std::string vMap = readText(ini, kGlobal, "VMap", "");
  const std::string dMap = readText(ini, kGlobal, "DMap", "");
  const std::string rMap = readText(ini, kGlobal, "RMap", "");
  m.track10 = ini.readBool(kGlobal, "Track10", true);
  m.dynamics = ini.readBool(kGlobal, "Dynamics", false);
  m.strict = ini.readBool(kGlobal, "Strict", false);
  m.phraseLimit = readClamped(ini, kGlobal, "PhraseLimit", 8192, 32, 65535);
  m.height = readClamped(ini, kGlobal, "Height", 200, 1, 10000);
  m.width = readClamped(ini, kGlobal, "Width", 200, 1, 10000);
  m.scanType = readText(ini, kGlobal, "ScanType", "Banded Scan", 64);
  m.trackBar = readClamped(ini, kGlobal, "TrackBar", 0, -255, 255);
  // Serves as the default for each track: with Placement=2 here, a track without its own Placement
  // gets 2, while a track's own key wins.
  const int placement = readClamped(ini, kGlobal, "Placement", 1, 0, 3);
  m.bankCtrl = 0;  // not read: the program settings keep it

  for (int n = 1; n <= 16; ++n) {
    // All sixteen tracks are filled; one whose section is missing becomes inactive with the
    // defaults below.
    TrackSettingsModel& t = m.track(n);
    const std::string s = trackSection(n);
    t.active = ini.readBool(s, "Active", false);
    t.patch = readClamped(ini, s, "Patch", 0, 0, 127);
    t.minVel = readClamped(ini, s, "MinVel", 100, 0, 127);
    t.maxVel = readClamped(ini, s, "MaxVel", 100, 0, 127);
    t.start = readClamped(ini, s, "Start", 0, 0, 127);
    t.stop = readClamped(ini, s, "Stop", 127, 1, 127);
    t.pitch = readClamped(ini, s, "Pitch", 0, 0, 6);
    t.tie = readClamped(ini, s, "Tie", 1, 0, 8);
    t.duration = readClamped(ini, s, "Duration", 8, -32, 32);
    t.velMap = readText(ini, s, "VelMap", "");
    t.durMap = readText(ini, s, "DurMap", "");
    t.rhyMap = readText(ini, s, "RhyMap", "");
    t.pan = readText(ini, s, "Pan", "64");
    t.mod = readText(ini, s, "Mod", "0");
    t.bank = readClamped(ini, s, "Bank", 0, 0, 127);
    t.placement = readClamped(ini, s, "Placement", placement, 0, 3);
    t.reverb = readClamped(ini, s, "Reverb", 0, 0, 127);
    t.chorus = readClamped(ini, s, "Chorus", 0, 0, 127);
    // Older files kept one map for all tracks, and per track a flag that it was used.
    if (usableLegacyMap(vMap) && ini.readBool(s, "VMap", false)) t.velMap = vMap;
    // Runs after DurMap was read, so a flagged track takes the shared map over its own.
    if (usableLegacyMap(dMap) && ini.readBool(s, "DMap", false)) t.durMap = dMap;
    // No flag exists for this map; a duration of 0 selects it. A track without a Duration key has
    // 8 and keeps its own RhyMap.
    if (usableLegacyMap(rMap) && t.duration == 0) t.rhyMap = rMap;
  }
  // Velocity maps of digits are the old integer form.
  for (int n = 1; n <= 16; ++n) {
    // A separate pass, since the loop above may have just put a shared digit map into velMap.
    TrackSettingsModel& t = m.track(n);
    if (!IsDigitMap(t.velMap)) continue;
    try {
      // The assignment happens only after the conversion returns, so on an exception the track
      // keeps its digit map. Its number is recorded for the caller and the remaining tracks still
      // get their turn.
      t.velMap = zk::pic::ConvertMapFromIntegers(t.velMap);
    } catch (const std::exception&) { out.conversionFailures.push_back(n); }
  }
  return out;
}

}  // namespace zk::app
