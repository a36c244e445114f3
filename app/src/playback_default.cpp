/*
 * Supplies a Playback that makes no sound: load() only checks that the path is a regular file and
 * remembers the success, while the transport calls do nothing and positions stay at zero. It
 * defines makeDefaultPlayback() just as playback_player.cpp does, so a program can link only one
 * of the two.
 */
#include <stdexcept>

#include "playback.h"
#include "zk/mm/midi_out.h"

namespace zk::app {

namespace {

// Reads the file for the displays; playing arrives with the player.
class ReaderPlayback : public Playback {
 public:
  std::vector<std::string> deviceNames() override { return zk::mm::midiOutDeviceNames(); }
  void setDevice(int index) override { device_ = index; }
  bool hasPlayer() const override { return loaded_; }
  void load(const std::filesystem::path& path) override {
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("Cannot open file " + path.string());
    loaded_ = true;
  }
  std::int64_t lengthMs() override { return 0; }
  void release() override {}
  void reset() override {}
  // False tells the caller that playing did not start.
  bool play() override { return false; }
  bool fastForward() override { return false; }
  void pause() override {}
  void rewind() override {}
  void barBeatTick(int& bar, int& beat, int& tick) override { bar = beat = tick = 0; }
  std::int64_t timeMs() override { return 0; }
  void setBarBeatTick(int, int, int) override {}
  SongLimits limits() override { return {}; }

 private:
  int device_ = 0;
  bool loaded_ = false;
};

}  // namespace

std::unique_ptr<Playback> makeDefaultPlayback() { return std::make_unique<ReaderPlayback>(); }

}  // namespace zk::app
