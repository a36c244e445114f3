#pragma once
// The accompaniment engine: the core document with its parameters, song chart, patterns and
// performers, slice generation into an output port, the document stream and the last-state files.
// No Qt: the windows hear of the core through a CoreNotifier.
#include <array>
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
#include "zk/accomp/ports/controller_reset.h"
#include "zk/accomp/ports/midi_port.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/performer/rhythm_performer.h"
#include "zk/accomp/ports/smf_port.h"

namespace zk::accomp {

// The messages the core and its parts post to the windows.
enum class CoreMessage : std::int32_t {
  EditArrows,
  SetChordNotes,
  CloseEdit,
  SetUserChord,
  SetChordCursor,
  KnobChanged,
  ChangeChords,
  ChangePatterns,
  ChartEnable,
  KbdNote,
  MidiChord,
  SetMenu,
  Command,
  WantBlank,
  StartStop,
  SetBbCursor,
};

// Post only: the receiver gets a copy of the payload on its own thread later.
class CoreNotifier {
 public:
  virtual ~CoreNotifier() = default;
  virtual void Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) = 0;
};

// A pattern placed on the song chart (the plain chart keeps them shared).
struct ChartPatternEvent {
  std::shared_ptr<const RhythmPattern> pattern;
  ChartPos start;
};

// A placed pattern as a generation pass sees it while it holds the chart's read lock.
struct PatternRef {
  const RhythmPattern* pattern = nullptr;
  ChartPos start;
};

// What the core needs of the song's chord chart. Lockable: writers (edits, loads) take it
// exclusively, a generation pass holds it shared.
class SongChart : public ChartTiming {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual void lock_shared() = 0;
  virtual void unlock_shared() = 0;

  // Take the lock themselves.
  virtual void Clear() = 0;
  virtual void Save(CUniStream& s) = 0;
  virtual void SavePatterns(CUniStream& s) = 0;
  // False when the stream broke off or holds what cannot be; the chart is then unchanged.
  virtual bool Load(CUniStream& s) = 0;
  // Without resolve, library references are kept unresolved and the library is not asked.
  virtual bool LoadPatterns(CUniStream& s, bool resolve = true) = 0;
  // An empty chart of the same kind, to parse into before anything is applied.
  virtual std::unique_ptr<SongChart> CreateEmpty() const = 0;
  // Takes the other chart's contents (the chart part only when keepPatterns).
  virtual void TakeContents(SongChart& other, bool keepPatterns) = 0;
  virtual void SetCursor(ChartPos pos, bool notify) { (void)pos, (void)notify; }

  // Callers hold the lock.
  virtual std::int32_t SongLength() const = 0;  // measures
  virtual void PatternRefs(std::vector<PatternRef>& out) const = 0;
  virtual std::int32_t GetPatternsEndTicks(std::int32_t tpq) const;
  // Grows by two with every write and is odd while one is held; a chart that does not count its
  // writes answers an odd number always.
  virtual std::uint32_t WriteGeneration() const { return 1; }
};

// The first placed pattern that ends after the tick (index into the refs).
std::size_t FindPatternAtTicks(const SongChart& chart, const std::vector<PatternRef>& refs, std::int32_t tick,
                               std::int32_t tpq);

// The song document behind the ChartDoc factory seam.
class ChartDoc {
 public:
  virtual ~ChartDoc() = default;
  virtual SongChart& Chart() = 0;
  virtual bool OnNewDocument() = 0;
  virtual void DeleteContents() = 0;
  virtual void OnCloseDocument() {}
  std::int32_t ChangeCount() const { return changes_.load(); }
  void Touch() { ++changes_; }
  // Counts one edit; the new count.
  std::int32_t IncrementChangeCount() { return ++changes_; }

 private:
  std::atomic<std::int32_t> changes_{0};
};

