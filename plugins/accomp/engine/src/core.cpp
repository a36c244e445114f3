// The core document: connection, transport, slice generation into a port.
#include <algorithm>
#include <set>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_notice.h"
#include "zk/accomp/engine/performer_stand_in.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/app/core_utils.h"
#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/core/params.h"
#include "zk/accomp/library/library_form_link.h"
#include "zk/accomp/library/pattern_properties_window.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

// Guards both the poster and the set of waiting causes.
std::mutex g_messageMutex;
CoreMessagePoster g_messagePoster = nullptr;
std::set<std::string> g_waitingMessages;

// The chord chart behind a song chart (none for a chart without chords).
CChordChart* chordChartOf(SongChart* chart) {
  auto* song = dynamic_cast<ChordSongChart*>(chart);
  return song ? &song->Chart() : nullptr;
}

// Tick sums are made in 64 bits and brought back here, so one that is too large stops at the end
// of the range and does not wrap to a negative tick.
std::int32_t clampI32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Controllers a pattern never sends: bank select, volume, pan and their low bytes, reverb, chorus.
bool droppedController(int number) {
  switch (number) {
    case 0:
    case 7:
    case 10:
    case 32:
    case 39:
    case 42:
    case 91:
    case 93: return true;
    default: return false;
  }
}

// A stored length counts 240 ticks per quarter and is converted; without one the length of the
// notes is scaled straight to tpq.
std::int64_t patternLength(const RhythmPattern& p, std::int32_t tpq) {
  if (p.length > 0) return MulDiv64(p.length, tpq, 240);
  return p.notes.ScaleTicks(p.notes.GetLength(), tpq);
}

}  // namespace

void SetCoreMessagePoster(CoreMessagePoster post) {
  std::lock_guard l(g_messageMutex);
  g_messagePoster = post;
}

void PostCoreNotice(const std::string& cause, std::function<void()> show) {
  CoreMessagePoster post = nullptr;
  {
    std::lock_guard l(g_messageMutex);
    if (!g_waitingMessages.insert(cause).second) return;
    // Copied so that the mutex is free when the poster is called: a task that ran at once would
    // lock it again.
    post = g_messagePoster;
  }
  // The cause stays marked while its box is up: the same cause met meanwhile is not told again.
  std::function<void()> task = [cause, show] {
    show();
    std::lock_guard l(g_messageMutex);
    g_waitingMessages.erase(cause);
  };
  if (post && post(task)) return;
  show();
}

void ShowCoreMessage(const std::string& text) {
  PostCoreNotice(text, [text] { ui::warning(kAppName, text); });
}

// ---- CorePerformerPair

CorePerformerPair::CorePerformerPair(const PerformerFactory& standIns) {
  if (standIns) first_ = standIns();
  if (first_) second_ = standIns();
  if (!second_) first_.reset();
}

CMidiPortClient& CorePerformerPair::First() {
  if (first_) return *first_;
  return guitar_.First();
}

CMidiPortClient& CorePerformerPair::Second() {
  if (second_) return *second_;
  return guitar_.Second();
}

// The guitar performers take their own mutexes; the stand-ins are called through the gates.
void CorePerformerPair::Attach(CMidiPort* realTime, CMidiPort* hostQueue, PerformerOwner* owner) {
  if (!first_) {
    guitar_.Attach(realTime, hostQueue, owner);
    return;
  }
  {
    // The first gate is let go before the second is taken, here and in the methods below, so no
    // order between the two gates arises.
    std::lock_guard l(firstGate_);
    first_->Attach(realTime, owner);
  }
  std::lock_guard l(secondGate_);
  second_->Attach(hostQueue, owner);
}

void CorePerformerPair::ResetBoth() {
  if (!first_) {
    guitar_.ResetBoth();
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->Reset();
  }
  std::lock_guard l(secondGate_);
  second_->Reset();
}

void CorePerformerPair::SetChart(SongChart* chart) {
  if (!first_) {
    // The guitar performers take a chord chart, and get null when the song chart has none behind
    // it.
    guitar_.SetChart(chordChartOf(chart));
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->SetChart(chart);
  }
  std::lock_guard l(secondGate_);
  second_->SetChart(chart);
}

// Only the first performer is cued.
void CorePerformerPair::CueToTick(std::int32_t tick) {
  if (!first_) {
    guitar_.CueToTick(tick);
    return;
  }
  std::lock_guard l(firstGate_);
  first_->CueToTick(tick);
}

void CorePerformerPair::LocateChartPos(ChartPos pos) {
  if (!first_) guitar_.LocateChartPos(pos);
}

void CorePerformerPair::OnStart() {
  if (!first_) {
    guitar_.OnStart();
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->OnStart();
  }
  std::lock_guard l(secondGate_);
  second_->OnStart();
}

