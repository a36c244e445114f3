#include <gtest/gtest.h>

#include "zk/mm/clock.h"
#include "zk/mm/midi_out.h"

namespace zk::mm {
namespace {

struct Notices {
  static inline std::vector<std::pair<MidiOutNotice, std::uintptr_t>> seen;
  static void callback(MidiOutNotice n, std::uintptr_t instance) { seen.emplace_back(n, instance); }
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MidiCapture::enable(true);
    MidiCapture::clear();
    Notices::seen.clear();
  }
  void TearDown() override { MidiCapture::enable(false); }
};

TEST(DeviceList, TheBuiltInSynthesizerIsDeviceZero) {
  ASSERT_GE(midiOutDeviceCount(), 1);
  EXPECT_EQ(midiOutDeviceName(0), kBuiltinSynthName);
  EXPECT_EQ(midiOutDeviceNames().size(), std::size_t(midiOutDeviceCount()));
  EXPECT_EQ(midiOutDeviceName(midiOutDeviceCount()), "");
  refreshMidiOutDevices();
  EXPECT_EQ(midiOutDeviceName(0), kBuiltinSynthName);
}

TEST(DeviceList, UnknownNumbersDoNotOpen) {
  std::string error;
  EXPECT_EQ(openMidiOut(-1, nullptr, 0, &error), nullptr);
  EXPECT_NE(error, "");
  EXPECT_EQ(openMidiOut(midiOutDeviceCount(), nullptr, 0, &error), nullptr);
}

TEST(DeviceList, MessageLengthsFollowTheStatus) {
  const std::pair<int, int> cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3},
                                       {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 0}, {0xFF, 0}};
  for (auto [status, len] : cases) EXPECT_EQ(shortMessageLength(std::uint8_t(status)), len) << status;
}

TEST_F(CaptureTest, RecordsOpenMessagesResetAndCloseWithTheirTimes) {
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  {
    auto dev = openMidiOut(0, &Notices::callback, 0x00030001);
    ASSERT_NE(dev, nullptr);
    dev->sendShortMessage(shortMessage(0x90, 60, 100));
    clock.advance(7);
    dev->sendShortMessage(shortMessage(0xC2, 5));
    dev->sendShortMessage(0xF8);  // system messages are not sent
    dev->reset();
    EXPECT_EQ(MidiCapture::openNow(0), 1);
  }
  const auto log = MidiCapture::log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].event, CaptureEvent::Open);
  EXPECT_EQ(log[1].event, CaptureEvent::Message);
  EXPECT_EQ(log[1].ms, 5000);
  EXPECT_EQ(log[1].status(), 0x90);
  EXPECT_EQ(log[1].data1(), 60);
  EXPECT_EQ(log[1].data2(), 100);
  EXPECT_EQ(log[2].ms, 5007);
  EXPECT_EQ(log[2].message, shortMessage(0xC2, 5));
  EXPECT_EQ(log[3].event, CaptureEvent::Reset);
  EXPECT_EQ(log[4].event, CaptureEvent::Close);
  EXPECT_EQ(MidiCapture::messages(0).size(), 2u);
  EXPECT_EQ(MidiCapture::openCount(0), 1);
  EXPECT_EQ(MidiCapture::openNow(0), 0);
  ASSERT_EQ(Notices::seen.size(), 2u);
  EXPECT_EQ(Notices::seen[0], std::make_pair(MidiOutNotice::Open, std::uintptr_t(0x00030001)));
  EXPECT_EQ(Notices::seen[1].first, MidiOutNotice::Close);
}

TEST_F(CaptureTest, ADeviceCanBeMadeToRefuseOpening) {
  MidiCapture::failOpen(0, true);
  std::string error;
  EXPECT_EQ(openMidiOut(0, nullptr, 0, &error), nullptr);
  EXPECT_NE(error, "");
  MidiCapture::failOpen(0, false);
  EXPECT_NE(openMidiOut(0), nullptr);
}

}  // namespace
}  // namespace zk::mm
