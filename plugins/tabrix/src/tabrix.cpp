/*
 * Runs the filter for its host: it plays the slices into the host's event queue, passes other
 * events on and switches pads when a remote key arrives. Playing and input calls are bracketed by
 * beginSlice and endSlice, and Emit has a queue to write to only between them. mutex_ guards the
 * slices, views, drum map and host connection, while the output and the remote key range are
 * number pairs in single atomics. Calls that enter the host's own windows or the live list are
 * made after that lock is released.
 */
#include "zk/tabrix/tabrix.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "zk/mfx/host_integration.h"
#include "zk/seed.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/text_table.h"
#include "zk/shared/warning_dlg.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/settings.h"
#include "zk/ui/messages.h"

namespace zk::tabrix {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr shared::TextEntry kTexts[] = {
    {kOfflineWarningId,
     "Tabrix is not simply an effect being applied to selected MIDI events in Edit (\"off-line\") mode. It is "
     "the full-featured real time MIDI plug-in for creating and playing drum loops and can be properly used only "
     "as Real-Time Effect assigned to a Cakewalk track.\n\nYou can assign Tabrix plug-in in Effects field of "
     "Cakewalk MIDI track.\n\nFor details see \"Using Real-Time Effects\" in Cakewalk Help."},
};

// Set folders of slices 5 down to 0.
constexpr const char* kSets[kSliceCount] = {"1.Bass Drum\\", "2.Snare Drum\\", "3.Hi-Hat_Ride\\",
                                            "4.Perc1\\",     "5.Perc2\\",      "6.Perc3\\"};

// The cut to 32 bits wraps after about 49.7 days, which does no harm as the value only seeds the
// random numbers.
std::uint32_t millisecondClock() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// '\' of a stored name as the file system's separator.
std::string toFsPath(const std::string& s) {
  std::string r = s;
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// All three subfolders must exist and the folder itself must be writable. An error while looking
// counts as a missing folder.
bool holdsLayout(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const char* sub : {"Patterns", "Loops", "DrumMaps"})
    if (!std::filesystem::is_directory(dir / sub, ec)) return false;
  return ::access(dir.c_str(), W_OK) == 0;
}

}  // namespace

// A zero divisor gives 0, and a result beyond 32 bits is held at the limit: 3000000000 becomes
// 2147483647.
std::int32_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c == 0) return 0;
  const std::int64_t v = zk::MulDiv64(a, b, c);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Prefers the installed folder if it is complete and writable, and otherwise fills a folder of the
// user's from it. If that fails, the user's folder is still chosen when it was complete before,
// and the installed one when it was not.
std::filesystem::path dataFolderFor(const std::filesystem::path& libraryDir) {
  const std::filesystem::path installed = libraryDir / kDataFolderName;
  if (holdsLayout(installed)) return installed;
  const std::filesystem::path user = zk::userDataFolder(kDataFolderName);
  if (user.empty()) return installed;
  std::error_code ec;
  // Taken before seeding, which can itself create the folders; asked afterwards, it could no
  // longer tell whether the user had them already.
  const bool held = holdsLayout(user);
  const zk::SeedResult seeded = zk::seedFolder(installed, user);
  if (!seeded.ok() && held) {
    // The user's patterns stay in use; only a file that was missing or damaged could not be copied.
    zk::ui::warning(kAppName, "Some of the patterns, drum maps and loops could not be copied to " + user.string() +
                                  ": " + seeded.error + ".");
  } else if (!seeded.ok()) {
    zk::ui::warning(kAppName, "The patterns, drum maps and loops could not be copied to " + user.string() + ": " +
                                  seeded.error + ".\nThe installed ones in " + installed.string() + " are used.");
    return installed;
  }
  // Makes up for subfolders the seeding left out. Passing ec keeps a failure from throwing.
  for (const char* sub : {"Patterns", "Loops", "DrumMaps"}) std::filesystem::create_directories(user / sub, ec);
  return user;
}

