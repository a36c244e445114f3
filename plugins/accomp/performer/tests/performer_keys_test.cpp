#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp::test {
namespace {

// A performer with a six-string voicing already voiced (E major open: 1st string first).
class KeyEvents : public ::testing::Test {
 protected:
  static constexpr std::int32_t kNow = 10000;
  PerformerRig rig;
  CRhythmPerformer& p = rig.performer;

  void SetUp() override {
    rig.port.SetNow(kNow);
    SetVoicing({64, 59, 56, 52, 47, 40});
  }
  void Set(std::int32_t id, std::int32_t v) { rig.Set(id, v); }
  void SetVoicing(std::vector<std::int16_t> notes) {
    ChordVoicer& v = p.voicing;
    v.firstRun = 0;
    v.pendingRuns = 0;
    v.voiceCount = std::int16_t(notes.size());
    for (std::size_t i = 0; i < v.voices.size(); ++i) v.voices[i] = VoiceRecord{};
    for (std::size_t i = 0; i < notes.size(); ++i) v.voices[i].note = notes[i];
    v.topNote = notes.empty() ? std::int16_t(-1) : notes[0];
    v.rootNote = notes.empty() ? std::int16_t(-1) : notes.back();
  }
  // Presses a key as the recorder sets its slot, then handles the event.
  void Press(std::int16_t key, std::int16_t velocity = 100) {
    KeySlot& s = p.keyQueue[key];
    s.state = 1;
    s.velocity = velocity;
    ++s.pressCount;
    p.HandleKeyEvent(key);
  }
  void Release(std::int16_t key) {
    p.keyQueue[key].state = 0;
    p.HandleKeyEvent(key);
  }
  struct Scheduled {
    std::int32_t note, channel, velocity, delay, duration, voice;
  };
  // The started notes by voice: delay from now.
  std::map<int, Scheduled> Schedule() const {
    std::map<int, Scheduled> out;
    for (int e = 0; e < kStringNoteCount; ++e) {
      const StringNote& r = p.noteSchedule[e];
      if (r.note != -1) out[e] = {r.note, r.channel, r.velocity, r.due - rig.port.CurrentMs(), r.duration, e};
    }
    return out;
  }
  std::vector<MidiShortMsg> NoteOns() const {
    std::vector<MidiShortMsg> out;
    for (const auto& m : rig.port.Messages())
      if ((m.status & 0xF0) == 0x90) out.push_back(m);
    return out;
  }
  // Voices in the order of their due times (ties by voice).
  std::vector<int> DueOrder() const {
    std::vector<std::pair<std::int32_t, int>> v;
    for (const auto& [e, s] : Schedule()) v.emplace_back(s.delay, e);
    std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int> out;
    for (auto& x : v) out.push_back(x.second);
    return out;
  }
  std::vector<std::int32_t> Delays() const {
    std::vector<std::int32_t> out;
    for (const auto& [e, s] : Schedule()) out.push_back(s.delay);
    return out;
  }
};

TEST_F(KeyEvents, DownStrumRunsFromTheLowStringAndSpreadsTheStrumTime) {
  struct Case {
    std::int32_t strumTime;
    std::vector<std::int32_t> delays;  // voices 0..5
  };
  for (const Case& c : {Case{-1, {20, 16, 12, 8, 4, 0}}, Case{30, {30, 24, 18, 12, 6, 0}}}) {
    SCOPED_TRACE(c.strumTime);
    for (int e = 0; e < kStringNoteCount; ++e) p.noteSchedule[e] = StringNote{};
    p.noteSchedule.first = p.noteSchedule.last = -1;
    p.keyQueue[17] = KeySlot{};
    p.soundingStrings = 0;
    p.voicing.sounding = 0;
    rig.port.sent.clear();
    if (c.strumTime >= 0) Set(kParamNormalStrumSpeed, c.strumTime);
    Press(17);  // "NORMAL Down"
    EXPECT_EQ(Delays(), c.delays);
    EXPECT_EQ(DueOrder(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    // The 6th string sounds at once; the others wait in the schedule.
    ASSERT_EQ(NoteOns().size(), 1u);
    EXPECT_EQ(NoteOns()[0].data1, 40);
    EXPECT_EQ(p.keyQueue[17].noteCount, 6);
    EXPECT_EQ(p.soundingStrings, 6);
  }
}

TEST_F(KeyEvents, UpStrumRunsFromTheHighString) {
  Press(18);  // "NORMAL Up"
  EXPECT_EQ(DueOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Delays(), (std::vector<std::int32_t>{0, 4, 8, 12, 16, 20}));
  ASSERT_EQ(NoteOns().size(), 1u);
  EXPECT_EQ(NoteOns()[0].data1, 64);
}

TEST_F(KeyEvents, ASingleStrumNoteIsDueAtOnce) {
  SetVoicing({52});
  Set(kParamNormalStrumSpeed, 30);
  Press(17);
  ASSERT_EQ(Schedule().size(), 1u);
  EXPECT_EQ(Schedule().begin()->second.delay, 0);
  EXPECT_EQ(NoteOns().size(), 1u);
}

TEST_F(KeyEvents, DownStrumVelocitiesFollowTheVoiceBalance) {
  Set(kParamUpStrumAddVelocity, 0);
  Set(kParamNormalStrumAddVelocity, 0);
  Press(17, 100);
  std::vector<std::int32_t> v;
  for (const auto& [e, s] : Schedule()) v.push_back(s.velocity);
  EXPECT_EQ(v, (std::vector<std::int32_t>{90, 95, 100, 90, 80, 70}));
}

TEST_F(KeyEvents, ReleaseEndsTheSoundingStringsAndDropsThePendingOnes) {
  Press(17);
  rig.port.sent.clear();
  Release(17);
  const auto msgs = rig.port.Messages();
  ASSERT_EQ(msgs.size(), 1u);  // only the 6th string had sounded
  EXPECT_EQ(msgs[0].status & 0xF0, 0x80);
  EXPECT_EQ(msgs[0].data1, 40);
  EXPECT_TRUE(Schedule().empty());
  EXPECT_EQ(p.soundingStrings, 0);
  EXPECT_EQ(p.keyQueue[17].noteCount, 0);
}

// Kind-4 owner events of the strokes (kinds 0, 1, 2, 3 and 5; 4 is a voice note).
std::vector<int> StrokeKinds(const PerformerRig& rig) {
  std::vector<int> out;
  for (const OwnerMessage& m : rig.OwnerMessages())
    if (m.bytes[0] == OwnerMessage::kDisplayEvent && (m.bytes[1] & 0x7F) != 4) out.push_back(m.bytes[1] & 0x7F);
  return out;
}

TEST_F(KeyEvents, AuditionStrumPlaysAllLayersWithItsOwnTimeAndNoStroke) {
  Set(kParamAuditionArpeggioTime, 50);
  p.layerSwitches = {0, 0, 0};  // every layer off: the audition codes ignore them
  Press(152);
  EXPECT_EQ(Delays(), (std::vector<std::int32_t>{50, 40, 30, 20, 10, 0}));
  EXPECT_TRUE(StrokeKinds(rig).empty());
  Press(17);
  EXPECT_EQ(StrokeKinds(rig), std::vector<int>{0});
}

TEST_F(KeyEvents, MutedStrumStopsTheSoundingStringsAndUsesTheMutedChannel) {
  Set(kParamNormalStrumSpeedOn, 0);  // strum time 0: every string sounds at once
  Set(kParamMutedChannel, 5);
  Set(kParamMutedStrumVoices, 6);
  Set(kParamDropVoices, 0);
  Press(17);
  ASSERT_EQ(NoteOns().size(), 6u);
  rig.port.sent.clear();
  Press(19);  // "Mute Down"
  int offs = 0;
  for (const auto& m : rig.port.Messages()) {
    if ((m.status & 0xF0) == 0x80) ++offs;
    if ((m.status & 0xF0) == 0x90) EXPECT_EQ(m.status & 0x0F, 4);
  }
  EXPECT_EQ(offs, 6);
  EXPECT_FALSE(NoteOns().empty());
  EXPECT_EQ(p.MutedChannel(), 4);
  Set(kParamMutedChannel, 0);
  EXPECT_EQ(p.MutedChannel(), rig.params().OutputChannel(0));
}

TEST_F(KeyEvents, MutedStrumKeepsHeldStringKeysButNotThoseSustainingToTheChordChange) {
  Set(kParamNormalStrumSpeedOn, 0);
  Set(kParamMutedStrumVoices, 6);
  Set(kParamDropVoices, 1);  // the muted strum leaves the 1st string alone
  struct Case {
    std::int32_t p106;
    bool kept;
  };
  // Code 13 plays the 1st string; with 106 on the rhythm track's strokes sustain to the chord change.
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.p106);
    Set(kParamRhythmTrackMode, c.p106);
    for (int e = 0; e < kStringNoteCount; ++e) p.noteSchedule[e] = StringNote{};
    p.noteSchedule.first = p.noteSchedule.last = -1;
    p.keyQueue[13] = KeySlot{};
    p.keyQueue[19] = KeySlot{};
    p.soundingStrings = 0;
    p.voicing.sounding = 0;
    Press(13);
    ASSERT_EQ(p.noteSchedule[0].keySlot, 13);
    ASSERT_EQ(p.SustainsToChordChange(13), !c.kept);
    rig.port.sent.clear();
    Press(19);  // "Mute Down"
    bool ended = false;
    for (const auto& m : rig.port.Messages())
      if ((m.status & 0xF0) == 0x80 && m.data1 == 64) ended = true;
    EXPECT_EQ(ended, !c.kept);
  }
}

TEST_F(KeyEvents, TopGraceChangeWhileSoundingIsAReStrike) {
  Set(kParamNormalStrumSpeed, 30);
  Press(2);  // "Top Grace 2"
  rig.port.SetNow(kNow + 1000);
  for (int e = 0; e <= kBassVoice; ++e)
    if (p.noteSchedule[e].note != -1 && !p.noteSchedule.IsIdleOrOffDue(e)) p.noteSchedule.Advance(e);
  Press(2);  // the same grace: strummed with its time
  auto d = Delays();
  EXPECT_GT(*std::max_element(d.begin(), d.end()), 0);
  rig.port.SetNow(kNow + 2000);
  Press(3);  // "Top Grace 1": a re-strike, strum time 0
  for (const auto& [e, s] : Schedule())
    if (p.noteSchedule[e].keySlot == 3) EXPECT_EQ(s.delay, 0) << e;
}

TEST_F(KeyEvents, SuccessiveBassOneKeysAlternateBetweenTheLowStrings) {
  p.voicing.rootNote = -1;
  Set(kParamAlternateSkip, 1);
  Set(kParamAlternateBass, 1);
  std::vector<int> strings;
  for (int i = 0; i < 4; ++i) {
    rig.port.SetNow(kNow + 100 * i);
    rig.port.sent.clear();
    Press(9);  // "Bass I"
    ASSERT_EQ(NoteOns().size(), 1u);
    strings.push_back(NoteOns()[0].data1);
    Release(9);
  }
  EXPECT_EQ(strings, (std::vector<int>{47, 40, 47, 40}));
}

// The re-arm pause is a time (v x 1.25 ms). With 400 (500 ms), "Bass I" keys 100 ms apart, each
// after a strum, alternate between the 5th and 6th strings; after a longer pause the alternation
// starts again on the 5th.
TEST_F(KeyEvents, TheAlternatingBassStartsAgainOnlyAfterTheGivenPause) {
  p.voicing.rootNote = -1;
  Set(kParamAlternateBass, 1);
  Set(kParamAlternateRearmTime, 400);
  std::vector<int> strings;
  for (int at : {0, 100, 200, 300, 400, 1200, 1300}) {
    rig.port.SetNow(kNow + at);
    rig.port.sent.clear();
    Press(9);  // "Bass I"
    ASSERT_EQ(NoteOns().size(), 1u) << at;
    strings.push_back(NoteOns()[0].data1);
    Release(9);
    rig.port.SetNow(kNow + at + 50);
    Press(17);  // a strum arms the alternation
    Release(17);
  }
  EXPECT_EQ(strings, (std::vector<int>{47, 40, 47, 40, 47, 47, 40}));
}

TEST_F(KeyEvents, StringKeysPlayOneStringOfTheVoicing) {
  rig.port.sent.clear();
  Press(13);  // "1st string"
  ASSERT_EQ(NoteOns().size(), 1u);
  EXPECT_EQ(NoteOns()[0].data1, 64);
  EXPECT_EQ(Schedule().begin()->first, 0);
}

TEST_F(KeyEvents, OneVoiceVoicingPlaysStringZeroAndTheBassKeysAsTheBassPart) {
  SetVoicing({52});
  std::int16_t s, g, part;
  p.SelectString(13, 12, 0, s, g, part);
  EXPECT_EQ(s, 0);
  for (std::int16_t z = 1; z <= 4; ++z) {
    p.SelectString(9, z, 0, s, g, part);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(part, kBassVoice);
  }
  Press(8);  // "Bass II" on one voice: string 0 on the bass voice
  ASSERT_EQ(Schedule().size(), 1u);
  EXPECT_EQ(Schedule().begin()->first, kBassVoice);
  EXPECT_EQ(Schedule().begin()->second.note, 52);
}

TEST_F(KeyEvents, StringBeyondTheVoicingOrEmptyVoicingPlaysNothing) {
  SetVoicing({64, 59});
  Press(10);  // "4th string" of a two-voice voicing
  EXPECT_TRUE(Schedule().empty());
  SetVoicing({});
  for (std::int16_t k : {8, 9, 10, 11, 12, 13}) {
    Press(k);
    Release(k);
  }
  std::int16_t s, g, part;
  p.SelectString(13, 12, 0, s, g, part);
  EXPECT_EQ(s, -1);
  EXPECT_TRUE(Schedule().empty());
  EXPECT_TRUE(NoteOns().empty());
}

TEST_F(KeyEvents, BassCorrectionPlaysTheFifthStringOneMsLater) {
  Set(kParamBassCorrectionOn, 1);
  p.voicing.sounding = 0;
  p.voicing.rootNote = -1;
  Press(11);  // "3rd string"
  const auto s = Schedule();
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s.count(2), 1u);
  ASSERT_EQ(s.count(4), 1u);
  EXPECT_EQ(s.at(2).delay, 0);
  EXPECT_EQ(s.at(4).delay, 1);
}

