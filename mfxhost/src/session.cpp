/*
 * Holds the song being edited, with its tracks, filter chains, mix, loop and length, and opens,
 * saves and renders it. A recursive lock guards the state, which lets methods that take it call
 * one another. Adding a filter and loading or saving a project do their slow work without the
 * lock, then take it and check or replace the state, so playback is not held up. A set of pending
 * filters answers questions about a filter's track before it has joined a chain. Edits to the song
 * set a flag, while changes inside filters are found by comparing what they save now with what
 * they saved before.
 */
#include "zk/mfxhost/session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace zk::mfxhost {

namespace {

// The device list is refreshed first, so ports that came or went since the last call are taken
// into account.
std::vector<std::string> systemPortNames() {
  mm::refreshMidiOutDevices();
  return mm::midiOutDeviceNames();
}

// The number of the port listed by that name; -1 when it is not listed or is past port 255.
std::int32_t portByName(const std::vector<std::string>& names, const std::string& name) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end() || it - names.begin() > 255) return -1;
  return static_cast<std::int32_t>(it - names.begin());
}

// The folder of a project file ("." for a bare name): where a relative song path it names is found.
std::filesystem::path folderOf(const std::string& projectPath) {
  const std::filesystem::path folder = std::filesystem::path(projectPath).parent_path();
  return folder.empty() ? "." : folder;
}

// What the host integration tells a filter of a track (filterIndex: its place in the chain, -1 none).
mfx::HostTrackInfo infoOf(const SessionTrack& t, std::size_t track, std::int32_t filterIndex, bool songHasSolo,
                          const std::string& documentPath) {
  mfx::HostTrackInfo info;
  // Filters are given track numbers counted from 1, while the session's indexes start at 0.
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
  info.songHasSolo = songHasSolo;
  info.documentPath = documentPath;
  info.filterIndex = filterIndex;
  return info;
}

// Takes what a filter saves now as its unchanged data (none if it cannot save); withRefused: also
// as the defaults that tell whether the user changed a filter whose setting was refused.
void takeUnchanged(ChainFilter& f, bool withRefused) {
  std::string ignored;
  // When a save fails, the state is emptied so that a part-written one is not taken as the
  // reference.
  if (!saveFilterState(f.filter.get(), f.savedState, ignored)) f.savedState.clear();
  if (withRefused && f.unloaded) f.unloaded->defaults = f.savedState;
}

// Holds back the messages the installing thread shows while it is installed. Questions, and every
// message of other threads, go on to the sink before, as do the wait cursor and interactive().
class HeldMessages final : public ui::MessageSink {
 public:
  HeldMessages() {
    scoped_.emplace(*this);
    // Another thread may already send a message between the installation and this line; it then
    // goes to the sink that was current at construction. That is why previous_ is atomic and has a
    // value from the start.
    if (ui::MessageSink* p = scoped_->previous()) previous_ = p;  // else the default, as taken before
  }
  ~HeldMessages() override {
    // Uninstalling comes first so that no new call arrives; then calls already being passed on are
    // waited for. Otherwise another thread would come back from show() to members that no longer
    // exist.
    scoped_.reset();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return forwarding_ == 0; });  // another thread still in show()
  }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  ui::Answer show(const ui::Message& m) override {
    if (holds(m)) {
      std::lock_guard lock(mutex_);
      held_.push_back(m);
      return ui::Answer::Ok;
    }
    Forwarding f(*this);
    return previous_.load()->show(m);
  }
  ui::Answer showChecked(const ui::Message& m, bool& checked) override {
    if (holds(m)) return MessageSink::showChecked(m, checked);
    Forwarding f(*this);
    return previous_.load()->showChecked(m, checked);
  }
  void setBusy(bool on) override {
    Forwarding f(*this);
    previous_.load()->setBusy(on);
  }
  bool interactive() const override { return previous_.load()->interactive(); }

  std::vector<ui::Message> take() {
    // Has to be called while the object lives: messages not taken are lost with it.
    std::lock_guard lock(mutex_);
    return std::move(held_);
  }

 private:
  // Counts a call passed on, which the destructor waits for.
  struct Forwarding {
    // The mutex is held just for the count, not while the message is shown. A box open on another
    // thread therefore does not block the messages held back here.
    explicit Forwarding(HeldMessages& h) : h(h) {
      std::lock_guard lock(h.mutex_);
      ++h.forwarding_;
    }
    ~Forwarding() {
      std::lock_guard lock(h.mutex_);
      // Notified while the mutex is held, so the waiting destructor cannot go on and destroy the
      // condition variable during this call.
      if (--h.forwarding_ == 0) h.idle_.notify_all();
    }
    HeldMessages& h;
  };
  bool holds(const ui::Message& m) const {
    // A held message is answered with Ok unseen, so it may offer no other choice. Questions need a
    // real answer from the user.
    return std::this_thread::get_id() == owner_ && m.kind != ui::MessageKind::Question && m.buttons == ui::Buttons::Ok;
  }

  const std::thread::id owner_ = std::this_thread::get_id();
  std::atomic<ui::MessageSink*> previous_{&ui::messageSink()};
  std::mutex mutex_;
  std::condition_variable idle_;
  int forwarding_ = 0;
  std::vector<ui::Message> held_;
  std::optional<ui::ScopedMessageSink> scoped_;  // last: installed once the rest is ready
};

}  // namespace

