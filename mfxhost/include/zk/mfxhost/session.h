#pragma once
// The host's open song: its tracks, each with a chain of filters connected to the host's context,
// the song maps, and the project that stores it all. Guarded by one mutex against the real-time
// player's thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zk/mfx/host_integration.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/services.h"
#include "zk/mfxhost/transport.h"

namespace zk::mfxhost {

// What the Track Properties dialog edits.
struct TrackProperties {
  std::string name;
  std::int32_t channel = -1;
  std::int32_t port = 0;
  std::int32_t bank = -1;
  std::int32_t bankSelectMethod = 0;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
  bool muted = false;
  bool soloed = false;
  // The name of the output port a project gave the track that is not present here: the track
  // plays on port 0 meanwhile and keeps the name.
  std::string absentPort = {};
  bool operator==(const TrackProperties&) const = default;
};

// A track of the session: its properties (which the filters read through the host integration
// and keep as they find them), its events and its chain.
struct SessionTrack : TrackProperties {
  EventList events;  // channel events handed to the filters
  SmfTrack rest;     // events that pass by the filters
  FilterChain chain;
};

// The loop region: playback plays start..end-1 over and over while it is on.
struct LoopRegion {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool on = false;
  bool active() const { return on && end > start; }
  bool operator==(const LoopRegion&) const = default;
};

// Which tracks sound, published whole for the player's thread.
struct TrackMix {
  std::vector<std::uint8_t> audible;  // per track; a track past the end sounds
  bool sounds(std::size_t track) const { return track >= audible.size() || audible[track]; }
};

class Session {
 public:
  explicit Session(PluginLoader& loader);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::recursive_mutex& mutex() { return mutex_; }
  PluginLoader& loader() { return loader_; }

  // The output ports by number, which a project names by name (by default the system's list, looked
  // at again each time).
  using PortNames = std::function<std::vector<std::string>()>;
  void setPortNames(PortNames names) { portNames_ = std::move(names); }
  // Gives a track whose port was not present its port once it is listed; returns the names still
  // not present.
  std::vector<std::string> findAbsentPorts();

  // A filter that refuses its setting may tell the user why in a message of its own; the message is
  // taken as the refusal's reason (and not shown apart). A filter that queues its message for the
  // window thread has it shown by this hook (the window runs its queued work), called right after.
  void setRunQueuedMessages(std::function<void()> run) { runQueuedMessages_ = std::move(run); }

  // A song of one empty track.
  void newSong();
  // Appends an empty track; returns its index.
  std::size_t addTrack();
  bool openSong(const std::string& path, std::string& error);
  // Appends the tracks of a file that hold events (a dropped file).
  bool appendSong(const std::string& path, std::string& error);
  const std::string& songPath() const { return songPath_; }

  std::size_t trackCount() const { return tracks_.size(); }
  SessionTrack& track(std::size_t i) { return *tracks_[i]; }

  TrackProperties properties(std::size_t track) const;
  // Sets a track's properties; a new channel moves every channel event of the track onto it. Marks
  // the project changed when anything differs.
  void setProperties(std::size_t track, const TrackProperties& p);
  void setMuted(std::size_t track, bool on);
  void setSoloed(std::size_t track, bool on);
  // Whether some track is soloed, and whether a track sounds (not muted; with a solo in force,
  // soloed).
  bool songHasSolo() const;
  bool audible(std::size_t track) const;
  // What the track sends on its channel at the start of playback and of a render.
  TrackSetup setupOf(std::size_t track) const;
  // The mix as last published (mute and solo changes publish it; so does publishMix).
  std::shared_ptr<const TrackMix> mix() const;
  void publishMix();

  LoopRegion loop() const;
  void setLoop(const LoopRegion& loop);
  std::shared_ptr<const SongMaps> maps() const { return maps_; }
  std::uint16_t division() const { return division_; }
  // The end of the song: the end of its longest track, or of its length in bars when later.
  std::int32_t songEnd() const;
  // The song's length in bars (0: as long as its tracks), and the end of its last bar in ticks.
  void setSongBars(std::uint32_t bars);
  std::uint32_t songBars() const { return songBars_; }
  std::int32_t barsEnd() const;
  // The number of the bar in which the song's tracks end (at least 1).
  std::uint32_t tracksBars() const;
  // Whether the song has a length: an event, a track's end or a set number of bars. Without one it
  // plays until Stop, and a render needs a number of bars first.
  bool hasLength() const;

  // The project file the song was last opened from or saved to ("" for none).
  const std::string& projectPath() const { return projectPath_; }
  // Something the project would save has changed since it was opened or saved: a track, a filter
  // added or removed, a filter's setting, the song length or the slice length. The lock is taken for
  // one filter's Save at a time.
  bool modified() const;
  void setModified() { modified_ = true; }
  // Filters under a host change their data by themselves for a while after they connect (they take
  // the track's channel and port at their first look at the host). While settling, such changes are
  // not the user's; settle() (once they have looked, or at the user's first input) takes what every
  // filter saves then as its unchanged data.
  void beginSettling();
  void settle();
  bool settling() const;
  // Runs an action that is not a change of the filter's setting (its page shown): a filter unchanged
  // before is unchanged after.
  void keepUnchanged(const mfx::IMfxEventFilter* filter, const std::function<void()>& action);

