/*
 * Drives a performer through parameter changes and direct calls, then compares the exact MIDI
 * messages that reach the recording port or the recording owner. The Commands fixture drains the
 * port on each check, so every expectation covers only what was sent since the last one. Mixer
 * builds on it and runs a first mixer pass beforehand, which leaves later tests with changes only.
 * The last tests set key and note state by hand to check how many strings count as held.
 */
#include <gtest/gtest.h>

#include "performer_fakes.h"

namespace zk::accomp::test {
namespace {

class Commands : public ::testing::Test {
 protected:
  PerformerRig rig;
  CRhythmPerformer& p = rig.performer;
  void Set(std::int32_t id, std::int32_t v) { rig.Set(id, v); }
  // Copies the messages before clearing them, so a second call straight after returns an empty
  // list.
  std::vector<MidiShortMsg> Sent() {
    auto out = rig.port.Messages();
    rig.port.sent.clear();
    return out;
  }
};

TEST_F(Commands, BankProgramOnlyWhereThePortOwnsTheChannel) {
  // A rig built with false has a port that does not own the channel, so a program change must send
  // nothing there.
  PerformerRig hq(false);
  hq.Set(kParamProgram, 5);
  hq.performer.OnParamChanged(kParamProgram);
  EXPECT_TRUE(hq.port.sent.empty());

  Set(kParamOutputChannel, 3);
  Set(kParamProgram, 5);
  Set(kParamBankLsb, 2);
  p.OnParamChanged(kParamProgram);
  // The channel parameter counts from one, so 3 gives the status nibble 2. Bank MSB is still unset
  // and sends no controller 0.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB2, 32, 2), Msg(0xC2, 5, 0)}));
  Set(kParamBankMsb, 1);
  p.OnParamChanged(kParamBankMsb);
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB2, 0, 1), Msg(0xB2, 32, 2), Msg(0xC2, 5, 0)}));
  p.OnParamChanged(kParamNormalStrumSpeed);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, ChannelSetupAndOutputChannels) {
  Set(kParamVolume, 100);
  Set(kParamPan, 64);
  Set(kParamChorus, 10);
  Set(kParamReverb, 20);
  p.OnParamChanged(kParamOutputChannel);
  // Only values that have been set go out, in the order volume, pan, chorus, reverb; bank and
  // program are unset here.
  EXPECT_EQ(Sent(),
            (std::vector<MidiShortMsg>{Msg(0xB0, 7, 100), Msg(0xB0, 10, 64), Msg(0xB0, 93, 10), Msg(0xB0, 91, 20)}));
  Set(kParamPartChannels, 1);
  EXPECT_EQ(p.OutputChannel(), 14);
  Set(kParamOctaveStringOn, 1);
  Set(kParamOctaveStringChannel, 4);
  EXPECT_EQ(p.OutputChannel(), 3);
  // Without unison the octave string channel replaces the main one, parameter 4 giving channel 3,
  // and -1 means there is no second output.
  EXPECT_EQ(p.SecondOutputChannel(), -1);
  Set(kParamOctaveStringUnison, 1);
  // With unison both sound: the main output returns to channel 14 and the octave string gets the
  // second.
  EXPECT_EQ(p.OutputChannel(), 14);
  EXPECT_EQ(p.SecondOutputChannel(), 3);
  // SetPort sends the setup too.
  p.SetPort(&rig.port);
  EXPECT_EQ(Sent().size(), 4u);
}

class Mixer : public Commands {
 protected:
  // Without this pass every test would first see a bank message for each of the sixteen channels.
  void SetUp() override {
    p.SendMixerState();  // the first pass: everything as it is now
    Sent();
  }
};

TEST_F(Mixer, FirstPassSendsEveryValueThatIsSet) {
  // The fixture's own rig has already made its first pass, so a new one is needed here.
  PerformerRig fresh;
  // Mixer ids step by ten per channel, hence 10 * 2 for channel 2.
  fresh.Set(kParamMixerBank0 + 10 * 2, 4);  // bank of channel 2
  fresh.Set(608 + 10 * 2, 9);               // its program
  fresh.performer.ProcessSlice();
  // Every bank is new: a bank of -1 is sent as controller 0 = 0, each followed by its program.
  std::vector<MidiShortMsg> expected;
  for (int c = 0; c < 16; ++c) {
    expected.push_back(Msg(0xB0 | c, 0, c == 2 ? 4 : 0));
    // Only channel 2 has a program set, so the other channels send their bank alone.
    if (c == 2) expected.push_back(Msg(0xC2, 9, 0));
  }
  EXPECT_EQ(fresh.port.Messages(), expected);
  EXPECT_EQ(fresh.performer.mixerSent, 1);
  fresh.port.sent.clear();
  fresh.performer.ProcessSlice();  // sent once only
  EXPECT_TRUE(fresh.port.sent.empty());
  fresh.Set(kParamMixerBank, 0);  // program group off: no program after a bank
  fresh.Set(kParamMixerBank0 + 10 * 2, 5);
  fresh.performer.mixerResend = 1;
  fresh.performer.ProcessSlice();
  // A resend still compares with what was sent before: only channel 2's bank differs, so one
  // message goes out.
  EXPECT_EQ(fresh.port.Messages(), (std::vector<MidiShortMsg>{Msg(0xB2, 0, 5)}));
}