Session::Session(PluginLoader& loader) : loader_(loader), portNames_(systemPortNames) { newSong(); }

Session::~Session() { clear(); }

void Session::clear() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The order matters: filters run code from their modules, so they have to be released before
  // unused modules are unloaded.
  tracks_.clear();  // chains disconnect and release their filters
  context_.reset();
  loader_.unloadUnused();
}

// The caller sets maps_ first, as the new context is created from it. The tracks go before the old
// context, so their filters disconnect while it still exists.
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
  projectPath_.clear();
  missingSong_.clear();
  songBars_ = 0;
  loop_ = {};
  resetTracks();
  addTrack();
  publishMix();
  // Cleared after addTrack, which marks the song as modified: a new song starts unmodified
  // although a track was added.
  modified_ = false;
  settling_ = false;
}

std::size_t Session::addTrack() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto t = std::make_unique<SessionTrack>();
  t->name = "Track " + std::to_string(tracks_.size() + 1);
  tracks_.push_back(std::move(t));
  publishMix();
  modified_ = true;
  return tracks_.size() - 1;
}

TrackProperties Session::properties(std::size_t track) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size()) return {};
  return *tracks_[track];
}

// Values are limited to their ranges, where -1 means not set. Setting the properties a track
// already has changes nothing and leaves the song unmodified.
void Session::setProperties(std::size_t track, const TrackProperties& p) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size() || properties(track) == p) return;
  SessionTrack& t = *tracks_[track];
  const std::int32_t channel = std::clamp(p.channel, -1, 15);
  // A set channel is written into the track's events too, in both lists. The upper half of a
  // status byte holds the message type and is kept: 0x93 moved to channel 5 becomes 0x95. With -1
  // the events keep the channels they have.
  if (channel >= 0 && channel != t.channel) {
    for (auto& e : t.events) e.channel = static_cast<std::uint8_t>(channel);
    for (auto& e : t.rest.events)
      if (e.status < 0xF0) e.status = static_cast<std::uint8_t>((e.status & 0xF0) | channel);
  }
  t.name = p.name;
  t.channel = channel;
  t.absentPort = p.absentPort;
  // A track whose named port is not present plays on port 0 until findAbsentPorts finds the name.
  t.port = p.absentPort.empty() ? std::clamp(p.port, 0, 255) : 0;
  t.bank = std::clamp(p.bank, -1, 16383);
  t.bankSelectMethod = std::clamp(p.bankSelectMethod, 0, 255);
  t.patch = std::clamp(p.patch, -1, 127);
  t.volume = std::clamp(p.volume, -1, 127);
  t.pan = std::clamp(p.pan, -1, 127);
  t.muted = p.muted;
  t.soloed = p.soloed;
  modified_ = true;
  publishMix();
}

void Session::setMuted(std::size_t track, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size() || tracks_[track]->muted == on) return;
  tracks_[track]->muted = on;
  modified_ = true;
  publishMix();
}

void Session::setSoloed(std::size_t track, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size() || tracks_[track]->soloed == on) return;
  tracks_[track]->soloed = on;
  modified_ = true;
  publishMix();
}

bool Session::songHasSolo() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->soloed; });
}

bool Session::audible(std::size_t track) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size()) return false;
  // Once a track is soloed, mute no longer counts: a track both muted and soloed is heard, and an
  // unmuted one without solo is not.
  return songHasSolo() ? tracks_[track]->soloed : !tracks_[track]->muted;
}

TrackSetup Session::setupOf(std::size_t track) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size()) return {};
  const SessionTrack& t = *tracks_[track];
  return TrackSetup{t.channel, t.bank, t.bankSelectMethod, t.patch, t.volume, t.pan};
}

// Uses its own small lock, so a reader does not wait for long work done under the session's lock.
// The mix returned is not changed afterwards; a change publishes a new one.
std::shared_ptr<const TrackMix> Session::mix() const {
  std::lock_guard<std::mutex> lock(mixMutex_);
  return mix_;
}

// Must follow each change of mute, solo or the list of tracks, or readers would keep the old mix.
// The new one is built first and swapped in at the end. The locks are taken in the order session,
// then mix.
void Session::publishMix() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto m = std::make_shared<TrackMix>();
  for (std::size_t i = 0; i < tracks_.size(); ++i) m->audible.push_back(audible(i));
  std::lock_guard<std::mutex> swap(mixMutex_);
  mix_ = std::move(m);
}

LoopRegion Session::loop() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return loop_;
}

