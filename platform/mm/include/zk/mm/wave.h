#pragma once
// Short sounds: a RIFF wave (PCM) played asynchronously on the default sound device. Silent when
// ZK_NO_AUDIO=1 or when there is no device; tests capture what would be played.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zk::mm {

struct PcmWave {
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;  // 8 or 16
  std::vector<std::uint8_t> samples;
};

// Parses a RIFF "WAVE" file: "fmt " (PCM, 1..2 channels, 8 or 16 bits, 1..192000 Hz) and "data"
// chunks, every size bounded by what remains. nullopt for anything else.
std::optional<PcmWave> parseWave(std::span<const std::uint8_t> riff);

// Starts playing a copy of the wave and returns at once; a new sound replaces one still playing.
// False when the data is not a playable wave (nothing is played then).
bool playWave(std::span<const std::uint8_t> riff);
// Stops a sound still playing and waits for the player to finish.
void stopWave();

// While alive, sounds go to this capture instead of the device.
class WaveCapture {
 public:
  WaveCapture();
  ~WaveCapture();
  WaveCapture(const WaveCapture&) = delete;
  WaveCapture& operator=(const WaveCapture&) = delete;
  std::vector<PcmWave> played() const;

 private:
  friend bool playWave(std::span<const std::uint8_t>);
  WaveCapture* previous_;
  mutable std::vector<PcmWave> played_;
};

}  // namespace zk::mm
