/*
 * Checks MIDI output from the device list down to the failures of a single port. The capture tests
 * open device 0 while MidiCapture is enabled and then read its log, with a manual clock supplying
 * the times and Notices gathering what the device calls back. The port test goes around
 * openMidiOut: it builds devices whose sendBytes fails by itself and counts the messages that
 * reach a recording sink. The capture log and the notices are static state, so the fixture clears
 * them before each of its tests.
 */
#include <gtest/gtest.h>

#include "system_port.h"
#include "system_ports.h"
#include "zk/mm/clock.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace zk::mm {
namespace {

// The callback is a static function with no object to write to, so what it collects lives in a
// static member that outlasts a test.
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

TEST(DeviceList, OurOwnOutputPortsAreKnownInEitherSystemsForm) {
  for (const char* own : {"Zentrik:Zentrik Output", "Zentrik-01:Zentrik Output", "Zentrik:Zentrik Output 128:0"})
    EXPECT_TRUE(detail::isOwnOutputPort(own)) << own;
  // The first four miss by one detail: another port name, a character too many, a dash with no
  // digits after it, a letter where the client name should end.
  for (const char* other : {"Zentrik:Zentrik Input", "Zentrik:Zentrik Output2", "Zentrik-:Zentrik Output",
                            "ZentrikX:Zentrik Output", "midi-monitor:input", "USB Keyboard:USB Keyboard MIDI 1 24:0"})
    EXPECT_FALSE(detail::isOwnOutputPort(other)) << other;
}

TEST(DeviceList, TheBuiltInSynthesizerIsDeviceZero) {
  ASSERT_GE(midiOutDeviceCount(), 1);
  EXPECT_EQ(midiOutDeviceName(0), kBuiltinSynthName);
  EXPECT_EQ(midiOutDeviceNames().size(), std::size_t(midiOutDeviceCount()));
  // Numbers run from 0 to the count less one, so the count itself is the first past the end and
  // gets an empty name.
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
  // The length includes the status byte: a note (0x90, key, velocity) is 3, a program change
  // (0xC0, program) is 2. Data bytes below 0x80 and system statuses from 0xF0 answer 0.
  const std::pair<int, int> cases[] = {{0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xA0, 3}, {0xB5, 3},
                                       {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 0}, {0xFF, 0}};
  for (auto [status, len] : cases) EXPECT_EQ(shortMessageLength(std::uint8_t(status)), len) << status;
}

TEST_F(CaptureTest, RecordsOpenMessagesResetAndCloseWithTheirTimes) {
  ManualClock clock(5000);
  ScopedClock scoped(clock);
  {
    // Lives only in this block: its destruction logs the Close entry and sends the Close notice
    // expected below.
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
  // Open, two messages, Reset and Close; the 0xF8 leaves no entry.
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
  // openCount keeps counting past opens, while openNow has fallen from 1 back to 0.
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
  // Lifting the refusal shows that the failure came from the switch and not from device 0 itself.
  MidiCapture::failOpen(0, false);
  EXPECT_NE(openMidiOut(0), nullptr);
}

// A port whose sending fails, as an unplugged one does.
class FailingPort : public detail::SystemPortDevice {
 public:
  FailingPort(int id, std::string name) : SystemPortDevice(id, std::move(name), nullptr, nullptr, 0) {}
  // Closes here, while sendBytes still resolves to this class; a virtual call made from the base
  // destructor would no longer reach it.
  ~FailingPort() override { closeDevice(); }
  int sent = 0;
  bool throws = true;

 protected:
  void sendBytes(const unsigned char*, std::size_t) override {
    // Counted before failing, so attempts that are no longer reported still show.
    ++sent;
    if (throws) throw RtMidiError("the port is gone", RtMidiError::DRIVER_ERROR);
    onPortError(RtMidiError::WARNING, "error sending MIDI message to port", this);
  }
};

TEST(SystemPort, ASendThatFailsIsReportedOncePerDevice) {
  ui::RecordingMessageSink sink;
  ui::ScopedMessageSink scoped(sink);
  {
    FailingPort a(1, "Synth A");
    FailingPort b(2, "Synth B");
    b.throws = false;  // RtMidi's error callback instead of an exception
    for (int i = 0; i < 5; ++i) {
      a.sendShortMessage(shortMessage(0x90, 60, 100));
      b.sendShortMessage(shortMessage(0x90, 60, 100));
    }
    a.reset();
    // Five notes and the 32 sends of reset(): the port is still tried after its first error was
    // reported.
    EXPECT_EQ(a.sent, 5 + 32);
    ASSERT_EQ(sink.messages().size(), 2u);
    EXPECT_EQ(sink.messages()[0].kind, ui::MessageKind::Warning);
    EXPECT_EQ(sink.messages()[0].title, "Synth A");
    EXPECT_EQ(sink.messages()[0].text,
              "The MIDI port \"Synth A\" did not take a message: the port is gone. Further errors of this port are "
              "not shown.");
    EXPECT_NE(sink.messages()[1].text.find("\"Synth B\" did not take a message: error sending"), std::string::npos);
  }
  EXPECT_EQ(sink.messages().size(), 2u);  // closing sends again, and says nothing more
}

}  // namespace
}  // namespace zk::mm
