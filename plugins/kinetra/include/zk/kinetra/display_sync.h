#pragma once
// Display synchronisation: played notes wait in time-ordered queues until the host's position
// reaches them, then count in the velocity statistics and go to the page. Live input shows at the
// next tick. Ticks come from a 50 ms tick on the GUI thread while any filter is connected (and
// from the page's own timer).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zk/kinetra/processor.h"
#include "zk/mfx/mfx.h"
#include "zk/shared/timed_queues.h"

namespace zk::kinetra {

// One note for the display: status with channel, key, velocity sent, velocity received, time.
struct NoteRecord {
  std::uint16_t status = 0;
  std::uint16_t key = 0;
  std::uint16_t velocity = 0;
  std::uint16_t inputVelocity = 0;
  std::int32_t time = 0;  // ticks; 0 for live input
  std::int32_t spare = 0;
  // The second word: output velocity in the low half, input velocity in the high half.
  std::uint32_t data() const {
    return static_cast<std::uint32_t>(velocity) | static_cast<std::uint32_t>(inputVelocity) << 16;
  }
};

using NoteRecordRing = shared::SpscRing<NoteRecord>;
using TimedNoteQueue = shared::TimedQueue<NoteRecord>;
using TimedValueRing = shared::MsgQueue;

// What the display side asks of its filter. Called from ticks (GUI thread) and the host's threads.
class DisplayHost {
 public:
  virtual ~DisplayHost() = default;
  virtual bool playing() const = 0;
  virtual bool integrationActive() const = 0;
  // The host's song position; -1 when unknown.
  virtual std::int32_t hostNowTime() = 0;
  virtual bool hostDocumentOpen() = 0;
  // The "Position" field's text, else the "Transport" field's; false when there is neither.
  virtual bool transportText(std::string& text) = 0;
  // The host's measure/beat/tick converter, counted; null when the host gave none.
  virtual com::ComPtr<mfx::IHostMeterService> meterService() = 0;
  // 0 without the host's time converter.
  virtual std::int32_t ticksPerQuarter() = 0;
  // The current processor's published map.
  virtual std::shared_ptr<const VelocityMap> currentMap() = 0;
  // A note reached the meters (out, in), or (-2, -2): the statistics were cleared.
  virtual void notifyPage(std::int32_t wParam, std::int32_t lParam) = 0;
};

struct HistogramSnapshot {
  std::array<std::uint32_t, 128> output{};
  std::array<std::uint32_t, 128> input{};
  std::uint32_t maxInput = 0, maxOutput = 0;
  bool playing = false;
  std::int32_t position = -1;
  std::int64_t positionTime = 0;
};

class VelocityStatistics {
 public:
  explicit VelocityStatistics(DisplayHost& host) : host_(host) {}

  void OnNotePlayed(std::uint32_t status, std::uint32_t data);
  void Count(std::int32_t out, std::int32_t in);
  // Clears both histograms and tells the page.
  void Reset();
  void Restart(std::int32_t position);
  void Start(std::int32_t position);
  void Stop(std::int32_t position);
  void SetPosition(std::int32_t position, std::int64_t timeMs);
  // Rebuilds the output histogram from the input one through the map.
  void RecomputeOutput(const VelocityMap& map);
  HistogramSnapshot Snapshot() const;

 private:
  DisplayHost& host_;
  mutable std::mutex mutex_;
  HistogramSnapshot s_;
};

struct BufferSizes {
  std::int32_t live = 3000;    // "BufSizeRt"
  std::int32_t notes = 5000;   // "BufSizeRt3E"
  std::int32_t values = 5000;  // "BufSizeRt3I"
};
// Sizes read from outside are kept within 16..100000.
std::int32_t ClampBufferSize(std::int32_t n);

class MsTimerContext {
 public:
  MsTimerContext(DisplayHost& host, VelocityStatistics& stats);
  ~MsTimerContext();
  MsTimerContext(const MsTimerContext&) = delete;
  MsTimerContext& operator=(const MsTimerContext&) = delete;

  // Reserves the buffers (once; later calls keep them) and resets the position tracking.
  void Init(const BufferSizes& sizes);
  // Joins the running contexts (the first starts the process-wide tick).
  void Start(std::int32_t argument);
  // Leaves them (the last ends the tick).
  void Stop(std::int32_t argument);
  void Term();
  bool running() const;

  void Tick();
  void ProcessTick(std::int32_t position);
  std::int32_t CurrentHostTick();
  std::int32_t PositionFromTransportText();
  void SwitchQueueSet(std::int32_t index, bool flush);

  // The filter's side. Live input (one producer thread).
  void PushLive(const NoteRecord& r);
  // A played slice begins: the queue its notes go to (null when none). With rotate, a slice that
  // does not follow the previous one moves the writer to the next set, emptied.
  TimedNoteQueue* BeginSlice(std::int32_t from, std::int32_t thru, bool rotate);
  // Playback ended: reader set 0 flushed, writer 0, positions forgotten.
  void EndPlay();

  std::int64_t lastTickTime() const;
  std::int32_t readerSet() const;
  std::int32_t writerSet() const;
  bool liveOverflow() const { return live_ && live_->overflow(); }

  // The process-wide tick. The window side installs a maker of a repeating 50 ms tick on the GUI
  // thread; without one (no application) no tick runs.
  class TickHandle {
   public:
    virtual ~TickHandle() = default;
  };
  using TickMaker = std::function<std::unique_ptr<TickHandle>(std::function<void()> onTick)>;
  static void SetTickMaker(TickMaker maker);
  static bool TickRunning();
  static int RunningContexts();
  // One tick of every running context (what the 50 ms tick calls).
  static void TickAll();

 private:
  void forgetTracking();
  void switchLocked(std::int32_t index, bool flush);

  DisplayHost& host_;
  VelocityStatistics& stats_;
  mutable std::mutex mutex_;
  std::int64_t lastTick_ = 0;
  std::int16_t state_ = -1;  // -1 never started, 1 running, 0 stopped
  std::int16_t argument_ = 0;
  std::array<std::unique_ptr<TimedNoteQueue>, 3> notes_;
  std::array<std::unique_ptr<TimedValueRing>, 3> values_;
  std::unique_ptr<NoteRecordRing> live_;
  std::int32_t reader_ = 0, writer_ = 0;
  std::int32_t lastProcessed_ = -1;
  std::int32_t previousSliceEnd_ = -1;
  // Position tracking (its own lock: it is changed without calling the host under it).
  mutable std::mutex trackLock_;
  std::int32_t lastHost_ = -1;
  std::int64_t lastHostTime_ = 0;
  std::int64_t deltaMs_ = -1;
  std::int64_t deltaTicks_ = -1;
  std::int32_t handedOut_ = -1;
};

}  // namespace zk::kinetra