TEST_F(KeyEvents, AFullKeySlotRefusesAFurtherNote) {
  KeySlot& slot = p.keyQueue[60];
  slot.state = 1;
  slot.velocity = 90;
  for (int i = 0; i < kStringNoteCount; ++i)
    EXPECT_TRUE(p.StartVoice(60, std::int16_t(40 + i), 0, 90, -1, -1, 0, -1, -1, 0));
  rig.port.sent.clear();
  EXPECT_FALSE(p.StartVoice(60, 90, 0, 90, -1, -1, 0, -1, -1, 0));
  EXPECT_FALSE(p.StartVoice(60, 91, 0, 90, 7, -1, 0, -1, -1, 0));
  EXPECT_EQ(slot.noteCount, kStringNoteCount);
  EXPECT_TRUE(rig.port.sent.empty());
  EXPECT_EQ(p.noteSchedule[7].note, -1);
}

TEST_F(KeyEvents, StrumNotesNeverExceedSeven) {
  std::int16_t n = 0;
  p.keyQueue[17].velocity = 100;
  for (int i = 0; i < 10; ++i) p.AddStrumNote(17, std::int16_t(i % 6), 0, 0, 0, 6, n, -1, 0, false);
  EXPECT_EQ(n, 7);
}

TEST_F(KeyEvents, TriggerGroupPlaysItsNoteAndItsContinueSwitchDecidesTheStrum) {
  Set(kParamSplitDoubling, 1);
  Set(265, 1);                     // group 1 on
  Set(266, 17);                    // its key
  Set(268, 10);                    // channel 10
  Set(kParamTriggerTranspose, 2);  // trigger transposition
  struct Case {
    std::int32_t continueSwitch;
    std::size_t scheduled;
  };
  for (const Case& c : {Case{-1, 7u}, Case{0, 1u}}) {  // -1: the default (on)
    SCOPED_TRACE(c.continueSwitch);
    if (c.continueSwitch >= 0) Set(270, c.continueSwitch);
    for (int e = 0; e < kStringNoteCount; ++e) p.noteSchedule[e] = StringNote{};
    p.noteSchedule.first = p.noteSchedule.last = -1;
    p.keyQueue[17] = KeySlot{};
    p.soundingStrings = 0;
    p.voicing.sounding = 0;
    Press(17);
    const auto s = Schedule();
    ASSERT_EQ(s.count(kFirstTriggerVoice), 1u);
    EXPECT_EQ(s.at(kFirstTriggerVoice).note, 62);  // output note 60 + 2
    EXPECT_EQ(s.at(kFirstTriggerVoice).channel, 9);
    EXPECT_EQ(s.size(), c.scheduled);
    if (c.continueSwitch == 0) { EXPECT_EQ(p.lastStrumKey, -1); }
  }
}

