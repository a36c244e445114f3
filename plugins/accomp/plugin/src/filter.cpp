// The accompaniment filter and its core's host-side operations.
#include "zk/accomp/plugin/accomp_filter.h"

#include <algorithm>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/app/host_link.h"
#include "zk/accomp/engine/core_notice.h"
#include "zk/accomp/plugin/ui_events.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/host_integration.h"

namespace zk::accomp {

using namespace com;

namespace {
// Both hooks start null and can be set while other calls read them, so each reader loads the
// pointer once into a local, tests it and calls through that copy.
std::atomic<UiEventDispatcher> g_dispatcher{nullptr};
std::atomic<UiTargetCheck> g_targetCheck{nullptr};

// The core's messages wait for the window thread's event loop.
bool postToWindowThread(std::function<void()>& task) { return frame::postToWindowThread(std::move(task)); }

// Every track whose song misses library patterns meets the same cause: one warning.
void postMissingPatterns() { PostCoreNotice(kMissingPatternsText, &ShowMissingPatternsWarning); }
}  // namespace

void SetUiEventDispatcher(UiEventDispatcher d) { g_dispatcher = d; }
void SetUiTargetCheck(UiTargetCheck c) { g_targetCheck = c; }

// ---- HostInputCursor

void HostInputCursor::Reset(mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  in_ = in;
  out_ = out;
  index_ = 0;
  count_ = 0;
  // No queue, a failed count and a negative count all become an empty queue, which leaves the rest
  // of the cursor with a single end test.
  if (!in_ || FAILED(in_->GetCount(&count_)) || count_ < 0) count_ = 0;
  // current_ is read ahead for index_, so PassUntil can compare its time before passing it on. A
  // read that fails moves index_ to the end, which finishes the input early instead of leaving an
  // unread event in current_.
  if (index_ < count_ && FAILED(in_->GetAt(0, &current_))) index_ = count_;
}

// The limit is inclusive. With events at 10, 20 and 30 and a tick of 20, the first two pass and
// the third waits in current_ for the next call. The loop stops at the first later event, so it
// relies on a queue in time order. Without an output queue the events are still consumed.
void HostInputCursor::PassUntil(std::int32_t tick) {
  while (index_ < count_ && current_.time <= tick) {
    if (out_) out_->Add(&current_);
    ++index_;
    if (index_ < count_ && FAILED(in_->GetAt(index_, &current_))) index_ = count_;
  }
}

// ---- CFilterCore

void CFilterCore::OnStart(std::int32_t tick) {
  if (!IsConnected()) return;
  // ProcessEvents holds the same gate for its whole slice, so the two port clocks and the core
  // change together between slices. The clocks move first, which means the core's own start
  // already finds both ports at the new tick.
  std::lock_guard gate(GetPerformerPair().SecondGate());
  filter_.RtPort().TransportStart(tick);
  filter_.HostPort().TransportStart(tick);
  CAccompCore::OnStart(tick);
}

void CFilterCore::OnLoop(std::int32_t tick) {
  if (!IsConnected()) return;
  std::lock_guard gate(GetPerformerPair().SecondGate());
  filter_.RtPort().TransportLoop(tick);
  filter_.HostPort().TransportLoop(tick);
  CAccompCore::OnLoop(tick);
}

void CFilterCore::OnStop() {
  if (!IsConnected()) return;
  // The ports stop before the core handles the stop, in the same order as for start and loop.
  std::lock_guard gate(GetPerformerPair().SecondGate());
  filter_.RtPort().TransportStop();
  filter_.HostPort().TransportStop();
  CAccompCore::OnStop();
}

// The live input shares the ring's producer lock with the performers' audition commands.
void CFilterCore::PutRealTimeMessage(std::uint32_t message) {
  if (IsConnected()) PutImmediateInput(UnpackShortMsg(message));
}

// The low byte of the event is its kind. Kind 5 is queued without a test; any other kind needs an
// installed check that accepts it, and is dropped when no check is set. Kind 4 is put one tick
// later, so with tick 480 it is queued at 481, behind other kinds queued for 480.
void CFilterCore::QueueHostMessage(std::uint32_t event, std::int32_t tick) {
  const UiTargetCheck check = g_targetCheck.load();
  const std::uint32_t kind = event & 0xFF;
  if (kind != 5 && !(check && check(this, event))) return;
  filter_.RtPort().QueueTimedMessage(event, kind == 4 ? tick + 1 : tick);
}

void CFilterCore::PostUiEvent(std::uint32_t event) {
  if (const UiEventDispatcher d = g_dispatcher.load()) d(this, event);
}

// Host input up to the tick goes out before the port plays its own queued events up to the same
// tick, so at equal times the input comes first.
void CFilterCore::FlushInputUntil(std::int32_t tick, SliceContext& c) {
  HostInputCursor* cursor = c.cursor;
  if (!cursor) return;
  cursor->PassUntil(tick);
  // With kNever the call only drains the host's input; the port must not be played on to a time
  // without end.
  if (tick == kNever) return;
  CMidiPort* port = ExternalRealTime() ? cursor->rtPort : cursor->hostPort;
  if (port) port->PlayUntil(tick, false);
}

// The context borrows the core's single cursor, so each flush in a slice goes on where the last
// one stopped.
void CFilterCore::BindSliceContext(SliceContext& c) {
  c.cursor = &cursor_;
  cursor_.rtPort = &filter_.RtPort();
  cursor_.hostPort = &filter_.HostPort();
}

// With host integration the refresh needs a host document and an active track document; without
// it, running playback is enough. Otherwise nothing is posted.
void CFilterCore::RefreshHostPlayback() {
  mfx::IHostIntegration* host = shared::HostIntegration();
  if (host) {
    if (!filter_.HasHostDocument() || !filter_.trackInfo().IsDocumentActive()) return;
  } else if (!IsPlaying()) {
    return;
  }
  // The command goes out twice, the same pair that brackets the move in SendThroughHostTrack, here
  // with nothing between the two.
  shared::PostHostCommand(mfx::kHostCommandRefresh);
  shared::PostHostCommand(mfx::kHostCommandRefresh);
}

// The refresh commands bracket the move; all three go through the host's queue, in order.
// True only when the host's position was moved.
bool CFilterCore::SendThroughHostTrack(std::int32_t tick) {
  if (!IsHostIntegrationActive()) return false;
  // Read once, so that the commands before and after the move stay paired even if the document
  // state changes meanwhile.
  const bool document = filter_.HasHostDocument();
  if (document) shared::PostHostCommand(mfx::kHostCommandRefresh);
  bool located = false;
  if (filter_.TrackKnown()) {
    if (mfx::IHostIntegration* host = shared::HostIntegrationV2()) {
      host->locate(tick);
      located = true;
    }
  }
  if (document) shared::PostHostCommand(mfx::kHostCommandRefresh);
  return located;
}

// Builds a file port whose meter, tempo and offsets match the start of the host's song. Without
// both a clock and a meter service the defaults set here stand: 4/4 and a tempo value of 12000.
std::unique_ptr<CSmfPort> CFilterCore::CreateExportPort() {
  auto port = std::make_unique<CSmfPort>(240);
  std::int32_t numerator = 4, denominator = 4, tempo = 12000;
  mfx::IHostTempoClock* clock = filter_.TempoClock();
  mfx::IHostMeterService* meter = filter_.MeterService();
  if (clock && meter) {
    std::int32_t power = 2, start = 0, firstMeasure = 0;
    // The meter service gives the denominator as a power of two: a power of 3 becomes 1 << 3, or
    // 8. The clamp to 0 through 6 keeps the shift valid and the result at 64 or less. If the call
    // fails, the denominator stays 4.
    if (com::SUCCEEDED(meter->GetMeterAt(meter->MeterIndexAt(0), &firstMeasure, &numerator, &power)))
      denominator = 1 << std::clamp(power, 0, 6);
    // The failed call was given the address of tempo, so the default is written again rather than
    // trusting what is left there.
    if (com::FAILED(clock->GetTempoAt(clock->TempoIndexAt(0), &start, &tempo))) tempo = 12000;
  }
  port->SetContext(numerator, denominator, tempo, 0);
  const shared::TrackValues v = filter_.trackInfo().snapshot();
  const std::int32_t keyOffset = filter_.TrackKnown() ? filter_.TrackKeyOffset() : v.keyOffset;
  const std::int32_t velocityOffset = filter_.TrackKnown() ? filter_.TrackVelocityOffset() : v.velocityOffset;
  // Signed offsets travel as single bytes in two's complement, so a key offset of -12 is passed as
  // 244. The time offset has no fallback in the snapshot and is 0 while the track is unknown.
  port->SetTrackOffsets(static_cast<std::uint8_t>(keyOffset), static_cast<std::uint8_t>(velocityOffset),
                        filter_.TrackKnown() ? filter_.TrackTimeOffset() : 0);
  return port;
}

std::int32_t CFilterCore::GetHostTempo() { return filter_.RtPort().GetTempoBpm(); }

void CFilterCore::GetHostMeter(std::int32_t& numerator, std::int32_t& denominator) {
  filter_.RtPort().GetMeter(numerator, denominator);
}

// ---- CAccompFilter

CAccompFilter::CAccompFilter(CoreOptions options)
    : CMfxFilterBase(CLSID_AccompFilter, CLSID_AccompFilterPage, &core_),
      core_(*this, std::move(options)),
      rtPort_(true, true, this),
      hostPort_(false, this) {
  // The application object is fetched before the hooks are set. Both hooks are set through free
  // functions, with the same addresses for each filter.
  PluginApp::Instance();
  SetCoreMessagePoster(&postToWindowThread);
  SetMissingPatternsNotice(&postMissingPatterns);
}

CAccompFilter::~CAccompFilter() {
  // Disconnecting here lets the ports and the core shut down in order while all members still
  // exist.
  if (live_) Disconnect();
}

// The base connects first because it supplies the clock and the meter service. Then the ports are
// tied to the core and its two performers, and the core is connected to the ports. If the core
// refuses, the steps are undone and the base is disconnected, so a failed call leaves nothing half
// open.
HRESULT CAccompFilter::Connect(IUnknown* context) {
  const HRESULT hr = CMfxFilterBase::Connect(context);
  if (FAILED(hr)) return hr;
  // Plain pointers borrowed from the base's services. The failure path below and Disconnect set
  // them back to null.
  tempoRaw_ = tempoClock().get();
  meterRaw_ = meterService().get();
  rtPort_.Init(&core_, &core_.GetPerformerPair().First(), IsHostIntegrationActive());
  hostPort_.Open(&core_, &core_.GetPerformerPair().Second());
  if (!core_.Connect(&rtPort_, &hostPort_)) {
    rtPort_.Close();
    hostPort_.Close();
    tempoRaw_ = nullptr;
    meterRaw_ = nullptr;
    CMfxFilterBase::Disconnect();
    return E_FAIL;
  }
  rtPort_.Start();
  hostPort_.Start();
  InstallUiEventDispatch();
  UiTargetsOf(&core_);
  notifier_ = std::make_unique<QtCoreNotifier>(&core_);
  core_.SetNotifier(notifier_.get());
  // Set last, because the transport, input and slice calls test this flag and would otherwise
  // reach a core whose ports or notifier are not ready.
  live_ = true;
  return S_OK;
}

HRESULT CAccompFilter::Disconnect() {
  // The exchange lets one caller run the teardown. It also clears the flag before anything is
  // taken down, so calls that arrive from here on find the filter not live and leave the core
  // alone.
  if (!live_.exchange(false)) return CMfxFilterBase::Disconnect();
  // The frame closes; the host's window stays.
  DropUiTargets(&core_);
  // The core lets go of the notifier before it is destroyed and so cannot call a dead object.
  core_.SetNotifier(nullptr);
  notifier_.reset();
  // The ports stop first, while the core still exists, and are closed only after the core has
  // closed and the base has disconnected.
  rtPort_.Stop();
  hostPort_.Stop();
  core_.Close();
  const HRESULT hr = CMfxFilterBase::Disconnect();
  rtPort_.Close();
  hostPort_.Close();
  hostPort_.SetOutQueue(nullptr);
  tempoRaw_ = nullptr;
  meterRaw_ = nullptr;
  return hr;
}

// Outside a connection the transport and live input calls do nothing.
HRESULT CAccompFilter::BeginPlay(std::int32_t tick, mfx::IHostEventQueue* out) {
  if (!live_) return S_OK;
  hostPort_.SetOutQueue(out);
  return CMfxFilterBase::BeginPlay(tick, out);
}

HRESULT CAccompFilter::LoopPlay(std::int32_t restartTick, std::int32_t stopTick, mfx::IHostEventQueue* out) {
  if (!live_) return S_OK;
  // The queue and the stop tick reach the port before the base handles the jump, so the port
  // already knows where the old pass ends when the clock goes back to restartTick.
  hostPort_.SetOutQueue(out);
  hostPort_.SetStopTick(stopTick);
  return CMfxFilterBase::LoopPlay(restartTick, stopTick, out);
}

HRESULT CAccompFilter::EndPlay(std::int32_t tick, mfx::IHostEventQueue* out) {
  if (!live_) return S_OK;
  hostPort_.SetOutQueue(out);
  hostPort_.SetStopTick(tick);
  return CMfxFilterBase::EndPlay(tick, out);
}

// The sum is made in 64 bits and then clamped. A song end near INT32_MAX plus an offset of 960
// stays at INT32_MAX instead of wrapping to a negative tick.
std::int32_t CAccompFilter::SongEnd() {
  const std::int32_t offset = TrackKnown() ? TrackTimeOffset() : 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t(core_.SongEndTicks(hostPort_.GetTicksPerQuarter())) + offset, INT32_MIN, INT32_MAX));
}

