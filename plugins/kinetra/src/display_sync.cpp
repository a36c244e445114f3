/*
 * Counts played velocities and passes queued notes to the display in step with the host's
 * position. VelocityStatistics keeps two histograms and the play position under its own mutex.
 * MsTimerContext owns a ring of live notes and three sets of timed queues: BeginSlice picks the
 * queue to write, and ProcessTick drains the live ring and then the set being read, up to the
 * current position, into the statistics. One process-wide tick serves the contexts between their
 * Start and Stop. Locks nest in one order: process lock, mutex_, then trackLock_ or the
 * statistics' mutex.
 */
#include "zk/kinetra/display_sync.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <vector>

#include "zk/mm/clock.h"
#include "zk/shared/host_integration.h"

namespace zk::kinetra {

// Limits a requested size at both ends: 0 becomes 16 and 250000 becomes 100000.
std::int32_t ClampBufferSize(std::int32_t n) { return std::clamp(n, 16, 100000); }

// ---- statistics

void VelocityStatistics::OnNotePlayed(std::uint32_t status, std::uint32_t data) {
  // Only a note-on (0x9n) whose low data half is not zero counts. The high half is the incoming
  // velocity: data 0x00400050 gives vin 64, and the page is sent 80 from the low half, while the
  // histogram uses the map's own result for 64.
  if ((status & 0xF0) != 0x90 || (data & 0xFFFF) == 0) return;
  // Velocities above 127 would index past the histograms.
  const auto vin = static_cast<std::int32_t>(std::min<std::uint32_t>(data >> 16, 127));
  auto map = host_.currentMap();
  const std::int32_t out = map ? map->Lookup(vin) : vin;
  Count(out, vin);
  // Called after Count has released the mutex, so a listener may take a Snapshot without a
  // deadlock.
  host_.notifyPage(static_cast<std::int16_t>(data & 0xFFFF), vin);
}

void VelocityStatistics::Count(std::int32_t out, std::int32_t in) {
  out = std::clamp(out, 0, 127);
  in = std::clamp(in, 0, 127);
  std::lock_guard lock(mutex_);
  // Counts only grow here, so comparing the new count with the old maximum keeps the maximum right
  // without a search.
  s_.maxOutput = std::max(s_.maxOutput, ++s_.output[static_cast<std::size_t>(out)]);
  s_.maxInput = std::max(s_.maxInput, ++s_.input[static_cast<std::size_t>(in)]);
}

void VelocityStatistics::Reset() {
  {
    std::lock_guard lock(mutex_);
    s_.output.fill(0);
    s_.input.fill(0);
    s_.maxInput = s_.maxOutput = 0;
  }
  // The pair -2, -2 stands for no note; EditorDialog::OnNotePlayed answers it by redrawing the
  // distribution alone.
  host_.notifyPage(-2, -2);
}

// Begins a pass with empty histograms, where Start keeps the counts. A position of -1 leaves the
// stored one as it is.
void VelocityStatistics::Restart(std::int32_t position) {
  std::lock_guard lock(mutex_);
  s_.output.fill(0);
  s_.input.fill(0);
  s_.maxInput = s_.maxOutput = 0;
  if (position != -1) s_.position = position;
  s_.playing = true;
}

void VelocityStatistics::Start(std::int32_t position) {
  std::lock_guard lock(mutex_);
  if (position != -1) s_.position = position;
  s_.playing = true;
}

void VelocityStatistics::Stop(std::int32_t position) {
  std::lock_guard lock(mutex_);
  if (position != -1) s_.position = position;
  s_.playing = false;
}

void VelocityStatistics::SetPosition(std::int32_t position, std::int64_t timeMs) {
  std::lock_guard lock(mutex_);
  s_.position = position;
  s_.positionTime = timeMs;
}

// Rebuilds the output side from the input counts after a change of map. If the map sends 60 and 61
// both to 70, with counts 3 and 2, output[70] and maxOutput reach 5. The input histogram is left
// alone.
void VelocityStatistics::RecomputeOutput(const VelocityMap& map) {
  std::lock_guard lock(mutex_);
  s_.output.fill(0);
  s_.maxOutput = 0;
  for (std::int32_t v = 1; v <= 127; ++v) {
    auto& o = s_.output[static_cast<std::size_t>(map.Lookup(v))];
    o += s_.input[static_cast<std::size_t>(v)];
    s_.maxOutput = std::max(s_.maxOutput, o);
  }
}

HistogramSnapshot VelocityStatistics::Snapshot() const {
  std::lock_guard lock(mutex_);
  return s_;
}

// ---- the process-wide tick

namespace {
struct Process {
  std::mutex lock;
  // Not owned: Start adds a context and Stop takes it out, at the latest from the destructor.
  std::vector<MsTimerContext*> running;
  MsTimerContext::TickMaker maker;
  std::unique_ptr<MsTimerContext::TickHandle> tick;
  bool tickOn = false;
  // A tick in progress runs its contexts outside the lock; a context that stops waits for it.
  std::vector<MsTimerContext*> ticking;
  bool inTick = false;
  std::thread::id tickThread;
  std::condition_variable tickDone;
};
Process& process() {
  static Process* p = new Process;  // outlives every static filter
  return *p;
}
}  // namespace

void MsTimerContext::SetTickMaker(TickMaker maker) {
  // A new maker is used when the next tick is created; a tick that already exists carries on.
  std::lock_guard lock(process().lock);
  process().maker = std::move(maker);
}

bool MsTimerContext::TickRunning() {
  std::lock_guard lock(process().lock);
  return process().tickOn;
}

int MsTimerContext::RunningContexts() {
  std::lock_guard lock(process().lock);
  return static_cast<int>(process().running.size());
}

void MsTimerContext::TickAll() {
  auto& p = process();
  {
    std::lock_guard lock(p.lock);
    // An overlapping call is dropped, not queued. This also lets the loop below read ticking
    // without the lock, since only the call that set inTick fills it.
    if (p.inTick) return;  // a tick is still running
    p.ticking.assign(p.running.begin(), p.running.end());
    p.inTick = true;
    p.tickThread = std::this_thread::get_id();
  }
  // The contexts call the host: never under the process lock.
  for (auto* c : p.ticking) c->Tick();
  {
    std::lock_guard lock(p.lock);
    p.inTick = false;
    p.tickThread = {};
  }
  p.tickDone.notify_all();
}

// ---- the context

MsTimerContext::MsTimerContext(DisplayHost& host, VelocityStatistics& stats) : host_(host), stats_(stats) {}

// Stop waits for a tick on another thread, so no such tick can still be using this object when its
// members go.
MsTimerContext::~MsTimerContext() { Stop(0); }

void MsTimerContext::Init(const BufferSizes& sizes) {
  std::lock_guard lock(mutex_);
  lastProcessed_ = -1;
  previousSliceEnd_ = -1;
  lastTick_ = mm::timeMs();
  forgetTracking();
  // Existing queues keep their size and contents when Init runs again; the sizes matter only for
  // queues not yet made.
  if (!live_) live_ = std::make_unique<NoteRecordRing>(static_cast<std::size_t>(ClampBufferSize(sizes.live)));
  for (int i = 0; i < 3; ++i) {
    if (!notes_[i])
      notes_[i] = std::make_unique<TimedNoteQueue>(static_cast<std::size_t>(ClampBufferSize(sizes.notes)));
    if (!values_[i])
      values_[i] = std::make_unique<TimedValueRing>(static_cast<std::size_t>(ClampBufferSize(sizes.values)));
  }
  reader_ = writer_ = 0;
}

void MsTimerContext::Start(std::int32_t argument) {
  auto& p = process();
  {
    std::lock_guard plock(p.lock);
    {
      std::lock_guard lock(mutex_);
      argument_ = static_cast<std::int16_t>(argument);
      // A second Start only stores the argument, so a context is listed once.
      if (state_ == 1) return;
      state_ = 1;
    }
    if (p.running.empty() && !p.tickOn) {
      // The maker runs with the process lock held, so it must not call the callback before it
      // returns: TickAll takes the same lock.
      if (p.maker) p.tick = p.maker([] { TickAll(); });
      p.tickOn = p.tick != nullptr;
    }
    p.running.push_back(this);
  }
}

void MsTimerContext::Stop(std::int32_t argument) {
  auto& p = process();
  std::unique_ptr<TickHandle> ended;
  {
    std::unique_lock plock(p.lock);
    bool wasRunning = false;
    {
      std::lock_guard lock(mutex_);
      argument_ = static_cast<std::int16_t>(argument);
      wasRunning = state_ == 1;
      // From here Tick and ProcessTick return early for this context. mutex_ is released again
      // before the wait below, because the tick being waited for needs it.
      if (wasRunning) state_ = 0;
    }
    if (!wasRunning) return;
    std::erase(p.running, this);
    if (p.running.empty()) {
      ended = std::move(p.tick);
      // A stop from inside the tick must not wait, as it would be waiting for itself.
      p.tickOn = false;
    }
    // A tick on another thread may still hold this context: it is left only once that is done.
    if (p.tickThread != std::this_thread::get_id()) p.tickDone.wait(plock, [&] { return !p.inTick; });
  }
  // The tick's handle is ended outside the process lock (it may wait for a tick in progress).
}

void MsTimerContext::Term() {
  std::lock_guard lock(mutex_);
  // With -1, ProcessTick leaves the timed queues unread and BeginSlice returns null; the queues
  // themselves stay allocated.
  reader_ = writer_ = -1;
}

bool MsTimerContext::running() const {
  std::lock_guard lock(mutex_);
  return state_ == 1;
}

std::int64_t MsTimerContext::lastTickTime() const {
  std::lock_guard lock(mutex_);
  return lastTick_;
}
std::int32_t MsTimerContext::readerSet() const {
  std::lock_guard lock(mutex_);
  return reader_;
}
std::int32_t MsTimerContext::writerSet() const {
  std::lock_guard lock(mutex_);
  return writer_;
}

void MsTimerContext::forgetTracking() {
  std::lock_guard lock(trackLock_);
  // With no earlier reading stored, the next host time is taken as it comes and nothing is
  // extrapolated from before a halt.
  lastHost_ = -1;
  deltaMs_ = deltaTicks_ = -1;
  handedOut_ = -1;
}

void MsTimerContext::Tick() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != 1) return;
    lastTick_ = mm::timeMs();
  }
  const std::int32_t position = host_.integrationActive() ? CurrentHostTick() : PositionFromTransportText();
  ProcessTick(position);
}