void Session::setLoop(const LoopRegion& loop) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Limited before the comparison, so a value outside the range that comes to the current loop
  // does not mark the song as modified.
  LoopRegion l = loop;
  l.start = std::clamp<std::int32_t>(l.start, 0, static_cast<std::int32_t>(kMaxSmfTick));
  l.end = std::clamp<std::int32_t>(l.end, 0, static_cast<std::int32_t>(kMaxSmfTick));
  if (l == loop_) return;
  loop_ = l;
  modified_ = true;
}

// Turns file tracks into session tracks on port 0. When appending, tracks without host events are
// left out, such as one that holds tempo metas alone. The name is that of the first track name
// meta (type 3), else a number by position; the channel is that of the first host event.
void Session::loadTracks(Tracks& into, const SmfFile& smf, bool append) {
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
    if (t->name.empty()) t->name = "Track " + std::to_string(into.size() + 1);
    if (!t->events.empty()) t->channel = t->events.front().channel;
    into.push_back(std::move(t));
  }
}

// The caller holds the lock. The maps must be set before resetTracks creates the context from
// them. The old song's loop and length in bars are dropped.
void Session::useSong(const SmfFile& smf) {
  maps_ = std::make_shared<const SongMaps>(mapsFromSmf(smf));
  division_ = smf.division;
  format_ = smf.format;
  songBars_ = 0;
  loop_ = {};
  resetTracks();
  loadTracks(tracks_, smf, false);
  publishMix();
}

bool Session::openSong(const std::string& path, std::string& error) {
  SmfFile smf;
  // The file is read before the lock is taken and before anything changes, so a file that cannot
  // be read leaves the current song as it was.
  if (!readSmfFile(path, smf, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  useSong(smf);
  songPath_ = path;
  projectPath_.clear();
  missingSong_.clear();
  modified_ = false;
  settling_ = false;
  return true;
}

bool Session::appendSong(const std::string& path, std::string& error) {
  SmfFile smf;
  if (!readSmfFile(path, smf, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (smf.division != division_) {
    // Times are moved to this song's division; a time that no longer fits refuses the file.
    auto rescale = [&](std::uint32_t& tick) {
      // Computed in 64 bits so the product cannot overflow, and rounded down: tick 240 at division
      // 480 becomes 480 at division 960.
      std::uint64_t v = std::uint64_t(tick) * division_ / smf.division;
      if (v > kMaxSmfTick) return false;
      tick = static_cast<std::uint32_t>(v);
      return true;
    };
    for (auto& t : smf.tracks) {
      // After the first tick that does not fit the rest are not converted. The half-converted file
      // is a local copy, so the session's tracks are untouched when it is refused.
      bool fits = rescale(t.endTick);
      for (auto& e : t.events) fits = fits && rescale(e.tick);
      if (!fits) {
        error = "The song is too long to be added at this song's time division.";
        return false;
      }
    }
  }
  // The session's maps stay as they are, so added tracks play at this song's tempo and meter.
  loadTracks(tracks_, smf, true);
  missingSong_.clear();  // the song is the session's own from now on
  publishMix();
  modified_ = true;
  return true;
}

// The latest of the set length, the tracks' own ends and the ends of the notes, limited to the
// highest file tick. It takes no lock itself.
std::int32_t Session::songEnd() const {
  std::int32_t end = barsEnd();
  for (const auto& t : tracks_) {
    end = std::max<std::int32_t>(end, static_cast<std::int32_t>(t->rest.endTick));
    for (const auto& e : t->events) {
      // Added in 64 bits because a late start plus a long duration may not fit in 32. A negative
      // duration counts as 0.
      const std::int64_t off = std::int64_t(e.time) + std::max(e.duration, 0);
      end = static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(end, off), kMaxSmfTick));
    }
  }
  return end;
}

void Session::setSongBars(std::uint32_t bars) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  bars = std::min(bars, kMaxSongBars);
  modified_ = modified_ || bars != songBars_;
  songBars_ = bars;
}

// The tick where the bar after the last one begins: 2 bars of 4/4 at 480 ticks per quarter give
// 3840. 0 means no length was set.
std::int32_t Session::barsEnd() const {
  if (songBars_ == 0) return 0;
  return std::clamp<std::int32_t>(maps_->meter.measureToTicks(static_cast<int>(songBars_) + 1, 1, 0), 0,
                                  static_cast<std::int32_t>(kMaxSmfTick));
}

// Counts the bars the tracks reach into, regardless of the set length; a song without length
// counts as one bar.
std::uint32_t Session::tracksBars() const {
  std::int32_t end = 0;
  for (const auto& t : tracks_) end = std::max<std::int32_t>(end, static_cast<std::int32_t>(t->rest.endTick));
  if (end <= 0) return 1;
  int m, b, k;
  // Without the minus 1, a track ending exactly at tick 1920 in 4/4 at 480 would count as two bars
  // instead of one.
  maps_->meter.ticksToMeasure(end - 1, m, b, k);  // the bar holding the last tick before the end
  return static_cast<std::uint32_t>(std::max(m, 1));
}

bool Session::hasLength() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return songEnd() > 0;
}

