/*
 * Checks how output ports share a physical device, keep track of what they sent and undo it. The
 * MIDI layer runs in capture mode, so short messages, resets and closes are recorded instead of
 * being judged by ear. Tests that compare output clear the capture just before the step of
 * interest, so the expected list holds that step alone. Channel state such as controllers and
 * programs belongs to the device, while a port has to be active before anything goes out.
 */
#include <gtest/gtest.h>

#include "zk/midi/output_ports.h"
#include "zk/mm/midi_out.h"

namespace zk::midi {
namespace {

using zk::mm::CaptureEvent;
using zk::mm::MidiCapture;
using zk::mm::shortMessage;

std::vector<std::uint32_t> sent() {
  std::vector<std::uint32_t> out;
  for (const auto& m : MidiCapture::messages()) out.push_back(m.message);
  return out;
}

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture is reached through static calls, so without the clear, messages of an earlier
    // test would still be in it.
    MidiCapture::enable(true);
    MidiCapture::clear();
  }
  void TearDown() override {
    // Instruments are set by device index and not on a port, so one set by a test would stay in
    // force for the next.
    for (int i = 0; i < 8; ++i) SetDeviceInstrument(i, nullptr);
    MidiCapture::failOpen(0, false);
  }
};

TEST_F(PortTest, ADeviceSharedByTwoPortsOpensOnceAndClosesWithTheLast) {
  auto a = std::make_unique<TMidiOutputPort>();
  auto b = std::make_unique<TMidiOutputPort>();
  a->SetActive(true);
  b->SetActive(true);
  EXPECT_EQ(MidiCapture::openCount(0), 1);
  ASSERT_NE(a->Device(), nullptr);
  EXPECT_EQ(a->Device(), b->Device());
  // Slots are handed out from 0 in order of activation. When a lets go, b keeps slot 1, which
  // leaves 0 free for c.
  EXPECT_EQ(a->ClientSlot(), 0);
  EXPECT_EQ(b->ClientSlot(), 1);
  EXPECT_EQ(a->GetHandle(), b->GetHandle());

  a->SetActive(false);
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(MidiCapture::openNow(0), 1);
  // A new port takes the freed slot.
  TMidiOutputPort c;
  c.SetActive(true);
  EXPECT_EQ(c.ClientSlot(), 0);
  EXPECT_EQ(MidiCapture::openCount(0), 1);
  c.SetActive(false);
  b.reset();  // destruction lets go too
  EXPECT_EQ(MidiCapture::openNow(0), 0);
  EXPECT_EQ(TPhysicalOutputPort::DeviceListSize(), 0);  // the list goes with the last device

  // Opened again: a fresh device with fresh channel state.
  a->SetActive(true);
  // openCount adds up over time, while openNow counts what is open at the moment: two opens in
  // all, with a full close between them.
  EXPECT_EQ(MidiCapture::openCount(0), 2);
  EXPECT_EQ(a->Device()->Controllers[0][7], 90);
  EXPECT_EQ(a->Device()->Banks[5], 127);
}

TEST_F(PortTest, AllNotesOffEndsEveryStartedNoteAndReleasesTheSustain) {
  TMidiOutputPort port;
  port.SetActive(true);
  port.OutputShortMsg(0x90, 60, 100);
  port.OutputShortMsg(0x90, 60, 90);
  port.OutputShortMsg(0x80, 60, 0);
  port.OutputShortMsg(0x9A, 38, 0);  // a velocity-0 note-on of a note never started changes nothing
  port.OutputShortMsg(0xB4, 64, 127);
  // Two starts less one end leave a count of 1, so AllNotesOff owes one note-off for key 60, not
  // two.
  EXPECT_EQ(port.SoundingNotes(0, 60), 1);
  MidiCapture::clear();
  port.AllNotesOff();
  // The comparison is strict about order: notes end first, then the sustain of channel 4 is
  // released. Nothing appears for key 38, whose count did not go below zero.
  EXPECT_EQ(sent(), (std::vector<std::uint32_t>{shortMessage(0x80, 60, 0), shortMessage(0xB4, 64, 0)}));
  EXPECT_EQ(port.SoundingNotes(0, 60), 0);
  MidiCapture::clear();
  port.AllNotesOff();
  EXPECT_TRUE(sent().empty());
}

TEST_F(PortTest, ResetControllersSendsOnlyWhatDiffersFromTheDefaults) {
  TMidiOutputPort port;
  port.SetActive(true);
  port.OutputShortMsg(0xB2, 7, 100);
  port.OutputShortMsg(0xB5, 10, 64);  // already the default
  MidiCapture::clear();
  port.ResetControllers();
  EXPECT_EQ(sent(), (std::vector<std::uint32_t>{shortMessage(0xB2, 7, 90)}));
  MidiCapture::clear();
  port.ResetControllers();
  EXPECT_TRUE(sent().empty());
}