// A slice takes one of four ways: straight through when not live, the idle shortcut, an early end
// when the window check refuses it, or full generation. All of them return S_OK to the host.
HRESULT CAccompFilter::ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                     mfx::IHostEventQueue* out) {
  // Outside a connection the input passes unchanged and the core is not touched.
  if (!live_) {
    HostInputCursor pass;
    pass.Reset(in, out);
    pass.PassUntil(kNever);
    return S_OK;
  }
  // The host slice's span of the port (its clock moves at the span's end) against the transport
  // calls, which take the same gate.
  std::lock_guard gate(core_.GetPerformerPair().SecondGate());
  // A slice after an idle one, where the window check would only pass it (a forward window with
  // the track known) and no dialog asks for a mode: when nothing is due, the input passes and the
  // port's clock moves without the steps.
  if (core_.IdleSlicesArmed() && from < thru && frameInDialog.load() == 0 &&
      (!IsHostIntegrationActive() || TrackKnown())) {
    hostPort_.SetOutQueue(out);
    // The cursor is set before the idle try, which passes the input through it. If the try returns
    // false, the full path resets the cursor to the start of the same queue, so false must mean
    // that no input has been passed yet.
    core_.Cursor().Reset(in, out);
    if (core_.GenerateIdle(from, thru, hostPort_)) return S_OK;
  }
  // The guard ends the slice on each return below, including the early ones. It is declared after
  // the idle shortcut, which therefore runs without opening a slice on the port.
  struct SliceScope {
    CHostQueuePort& port;
    explicit SliceScope(CHostQueuePort& p) : port(p) { port.BeginSlice(); }
    ~SliceScope() { port.EndSlice(); }
  } scope(hostPort_);
  const std::int32_t songEnd = SongEnd();
  const std::int32_t r = CheckWindow(from, thru, songEnd);
  if (r < 0) return S_OK;
  // A negative result has already ended the slice. A positive one, or a frame inside a dialog,
  // switches both real-time modes off before the port is chosen, so this slice is generated to the
  // host's port.
  if (frameInDialog.load() == 1 || r != 0) {
    core_.SetExternalRealTime(false);
    core_.SetRealTimeMode(false);
  }
  hostPort_.SetOutQueue(out);
  // Cleared ahead of each full slice, so a true value in the test after Generate was set after
  // this point.
  core_.SetExternalRealTime(false);
  core_.Cursor().Reset(in, out);
  CMidiPort& port = core_.InternalRealTime() ? static_cast<CMidiPort&>(rtPort_) : static_cast<CMidiPort&>(hostPort_);
  core_.Generate(from, thru, port);
  if (core_.ExternalRealTime() || core_.InternalRealTime()) {
    // The song end is asked for again instead of reusing songEnd, so a length that changed during
    // generation counts.
    const std::int32_t end = SongEnd();
    if (from > end) return S_OK;
    mfx::MfxEvent e;
    // The event stays inside both the slice and the song: with thru at 1920 and the song end at
    // 1800 it is placed at 1800. A slice that starts after the end has returned already.
    e.time = std::min(thru, end);
    e.port = GetOutputPort();
    // The parameter counts channels from 1 and the event from 0: 10 becomes 9. A value of 0 gives
    // -1, which max raises to channel 0.
    e.channel = static_cast<std::uint8_t>(std::max(0, core_.GetParam(kParamOutputChannel) - 1) & 0x0F);
    e.kind = mfx::MfxKeyAftertouch;
    e.data1 = 0;
    e.data2 = 0;
    if (out) out->Add(&e);
  }
  return S_OK;
}

