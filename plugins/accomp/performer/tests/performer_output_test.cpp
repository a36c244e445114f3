/*
 * Drives single MIDI messages through the performer and compares the bytes that reach a recording
 * port and the display messages that reach its owner. Most tests set parameters first, then send a
 * note through EmitNote or raw input through OnMidiInput, and read both records afterwards. The
 * records accumulate within a test, so expected counts include earlier sends unless the test
 * clears them. The last test sweeps extreme settings and checks only that the bytes are valid
 * MIDI.
 */
#include <gtest/gtest.h>

#include "performer_fakes.h"

namespace zk::accomp::test {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

// Data bytes saturate instead of wrapping: 120 + 20 gives 127 and 10 - 20 gives 0. Channel() is
// the zero-based low nibble, so 0x9A gives 10.
TEST(MidiShortMsgOps, DataLimitsAndKinds) {
  MidiShortMsg m = Msg(0x90, 60, 120);
  m.AddToData2(20);
  EXPECT_EQ(m.data2, 127);
  m.SetData2(10);
  m.AddToData2(-20);
  EXPECT_EQ(m.data2, 0);
  m.AddToData1(127);
  EXPECT_EQ(m.data1, 127);
  m.AddToData1(-128);
  EXPECT_EQ(m.data1, 0);
  EXPECT_EQ(Msg(0xF3, 1, 0).Length(), 3);
  EXPECT_EQ(Msg(0xC5, 1, 0).Length(), 2);
  EXPECT_EQ(Msg(0xD0, 1, 0).Length(), 2);
  EXPECT_EQ(Msg(0xE2, 0, 64).Length(), 3);
  EXPECT_EQ(Msg(0x9A, 0, 0).Channel(), 10);
  EXPECT_TRUE(Msg(0xEF, 0, 0).IsChannelType());
  EXPECT_FALSE(Msg(0xF3, 0, 0).IsChannelType());
  EXPECT_TRUE(Msg(0x81, 0, 0).IsNoteType());
  EXPECT_FALSE(Msg(0xA1, 0, 0).IsNoteType());
}

class OutputChain : public ::testing::Test {
 protected:
  PerformerRig rig;
  // Refers into rig, so rig has to stay declared before it.
  CRhythmPerformer& p = rig.performer;
  void Set(std::int32_t id, std::int32_t v) { rig.Set(id, v); }
};

TEST_F(OutputChain, DoublingWithoutKeepSendsNoteOnsOnlyOnTheDoublingChannel) {
  Set(kParamDoublingOn, 1);
  // The + 2 picks the source channel, the low nibble of 0x92. The channel parameter's value counts
  // from 1, so 10 comes out as status 0x99.
  Set(kParamDoubling0 + 2, 1);
  Set(kParamDoublingChannel0 + 2, 10);  // channel 9
  Set(kParamDoublingTranspose0 + 2, 12);
  p.EmitNote(0x92, 60, 100, 3);
  p.EmitNote(0x82, 60, 64, 3);
  // The note-on moves to the doubling channel as 60 + 12 = 72, but the note-off goes to both,
  // original first. A note already sounding on the original channel therefore still gets its end.
  EXPECT_EQ(rig.port.Messages(), (std::vector<MidiShortMsg>{Msg(0x99, 72, 100), Msg(0x82, 60, 64), Msg(0x89, 72, 64)}));
  for (const auto& s : rig.port.sent) EXPECT_EQ(s.port, 3);
  rig.port.sent.clear();
  Set(kParamDoublingUnmodified0 + 2, 1);   // keep the original too
  // 60 + 100 = 160 is past 127. The transposition is dropped, not clamped, so the doubled note
  // stays 60.
  Set(kParamDoublingTranspose0 + 2, 100);  // out of range: the note stays
  p.EmitNote(0x92, 60, 100, 3);
  EXPECT_EQ(rig.port.Messages(), (std::vector<MidiShortMsg>{Msg(0x92, 60, 100), Msg(0x99, 60, 100)}));
  rig.port.sent.clear();
  p.RouteOutput(Msg(0xB2, 7, 90), 3);  // not a note-on: on both
  EXPECT_EQ(rig.port.Messages(), (std::vector<MidiShortMsg>{Msg(0xB2, 7, 90), Msg(0xB9, 7, 90)}));
}

TEST_F(OutputChain, DoublingVelocityCurve) {
  Set(kParamDoublingOn, 1);
  Set(kParamDoubling0, 1);
  Set(kParamDoublingCurve0, 17);
  p.EmitNote(0x90, 60, 20, 0);
  ASSERT_EQ(rig.port.sent.size(), 1u);
  EXPECT_EQ(rig.port.sent[0].msg, Msg(0x99, 60, 127));  // default doubling channel 10
}

TEST_F(OutputChain, VelocityCurves) {
  EXPECT_EQ(p.ApplyVelocityCurve(20, 17), 127);  // whatever the master switch
  EXPECT_EQ(p.ApplyVelocityCurve(20, 3), 20);    // master off
  Set(kParamCurvesOn, 1);
  EXPECT_EQ(p.ApplyVelocityCurve(20, 17), 127);
  EXPECT_EQ(p.ApplyVelocityCurve(20, 0), 20);
  // Both ranges span 60, so the slope is one: 70 lies 30 above the input start and gives 10 + 30 =
  // 40. Inputs outside the range take the nearest output end, 30 giving 10 and 120 giving 70.
  Set(537, 40);  // curve 2: in 40..100 -> out 10..70
  Set(538, 100);
  Set(539, 10);
  Set(540, 70);
  EXPECT_EQ(p.ApplyVelocityCurve(30, 2), 10);
  EXPECT_EQ(p.ApplyVelocityCurve(40, 2), 10);
  EXPECT_EQ(p.ApplyVelocityCurve(70, 2), 40);
  EXPECT_EQ(p.ApplyVelocityCurve(120, 2), 70);
}

TEST_F(OutputChain, ModifiersAndTrackVelocityOffset) {
  Set(kParamMixerTranspose, 1);
  // Mixer parameters lie ten apart per channel, so 10 * 4 addresses the channel of status 0x94.
  Set(kParamMixerTranspose0 + 10 * 4, 7);
  Set(kParamMixerVelocity, 1);
  Set(kParamMixerVelocity0 + 10 * 4, 100);
  p.EmitNote(0x94, 120, 50, 0);
  // 120 + 7 just fits at 127, while velocity 50 + 100 is cut to 127.
  EXPECT_EQ(rig.port.sent.back().msg, Msg(0x94, 127, 127));
  Set(kParamMixerVelocity0 + 10 * 4, 0);
  rig.port.velocityOffset = -70;
  p.EmitNote(0x94, 60, 50, 0);
  // 50 - 70 is cut to 0, not 1: the track offset can take a note-on down to zero velocity, which
  // MIDI receivers read as a note-off.
  EXPECT_EQ(rig.port.sent.back().msg, Msg(0x94, 67, 0));
  Set(kParamMixerOn, 0);  // mixer off: only the track's offset
  rig.port.velocityOffset = 10;
  p.EmitNote(0x94, 60, 50, 0);
  EXPECT_EQ(rig.port.sent.back().msg, Msg(0x94, 60, 60));
}

TEST_F(OutputChain, EmitNoteLimitsAndDisplays) {
  p.EmitNote(0x90, -5, 0, 0);
  p.EmitNote(0x80, 70, 200, 0);
  p.EmitNote(0xB0, 64, 127, 0);  // a controller shows nothing
  // A note-on passed in with velocity 0 is raised to 1, so it still starts a note; key -5 becomes
  // 0 and release velocity 200 becomes 127.
  EXPECT_EQ(rig.port.Messages(), (std::vector<MidiShortMsg>{Msg(0x90, 0, 1), Msg(0x80, 70, 127), Msg(0xB0, 64, 127)}));
  const auto owner = rig.OwnerMessages();
  ASSERT_EQ(owner.size(), 3u);
  EXPECT_EQ(owner[0].bytes, (Bytes{3, 0, 1, 0}));
  EXPECT_EQ(owner[1].bytes, (Bytes{2, 0, 1, 0}));  // below the split key
  // A release shows velocity 0 to the owner, although the port got 127. Key 70 is above the split,
  // so the second message is absent.
  EXPECT_EQ(owner[2].bytes, (Bytes{3, 70, 0, 0}));
}

TEST_F(OutputChain, InputStageTransposesWithoutWrapping) {
  Set(kParamInputTranspose, 5);
  p.OnMidiInput(Msg(0x93, 60, 100), 4);
  p.OnMidiInput(Msg(0x83, 70, 40), 4);
  Set(kParamInputTranspose, 127);
  p.OnMidiInput(Msg(0x90, 100, 90), 4);
  EXPECT_EQ(p.inputPort, 4);
  const auto owner = rig.OwnerMessages();
  // Three inputs give two messages each, as all three transposed keys are at or above the split.
  // The last is 100 + 127, held at 127.
  ASSERT_EQ(owner.size(), 6u);
  EXPECT_EQ(owner[0].bytes, (Bytes{1, 65, 100, 0}));
  EXPECT_EQ(owner[1].bytes, (Bytes{2, 65, 100, 0}));  // at the split key
  EXPECT_EQ(owner[2].bytes, (Bytes{1, 75, 0, 0}));
  EXPECT_EQ(owner[3].bytes, (Bytes{2, 75, 0, 0}));
  EXPECT_EQ(owner[4].bytes, (Bytes{1, 127, 90, 0}));
  EXPECT_TRUE(rig.port.sent.empty());
  Set(kParamInputTranspose, 0);
  p.OnMidiInput(Msg(0x90, 50, 100), 4);  // below the split: no zone note
  EXPECT_EQ(rig.core.owner.size(), 7u);
  // Disabled: nothing.
  p.disabled = 1;
  p.OnMidiInput(Msg(0x90, 60, 100), 0);
  EXPECT_EQ(rig.core.owner.size(), 7u);
}

TEST_F(OutputChain, OwnerMessagesQueueWhilePlaying) {
  rig.core.playing = true;
  rig.port.SetNow(0);
  // Key 70 is above the split and so makes just one owner message, which is why one timed entry is
  // expected.
  p.EmitNote(0x90, 70, 90, 0);
  EXPECT_TRUE(rig.core.owner.empty());
  ASSERT_EQ(rig.core.timed.size(), 1u);
}

TEST_F(OutputChain, BypassPassesWithTheOutputChannel) {
  Set(kParamBypass, 1);
  Set(kParamOutputChannel, 6);
  p.OnMidiInput(Msg(0xB3, 7, 100), 0);
  p.OnMidiInput(Msg(0xF8, 0, 0), 0);  // a clock keeps its status
  EXPECT_EQ(p.bypass, 1);
  ASSERT_EQ(rig.port.sent.size(), 2u);
  // Output channel 6 counts from 1 and becomes low nibble 5, replacing the 3 of 0xB3.
  EXPECT_EQ(rig.port.sent[0].msg, Msg(0xB5, 7, 100));
  EXPECT_EQ(rig.port.sent[0].port, rig.port.outputPort);
  EXPECT_EQ(rig.port.sent[1].msg, Msg(0xF8, 0, 0));
  Set(kParamOutputChannel, 0);  // the message's own channel
  p.OnMidiInput(Msg(0x9B, 60, 100), 0);
  EXPECT_EQ(rig.port.sent.back().msg, Msg(0x9B, 60, 100));
  EXPECT_TRUE(rig.core.owner.empty());
}

// Extreme but in-range parameter values never put a bad byte on the port.
TEST(BadInput, ExtremeParametersKeepMessagesValid) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> values;
  };
  std::vector<Case> cases;
  // The two ends of the channel parameters' range; 0 is the value that lies below the first real
  // channel.
  for (int channel : {0, 16}) {
    Case c{channel == 0 ? "channels 0" : "channels 16", {}};
    for (int id : {12, 475, 482, 486, 487, 488, 489, 490, 491, 504, 514, 523, 530}) c.values.emplace_back(id, channel);
    for (int ch = 0; ch < 16; ++ch) c.values.emplace_back(785 + ch, channel);
    cases.push_back(c);
  }
  for (int curve : {0, 17}) {
    Case c{curve == 0 ? "curves 0" : "curves 17", {{532, 1}}};
    for (int ch = 0; ch < 16; ++ch) {
      c.values.emplace_back(801 + ch, curve);
      c.values.emplace_back(614 + 10 * ch, curve);
    }
    cases.push_back(c);
  }
  for (int amount : {-127, 127}) {
    Case c{amount < 0 ? "offsets -127" : "offsets 127", {{470, amount}, {468, amount}}};
    for (int ch = 0; ch < 16; ++ch) {
      c.values.emplace_back(817 + ch, amount);
      c.values.emplace_back(612 + 10 * ch, amount);
      c.values.emplace_back(613 + 10 * ch, amount);
    }
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerformerRig rig;
    for (auto [id, v] :
         {std::pair{768, 1}, {605, 1}, {606, 1}, {607, 1}, {17, 127}, {18, 127}, {20, 0}, {478, 2}, {528, 1}, {168, 1}})
      rig.Set(id, v);
    for (int ch = 0; ch < 16; ++ch) {
      rig.Set(kParamDoubling0 + ch, 1);
      rig.Set(608 + 10 * ch, 127);
      rig.Set(610 + 10 * ch, 0);
    }
    for (auto [id, v] : c.values) rig.Set(id, v);
    // The value of a case's last pair doubles as the track's velocity offset. Each case therefore
    // needs at least one pair, and reordering its pairs can change what is tested.
    rig.port.velocityOffset = c.values.back().second;
    auto& p = rig.performer;
    for (int ch = 0; ch < 16; ++ch) {
      p.EmitNote(std::uint8_t(0x90 | ch), 0, 127, 0);
      p.EmitNote(std::uint8_t(0x90 | ch), 127, 1, 0);
      p.EmitNote(std::uint8_t(0x80 | ch), 64, 64, 0);
      p.OnMidiInput(Msg(0x90 | ch, 127, 127), 0);
    }
    p.SendChannelSetup();
    p.SendMixerState();
    p.SendSynthSelect();
    // Held notes at both ends of the key range, put in place before the switch below so that it
    // runs with notes to handle.
    p.heldStringNotes = {{0, 127}, 2};
    p.SetMidiChordInput(true);
    // Bypass comes last because it sends input straight to the port; set earlier, it would keep
    // the loop above from exercising the normal input stage.
    rig.Set(kParamBypass, 1);
    for (int ch = 0; ch < 16; ++ch) p.OnMidiInput(Msg(0xE0 | ch, 127, 127), 0);
    // Without this the byte checks below would pass on an empty list.
    ASSERT_FALSE(rig.port.sent.empty());
    for (const auto& s : rig.port.sent) {
      // MIDI reserves the high bit for status bytes, so a status needs it set and a data byte
      // needs it clear.
      EXPECT_GE(s.msg.status, 0x80);
      EXPECT_LE(s.msg.data1, 0x7F);
      EXPECT_LE(s.msg.data2, 0x7F);
    }
  }
}

}  // namespace
}  // namespace zk::accomp::test
