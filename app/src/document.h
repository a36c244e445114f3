#pragma once
// The Tonalith document: the state of the open work that the window shows and the command parts
// (project, banks, report) read and change. Plain C++: no widgets, no Qt. Every change goes
// through a named operation, and observers hear which kind of state changed.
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

  // ---- tracks
  int activeTrackCount() const { return activeCount_; }
  void setActiveTrackCount(int count);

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