HRESULT CAccompFilter::ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  if (!live_) return S_OK;
  return CMfxFilterBase::ProcessMidiInput(in, out);
}

// The port parameter counts from 1. Values of 0 and 1 both give port 0, and 3 gives port 2.
std::uint8_t CAccompFilter::GetOutputPort() {
  return static_cast<std::uint8_t>(std::max(core_.GetParam(kParamOutputPort), 1) - 1);
}

// Copies the host track's channel and port into the parameters, shifting from a count from 0 to a
// count from 1. A negative channel becomes 0 and is stored as 1; a port is held to 0 through 255
// and stored as 1 through 256, which GetOutputPort turns back.
void CAccompFilter::SyncTrackParams() {
  if (!live_) return;
  CParamSet* set = core_.GetParamSet();
  if (!set) return;
  const shared::TrackValues v = trackInfo().snapshot();
  std::int32_t channel = v.channel;
  if (channel < 0) channel = 0;
  set->SetValue(kParamOutputChannel, channel + 1, true);
  set->SetValue(kParamOutputPort, std::clamp(v.port, 0, 255) + 1, true);
}

HRESULT CAccompFilter::QueryInterface(REFIID iid, void** out) {
  if (out && iid == mfx::IID_IMfxKeyNames) {
    *out = static_cast<mfx::IMfxKeyNames*>(this);
    // The caller receives its own reference, as COM requires. A null out is left to the base's
    // handling.
    AddRef();
    return S_OK;
  }
  return CMfxFilterBase::QueryInterface(iid, out);
}