// The three subfolder paths are built from dataFolder_, so it must be declared before them in the
// class.
Tabrix::Tabrix(std::filesystem::path dataFolder)
    : dataFolder_(std::move(dataFolder)),
      patternsFolder_(dataFolder_ / "Patterns"),
      loopsFolder_(dataFolder_ / "Loops"),
      drumMapsFolder_(dataFolder_ / "DrumMaps") {
  rand_.srand(millisecondClock());
  HostIntegration::Start();
  for (auto& s : slices_) s = std::make_unique<LoopSlice>(*this);
  // Slices 0 to 2 start muted. By the table above these are the three Perc sets, so bass drum,
  // snare and hi-hat are heard at first.
  for (int i = 0; i < 3; ++i) slices_[static_cast<std::size_t>(i)]->ApplyMute(true);
  for (int k = 0; k < kSliceCount; ++k)
    slices_[static_cast<std::size_t>(5 - k)]->setPattern(kSets[k], std::nullopt, false);
}

// The slices go first, under the lock, so a host call that comes later finds them missing and
// returns E_UNEXPECTED. releaseHost follows outside the lock because it also leaves the live list.
Tabrix::~Tabrix() {
  {
    Lock lock(mutex_);
    for (auto& s : slices_) s.reset();
  }
  releaseHost();
}

bool Tabrix::HasAllSlices() const {
  return std::all_of(slices_.begin(), slices_.end(), [](const auto& s) { return s != nullptr; });
}

// Null for an index out of range, and also once the destructor has cleared the slices.
LoopSlice* Tabrix::GetSlice(int index) {
  return index >= 0 && index < kSliceCount ? slices_[static_cast<std::size_t>(index)].get() : nullptr;
}

std::filesystem::path Tabrix::PatternPath(const std::string& set, const std::string& name) const {
  // The set name brings its own trailing separator: "1.Bass Drum\" and "A" give "1.Bass Drum/A"
  // below the patterns folder.
  return patternsFolder_ / toFsPath(set + name);
}

int Tabrix::DrawRandom() {
  // The random numbers have a lock of their own, so drawing one doesn't depend on mutex_.
  std::lock_guard<std::mutex> lock(randMutex_);
  return rand_.rand();
}

void Tabrix::SeedRandom(std::uint32_t seed) {
  std::lock_guard<std::mutex> lock(randMutex_);
  rand_.srand(seed);
}

// ---- host calls

void Tabrix::beginSlice(mfx::IHostEventQueue* out) {
  // Without a connection out_ stays null, so Emit drops whatever the slices produce.
  if (!host_) return;
  emitted_ = 0;
  out_ = out;
  // Asked on every call, so a change of the host's resolution reaches the tick conversions.
  hostTpq_ = host_->tempo->TicksPerQuarter();
}

// With out_ back at null, Emit can't write to a queue the host has finished with.
void Tabrix::endSlice() {
  out_ = nullptr;
  emitted_ = 0;
}

// The pointers are taken out under the lock and released after it. A second call finds no context
// and returns early, so the reference is given back once.
void Tabrix::releaseHost() {
  com::IUnknown* context = nullptr;
  {
    Lock lock(mutex_);
    host_.reset();
    context = context_;
    context_ = nullptr;
    out_ = nullptr;
  }
  if (!context) return;
  // Outside the filter's lock: the live list's lock is never taken under it.
  unregisterInstance();
  context->Release();
}

com::HRESULT Tabrix::hostConnect(com::IUnknown* context) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  // A second Connect ends the first connection before making the new one.
  releaseHost();
  if (!context) return com::S_OK;
  auto services = mfx::HostServices::share(context);
  // Without the tempo clock and the meter service the filter stays unconnected.
  const bool connected = services->tempo && services->meter;
  if (connected) {
    Lock lock(mutex_);
    context_ = context;
    // This reference is the filter's own and lasts until releaseHost.
    context_->AddRef();
    host_ = services;
    // Called only for the ticks per quarter. host_ must be set before it, or it would return at
    // once.
    beginSlice(nullptr);
    for (auto& s : slices_) s->ResetLoopCache();
  }
  // After the locked block, in keeping with the lock order that releaseHost follows.
  if (connected) registerInstance();
  if (connected && services->offline) showOfflineWarning();
  context->Release();
  return com::S_OK;
}

com::HRESULT Tabrix::hostDisconnect() {
  releaseHost();
  return com::S_OK;
}