// Voices that a new note finds busy.
TEST_F(KeyEvents, BusyVoiceOfAStringKeyNote) {
  Set(kParamNormalStrumSpeedOn, 0);
  Press(13);  // the 1st string held by a 'string' key
  ASSERT_EQ(p.noteSchedule[0].note, 64);
  Set(kParamBlockSameNote, 1);
  EXPECT_FALSE(p.StartVoice(17, 64, 0, 100, 0, 0, 0, -1, 0, 0));
  Set(kParamBlockSameNote, 0);
  Set(kParamBlockMelodyLayer, 0);
  p.voicing.sounding = 0;
  p.keyQueue[17].state = 1;
  rig.port.sent.clear();
  EXPECT_TRUE(p.StartVoice(17, 64, 0, 100, 0, 0, 0, -1, 0, 0));
  ASSERT_EQ(rig.port.Messages().size(), 2u);  // the cut note ends, the new one sounds
  EXPECT_EQ(rig.port.Messages()[0].status & 0xF0, 0x80);
  EXPECT_EQ(p.noteSchedule[0].keySlot, 17);
}

TEST_F(KeyEvents, CutNoteKeepsItsNoteOffUntilTheNewNoteOn) {
  Press(13);
  p.voicing.sounding = 1;
  p.keyQueue[17].state = 1;
  rig.port.sent.clear();
  EXPECT_TRUE(p.StartVoice(17, 65, 0, 100, 0, 0, 10, -1, 0, 0));
  EXPECT_TRUE(rig.port.sent.empty());
  EXPECT_EQ(p.noteSchedule[0].prevNote, 64);
  p.noteSchedule.Advance(0);
  p.EmitStringNote(0x90, 0, 100);
  const auto m = rig.port.Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], Msg(0x80 | (m[0].status & 0x0F), 64, 1));
  EXPECT_EQ(m[1].data1, 65);
}

