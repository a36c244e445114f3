#include "zk/mfxhost/session.h"

#include <algorithm>
#include <filesystem>

#include "zk/files.h"

namespace zk::mfxhost {

Session::Session(PluginLoader& loader) : loader_(loader) { newSong(); }

Session::~Session() { clear(); }

void Session::clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  tracks_.clear();  // chains disconnect and release their filters
  context_.reset();
  loader_.unloadUnused();
}

void Session::resetTracks() {
  tracks_.clear();
  context_ = com::ComPtr<HostContext>::attach(HostContext::create(maps_, services_));
}

void Session::newSong() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  maps_ = std::make_shared<const SongMaps>(480);
  division_ = 480;
  format_ = 1;
  songPath_.clear();
  resetTracks();
  auto t = std::make_unique<SessionTrack>();
  t->name = "Track 1";
  tracks_.push_back(std::move(t));
}

void Session::loadTracks(const SmfFile& smf, bool append) {
  for (std::size_t i = 0; i < smf.tracks.size(); ++i) {
    auto t = std::make_unique<SessionTrack>();
    splitTrack(smf.tracks[i], 0, t->events, t->rest);
    if (append && t->events.empty()) continue;
    for (const SmfEvent& e : smf.tracks[i].events)
      if (e.status == 0xFF && e.data1 == 0x03) {
        auto p = smf.tracks[i].payload(e);
        t->name.assign(p.begin(), p.end());
        break;
      }
    if (t->name.empty()) t->name = "Track " + std::to_string(tracks_.size() + 1);
    if (!t->events.empty()) t->channel = t->events.front().channel;
    tracks_.push_back(std::move(t));
  }
}

bool Session::openSong(const std::string& path, std::string& error) {
  SmfFile smf;
  if (!readSmfFile(path, smf, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  maps_ = std::make_shared<const SongMaps>(mapsFromSmf(smf));
  division_ = smf.division;
  format_ = smf.format;
  songPath_ = path;
  resetTracks();
  loadTracks(smf, false);
  return true;
}

bool Session::appendSong(const std::string& path, std::string& error) {
  SmfFile smf;
  if (!readSmfFile(path, smf, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (smf.division != division_) {
    // Times are moved to this song's division; a time that no longer fits refuses the file.
    auto rescale = [&](std::uint32_t& tick) {
      std::uint64_t v = std::uint64_t(tick) * division_ / smf.division;
      if (v > kMaxSmfTick) return false;
      tick = static_cast<std::uint32_t>(v);
      return true;
    };
    for (auto& t : smf.tracks) {
      bool fits = rescale(t.endTick);
      for (auto& e : t.events) fits = fits && rescale(e.tick);
      if (!fits) {
        error = "The song is too long to be added at this song's time division.";
        return false;
      }
    }
  }
  loadTracks(smf, true);
  return true;
}

std::int32_t Session::songEnd() const {
  std::int32_t end = 0;
  for (const auto& t : tracks_) {
    end = std::max<std::int32_t>(end, static_cast<std::int32_t>(t->rest.endTick));
    for (const auto& e : t->events) end = std::max(end, e.time + std::max(e.duration, 0));
  }
  return end;
}

void Session::connect(SessionTrack& t) { t.chain.connect(context_.get()); }

void Session::setServices(ServiceSet services) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  services.offline = false;
  services_ = services;
  context_ = com::ComPtr<HostContext>::attach(HostContext::create(maps_, services_));
  for (auto& t : tracks_)
    if (!t->chain.empty()) connect(*t);
}

bool Session::addFilter(std::size_t track, const com::CLSID& clsid, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size()) {
    error = "There is no such track.";
    return false;
  }
  auto f = loader_.createFilter(clsid, error);
  if (!f) return false;
  std::string name, path;
  classInfo(clsid, name, path);
  SessionTrack& t = *tracks_[track];
  t.chain.add(ChainFilter{std::move(f), clsid, name});
  if (t.chain.connected()) {
    context_->AddRef();  // the filter releases it in Connect
    t.chain.filters().back().filter->Connect(context_.get());
  } else {
    connect(t);
  }
  return true;
}

void Session::removeFilter(std::size_t track, std::size_t index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size()) return;
  tracks_[track]->chain.remove(index);
  loader_.unloadUnused();
}

int Session::trackOf(const mfx::IMfxEventFilter* filter) const {
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    for (const auto& f : tracks_[i]->chain.filters())
      if (f.filter.get() == filter) return static_cast<int>(i);
  return -1;
}

mfx::HostTrackInfo Session::trackInfo(std::size_t track, const mfx::IMfxEventFilter* filter) const {
  mfx::HostTrackInfo info;
  if (track >= tracks_.size()) return info;
  const SessionTrack& t = *tracks_[track];
  info.number = static_cast<std::int32_t>(track) + 1;
  info.channel = t.channel;
  info.port = t.port;
  info.bank = t.bank;
  info.bankSelectMethod = t.bankSelectMethod;
  info.patch = t.patch;
  info.volume = t.volume;
  info.pan = t.pan;
  info.muted = t.muted;
  info.soloed = t.soloed;
  info.songHasSolo = std::any_of(tracks_.begin(), tracks_.end(), [](const auto& x) { return x->soloed; });
  info.documentPath = songPath_;
  const auto& filters = t.chain.filters();
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (filter && filters[i].filter.get() == filter) info.filterIndex = static_cast<std::int32_t>(i);
  return info;
}

void Session::processMidiInput(std::size_t track, DataQueue& in, DataQueue& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track < tracks_.size()) tracks_[track]->chain.processMidiInput(in, out);
}

