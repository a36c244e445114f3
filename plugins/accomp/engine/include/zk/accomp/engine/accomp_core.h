#pragma once
// The accompaniment engine: the core document with its parameters, song chart, patterns and
// performers, slice generation into an output port, the document stream and the last-state files.
// No Qt: the windows hear of the core through a CoreNotifier.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "zk/accomp/app/app.h"
#include "zk/accomp/core/layout_values.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/engine/chart_doc.h"
#include "zk/accomp/engine/core_base.h"
#include "zk/accomp/engine/core_notifier.h"
#include "zk/accomp/engine/core_options.h"
#include "zk/accomp/engine/core_performer_pair.h"
#include "zk/accomp/engine/song_chart.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/performer/rhythm_performer.h"
#include "zk/accomp/ports/midi_port.h"
#include "zk/accomp/ports/smf_port.h"

namespace zk::accomp {

class LibraryFormLink;
class PatternPropertiesWindow;

class CAccompCore : public CCoreBase, public PerformerOwner, public CoreInstance {
 public:
  static constexpr std::int32_t kDocumentVersion = 18;
  static constexpr std::int32_t kDocumentBuild = 3275;
  static constexpr std::int32_t kEmptyPageId = 224;

  explicit CAccompCore(CoreOptions options = {});
  ~CAccompCore() override;
  CAccompCore(const CAccompCore&) = delete;
  CAccompCore& operator=(const CAccompCore&) = delete;

  bool Connect(CMidiPort* realTimePort, CMidiPort* hostQueuePort);
  void Close();
  bool IsConnected() const { return params_ != nullptr; }

  void OnStart(std::int32_t tick) override;
  void OnStop() override;
  void OnLoop(std::int32_t tick) override;
  void Generate(std::int32_t from, std::int32_t thru, CMidiPort& port);
  // The slice after an idle one, when nothing it rested on has changed and the port has nothing
  // due through `thru`: passes the input and moves the port's clock as Generate would, and true;
  // otherwise false with nothing done (Generate's turn). The caller holds the second performer's
  // gate, as for the slice that may follow.
  bool GenerateIdle(std::int32_t from, std::int32_t thru, CMidiPort& port);
  // Whether the last slice left the core idle (GenerateIdle may pass the next); under the gate.
  bool IdleSlicesArmed() const { return idleSlices_.armed; }
  void ProcessSlice(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c);
  bool IsDirty() const;

  // CMidiPortOwner
  bool IsPlaying() override { return CCoreBase::IsPlaying(); }
  void QueueOwnerMessage(std::uint32_t message, std::int32_t tick) override { QueueHostMessage(message, tick); }
  void OnOwnerMessage(std::uint32_t message) override { PostUiEvent(message); }
  // CoreInstance
  void NotifyParamsChanged(std::int32_t value) override;
  // PerformerOwner
  void NotifyParamChanged(std::int32_t id) override;
  GuitarParameters* GetParamSet() override { return params_ ? ownedParams_.get() : nullptr; }
  std::int32_t GetTicksPerQuarter() override;
  // Keeps a copy and tells the windows (SetChordNotes).
  void ShowChordNotes(ChordNotesRecord notes) override;
  // Into the real-time port's ring, which takes one producer at a time: the live input shares
  // this lock.
  void PutImmediateInput(MidiShortMsg message) override;
  void VoiceChordAfter(Chord& chord, const Chord& previous) override;
  bool IsAuditionSource(std::int32_t source) override { return auditionSource_ == source; }
  bool IsAuditionPatternEmpty() override;
  // The frame's keyboard bar (false / 0 without a frame).
  bool IsMidiThru() override { return FrameMidiThru(); }
  std::int32_t GetMidiMode() override { return FrameMidiMode(); }
  ChordNotesRecord ShownChordNotes() const;