com::HRESULT Tabrix::hostBeginPlay(std::int32_t, mfx::IHostEventQueue* out) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  Lock lock(mutex_);
  beginSlice(out);
  for (auto& s : slices_) s->ResetLoopCache();
  playing_.store(1);
  endSlice();
  return com::S_OK;
}

com::HRESULT Tabrix::hostLoopPlay(std::int32_t, std::int32_t, mfx::IHostEventQueue* out) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  Lock lock(mutex_);
  beginSlice(out);
  endSlice();
  return com::S_OK;
}

com::HRESULT Tabrix::hostEndPlay(std::int32_t, mfx::IHostEventQueue* out) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  Lock lock(mutex_);
  beginSlice(out);
  playing_.store(0);
  endSlice();
  return com::S_OK;
}

void Tabrix::renderSlices(std::int32_t from, std::int32_t thru) {
  for (auto& s : slices_) s->Render(from, thru, *this);
}

// Splits the range at each remote key so that the new pad starts exactly at the key's time. For 0
// to 479 with a key at 240, the old pad renders 0 to 239 and the new one 240 to 479. The events
// must come in time order, since the cursor follows them.
com::HRESULT Tabrix::hostProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                       mfx::IHostEventQueue* out) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  Lock lock(mutex_);
  beginSlice(out);
  std::int32_t count = 0;
  // A missing queue or a failed count is treated as no input, and the whole range is still
  // rendered.
  if (!in || com::FAILED(in->GetCount(&count))) count = 0;
  std::int32_t cursor = from;
  // Both ends come from one atomic read, so a low key never meets the high key of another range.
  const std::uint64_t range = remote_.load();
  const std::int32_t low = first(range), high = second(range);
  for (std::int32_t i = 0; i < count; ++i) {
    mfx::MfxEvent e;
    if (com::FAILED(in->GetAt(i, &e))) continue;
    if (e.kind == mfx::MfxNote && e.data1 >= low && e.data1 <= high) {
      // Two keys on the same tick render nothing in between, so the last one decides what sounds
      // from there on.
      if (cursor < e.time) renderSlices(cursor, e.time - 1);
      // No restart is asked for, because the rest of this very range is rendered with the new pad.
      RemoteSelect(e.data1, false);
      cursor = e.time;
    } else if (out) {
      out->Add(&e);
    }
  }
  // The last stretch, which is the whole range when no key came. A key right at thru still leaves
  // one tick to render.
  if (cursor <= thru) renderSlices(cursor, thru);
  // A host that stops calling a filter which gave it nothing gets one event; one that calls every
  // slice anyway gets none.
  if (emitted_ == 0 && count == 0 && host_ && !host_->callsEverySlice) {
    mfx::MfxEvent e;
    e.time = from;
    e.channel = 0;
    e.kind = mfx::MfxKeyAftertouch;
    Emit(e);
  }
  endSlice();
  return com::S_OK;
}

com::HRESULT Tabrix::hostProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  if (!HasAllSlices()) return com::E_UNEXPECTED;
  Lock lock(mutex_);
  // There is no event queue in this call, so Emit stays silent; records go to out directly.
  beginSlice(nullptr);
  std::int32_t count = 0;
  if (in && com::SUCCEEDED(in->GetCount(&count))) {
    const std::uint64_t range = remote_.load();
    const std::int32_t low = first(range), high = second(range);
    for (std::int32_t i = 0; i < count; ++i) {
      mfx::MfxInputRecord r;
      if (com::FAILED(in->GetAt(i, &r))) continue;
      // A note-on with velocity 0 is a release and is passed on like any other record.
      if ((r.status() & 0xF0) == 0x90 && r.data2() != 0 && r.data1() >= low && r.data1() <= high) {
        // A live key asks for a restart, since no range is being rendered here that could start
        // the new pad.
        RemoteSelect(r.data1(), true);
      } else if (out) {
        out->Add(&r);
      }
    }
  }
  endSlice();
  return com::S_OK;
}

// ---- ProcessContext

std::int32_t Tabrix::ToHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) {
  // 120 ticks at 480 per quarter become 240 when the host counts 960.
  return MulDiv64(ticks, hostTpq_, ticksPerQuarter);
}

