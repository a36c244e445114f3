#pragma once
// The drum-loop filter's logic: six slices rendered between the track's events, the drum map,
// output channel and port, quick pad and remote-control keys, and the interface the page and
// views use. The COM object (CTabrix) adds the identity; this part holds everything else.
//
// One lock guards slices, drum map, pads and views: every host call holds it throughout, and
// every change from the page or views takes it, never while reading files (patterns and pads'
// loops are read before and swapped in ready). Channel with port, and the remote key range, are
// each one atomic word; the flags are atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zk/com/unknown.h"
#include "zk/mfx/host_services.h"
#include "zk/mfx/mfx.h"
#include "zk/numerics.h"
#include "zk/shared/streams.h"
#include "zk/shared/warning_dlg.h"
#include "zk/tabrix/loop_slice.h"
#include "zk/tabrix/drum_map.h"
#include "zk/tabrix/host_link.h"
#include "zk/tabrix/loop_pads.h"
#include "zk/tabrix/process_context.h"

namespace zk::tabrix {

inline constexpr int kSliceCount = 6;
inline constexpr int kPadCount = 10;
inline constexpr int kOfflineWarningId = 6000;
inline constexpr std::uint32_t kStateVersion = 7;
inline constexpr const char* kLastStateValue = "Last State";

// The filter's own interface for its page, views and settings dialog.
class ITabrix : public com::IUnknown {
 public:
  virtual void AddView(ILoopSliceView* view) = 0;
  virtual void RemoveView(ILoopSliceView* view) = 0;
  virtual void UpdatePlayCursors() = 0;
  virtual void Random() = 0;
  virtual LoopSlice* GetSlice(int index) = 0;
  virtual std::string GetLoopsFolder() = 0;
  virtual std::string GetDrumMapsFolder() = 0;
  virtual com::HRESULT SaveLoop(shared::CUniStream& stream) = 0;
  virtual com::HRESULT LoadLoop(shared::CUniStream& stream, bool restart) = 0;
  virtual void SetDrumMap(const DrumMap& map) = 0;
  virtual void GetDrumMap(DrumMap& map) = 0;
  virtual void SetOutput(std::int32_t channel, std::int32_t port) = 0;
  virtual void GetOutput(std::int32_t& channel, std::int32_t& port) = 0;
  virtual void SetDragLength(std::int32_t measures) = 0;
  virtual std::int32_t GetDragLength() = 0;
  virtual com::HRESULT RenderLoop(shared::CUniStream& stream) = 0;
  virtual void SelectPad(int pad, bool restart) = 0;
  virtual int GetCurrentPad() = 0;
  virtual void SetMultiTrack(std::int32_t flag) = 0;
  virtual std::int32_t GetMultiTrack() = 0;
  virtual void SetRemoteBase(std::int32_t key) = 0;
  virtual std::int32_t GetRemoteBase() = 0;
  virtual void SetInstant(std::uint8_t flag) = 0;
  virtual std::uint8_t GetInstant() = 0;
  virtual int IsHostLinkInactive() = 0;
  virtual void RefreshHost() = 0;

 protected:
  ~ITabrix() = default;
};

// The plug-in's data folder: <libraryDir>/TabrixLite when it holds Patterns, Loops and DrumMaps
// and is writable, else $XDG_DATA_HOME/zentrik/TabrixLite seeded (without overwriting) from it.
std::filesystem::path dataFolderFor(const std::filesystem::path& libraryDir);

class Tabrix : public ITabrix, public ProcessContext {
 public:
  // dataFolder holds "Patterns", "Loops" and "DrumMaps".
  explicit Tabrix(std::filesystem::path dataFolder);
  ~Tabrix() override;
  Tabrix(const Tabrix&) = delete;
  Tabrix& operator=(const Tabrix&) = delete;