void CorePerformerPair::OnStop() {
  if (!first_) {
    guitar_.OnStop();
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->OnStop();
  }
  std::lock_guard l(secondGate_);
  second_->OnStop();
}

// No gate for the guitar performers: a performer that changes a parameter inside its slice
// holds its mutex while this runs, and a gate taken here would order against it.
void CorePerformerPair::OnParamChanged(std::int32_t id) {
  if (!first_) {
    guitar_.OnParamChanged(id);
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->OnParamChanged(id);
  }
  std::lock_guard l(secondGate_);
  second_->OnParamChanged(id);
}

void CorePerformerPair::OnParamsChanged(std::int32_t value) {
  if (!first_) {
    guitar_.OnParamsChanged(value);
    return;
  }
  {
    std::lock_guard l(firstGate_);
    first_->OnParamsChanged(value);
  }
  std::lock_guard l(secondGate_);
  second_->OnParamsChanged(value);
}

// ---- CCoreBase

void CCoreBase::Advance(std::int32_t from, std::int32_t thru, CMidiPort&) {
  // A slice that ends at or before the last one's start means the song has moved back. After 960
  // to 1079, a slice from 480 to 599 counts as a loop and one from 1080 to 1199 does not.
  if (lastPosition_ != kNoTick && thru <= lastPosition_) OnLoop(from);
  lastPosition_ = from;
}

void CCoreBase::OnStart(std::int32_t) {
  playing_ = true;
  // Forgotten so that the first slice of a new run is not compared with the run before.
  lastPosition_ = kNoTick;
}

void CCoreBase::OnStop() {
  playing_ = false;
  lastPosition_ = kNoTick;
}

void CCoreBase::OnLoop(std::int32_t) { lastPosition_ = kNoTick; }

// ---- CAccompCore

CAccompCore::CAccompCore(CoreOptions options)
    : performerFactory_(std::move(options.performers)),
      chartDocFactory_(std::move(options.chartDoc)),
      messageBox_(std::move(options.messageBox)),
      pair_(performerFactory_),
      libraryPattern_(std::make_shared<RhythmPattern>()),
      propertiesPattern_(std::make_shared<RhythmPattern>()),
      idleSlicesAllowed_(options.idleSlices) {
  SettingsStore* st = SettingsStore::Instance();
  // Without a settings store the frame size and rhythm source keep their initial values.
  if (st) {
    SetFrameSize(st->GetProfileInt("Layout", "FrameX", 682), st->GetProfileInt("Layout", "FrameY", 400));
    SetRhythmSource(st->GetProfileInt("General", "RSType", 0));
  }
}

CAccompCore::~CAccompCore() {
  if (IsConnected()) Close();
}

void CAccompCore::showMessage(const std::string& text) {
  if (messageBox_) messageBox_(text);
  else ShowCoreMessage(text);
}

void CAccompCore::SetFrameSize(std::int32_t x, std::int32_t y) {
  frameX_ = std::max(x, 100);
  frameY_ = std::max(y, 100);
}

