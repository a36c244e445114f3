/*
 * Implements the filter: it holds the pattern and its settings, plays the pattern into the host's
 * time slices, and saves and restores everything but bypass through a stream. The pattern, the
 * folders and the playing position have a mutex each, while channel, port and bypass share one
 * atomic word. A published pattern is not edited; setPattern swaps the pointer and raises a
 * generation number, by which produce knows to start afresh. News for the page window is posted to
 * the GUI thread through notifyPage.
 */
#include "zk/cyclet/cyclet.h"

#include <algorithm>

#include "zk/cyclet/app.h"
#include "zk/cyclet/page_view.h"
#include "zk/cyclet/processing.h"
#include "zk/cyclet/prop_page.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/host_poll.h"
#include "zk/shared/warning_dlg.h"

namespace zk::cyclet {

namespace {

// ReadState refuses higher numbers, so a change to the record that WritePattern writes needs a new
// number here and a matching branch there.
constexpr std::int32_t kStateVersion = 3;
constexpr std::int32_t kMaxFolderBytes = 4096;

bool writeText(shared::CUniStream& s, const std::string& t) {
  const auto n = static_cast<std::int32_t>(t.size());
  return shared::writeInt32(s, n) && (n == 0 || s.Write(t.data(), n) == n);
}

// A folder text of the state: length 0..4096, then its bytes. nullopt for a damaged record.
std::optional<std::string> readText(shared::CUniStream& s) {
  // The length is checked before the string is sized, so a damaged record cannot demand a huge
  // buffer.
  std::int32_t n = 0;
  if (!shared::readInt32(s, n) || n < 0 || n > kMaxFolderBytes) return std::nullopt;
  std::string t(static_cast<std::size_t>(n), '\0');
  if (n > 0 && s.Read(t.data(), n) != n) return std::nullopt;
  return t;
}

// Runs f on the page window on the GUI thread, when there still is one.
void notifyPage(const std::shared_ptr<PageLink>& link, std::function<void(CycletPageView&)> f) {
  // The queued call shares ownership of the link and does not touch the filter, which may be gone
  // by the time it runs. The view is looked up at that moment, not when the call is posted.
  frame::postToWindowThread([link, f = std::move(f)] {
    if (CycletPageView* v = link->view.data()) f(*v);
  });
}

}  // namespace

CCyclet::CCyclet()
    : FilterBase(CLSID_Cyclet, CLSID_CycletPropPage),
      pattern_(emptyPattern()),
      pageLink_(std::make_shared<PageLink>()) {
  shared::FindHostWindows();
  shared::InitHostIntegration(settings().profile());
  SetDefaultRoot();
}

// Covers a filter that is destroyed without Disconnect: the poll was given its address and must
// not keep it.
CCyclet::~CCyclet() { shared::HostPoll::disconnect(this); }

com::HRESULT CCyclet::Connect(com::IUnknown* context) {
  const bool offline = services_.publish(context)->offline;
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    play_ = PlayState{};  // bars may fall elsewhere in the new context
  }
  // The exchange lets a repeated Connect replace the services without registering with the poll
  // twice; Disconnect uses the same flag in reverse.
  if (!connected_.exchange(true)) shared::HostPoll::connect(this);
  if (offline) {
    // Shown on the window thread once the host's call has returned, never inside it.
    auto warn = [] { shared::CWarningDlg(text(kTextOffline), "Offline", settings().profile(), kAppName).DoModal(); };
    // When the call cannot be posted, the warning is shown right here and Connect waits for it.
    if (!frame::postToWindowThread(warn)) warn();
  }
  if (context) context->Release();
  return com::S_OK;
}

com::HRESULT CCyclet::Disconnect() {
  FilterBase::Disconnect();
  services_.clear();
  if (connected_.exchange(false)) shared::HostPoll::disconnect(this);
  return com::S_OK;
}

com::ComPtr<mfx::IHostTempoClock> CCyclet::tempoClock() const { return services_.tempo(); }
com::ComPtr<mfx::IHostMeterService> CCyclet::meterService() const { return services_.meter(); }
com::ComPtr<mfx::IHostKeyService> CCyclet::keyService() const { return services_.key(); }
std::int32_t CCyclet::hostTicksPerQuarter() const { return hostPpq(tempoClock().get()); }