// Checks the flag first, then asks the usable filters to save and compares. The filters are
// collected under the lock with counted references, so they stay alive if a track is removed while
// the loop runs. During settling they are not compared, because their reference data is still to
// be taken. A filter that cannot save does not count as changed.
bool Session::modified() const {
  struct Reference {
    com::ComPtr<mfx::IMfxEventFilter> filter;
    Bytes saved;
  };
  std::vector<Reference> filters;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (modified_ || settling_) return modified_;
    for (const auto& t : tracks_)
      for (const auto& f : t->chain.filters())
        if (f.usable()) filters.push_back(Reference{f.filter, f.savedState});  // others are never called again
  }
  for (const Reference& r : filters) {
    Bytes now;
    std::string ignored;
    bool saved;
    {
      // Taken anew for each filter, so the player can get in between two saves.
      std::lock_guard<std::recursive_mutex> lock(mutex_);  // the player calls the same filters
      saved = saveFilterState(r.filter.get(), now, ignored);
    }
    if (saved && now != r.saved) return true;
  }
  return false;
}

void Session::beginSettling() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  settling_ = true;
}

bool Session::settling() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return settling_;
}

// Ends settling by taking what each filter saves now as its unchanged data, so that changes
// filters made to themselves since loading do not count as the user's. The stored filter pointers
// serve for comparison alone, since a filter may be gone by the time its turn comes.
void Session::settle() {
  // One filter's Save at a time under the lock, as in modified(): the player takes it every period.
  struct Place {
    std::size_t track, index;
    const mfx::IMfxEventFilter* filter;
  };
  std::vector<Place> places;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!settling_) return;
    settling_ = false;
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
      const auto& filters = tracks_[t]->chain.filters();
      for (std::size_t i = 0; i < filters.size(); ++i)
        if (filters[i].usable()) places.push_back(Place{t, i, filters[i].filter.get()});
    }
  }
  for (const Place& p : places) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ChainFilter* f = nullptr;
    // Tries the noted place first and searches all the chains just when another filter is there.
    if (p.track < tracks_.size() && p.index < tracks_[p.track]->chain.filters().size() &&
        tracks_[p.track]->chain.filters()[p.index].filter.get() == p.filter)
      f = &tracks_[p.track]->chain.filters()[p.index];
    else f = findUsable(p.filter);  // moved meanwhile (or gone)
    if (f) takeUnchanged(*f, true);
  }
}

// The caller must hold the lock, and the pointer returned is good until the chain changes.
ChainFilter* Session::findUsable(const mfx::IMfxEventFilter* filter) {
  for (auto& t : tracks_)
    for (auto& f : t->chain.filters())
      if (f.filter.get() == filter && f.usable()) return &f;
  return nullptr;
}

// Runs an action that may alter a filter's data without the user having changed anything. If the
// filter was unchanged before, its new data becomes the reference; if it had changes, the
// reference stays, so they still count as modifications.
void Session::keepUnchanged(const mfx::IMfxEventFilter* filter, const std::function<void()>& action) {
  // The filter's data before, and whether it was its unchanged data.
  bool unchanged = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ChainFilter* f = findUsable(filter)) {
      Bytes now;
      std::string ignored;
      unchanged = saveFilterState(f->filter.get(), now, ignored) && now == f->savedState;
    }
  }
  // Runs without the session's lock, as it may take long.
  action();
  if (!unchanged) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Looked up again, because the filter may have been removed or moved during the action.
  if (ChainFilter* f = findUsable(filter)) {
    std::string ignored;
    Bytes now;
    if (!saveFilterState(f->filter.get(), now, ignored)) return;
    // Compared before savedState is replaced below: the defaults move along just when they were
    // the same as the old reference.
    if (f->unloaded && f->unloaded->defaults == f->savedState) f->unloaded->defaults = now;
    f->savedState = std::move(now);
  }
}

void Session::markSaved() {
  for (auto& t : tracks_)
    for (auto& f : t->chain.filters())
      if (f.usable()) takeUnchanged(f, false);  // a refused setting's defaults stay as they were
  modified_ = false;
}

void Session::connect(SessionTrack& t) { t.chain.connect(context_.get()); }

// The offline marker is switched off whatever the caller asks, so filters of this session are not
// told that they run offline. The new services come with a new context, to which tracks with
// filters are connected again.
void Session::setServices(ServiceSet services) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  services.offline = false;
  services_ = services;
  context_ = com::ComPtr<HostContext>::attach(HostContext::create(maps_, services_));
  for (auto& t : tracks_)
    if (!t->chain.empty()) connect(*t);
}