// Builds up in order of need: ports and parameters, the performers that use them, the databases,
// then the document with its chart. It returns false when the databases do not open or the
// document refuses to start, and takes back what was set up until then.
bool CAccompCore::Connect(CMidiPort* realTimePort, CMidiPort* hostQueuePort) {
  PluginApp& app = PluginApp::Instance();
  // The present value is the default, so a setting that is absent changes nothing.
  extRealTime_ = app.GetProfileInt("Undocumented", "ExtRealTime", extRealTime_ ? 1 : 0) != 0;
  SetRealTimeMode(app.GetProfileInt("Undocumented", "IntRealTime", intRealTime_ ? 1 : 0) != 0);
  stripHoleStep_ = std::clamp(app.GetProfileInt("Undocumented", "StripHoleStep", 240), 1, 3840);
  rtPort_ = realTimePort;
  hostPort_ = hostQueuePort;

  ownedParams_ = std::make_unique<GuitarParameters>(CParamRegistry::Instance(), &app.Presets(), this);
  params_ = ownedParams_.get();
  // The factory values come first and the user's are laid over them, before a performer is
  // attached that could read them.
  LoadFactoryDefaults();
  LoadUserDefaults(false);
  pair_.Attach(realTimePort, hostQueuePort, this);
  NotifyParamsChanged(-1);

  if (!app.OpenDatabases([this](const std::string& text) { showMessage(text); })) {
    // The performers let go of the parameters and ports before they are freed.
    pair_.Attach(nullptr, nullptr, nullptr);
    params_ = nullptr;
    ownedParams_.reset();
    rtPort_ = nullptr;
    hostPort_ = nullptr;
    return false;
  }
  if (db::Database* styles = app.StylesDatabase()) {
    // Four quarters is the meter looked up unless the host gives another. A tempo group or meter
    // the database does not know becomes 0 and is left out of the filter.
    std::int32_t n = 4, d = 4;
    GetHostMeter(n, d);
    tempoGroup_ = LookupTempoGroup(*styles, GetHostTempo()).value_or(0);
    meterId_ = LookupMeterId(*styles, n, d).value_or(0);
    // The library opens filtered to the host's tempo group, then its meter.
    std::int32_t attributes[2], choices[2];
    int count = 0;
    // Only what was found is packed, without gaps: a meter alone goes to index 0, and with a tempo
    // group before it to index 1.
    if (tempoGroup_ > 0) attributes[count] = 3, choices[count++] = tempoGroup_;
    if (meterId_ > 0) attributes[count] = 0, choices[count++] = meterId_;
    if (count > 0) {
      // The pattern in use is shared and const, so a copy is changed and then put in its place.
      auto grouped = std::make_shared<RhythmPattern>(*GetLibraryPattern());
      grouped->query.SetGrouping("", count, 1, attributes, choices, count, false);
      SetLibraryPattern(std::move(grouped));
    }
  }

  app.Cores().AddAfter(this, [](CoreInstance& other) {
    if (auto* c = dynamic_cast<CAccompCore*>(&other)) c->SaveSessionFiles();
  });
  // Tells Close that this core is in the list and has to be taken out.
  listed_ = true;

  if (chartDocFactory_) document_ = chartDocFactory_();
  // The chord chart document is used when there is no factory or when it gives nothing.
  if (!document_) document_ = std::make_unique<ChordChartDoc>(this);
  // Both caches know a chart by its address, and a new chart can come to lie where a freed one
  // was. They are emptied whenever the document changes.
  songEnd_ = {};
  songRefs_ = {};
  if (!document_->OnNewDocument()) {
    Close();
    return false;
  }
  pair_.SetChart(&document_->Chart());
  LoadSessionFiles();
  if (!pendingDocument_.empty()) {
    // The waiting bytes are loaded last, over what the session files brought. They are moved out
    // first, so the member is already empty while LoadDocument runs.
    std::vector<std::uint8_t> pending = std::move(pendingDocument_);
    pendingDocument_.clear();
    ByteArrayStream s(pending);
    LoadDocument(s);
  }
  BindSliceContext(context_);
  return true;
}

// The parameters mark a connected core, so a second call does nothing. Session files are saved
// while parameters and document still exist. The performers lose the chart before the document is
// freed, and the ports and parameters before those are let go.
void CAccompCore::Close() {
  if (!params_) return;
  SaveSessionFiles();
  pair_.ResetBoth();
  if (listed_) {
    PluginApp::Instance().Cores().RemoveThen(this, [this] { DeleteSessionFiles(); });
    listed_ = false;
  }
  if (document_) {
    document_->OnCloseDocument();
    pair_.SetChart(nullptr);
    document_.reset();
    songEnd_ = {};
    songRefs_ = {};
  }
  pair_.Attach(nullptr, nullptr, nullptr);
  params_ = nullptr;
  ownedParams_.reset();
  rtPort_ = nullptr;
  hostPort_ = nullptr;
}

void CAccompCore::NotifyParamsChanged(std::int32_t value) {
  // The performers hear of the change on this thread before the message for the windows is posted.
  pair_.OnParamsChanged(value);
  if (notifier_) notifier_->Post(CoreMessage::KnobChanged, -1, value);
}

void CAccompCore::NotifyParamChanged(std::int32_t id) {
  pair_.OnParamChanged(id);
  if (notifier_) notifier_->Post(CoreMessage::KnobChanged, id, 0);
}

std::int32_t CAccompCore::GetTicksPerQuarter() {
  return hostPort_ ? hostPort_->GetTicksPerQuarter() : kFallbackTicksPerQuarter;
}

void CAccompCore::ShowChordNotes(ChordNotesRecord notes) {
  {
    std::lock_guard l(chordNotesMutex_);
    chordNotes_ = notes;
  }
  // Posted after the record is stored and the lock let go, so a receiver that asks for the shown
  // notes at once gets the new ones without waiting.
  if (notifier_) notifier_->Post(CoreMessage::SetChordNotes, 0, 0);
}

ChordNotesRecord CAccompCore::ShownChordNotes() const {
  std::lock_guard l(chordNotesMutex_);
  return chordNotes_;
}

void CAccompCore::PutImmediateInput(MidiShortMsg message) {
  if (!IsConnected()) return;
  // Lets one thread at a time put a message, since input may come from several.
  std::lock_guard l(inputPutMutex_);
  if (rtPort_) rtPort_->PutRealTimeMessage(message);
}

