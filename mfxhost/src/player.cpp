/*
 * Plays a session in real time through MIDI outputs. play sets up one transport per track, then a
 * timer calls poll, which fetches events slightly ahead of time, lets schedule turn them into
 * timed messages in pending_, and sends those that are due. Play time counts microseconds from the
 * start, and segments_ ties it to song time, with a new segment for each loop pass. The session's
 * mutex guards this state, while the exchange on playing_ decides who runs finish.
 */
#include "zk/mfxhost/player.h"

#include <algorithm>

#include "zk/mm/clock.h"

namespace zk::mfxhost {

// A port outside 0 to 255 is opened as port 0.
bool PortSink::open(int port, std::string& error) {
  if (port < 0 || port > 255) port = 0;
  if (isOpen(port)) return true;
  auto dev = mm::openMidiOut(port, nullptr, 0, &error);  // may take a while: outside the lock
  if (!dev) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (devices_.size() <= std::size_t(port)) devices_.resize(std::size_t(port) + 1);
  // Another thread may have opened the port while the lock was free, so the slot is tested again.
  // The device that came second is then dropped.
  if (!devices_[std::size_t(port)]) devices_[std::size_t(port)] = std::move(dev);
  return true;
}

bool PortSink::isOpen(int port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port >= 0 && std::size_t(port) < devices_.size() && devices_[std::size_t(port)];
}

// A port without a device falls back to port 0: with two slots, a message for port 3 goes to
// devices_[0]. If that is empty too, the message is dropped.
void PortSink::sendTo(int port, std::uint32_t message) {
  std::lock_guard<std::mutex> lock(mutex_);
  mm::MidiOutDevice* dev =
      port >= 0 && std::size_t(port) < devices_.size() ? devices_[std::size_t(port)].get() : nullptr;
  if (!dev && !devices_.empty()) dev = devices_[0].get();
  if (dev) dev->sendShortMessage(message);
}

void PortSink::silence() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& d : devices_)
    if (d) d->reset();
}

RealtimePlayer::RealtimePlayer(Session& session, MidiSink& sink, mm::PeriodicTimer& timer)
    : session_(session), sink_(sink), timer_(timer) {}

RealtimePlayer::~RealtimePlayer() { stop(); }

// Uses the newest segment, since events being fetched belong to the newest loop pass. With playUs
// 8000000 and songUs 2000000, a tick at song time 2500000 plays at 8500000.
std::int64_t RealtimePlayer::playUsOf(std::int32_t tick) const {
  const Segment& s = segments_.back();
  return s.playUs + (maps_->tempo.ticksToUs(tick) - s.songUs);
}

// An earlier run is ended before its state is cleared. The timer starts after the locked block, so
// the first poll finds everything in place.
bool RealtimePlayer::play(std::int32_t fromTick) {
  stop();
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    transports_.clear();
    ports_.clear();
    pending_ = {};
    sounding_.clear();
    sounding_.reserve(256);
    maps_ = session_.maps();
    session_.publishMix();
    mix_ = session_.mix();
    const LoopRegion loop = session_.loop();
    // Starting at or behind the loop's end ignores the loop and plays on to the song's end.
    const bool looping = loop.active() && fromTick < loop.end;
    loopStart_ = looping ? loop.start : 0;
    loopEnd_ = looping ? loop.end : 0;
    // Has to come before the first playUsOf below, which reads this segment.
    segments_.assign(1, Segment{0, maps_->tempo.ticksToUs(fromTick)});
    // A song without a length plays until Stop.
    end_ = session_.hasLength() ? session_.songEnd() : static_cast<std::int32_t>(kMaxSmfTick);
    for (std::size_t i = 0; i < session_.trackCount(); ++i) {
      ports_.push_back(session_.track(i).port);
      for (std::uint32_t m : setupMessages(session_.setupOf(i)))
        pending_.push(Scheduled{playUsOf(fromTick), seq_++, m, false, std::uint32_t(i), true});
      auto t = std::make_unique<Transport>(session_.track(i).chain, maps_);
      t->setSliceMs(session_.sliceMs());
      t->setEvents(session_.track(i).events);
      out_.clear();
      t->beginPlay(fromTick, out_);
      transports_.push_back(std::move(t));
      schedule(i, out_);
    }
    // Taken after the transports are prepared, so that their setup time does not count as playing
    // time.
    startMs_ = mm::timeMs();
    // Holds the last tick already fetched, so the next fetch starts at fromTick itself.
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
  // Only one caller gets true from the exchange, so finish runs once even if poll reaches the
  // song's end at the same moment. No session lock may be held while waiting for the timer,
  // because a running poll needs that lock to return.
  bool was = playing_.exchange(false);
  timer_.stop();  // waits for a running period, unless called from inside one
  if (was) finish();
}