TEST_F(PortTest, DeactivatingSilencesAndResetsBeforeTheDeviceCloses) {
  TMidiOutputPort port;
  port.SetActive(true);
  port.OutputShortMsg(0x91, 64, 100);
  port.OutputShortMsg(0xB1, 11, 20);
  MidiCapture::clear();
  port.SetActive(false);
  const auto log = MidiCapture::log();
  // An assertion that ends the test, because the lines below index up to log[3]. Note-off and
  // controller reset must come before Reset and Close, while the device can still take messages.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].message, shortMessage(0x81, 64, 0));
  EXPECT_EQ(log[1].message, shortMessage(0xB1, 11, 127));
  EXPECT_EQ(log[2].event, CaptureEvent::Reset);
  EXPECT_EQ(log[3].event, CaptureEvent::Close);
  // Inactive: nothing goes out.
  MidiCapture::clear();
  port.OutputShortMsg(0x90, 60, 100);
  port.AllNotesOff();
  port.ResetControllers();
  port.SetPatch(0, 1, 0);
  EXPECT_TRUE(MidiCapture::log().empty());
}

TEST_F(PortTest, SetPatchSendsAProgramChangeOnlyWhenTheProgramChanges) {
  TMidiOutputPort port;
  port.SetActive(true);
  MidiCapture::clear();
  // The arguments are bank, program and channel. The second call repeats program 5 on channel 0,
  // and the third differs only in its bank, so one message remains from the four calls.
  port.SetPatch(0, 5, 0);
  port.SetPatch(0, 5, 0);
  port.SetPatch(3, 5, 0);  // no instrument: banks are not remembered or sent
  port.SetPatch(0, 0, 9);  // program 0 is where every channel starts
  EXPECT_EQ(sent(), (std::vector<std::uint32_t>{shortMessage(0xC0, 5)}));
  // Programs are device state: a second port on the device sees program 5 as sent.
  TMidiOutputPort other;
  other.SetActive(true);
  other.SetPatch(0, 5, 0);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PortTest, InstrumentsSelectBanksByControllerOrProgramChange) {
  struct Case {
    std::uint8_t method;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {1, {shortMessage(0xB3, 32, 2), shortMessage(0xC3, 7)}},
      {2, {shortMessage(0xC3, 12), shortMessage(0xC3, 7)}},
      {0, {shortMessage(0xC3, 7)}},
  };
  for (const auto& c : cases) {
    auto instrument = std::make_shared<TInstrument>();
    // The first byte is the method. For bank 2, method 1 sends value 2 on controller 32, method 2
    // sends program change 12 (the byte at index 3) ahead of the real program, and method 0 sends
    // no bank at all.
    const std::uint8_t rec[9] = {c.method, 32, 11, 12, 13, 14, 15, 16, 17};
    ASSERT_TRUE(instrument->LoadBankChangeRec(rec));
    EXPECT_EQ(instrument->SaveBankChangeRec(), zk::Bytes(rec, rec + 9));
    SetDeviceInstrument(0, instrument);
    // The port lives for one case only and the device closes with it. The next case therefore
    // starts on a fresh device and has to send program 7 again.
    TMidiOutputPort port;
    port.SetActive(true);
    MidiCapture::clear();
    port.SetPatch(2, 7, 3);
    port.SetPatch(2, 7, 3);  // bank and program already there
    EXPECT_EQ(sent(), c.expected) << int(c.method);
  }
  TInstrument i;
  const std::uint8_t shortRec[3] = {1, 2, 3};
  EXPECT_FALSE(i.LoadBankChangeRec(shortRec));
}

TEST_F(PortTest, ADeviceThatCannotOpenRaisesAndLeavesThePortInactive) {
  MidiCapture::failOpen(0, true);
  TMidiOutputPort port;
  try {
    port.SetActive(true);
    FAIL() << "no exception";
  } catch (const EMidiOutputPort& e) { EXPECT_STREQ(e.what(), "Unable to open port"); }
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(TPhysicalOutputPort::DeviceListSize(), 0);
  TMidiOutputPort nowhere;
  // An id beyond the device count fails by itself; failOpen covers device 0 only.
  nowhere.SetPortId(zk::mm::midiOutDeviceCount() + 5);
  EXPECT_THROW(nowhere.SetActive(true), EMidiOutputPort);
  MidiCapture::failOpen(0, false);
  // The failed attempt leaves nothing behind that blocks the same port from opening later.
  port.SetActive(true);
  EXPECT_TRUE(port.Active());
}

}  // namespace
}  // namespace zk::midi