void CAccompCore::VoiceChordAfter(Chord& chord, const Chord& previous) {
  // A passing owner without a song chart is enough, because voicing uses only the core's
  // parameters.
  CoreChartOwner(this).VoiceChordAfter(chord, previous);
}

bool CAccompCore::IsAuditionPatternEmpty() {
  // The held pointer keeps the pattern alive if another takes its place during the test.
  const auto pattern = GetAuditionPattern();
  return !pattern || pattern->notes.IsEmpty();
}

bool CAccompCore::IsDirty() const {
  // Changes are found by comparing counts with those noted at the last save, for the parameters
  // and the document separately.
  if (params_ && params_->GetChangeCount() != paramsSavedCount_) return true;
  return document_ && document_->ChangeCount() != docSavedCount_;
}

void CAccompCore::OnStart(std::int32_t tick) {
  if (!IsConnected()) return;
  idleSlices_.armed = false;
  CCoreBase::OnStart(tick);
  pair_.OnStart();
  // With no horizon and no last end, Generate cannot take the first slice for a continuation of
  // the earlier run.
  context_.horizon = kNoTick;
  lastThru_ = kNoTick;
  if (notifier_) notifier_->Post(CoreMessage::StartStop, 1, tick);
}

void CAccompCore::OnStop() {
  if (!IsConnected()) return;
  idleSlices_.armed = false;
  CCoreBase::OnStop();
  pair_.OnStop();
  if (notifier_) notifier_->Post(CoreMessage::StartStop, 0, 0);
}

void CAccompCore::OnLoop(std::int32_t tick) {
  if (!IsConnected()) return;
  idleSlices_.armed = false;
  CCoreBase::OnLoop(tick);
  // Dropping the horizon is enough to keep Generate from joining the next slice to what was played
  // before the jump.
  context_.horizon = kNoTick;
}

void CAccompCore::SetAuditionSource(std::int32_t source) {
  const bool changed = source != auditionSource_;
  auditionSource_ = source;
  if (notifier_) notifier_->Post(CoreMessage::ChangePatterns, source, 0);
  if (libraryForm_) libraryForm_->RefreshStripState();
  if (propertyBar_) propertyBar_->RefreshStripState();
  // The windows are told on each call, but the host's playback is refreshed only when the source
  // is a different one.
  if (changed) RefreshHostPlayback();
}

void CAccompCore::SetLibraryPattern(std::shared_ptr<const RhythmPattern> p) {
  // Null becomes an empty pattern, so readers find a pattern in every case.
  if (!p) p = std::make_shared<RhythmPattern>();
  // Swapped atomically because a slice may be reading the pointer on another thread. Its own
  // shared pointer keeps the old pattern alive until it is done.
  std::atomic_store(&libraryPattern_, std::move(p));
}

void CAccompCore::SetPropertiesPattern(std::shared_ptr<const RhythmPattern> p) {
  if (!p) p = std::make_shared<RhythmPattern>();
  std::atomic_store(&propertiesPattern_, std::move(p));
}

std::shared_ptr<const RhythmPattern> CAccompCore::GetAuditionPattern() const {
  return auditionSource_ == kAuditionProperties ? std::atomic_load(&propertiesPattern_)
                                                : std::atomic_load(&libraryPattern_);
}

// Copies the first pattern with the id; out is left untouched when none has it.
bool CAccompCore::FindSongPattern(RhythmPattern& out, std::int32_t id) const {
  for (const auto& p : songPatterns_) {
    if (p.GetPatternId() == id) {
      out = p;
      return true;
    }
  }
  return false;
}

void CAccompCore::StoreSplitterRows(std::int16_t lower, std::int16_t upper) {
  layout_.panes[0] = lower;
  layout_.panes[1] = upper;
}

std::int32_t CAccompCore::SongEndTicks(std::int32_t tpq) const {
  if (!document_) return 0;
  SongChart& chart = document_->Chart();
  // Read before the lock: a write in between leaves a generation that no later call matches.
  const std::uint32_t generation = chart.WriteGeneration();
  SongEndCache& c = songEnd_;
  // A hit needs an even generation, so a chart that does not count its writes is worked out anew
  // on each call. The lock is taken only on a miss.
  if (c.chart == &chart && c.tpq == tpq && c.generation == generation && (generation & 1) == 0) return c.ticks;
  std::shared_lock l(chart);
  // The end is the start of the measure after the last one: 40 measures of four quarters at 240
  // ticks per quarter end at 38400.
  c = {&chart, generation, tpq, chart.PosToTicks(ChartPos(chart.SongLength(), 0), tpq)};
  return c.ticks;
}

// ---- export