  // Host-side operations (the filter's core supplies them).
  virtual void QueueHostMessage(std::uint32_t event, std::int32_t tick) { (void)event, (void)tick; }
  virtual void PostUiEvent(std::uint32_t event) { (void)event; }
  virtual void FlushInputUntil(std::int32_t tick, SliceContext& c) { (void)tick, (void)c; }
  virtual void BindSliceContext(SliceContext& c) { (void)c; }
  virtual void RefreshHostPlayback() {}
  // Moves the host's song position to the tick; false when there is no host to move.
  virtual bool SendThroughHostTrack(std::int32_t tick) { return (void)tick, false; }
  virtual std::int32_t GetHostTempo() { return 120; }
  virtual void GetHostMeter(std::int32_t& numerator, std::int32_t& denominator) { numerator = 4, denominator = 4; }
  virtual std::uint32_t GetExtraId() { return 0; }
  virtual void SaveExtra(CUniStream&) {}
  virtual void LoadExtra(CUniStream&) {}
  virtual std::int32_t GetPageCreateValue() { return 0; }
  // A file port at 240 per quarter: 4/4 at 120 here, the host's meter, tempo and track offsets
  // in the filter's core.
  virtual std::unique_ptr<CSmfPort> CreateExportPort();
  // The song's rhythm as a Standard MIDI File, through a performer of its own.
  bool RenderSongToSmf(CUniStream& stream);

  // Document stream and files.
  void SaveDocument(CUniStream& s, bool mark);
  // A stream is parsed whole before anything is applied; false leaves the core as it was and
  // shows why. Before Connect it is checked the same way and kept for Connect to apply.
  bool LoadDocument(CUniStream& s);
  // The last-state chart: an empty file empties the song.
  bool ImportChart(const std::filesystem::path& path);
  // The user's import: an empty or damaged file is refused and the song kept; a chart read
  // replaces the song as one step the user can undo.
  bool ImportChartFile(const std::filesystem::path& path);
  bool ExportChart(const std::filesystem::path& path);
  // An empty file loads nothing; false for one that cannot be read (nothing shown, the song kept).
  bool LoadSong(const std::filesystem::path& path);
  // The user's Load Song: false with the reason for a file that is empty or damaged (nothing
  // shown, the song kept).
  bool LoadSong(const std::filesystem::path& path, std::string& why);
  bool SaveSong(const std::filesystem::path& path);
  bool SaveFactoryDefaults();
  void LoadFactoryDefaults();
  bool SaveUserDefaults();
  void LoadUserDefaults(bool save);
  void ResetToFactoryDefaults();
  void LoadSessionFiles();
  bool SaveSessionFiles();
  void DeleteSessionFiles();
  void LoadLayoutProfile();
  void SaveLayoutProfile();

  // State.
  ChartDoc* GetDocument() const { return document_.get(); }
  const GuitarParameters* GetParamSet() const { return params_ ? ownedParams_.get() : nullptr; }
  std::int32_t GetParam(std::int32_t id) const { return params_ ? params_->GetValue(id) : 0; }
  CorePerformerPair& GetPerformerPair() { return pair_; }
  void SetNotifier(CoreNotifier* n) { notifier_ = n; }
  CoreNotifier* Notifier() const { return notifier_; }
  // Published as one word: a generation pass reads it once.
  std::int32_t RhythmSource() const { return rhythmSource_.load(); }
  void SetRhythmSource(std::int32_t v) { rhythmSource_.store((v >= 0 && v <= 2) ? v : 0); }
  std::int32_t AuditionSource() const { return auditionSource_; }
  void SetAuditionSource(std::int32_t source);
  // The GUI publishes new patterns; a generation pass takes one snapshot of each.
  void SetLibraryPattern(std::shared_ptr<const RhythmPattern> p);
  void SetPropertiesPattern(std::shared_ptr<const RhythmPattern> p);
  std::shared_ptr<const RhythmPattern> GetLibraryPattern() const { return std::atomic_load(&libraryPattern_); }
  std::shared_ptr<const RhythmPattern> GetAuditionPattern() const;
  // The style and pattern filter the rhythm library shows (the library pattern's query).
  StyleQuery GetStyleQuery() const { return GetLibraryPattern()->query; }
  // The song's own patterns and the layout values: window thread only (the host's load and save
  // run there too); generation never reads them.
  std::vector<RhythmPattern>& SongPatterns() { return songPatterns_; }
  bool FindSongPattern(RhythmPattern& out, std::int32_t id) const;
  bool ExternalRealTime() const { return extRealTime_.load(); }
  bool InternalRealTime() const { return intRealTime_.load(); }
  // Written only when changed: the host-queue pass sets them on every slice.
  void SetExternalRealTime(bool v) {
    if (extRealTime_.load() != v) extRealTime_ = v;
  }
  void SetRealTimeMode(bool v) {
    if (intRealTime_.load() != v) intRealTime_ = v;
  }
  std::int32_t StripHoleStep() const { return stripHoleStep_; }
  const LayoutValues& Layout() const { return layout_; }
  // The frame stores its splitter heights here when they change; saving reads only these.
  void StoreSplitterRows(std::int16_t lower, std::int16_t upper);
  std::int32_t FrameX() const { return frameX_; }
  std::int32_t FrameY() const { return frameY_; }
  void SetFrameSize(std::int32_t x, std::int32_t y);
  SliceContext& Context() { return context_; }
  CMidiPort* RealTimePort() const { return rtPort_; }
  std::int32_t LastThru() const { return lastThru_; }
  // The grouping of the rhythm library found at connect (tempo group, meter), 0 when none.
  std::int32_t TempoGroupId() const { return tempoGroup_; }
  std::int32_t MeterId() const { return meterId_; }
  // Song end in ticks at tpq.
  std::int32_t SongEndTicks(std::int32_t tpq) const;

