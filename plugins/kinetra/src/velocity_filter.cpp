/*
 * Maps the velocities of notes passing through a host MIDI plug-in and feeds the display that
 * shows them. Playback slices and live input both take their mapping from processor_, which is
 * swapped as a whole under stateLock_; the property page is called under pageLock_. A changed
 * mapping recomputes the statistics and notifies the page, and some changes also ask the host to
 * restart playback. Connect registers the filter and starts the display context; Disconnect stores
 * the last state and undoes the rest.
 */
#include "zk/kinetra/velocity_filter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "zk/kinetra/ids.h"
#include "zk/kinetra/tick_source.h"
#include "zk/reg/registry.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"
#include "zk/shared/registry_stream.h"

namespace zk::kinetra {
namespace {

// Process-wide: lock guards the list of connected filters, and integration lets the first Connect,
// and no later one, initialise the host integration.
struct Instances {
  std::mutex lock;
  std::vector<VelocityFilter*> filters;
  std::once_flag integration;
};
Instances& instances() {
  static auto* i = new Instances;  // outlives static filters at unload
  return *i;
}

// Note-on status for a display record: channel 3 gives 0x93. The mask keeps a channel above 15 out
// of the upper four bits.
std::uint16_t NoteStatus(std::uint8_t channel) { return static_cast<std::uint16_t>(0x90 | (channel & 0x0F)); }

}  // namespace

VelocityFilter::VelocityFilter() : FilterBase(CLSID_Kinetra, CLSID_KinetraPropPage) {
  InstallGuiTickSource();
  shared::FindHostWindows();
  // Every filter holds a processor from the start: the compressor, as last stored.
  SelectDefaultProcessor();
}

VelocityFilter::~VelocityFilter() {
  context_.Stop(0);
  if (connected_.load()) {
    // Released without Disconnect: no list may keep pointing at it.
    shared::HostPoll::disconnect(this);
    auto& inst = instances();
    std::lock_guard lock(inst.lock);
    std::erase(inst.filters, this);
  }
  std::lock_guard lock(stateLock_);
  // Others may still hold the processor through a shared pointer, so it must not keep pointing at
  // this filter.
  if (processor_) processor_->SetOwner(nullptr);
}

int VelocityFilter::ConnectedFilters() {
  std::lock_guard lock(instances().lock);
  return static_cast<int>(instances().filters.size());
}

// Hands out a shared copy: a caller can finish its work on the old processor even if install swaps
// in another meanwhile.
std::shared_ptr<VelocityProcessor> VelocityFilter::processor() const {
  std::lock_guard lock(stateLock_);
  return processor_;
}

std::shared_ptr<const VelocityMap> VelocityFilter::currentMap() {
  auto p = processor();
  return p ? p->map() : nullptr;
}

// Swaps under stateLock_, so a reader gets either the old processor or the new one with its owner
// already set. p must not be null. The old one is detached after the lock is released, then the
// statistics and the page follow the new map.
void VelocityFilter::install(std::shared_ptr<VelocityProcessor> p) {
  std::shared_ptr<VelocityProcessor> old;
  {
    std::lock_guard lock(stateLock_);
    old = std::move(processor_);
    processor_ = p;
    p->SetOwner(this);
  }
  if (old) old->SetOwner(nullptr);
  stats_.RecomputeOutput(*p->map());
  std::lock_guard lock(pageLock_);
  if (page_) {
    page_->ProcessorReplaced(p->fourcc());
    // The pair -2, -2 is no note; it is sent when the processor, its table or its audition has
    // changed.
    page_->NotePlayed(-2, -2);
  }
}

// ---- processor types and state

bool VelocityFilter::SelectProcessorType(std::int32_t fourcc) {
  // Refused before anything changes: an unknown type leaves bypass, settings and the current
  // processor as they are.
  if (!FindProcessorType(fourcc)) return false;
  SetBypass(false);
  // The settings keep one value per processor type. The current one is stored before the requested
  // one is read, so selecting the type already in use reads back what was just written.
  if (auto current = processor()) {
    shared::CUniRegistry value = settings().value(FourccToText(current->fourcc()));
    StreamSink sink(value);
    current->Save(sink);
  }
  std::unique_ptr<VelocityProcessor> made;
  {
    shared::CUniRegistry value = settings().value(FourccToText(fourcc));
    if (value.memory().size() > 0) {
      StreamSource source(value);
      made = ReadProcessor(source);
      // A damaged value, or one holding another type, gives the defaults.
      if (made && made->fourcc() != fourcc) made.reset();
    }
  }
  if (!made) made = CreateProcessor(fourcc);
  install(std::shared_ptr<VelocityProcessor>(std::move(made)));
  RestartHostPlayback();
  return true;
}

bool VelocityFilter::WriteState(shared::CUniStream& out) const {
  auto p = processor();
  return p && WriteFilterState(out, *p);
}

// A stream that cannot be read leaves the current processor in place.
bool VelocityFilter::ReadState(shared::CUniStream& in) {
  auto p = ReadFilterState(in);
  if (!p) return false;
  install(std::shared_ptr<VelocityProcessor>(std::move(p)));
  return true;
}

bool VelocityFilter::LoadLastState() {
  shared::CUniRegistry value = settings().value(kLastValue);
  if (value.memory().size() == 0) return false;
  return ReadState(value);
}

void VelocityFilter::SaveLastState() {
  shared::CUniRegistry value = settings().value(kLastValue);
  WriteState(value);
}

// The exchange yields the former state, so setting the state already in force does not restart
// playback.
bool VelocityFilter::SetBypass(bool on) {
  const bool old = bypass_.exchange(on);
  if (old != on) RestartHostPlayback();
  return old;
}

bool VelocityFilter::SetInstant(bool on) { return instant_.exchange(on); }

void VelocityFilter::ResetProcessor() {
  if (auto p = processor()) p->Reset();
  RestartHostPlayback();
}

// Does nothing unless instant mode is on and the host is playing; with host integration active,
// the track's document must be the active one too. The pending mark is set before the commands are
// posted, because BeginPlay consumes it to decide whether the histograms survive.
void VelocityFilter::RestartHostPlayback() {
  if (!instant_.load() || !playing_.load()) return;
  if (shared::HostIntegrationActive() && !track_.IsDocumentActive()) return;
  restartPending_.store(true);
  shared::PostHostCommand(mfx::kHostCommandRefresh);
  shared::PostHostCommand(mfx::kHostCommandRefresh);
}

// ---- IPersistStream

com::HRESULT VelocityFilter::Load(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream in(stream);
  if (!ReadState(in)) return com::E_FAIL;
  if (!connected_.load()) loaded_.store(true);
  return com::S_OK;
}

com::HRESULT VelocityFilter::Save(com::IStream* stream, com::BOOL) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream out(stream);
  return WriteState(out) ? com::S_OK : com::STG_E_WRITEFAULT;
}

