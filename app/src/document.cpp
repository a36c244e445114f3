/*
 * Holds the state of the open work and tells observers which kind of state changed. Setters store
 * first and notify last, so an observer that reads the document back sees the new value. setTrack
 * and setControls stay silent when nothing differs, while the other setters notify regardless.
 * Changing a track or control leaves the saved flags alone; settingsEdited and pictureEdited clear
 * those.
 */
#include "document.h"

#include <algorithm>

#include "zk/midi/container.h"

namespace zk::app {

Document::Document() = default;
// Defined here because the header only forward-declares TMIDI_Container, and unique_ptr needs the
// complete type to delete it.
Document::~Document() = default;

int Document::observe(Observer observer) {
  observers_.push_back({nextId_, std::move(observer)});
  return nextId_++;
}

void Document::unobserve(int id) {
  std::erase_if(observers_, [id](const Entry& e) { return e.id == id; });
}

void Document::notify(Change c) {
  // A copy: an observer may add or remove observers.
  const std::vector<Entry> now = observers_;
  // An observer removed during this round is still called from the copy, so what it captures must
  // outlive the round; one added now first hears a later change.
  for (const Entry& e : now)
    if (e.observer) e.observer(c);
}

void Document::settingsEdited() {
  projectSaved_ = false;
  settingsSaved_ = false;
  notify(Change::Saved);
}

void Document::pictureEdited() { setSettingsSaved(false); }

void Document::setProjectSaved(bool saved) {
  projectSaved_ = saved;
  notify(Change::Saved);
}

void Document::setSettingsSaved(bool saved) {
  settingsSaved_ = saved;
  notify(Change::Saved);
}

void Document::setProjectName(const std::string& name) {
  projectName_ = name;
  notify(Change::Project);
}

void Document::setImageFile(const std::string& path) {
  imageFile_ = path;
  notify(Change::Project);
}

void Document::setPlayFile(const std::string& path) {
  playFile_ = path;
  notify(Change::Project);
}

void Document::setScanTypeName(const std::string& name) {
  scanTypeName_ = name;
  notify(Change::Project);
}

void Document::setPictureLoaded(bool loaded) {
  pictureLoaded_ = loaded;
  notify(Change::Project);
}

void Document::setPresetSize(int width, int height) {
  presetWidth_ = width;
  presetHeight_ = height;
  notify(Change::Project);
}

void Document::setImageEffect(int effect) {
  imageEffect_ = effect;
  notify(Change::Project);
}

void Document::setActiveTrackCount(int count) {
  activeCount_ = std::max(0, count);
  notify(Change::ActiveCount);
}

void Document::setTrack(int n, const TrackState& t) {
  // Tracks count from 1 and the array from 0. For n = 0 the cast wraps to a huge index, so at()
  // throws std::out_of_range just as it does for 17.
  TrackState& mine = tracks_.at(static_cast<std::size_t>(n - 1));
  if (mine == t) return;
  mine = t;
  notify(Change::Tracks);
}

void Document::setControls(const CompositionControls& c) {
  if (controls_ == c) return;
  controls_ = c;
  notify(Change::Controls);
}

void Document::resetComposition() {
  TrackState row;
  row.patch = 0;
  for (int n = 1; n <= kTracks; ++n) setTrack(n, row);
  setActiveTrackCount(0);
  clearBanks();
  // Starting from the current controls carries track10Percussion, boostDynamics and strictBanks
  // over.
  CompositionControls c = controls_;
  c.key = 0;
  // With no scales loaded, index 0 would point at nothing, so -1 marks that none is chosen.
  c.scale = scales_.empty() ? -1 : 0;
  c.timeBeats = 3;
  c.timeValue = 2;
  c.tempo = 120;
  c.step = 1;
  c.phraseLength = 8192;
  c.seed.clear();
  setControls(c);
}

bool Document::hasBank(const std::filesystem::path& path) const {
  return std::any_of(banks_.begin(), banks_.end(), [&](const LoadedBank& b) { return b.path == path; });
}

void Document::addBank(LoadedBank bank) {
  banks_.push_back(std::move(bank));
  notify(Change::Banks);
}

void Document::removeBank(std::size_t index) {
  if (index >= banks_.size()) return;
  banks_.erase(banks_.begin() + static_cast<std::ptrdiff_t>(index));
  notify(Change::Banks);
}

void Document::clearBanks() {
  banks_.clear();
  notify(Change::Banks);
}

void Document::setBankCtrl(int controller) {
  bankCtrl_ = controller;
  notify(Change::BankOptions);
}

void Document::setFontDir(const std::string& folder) {
  fontDir_ = folder;
  notify(Change::BankOptions);
}

void Document::setAskFontDir(bool ask) {
  askFontDir_ = ask;
  notify(Change::BankOptions);
}

void Document::setScales(std::vector<ScaleEntry> scales) {
  scales_ = std::move(scales);
  notify(Change::Scales);
}

void Document::setRecentFiles(std::vector<std::string> files) {
  // Blanks go before the cut so that they take up no places: a blank followed by five names keeps
  // all five, where cutting first would lose the last.
  std::erase_if(files, [](const std::string& f) { return f.empty(); });
  if (files.size() > kMaxRecent) files.resize(kMaxRecent);
  recent_ = std::move(files);
  notify(Change::Recent);
}

void Document::addRecentFile(const std::string& path) {
  // Removing the path first moves a known project to the front instead of listing it twice: a, b,
  // c with c added becomes c, a, b.
  std::erase(recent_, path);
  recent_.insert(recent_.begin(), path);
  if (recent_.size() > kMaxRecent) recent_.resize(kMaxRecent);
  notify(Change::Recent);
}

void Document::setUserInfo(const std::string& composer, const std::string& year, const std::string& name) {
  composer_ = composer;
  coprYear_ = year;
  coprName_ = name;
  notify(Change::User);
}

zk::midi::TMIDI_Container& Document::ensureComposition() {
  // Created on first use; the reference holds until dropComposition or the end of the document.
  if (!composition_) composition_ = std::make_unique<zk::midi::TMIDI_Container>();
  return *composition_;
}

void Document::dropComposition() { composition_.reset(); }

}  // namespace zk::app