TEST_F(KeyEvents, HeldSilentStringZoneKeyBlocksStrumNotesOnItsString) {
  Set(kParamBlockStringZone, 1);
  Set(kParamStringZoneOn, 1);
  const std::int32_t base = rig.params().StringZoneOctaveBase();
  const std::int16_t zoneKey = std::int16_t(std::min(base + 11, rig.params().StringZoneHighKey()));
  ASSERT_EQ(kStringOfZoneKey[zoneKey - base], 0);
  p.keyQueue[zoneKey].state = 1;
  p.noteSchedule[0].note = 64;  // voice 0 busy with an older note
  p.noteSchedule[0].keySlot = 40;
  p.keyQueue[17].state = 1;
  EXPECT_FALSE(p.StartVoice(17, 64, 0, 100, 0, 0, 0, -1, 0, 0));
  p.keyQueue[13].state = 1;  // a 'string' key still plays there
  EXPECT_TRUE(p.StartVoice(13, 64, 0, 100, 0, 0, 0, -1, 0, 0));
  p.noteSchedule[0].keySlot = 40;
  SetVoicing({64});
  EXPECT_TRUE(p.StartVoice(17, 64, 0, 100, 0, 0, 0, -1, 0, 0));
}

TEST_F(KeyEvents, FretNoiseFollowsTheKeyVelocity) {
  Set(kParamFretNoise, 1);
  Set(kParamFretNoiseTranspose, 3);
  Set(kParamHold, 0);
  Set(kParamNormalStrumSpeedOn, 0);
  for (std::int16_t vel : {0, 127}) {
    SCOPED_TRACE(vel);
    Press(17, vel == 0 ? 1 : vel);
    p.keyQueue[17].velocity = vel;
    rig.port.sent.clear();
    Release(17);
    const auto ons = NoteOns();
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].data1, vel == 0 ? 60 + 3 : 79 + 3);  // p426 / p427 + p431
    EXPECT_EQ(ons[0].status, 0x96);                       // p430 channel 7
    EXPECT_NE(p.pendingOff.stopTime, 0);
  }
}