  // ---- The frame window's keyboard bar settings, mirrored here for the performer's thread
  // (frame_slot.cpp).
  void MirrorKeyboardBar(bool midiThru, std::int32_t midiMode, bool visible);
  bool FrameMidiThru() const { return frameMidiThru_.load(); }
  std::int32_t FrameMidiMode() const { return frameMidiMode_.load(); }
  bool KeyboardBarVisible() const { return kbdBarVisible_.load(); }
  void SetPageId(std::int32_t id) { layout_.pageId = id; }

  // ---- The windows' link (ui_events.cpp), kept by the window thread and read by any thread: the
  // high half names the core's window set (0: none), the low half has bit k set when events of
  // kind k have a window to go to.
  std::uint64_t UiLink() const { return uiLink_.load(std::memory_order_acquire); }
  void SetUiLink(std::uint64_t link) { uiLink_.store(link, std::memory_order_release); }

  // ---- The library browser's pattern export (library_smf.cpp).
  // The library pattern's notes as a Standard MIDI File in the host's meter at the song start
  // and its tempo.
  void WriteLibraryPatternSmf(CUniStream& stream);

  // ---- The compact rhythm library page (library_pages.cpp): its link, null when it is closed.
  void SetLibraryForm(LibraryFormLink* form) { libraryForm_ = form; }
  LibraryFormLink* LibraryForm() const { return libraryForm_; }

 protected:
  void EnterPattern(std::int32_t tick, SliceContext& c, CMidiPort& port, const void* pattern, std::int32_t id);
  std::filesystem::path DataFile(const char* name) const;

 private:
  struct DocumentImage;
  // Reads the whole stream; false with the reason when it is damaged. Without resolve library
  // pattern ids are kept unresolved (before Connect, when the library is not open).
  bool ParseDocument(CUniStream& s, DocumentImage& image, bool resolve, std::string& why);
  // LoadDocument without the message: false with the reason.
  bool loadDocument(CUniStream& s, std::string& why);
  // An empty chart of the document's kind (of a new document's before Connect).
  std::unique_ptr<SongChart> CreateEmptyChart() const;
  // A chart file's bytes read into a chart of the document's kind; null when damaged.
  std::unique_ptr<SongChart> readChart(std::vector<std::uint8_t>& bytes) const;
  void ApplyDocument(DocumentImage& image);
  // To the message box the core was made with, else ShowCoreMessage.
  void showMessage(const std::string& text);
  void processSong(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c, bool buffered);
  void processAudition(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c, bool buffered);
  // A note or controller of a pattern into the port; false when it was dropped.
  void queuePatternEvent(const mfx::MfxEvent& e, std::int32_t a, std::int32_t end, std::int32_t velocityOffset,
                         CMidiPort& port, SliceContext& c);