// Works in three steps: note the context under the lock, create and connect the filter without it,
// then take the lock and add the filter if the song is still the same.
bool Session::addFilter(std::size_t track, const com::CLSID& clsid, std::string& error) {
  // Loading the module and Connect may take long: the player's timer takes the lock every period.
  com::ComPtr<HostContext> context;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (track >= tracks_.size()) {
      error = "There is no such track.";
      return false;
    }
    // This reference keeps the old context alive, so a new one cannot get the same address and the
    // comparison below is reliable.
    context = context_;
  }
  auto f = loader_.createFilter(clsid, error);
  if (!f) return false;
  std::string name, path;
  classInfo(clsid, name, path);
  ChainFilter cf{std::move(f), clsid, name};
  std::string ignored;
  saveFilterState(cf.filter.get(), cf.savedState, ignored);  // what it saves should it refuse Connect
  const mfx::IMfxEventFilter* key = cf.filter.get();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pending_.push_back(Pending{key, track, std::nullopt});  // its track answers while it connects
  }
  FilterChain::connectFilter(cf, context.get());
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Done before the early return, so a pending entry does not outlive the filter it points to.
  std::erase_if(pending_, [key](const Pending& p) { return p.filter == key; });
  // A different context also comes from new services; the filter would then be connected to an
  // outdated one, so it is refused in that case too.
  if (context_.get() != context.get() || track >= tracks_.size()) {
    // The song was replaced meanwhile (a box shown inside Connect runs the window's events).
    if (cf.usable()) cf.filter->Disconnect();
    error = "The song changed while the filter was being added.";
    return false;
  }
  tracks_[track]->chain.addConnected(std::move(cf), context_.get());
  modified_ = true;
  return true;
}

void Session::removeFilter(std::size_t track, std::size_t index) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track >= tracks_.size() || index >= tracks_[track]->chain.filters().size()) return;
  tracks_[track]->chain.remove(index);
  modified_ = true;
  loader_.unloadUnused();
}

// Pending filters are looked up first, as they are in no chain yet. Returns -1 for an unknown
// filter. It takes no lock itself.
int Session::trackOf(const mfx::IMfxEventFilter* filter) const {
  for (const Pending& p : pending_)
    if (p.filter == filter) return static_cast<int>(p.track);
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    for (const auto& f : tracks_[i]->chain.filters())
      if (f.filter.get() == filter) return static_cast<int>(i);
  return -1;
}

int Session::portOf(const mfx::IMfxEventFilter* filter) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Pending& p : pending_)
    if (p.filter == filter) {
      if (p.info) return p.info->port;  // a staged track, not in tracks_ yet
      return p.track < tracks_.size() ? tracks_[p.track]->port : -1;
    }
  const int track = trackOf(filter);
  return track < 0 ? -1 : tracks_[static_cast<std::size_t>(track)]->port;
}

// A filter being loaded with a project gets the details staged for it, even if the track index
// does not exist in the present song. A null filter gives the track's details with filter index
// -1.
mfx::HostTrackInfo Session::trackInfo(std::size_t track, const mfx::IMfxEventFilter* filter) const {
  std::int32_t index = -1;
  for (const Pending& p : pending_)
    if (filter && p.filter == filter) {
      if (p.info) return *p.info;
      // A filter being added goes to the end of its chain, so its future index is the current
      // number of filters.
      if (p.track < tracks_.size()) index = static_cast<std::int32_t>(tracks_[p.track]->chain.filters().size());
    }
  if (track >= tracks_.size()) return {};
  const SessionTrack& t = *tracks_[track];
  const auto& filters = t.chain.filters();
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (filter && filters[i].filter.get() == filter) index = static_cast<std::int32_t>(i);
  return infoOf(t, track, index, songHasSolo(), songPath_);
}

// Gives tracks their named ports back when these are present again, and returns each name still
// absent once, however many tracks use it. The ports are listed without the lock, and not at all
// if no track needs one.
std::vector<std::string> Session::findAbsentPorts() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (std::none_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return !t->absentPort.empty(); })) return {};
  }
  const std::vector<std::string> names = portNames_ ? portNames_() : std::vector<std::string>{};
  std::vector<std::string> absent;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& t : tracks_) {
    // Checked again, since the tracks may have changed while the ports were being listed.
    if (t->absentPort.empty()) continue;
    if (const std::int32_t port = portByName(names, t->absentPort); port >= 0) {
      t->port = port;
      t->absentPort.clear();
    } else if (std::find(absent.begin(), absent.end(), t->absentPort) == absent.end()) {
      absent.push_back(t->absentPort);
    }
  }
  return absent;
}

void Session::processMidiInput(std::size_t track, DataQueue& in, DataQueue& out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (track < tracks_.size()) tracks_[track]->chain.processMidiInput(in, out);
}

SmfFile Session::songFile() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  SmfFile song;
  // A format 0 file can hold one track alone, so a song with more is written as format 1.
  song.format = tracks_.size() == 1 ? format_ : 1;
  song.division = division_;
  for (const auto& t : tracks_) {
    // A copy, because mergeTrack sorts the list it gets and this method must not change the song.
    EventList events = t->events;
    SmfTrack merged;
    mergeTrack(events, t->rest, merged);
    song.tracks.push_back(std::move(merged));
  }
  return song;
}

