// RIFF wave parsing, capture and the silent switch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "zk/mm/wave.h"

namespace zk::mm {
namespace {

// Builds a wave file in memory. dataSize is what the data chunk claims and actualData what really
// follows, so a header can promise more than the file holds; the RIFF size goes by the real bytes.
std::vector<std::uint8_t> wave(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                               std::uint32_t dataSize, std::size_t actualData) {
  std::vector<std::uint8_t> b;
  // Low byte first: 22050 (0x5622) becomes 22 56 00 00.
  auto p32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto p16 = [&](std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  p32(std::uint32_t(36 + actualData));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  p32(16);
  p16(format);
  p16(channels);
  p32(rate);
  p32(rate * channels * bits / 8);
  p16(std::uint16_t(channels * bits / 8));
  p16(bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  p32(dataSize);
  for (std::size_t i = 0; i < actualData; ++i) b.push_back(std::uint8_t(i));
  return b;
}

TEST(Wave, ParsesPcmAndRefusesTheRest) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    bool ok;
    // Counts bytes, not sample values: 8 bytes of 16-bit mono give 8. With 4-byte stereo frames,
    // 10 bytes also give 8, since the last 2 make no whole frame.
    std::size_t samples;
  };
  const Case cases[] = {
      {wave(1, 1, 22050, 16, 8, 8), true, 8},
      {wave(1, 2, 44100, 16, 10, 10), true, 8},  // a partial frame is dropped
      {wave(1, 1, 8000, 8, 3, 3), true, 3},
      {wave(3, 1, 22050, 32, 8, 8), false, 0},     // not PCM
      {wave(1, 6, 22050, 16, 8, 8), false, 0},     // six channels
      {wave(1, 1, 0, 16, 8, 8), false, 0},         // no rate
      {wave(1, 1, 22050, 16, 4000, 8), false, 0},  // data longer than the file
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, false, 0},
      {{}, false, 0},
  };
  for (const Case& c : cases) {
    const auto w = parseWave(c.bytes);
    EXPECT_EQ(w.has_value(), c.ok);
    if (w) EXPECT_EQ(w->samples.size(), c.samples);
  }
  auto truncated = wave(1, 1, 22050, 16, 8, 8);
  // Cuts the 52-byte file inside its format chunk, which ends at byte 36.
  truncated.resize(30);
  EXPECT_FALSE(parseWave(truncated));
}

TEST(Wave, PlayingIsCapturedAndABadWaveIsNotPlayed) {
  WaveCapture capture;
  EXPECT_TRUE(playWave(wave(1, 1, 22050, 16, 8, 8)));
  EXPECT_FALSE(playWave(std::vector<std::uint8_t>{1, 2, 3}));
  // The refused wave leaves no entry.
  ASSERT_EQ(capture.played().size(), 1u);
  EXPECT_EQ(capture.played()[0].sampleRate, 22050u);
}

TEST(Wave, SilentWithTheSwitchReturnsAtOnce) {
  ::setenv("ZK_NO_AUDIO", "1", 1);
  // Silence still answers true, so a caller sees no failure on a machine with audio switched off.
  EXPECT_TRUE(playWave(wave(1, 1, 22050, 16, 8, 8)));
  stopWave();
  ::unsetenv("ZK_NO_AUDIO");
}

}  // namespace
}  // namespace zk::mm