  PerformerFactory performerFactory_;  // the pair's and the song render's stand-ins
  std::function<std::unique_ptr<ChartDoc>()> chartDocFactory_;
  std::function<void(const std::string&)> messageBox_;
  std::unique_ptr<ChartDoc> document_;
  std::int32_t docSavedCount_ = 0, docChartFileCount_ = -1;
  std::unique_ptr<GuitarParameters> ownedParams_;
  CorePerformerPair pair_;
  std::int32_t paramsSavedCount_ = 0, paramsKnobsFileCount_ = -1, persistentFileCount_ = -1;
  std::shared_ptr<const RhythmPattern> libraryPattern_, propertiesPattern_;
  std::atomic<std::int32_t> auditionSource_{0};
  std::atomic<std::int32_t> rhythmSource_{0};
  std::int32_t lastThru_ = kNoTick;
  std::int32_t stripHoleStep_ = 240;
  SliceContext context_;
  std::atomic<bool> extRealTime_{true}, intRealTime_{false};
  LayoutValues layout_;
  std::int32_t frameX_ = 682, frameY_ = 400;
  std::vector<RhythmPattern> songPatterns_;
  CoreNotifier* notifier_ = nullptr;
  CMidiPort* rtPort_ = nullptr;
  CMidiPort* hostPort_ = nullptr;
  std::int32_t tempoGroup_ = 0, meterId_ = 0;
  bool listed_ = false;
  // A stream loaded before Connect, applied by Connect.
  std::vector<std::uint8_t> pendingDocument_;
  // The generation pass's view of the chart's placed patterns, kept while the chart has not been
  // written (the processing thread; an export builds its own).
  struct SongRefsCache {
    const SongChart* chart = nullptr;
    std::uint32_t generation = 1;
    std::vector<PatternRef> refs;
  };
  SongRefsCache songRefs_;
  const std::vector<PatternRef>& songRefs(const SongChart& chart);
  // SongEndTicks' last answer, kept while the chart has not been written (the processing thread).
  struct SongEndCache {
    const SongChart* chart = nullptr;
    std::uint32_t generation = 1;
    std::int32_t tpq = 0;
    std::int32_t ticks = 0;
  };
  mutable SongEndCache songEnd_;
  // The song pass's last finding that no placed pattern ends after chart tick `from`, with the
  // patterns' end, kept while the chart has not been written (the processing thread).
  struct SongIdleCache {
    const SongChart* chart = nullptr;
    std::uint32_t generation = 1;
    std::int32_t tpq = 0;
    std::int32_t from = 0;
    std::int32_t patternsEnd = 0;
  };
  SongIdleCache songIdle_;
  // Whether the generation pass's last slice made nothing and what that rested on: the song pass
  // found only its idle cache, nothing ahead of the slice's end, neither real-time mode.
  struct IdleSlices {
    bool armed = false;
    const SongChart* chart = nullptr;
    std::int32_t source = 0;
    std::uint32_t generation = 1;
    std::int32_t tpq = 0, offset = 0;
  };
  IdleSlices idleSlices_;
  bool idleSlicesAllowed_ = true;
  bool songQuiet_ = false;    // this slice's song pass: its idle cache, nothing to do
  std::mutex inputPutMutex_;  // producers of the real-time ring
  mutable std::mutex chordNotesMutex_;
  ChordNotesRecord chordNotes_{};

  // The keyboard bar's mirrored settings (frame_slot.cpp).
  std::atomic<bool> frameMidiThru_{false}, kbdBarVisible_{false};
  std::atomic<std::int32_t> frameMidiMode_{0};
  std::atomic<std::uint64_t> uiLink_{0};

  // The compact rhythm library page (GUI thread).
  LibraryFormLink* libraryForm_ = nullptr;

  // ---- The Pattern Properties window (property_bar_core.cpp). GUI thread.
 public:
  // Set by the window when it is made, cleared (null) when it goes.
  void SetPropertyBar(PatternPropertiesWindow* bar) { propertyBar_ = bar; }
  PatternPropertiesWindow* PropertyBar() const { return propertyBar_; }
  // Unless the audition source is 2: the pattern placed over pos in part mode (none when no
  // pattern covers it or pos is (-1, -1)).
  void ShowPatternAt(ChartPos pos);
  // Publishes a copy of the pattern as the properties pattern (played for audition source 2);
  // when the window exists and the audition source is not 0 it shows it in bank mode under
  // "Pattern Properties (" + bankName + ")".
  void ShowPatternProperties(const RhythmPattern& pattern, const std::string& bankName);
  // Shows the window when hidden and focuses its pattern combo.
  void FocusPatternProperties();
  std::shared_ptr<const RhythmPattern> GetPropertiesPattern() const { return std::atomic_load(&propertiesPattern_); }

 private:
  PatternPropertiesWindow* propertyBar_ = nullptr;
};

}  // namespace zk::accomp
