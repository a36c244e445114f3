/*
 * Drives TTrackOutputs through activation, a change of song and failed opens, and judges it by
 * MidiCapture's messages and open counters. The fixture builds a three-track and a one-track song
 * for each test, and clears the capture first so that the assertions see only that test's traffic.
 */
#include <gtest/gtest.h>

#include "song_builder.h"
#include "zk/midi/track_output_ports.h"
#include "zk/mm/midi_out.h"

namespace zk::midi {
namespace {

using testing::buildSong;
using testing::SongTrack;
using zk::mm::MidiCapture;
using zk::mm::shortMessage;

class TrackOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MidiCapture::enable(true);
    MidiCapture::clear();
    SongTrack conductor;
    conductor.tempo(0, 500000);
    SongTrack piano;
    piano.program(0, 0, 5).note(10, 0, 60, 100, 10);
    SongTrack strings;
    strings.program(0, 2, 48).note(20, 2, 64, 100, 10);
    three.LoadFromBuffer(buildSong(96, {conductor, piano, strings}));
    one.LoadFromBuffer(buildSong(96, {piano}));
  }
  // The forced failure is static state that outlives the fixture, so a test that stops halfway
  // must not leave it on for the next one.
  void TearDown() override { MidiCapture::failOpen(0, false); }
  static std::vector<std::uint32_t> sent() {
    std::vector<std::uint32_t> out;
    for (const auto& m : MidiCapture::messages()) out.push_back(m.message);
    return out;
  }
  TMidiData three, one;
};

TEST_F(TrackOutputsTest, EveryTrackGetsAPortOfItsOwnOnOneDevice) {
  TTrackOutputs outputs;
  outputs.SetMidiData(&three);
  outputs.SetActive(true);
  ASSERT_EQ(outputs.Count(), 3);
  EXPECT_EQ(MidiCapture::openCount(0), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outputs.Output(i)->Track(), three.GetTrack(i));
    EXPECT_TRUE(outputs.Output(i)->Port().Active());
    EXPECT_EQ(outputs.Output(i)->Port().Device(), outputs.Output(0)->Port().Device());
  }
  EXPECT_EQ(outputs.Output(3), nullptr);
  EXPECT_EQ(outputs.OutputTrack(-1), nullptr);

  outputs.SendPatches();  // the conductor's program 0 on channel 0 is already there
  // The status byte is 0xC0 plus the channel, so the strings on channel 2 give 0xC2; the order is
  // that of the tracks.
  EXPECT_EQ(sent(), (std::vector<std::uint32_t>{shortMessage(0xC0, 5), shortMessage(0xC2, 48)}));

  // Moves the index off 0 first, or the check after Rewind would pass without any rewinding.
  outputs.SetNextEvent(1, 2);
  outputs.Rewind();
  EXPECT_EQ(outputs.NextEvent(1), 0);

  // New data while active: the outputs are rebuilt for it.
  outputs.SetMidiData(&one);
  EXPECT_TRUE(outputs.Active());
  EXPECT_EQ(outputs.Count(), 1);
  outputs.SetActive(false);
  EXPECT_EQ(outputs.Count(), 0);
  EXPECT_EQ(MidiCapture::openNow(0), 0);
}

TEST_F(TrackOutputsTest, WithoutDataThereAreNoOutputs) {
  TTrackOutputs outputs;
  outputs.SetActive(true);
  EXPECT_TRUE(outputs.Active());
  EXPECT_EQ(outputs.Count(), 0);
  outputs.AllNotesOff();
  outputs.SendPatches();
  // The log must stay empty, so without tracks neither activation nor the two calls may reach the
  // device.
  EXPECT_TRUE(MidiCapture::log().empty());
}

TEST_F(TrackOutputsTest, ADeviceThatCannotOpenLeavesTheOutputsInactive) {
  TTrackOutputs outputs;
  outputs.SetMidiData(&three);
  MidiCapture::failOpen(0, true);
  EXPECT_THROW(
      {
        try {
          outputs.SetActive(true);
        } catch (const EMidiOutputPort& e) {
          // The text is checked here and the exception thrown on, so that EXPECT_THROW can still
          // check its type.
          EXPECT_STREQ(e.what(), "Unable to open port");
          throw;
        }
      },
      EMidiOutputPort);
  EXPECT_FALSE(outputs.Active());
  EXPECT_EQ(outputs.Count(), 0);
  MidiCapture::failOpen(0, false);
  outputs.DefaultOutputPort = zk::mm::midiOutDeviceCount();  // no such device
  EXPECT_THROW(outputs.SetActive(true), EMidiOutputPort);
  EXPECT_FALSE(outputs.Active());
  outputs.DefaultOutputPort = 0;
  // The same object must recover once the port is valid again.
  outputs.SetActive(true);
  EXPECT_EQ(outputs.Count(), 3);
}

}  // namespace
}  // namespace zk::midi