com::HRESULT VelocityFilter::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  auto p = processor();
  *size = p ? static_cast<std::uint64_t>(FilterStateSize(*p)) : 0;
  return com::S_OK;
}

// ---- connection

com::HRESULT VelocityFilter::Connect(com::IUnknown* context) {
  auto& inst = instances();
  std::call_once(inst.integration, [] { shared::InitHostIntegration(settings().profile()); });
  // A missing value reads as 1, so instant mode is on unless 0 was stored.
  instant_.store(settings().number("Instant").value_or(1) != 0);
  if (context) {
    services_.publish(context);
    context->Release();
  }
  {
    std::lock_guard lock(inst.lock);
    // The others store their state first, so that LoadLastState below can pick up the settings of
    // a filter still connected. They share one value: with several filters, the last in the list
    // wins.
    for (auto* other : inst.filters)
      if (other != this) other->SaveLastState();
    // Connecting again does not list the filter twice.
    if (std::find(inst.filters.begin(), inst.filters.end(), this) == inst.filters.end()) inst.filters.push_back(this);
  }
  shared::HostPoll::connect(this);
  const reg::Profile& prof = settings().profile();
  context_.Init({prof.getInt("Undocumented", "BufSizeRt", 3000), prof.getInt("Undocumented", "BufSizeRt3E", 5000),
                 prof.getInt("Undocumented", "BufSizeRt3I", 5000)});
  context_.Start(1);
  connected_.store(true);
  // A state the host loaded before connecting is the project's: "Last" does not replace it.
  if (!loaded_.load()) LoadLastState();
  return com::S_OK;
}

