#include "zk/mfxhost/player.h"

#include <algorithm>

#include "zk/mm/clock.h"

namespace zk::mfxhost {

RealtimePlayer::RealtimePlayer(Session& session, MidiSink& sink, mm::PeriodicTimer& timer)
    : session_(session), sink_(sink), timer_(timer) {}

RealtimePlayer::~RealtimePlayer() { stop(); }

bool RealtimePlayer::play(std::int32_t fromTick) {
  stop();
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    transports_.clear();
    pending_ = {};
    auto maps = session_.maps();
    for (std::size_t i = 0; i < session_.trackCount(); ++i) {
      auto t = std::make_unique<Transport>(session_.track(i).chain, maps);
      t->setSliceMs(session_.sliceMs());
      t->setEvents(session_.track(i).events);
      out_.clear();
      t->beginPlay(fromTick, out_);
      transports_.push_back(std::move(t));
      schedule(i, out_);
    }
    end_ = session_.songEnd();
    startMs_ = mm::timeMs();
    startSongMs_ = maps->tempo.ticksToUs(fromTick) / 1000;
    fetchedThru_ = fromTick - 1;
    position_ = fromTick;
    playing_ = true;
  }
  if (!timer_.start(kTimerPeriodMs, [this] { poll(); })) {
    playing_ = false;
    return false;
  }
  return true;
}

void RealtimePlayer::stop() {
  bool was = playing_.exchange(false);
  timer_.stop();  // waits for a running period, unless called from inside one
  if (was) finish();
}

void RealtimePlayer::finish() {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  for (std::size_t i = 0; i < transports_.size(); ++i) {
    out_.clear();
    transports_[i]->endPlay(out_);
    for (const auto& e : out_.events())
      if (std::uint32_t m = shortMessageOf(e); m && e.kind != mfx::MfxNote) sink_.send(m);
  }
  while (!pending_.empty()) {
    if (pending_.top().noteOff) sink_.send(pending_.top().message);
    pending_.pop();
  }
  sink_.silence();
  transports_.clear();
}

void RealtimePlayer::schedule(std::size_t track, EventQueue& out) {
  if (track < session_.trackCount() && session_.track(track).muted) return;
  for (const mfx::MfxEvent& e : out.events()) {
    std::uint32_t m = shortMessageOf(e);
    if (!m) continue;
    pending_.push(Scheduled{e.time, seq_++, m, false});
    if (e.kind == mfx::MfxNote)
      pending_.push(Scheduled{e.time + std::max(e.duration, 0), seq_++,
                              0x80u | (e.channel & 0x0Fu) | (std::uint32_t(e.data1 & 0x7F) << 8) |
                                  (std::uint32_t(e.releaseVelocity & 0x7F) << 16),
                              true});
  }
}

void RealtimePlayer::sendDue(std::int32_t tick) {
  while (!pending_.empty() && pending_.top().tick <= tick) {
    sink_.send(pending_.top().message);
    pending_.pop();
  }
}

void RealtimePlayer::poll() {
  if (!playing_) return;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    auto maps = session_.maps();
    std::int64_t songMs = startSongMs_ + (mm::timeMs() - startMs_);
    std::int32_t now = maps->tempo.msToTicks(static_cast<std::int32_t>(std::min<std::int64_t>(songMs, INT32_MAX)));
    // Fetch one slice ahead of the position.
    std::int32_t ahead = maps->tempo.msToTicks(
        static_cast<std::int32_t>(std::min<std::int64_t>(songMs + session_.sliceMs(), INT32_MAX)));
    while (fetchedThru_ < ahead && fetchedThru_ <= end_ && !transports_.empty()) {
      SliceWindow w{};
      for (std::size_t i = 0; i < transports_.size(); ++i) {
        out_.clear();
        w = transports_[i]->processNext(out_);
        schedule(i, out_);
      }
      fetchedThru_ = w.thru;
    }
    sendDue(now);
    position_ = now;
    ended = now > end_ && pending_.empty();
  }
  if (ended && playing_.exchange(false)) {
    timer_.stop();  // from inside the callback this only marks the timer stopped
    finish();
  }
}

void RealtimePlayer::refetch() {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  if (!playing_) return;
  std::int32_t from = position_.load() + 1;
  // Keep the note-offs of notes already sounding; fetch the rest again.
  std::vector<Scheduled> keep;
  while (!pending_.empty()) {
    if (pending_.top().noteOff && pending_.top().tick >= 0) keep.push_back(pending_.top());
    pending_.pop();
  }
  for (const auto& s : keep) pending_.push(s);
  for (auto& t : transports_) t->locate(from);
  fetchedThru_ = from - 1;
}

}  // namespace zk::mfxhost