TEST_F(KeyEvents, OctaveBassFoldsIntoItsRange) {
  Set(kParamOctaveBassOn, 1);
  Set(kParamOctaveBassUnison, 1);
  PrevNoteInfo info;
  info.values = {1, 1, -1, 0, 100};
  // The default range 0..96 on the default channel 9.
  for (auto [in, out] : {std::pair{40, 40}, std::pair{100, 88}}) {
    SCOPED_TRACE(in);
    rig.port.sent.clear();
    p.SoundVoice(0x90, in, 100, 0, 5, true, info, 0, nullptr);
    ASSERT_FALSE(rig.port.sent.empty());
    EXPECT_EQ(rig.port.sent[0].msg.status, 0x98);
    EXPECT_EQ(rig.port.sent[0].msg.data1, out);
    EXPECT_EQ(p.octaveBass.note, out);
  }
}

TEST_F(KeyEvents, FirstStringWithoutKeepSoundsOnlyOnTheOctaveStringChannel) {
  Set(kParamOctaveStringOn, 1);
  Set(kParamOctaveStringUnison, 0);
  Set(kParamOctaveStringChannel, 15);
  Set(kParamNormalStrumSpeedOn, 0);
  Press(13);
  const auto ons = NoteOns();
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_EQ(ons[0].status, 0x9E);
  EXPECT_EQ(p.keyQueue[13].osDoubled, 1);
}