com::HRESULT VelocityFilter::Disconnect() {
  {
    // The page goes first: with page_ null, notifications raised by the steps below reach nobody.
    std::lock_guard lock(pageLock_);
    if (page_) page_->DetachFilter();
    page_ = nullptr;
  }
  SaveLastState();
  // Taken before the context is stopped and ended, so the statistics keep the place where the host
  // stood.
  if (shared::HostIntegrationActive()) stats_.SetPosition(context_.CurrentHostTick(), context_.lastTickTime());
  context_.Stop(0);
  context_.Term();
  settings().setNumber("Instant", instant_.load() ? 1 : 0);
  services_.clear();
  shared::HostPoll::disconnect(this);
  {
    auto& inst = instances();
    std::lock_guard lock(inst.lock);
    std::erase(inst.filters, this);
  }
  // With the filter already off both lists, clearing this keeps the destructor from unregistering
  // it again.
  connected_.store(false);
  return FilterBase::Disconnect();
}

void VelocityFilter::SetPageLink(PageLink* link) {
  std::lock_guard lock(pageLock_);
  page_ = link;
}

// ---- playback

void VelocityFilter::findTrackIfUnknown() {
  // Runs for each slice and each input batch, so the search repeats until a track is found and
  // then stops.
  if (shared::HostIntegrationActive() && !track_.snapshot().found) track_.FindTrack(this, false);
}

com::HRESULT VelocityFilter::BeginPlay(std::int32_t, mfx::IHostEventQueue*) {
  if (shared::HostIntegrationActive()) track_.FindTrack(this, false);
  // A restart this filter asked for keeps the histograms.
  if (!restartPending_.exchange(false)) stats_.Reset();
  stats_.Start(-1);
  playing_.store(true);
  return com::S_OK;
}

com::HRESULT VelocityFilter::EndPlay(std::int32_t, mfx::IHostEventQueue*) {
  playing_.store(false);
  context_.EndPlay();
  return com::S_OK;
}

// Passes on each event it can read, with note velocities run through one table; other kinds of
// event stay unchanged. An event that cannot be read is dropped. A null queue or a failed count
// passes nothing on, and the host is still told S_OK.
com::HRESULT VelocityFilter::ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                           mfx::IHostEventQueue* out) {
  if (!in || !out) return com::S_OK;
  findTrackIfUnknown();
  // A slice without length still passes its events on, mapped, with no display record.
  TimedNoteQueue* queue = from < thru ? context_.BeginSlice(from, thru, true) : nullptr;
  std::int32_t count = 0;
  if (com::FAILED(in->GetCount(&count))) return com::S_OK;
  // One mapping for the whole slice, looked up at its first note.
  const std::array<std::uint8_t, 256>* out8 = nullptr;
  // Display records go to the queue in batches, one lock each.
  std::array<NoteRecord, 128> batch;
  std::size_t held = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    mfx::MfxEvent e;
    if (com::FAILED(in->GetAt(i, &e))) continue;
    if (e.kind == mfx::MfxNote) {
      // Kept before the mapping overwrites it. The clamp serves the display record alone: a
      // velocity of 0 is recorded as 1, while the table is indexed with the raw value.
      const std::uint16_t vin = std::clamp<std::uint16_t>(e.data2, 1, 127);
      if (!out8) out8 = &velocityTable();
      e.data2 = (*out8)[e.data2];
      if (queue) {
        batch[held++] = {NoteStatus(e.channel), e.data1, e.data2, vin, e.time, 0};
        // Emptied as soon as it is full, so held never runs past the end. Of 300 notes, two
        // batches of 128 go out here and the remaining 44 after the loop.
        if (held == batch.size()) {
          queue->InsertMany(batch.data(), held);
          held = 0;
        }
      }
    }
    out->Add(&e);
  }
  if (queue && held) queue->InsertMany(batch.data(), held);
  return com::S_OK;
}