std::int32_t MsTimerContext::PositionFromTransportText() {
  std::string text;
  // Without a text, or with one that cannot be converted, the position is 0.
  if (!host_.transportText(text)) return 0;
  if (text.size() > 255) text.resize(255);
  return shared::PositionTextToTicks(text, host_.meterService().get()).value_or(0);
}

std::int32_t MsTimerContext::CurrentHostTick() {
  std::int32_t h = host_.hostNowTime();
  if (h < 0) h = 0;
  const std::int32_t ppq = host_.ticksPerQuarter();
  // Read before trackLock_ is taken: lastTickTime needs mutex_, and ProcessTick takes the two
  // locks in the order mutex_, trackLock_.
  const std::int64_t now = lastTickTime();
  std::lock_guard lock(trackLock_);
  if (!(h == -1 && lastHost_ == -1)) {
    // The host repeats a time until it updates it, so the gap is filled at the last measured
    // speed. If 48 ticks took 50 ms and 960 was read 20 ms ago, the result is 960 + 20 * 48 / 50 =
    // 979.
    if (h == lastHost_) {
      std::int64_t e = lastHost_;
      // Without the time converter the position is not extrapolated.
      if (ppq > 0 && deltaMs_ > 0 && deltaTicks_ > 0) e = lastHost_ + (now - lastHostTime_) * deltaTicks_ / deltaMs_;
      // The estimate may lead the host by a 24th of a quarter at most, 40 ticks at 960 per
      // quarter. Past that the last position handed out is held.
      if (e - lastHost_ > ppq / 24) e = handedOut_;
      if (e < handedOut_) return handedOut_;
      handedOut_ = static_cast<std::int32_t>(e);
      return handedOut_;
    }
    if (lastHost_ != -1) {
      deltaMs_ = now - lastHostTime_;
      deltaTicks_ = static_cast<std::int64_t>(h) - lastHost_;
    }
  }
  std::int32_t result = h;
  // The estimate may have run ahead of the new reading; then the position stands still instead of
  // stepping back. A reading below lastHost_ is a real jump and is passed on.
  if (h < handedOut_ && h >= lastHost_) {
    result = handedOut_;
  } else {
    handedOut_ = h;
  }
  lastHost_ = h;
  lastHostTime_ = now;
  return result;
}

