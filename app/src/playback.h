#pragma once
// What the main window needs of the MIDI player, the routed data and the output devices.
// The window owns one Playback for its lifetime; load() replaces the player inside it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zk::app {

struct SongLimits {
  int bars = 1;  // bars up to the end of the song (at least 1)
  int beatsPerBar = 4;
  int ticksPerBeat = 8;
};

class Playback {
 public:
  virtual ~Playback() = default;

  // Output devices in device order.
  virtual std::vector<std::string> deviceNames() = 0;
  // The device the track outputs use; reactivates them when a file is loaded. Throws on failure.
  virtual void setDevice(int index) = 0;
  virtual bool hasPlayer() const = 0;
  // Recreates the player and reads path; throws std::exception with a readable message.
  virtual void load(const std::filesystem::path& path) = 0;
  virtual std::int64_t lengthMs() = 0;
  // Gives up the loaded file (before it is rewritten).
  virtual void release() = 0;
  // Stop, silence, reread, rewind, reset controllers. Throws on failure.
  virtual void reset() = 0;
  // Start playing / fast forward; false when the player could not start.
  virtual bool play() = 0;
  virtual bool fastForward() = 0;
  virtual void pause() = 0;                                      // stop, keeping the position
  virtual void rewind() = 0;                                     // stop and back to the start; all notes off
  virtual void barBeatTick(int& bar, int& beat, int& tick) = 0;  // 0-based
  virtual std::int64_t timeMs() = 0;
  virtual void setBarBeatTick(int bar, int beat, int tick) = 0;
  virtual SongLimits limits() = 0;

  // Player events; onStop may come from the player's timer thread.
  std::function<void()> onStop, onPlay, onFastForward;
};

// The player of the MIDI library on the devices of the platform layer.
std::unique_ptr<Playback> makeDefaultPlayback();

}  // namespace zk::app