// A chart of measures of four quarters with placed patterns and no chords: the song document
// until the chart editor brings its own.
class PlainChart final : public SongChart {
 public:
  PlainChart() = default;
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  void lock_shared() override { mutex_.lock_shared(); }
  void unlock_shared() override { mutex_.unlock_shared(); }
  void Clear() override;
  std::int32_t SongLength() const override { return songLength_; }
  // Callers hold the lock.
  void SetSongLength(std::int32_t measures) { songLength_ = measures; }
  void SetPatterns(std::vector<ChartPatternEvent> patterns) { patterns_ = std::move(patterns); }
  void Save(CUniStream& s) override;
  void SavePatterns(CUniStream& s) override;
  bool Load(CUniStream& s) override;
  bool LoadPatterns(CUniStream& s, bool resolve = true) override;
  void PatternRefs(std::vector<PatternRef>& out) const override;
  std::unique_ptr<SongChart> CreateEmpty() const override { return std::make_unique<PlainChart>(); }
  void TakeContents(SongChart& other, bool keepPatterns) override;
  ChartPos TicksToPos(std::int32_t tick, std::int32_t tpq, std::int32_t* remainder) const override;
  std::int32_t PosToTicks(ChartPos pos, std::int32_t tpq) const override;

 private:
  void clearLocked();
  bool loadLocked(CUniStream& s);
  bool loadPatternsLocked(CUniStream& s, bool resolve);

  std::shared_mutex mutex_;
  std::int32_t songLength_ = 40;
  std::int32_t format_ = 16;
  std::vector<ChartPatternEvent> patterns_;
  std::int32_t carried_ = 0;
  std::string text1_, text2_;
};

class PlainChartDoc final : public ChartDoc {
 public:
  SongChart& Chart() override { return chart_; }
  bool OnNewDocument() override {
    DeleteContents();
    return true;
  }
  void DeleteContents() override { chart_.Clear(); }

 private:
  PlainChart chart_;
};

class CAccompCore;

// ---- The compact rhythm library page's link (library_pages.cpp).
// What the core calls on the page when its audition source changes (GUI thread).
class LibraryFormLink {
 public:
  virtual ~LibraryFormLink() = default;
  virtual void RefreshStripState() = 0;
};

// A stand-in for the guitar performers (tests and benchmarks set a factory of them).
class RhythmPerformer : public CMidiPortClient {
 public:
  virtual ~RhythmPerformer() = default;
  virtual void SetChart(SongChart* chart) { (void)chart; }
  virtual void CueToTick(std::int32_t tick) { (void)tick; }
};

using PerformerFactory = std::function<std::unique_ptr<RhythmPerformer>()>;
// The factory of every new pair's stand-ins; none: the guitar performers play.
void SetPerformerFactory(PerformerFactory factory);

// The core's two performers: the first plays through the real-time port, the second through the
// host-queue port. They are the guitar performers of Guitar(), unless a performer factory was set
// when the pair was made: then its stand-ins take their place as the ports' clients.
class CorePerformerPair {
 public:
  CorePerformerPair();
  CMidiPortClient& First();
  CMidiPortClient& Second();
  // The guitar performers (the chart view, the chord bank bar and the frame call them).
  PerformerPair& Guitar() { return guitar_; }
  bool HasStandIns() const { return first_ != nullptr; }
  void Attach(CMidiPort* realTime, CMidiPort* hostQueue, PerformerOwner* owner);
  void ResetBoth();
  void SetChart(SongChart* chart);
  void CueToTick(std::int32_t tick);
  void LocateChartPos(ChartPos pos);
  void OnParamChanged(std::int32_t id);
  void OnParamsChanged(std::int32_t value);
  void OnStart();
  void OnStop();
  // The second performer's gate: held around generation and the transport (the port's context
  // for the host-queue port; each guitar performer also has its own mutex, taken after it).
  std::recursive_mutex& SecondGate() { return secondGate_; }
  std::recursive_mutex& FirstGate() { return firstGate_; }

 private:
  PerformerPair guitar_;
  std::unique_ptr<RhythmPerformer> first_, second_;
  std::recursive_mutex firstGate_, secondGate_;
};

