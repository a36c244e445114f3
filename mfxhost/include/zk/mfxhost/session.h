#pragma once
// The host's open song: its tracks, each with a chain of filters connected to the host's context,
// the song maps, and the project that stores it all. Guarded by one mutex against the real-time
// player's thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zk/mfx/host_integration.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/services.h"
#include "zk/mfxhost/transport.h"

namespace zk::mfxhost {

struct SessionTrack {
  std::string name;
  EventList events;  // channel events handed to the filters
  SmfTrack rest;                      // events that pass by the filters
  FilterChain chain;
  int channel = -1;                   // first channel of its events, -1 none
  bool muted = false;
  bool soloed = false;
  // What the track tells the filters through the host integration (they keep it as they find it).
  std::int32_t port = 0;
  std::int32_t bank = -1;
  std::int32_t bankSelectMethod = 0;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
};

class Session {
 public:
  explicit Session(PluginLoader& loader);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::recursive_mutex& mutex() { return mutex_; }
  PluginLoader& loader() { return loader_; }

  // A song of one empty track.
  void newSong();
  bool openSong(const std::string& path, std::string& error);
  // Appends the tracks of a file that hold events (a dropped file).
  bool appendSong(const std::string& path, std::string& error);
  const std::string& songPath() const { return songPath_; }

  std::size_t trackCount() const { return tracks_.size(); }
  SessionTrack& track(std::size_t i) { return *tracks_[i]; }
  std::shared_ptr<const SongMaps> maps() const { return maps_; }
  std::uint16_t division() const { return division_; }
  std::int32_t songEnd() const;

  // The services the filters get (the off-line marker never: the session plays in real time).
  // Changing them connects every filter again.
  void setServices(ServiceSet services);
  const ServiceSet& services() const { return services_; }

  void setSliceMs(int ms) { sliceMs_ = ms < 1 ? 1 : ms; }
  int sliceMs() const { return sliceMs_; }

  // Creates a filter, connects it and appends it to a track's chain.
  bool addFilter(std::size_t track, const com::CLSID& clsid, std::string& error);
  void removeFilter(std::size_t track, std::size_t index);
  // The track (from 0) whose chain holds the filter, -1 for none.
  int trackOf(const mfx::IMfxEventFilter* filter) const;
  // What the host integration tells a filter of a track; `filter` gives its place in the chain.
  mfx::HostTrackInfo trackInfo(std::size_t track, const mfx::IMfxEventFilter* filter = nullptr) const;

  // Live MIDI input through a track's chain (ProcessMidiInput); what the chain answers is in out.
  void processMidiInput(std::size_t track, DataQueue& in, DataQueue& out);

  bool saveProject(const std::string& path, std::string& error);
  // Replaces the song by the project's. Filters that cannot be made or refuse their data are left
  // out and named in `problems`; a project file that is damaged fails as a whole.
  bool loadProject(const std::string& path, std::string& error, std::vector<std::string>* problems = nullptr);

  // Renders the song off line through new instances of every track's filters, made from the saved
  // data of the live ones, into a Standard MIDI File.
  bool renderTo(const std::string& path, std::string& error);

  // Drops every filter and unloads the modules that allow it.
  void clear();

 private:
  void resetTracks();
  void connect(SessionTrack& t);
  void loadTracks(const SmfFile& smf, bool append);

  PluginLoader& loader_;
  std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<SessionTrack>> tracks_;
  std::shared_ptr<const SongMaps> maps_;
  com::ComPtr<HostContext> context_;
  std::string songPath_;
  std::uint16_t division_ = 480;
  std::uint16_t format_ = 1;
  int sliceMs_ = 100;
  ServiceSet services_;
};

}  // namespace zk::mfxhost