// Sends the host track's own program, volume and pan at the start time, because playSlice drops
// such events from the pattern. A value of -1 means the track sets none, and no event goes out for
// it.
com::HRESULT CCyclet::BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) {
  const bool integration = shared::HostIntegrationActive();
  if (integration) trackInfo_.FindTrack(this, false);
  notifyPage(pageLink_, [](CycletPageView& v) { v.eventView()->update(); });
  playing_ = true;
  if (!integration || !out) return com::S_OK;
  const shared::TrackValues v = trackInfo_.snapshot();
  mfx::MfxEvent e;
  e.time = time;
  e.port = static_cast<std::uint8_t>(v.port);
  // A negative channel would wrap in the 8-bit field, so it becomes 0.
  e.channel = static_cast<std::uint8_t>(std::max(v.channel, 0));
  if (v.patch != -1) {
    mfx::MfxEvent pc = e;
    pc.kind = mfx::MfxProgramChange;
    pc.data1 = static_cast<std::uint8_t>(v.patch);
    pc.data2 = static_cast<std::uint8_t>(v.bankSelectMethod);
    pc.bank = static_cast<std::int16_t>(v.bank);
    out->Add(&pc);
  }
  // Controllers 7 and 10 are channel volume and pan in the MIDI standard.
  for (auto [controller, value] : {std::pair{7, v.volume}, std::pair{10, v.pan}}) {
    if (value == -1) continue;
    mfx::MfxEvent c = e;
    c.kind = mfx::MfxController;
    c.data1 = static_cast<std::uint8_t>(controller);
    c.data2 = static_cast<std::uint8_t>(value);
    out->Add(&c);
  }
  return com::S_OK;
}

com::HRESULT CCyclet::EndPlay(std::int32_t, mfx::IHostEventQueue*) {
  playing_ = false;
  return com::S_OK;
}

// An empty slice adds nothing. With bypass on, the host's events pass from in to out; with it off,
// in is not read and out receives the pattern alone.
com::HRESULT CCyclet::ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                                    mfx::IHostEventQueue* out) {
  if (from >= thru || !out) return com::S_OK;
  const bool integration = shared::HostIntegrationActive();
  if (integration && !trackInfo_.Found()) trackInfo_.FindTrack(this, true);
  const std::uint32_t settings = settings_.load();
  if (settingsBypass(settings)) {
    passEvents(in, out);
    return com::S_OK;
  }
  produce(from, thru, out);
  return com::S_OK;
}

void CCyclet::produce(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* out) {
  PatternPtr p;
  std::uint64_t gen;
  {
    // Pattern and generation are read under the lock setPattern holds while changing both;
    // otherwise an old pattern could be paired with the new number and the restart would be
    // missed. The local pointer keeps the pattern alive for this slice even if the page replaces
    // it meanwhile.
    std::lock_guard<std::mutex> lock(patternMutex_);
    p = pattern_;
    gen = generation_.load();
  }
  const mfx::HostServicesSnapshot s = services_.snapshot();
  const std::int32_t offset = shared::HostIntegrationActive() && trackInfo_.Found() ? trackInfo_.TimeOffset() : 0;
  // Held until playSlice returns, because Connect resets the same state from its own call.
  std::lock_guard<std::mutex> lock(playMutex_);
  if (playGeneration_ != gen) {
    play_ = PlayState{};  // a new pattern starts at its first event
    playGeneration_ = gen;
  }
  playSlice(*p, play_, from, thru, hostPpq(s->tempo.get()), s->meter.get(), offset, settings_.load(), out);
}

com::HRESULT CCyclet::ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  if (shared::HostIntegrationActive() && !trackInfo_.Found()) trackInfo_.FindTrack(this, true);
  passInput(in, out);
  return com::S_OK;
}

// Carries the host track's channel and port into the filter's settings. A track channel below 0
// means none is set, so the events keep their own.
void CCyclet::hostPollStep() {
  const shared::TrackValues v = trackInfo_.snapshot();
  if (!v.found) return;  // nothing has come from the host yet: the filter's own settings stay
  SetChannelPort(v.channel < 0 ? kKeepChannel : static_cast<std::uint16_t>(v.channel),
                 static_cast<std::uint16_t>(v.port));
}

// --- pattern and settings -------------------------------------------------------------------------

PatternPtr CCyclet::pattern() const {
  std::lock_guard<std::mutex> lock(patternMutex_);
  return pattern_;
}

void CCyclet::setPattern(PatternPtr pattern) {
  // Null turns into an empty pattern, so code that calls pattern() can dereference the result
  // without a test.
  if (!pattern) pattern = emptyPattern();
  std::lock_guard<std::mutex> lock(patternMutex_);
  pattern_ = std::move(pattern);
  generation_.fetch_add(1);
}

void CCyclet::SetPatternName(const std::string& name) {
  // Works on a copy, since playing or the page may still hold the current pattern. Publishing the
  // copy raises the generation, so a rename also makes playing find its place again.
  auto copy = std::make_shared<CMidiTrack>(*pattern());
  copy->SetName(name);
  setPattern(std::move(copy));
}