TEST_F(KeyEvents, FretShiftGlideLowersTheReStruckVelocity) {
  Set(kParamNormalStrumSpeedOn, 0);
  Press(13, 100);
  auto restrike = [&](std::int16_t shift) {
    rig.port.sent.clear();
    p.fretShift = shift;
    p.fretShiftChanged = 1;
    p.ApplyFretShift();
    const auto ons = NoteOns();
    return ons.empty() ? -1 : int(ons.back().data2);
  };
  // Default steps: 15, then 20 / 4, and 15 again on the way back down.
  const int v0 = p.noteSchedule[0].velocity;
  EXPECT_EQ(restrike(1), v0 - 15);
  EXPECT_EQ(restrike(2), v0 - 20);
  EXPECT_EQ(restrike(1), v0 - 35);
  Set(kParamNoRoll, 1);
  rig.port.sent.clear();
  p.fretShift = 3;
  p.fretShiftChanged = 1;
  p.ApplyFretShift();
  ASSERT_FALSE(NoteOns().empty());
  EXPECT_EQ(NoteOns().back().data1, 64);
}

TEST_F(KeyEvents, TwoMelodyKeysShareTheChannelsAndReleasesMoveItBack) {
  Set(kParamRightHandSingle, 1);
  Set(kParamRightHandHarmony, 0);
  const std::int16_t split = std::int16_t(rig.params().SplitKey());
  const std::int16_t low = split, high = std::int16_t(split + 7);
  const int home = rig.params().P(kParamRhythmHomeChannel) - 1, second = rig.params().P(kParamRhythmChannel) - 1;
  p.melodyChannel = std::int16_t(home);
  Press(high);
  Press(low);
  ASSERT_EQ(NoteOns().size(), 2u);
  EXPECT_EQ(NoteOns()[0].status & 0x0F, home);
  EXPECT_EQ(NoteOns()[1].status & 0x0F, second);
  EXPECT_EQ(p.melodyChannel, second);  // the lower key's channel
  rig.port.sent.clear();
  Release(low);  // the melody channel's key: back to the other key's channel
  EXPECT_EQ(p.melodyChannel, home);
  EXPECT_EQ(rig.port.Messages().front(), Msg(0xE0 | second, 0x00, 0x40));
  rig.port.sent.clear();
  Release(high);
  for (const auto& m : rig.port.Messages()) EXPECT_NE(m.status & 0xF0, 0xE0);
  EXPECT_EQ(p.melodyKeyCount, 0);
}