void MsTimerContext::ProcessTick(std::int32_t position) {
  const std::int64_t now = mm::timeMs();
  // Ask the host before taking the lock: the host may be calling the filter meanwhile.
  const bool playing = host_.playing() && (!host_.integrationActive() || host_.hostDocumentOpen());
  // Notes are taken under the lock in batches and reported after it (reporting calls the host).
  std::array<NoteRecord, 64> batch;
  std::size_t n = 0;
  auto report = [&] {
    for (std::size_t i = 0; i < n; ++i) stats_.OnNotePlayed(batch[i].status & 0xFF, batch[i].data());
    n = 0;
  };
  {
    std::lock_guard lock(mutex_);
    lastTick_ = now;
    // Stop may have come in since Tick made the same test, while the host was being asked.
    if (state_ != 1) return;
  }
  for (bool full = true; full;) {
    {
      std::lock_guard lock(mutex_);
      if (!live_) break;
      while (n < batch.size() && live_->Get(batch[n])) ++n;
      // A full batch means more may be waiting, so the loop goes round again; 150 notes take
      // rounds of 64, 64 and 22.
      full = n == batch.size();
    }
    report();
  }
  bool moved = false;
  bool reading = false;
  {
    std::lock_guard lock(mutex_);
    if (playing && reader_ >= 0) {
      reading = true;
      // lastProcessed_ starts at -1, so the first pass cannot look like a jump. The next set is
      // not flushed, since the writer may already have filled it for the new pass.
      if (position < lastProcessed_) {
        // Looped or jumped back: the old pass's notes are dropped, the statistics start afresh.
        switchLocked(reader_ + 1, false);
        stats_.Restart(-1);
        stats_.SetPosition(position, now);
      }
    } else {
      forgetTracking();
    }
  }
  const auto due = [&](std::optional<std::int32_t> head) {
    // Compared as unsigned, a negative head time is very large and does not come due at a position
    // of 0 or more.
    return head && static_cast<std::uint32_t>(*head) <= static_cast<std::uint32_t>(position);
  };
  for (bool full = true; reading && full;) {
    {
      std::lock_guard lock(mutex_);
      if (reader_ < 0) break;
      auto& q = *notes_[static_cast<std::size_t>(reader_)];
      while (n < batch.size() && due(q.HeadTime()) && q.Get(batch[n])) {
        if (!moved) stats_.SetPosition(position, now);
        moved = true;
        ++n;
      }
      full = n == batch.size();
      // Only the last, partly filled batch ends the tick: due values are read off and dropped, and
      // the position counts as processed.
      if (!full) {
        auto& v = *values_[static_cast<std::size_t>(reader_)];
        shared::MsgQueueEntry e;
        while (due(v.HeadTime()) && v.Get(e)) {}
        lastProcessed_ = position;
      }
    }
    report();
  }
  if (!moved) stats_.SetPosition(position, now);
}