bool CCyclet::bypass() const { return settingsBypass(settings_.load()); }

void CCyclet::setBypass(bool on) {
  std::uint32_t s = settings_.load();
  // A failed exchange reloads s, and the word is packed again from the fresh value, so a channel
  // change made meanwhile is kept. Channel 9, port 2 and bypass on pack to 0x01020009.
  while (!settings_.compare_exchange_weak(s, packSettings(settingsChannel(s), settingsPort(s), on))) {}
}

std::uint16_t CCyclet::channel() const { return settingsChannel(settings_.load()); }
std::uint16_t CCyclet::port() const { return settingsPort(settings_.load()); }

void CCyclet::SetChannelPort(std::uint16_t channel, std::uint16_t port) {
  if (channel > 15) channel = kKeepChannel;
  // packSettings keeps the low 8 bits, so without this cap port 256 would turn into port 0.
  port = std::min<std::uint16_t>(port, 255);
  std::uint32_t s = settings_.load();
  while (!settings_.compare_exchange_weak(s, packSettings(channel, port, settingsBypass(s)))) {}
  notifyPage(pageLink_, [channel, port](CycletPageView& v) { v.selectChannelPort(channel, port); });
}

std::string CCyclet::rootFolder() const {
  std::lock_guard<std::mutex> lock(folderMutex_);
  return rootFolder_;
}
std::string CCyclet::styleFolder() const {
  std::lock_guard<std::mutex> lock(folderMutex_);
  return styleFolder_;
}
void CCyclet::setRootFolder(const std::string& root) {
  std::lock_guard<std::mutex> lock(folderMutex_);
  rootFolder_ = root;
}
void CCyclet::setStyleFolder(const std::string& style) {
  std::lock_guard<std::mutex> lock(folderMutex_);
  styleFolder_ = style;
}

void CCyclet::SetDefaultRoot() { setRootFolder(defaultRoot()); }

// Writes out only when it returns true; on false the caller's text is unchanged.
bool CCyclet::GetHostSongPath(std::string& out) const {
  if (!shared::HostIntegrationActive()) return false;
  const shared::TrackValues v = trackInfo_.snapshot();
  if (!v.found || v.documentPath.empty()) return false;
  out = v.documentPath;
  return true;
}

