#pragma once
// The Tonalith document: the state of the open work that the window shows and the command parts
// (project, banks, report) read and change. Plain C++: no widgets, no Qt. Every change goes
// through a named operation, and observers hear which kind of state changed.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scales.h"

namespace zk::midi {
class TMIDI_Container;
}

namespace zk::app {

struct LoadedBank {
  std::filesystem::path path;
  std::vector<std::string> lines;
};

// One of the 16 track rows as the window shows it. Choices keep their index and shown text.
struct TrackState {
  bool active = false;
  int patch = -1;
  std::string patchName;
  int minVel = 100, maxVel = 100;
  int start = 0, stop = 127;
  int pitch = 0;
  std::string pitchName;
  int tie = 1;
  int duration = 8;
  std::string eMap, dMap, rMap;  // expression, duration and rhythm maps
  std::string pan = "64", mod = "0";
  int bank = 0;
  int placement = 1;
  std::string placementName;
  int reverb = 0, chorus = 0;
  bool operator==(const TrackState&) const = default;
};

// The composition settings of the window's global controls and options.
struct CompositionControls {
  int key = 0;
  std::string keyName;
  int scale = -1;  // index into the scales; -1: none
  std::string scaleName;
  int timeBeats = 3;  // index; the shown number is timeBeatsText
  std::string timeBeatsText;
  int timeValue = 2;
  std::string timeValueText;
  int tempo = 120;
  int step = 1;
  std::string seed;
  int phraseLength = 8192;
  bool track10Percussion = true;
  bool boostDynamics = false;
  bool strictBanks = false;
  bool operator==(const CompositionControls&) const = default;
};

class Document {
 public:
  // What changed; observers re-read the part they show.
  enum class Change {
    Saved,        // the project / settings saved flags
    Project,      // project name, picture file, MIDI file, scan type, picture size and effect
    ActiveCount,  // the number of active tracks
    Banks,        // the loaded patch lists
    BankOptions,  // bank-select controller, SoundFont folder and whether to ask for it
    Scales,       // the scales list
    Recent,       // the recent-projects list
    User,         // composer and copyright
    Tracks,       // a track row
    Controls,     // the global composition settings
  };
  using Observer = std::function<void(Change)>;

  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Observers are called after each change, in the order they were added. Returns an id for
  // unobserve().
  int observe(Observer observer);
  void unobserve(int id);

  // ---- saved-state flags
  bool projectSaved() const { return projectSaved_; }
  bool settingsSaved() const { return settingsSaved_; }
  // A settings change: neither the project nor the settings are saved any more.
  void settingsEdited();
  // The picture was edited: the settings (which hold its size and effect) are not saved.
  void pictureEdited();
  void setProjectSaved(bool saved);
  void setSettingsSaved(bool saved);

  // ---- the project's files and picture
  const std::string& projectName() const { return projectName_; }
  void setProjectName(const std::string& name);
  const std::string& imageFile() const { return imageFile_; }  // absolute; empty: none
  void setImageFile(const std::string& path);
  const std::string& playFile() const { return playFile_; }  // the MIDI file loaded for playing
  void setPlayFile(const std::string& path);
  const std::string& scanTypeName() const { return scanTypeName_; }  // "Linear Scan", ...
  void setScanTypeName(const std::string& name);
  bool pictureLoaded() const { return pictureLoaded_; }
  void setPictureLoaded(bool loaded);
  int presetWidth() const { return presetWidth_; }
  int presetHeight() const { return presetHeight_; }
  void setPresetSize(int width, int height);
  int imageEffect() const { return imageEffect_; }
  void setImageEffect(int effect);

  // ---- tracks and composition settings
  static constexpr int kTracks = 16;
  int activeTrackCount() const { return activeCount_; }
  void setActiveTrackCount(int count);
  // Track n = 1..16.
  const TrackState& track(int n) const { return tracks_.at(static_cast<std::size_t>(n - 1)); }
  void setTrack(int n, const TrackState& t);
  const CompositionControls& controls() const { return controls_; }
  void setControls(const CompositionControls& c);
  // A new composition: default track rows (first patch), no active tracks, no banks, the default
  // key, first scale, time, tempo, step and phrase length and no seed. The options stay.
  void resetComposition();

  // ---- banks
  const std::vector<LoadedBank>& banks() const { return banks_; }
  // Whether a bank of this (normalised) path is loaded.
  bool hasBank(const std::filesystem::path& path) const;
  void addBank(LoadedBank bank);
  void removeBank(std::size_t index);
  void clearBanks();
  int bankCtrl() const { return bankCtrl_; }
  void setBankCtrl(int controller);
  const std::string& fontDir() const { return fontDir_; }
  void setFontDir(const std::string& folder);
  bool askFontDir() const { return askFontDir_; }
  void setAskFontDir(bool ask);

  // ---- scales
  const std::vector<ScaleEntry>& scales() const { return scales_; }
  void setScales(std::vector<ScaleEntry> scales);

  // ---- recent projects (newest first, at most five)
  static constexpr std::size_t kMaxRecent = 5;
  const std::vector<std::string>& recentFiles() const { return recent_; }
  void setRecentFiles(std::vector<std::string> files);
  void addRecentFile(const std::string& path);

  // ---- user information
  const std::string& composer() const { return composer_; }
  const std::string& copyrightYear() const { return coprYear_; }
  const std::string& copyrightName() const { return coprName_; }
  void setUserInfo(const std::string& composer, const std::string& year, const std::string& name);

  // ---- the composition's events (null before the first picture or scan)
  zk::midi::TMIDI_Container* composition() const { return composition_.get(); }
  zk::midi::TMIDI_Container& ensureComposition();
  void dropComposition();

 private:
  void notify(Change c);

  struct Entry {
    int id;
    Observer observer;
  };
  std::vector<Entry> observers_;
  int nextId_ = 1;

  bool projectSaved_ = true, settingsSaved_ = true;
  std::string projectName_, imageFile_, playFile_, scanTypeName_;
  bool pictureLoaded_ = false;
  int presetWidth_ = 200, presetHeight_ = 200;
  int imageEffect_ = 0;
  int activeCount_ = 0;
  std::array<TrackState, kTracks> tracks_{};
  CompositionControls controls_;
  std::vector<LoadedBank> banks_;
  int bankCtrl_ = 0;
  std::string fontDir_;
  bool askFontDir_ = true;
  std::vector<ScaleEntry> scales_;
  std::vector<std::string> recent_;
  std::string composer_, coprYear_, coprName_;
  std::unique_ptr<zk::midi::TMIDI_Container> composition_;
};

}  // namespace zk::app