// Returns the cached table, refilled when the mapping version or the bypass flag differs from the
// last fill. The reference outlives the lock and its entries change at the next refill, so a
// caller must be done with it before calling again.
const std::array<std::uint8_t, 256>& VelocityFilter::velocityTable() {
  const bool bypassed = bypass_.load();
  std::lock_guard lock(stateLock_);
  // The version is read before the mapping: a change in between only refills the table once more.
  const std::uint64_t version = processor_->mappingVersion();
  if (version == velocityTableVersion_ && bypassed == velocityTableBypass_) return velocityTable_;
  velocityTableVersion_ = version;
  velocityTableBypass_ = bypassed;
  auto& out = velocityTable_;
  if (bypassed) {
    // Bypass gets an identity table, which spares the slice loop a second path.
    for (std::size_t v = 0; v < out.size(); ++v) out[v] = static_cast<std::uint8_t>(v);
    return out;
  }
  const NoteMapper map = processor_->Mapper();
  for (std::size_t v = 0; v < out.size(); ++v) out[v] = static_cast<std::uint8_t>(map(static_cast<std::int32_t>(v)));
  return out;
}

com::HRESULT VelocityFilter::ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  if (!in || !out) return com::S_OK;
  findTrackIfUnknown();
  std::int32_t count = 0;
  if (com::FAILED(in->GetCount(&count))) return com::S_OK;
  const bool bypassed = bypass_.load();
  // One mapper serves the whole batch. The lock covers the lookup, not the calls, and a processor
  // installed meanwhile is picked up by the next batch.
  const NoteMapper map = [&] {
    std::lock_guard lock(stateLock_);
    return processor_->Mapper();
  }();
  for (std::int32_t i = 0; i < count; ++i) {
    mfx::MfxInputRecord r;
    if (com::FAILED(in->GetAt(i, &r))) continue;
    // In MIDI a note-on with velocity 0 is a note-off, so it passes unmapped and unrecorded. The
    // channel is masked away: 0x93 matches as 0x90.
    if ((r.status() & 0xF0) == 0x90 && r.data2() > 0) {
      const std::uint8_t vin = r.data2();
      if (!bypassed) r.setData2(static_cast<std::uint8_t>(map(vin)));
      // Recorded in bypass too, then with equal output and input velocities.
      context_.PushLive({r.status(), r.data1(), r.data2(), std::min<std::uint16_t>(vin, 127), 0, 0});
    }
    out->Add(&r);
  }
  return com::S_OK;
}

// ---- display side

bool VelocityFilter::integrationActive() const { return shared::HostIntegrationActive(); }

std::int32_t VelocityFilter::hostNowTime() {
  auto* host = shared::HostIntegration();
  return host ? host->nowTime() : -1;
}

// A negative time counts as no open document, as does missing integration.
bool VelocityFilter::hostDocumentOpen() {
  auto* host = shared::HostIntegration();
  return host && host->nowTime() >= 0;
}

bool VelocityFilter::transportText(std::string& text) {
  auto* host = shared::HostWindows();
  return host && (host->positionText(text) || host->transportText(text));
}

// 0 stands for unknown, when there is no tempo service to ask.
std::int32_t VelocityFilter::ticksPerQuarter() {
  const auto t = services_.tempo();
  return t ? t->TicksPerQuarter() : 0;
}

void VelocityFilter::notifyPage(std::int32_t wParam, std::int32_t lParam) {
  std::lock_guard lock(pageLock_);
  if (page_) page_->NotePlayed(wParam, lParam);
}

// The output histogram is rebuilt through the new table, so notes already counted show where they
// would land now.
void VelocityFilter::TablePublished(const VelocityProcessor& p) {
  stats_.RecomputeOutput(*p.map());
  notifyPage(-2, -2);
}

void VelocityFilter::ShowParameterValue(std::int32_t index, std::int32_t value) {
  std::lock_guard lock(pageLock_);
  if (page_) page_->ParameterValue(index, value);
}

void VelocityFilter::AuditionChanged(const VelocityProcessor&) { notifyPage(-2, -2); }

}  // namespace zk::kinetra