bool CAccompFilter::BuildKeyNames(std::int32_t index, const mfx::KeyNameTable& tmpl) {
  if (!live_ || core_.GetPerformerPair().HasStandIns()) return false;
  return core_.GetPerformerPair().Guitar().First().BuildKeyNames(index, tmpl);
}

const mfx::KeyNameTable* CAccompFilter::GetKeyNameTable() {
  return &core_.GetPerformerPair().Guitar().First().GetKeyNameTable();
}

HRESULT CAccompFilter::OnHostNote(std::uint32_t message, std::int32_t tick) {
  if (!live_) return S_FALSE;
  // A tick of 0 means no cue: the note is then played without moving the performers first.
  if (tick != 0) core_.GetPerformerPair().CueToTick(tick);
  core_.PutRealTimeMessage(message);
  return S_OK;
}

HRESULT CAccompFilter::IsDirty() { return core_.IsDirty() ? S_OK : S_FALSE; }

HRESULT CAccompFilter::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  accomp::CUniIStream s(stream);
  return core_.LoadDocument(s) ? S_OK : STG_E_READFAULT;
}

HRESULT CAccompFilter::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  // The document is serialized in memory and handed to the host's stream in one write, which
  // succeeds only if the full length is taken.
  std::vector<std::uint8_t> bytes;
  ByteArrayStream b(bytes);
  core_.SaveDocument(b, clearDirty != 0);
  accomp::CUniIStream s(stream);
  const std::int32_t n = static_cast<std::int32_t>(bytes.size());
  return s.Write(bytes.data(), n) == n ? S_OK : STG_E_WRITEFAULT;
}