std::int32_t Tabrix::FromHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) {
  return MulDiv64(ticks, ticksPerQuarter, hostTpq_);
}

void Tabrix::TicksToMbt(std::int32_t time, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) {
  // Measure 1, beat 1, tick 0 is the answer without a host. Each result pointer may be null.
  std::int32_t m = 1, b = 1, t = 0;
  if (host_) host_->meter->TicksToMeasure(time, &m, &b, &t);
  if (measure) *measure = m;
  if (beat) *beat = b;
  if (tick) *tick = t;
}

std::int32_t Tabrix::MbtToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) {
  return host_ ? host_->meter->MeasureToTicks(measure, beat, tick) : 0;
}

// Slices send their events through here. It works on a copy, sets the port on every event and maps
// keys for notes only.
void Tabrix::Emit(const mfx::MfxEvent& event) {
  if (!out_) return;
  mfx::MfxEvent e = event;
  const std::uint64_t output = output_.load();
  e.port = static_cast<std::uint8_t>(second(output) & 0xFF);
  if (e.kind == mfx::MfxNote) e.data1 = drumMap_[e.data1];
  const std::int32_t channel = first(output);
  // Only kinds from note to pitch wheel get the chosen channel, and -1 leaves the event's own. The
  // mask keeps it within 0 to 15.
  if (channel != -1 && e.kind >= mfx::MfxNote && e.kind <= mfx::MfxPitchWheel)
    e.channel = static_cast<std::uint8_t>(channel & 0x0F);
  out_->Add(&e);
  ++emitted_;
}

// ---- ITabrix