// Gathers the project under the lock, asks the user about refused settings without it, puts the
// answers into the project, and then writes the file. A filter that cannot save ends the method
// before a file is written.
bool Session::saveProject(const std::string& path, std::string& error, const ReplaceQuestion& replace) {
  // The user is asked without the session's lock, and the file is written without it: the player's
  // timer takes that lock every period, so playback goes on while a box is up.
  struct Question {
    std::size_t track;
    std::size_t slot;                    // in the project track's filters
    const mfx::IMfxEventFilter* filter;  // the same filter must still be there for the answer
    std::string name;
    Bytes present;
    bool replace = false;
  };
  Project p;
  std::vector<Question> questions;
  bool namesPorts;  // a track on a port other than 0 (the system's ports are listed for it alone)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    namesPorts =
        std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->absentPort.empty() && t->port > 0; });
  }
  std::vector<std::string> ports;
  if (namesPorts && portNames_) ports = portNames_();
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    p.songPath = songPath_;
    if (!missingSong_.empty()) {
      // The song file is still the song: its path goes back (taken from the new folder if relative).
      std::filesystem::path song(missingSong_);
      const std::filesystem::path from = folderOf(projectPath_);  // the project it was read or saved as
      std::error_code ec;
      // A relative path counts from the project's folder. If a project in folder a names s.mid and
      // is saved into folder b, the full path to a/s.mid is written; within the same folder the
      // relative path stays.
      if (song.is_relative() &&
          std::filesystem::weakly_canonical(folderOf(path), ec) != std::filesystem::weakly_canonical(from, ec))
        song = std::filesystem::absolute(from / song).lexically_normal();
      p.songPath = song.string();
    }
    p.sliceMs = static_cast<std::uint32_t>(sliceMs_);
    p.songBars = songBars_;
    p.loopStart = loop_.start;
    p.loopEnd = loop_.end;
    p.loopOn = loop_.on;
    for (std::size_t ti = 0; ti < tracks_.size(); ++ti) {
      SessionTrack& t = *tracks_[ti];
      ProjectTrack pt;
      pt.name = t.name;
      pt.channel = t.channel;
      pt.port = t.port;
      // The name is saved beside the number, because port numbers shift when devices come and go.
      // An absent port keeps the name it had.
      if (!t.absentPort.empty()) pt.portName = t.absentPort;
      else if (t.port > 0 && std::size_t(t.port) < ports.size()) pt.portName = ports[std::size_t(t.port)];
      pt.bank = t.bank;
      pt.bankSelectMethod = t.bankSelectMethod;
      pt.patch = t.patch;
      pt.volume = t.volume;
      pt.pan = t.pan;
      pt.muted = t.muted;
      pt.soloed = t.soloed;
      for (auto& f : t.chain.filters()) {
        ProjectFilter pf{f.clsid, f.name, {}};
        if (!f.usable()) {
          // Not called again: what it was given (or had) goes back.
          pf.state = f.unloaded ? f.unloaded->state : f.savedState;
          pt.filters.push_back(std::move(pf));
          continue;
        }
        if (!saveFilterState(f.filter.get(), pf.state, error)) {
          error = "\"" + f.name + "\" on track \"" + t.name + "\": " + error;
          return false;
        }
        if (f.unloaded) {
          // The refused setting goes back unchanged, unless the user changed the filter and agrees
          // to replace it (asked once).
          if (pf.state != f.unloaded->defaults && replace && !f.unloaded->declined)
            questions.push_back(Question{ti, pt.filters.size(), f.filter.get(), f.name, pf.state});
          // The refused data is the default. If the user agrees to replace it, the slot noted in
          // the question is overwritten further down.
          pf.state = f.unloaded->state;
        }
        pt.filters.push_back(std::move(pf));
      }
      p.tracks.push_back(std::move(pt));
    }
    // The song's data goes into the project unless its file is missing. In that case the tracks
    // are not the real song, and the path is saved alone so the song can be found later.
    if (missingSong_.empty()) writeSmf(songFile(), p.song);
  }
  for (Question& q : questions) q.replace = replace(q.name, q.track);
  if (!questions.empty()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Question& q : questions) {
      if (q.track >= tracks_.size()) continue;
      for (auto& f : tracks_[q.track]->chain.filters()) {
        // Matched by pointer, as filters may have been moved or removed during the question. If
        // the filter is no longer on that track, the refused data stays in the file. The slots in
        // p remain right, because p is a local copy.
        if (f.filter.get() != q.filter || !f.unloaded) continue;
        if (q.replace) {
          p.tracks[q.track].filters[q.slot].state = std::move(q.present);
          // With its own data accepted, the filter counts as a normal one from now on and is not
          // asked about again.
          f.unloaded.reset();
        } else {
          f.unloaded->declined = true;
        }
        break;
      }
    }
  }
  // When writing fails, the project path and the reference data stay as they were, so the song
  // still counts as modified.
  if (!saveProjectFile(path, p, error)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  projectPath_ = path;
  // The path may have been rewritten for the new folder, and the next save reads it relative to
  // projectPath_, so both must change together.
  if (!missingSong_.empty()) missingSong_ = p.songPath;
  markSaved();
  return true;
}