HRESULT CAccompFilter::GetSizeMax(std::uint64_t* size) {
  if (!size) return E_POINTER;
  // The plain base stream serves as a counter: a full save runs against it and only the number of
  // bytes is used. The false argument keeps the dirty state, since nothing was really saved.
  shared::CUniStream counter;
  core_.SaveDocument(counter, false);
  *size = static_cast<std::uint64_t>(counter.bytesWritten());
  return S_OK;
}

// ---- host link

bool CAccompFilter::IntegrationActive() { return IsHostIntegrationActive(); }
bool CAccompFilter::HasHostDocument() { return trackInfo().IsDocumentActive(); }
bool CAccompFilter::TrackKnown() { return trackInfo().Found(); }
std::int32_t CAccompFilter::TrackTimeOffset() { return trackInfo().TimeOffset(); }
std::int32_t CAccompFilter::TrackKeyOffset() { return trackInfo().snapshot().keyOffset; }
std::int32_t CAccompFilter::TrackVelocityOffset() { return trackInfo().snapshot().velocityOffset; }
bool CAccompFilter::TrackMuted() { return trackInfo().IsTrackMuted(); }
// A negative index is reported as 0.
std::int32_t CAccompFilter::EffectBinIndex() { return std::max(0, trackInfo().snapshot().filterIndex); }

std::int32_t CAccompFilter::NowTime() {
  mfx::IHostIntegration* host = shared::HostIntegration();
  return host ? host->nowTime() : 0;
}

std::size_t CAccompFilter::PositionText(char* out, std::size_t size) {
  mfx::IHostIntegration* host = shared::HostIntegration();
  std::string text;
  if (!host || !out || size == 0 || !host->positionText(text)) return 0;
  // One byte is kept for the terminator. With a buffer of 8 and a text of 12 characters, 7 are
  // copied, out[7] is the zero and 7 is returned. When 0 is returned by the test above, the buffer
  // has not been written.
  const std::size_t n = std::min(text.size(), size - 1);
  text.copy(out, n);
  out[n] = '\0';
  return n;
}

std::int32_t CAccompFilter::OutputPortHandle() { return trackInfo().GetPortHandle(); }

// Both are calls of the integration's version 2.
bool CAccompFilter::SendShortMessage(std::uint32_t message, std::int32_t) {
  mfx::IHostIntegration* host = shared::HostIntegrationV2();
  return host && host->sendShortMessage(this, message);
}

void CAccompFilter::OpenDocument(const std::string& path) { PluginApp::Instance().OpenDocumentFile(path); }

}  // namespace zk::accomp