std::optional<std::string> CCyclet::GetRootFolderPath() {
  std::string root = rootFolder();
  if (root.empty()) return std::nullopt;
  // A single dot stands for the folder of the host's song. Without host integration there is no
  // song to ask for, so the default root takes its place and is also stored as the new root.
  if (root == ".") {
    if (shared::HostIntegrationActive()) {
      std::string song;
      if (!GetHostSongPath(song)) return std::nullopt;
      const std::size_t cut = song.find_last_of("/\\");
      // "/songs/a.mid" gives "/songs". A path without a separator, or with its last one at the
      // very front as in "/a.mid", gives no folder.
      if (cut == std::string::npos || cut == 0) return std::nullopt;
      return song.substr(0, cut);
    }
    SetDefaultRoot();
    root = rootFolder();
  }
  // Drops one trailing separator, but leaves a root that is just "/" alone.
  if (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root;
}

// The length is the host tick at which a second repetition would start when the first starts at 0,
// so it follows the host's meter and resolution. Null means the current pattern, which own keeps
// alive during the call.
std::int32_t CCyclet::PatternLengthTicks(const CMidiTrack* track) {
  PatternPtr own;
  if (!track) {
    own = pattern();
    track = own.get();
  }
  return track->NextLoopStart(meterService().get(), hostTicksPerQuarter(), 0);
}

std::int32_t CCyclet::PatternLengthMeasures(const CMidiTrack* track) {
  const std::int32_t ticks = PatternLengthTicks(track);
  if (auto meter = meterService()) {
    std::int32_t m = 1, b = 1, t = 0;
    // Measures count from 1, so a length that ends at the start of measure 5 is 4 bars.
    if (com::SUCCEEDED(meter->TicksToMeasure(ticks, &m, &b, &t))) return m - 1;
    return 0;
  }
  PatternPtr own = track ? nullptr : pattern();
  const CMidiTrack& p = track ? *track : *own;
  // Without a meter service the pattern's own meter decides: 3/4 at 120 ticks per quarter makes a
  // bar of 120 * 4 * 3 / 4 = 360 ticks, and 1440 ticks are 4 bars. Zero in either part counts as
  // 1.
  const std::int64_t bar = std::int64_t(hostTicksPerQuarter()) * 4 * std::max<int>(p.meter.numerator, 1) /
                           std::max<int>(p.meter.denominator, 1);
  return bar > 0 ? static_cast<std::int32_t>(ticks / bar) : 0;
}

bool CCyclet::PatternImage(int repetitions, std::vector<std::uint8_t>& out, std::string& error) {
  if (repetitions < 1) repetitions = 1;
  PatternPtr p = pattern();
  // The bound is tested before anything is written, so a large count fails here and not after
  // filling memory.
  if (patternImageBound(*p, repetitions) > kMaxPatternImage) {
    error = "The pattern repeated " + std::to_string(repetitions) + " times is too large.";
    return false;
  }
  const mfx::HostServicesSnapshot s = services_.snapshot();
  shared::MemoryFile file;
  shared::CUniFile stream(&file);
  if (p->SaveToStream(stream, repetitions, s->meter.get(), s->tempo.get(), s->key.get()) != shared::kSmfOk) {
    error = "The pattern cannot be written.";
    return false;
  }
  out = file.take();
  return true;
}

// --- persistence ---------------------------------------------------------------------------------

bool CCyclet::WritePattern(shared::CUniStream& stream) {
  std::string root, style;
  {
    std::lock_guard<std::mutex> lock(folderMutex_);
    root = rootFolder_;
    style = styleFolder_;
  }
  const mfx::HostServicesSnapshot s = services_.snapshot();
  const std::uint32_t settings = settings_.load();
  // The order is version, root, style, the pattern as a MIDI file of one repetition, channel,
  // port, and ReadState depends on it. The kept channel 0xFFFF goes through int16 and is stored as
  // -1, the lowest value ReadState accepts.
  return shared::writeInt32(stream, kStateVersion) && writeText(stream, root) && writeText(stream, style) &&
         pattern()->SaveToStream(stream, 1, s->meter.get(), s->tempo.get(), s->key.get()) == shared::kSmfOk &&
         shared::writeInt32(stream, static_cast<std::int16_t>(settingsChannel(settings))) &&
         shared::writeInt32(stream, settingsPort(settings));
}

// Reads everything into locals first, so a short or damaged stream leaves the filter's pattern,
// folders and settings as they were.
com::HRESULT CCyclet::ReadState(shared::CUniStream& stream) {
  std::int32_t version = 0;
  if (!shared::readInt32(stream, version)) return com::STG_E_READFAULT;
  // 1 stored nothing more; below 1 or above the version written is not a state of ours.
  if (version < 1 || version > kStateVersion) return com::E_FAIL;
  if (version < 2) return com::S_OK;
  const auto root = readText(stream);
  if (!root) return com::E_FAIL;
  const auto style = readText(stream);
  if (!style) return com::E_FAIL;
  auto track = std::make_shared<CMidiTrack>();
  if (track->LoadFromStream(stream) != shared::kSmfOk) return com::E_FAIL;
  std::int32_t channel = -1, port = 0;
  if (version >= 3) {
    if (!shared::readInt32(stream, channel) || !shared::readInt32(stream, port)) return com::STG_E_READFAULT;
    if (channel < -1 || channel > 15 || port < 0 || port > 255) return com::E_FAIL;
  }
  // Complete: applied as a whole.
  {
    std::lock_guard<std::mutex> lock(folderMutex_);
    // An empty stored folder leaves the current one in place, such as the default set by the
    // constructor.
    if (!root->empty()) rootFolder_ = *root;
    if (!style->empty()) styleFolder_ = *style;
  }
  setPattern(std::move(track));
  // A version 2 state holds no channel or port, so the current ones stay. With host integration
  // the stored ones are skipped too, because hostPollStep takes them from the host's track.
  if (version >= 3 && !shared::HostIntegrationActive())
    SetChannelPort(channel < 0 ? kKeepChannel : static_cast<std::uint16_t>(channel), static_cast<std::uint16_t>(port));
  notifyPage(pageLink_, [](CycletPageView& v) { v.refreshFromFilter(); });
  return com::S_OK;
}

com::HRESULT CCyclet::Load(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream s(stream);
  return ReadState(s);
}

com::HRESULT CCyclet::Save(com::IStream* stream, com::BOOL) {
  if (!stream) return com::E_POINTER;
  shared::CUniIStream s(stream);
  return WritePattern(s) ? com::S_OK : com::STG_E_WRITEFAULT;
}

com::HRESULT CCyclet::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  // Runs the same writer as Save and takes the byte count, so the size follows any change to the
  // record. The host meter and tempo services used by the writer are those of this moment.
  shared::CUniStream counter;
  WritePattern(counter);
  *size = static_cast<std::uint64_t>(counter.bytesWritten());
  return com::S_OK;
}

}  // namespace zk::cyclet