  // The services the filters get (the off-line marker never: the session plays in real time).
  // Changing them connects every filter again.
  void setServices(ServiceSet services);
  const ServiceSet& services() const { return services_; }

  void setSliceMs(int ms) {
    ms = ms < 1 ? 1 : ms;
    modified_ = modified_ || ms != sliceMs_;
    sliceMs_ = ms;
  }
  int sliceMs() const { return sliceMs_; }

  // Creates a filter, connects it and appends it to a track's chain. A filter that refuses Connect
  // stays on the track, left out of playback (ChainFilter::connectProblem). The filter is made and
  // connected without the session's lock (playback goes on meanwhile) and then put in place.
  bool addFilter(std::size_t track, const com::CLSID& clsid, std::string& error);
  void removeFilter(std::size_t track, std::size_t index);
  // The track (from 0) whose chain holds the filter, -1 for none.
  int trackOf(const mfx::IMfxEventFilter* filter) const;
  // The output port of the track that holds the filter (a filter being connected: the track it goes
  // to, as that track is set up), -1 for none.
  int portOf(const mfx::IMfxEventFilter* filter) const;
  // What the host integration tells a filter of a track; `filter` gives its place in the chain.
  mfx::HostTrackInfo trackInfo(std::size_t track, const mfx::IMfxEventFilter* filter = nullptr) const;

  // Live MIDI input through a track's chain (ProcessMidiInput); what the chain answers is in out.
  void processMidiInput(std::size_t track, DataQueue& in, DataQueue& out);

  // Asked at most once per filter whose setting could not be loaded and that the user has changed
  // since: true replaces the refused setting by the filter's present one.
  using ReplaceQuestion = std::function<bool(const std::string& filterName, std::size_t track)>;
  // Saves the song with its tracks, the filters' settings and the track properties. A filter whose
  // setting was refused has the refused bytes written back, unless the user changed the filter and
  // `replace` agrees (without `replace` they are kept).
  bool saveProject(const std::string& path, std::string& error, const ReplaceQuestion& replace = {});
  // Replaces the song by the project's. Filters that cannot be made are left out and named in
  // `problems`; a filter that refuses its setting stays with its defaults, its setting kept (named
  // in `problems` too), and so does one that refuses Connect; a damaged project file fails as a whole.
  // A song file that cannot be opened stays named: saving writes its path back. The new song is
  // built and its filters connected without the session's lock, then put in place.
  bool loadProject(const std::string& path, std::string& error, std::vector<std::string>* problems = nullptr);

  // The song file a project names that could not be opened ("" for none).
  const std::string& missingSong() const { return missingSong_; }

  // The song as a Standard MIDI File: every track's events and passed-by events.
  SmfFile songFile() const;
  // What a render wrote.
  struct RenderSummary {
    std::size_t tracks = 0;
    std::size_t events = 0;
  };
  // Renders the song through the filters that play (the same objects, as they are set), into a
  // Standard MIDI File; playback must be stopped. The last slice ends at the song's end; a song
  // without a length is refused.
  bool renderTo(const std::string& path, std::string& error, RenderSummary* summary = nullptr);

  // Drops every filter and unloads the modules that allow it.
  void clear();

 private:
  using Tracks = std::vector<std::unique_ptr<SessionTrack>>;
  void resetTracks();
  void connect(SessionTrack& t);
  static void loadTracks(Tracks& into, const SmfFile& smf, bool append);
  void useSong(const SmfFile& smf);
  void markSaved();
  // The usable chain filter that is `filter`, nullptr for none (under the lock).
  ChainFilter* findUsable(const mfx::IMfxEventFilter* filter);

  PluginLoader& loader_;
  mutable std::recursive_mutex mutex_;
  std::vector<std::unique_ptr<SessionTrack>> tracks_;
  std::shared_ptr<const SongMaps> maps_;
  com::ComPtr<HostContext> context_;
  std::string songPath_;
  std::uint16_t division_ = 480;
  std::uint16_t format_ = 1;
  int sliceMs_ = 100;
  std::uint32_t songBars_ = 0;
  LoopRegion loop_;
  mutable std::mutex mixMutex_;  // guards the pointer alone
  std::shared_ptr<const TrackMix> mix_ = std::make_shared<const TrackMix>();
  std::string projectPath_;
  std::string missingSong_;  // as the project names it, relative to projectPath_'s folder
  bool modified_ = false;
  bool settling_ = false;
  ServiceSet services_;
  PortNames portNames_;
  std::function<void()> runQueuedMessages_;
  // Filters being connected outside the lock: which track they go to, and what a staged track tells.
  struct Pending {
    const mfx::IMfxEventFilter* filter;
    std::size_t track;
    std::optional<mfx::HostTrackInfo> info;
  };
  std::vector<Pending> pending_;
};

}  // namespace zk::mfxhost