TEST_F(Mixer, ProgramChangeSendsBankThenProgram) {
  Set(kParamMixerBank0 + 30, 5);  // channel 3's bank, not yet sent
  // Marks the bank as already sent, leaving the program as the only difference; the bank must
  // still be repeated in front of it.
  p.mixerState[0][3] = 5;
  Set(608 + 30, 12);
  p.SendMixerState();
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB3, 0, 5), Msg(0xC3, 12, 0)}));
  // Bank -1: only the program.
  p.mixerState[0][3] = -1;
  Set(kParamMixerBank0 + 30, -1);
  Set(608 + 30, 13);
  p.SendMixerState();
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xC3, 13, 0)}));
}

TEST_F(Mixer, BankChangeIsFollowedByTheProgram) {
  Set(608 + 30, 7);
  // Marks the program as sent, so only the bank change can trigger the pair below.
  p.mixerState[1][3] = 7;
  Set(kParamMixerBank0 + 30, 2);
  p.SendMixerState();
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB3, 0, 2), Msg(0xC3, 7, 0)}));
  Set(kParamMixerBank0 + 30, -1);
  p.SendMixerState();
  // Going from 2 to -1 is a change and sends bank 0, whereas a bank that was already -1 is left
  // out.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB3, 0, 0), Msg(0xC3, 7, 0)}));
}

TEST_F(Mixer, OtherGroupsAndFineTuning) {
  Set(610 + 50, 90);  // volume of channel 5
  Set(617 + 50, 70);  // fine tuning
  p.SendMixerState();
  // Fine tuning takes three messages: controllers 101 and 100 select the registered parameter, and
  // only then does data entry, controller 6, carry the value.
  EXPECT_EQ(Sent(),
            (std::vector<MidiShortMsg>{Msg(0xB5, 7, 90), Msg(0xB5, 101, 0), Msg(0xB5, 100, 1), Msg(0xB5, 6, 70)}));
  Set(600, 0);  // the volume group switched off
  Set(610 + 50, 91);
  p.SendMixerState();
  EXPECT_TRUE(Sent().empty());
  Set(kParamMixerOn, 0);  // the mixer off keeps a resend pending
  p.mixerResend = 1;
  p.SendMixerState();
  // The request must survive while the mixer is off, so that it can still be met once the mixer is
  // on again.
  EXPECT_EQ(p.mixerResend, 1);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Mixer, FilterPedalController) {
  Set(kParamPedalMode, 4);
  Set(kParamResonance, 30);
  p.SendMixerState();
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB0, 71, 30)}));
  EXPECT_EQ(p.fretShiftChanged, 1);
  Set(kParamResonance, 40);
  p.SendMixerState();
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB0, 71, 40)}));
  Set(kParamPedalMode, 1);
  p.SendMixerState();
  // Leaving pedal mode 4 sends controller 71 once more with 0, so the synth does not keep the last
  // resonance; the next pass is silent.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB0, 71, 0)}));
  p.SendMixerState();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Commands, SynthSelect) {
  Set(kParamSynthMode, 1);
  p.SendSynthSelect();  // song -1
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(p.lastSongNumber, -1);
  Set(kParamSongNumber, 4);
  p.SendSynthSelect();
  // Song select is a system message, so its status byte carries no channel.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xF3, 4, 0)}));
  Set(kParamSynthMode, 2);
  Set(kParamSynthBank, 3);
  Set(kParamSynthProgram, 44);
  Set(kParamChangeChannel, 5);
  p.SendSynthSelect();
  // Mode 2 sends bank and program instead of a song. Change channel 5 counts from one and gives
  // the status nibble 4.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xB4, 0, 0), Msg(0xB4, 32, 3), Msg(0xC4, 44, 0)}));
  EXPECT_EQ(p.lastSynthMode, 2);
  EXPECT_EQ(p.lastBank, 3);
  EXPECT_EQ(p.lastProgram, 44);
}

TEST_F(Commands, AuditionCommands) {
  Set(kParamAuditionVelocity, 90);
  p.SendAuditionCommand(3, -1);
  p.SendAuditionCommand(-1, 0);
  p.SendAuditionCommand(-1, -1);
  p.SendAuditionCommand(2, 1);
  p.SendAuditionCommand(6, -1);  // outside the string codes
  p.SendAuditionCommand(-2, -1);
  // Six calls give four messages, since indexes 6 and -2 are both rejected. They go to the owner's
  // immediate list, not through the port.
  EXPECT_EQ(rig.core.immediate, (std::vector<MidiShortMsg>{Msg(0x10, 145, 90), Msg(0x00, 152, 90), Msg(0x10, 153, 90),
                                                           Msg(0x10, 152, 90)}));
  EXPECT_TRUE(rig.port.sent.empty());
}

