#pragma once
// Real-time playback of a session: a periodic timer fetches slices from every track's chain a
// slice ahead of the song position and sends what falls due to a MIDI output.
#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "zk/mfxhost/session.h"
#include "zk/mm/midi_out.h"
#include "zk/mm/timer.h"

namespace zk::mfxhost {

class MidiSink {
 public:
  virtual ~MidiSink() = default;
  virtual void send(std::uint32_t message) = 0;
  // A message for a track's output port (the device number); one device for all by default.
  virtual void sendTo(int port, std::uint32_t message) {
    (void)port;
    send(message);
  }
  virtual void silence() = 0;
};

// A sink over a platform MIDI output device.
class DeviceSink : public MidiSink {
 public:
  explicit DeviceSink(std::unique_ptr<mm::MidiOutDevice> device) : device_(std::move(device)) {}
  void send(std::uint32_t message) override { device_->sendShortMessage(message); }
  void silence() override { device_->reset(); }

 private:
  std::unique_ptr<mm::MidiOutDevice> device_;
};

// One device per output port, opened on the window's thread; a port that is not open plays on port
// 0. Sending takes a short lock that opening never holds while a device starts.
class PortSink : public MidiSink {
 public:
  // Opens the device of `port` unless it is open already; false with the reason.
  bool open(int port, std::string& error);
  bool isOpen(int port) const;
  void send(std::uint32_t message) override { sendTo(0, message); }
  void sendTo(int port, std::uint32_t message) override;
  void silence() override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<mm::MidiOutDevice>> devices_;  // by port
};

class RealtimePlayer {
 public:
  static constexpr int kTimerPeriodMs = 5;

  RealtimePlayer(Session& session, MidiSink& sink, mm::PeriodicTimer& timer);
  ~RealtimePlayer();
  RealtimePlayer(const RealtimePlayer&) = delete;
  RealtimePlayer& operator=(const RealtimePlayer&) = delete;

  // Plays from a tick: each track's setup first, then its chain. The session's loop region, when on
  // and when play starts before its end, plays over and over; notes sounding at its end stop there.
  bool play(std::int32_t fromTick);
  void stop();
  bool playing() const { return playing_.load(); }
  // The song position in ticks.
  std::int32_t position() const { return position_.load(); }
  // Fetches again, from the current position, everything not yet sent (host command 98333).
  void refetch();
  // One timer period (public for tests that drive a manual timer).
  void poll();

 private:
  // From play time playUs on, the song's time runs on from songUs (a new one at each loop).
  struct Segment {
    std::int64_t playUs;
    std::int64_t songUs;
  };
  struct Scheduled {
    std::int64_t playUs;
    std::uint64_t seq;
    std::uint32_t message;
    bool noteOff;
    std::uint32_t track;
    bool setup = false;        // a track's setup: sent even for a silent track
    std::uint64_t noteOn = 0;  // a note-off's note-on (its seq)
    bool operator>(const Scheduled& o) const { return playUs != o.playUs ? playUs > o.playUs : seq > o.seq; }
  };
  void schedule(std::size_t track, EventQueue& out);
  void sendOne(const Scheduled& s);
  void sendDue(std::int64_t playUs);
  std::int64_t playUsOf(std::int32_t tick) const;
  bool looping() const { return loopEnd_ > loopStart_; }
  void finish();

  Session& session_;
  MidiSink& sink_;
  mm::PeriodicTimer& timer_;
  std::vector<std::unique_ptr<Transport>> transports_;
  std::vector<int> ports_;               // per track, as play began
  std::shared_ptr<const TrackMix> mix_;  // taken at each period
  std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<Scheduled>> pending_;
  std::vector<std::uint64_t> sounding_;  // seqs of the note-ons sent whose note-off is not
  EventQueue out_;
  std::uint64_t seq_ = 0;
  std::int64_t startMs_ = 0;
  std::deque<Segment> segments_;
  std::shared_ptr<const SongMaps> maps_;
  std::int32_t loopStart_ = 0;
  std::int32_t loopEnd_ = 0;
  std::int32_t fetchedThru_ = -1;
  std::int32_t end_ = 0;
  std::atomic<std::int32_t> position_{0};
  std::atomic<bool> playing_{false};
};

}  // namespace zk::mfxhost