TEST_F(KeyEvents, AutomaticStrummingDropsLayersByStrokeSpeed) {
  Set(kParamAutoStrumOn, 1);
  Set(kParamAutoStrumUpper, 1);
  Set(kParamAutoStrumBass, 1);
  Set(kParamAutoStrumSlowTime, 300);    // slow from 300 ms
  Set(kParamAutoStrumFastTime, 100);    // fast up to 100 ms
  Set(kParamAutoStrumBassDistance, 2);  // chart slots between bass strokes
  CChordChart chart;
  const std::int32_t slot = chart.GetSlotTicks(0, 240);  // the capture port: 1 tick per ms
  struct Case {
    const char* name;
    std::int32_t gap;        // ms since the previous strum
    std::int16_t direction;  // of this strum
    bool withChart;
    std::int32_t sinceBass;  // ms since the last bass stroke, -1 none known
    std::int16_t velocity;
    bool upper, bass;
  };
  const Case cases[] = {
      {"slow keeps all", 400, -1, false, 50, 100, true, true},
      {"fast drops bass", 50, -1, false, 50, 100, true, false},
      {"medium, no bass stroke known", 200, -1, false, -1, 100, true, true},
      {"medium up strum after a bass stroke", 200, 1, false, 50, 100, true, false},
      {"medium down, bass one slot ago", 200, -1, true, slot, 100, true, false},
      {"medium down, bass two slots ago", 200, -1, true, 2 * slot, 100, true, true},
      {"medium turn with a softer key", 200, 1, false, -1, 80, false, true},
      {"medium turn with a harder key", 200, 1, false, -1, 110, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.chart = c.withChart ? &chart : nullptr;
    p.voicing.sounding = 1;
    p.soundingStrings = 6;
    p.keyQueue[17].topStrum = 0;
    // A first slow strum remembers the switches (both on).
    p.previousStrumTime = kNow - 1000;
    p.lastStrumTime = kNow - 500;
    p.ChooseLayers(17, -1, -1);
    p.previousStrumTime = kNow - c.gap;
    p.lastStrumTime = kNow;
    p.bassStrokeTime = c.sinceBass < 0 ? -1 : kNow - c.sinceBass;
    p.bassStrokeTick = c.sinceBass < 0 ? -1 : 0;
    p.lastVelocity = p.previousVelocity = 100;
    p.keyQueue[17].velocity = c.velocity;
    const auto l = p.ChooseLayers(17, c.direction, -1);
    EXPECT_EQ(l.upper, c.upper);
    EXPECT_EQ(l.bass, c.bass);
    EXPECT_TRUE(l.middle);
    // A strum that keeps its bass layer becomes the known bass stroke.
    if (c.bass) { EXPECT_EQ(p.bassStrokeTime, kNow); }
  }
  p.chart = nullptr;
}

TEST_F(KeyEvents, AutomaticStrummingAlternatesOnATurnWithTheSameLayers) {
  Set(kParamAutoStrumOn, 1);
  Set(kParamAutoStrumAlternate, 1);
  Set(kParamAutoStrumSlowTime, 300);
  Set(kParamAutoStrumFastTime, 100);
  p.voicing.sounding = 1;
  p.soundingStrings = 6;
  p.previousStrumTime = kNow - 200;
  p.lastStrumTime = kNow;
  p.lastLayers = {1, 1, 1};
  EXPECT_TRUE(p.ChooseLayers(17, 1, -1).alt);
  EXPECT_FALSE(p.ChooseLayers(17, -1, -1).alt);  // no turn
  p.lastLayers = {0, 1, 1};
  EXPECT_FALSE(p.ChooseLayers(17, 1, -1).alt);
  // Top strums, muted strums and thin voicings are left alone.
  p.lastLayers = {1, 1, 1};
  Set(kParamAutoStrumBass, 1);
  p.previousStrumTime = kNow - 50;
  SetVoicing({64, 59});
  p.voicing.sounding = 1;
  EXPECT_TRUE(p.ChooseLayers(17, -1, -1).bass);
}

TEST_F(KeyEvents, StaccatoReleaseReSoundsTheKeysNotesBeforeEndingThem) {
  using Note = std::tuple<int, int, int>;  // status type, note, velocity
  const std::vector<Note> offs = {{0x80, 40, 1}, {0x80, 47, 1}, {0x80, 52, 1},
                                  {0x80, 56, 1}, {0x80, 59, 1}, {0x80, 64, 1}};
  const std::vector<Note> ons = {{0x90, 40, 70},  {0x90, 47, 80}, {0x90, 52, 90},
                                 {0x90, 56, 100}, {0x90, 59, 95}, {0x90, 64, 90}};
  struct Case {
    std::int32_t p173, p174, strumTime;
    std::vector<Note> resounded, ended;
  };
  const Case cases[] = {
      {0, 0, 0, {}, offs},
      {1, 1, 0, {}, offs},
      {1, 0, 0, ons, offs},
      // Only the 6th string had its note-on: the waiting ones are dropped, not sounded.
      {1, 0, 20, {{0x90, 40, 70}}, {{0x80, 40, 1}}},
  };
  Set(kParamUpStrumAddVelocity, 0);
  Set(kParamNormalStrumAddVelocity, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p173 << c.p174 << " T " << c.strumTime);
    for (int e = 0; e < kStringNoteCount; ++e) p.noteSchedule[e] = StringNote{};
    p.noteSchedule.first = p.noteSchedule.last = -1;
    p.keyQueue[17] = KeySlot{};
    p.soundingStrings = 0;
    p.voicing.sounding = 0;
    Set(kParamNormalStrumSpeedOn, c.strumTime != 0);
    Set(kParamNormalStrumSpeed, c.strumTime);
    Set(kParamStaccato, 0);
    Press(17);
    rig.port.sent.clear();
    Set(kParamStaccato, c.p173);
    Set(kParamLeftHandArticulation, c.p174);
    Release(17);
    std::vector<Note> first, second;
    bool offSeen = false;
    for (const auto& m : rig.port.Messages()) {
      if (!m.IsNoteType()) continue;
      const Note n{m.status & 0xF0, m.data1, m.data2};
      offSeen |= std::get<0>(n) == 0x80;
      (offSeen ? second : first).push_back(n);
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, c.resounded);  // every re-sounded note comes before the first note-off
    EXPECT_EQ(second, c.ended);
    EXPECT_TRUE(Schedule().empty());
  }
}