// Sends the transports' closing messages, then the note-offs still waiting, and resets the devices
// last. Notes from endPlay are left out, since nothing would end them any more.
void RealtimePlayer::finish() {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  for (std::size_t i = 0; i < transports_.size(); ++i) {
    out_.clear();
    transports_[i]->endPlay(out_);
    for (const auto& e : out_.events())
      if (std::uint32_t m = shortMessageOf(e); m && e.kind != mfx::MfxNote)
        sendOne(Scheduled{0, 0, m, false, std::uint32_t(i)});
  }
  while (!pending_.empty()) {
    if (pending_.top().noteOff) sendOne(pending_.top());
    pending_.pop();
  }
  sink_.silence();
  transports_.clear();
}

void RealtimePlayer::schedule(std::size_t track, EventQueue& out) {
  const std::uint32_t tr = static_cast<std::uint32_t>(track);
  for (const mfx::MfxEvent& e : out.events()) {
    std::uint32_t m = shortMessageOf(e);
    if (!m) continue;
    const std::uint64_t on = seq_++;
    // A note becomes two entries. The note-off carries the number of its note-on, by which sendOne
    // can tell whether that note was sent.
    pending_.push(Scheduled{playUsOf(e.time), on, m, false, tr});
    if (e.kind == mfx::MfxNote) {
      // Added in 64 bits and capped, so a long note cannot overflow. A note at 960 lasting 480
      // would end at 1440; with a loop end of 1200 it is cut to 1200.
      std::int64_t off = std::min<std::int64_t>(std::int64_t(e.time) + std::max(e.duration, 0), INT32_MAX);
      // A note still sounding where the loop or the song ends stops there.
      if (looping() && e.time < loopEnd_) off = std::min<std::int64_t>(off, loopEnd_);
      if (e.time < end_) off = std::min<std::int64_t>(off, end_);
      // Status, key and release velocity fill the low three bytes: channel 2, key 60 and velocity
      // 64 give 0x403C82.
      pending_.push(Scheduled{playUsOf(static_cast<std::int32_t>(off)), seq_++,
                              0x80u | (e.channel & 0x0Fu) | (std::uint32_t(e.data1 & 0x7F) << 8) |
                                  (std::uint32_t(e.releaseVelocity & 0x7F) << 16),
                              true, tr, false, on});
    }
  }
}

// What a silent track outputs is dropped; its setup goes out all the same, and so does the note-off
// of a note that sounded (it may have been muted since). A note never heard sends no note-off.
void RealtimePlayer::sendOne(const Scheduled& s) {
  if (s.noteOff) {
    // sounding_ has no order to keep, so the last entry takes the place of the one removed.
    auto it = std::find(sounding_.begin(), sounding_.end(), s.noteOn);
    if (it == sounding_.end()) return;
    *it = sounding_.back();
    sounding_.pop_back();
  } else if (!s.setup) {
    if (mix_ && !mix_->sounds(s.track)) return;
    if ((s.message & 0xF0) == 0x90) sounding_.push_back(s.seq);
  }
  sink_.sendTo(s.track < ports_.size() ? ports_[s.track] : 0, s.message);
}

void RealtimePlayer::sendDue(std::int64_t playUs) {
  while (!pending_.empty() && pending_.top().playUs <= playUs) {
    sendOne(pending_.top());
    pending_.pop();
  }
}

void RealtimePlayer::poll() {
  if (!playing_) return;
  bool ended = false;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    mix_ = session_.mix();
    std::int64_t nowUs = (mm::timeMs() - startMs_) * 1000;
    while (segments_.size() > 1 && segments_[1].playUs <= nowUs) segments_.pop_front();
    // The front segment is the pass being heard, while fetching works in the last one, which may
    // already be the next pass.
    const Segment& cur = segments_.front();
    std::int64_t songMs = (cur.songUs + (nowUs - cur.playUs)) / 1000;
    std::int32_t now = maps_->tempo.msToTicks(static_cast<std::int32_t>(std::min<std::int64_t>(songMs, INT32_MAX)));
    // Fetch one slice ahead of the position.
    std::int64_t aheadUs = nowUs + std::int64_t(session_.sliceMs()) * 1000;
    // The last slice ends at the song's last tick (before its end), as in a render.
    std::int32_t limit = looping() ? loopEnd_ - 1 : end_ - 1;
    // Runs as often as needed to catch up, so a late timer call fetches several slices at once.
    while (!transports_.empty() && (looping() || fetchedThru_ < end_ - 1) && fetchedThru_ < INT32_MAX &&
           playUsOf(fetchedThru_ + 1) <= aheadUs) {
      SliceWindow w{};
      for (std::size_t i = 0; i < transports_.size(); ++i) {
        out_.clear();
        // The maximum leaves at least one tick to fetch when refetch has put fetchedThru_ at
        // loopEnd_ - 1 already.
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
        // Added only after wrapUs and the loopPlay events were timed by the old segment. At 480
        // ticks per quarter and 120 BPM, a loop from 0 to 1920 first wraps at 2000000, and tick
        // 480 then plays at 2500000.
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

// Drops what was fetched ahead and moves the transports to the tick after the current position,
// for the next poll to fetch anew. Later segments go too, as the loop passes they stand for are
// fetched again.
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