// Errors end the load just before the old tracks are taken out. After that point it goes through
// to the end, and filters that cannot be created, set or connected are reported as problems
// instead.
bool Session::loadProject(const std::string& path, std::string& error, std::vector<std::string>* problems) {
  // The old song's filters go first (a filter may keep what it had for the next one); the new song
  // is built and connected aside and put in place at the end: modules are loaded and filters
  // connected without the lock.
  Project p;
  if (!loadProjectFile(path, p, error)) return false;
  auto problem = [&](std::string text) {
    if (problems) problems->push_back(std::move(text));
  };
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  SmfFile smf;
  bool haveSong = false;
  std::string missing, songPath = p.songPath;
  if (!p.song.empty()) {
    std::string why;
    if (!readSmf(p.song, smf, why)) {  // checked by the reader already
      error = "The song in the project file is damaged: " + why;
      return false;
    }
    haveSong = true;
  } else if (!p.songPath.empty()) {
    std::string songError;
    std::filesystem::path song(p.songPath);
    // A relative song path is taken from the project's folder.
    if (song.is_relative()) song = folder / song;
    songPath = song.string();
    haveSong = readSmfFile(songPath, smf, songError);
    // A missing song does not stop the load. The tracks are set up with default maps, and the path
    // is remembered so that saving writes it back.
    if (!haveSong) {
      problem("The song \"" + p.songPath + "\" cannot be opened: " + songError);
      missing = p.songPath;
    }
  }
  std::vector<std::string> ports;
  if (std::any_of(p.tracks.begin(), p.tracks.end(), [](const ProjectTrack& t) { return !t.portName.empty(); }))
    ports = portNames_ ? portNames_() : std::vector<std::string>{};
  {
    // Declared outside the lock's scope so that the old tracks are destroyed after the lock is
    // released.
    Tracks old;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      old.swap(tracks_);
      // The session keeps one empty track meanwhile, so code that runs during the load does not
      // find a song without tracks.
      tracks_.push_back(std::make_unique<SessionTrack>());  // meanwhile
      tracks_.back()->name = "Track 1";
      publishMix();
    }
  }  // their filters disconnect without the lock

  Tracks tracks;
  std::shared_ptr<const SongMaps> maps;
  if (haveSong) {
    maps = std::make_shared<const SongMaps>(mapsFromSmf(smf));
    loadTracks(tracks, smf, false);
  } else {
    maps = std::make_shared<const SongMaps>(480);
    smf.division = 480;
    smf.format = 1;
    tracks.push_back(std::make_unique<SessionTrack>());
    tracks.back()->name = "Track 1";
  }
  while (tracks.size() < p.tracks.size()) tracks.push_back(std::make_unique<SessionTrack>());
  // Project tracks belong to song tracks by position; those the song lacks were added above. Song
  // tracks beyond the project's list keep what the file gave them.
  for (std::size_t i = 0; i < p.tracks.size(); ++i) {
    const ProjectTrack& pt = p.tracks[i];
    SessionTrack& t = *tracks[i];
    // An empty name in the project does not erase the name read from the song.
    if (!pt.name.empty() || t.name.empty()) t.name = pt.name;
    // For older versions these fields are not taken over, so the channel found in the song's
    // events remains.
    if (p.version >= 2) {
      t.channel = pt.channel;
      t.port = pt.port;
      t.bank = pt.bank;
      t.bankSelectMethod = pt.bankSelectMethod;
      t.patch = pt.patch;
      t.volume = pt.volume;
      t.pan = pt.pan;
      t.muted = pt.muted;
      t.soloed = pt.soloed;
    }
    if (!pt.portName.empty()) {
      // The port by its name; one not present keeps its name and plays on port 0.
      if (const std::int32_t port = portByName(ports, pt.portName); port >= 0) {
        t.port = port;
      } else {
        t.port = 0;
        t.absentPort = pt.portName;
      }
    }
    for (const ProjectFilter& pf : pt.filters) {
      std::string why;
      auto f = loader_.createFilter(pf.clsid, why);
      if (!f) {
        problem("\"" + pf.name + "\" on track " + std::to_string(i + 1) + ": " + why);
        continue;
      }
      ChainFilter cf{std::move(f), pf.clsid, pf.name};
      // Kept from the start, because saveProject writes this data back for a filter that turns out
      // not to be usable.
      cf.savedState = pf.state;
      bool loaded;
      std::vector<ui::Message> told;  // a refusal's reason in the filter's own words
      {
        // In a scope of its own so the holding covers the loading and nothing else. The messages
        // are taken out before the object ends.
        HeldMessages held;
        loaded = loadFilterState(cf.filter.get(), pf.state, why);
        // Messages a filter queued for this thread run here, so they are held too.
        if (!loaded && runQueuedMessages_) runQueuedMessages_();
        told = held.take();
      }
      if (loaded) {
        // The setting was accepted, so the messages are shown after all, now through the normal
        // sink.
        for (const ui::Message& m : told) ui::show(m, nullptr);
      } else if (!told.empty()) {
        // The filter's own messages replace the general reason, joined with spaces, so they appear
        // in the list of problems and not as boxes.
        why.clear();
        for (const ui::Message& m : told) why += (why.empty() ? "" : " ") + m.text;
      }
      if (!loaded) {
        // Kept with its defaults (a new instance: the refused one may hold part of the data), the
        // refused setting kept to be saved again.
        std::string again;
        auto fresh = loader_.createFilter(pf.clsid, again);
        // If no new instance can be made, the one that refused the setting stays in use.
        if (fresh) cf.filter = std::move(fresh);
        // The defaults are empty for now; takeUnchanged fills them once the filter is connected.
        cf.unloaded = ChainFilter::Unloaded{pf.state, why, {}, false};
        problem("\"" + pf.name + "\" on track " + std::to_string(i + 1) + ": setting not loaded: " + why);
      }
      t.chain.add(std::move(cf));
    }
  }

  ServiceSet services;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    services = services_;
  }
  auto context = com::ComPtr<HostContext>::attach(HostContext::create(maps, services));
  const std::string documentPath = haveSong ? songPath : std::string();
  const bool solo = std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->soloed; });
  {
    // While they connect, the filters are told of the tracks they are going to.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const auto& filters = tracks[i]->chain.filters();
      for (std::size_t k = 0; k < filters.size(); ++k)
        pending_.push_back(Pending{filters[k].filter.get(), i,
                                   infoOf(*tracks[i], i, static_cast<std::int32_t>(k), solo, documentPath)});
    }
  }
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // The filters may ask for their track during this call and are answered from the pending
    // entries, as the new tracks are not in the session yet.
    tracks[i]->chain.connect(context.get());
    for (auto& f : tracks[i]->chain.filters()) {
      // A filter that failed to connect stays in the chain, so its data is not lost at the next
      // save.
      if (!f.usable()) {
        problem("\"" + f.name + "\" on track " + std::to_string(i + 1) + ": " + f.connectProblem + ".");
        continue;
      }
      // What tells a change of setting (and, for a refused setting, whether the user changed the
      // filter) is what it saves once connected.
      takeUnchanged(f, true);
    }
  }

  // Declared before the lock is taken, so that what they receive from the session is released
  // after the lock is.
  Tracks placeholder;
  com::ComPtr<HostContext> oldContext;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Entries with staged info belong to this load. One without info comes from addFilter, which
    // removes it itself, so it is left alone.
    std::erase_if(pending_, [](const Pending& q) { return q.info.has_value(); });
    placeholder.swap(tracks_);
    tracks_ = std::move(tracks);
    oldContext = std::move(context_);
    context_ = std::move(context);
    maps_ = std::move(maps);
    division_ = smf.division;
    format_ = smf.format;
    songPath_ = documentPath;
    missingSong_ = missing;
    projectPath_ = path;
    // A value outside 1 to 60000 is limited, since the project file may hold any number.
    sliceMs_ = static_cast<int>(std::clamp<std::uint32_t>(p.sliceMs, 1, 60000));
    songBars_ = p.songBars;
    loop_ = LoopRegion{p.loopStart, p.loopEnd, p.loopOn};
    modified_ = false;
    settling_ = false;
    publishMix();
  }
  oldContext.reset();
  loader_.unloadUnused();
  return true;
}