// A muted strum sounds without the fret shift; re-sounded on release under another mode it takes
// the shift, and the pitch it sounded first must still get its note-off.
TEST_F(KeyEvents, ReSoundOnReleaseEndsThePitchSoundingBeforeAModeChange) {
  Set(kParamNormalStrumSpeedOn, 0);
  Set(kParamUpStrumAddVelocity, 0);
  Set(kParamNormalStrumAddVelocity, 0);
  p.keyQueue[19].fretShift = -1;
  Press(19);  // "Mute Down"
  ASSERT_EQ(p.performMode, 1);
  ASSERT_FALSE(NoteOns().empty());
  p.performMode = 0;  // as a later strum leaves it
  Set(kParamStaccato, 1);
  Set(kParamLeftHandArticulation, 0);
  Release(19);
  std::set<std::pair<int, int>> sounding;  // channel, note
  for (const auto& m : rig.port.Messages()) {
    if (!m.IsNoteType()) continue;
    if ((m.status & 0xF0) == 0x90 && m.data2 != 0) sounding.insert({m.status & 0x0F, m.data1});
    else sounding.erase({m.status & 0x0F, m.data1});
  }
  for (const auto& [channel, note] : sounding)
    ADD_FAILURE() << "channel " << channel << " note " << note << " still sounds";
  EXPECT_TRUE(Schedule().empty());
}

TEST_F(KeyEvents, HarmonisedMelodyKeyPlaysTheSingleKeyShapeFromTheKey) {
  Set(kParamRightHandSingle, 1);  // right-hand melody; 170 (harmonised chords) is on by default
  Set(kParamShapeCount, 3);       // the single-key shape: three notes, sorted high to low
  Set(kParamShapeNote1, 67);
  Set(kParamShapeNote2, 76);
  Set(kParamShapeNote3, 72);
  p.voicing.keyCount = 0;
  const std::int16_t key = 84;
  ASSERT_GE(key, rig.params().SplitKey());
  Press(key, 100);
  const KeySlot& s = p.keyQueue[key];
  EXPECT_EQ(s.melodyKey, 1);
  EXPECT_EQ(p.performMode, 7);
  EXPECT_EQ(p.lastStrumKey, -1);
  // Extra notes sound at once, on the melody channel, the shape moved onto the key.
  std::vector<std::pair<int, int>> got;
  for (const auto& m : NoteOns()) got.emplace_back(m.data1, m.status & 0x0F);
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{84, 15}, {80, 15}, {75, 15}}));
  EXPECT_EQ(s.noteCount, 3);
  // With 170 off the key plays itself only.
  Release(key);
  Set(kParamRightHandHarmony, 0);
  rig.port.sent.clear();
  Press(key, 100);
  ASSERT_EQ(NoteOns().size(), 1u);
  EXPECT_EQ(NoteOns()[0].data1, key);
  EXPECT_EQ(p.performMode, 6);
}

}  // namespace
}  // namespace zk::accomp::test