// A warning of the core to the user through the message seam (zk::ui), handed to the poster to
// run on the window thread; a text already waiting there (or on screen) is not queued again, so a
// cause that every track meets is told once. Without a window thread it is shown at once and
// never again in the process. A box set here (tests) takes each text at once instead.
void SetCoreMessageBox(std::function<void(const std::string&)> show);
void ShowCoreMessage(const std::string& text);
// Queues a task for the window thread; false when there is none (the task is left to the caller).
using CoreMessagePoster = bool (*)(std::function<void()>& task);
void SetCoreMessagePoster(CoreMessagePoster post);
// Shows a notice once per cause as above.
void PostCoreNotice(const std::string& cause, std::function<void()> show);

// The pair whose chart a new document takes (the newest connected core's, or the page's filter's).
CorePerformerPair* CurrentPerformerPair();
void SetCurrentPerformerPair(CorePerformerPair* pair);

class HostInputCursor;

struct SliceContext {
  ControllerResetTracker tracker;
  std::int32_t horizon = kNoTick;
  bool patternFinished = false;
  const void* pattern = nullptr;  // the pattern entered last, by identity only
  std::int32_t patternId = 0;
  HostInputCursor* cursor = nullptr;
};

class CCoreBase {
 public:
  virtual ~CCoreBase() = default;
  virtual void Advance(std::int32_t from, std::int32_t thru, CMidiPort& port);
  virtual void OnStart(std::int32_t tick);
  virtual void OnStop();
  virtual void OnLoop(std::int32_t tick);
  bool IsPlaying() const { return playing_.load(); }

 protected:
  CParamSet* params_ = nullptr;
  std::atomic<bool> playing_{false};
  std::int32_t lastPosition_ = kNoTick;
};

// Window layout values kept in the document and the profile.
struct LayoutValues {
  std::array<std::int16_t, 9> panes{50, 78, 200, 250, 78, 270, 250, 78, 270};
  std::int16_t treeWidth = 120;
  std::array<std::uint8_t, 3> switches{1, 1, 0};
  std::int32_t pageId = 224;
};

// ---- The Pattern Properties window as the core sees it (the frame's adapter implements it).
// GUI thread only.
class PatternPropertiesWindow {
 public:
  virtual ~PatternPropertiesWindow() = default;
  // Part mode: the pattern placed at pos (null: none, the window shows only its hint).
  virtual void ShowPartPattern(const RhythmPattern* pattern, ChartPos pos) = 0;
  // Bank mode: a pattern of a user bank, shown with its description.
  virtual void ShowBankPattern(const RhythmPattern* pattern, const std::string& bankName) = 0;
  // The strip's active look follows the audition source.
  virtual void RefreshStripState() = 0;
  // Shows the window when hidden and gives the focus to its pattern combo.
  virtual void Focus() = 0;
};

class CAccompCore : public CCoreBase, public PerformerOwner, public CoreInstance {
 public:
  static constexpr std::int32_t kDocumentVersion = 18;
  static constexpr std::int32_t kDocumentBuild = 3275;
  static constexpr std::int32_t kEmptyPageId = 224;

  CAccompCore();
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
  bool ImportChart(const std::filesystem::path& path);
  bool ExportChart(const std::filesystem::path& path);
  bool LoadSong(const std::filesystem::path& path);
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
  void SetExternalRealTime(bool v) { extRealTime_ = v; }
  void SetRealTimeMode(bool v) { intRealTime_ = v; }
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
  // An empty chart of the document's kind (of a new document's before Connect).
  std::unique_ptr<SongChart> CreateEmptyChart() const;
  void ApplyDocument(DocumentImage& image);
  void processSong(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c, bool buffered);
  void processAudition(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c, bool buffered);
  // A note or controller of a pattern into the port; false when it was dropped.
  void queuePatternEvent(const mfx::MfxEvent& e, std::int32_t a, std::int32_t end, std::int32_t velocityOffset,
                         CMidiPort& port, SliceContext& c);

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
  std::vector<PatternRef> refs_;  // the pass's view of the chart
  // SongEndTicks' last answer, kept while the chart has not been written (the processing thread).
  struct SongEndCache {
    const SongChart* chart = nullptr;
    std::uint32_t generation = 1;
    std::int32_t tpq = 0;
    std::int32_t ticks = 0;
  };
  mutable SongEndCache songEnd_;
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