std::unique_ptr<CSmfPort> CAccompCore::CreateExportPort() {
  auto port = std::make_unique<CSmfPort>(240);
  port->SetContext(4, 4, 12000, 0);
  return port;
}

bool CAccompCore::RenderSongToSmf(CUniStream& stream) {
  if (!document_) return false;
  std::unique_ptr<CSmfPort> port = CreateExportPort();
  std::unique_ptr<RhythmPerformer> standIn = performerFactory_ ? performerFactory_() : nullptr;
  std::unique_ptr<CRhythmPerformer> guitar = standIn ? nullptr : std::make_unique<CRhythmPerformer>();
  CMidiPortClient* performer = standIn ? static_cast<CMidiPortClient*>(standIn.get()) : guitar.get();
  SongChart& chart = document_->Chart();
  auto setChart = [&](SongChart* c) {
    if (standIn) standIn->SetChart(c);
    else guitar->SetChart(chordChartOf(c));
  };
  // The port is opened and the performer has its port and chart before the transport starts, so
  // the first slice finds everything in place.
  port->Open(this, performer);
  performer->Attach(port.get(), this);
  setChart(&chart);
  port->TransportStart(0);
  performer->OnStart();
  std::int32_t end = 0;
  {
    // Held only to read the end. ProcessSlice takes the same lock itself, and one thread must not
    // hold it twice.
    std::shared_lock l(chart);
    end = chart.GetPatternsEndTicks(port->GetTicksPerQuarter());
  }
  // A context of its own keeps the live horizon and controller record apart, and makes processSong
  // work without the live caches.
  SliceContext c;  // no host input
  ProcessSlice(0, end, *port, c);
  performer->OnStop();
  port->TransportStop();
  const bool ok = port->WriteTo(stream) == kSmfOk;
  // The performer lets go of the chart before the port is closed; the result was taken before
  // that.
  setChart(nullptr);
  port->Close();
  return ok;
}

// ---- generation

void CAccompCore::Generate(std::int32_t from, std::int32_t thru, CMidiPort& port) {
  if (!IsConnected()) return;
  std::lock_guard gate(pair_.SecondGate());
  SliceContext& c = context_;
  idleSlices_.armed = false;
  Advance(from, thru, port);
  // A slice that follows directly on the last one starts after what was already played ahead. If 0
  // to 479 was played on to 599, the slice 480 to 959 begins at 600. The check against INT32_MAX
  // keeps the addition from overflowing.
  if (lastThru_ != kNoTick && c.horizon != kNoTick && from == lastThru_ + 1) {
    from = c.horizon == INT32_MAX ? INT32_MAX : c.horizon + 1;
    FlushInputUntil(from, c);
  }
  // The end the host asked for is kept, not the horizon, because the next slice is compared with
  // the host's own steps.
  lastThru_ = thru;
  c.horizon = c.horizon == kNoTick ? thru : std::max(c.horizon, thru);
  // The whole slice was already played ahead: with a horizon of 599, the slice 480 to 599 now
  // starts at 600 and has nothing left.
  if (from > c.horizon) return;
  ProcessSlice(from, thru, port, c);
  const std::int32_t source = rhythmSource_.load();
  // Later slices may take the short way only if this one found no pattern ahead, played no further
  // than its own end, and ran in song mode with neither real-time mode on. What was found is noted
  // for GenerateIdle to compare.
  if (idleSlicesAllowed_ && songQuiet_ && c.horizon == thru && (source == 0 || source == 1) &&
      auditionSource_ == kAuditionSong && !intRealTime_.load() && !extRealTime_.load())
    idleSlices_ = {true, songIdle_.chart, source, songIdle_.generation, songIdle_.tpq, port.GetTimeOffset()};
}

// Generate's steps for such a slice: the transport's check finds no jump, the input before the
// slice has passed (no pattern event lies ahead of the last slice), the song pass would find its
// idle cache again (same chart, ticks per quarter and offset; a later tick), and the port plays
// nothing through the slice's end; the input then passes as ProcessSlice passes it.
bool CAccompCore::GenerateIdle(std::int32_t from, std::int32_t thru, CMidiPort& port) {
  const IdleSlices& idle = idleSlices_;
  if (!idle.armed || !IsConnected() || !document_) return false;
  SliceContext& c = context_;
  // The slice must follow directly on one that played exactly to its end, and must move forward.
  if (lastThru_ == kNoTick || from != lastThru_ + 1 || c.horizon != lastThru_ || thru < from ||
      lastPosition_ == kNoTick || thru <= lastPosition_)
    return false;
  if (rhythmSource_.load() != idle.source || auditionSource_.load() != kAuditionSong || intRealTime_.load() ||
      extRealTime_.load())
    return false;
  const SongChart& chart = document_->Chart();
  const std::uint32_t generation = chart.WriteGeneration();
  if (&chart != idle.chart || generation != idle.generation || (generation & 1) != 0 ||
      std::max(1, port.GetTicksPerQuarter()) != idle.tpq || port.GetTimeOffset() != idle.offset ||
      !port.IdleThrough(thru))
    return false;
  // Nothing is changed before all the checks have passed, so after a false answer Generate can
  // still take the same slice.
  lastPosition_ = from;
  lastThru_ = thru;
  c.horizon = thru;
  // Source 0 flushes the input without a limit, source 1 only up to the end of the slice.
  FlushInputUntil(idle.source == 0 ? kNever : thru, c);
  return true;
}