void Tabrix::AddView(ILoopSliceView* view) {
  Lock lock(mutex_);
  // Null and repeated views are ignored, so a view gets each notice once.
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

// The list holds plain pointers that postViews calls, so a view must be removed before it is
// destroyed.
void Tabrix::RemoveView(ILoopSliceView* view) {
  Lock lock(mutex_);
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void Tabrix::UpdatePlayCursors() {
  // Fetched before locking, because the host may call back into filters while it answers.
  const std::int32_t position = HostPosition();
  if (position == -1) return;
  Lock lock(mutex_);
  for (auto& s : slices_) s->ShowPosition(position);
}

void Tabrix::Random() {
  for (auto& s : slices_) s->Random();
  RestartHostPlayback();
}

void Tabrix::SetDrumMap(const DrumMap& map) {
  Lock lock(mutex_);
  drumMap_.Assign(map);
}

void Tabrix::GetDrumMap(DrumMap& map) {
  Lock lock(mutex_);
  map.Assign(drumMap_);
}

// Channel and port go into one atomic value, so Emit never sees the channel of one setting with
// the port of another.
void Tabrix::SetOutput(std::int32_t channel, std::int32_t port) { output_.store(pack(channel, port)); }

void Tabrix::GetOutput(std::int32_t& channel, std::int32_t& port) {
  const std::uint64_t output = output_.load();
  channel = first(output);
  port = second(output);
}

// Walks views_ without locking; SelectPad and applyState hold the mutex when they call it.
void Tabrix::postViews(int newPad, int oldPad) {
  for (ILoopSliceView* v : views_) v->SetLoopIdx(newPad, oldPad);
}

// Moves the range to a new low key and keeps its width: 36 to 47 moved to 48 becomes 48 to 59.
void Tabrix::SetRemoteBase(std::int32_t key) {
  // Wraps as 32-bit arithmetic does, without a signed overflow.
  std::uint64_t range = remote_.load();
  std::uint64_t moved;
  // If another thread changed the range meanwhile, the exchange loads the new value and the width
  // is worked out again.
  do {
    const std::uint32_t width = static_cast<std::uint32_t>(second(range)) - static_cast<std::uint32_t>(first(range));
    moved = pack(key, static_cast<std::int32_t>(static_cast<std::uint32_t>(key) + width));
  } while (!remote_.compare_exchange_weak(range, moved));
}

int Tabrix::IsHostLinkInactive() { return HostIntegration::IsActive() ? 0 : 1; }

void Tabrix::RefreshHost() {
  // With an active link, the command is left out unless this filter's document is the active one,
  // since the command itself names no document.
  if (HostIntegration::IsActive() && !HostLink::IsDocumentActive(hostTrack_)) return;
  postHostCommand(mfx::kHostCommandRefresh);
}

// ---- slice operations

void Tabrix::RestartHostPlayback() {
  // A change of sound reaches the host at once only while playing and with instant_ set.
  if (!IsPlaying() || !instant_.load()) return;
  if (HostIntegration::IsActive() && !HostLink::IsDocumentActive(hostTrack_)) return;
  postHostCommand(mfx::kHostCommandRefresh);
  postHostCommand(mfx::kHostCommandRefresh);
}

void Tabrix::wantPlaySolo(int slice) {
  {
    Lock lock(mutex_);
    LoopSlice* me = GetSlice(slice);
    if (!me) return;
    // solo stays false only if this slice already plays alone, and then all slices are unmuted. In
    // every other case this slice ends up as the only one heard, so a second call undoes the
    // first.
    bool solo = me->IsMuted();
    for (int i = 0; i < kSliceCount; ++i)
      if (i != slice && !slices_[static_cast<std::size_t>(i)]->IsMuted()) solo = true;
    me->ApplyMute(false);
    for (int i = 0; i < kSliceCount; ++i)
      if (i != slice) slices_[static_cast<std::size_t>(i)]->ApplyMute(solo);
  }
  RestartHostPlayback();
}

// The same switch for locks: the slice becomes the only unlocked one, or all are unlocked if it
// was that already.
void Tabrix::wantLockSolo(int slice) {
  Lock lock(mutex_);
  LoopSlice* me = GetSlice(slice);
  if (!me) return;
  bool solo = me->IsLocked();
  for (int i = 0; i < kSliceCount; ++i)
    if (i != slice && !slices_[static_cast<std::size_t>(i)]->IsLocked()) solo = true;
  me->ApplyLock(false);
  for (int i = 0; i < kSliceCount; ++i)
    if (i != slice) slices_[static_cast<std::size_t>(i)]->ApplyLock(solo);
}

bool Tabrix::RemoteSelect(int key, bool restart) {
  const std::uint64_t range = remote_.load();
  const std::int32_t low = first(range), high = second(range);
  if (key < low || key > high) return false;
  // The pad number is the distance from the low key: with a range from 36, key 38 selects pad 2.
  SelectPad(key - low, restart);
  return true;
}

std::int32_t Tabrix::HostPosition() {
  if (HostIntegration::IsActive()) return HostLink::SongPosition(hostTrack_);
  // The text is read before the lock: the host may call filters under its own lock as it answers.
  std::int32_t m = 0, b = 0, t = 0;
  const bool known = HostLink::ReadPositionText(m, b, t);
  Lock lock(mutex_);
  // 0 stands for an unknown position or a missing connection.
  return host_ && known ? host_->meter->MeasureToTicks(m, b, t) : 0;
}

std::string Tabrix::TextOf(int textId) { return shared::loadText(shared::TextTable(kTexts), textId); }

std::unique_ptr<shared::CWarningDlg> Tabrix::makeWarning(int textId, std::string key) {
  return std::make_unique<shared::CWarningDlg>(shared::TextTable(kTexts), textId, std::move(key), settings().profile(),
                                               kAppName);
}

// DoModal returns only when the dialog is closed, so hostConnect calls this after giving up the
// lock.
void Tabrix::showOfflineWarning() { makeWarning(kOfflineWarningId, "Offline")->DoModal(); }

void Tabrix::postHostCommand(std::uint32_t command) { HostLink::PostCommand(command); }

// Each text is shown once for the life of the filter, however often a pattern fails. The list's
// lock is released before showing, so a message doesn't hold up other reports.
void Tabrix::ReportUnreadable(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(reportMutex_);
    if (std::find(reports_.begin(), reports_.end(), text) != reports_.end()) return;
    reports_.push_back(text);
  }
  showUnreadable(text);
}

std::vector<std::string> Tabrix::Reports() const {
  std::lock_guard<std::mutex> lock(reportMutex_);
  return reports_;
}

}  // namespace zk::tabrix
