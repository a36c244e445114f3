#include "zk/mfxhost/player.h"

#include <algorithm>

#include "zk/mm/clock.h"

namespace zk::mfxhost {

RealtimePlayer::RealtimePlayer(Session& session, MidiSink& sink, mm::PeriodicTimer& timer)
    : session_(session), sink_(sink), timer_(timer) {}

RealtimePlayer::~RealtimePlayer() { stop(); }

void RealtimePlayer::setLoop(std::int32_t start, std::int32_t end) {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  loopStart_ = std::max(start, 0);
  loopEnd_ = end;
}

std::int64_t RealtimePlayer::playUsOf(std::int32_t tick) const {
  const Segment& s = segments_.back();
  return s.playUs + (maps_->tempo.ticksToUs(tick) - s.songUs);
}

bool RealtimePlayer::play(std::int32_t fromTick) {
  stop();
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    transports_.clear();
    pending_ = {};
    maps_ = session_.maps();
    segments_.assign(1, Segment{0, maps_->tempo.ticksToUs(fromTick)});
    for (std::size_t i = 0; i < session_.trackCount(); ++i) {
      auto t = std::make_unique<Transport>(session_.track(i).chain, maps_);
      t->setSliceMs(session_.sliceMs());
      t->setEvents(session_.track(i).events);
      out_.clear();
      t->beginPlay(fromTick, out_);
      transports_.push_back(std::move(t));
      schedule(i, out_);
    }
    end_ = session_.songEnd();
    startMs_ = mm::timeMs();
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
    pending_.push(Scheduled{playUsOf(e.time), seq_++, m, false});
    if (e.kind == mfx::MfxNote) {
      std::int64_t off = std::min<std::int64_t>(std::int64_t(e.time) + std::max(e.duration, 0), INT32_MAX);
      pending_.push(Scheduled{playUsOf(static_cast<std::int32_t>(off)), seq_++,
                              0x80u | (e.channel & 0x0Fu) | (std::uint32_t(e.data1 & 0x7F) << 8) |
                                  (std::uint32_t(e.releaseVelocity & 0x7F) << 16),
                              true});
    }
  }
}

void RealtimePlayer::sendDue(std::int64_t playUs) {
  while (!pending_.empty() && pending_.top().playUs <= playUs) {
    sink_.send(pending_.top().message);
    pending_.pop();
  }
}

void RealtimePlayer::poll() {
  if (!playing_) return;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    std::int64_t nowUs = (mm::timeMs() - startMs_) * 1000;
    while (segments_.size() > 1 && segments_[1].playUs <= nowUs) segments_.pop_front();
    const Segment& cur = segments_.front();
    std::int64_t songMs = (cur.songUs + (nowUs - cur.playUs)) / 1000;
    std::int32_t now = maps_->tempo.msToTicks(static_cast<std::int32_t>(std::min<std::int64_t>(songMs, INT32_MAX)));
    // Fetch one slice ahead of the position.
    std::int64_t aheadUs = nowUs + std::int64_t(session_.sliceMs()) * 1000;
    // The last slice ends at the song's last tick (before its end), as in a render.
    std::int32_t limit = looping() ? loopEnd_ - 1 : end_ - 1;
    while (!transports_.empty() && (looping() || fetchedThru_ < end_ - 1) && fetchedThru_ < INT32_MAX &&
           playUsOf(fetchedThru_ + 1) <= aheadUs) {
      SliceWindow w{};
      for (std::size_t i = 0; i < transports_.size(); ++i) {
        out_.clear();
        w = transports_[i]->processNext(out_, std::max(limit, fetchedThru_ + 1));
        schedule(i, out_);
      }
      fetchedThru_ = w.thru;
      if (looping() && w.thru >= loopEnd_ - 1) {
        // The loop ends: the filters hear of it, and the song's time starts again at the loop's start.
        std::int64_t wrapUs = playUsOf(loopEnd_);
        for (std::size_t i = 0; i < transports_.size(); ++i) {
          out_.clear();
          transports_[i]->loopPlay(loopStart_, loopEnd_, out_);
          for (auto& e : out_.events()) e.time = loopEnd_;
          schedule(i, out_);
        }
        segments_.push_back(Segment{wrapUs, maps_->tempo.ticksToUs(loopStart_)});
        fetchedThru_ = loopStart_ - 1;
      }
    }
    sendDue(nowUs);
    position_ = now;
    ended = !looping() && now > end_ && pending_.empty();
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
  // Keep the note-offs of notes already sounding; fetch the rest again from the current segment.
  std::vector<Scheduled> keep;
  while (!pending_.empty()) {
    if (pending_.top().noteOff) keep.push_back(pending_.top());
    pending_.pop();
  }
  for (const auto& s : keep) pending_.push(s);
  while (segments_.size() > 1) segments_.pop_back();
  for (auto& t : transports_) t->locate(from);
  fetchedThru_ = from - 1;
}

}  // namespace zk::mfxhost