void CAccompCore::EnterPattern(std::int32_t tick, SliceContext& c, CMidiPort& port, const void* pattern,
                               std::int32_t id) {
  // The id is compared along with the address, so another pattern that lies at the same address is
  // still noticed.
  if (c.pattern == pattern && c.patternId == id) return;
  c.pattern = pattern;
  c.patternId = id;
  c.patternFinished = false;
  mfx::MfxEvent e;
  ControllerResetTracker::Cursor cursor;
  // Takes back the controllers recorded from the earlier pattern, at the tick where the new one
  // begins and before its own events are queued. The cursor carries the place from one reset to
  // the next.
  while (c.tracker.NextReset(e, cursor)) {
    MidiShortMsg m;
    if (m.FromMfxEvent(e)) port.QueueNote({PackShortMsg(m), tick, kNever});
  }
}

void CAccompCore::queuePatternEvent(const mfx::MfxEvent& src, std::int32_t a, std::int32_t end,
                                    std::int32_t velocityOffset, CMidiPort& port, SliceContext& c) {
  mfx::MfxEvent e = src;
  // The horizon moves even for an event that is dropped below, as its tick has been taken care of.
  c.horizon = std::max(c.horizon, a);
  if (e.kind == mfx::MfxProgramChange) return;
  if (e.kind == mfx::MfxController && droppedController(e.data1)) return;
  // In MIDI a note-on with velocity 0 ends a note, hence the floor of 1. A velocity of 100 with an
  // offset of 40 becomes 127, and 20 with an offset of -30 becomes 1.
  if (e.kind == mfx::MfxNote) e.data2 = static_cast<std::uint8_t>(std::clamp(int(e.data2) + velocityOffset, 1, 127));
  // Input up to this tick goes first, so that it is not overtaken by the pattern event.
  FlushInputUntil(a, c);
  MidiShortMsg m;
  if (m.FromMfxEvent(e)) {
    // A note-on status with the channel in the low four bits: channel 2 gives 0x92.
    if (e.kind == mfx::MfxNote) m.status = static_cast<std::uint8_t>(0x90 | (e.channel & 0x0F));
    port.QueueNote({PackShortMsg(m), a, e.kind == mfx::MfxNote ? std::max(end, a) : kNever});
  }
  // Recorded so that EnterPattern can reset the controllers when the pattern changes.
  c.tracker.Record(e);
}

void CAccompCore::ProcessSlice(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c) {
  const bool buffered = !intRealTime_.load();
  songQuiet_ = false;
  // A fresh context, such as the export's, begins with its horizon at the end of the slice.
  if (c.horizon == kNoTick) c.horizon = thru;
  // One reading for the whole slice: a song loaded meanwhile takes effect at the next.
  const std::int32_t source = rhythmSource_.load();
  // Sources 0 and 1 play patterns; sources 0 and 2 pass the input through without a limit. Source
  // 1 flushes it only as far as playing gets.
  if ((source == 0 || source == 1) && document_) {
    if (auditionSource_ == kAuditionSong) processSong(from, thru, port, c, buffered);
    else processAudition(from, thru, port, c, buffered);
  }
  if (source == 0 || source == 2) {
    // No pattern plays with source 2. Entering the last one again under id 0 sends its controller
    // resets; on later slices the id already matches and nothing is sent.
    if (source == 2 && c.pattern) EnterPattern(from, c, port, c.pattern, 0);
    FlushInputUntil(kNever, c);
  }
  // The horizon, not thru, is the limit, since the passes above may have gone beyond the slice.
  port.PlayUntil(c.horizon, false);
  FlushInputUntil(c.horizon, c);
}

// Read under the chart's read lock: no write is under way and none begins before it is let go.
const std::vector<PatternRef>& CAccompCore::songRefs(const SongChart& chart) {
  SongRefsCache& c = songRefs_;
  const std::uint32_t generation = chart.WriteGeneration();
  if (c.chart == &chart && c.generation == generation && (generation & 1) == 0) return c.refs;
  // Filled in place; the returned list is good until the next call and while the chart's lock is
  // held.
  chart.PatternRefs(c.refs);
  c.chart = &chart;
  c.generation = generation;
  return c.refs;
}