// Renders through the session's own chains, so the filters work with their present settings. The
// lock is held to the end, because the player must not call the same filters in between.
bool Session::renderTo(const std::string& path, std::string& error, RenderSummary* summary) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!hasLength()) {
    error = "The song holds no events and has no length: set its length in bars first.";
    return false;
  }
  SmfFile in = songFile();
  std::vector<FilterChain*> chains;
  for (auto& t : tracks_) {
    // Chains with filters are connected first, as the render expects. An empty chain is passed as
    // null, and its track is then copied as it is.
    if (!t->chain.empty() && !t->chain.connected()) connect(*t);
    chains.push_back(t->chain.empty() ? nullptr : &t->chain);
  }
  RenderOptions options;
  options.sliceMs = sliceMs_;
  // A minimum, not a cut: if the tracks go on beyond the set bars, the render follows them to
  // their end.
  options.endTick = barsEnd();
  // Carries the mix into the file: patch, bank, volume and pan become messages at tick 0, and a
  // track that is not heard keeps its metas alone.
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    options.output.push_back(TrackOutput{setupMessages(setupOf(i)), audible(i)});
  SmfFile out;
  if (!renderSmfThrough(in, chains, options, out, error)) return false;
  Bytes bytes;
  writeSmf(out, bytes);
  // The writer reports failure by an exception, which is turned into the error text and the false
  // result that callers expect.
  try {
    writeFileAtomic(path, bytes);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (summary) {
    summary->tracks = out.tracks.size();
    summary->events = 0;
    // Counts all the events written, metas and note-offs included, not just notes.
    for (const auto& t : out.tracks) summary->events += t.events.size();
  }
  return true;
}

}  // namespace zk::mfxhost