TEST_F(Commands, MidiChordInputSwitch) {
  Set(kParamOutputChannel, 2);
  p.heldStringNotes = {{64, 67, 71}, 3};
  p.SetMidiChordInput(true);
  // Each held note gets its own note-off on output channel 2, status nibble 1, before the list is
  // emptied.
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0x81, 64, 0), Msg(0x81, 67, 0), Msg(0x81, 71, 0)}));
  EXPECT_EQ(p.heldStringNotes.count, 0);
  EXPECT_EQ(rig.params().GetValue(kParamChordMidiInput), 1);
  p.heldStringNotes = {{64}, 1};
  p.SetMidiChordInput(true);  // already on: no note-offs
  EXPECT_TRUE(Sent().empty());
  // The list is emptied even when the switch changes nothing.
  EXPECT_EQ(p.heldStringNotes.count, 0);
  p.SetMidiChordInput(false);
  EXPECT_EQ(rig.params().GetValue(kParamChordMidiInput), 0);
}

TEST_F(Commands, ShowCurrentVoicingHandsACopy) {
  p.voicing.voiceCount = 2;
  p.voicing.voices[0].note = 64;
  p.voicing.voices[1].note = 52;
  p.ShowCurrentVoicing();
  ASSERT_EQ(rig.core.shown.size(), 1u);
  EXPECT_EQ(rig.core.shown[0].count, 2);
  EXPECT_EQ(rig.core.shown[0].notes[0], 64);
  EXPECT_EQ(rig.core.shown[0], p.display);
  // With a chart chord not yet taken, its voicing is shown.
  p.chartVoicing.voiceCount = 1;
  p.chartVoicing.voices[0].note = 60;
  // A count above zero makes chartVoicing the source instead of voicing.
  p.pendingChordChanges = 1;
  p.ShowCurrentVoicing();
  EXPECT_EQ(rig.core.shown[1].count, 1);
  EXPECT_EQ(rig.core.shown[1].notes[0], 60);
  // The first record still reads 64 after the second call, so the owner did not keep a reference
  // to the display.
  EXPECT_EQ(rig.core.shown[0].notes[0], 64);
}

TEST_F(Commands, StringOffsetCountsHeldStringKeys) {
  Set(kParamHoldStringZone, 1);
  // Held 'string' keys on the 1st (82) and 2nd (80) strings.
  for (int key : {82, 80}) p.keyQueue[key].state = 1;
  EXPECT_EQ(p.StringOffset(5, -1), 1);  // the second would exceed six strings
  EXPECT_EQ(p.StringOffset(3, -1), 2);
  // Leaving out key 82 also drops 80, although it is still held: the count runs from the first
  // string and stops at the first gap.
  EXPECT_EQ(p.StringOffset(3, 82), 0);  // the key being voiced does not count
  // Six voices already fill the six strings, which leaves no room for an offset.
  EXPECT_EQ(p.StringOffset(6, -1), 0);
  p.keyQueue.Insert(82, 10);  // a queued key is not held yet
  EXPECT_EQ(p.StringOffset(3, -1), 0);
  p.keyQueue.Unlink(82);
  p.keyQueue[82].noteCount = 1;  // sounds already
  EXPECT_EQ(p.StringOffset(3, -1), 0);
}

TEST_F(Commands, StringOffsetCountsSoundingStringNotes) {
  Set(kParamHoldStrings, 1);
  p.noteSchedule[0].note = 76;
  // keySlot names the key that started the note; 82 lies in the string zone, so this note counts.
  p.noteSchedule[0].keySlot = 82;
  p.noteSchedule[1].note = 71;
  p.noteSchedule[1].keySlot = 90;  // a strum key ends the count
  EXPECT_EQ(p.StringOffset(3, -1), 1);
  // Five voices and one held string make exactly six, so the offset of 1 still fits.
  EXPECT_EQ(p.StringOffset(5, -1), 1);
  EXPECT_EQ(p.StringOffset(6, -1), 0);
  // A silent first string ends the count at once.
  p.noteSchedule[0].note = -1;
  EXPECT_EQ(p.StringOffset(3, -1), 0);
}

TEST_F(Commands, VoicerAsksThePerformer) {
  Set(kParamHoldStringZone, 1);
  p.keyQueue[82].state = 1;
  EXPECT_EQ(p.voicing.performer, &p);
  // The voicing reaches the performer through its back pointer, so it sees the key held above.
  EXPECT_EQ(p.voicing.performer->StringOffset(3, -1), 1);
}

}  // namespace
}  // namespace zk::accomp::test
