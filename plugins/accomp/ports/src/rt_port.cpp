/*
 * Drives the real-time MIDI contexts from one process-wide periodic timer and connects them to the
 * host. Each tick takes the running contexts in turn: it reads the time, smooths the host
 * position, drains the live-input ring and hands due notes and messages to client and owner.
 * Queued material lies in several sets; TransportLoop moves the write set on, and the play set
 * follows once a tick sees the position jump back. Init builds the queues the ticks need, and
 * Close stops the context before freeing them.
 */
#include "zk/accomp/ports/rt_port.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "zk/mm/clock.h"
#include "zk/shared/host_integration.h"

namespace zk::accomp {
namespace {

using port_host::ClampToInt32;

// Lock order: `control` alone (start and stop of the timer); then `list`, a context's lock, a
// queue's lock.
struct RtProcess {
  std::mutex control;
  std::mutex list;
  std::vector<CRtMidiContext*> running;
  std::atomic<bool> inProgress{false};
  // The thread inside timerCallback (none outside a tick): a Stop() from within a tick must not
  // wait for the tick to end.
  std::atomic<std::thread::id> ticking{};
  std::atomic<int> initialized{0};
  // Shared by the whole process: the latest Init decides the limit for every context.
  std::atomic<std::int32_t> approxLimit{CRtMidiContext::kDefaultApproxLimit};
  // True while a granted timer resolution request is still to be released; Close clears it with an
  // exchange, so the release happens once.
  std::atomic<bool> resolutionRequested{false};
  // Not owned. Whoever passes it to UseTimer has to keep it alive while it is set or running.
  mm::PeriodicTimer* override = nullptr;
  std::unique_ptr<mm::ThreadTimer> own;
  // Points at override or own while a timer is in use, null after stopTimer. Read and written
  // under control.
  mm::PeriodicTimer* active = nullptr;
  std::atomic<int> activePeriodMs{0};  // while `active` runs
  // Ticks since the last context left: the timer runs on for a while, so that a context joining
  // soon after (the next track's filter, a reconnect) finds it running.
  std::atomic<int> idleTicks{0};
};

// Stops the timer (control held): from another thread after a running tick has returned.
void stopTimer(RtProcess& g) {
  if (!g.active) return;
  g.active->stop();
  // The ticking thread must skip the wait, because inProgress falls only when its own tick ends
  // and it would spin for ever.
  if (g.ticking.load() != std::this_thread::get_id()) {
    while (g.inProgress.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  g.active = nullptr;
  g.activePeriodMs.store(0);
}

// Never destroyed: a timer thread may still look at it while the process exits.
RtProcess& process() {
  static RtProcess* p = new RtProcess;
  return *p;
}

void timerCallback() {
  RtProcess& g = process();
  // A tick that arrives while another is still running is dropped, not queued. The next one reads
  // the clock afresh and plays whatever has become due.
  if (g.inProgress.exchange(true, std::memory_order_acq_rel)) return;
  g.ticking.store(std::this_thread::get_id());
  bool idle = false;
  {
    std::lock_guard list(g.list);
    for (CRtMidiContext* c : g.running) c->TimerTick();
    idle = g.running.empty();
  }
  // Idle long enough: the timer stops itself, unless a start or stop holds the control lock (it
  // then decides). The tick ends before the lock goes, so a start meeting it finds no tick running.
  auto endTick = [&g] {
    g.ticking.store(std::thread::id());
    g.inProgress.store(false, std::memory_order_release);
  };
  if (idle && g.idleTicks.fetch_add(1) + 1 >= CRtMidiContext::LingerTicks(g.activePeriodMs.load())) {
    // Only a try: stopTimer on another thread holds control while it waits for this tick to end,
    // so blocking here would deadlock the two.
    std::unique_lock control(g.control, std::try_to_lock);
    if (control.owns_lock()) {
      std::lock_guard list(g.list);
      // Looked at again because a context may have joined after the list lock was released above.
      if (g.running.empty()) {
        stopTimer(g);
        endTick();
        return;
      }
    }
  }
  endTick();
}

std::int32_t nowMs() { return static_cast<std::int32_t>(mm::timeMs()); }

// The links of the live real-time ports; the newest one opens files.
std::mutex& openLinksLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<RtHostLink*>& openLinks() {
  static auto* v = new std::vector<RtHostLink*>;
  return *v;
}
std::atomic<OpenFileCallback> gOpenFile{nullptr};

// Only the newest link is considered: if its integration is inactive nothing opens, and older
// links are not tried. The lock stays held through OpenDocument, so a port cannot take its link
// off the list during the call.
void openFileInHost(const std::string& path) {
  std::lock_guard lock(openLinksLock());
  RtHostLink* link = openLinks().empty() ? nullptr : openLinks().back();
  if (link && link->IntegrationActive()) link->OpenDocument(path);
}

}  // namespace

OpenFileCallback GetOpenFileCallback() { return gOpenFile.load(); }

// ---- CRtMidiContext: process-wide state

int CRtMidiContext::InitializedContexts() { return process().initialized.load(); }
int CRtMidiContext::RunningContexts() {
  std::lock_guard list(process().list);
  return static_cast<int>(process().running.size());
}
bool CRtMidiContext::TimerRunning() {
  RtProcess& g = process();
  std::lock_guard control(g.control);
  return g.active && g.active->running();
}
std::int32_t CRtMidiContext::ApproxLimit() { return process().approxLimit.load(); }
// Takes effect at the next timer start; contexts already running keep the timer they have. Null
// goes back to the process's own ThreadTimer. A lingering timer is stopped here because Start
// would otherwise find it running at the same period and never pick up the new one.
void CRtMidiContext::UseTimer(mm::PeriodicTimer* timer) {
  RtProcess& g = process();
  std::lock_guard control(g.control);
  bool idle = false;
  {
    std::lock_guard list(g.list);
    idle = g.running.empty();
  }
  if (idle) stopTimer(g);  // one running on after the last context
  g.override = timer;
}

namespace {
std::atomic<int> g_lingerMs{CRtMidiContext::kLingerMs};
}  // namespace

// Turns the linger time into a count of ticks, at least one. For example, 500 ms at a period of 10
// ms gives 50 ticks; a period of 0 counts as 1 ms.
int CRtMidiContext::LingerTicks(int periodMs) { return std::max(1, g_lingerMs.load() / std::max(periodMs, 1)); }
void CRtMidiContext::SetLingerMs(int ms) { g_lingerMs.store(ms > 0 ? ms : kLingerMs); }

// ---- CRtMidiContext

CRtMidiContext::CRtMidiContext(bool realTimeFlag, bool channelSetupFlag) : CMidiPort(realTimeFlag, channelSetupFlag) {}

CRtMidiContext::~CRtMidiContext() {
  // A derived port has to call Close in its own destructor: by now its overrides are gone, and a
  // tick would still call them.
  if (initialized_ || running_.load() == 1) Close();
}

void CRtMidiContext::Open(CMidiPortOwner* owner, CMidiPortClient* client) { CMidiPort::Open(owner, client); }

// Returns the number of initialized contexts, this one included. A repeated Init rebuilds the
// queues but is not counted twice, so one Close balances it.
std::int32_t CRtMidiContext::Init(CMidiPortOwner* owner, CMidiPortClient* client, bool useMultimediaTimer) {
  RtProcess& g = process();
  std::lock_guard lock(lock_);
  owner_ = owner;
  client_ = client;
  // With the offset equal to the present time, host millisecond 0 corresponds to now until
  // TransportStart or Resync moves it.
  currentMs_ = msOffset_ = nowMs();
  ResetExtrapolation();
  ring_ = shared::MidiRingCreate(UndocumentedBufferSize("MMEBufSizeRt", kDefaultRingCapacity));
  const std::int32_t notes = UndocumentedBufferSize("MMEBufSizeIn", kDefaultQueueCapacity);
  const std::int32_t messages = UndocumentedBufferSize("MMEBufSizeIIIn", kDefaultQueueCapacity);
  ready_ = ring_ != nullptr;
  for (int i = 0; i < kSets; ++i) {
    noteQueues_[i] = shared::NoteQueueCreate(notes);
    msgQueues_[i] = shared::MsgQueueCreate(messages);
    // One failed allocation leaves the context not ready. ProcessTick then returns early, which is
    // why it can use the ring and the play set's queues without null checks.
    ready_ = ready_ && noteQueues_[i] && msgQueues_[i];
  }
  playSet_ = 0;
  writeSet_ = 0;
  useMultimediaTimer_ = useMultimediaTimer;
  g.approxLimit.store(UndocumentedApproxLimit("MMETimerApproxLimit", kDefaultApproxLimit));
  int count = g.initialized.load();
  if (!initialized_) {
    initialized_ = true;
    count = g.initialized.fetch_add(1) + 1;
    if (count == 1 && useMultimediaTimer && mm::requestTimerResolution(1)) g.resolutionRequested.store(true);
  }
  return count;
}

void CRtMidiContext::Close() {
  // Before lock_ is taken: Stop needs control and list, and a tick takes list before the context's
  // lock, so the reverse order could deadlock.
  if (running_.load() == 1) Stop();
  {
    std::lock_guard lock(lock_);
    playSet_ = -1;
    writeSet_ = -1;
    ready_ = false;
    shared::MidiRingFree(ring_);
    for (int i = 0; i < kSets; ++i) {
      shared::TimedQueueFree(noteQueues_[i]);
      shared::TimedQueueFree(msgQueues_[i]);
    }
  }
  if (initialized_) {
    initialized_ = false;
    RtProcess& g = process();
    if (g.initialized.fetch_sub(1) == 1 && g.resolutionRequested.exchange(false)) mm::releaseTimerResolution(1);
  }
}

// A second Start of a listed context does nothing. The period is chosen by the context that finds
// the list empty; later ones join at whatever period is running.
void CRtMidiContext::Start() {
  RtProcess& g = process();
  std::lock_guard control(g.control);
  bool first = false;
  {
    std::lock_guard list(g.list);
    if (std::find(g.running.begin(), g.running.end(), this) != g.running.end()) return;
    first = g.running.empty();
  }
  if (first) {
    g.idleTicks.store(0);
    const int period = useMultimediaTimer_ ? kMultimediaPeriodMs : kWindowPeriodMs;
    // Still running since the last context left, at this period: it goes on.
    if (!g.active || g.activePeriodMs.load() != period || !g.active->running()) {
      stopTimer(g);
      g.inProgress.store(false);
      if (g.override) {
        g.active = g.override;
      } else {
        if (!g.own) g.own = std::make_unique<mm::ThreadTimer>();
        g.active = g.own.get();
      }
      // Ticks may fire before this context is on the list. They find it empty but cannot stop the
      // timer, since control is held until Start returns.
      g.active->start(period, &timerCallback);
      g.activePeriodMs.store(period);
    }
  }
  // Set before the context joins the list, because ProcessTick ignores a context whose running_ is
  // not 1.
  running_ = 1;
  std::lock_guard list(g.list);
  g.running.push_back(this);
}

void CRtMidiContext::Stop() {
  RtProcess& g = process();
  {
    std::lock_guard control(g.control);
    bool last = false;
    {
      std::lock_guard list(g.list);
      const auto it = std::find(g.running.begin(), g.running.end(), this);
      if (it != g.running.end()) {
        // A tick holds the list lock for its whole pass, so once this erase gets the lock no pass
        // on another thread is still inside the context.
        g.running.erase(it);
        last = g.running.empty();
      }
    }
    // The timer runs on for a while (it stops itself); this context is off the list, so no tick
    // reaches it.
    if (last) g.idleTicks.store(0);
  }
  std::lock_guard lock(lock_);
  running_ = 0;
}

void CRtMidiContext::QueueTimedMessage(std::uint32_t message, std::int32_t time) {
  const int set = writeSet_.load();
  if (MsgQueue* q = MessagesOf(set)) shared::MsgQueueInsert(*q, {message, time});
}

// Delivers at once, whether or not the owner is playing, unlike the base version. A message meant
// for a certain tick goes through QueueTimedMessage.
void CRtMidiContext::PassToOwner(std::uint32_t message) {
  if (owner_) owner_->OnOwnerMessage(message);
}

// Does not take the context's lock. The message waits in the ring until the next tick, where
// ProcessTick delivers it ahead of queued notes, even with the transport stopped.
void CRtMidiContext::PutRealTimeMessage(MidiShortMsg message) {
  if (ring_) shared::MidiRingPut(*ring_, PackShortMsg(message));
}

// Brings both set indexes back to 0, ending sounding notes on the way. Forgetting the last
// processed tick keeps a later start at an earlier position from being taken for a loop.
void CRtMidiContext::TransportStop() {
  std::lock_guard lock(lock_);
  SwitchPlaySet(0, true);
  writeSet_ = 0;
  lastProcessedTick_ = kNoTick;
}

void CRtMidiContext::TransportStart(std::int32_t tick) {
  std::lock_guard lock(lock_);
  lastProcessedTick_ = kNoTick;
  currentTick_ = tick;
  // The offset that makes TicksToMs(tick) the current time.
  msOffset_ = ClampToInt32(std::int64_t(currentMs_) - (std::int64_t(TicksToMs(tick)) - msOffset_));
}

void CRtMidiContext::Resync(std::int32_t) {
  std::lock_guard lock(lock_);
  msOffset_ = ClampToInt32(std::int64_t(currentMs_) - (std::int64_t(TicksToMs(currentTick_)) - msOffset_));
}

// Moves only the write set, so the rest of the old pass can still play while the next one is
// written. The set is flushed first, as it may hold leftovers of an earlier pass.
void CRtMidiContext::TransportLoop(std::int32_t) {
  std::lock_guard lock(lock_);
  if (writeSet_.load() < 0) return;
  const int next = (writeSet_.load() + 1) % kSets;
  writeSet_ = next;
  if (noteQueues_[next]) shared::TimedQueueFlush(*noteQueues_[next]);
  if (msgQueues_[next]) shared::TimedQueueFlush(*msgQueues_[next]);
}

// The note-off entry carries the note-on time as its partner, by which SwitchPlaySet later tells
// whether the note had begun. If the note-on does not fit, no note-off is queued. Negative times
// become 0, and a note ending at kNever gets no note-off.
void CRtMidiContext::QueueNote(const NoteQueueEntry& note) {
  NoteQueue* q = NotesOf(writeSet_.load());
  if (!q) return;
  const std::int32_t on = std::max(note.time, 0);
  const std::int32_t off = note.partnerTime == kNever ? kNever : std::max(note.partnerTime, 0);
  if (!shared::NoteQueueInsert(*q, {note.message, on, off})) return;
  if (off != kNever) {
    const MidiShortMsg m = UnpackShortMsg(note.message);
    const MidiShortMsg noteOff{static_cast<std::uint8_t>(0x80 | (m.status & 0x0F)), m.data1, m.data2};
    shared::NoteQueueInsert(*q, {PackShortMsg(noteOff), off, on});
  }
}

void CRtMidiContext::QueueMessageAt(MidiShortMsg message, std::int32_t time) {
  if (NoteQueue* q = NotesOf(writeSet_.load())) shared::NoteQueueInsert(*q, {PackShortMsg(message), time, kNever});
}

void CRtMidiContext::ResetExtrapolation() {
  lastReading_ = kNoTick;
  lastReturned_ = kNoTick;
  spanMs_ = -1;
  spanTicks_ = -1;
  readingMs_ = 0;
}

// Smooths a host position that stands still for several ticks by extrapolating from the last two
// different readings. The result goes back only when the host's own reading does, so ProcessTick
// can take a falling tick as a jump.
void CRtMidiContext::UpdateClock() {
  const std::int32_t p = GetCurrentTick();
  std::int32_t result = p;
  if (lastReading_ != kNoTick && p == lastReading_) {
    std::int64_t e = p;
    // A span that is unknown, or negative after a jump back, extrapolates nothing until the host
    // has moved forward again.
    if (spanMs_ > 0 && spanTicks_ > 0) {
      // Falling milliseconds extrapolate nothing.
      const std::int64_t elapsed = std::max<std::int64_t>(std::int64_t(currentMs_) - readingMs_, 0);
      // Readings of 960 at 1000 ms and 980 at 1010 ms give a span of 20 ticks in 10 ms. At 1015
      // ms, with the host still at 980, this yields 980 + 20 * 5 / 10 = 990.
      e = p + std::int64_t(spanTicks_) * elapsed / spanMs_;
    }
    // The limit counts in 24ths of a quarter note: at 480 ticks per quarter, a limit of 6 allows
    // 120 ticks. Beyond it the host is treated as standing still and the last result is held.
    const std::int64_t limit = std::int64_t(GetTicksPerQuarter()) * ApproxLimit() / 24;
    if (e - p > limit) e = lastReturned_ == kNoTick ? p : lastReturned_;
    if (lastReturned_ != kNoTick) e = std::max<std::int64_t>(e, lastReturned_);
    result = ClampToInt32(e);
    lastReturned_ = result;
  } else {
    const bool hadReading = lastReading_ != kNoTick;
    if (hadReading) {
      spanMs_ = ClampToInt32(std::int64_t(currentMs_) - readingMs_);
      spanTicks_ = ClampToInt32(std::int64_t(p) - lastReading_);
    }
    const bool jumpedBack = hadReading && p < lastReading_;
    // The extrapolation may have run ahead: if 990 was returned and the host now reads 985, 990 is
    // held until the host catches up. A reading below the previous reading is a real jump and is
    // followed at once.
    if (lastReturned_ != kNoTick && p < lastReturned_ && !jumpedBack) {
      result = lastReturned_;
    } else {
      result = p;
      lastReturned_ = p;
    }
    lastReading_ = p;
    readingMs_ = currentMs_;
  }
  currentTick_ = result;
}

// Live input goes first, then queued notes, then owner messages. The client gets one slice per
// tick, placed before the first due note, or at the end when nothing is due.
void CRtMidiContext::ProcessTick() {
  {
    std::lock_guard lock(lock_);
    if (running_.load() != 1 || !ready_) return;
    std::uint32_t word = 0;
    while (shared::MidiRingGet(*ring_, word)) {
      if (client_) client_->OnMidiInput(UnpackShortMsg(word), 0);
    }
    bool sliced = false;
    auto slice = [&] {
      sliced = true;
      if (client_) client_->ProcessSlice();
    };
    if (owner_ && owner_->IsPlaying() && HasHostDocument()) {
      if (lastProcessedTick_ != kNoTick && currentTick_ < lastProcessedTick_) {
        // The host jumped back or looped: play the set the performer writes now.
        SwitchPlaySet(playSet_.load() + 1, false);
        Resync();
        if (client_) client_->OnLoop();
        slice();
      }
      const int set = playSet_.load();
      NoteQueue& notes = *noteQueues_[set];
      // Notes of a muted track are still delivered, with 1 as the second argument to tell the
      // client.
      const std::int32_t muted = IsTrackMuted() ? 1 : 0;
      NoteQueueEntry e;
      while (shared::NoteQueuePeekTime(notes) <= currentTick_) {
        if (!sliced) slice();
        if (!shared::NoteQueueGet(notes, e)) break;
        if (client_) client_->OnMidiInput(UnpackShortMsg(e.message), muted);
      }
      MsgQueue& messages = *msgQueues_[set];
      MsgQueueEntry m;
      while (shared::NoteQueuePeekTime(messages) <= currentTick_) {
        if (!shared::MsgQueueGet(messages, m)) break;
        if (owner_) owner_->OnOwnerMessage(m.message);
      }
      lastProcessedTick_ = currentTick_;
      if (!sliced) slice();
    } else {
      ResetExtrapolation();
      slice();
    }
  }
  lastTickSeen_ = currentTick_;
}

void CRtMidiContext::SwitchPlaySet(int index, bool flush) {
  std::lock_guard lock(lock_);
  if (NoteQueue* old = NotesOf(playSet_.load())) {
    // Notes already sounding are ended; everything else of the old set is dropped.
    NoteQueueEntry e;
    bool first = true;
    std::int32_t firstTime = 0;
    while (shared::NoteQueueGet(*old, e)) {
      if (first) {
        firstTime = e.time;
        first = false;
      }
      const MidiShortMsg m = UnpackShortMsg(e.message);
      // The first entry left shows how far playback got. If that is 550, a note-off at 600 whose
      // note began at 400 is sent, while one whose note begins at 550 is dropped along with its
      // note-on.
      if (IsNoteOff(m) && e.partnerTime < firstTime && client_) client_->OnMidiInput(m, 0);
    }
  }
  // An index past the last set wraps to 0, which lets ProcessTick simply pass the current one plus
  // one.
  const int next = index > 2 || index < 0 ? 0 : index;
  playSet_ = next;
  if (flush) {
    if (noteQueues_[next]) shared::TimedQueueFlush(*noteQueues_[next]);
    if (msgQueues_[next]) shared::TimedQueueFlush(*msgQueues_[next]);
  }
}

// The time must be read before UpdateClock, and the clock updated before ProcessTick compares it
// with the queues. ProcessTick and SwitchPlaySet take lock_ again on the same thread, so it has to
// be a recursive lock.
void CRtMidiContext::TimerTick() {
  std::lock_guard lock(lock_);
  currentMs_ = nowMs();
  UpdateClock();
  ProcessTick();
}

// ---- CRtPort

CRtPort::CRtPort(bool realTimeFlag, bool channelSetupFlag, RtHostLink* link)
    : CRtMidiContext(realTimeFlag, channelSetupFlag), link_(link) {
  if (link) {
    std::lock_guard lock(openLinksLock());
    openLinks().push_back(link);
  }
  // Stays set after the last port is gone; openFileInHost then finds no link and does nothing.
  gOpenFile.store(&openFileInHost);
}

CRtPort::~CRtPort() {
  // Off the timer before this object goes: a tick calls into the port.
  Close();
  if (link_) {
    std::lock_guard lock(openLinksLock());
    auto& links = openLinks();
    const auto it = std::find(links.rbegin(), links.rend(), link_);
    // Converts the reverse iterator to a forward one at the same element: for the last link,
    // it.base() is end(), and one step further gives the link itself.
    if (it != links.rend()) links.erase(std::next(it).base());
  }
}

std::int32_t CRtPort::GetCurrentTick() {
  if (!link_) return 0;
  if (link_->IntegrationActive()) return link_->NowTime();
  char text[256];
  // Capped at 255 so that the view below stays within the buffer, whatever length is reported.
  // Empty or unreadable position text counts as tick 0.
  const std::size_t n = std::min(link_->PositionText(text, sizeof text), sizeof text - 1);
  if (n == 0) return 0;
  return shared::PositionTextToTicks(std::string_view(text, n), link_->MeterService()).value_or(0);
}

bool CRtPort::OutputMessage(MidiShortMsg message, std::int32_t port) {
  if (!link_ || !link_->IntegrationActive()) return false;
  return link_->SendShortMessage(PackShortMsg(message), port);
}

std::int32_t CRtPort::GetKeyOffset() { return link_ && link_->IntegrationActive() ? link_->TrackKeyOffset() : 0; }
std::int32_t CRtPort::GetVelocityOffset() {
  return link_ && link_->IntegrationActive() ? link_->TrackVelocityOffset() : 0;
}
std::int32_t CRtPort::GetTimeOffset() { return port_host::TimeOffset(link_); }
std::int32_t CRtPort::GetTicksPerQuarter() { return port_host::TicksPerQuarter(link_); }
bool CRtPort::IsTrackMuted() { return port_host::IsTrackMuted(link_); }
std::int32_t CRtPort::GetOutputPort() { return link_ && link_->IntegrationActive() ? link_->OutputPortHandle() : 0; }

// The inverse of TicksToMs: the offset comes off before the host converts. The subtraction is done
// in 64 bits so that it cannot overflow.
std::int32_t CRtPort::MsToTicks(std::int32_t ms) {
  return port_host::MsToTicks(link_, std::int64_t(ms) - msOffset_, kFallbackTempoTimes100);
}
std::int32_t CRtPort::TicksToMs(std::int32_t ticks) {
  return ClampToInt32(port_host::TicksToMs(link_, ticks, kFallbackTempoTimes100) + msOffset_);
}
std::int32_t CRtPort::TempoIndexAt(std::int32_t tick) { return port_host::TempoIndexAt(link_, tick); }
std::int32_t CRtPort::TempoCount() { return port_host::TempoCount(link_); }
void CRtPort::GetTempoAt(std::int32_t index, std::int32_t& tick, std::int32_t& tempoTimes100) {
  port_host::GetTempoAt(link_, index, tick, tempoTimes100, kFallbackTempoTimes100);
}
// Uses the first tempo entry only, whatever the position, and drops the fraction: 12050 gives 120.
std::int32_t CRtPort::GetTempoBpm() {
  std::int32_t tick = 0, tempo = 0;
  GetTempoAt(0, tick, tempo);
  return tempo / 100;
}
void CRtPort::GetMeter(std::int32_t& numerator, std::int32_t& denominator) {
  port_host::GetMeter(link_, numerator, denominator);
}
bool CRtPort::IsOutputAllowed() { return port_host::IsOutputAllowed(link_); }
// False only when an active integration reports no document, so a port without integration still
// passes the check in ProcessTick.
bool CRtPort::HasHostDocument() { return !(link_ && link_->IntegrationActive() && !link_->HasHostDocument()); }

}  // namespace zk::accomp