void CAccompCore::processSong(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c, bool buffered) {
  const std::int32_t tpq = std::max(1, port.GetTicksPerQuarter());
  const std::int32_t off = port.GetTimeOffset();
  SongChart& chart = document_->Chart();
  // The port's offset is taken off to get a place on the chart, and added again to each pattern's
  // start.
  const std::int32_t at = clampI32(std::int64_t(from) - off);
  // Past every placed pattern of an unwritten chart: only the end of the patterns is left to see.
  // Read before the lock: a write in between leaves a generation that no later pass matches. Only
  // the generation pass keeps this (an export has a context of its own).
  const std::uint32_t generation = chart.WriteGeneration();
  SongIdleCache& idle = songIdle_;
  const bool keeps = &c == &context_;
  const bool seesEnd = buffered && c.patternFinished;
  // If no pattern ends after idle.from, none ends after a later tick either, so the pass can do
  // without lock and search.
  if (keeps && idle.chart == &chart && idle.generation == generation && (generation & 1) == 0 && idle.tpq == tpq &&
      at >= idle.from && (!seesEnd || idle.patternsEnd != kNoTick)) {
    if (seesEnd) {
      const std::int32_t e = clampI32(std::int64_t(idle.patternsEnd) + off);
      // The end of the patterns has not been passed yet, so playing runs on to it. That slice has
      // done something and does not count as quiet.
      if (e >= c.horizon) {
        c.horizon = e;
        port.PlayUntil(e, true);
        return;
      }
    }
    songQuiet_ = keeps;
    return;
  }
  // Held to the end of the pass, because the listed patterns belong to the chart.
  std::shared_lock lock(chart);
  std::vector<PatternRef> own;
  if (!keeps) chart.PatternRefs(own);
  const std::vector<PatternRef>& list = keeps ? songRefs(chart) : own;
  // The setting counts 240 ticks per quarter, so 240 becomes 480 at 480 ticks per quarter. At
  // least 1 keeps the gap loop moving.
  const std::int32_t step = std::max<std::int32_t>(1, clampI32(MulDiv64(stripHoleStep_, tpq, 240)));
  std::size_t i = FindPatternAtTicks(chart, list, at, tpq);
  // Remembered for the passes that follow. The end of the patterns is worked out only if it is
  // wanted now; kNoTick makes a later pass that wants it come here again.
  if (keeps && i == list.size())
    idle = {&chart, generation, tpq, at, seesEnd ? chart.GetPatternsEndTicks(tpq) : kNoTick};
  bool reachedEnd = true;
  while (i < list.size()) {
    const RhythmPattern* pattern = list[i].pattern;
    const std::int32_t s = chart.PosToTicks(list[i].start, tpq);
    const std::int32_t so = clampI32(std::int64_t(s) + off);
    // A pattern beyond the horizon is left for a later slice, unless the port says that more is
    // due.
    if (c.horizon < so && !port.IsDue(thru)) {
      reachedEnd = false;
      break;
    }
    if (!pattern || pattern->notes.events().empty()) {
      ++i;
      continue;
    }
    if (buffered) {
      // Through a gap before the pattern in steps, so performers and host events keep moving.
      const std::int32_t m = clampI32(std::int64_t(std::max(port.CurrentTick(), c.horizon)) + step);
      // With the horizon at 1000, a step of 240 and a pattern at 1920, this goes on to 1240, 1480
      // and 1720 for as long as the port wants more. The next step, 1960, would pass the start, so
      // the pattern is entered.
      if (so > c.horizon && so >= m) {
        c.horizon = std::max(c.horizon, m);
        FlushInputUntil(m, c);
        port.PlayUntil(m, false);
        continue;
      }
    }
    EnterPattern(so, c, port, pattern, pattern->GetPatternId());
    const PatternNoteList& notes = pattern->notes;
    const std::int64_t len = patternLength(*pattern, tpq);
    const std::int64_t bar = notes.GetBarLength(tpq);
    std::int32_t r = 0;
    auto it = notes.SeekRepeating(clampI32(std::int64_t(from) - so), tpq, r);
    for (;;) {
      if (it == notes.NotesEnd()) break;
      const std::int64_t t = notes.ScaleTicks(it->tick, tpq);
      // The notes repeat within the pattern, and r counts the rounds gone by: in round 2, with a
      // bar of 960, the note at 240 lies 2160 ticks into the pattern.
      const std::int64_t rel = r * bar + t;
      const std::int32_t a = clampI32(rel + so);
      auto takes = [&] { return (a <= c.horizon || port.IsDue(thru)) && rel < len; };
      if (!takes()) {
        if (!buffered) break;
        std::int32_t target = c.horizon;
        // The next event lies past the pattern's length, so the pattern is finished and playing
        // goes no further than its end.
        if (rel >= len) {
          c.patternFinished = true;
          target = std::min<std::int64_t>(target, so + len);
        }
        FlushInputUntil(target, c);
        port.PlayUntil(target, false);
        // Asked again because playing can change what the port says is due. If the event is still
        // not taken, the walk goes on with the next pattern.
        if (!takes()) break;
      }
      c.patternFinished = false;
      const mfx::MfxEvent& e = it->event;
      std::int64_t end = 0;
      if (e.kind == mfx::MfxNote) {
        const std::int64_t dur = std::max<std::int32_t>(e.duration, 0);
        // A note is cut at the pattern's end: with a length of 1920, a note at 1800 lasting 240
        // ends at 1920. The line after keeps the end from falling before the start.
        end = std::min<std::int64_t>(notes.ScaleTicks(it->tick + dur, tpq) + r * bar, len);
        end = std::max(end, rel);
      }
      queuePatternEvent(e, a, clampI32(end + so), pattern->velocityOffset, port, c);
      it = notes.NextEventRepeating(it, r);
    }
    ++i;
  }
  // Runs on to the end of the patterns only when the list is used up; a pattern still waiting
  // beyond the horizon has cleared reachedEnd.
  if (buffered && c.patternFinished && reachedEnd) {
    const std::int32_t e = clampI32(std::int64_t(chart.GetPatternsEndTicks(tpq)) + off);
    if (e >= c.horizon) {
      c.horizon = e;
      port.PlayUntil(e, true);
    }
  }
}