  // ---- host calls (the COM object forwards its IMfxEventFilter methods here)
  com::HRESULT hostConnect(com::IUnknown* context);
  com::HRESULT hostDisconnect();
  com::HRESULT hostBeginPlay(std::int32_t time, mfx::IHostEventQueue* out);
  com::HRESULT hostLoopPlay(std::int32_t restart, std::int32_t stop, mfx::IHostEventQueue* out);
  com::HRESULT hostEndPlay(std::int32_t time, mfx::IHostEventQueue* out);
  com::HRESULT hostProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                 mfx::IHostEventQueue* out);
  com::HRESULT hostProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out);

  // ---- ITabrix
  void AddView(ILoopSliceView* view) override;
  void RemoveView(ILoopSliceView* view) override;
  void UpdatePlayCursors() override;
  void Random() override;
  LoopSlice* GetSlice(int index) override;
  std::string GetLoopsFolder() override { return loopsFolder_.string(); }
  std::string GetDrumMapsFolder() override { return drumMapsFolder_.string(); }
  com::HRESULT SaveLoop(shared::CUniStream& stream) override;
  com::HRESULT LoadLoop(shared::CUniStream& stream, bool restart) override;
  void SetDrumMap(const DrumMap& map) override;
  void GetDrumMap(DrumMap& map) override;
  void SetOutput(std::int32_t channel, std::int32_t port) override;
  void GetOutput(std::int32_t& channel, std::int32_t& port) override;
  void SetDragLength(std::int32_t measures) override { dragLength_.store(measures); }
  std::int32_t GetDragLength() override { return dragLength_.load(); }
  com::HRESULT RenderLoop(shared::CUniStream& stream) override;
  void SelectPad(int pad, bool restart) override;
  int GetCurrentPad() override { return currentPad_.load(); }
  void SetMultiTrack(std::int32_t flag) override { multiTrack_.store(flag); }
  std::int32_t GetMultiTrack() override { return multiTrack_.load(); }
  void SetRemoteBase(std::int32_t key) override;
  std::int32_t GetRemoteBase() override { return first(remote_.load()); }
  std::int32_t GetRemoteHigh() const { return second(remote_.load()); }
  void SetInstant(std::uint8_t flag) override { instant_.store(flag); }
  std::uint8_t GetInstant() override { return instant_.load(); }
  int IsHostLinkInactive() override;
  void RefreshHost() override;

  // ---- ProcessContext on the host's services
  std::int32_t ToHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) override;
  std::int32_t FromHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) override;
  void TicksToMbt(std::int32_t time, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) override;
  std::int32_t MbtToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) override;
  void Emit(const mfx::MfxEvent& event) override;

  // ---- state stream (version 7; reads 1 to 7)
  // The project form holds everything; the loop form the slices and the drag-out length. The
  // project form first stores the playing loop into the current pad. E_FAIL when a write fell
  // short.
  com::HRESULT saveTo(shared::CUniStream& stream, bool loopForm);
  // Reads the whole stream into a temporary state and applies it only when it is complete and
  // valid: E_FAIL (filter unchanged) for a version outside 1..7, a stream cut short, a count or
  // length beyond the data, more than six slice records, a damaged drum map or pad, or a set or
  // pattern name that leaves the patterns folder. The loop form takes only the slices and the
  // drag-out length from either form. With restart, a successful load restarts the host.
  com::HRESULT loadFrom(shared::CUniStream& stream, bool loopForm, bool restart);
  // The project form into "Last State" under the plug-in's profile key; false when it could not
  // be stored.
  bool SaveLastState();
  // A stream read whole before anything of it is applied.
  struct ParsedState;
  // A read stream with its patterns read: made off the playback thread, applied without file work.
  std::shared_ptr<const PreparedLoop> Prepare(const ParsedState& p);
  // Tells the user once per text that a pattern file or folder cannot be read.
  void ReportUnreadable(const std::string& text);
  // What ReportUnreadable said, oldest first.
  std::vector<std::string> Reports() const;
  // The patterns folder as the stream stores it: '\' separators, ending in '\'.
  std::string PatternsFolderText() const;
  std::vector<LoopPadStore::Entry> PadEntries() const;

  // ---- drag-out and host link
  // The drag-out length in ticks of the host meter in force at time; 0 when not connected.
  std::int32_t LoopLengthTicks(std::int32_t time);
  shared::CCWTrackInfo& HostTrack() { return hostTrack_; }

  // ---- operations of the slices and page
  bool HasAllSlices() const;
  void RestartHostPlayback();
  void wantPlaySolo(int slice);
  void wantLockSolo(int slice);
  bool RemoteSelect(int key, bool restart);
  std::int32_t HostPosition();
  // patterns folder / set / name, the '\' of set and name as folder separators.
  std::filesystem::path PatternPath(const std::string& set, const std::string& name) const;
  const std::filesystem::path& PatternsFolder() const { return patternsFolder_; }
  const std::filesystem::path& DataFolder() const { return dataFolder_; }
  // One draw of the filter's generator (0..32767).
  int DrawRandom();
  void SeedRandom(std::uint32_t seed);
  bool IsPlaying() const { return playing_.load() != 0; }
  bool IsConnected() const { return context_ != nullptr; }
  // A text of the filter's table (empty for an unknown id).
  static std::string TextOf(int textId);

  // The lock of slices, drum map, pads and views.
  std::recursive_mutex& mutex() const { return mutex_; }

 protected:
  // Hooks of the COM object: the live-filter list, the off-line warning, host commands.
  virtual void registerInstance() {}
  virtual void unregisterInstance() {}
  virtual void showOfflineWarning();
  // The warning box of a text of the filter's table, remembered under key in the plug-in's profile.
  virtual std::unique_ptr<shared::CWarningDlg> makeWarning(int textId, std::string key);
  virtual void postHostCommand(std::uint32_t command);
  // Shows a text of ReportUnreadable (any thread); by default it is only kept for Reports.
  virtual void showUnreadable(const std::string&) {}

 private:
  void beginSlice(mfx::IHostEventQueue* out);
  void endSlice();
  void renderSlices(std::int32_t from, std::int32_t thru);
  void releaseHost();
  void postViews(int newPad, int oldPad);
  // Whether the slices play the loop exactly afterwards.
  bool applyState(const PreparedLoop& loop, bool loopForm);
  // The playing loop as a pad keeps it: its loop-form bytes into `bytes` and the loop, both made
  // from the slices as they are (no stream is read); null when the bytes would not read as a loop.
  std::shared_ptr<const PreparedLoop> captureLoop(std::string& bytes);
  // Whether the pad's entry was captured from the loop that plays now.
  bool holdsPlaying(const LoopPadStore::Entry* e) const;
  // Whether the slices play the loop.
  bool holdsLoop(const PreparedLoop& loop) const;
  // The slices' change counts added up: unchanged means no slice changed.
  std::uint64_t sliceEdits() const;

  mutable std::recursive_mutex mutex_;
  com::IUnknown* context_ = nullptr;
  // The connection's services, set with context_ (tempo clock and meter both there), else null.
  mfx::HostServicesSnapshot host_;
  mfx::IHostEventQueue* out_ = nullptr;
  std::int32_t hostTpq_ = 0;
  std::int32_t emitted_ = 0;
  std::atomic<int> playing_{0};
  std::atomic<int> currentPad_{0};
  std::atomic<std::uint8_t> instant_{1};
  LoopPadStore pads_;
  // The pad loop the slices were last set to, exactly, and sliceEdits() then.
  std::shared_ptr<const PreparedLoop> held_;
  std::uint64_t heldEdits_ = 0;
  DrumMap drumMap_;
  shared::CCWTrackInfo hostTrack_;
  std::array<std::unique_ptr<LoopSlice>, kSliceCount> slices_;
  // Values that change together, published as one word: (first << 32) | second.
  static constexpr std::uint64_t pack(std::int32_t a, std::int32_t b) {
    return std::uint64_t(std::uint32_t(a)) << 32 | std::uint32_t(b);
  }
  static constexpr std::int32_t first(std::uint64_t w) { return static_cast<std::int32_t>(std::uint32_t(w >> 32)); }
  static constexpr std::int32_t second(std::uint64_t w) { return static_cast<std::int32_t>(std::uint32_t(w)); }
  std::atomic<std::uint64_t> output_{pack(-1, 0)};  // channel, port
  std::atomic<std::int32_t> dragLength_{4};
  std::atomic<std::int32_t> multiTrack_{0};
  std::atomic<std::uint64_t> remote_{pack(36, 45)};  // low, high
  std::filesystem::path dataFolder_;
  std::filesystem::path patternsFolder_;
  std::filesystem::path loopsFolder_;
  std::filesystem::path drumMapsFolder_;
  std::vector<ILoopSliceView*> views_;
  mutable std::mutex reportMutex_;
  std::vector<std::string> reports_;
  std::mutex randMutex_;
  CRand rand_;
};

}  // namespace zk::tabrix