void MsTimerContext::SwitchQueueSet(std::int32_t index, bool flush) {
  std::lock_guard lock(mutex_);
  switchLocked(index, flush);
}

void MsTimerContext::switchLocked(std::int32_t index, bool flush) {
  if (reader_ >= 0 && reader_ < 3 && notes_[static_cast<std::size_t>(reader_)])
    notes_[static_cast<std::size_t>(reader_)]->Flush();
  // An index outside 0 to 2 wraps to the first set, so reader_ + 1 after set 2 gives 0.
  reader_ = index >= 3 || index < 0 ? 0 : index;
  if (flush && notes_[static_cast<std::size_t>(reader_)]) {
    notes_[static_cast<std::size_t>(reader_)]->Flush();
    values_[static_cast<std::size_t>(reader_)]->Flush();
  }
}

void MsTimerContext::PushLive(const NoteRecord& r) {
  if (live_) live_->Put(r);
}

TimedNoteQueue* MsTimerContext::BeginSlice(std::int32_t from, std::int32_t thru, bool rotate) {
  std::lock_guard lock(mutex_);
  const std::int32_t previous = previousSliceEnd_;
  previousSliceEnd_ = thru;
  if (writer_ < 0 || !notes_[0]) return nullptr;
  if (!rotate) return notes_[0].get();
  // A slice that starts at or before the previous end is a loop or a jump back and gets the next
  // set, emptied first. After a slice ending at 480, one from 481 stays in the same set and one
  // from 0 moves on.
  if (from <= previous) {
    writer_ = writer_ + 1 >= 3 ? 0 : writer_ + 1;
    notes_[static_cast<std::size_t>(writer_)]->Flush();
  }
  return notes_[static_cast<std::size_t>(writer_)].get();
}

void MsTimerContext::EndPlay() {
  std::lock_guard lock(mutex_);
  // Reader and writer both return to set 0, so the next play starts with the two in step.
  switchLocked(0, true);
  stats_.Stop(-1);
  writer_ = 0;
  lastProcessed_ = -1;
  previousSliceEnd_ = -1;
}

}  // namespace zk::kinetra