// Repeats one pattern along the whole song, whatever is placed on the chart. The looped seek and
// step give each event with the tick where its round began, and the song's end limits the notes as
// the pattern's end does in processSong.
void CAccompCore::processAudition(std::int32_t from, std::int32_t thru, CMidiPort& port, SliceContext& c,
                                  bool buffered) {
  const std::int32_t tpq = std::max(1, port.GetTicksPerQuarter());
  const std::int32_t off = port.GetTimeOffset();
  // This pointer keeps the pattern alive for the pass even if another is set meanwhile.
  auto pattern = GetAuditionPattern();
  if (!pattern || pattern->notes.events().empty()) return;
  SongChart& chart = document_->Chart();
  // The chart's timing is read throughout the loop, so the lock is held until the pass is over.
  std::shared_lock lock(chart);
  const std::int32_t E = clampI32(std::int64_t(chart.PosToTicks(ChartPos(chart.SongLength(), 0), tpq)) + off);
  EnterPattern(from, c, port, pattern.get(), pattern->GetPatternId());
  const PatternNoteList& notes = pattern->notes;
  PatternNoteList::const_iterator it;
  std::int32_t loopStart = 0;
  notes.SeekLooped(clampI32(std::int64_t(from) - off), tpq, chart, it, loopStart, true);
  std::int64_t lastExamined = from;
  for (int guard = 0; it != notes.NotesEnd() && guard < 1000000; ++guard) {
    const std::int64_t t = notes.ScaleTicks(it->tick, tpq);
    const std::int32_t a = clampI32(t + loopStart + off);
    // Kept to tell afterwards whether the walk got as far as the song's end.
    lastExamined = a;
    auto takes = [&] { return (a <= c.horizon || port.IsDue(thru)) && a < E; };
    if (!takes()) {
      if (!buffered) break;
      std::int32_t target = c.horizon;
      // Playing stops at the song's end even when the horizon lies beyond it.
      if (a >= E) target = std::min(target, E);
      FlushInputUntil(target, c);
      port.PlayUntil(target, false);
      if (!takes()) break;
    }
    const mfx::MfxEvent& e = it->event;
    std::int64_t end = 0;
    if (e.kind == mfx::MfxNote) {
      const std::int64_t dur = std::max<std::int32_t>(e.duration, 0);
      // A note still sounding at the song's end is cut there.
      end = std::min<std::int64_t>(notes.ScaleTicks(it->tick + dur, tpq) + loopStart + off, E);
      end = std::max<std::int64_t>(end, a);
    }
    queuePatternEvent(e, a, clampI32(end), pattern->velocityOffset, port, c);
    const std::int32_t before = loopStart;
    auto prev = it;
    notes.NextEventLooped(it, tpq, chart, loopStart);
    // If neither the event nor the round has moved, the same event would be queued again and
    // again, so the walk ends.
    if (it == prev && loopStart == before) break;
  }
  // Closes the song only when the walk met an event at or after its end and the horizon has not
  // gone past it.
  if (buffered && lastExamined >= E && E >= c.horizon) {
    c.horizon = E;
    port.PlayUntil(E, true);
  }
}

}  // namespace zk::accomp