bool Session::saveProject(const std::string& path, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Project p;
  p.songPath = songPath_;
  p.sliceMs = static_cast<std::uint32_t>(sliceMs_);
  for (const auto& t : tracks_) {
    ProjectTrack pt;
    pt.name = t->name;
    for (const auto& f : t->chain.filters()) {
      ProjectFilter pf{f.clsid, f.name, {}};
      if (!saveFilterState(f.filter.get(), pf.state, error)) {
        error = "\"" + f.name + "\" on track \"" + t->name + "\": " + error;
        return false;
      }
      pt.filters.push_back(std::move(pf));
    }
    p.tracks.push_back(std::move(pt));
  }
  return saveProjectFile(path, p, error);
}

bool Session::loadProject(const std::string& path, std::string& error, std::vector<std::string>* problems) {
  Project p;
  if (!loadProjectFile(path, p, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!p.songPath.empty()) {
    std::string songError;
    std::filesystem::path song(p.songPath);
    // A relative song path is taken from the project's folder.
    if (song.is_relative()) song = std::filesystem::path(path).parent_path() / song;
    if (!openSong(song.string(), songError)) {
      if (problems) problems->push_back("The song \"" + p.songPath + "\" cannot be opened: " + songError);
      newSong();
    }
  } else {
    newSong();
  }
  setSliceMs(static_cast<int>(std::min<std::uint32_t>(p.sliceMs, 60000)));
  while (tracks_.size() < p.tracks.size()) {
    auto t = std::make_unique<SessionTrack>();
    t->name = p.tracks[tracks_.size()].name;
    tracks_.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < p.tracks.size(); ++i) {
    for (const ProjectFilter& pf : p.tracks[i].filters) {
      std::string why;
      auto f = loader_.createFilter(pf.clsid, why);
      if (f && !loadFilterState(f.get(), pf.state, why)) f.reset();
      if (!f) {
        if (problems) problems->push_back("\"" + pf.name + "\" on track " + std::to_string(i + 1) + ": " + why);
        continue;
      }
      tracks_[i]->chain.add(ChainFilter{std::move(f), pf.clsid, pf.name});
    }
    connect(*tracks_[i]);
  }
  loader_.unloadUnused();
  return true;
}

bool Session::renderTo(const std::string& path, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SmfFile in;
  in.format = format_;
  in.division = division_;
  for (const auto& t : tracks_) {
    EventList events = t->events;
    SmfTrack merged;
    mergeTrack(events, t->rest, merged);
    in.tracks.push_back(std::move(merged));
  }
  if (in.format == 0 && in.tracks.size() != 1) in.format = 1;
  auto maker = [&](std::size_t ti, FilterChain& chain, std::string& err) {
    for (const auto& f : tracks_[ti]->chain.filters()) {
      Bytes state;
      if (!saveFilterState(f.filter.get(), state, err)) return false;
      auto copy = loader_.createFilter(f.clsid, err);
      if (!copy || !loadFilterState(copy.get(), state, err)) return false;
      chain.add(ChainFilter{std::move(copy), f.clsid, f.name});
    }
    return true;
  };
  RenderOptions options;
  options.sliceMs = sliceMs_;
  SmfFile out;
  if (!renderSmf(in, maker, options, out, error)) return false;
  // The song's own tempo map (the file's tempo events are in the tracks) is used as it is.
  Bytes bytes;
  writeSmf(out, bytes);
  try {
    writeFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace zk::mfxhost
