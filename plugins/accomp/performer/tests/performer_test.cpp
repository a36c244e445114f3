/*
 * Runs CRhythmPerformer and PerformerPair against fake cores, ports and views, and checks public
 * fields and captured messages instead of sound. Most tests build a PerformerRig, set parameters
 * through it, call one entry point and read the result. PairRig joins two performers to one core,
 * to show which calls reach both and which only the first. The later tests cover the key name
 * table, the mapping from key numbers to strings and strokes, the byte layout of owner messages,
 * and NoteSchedule, a time-ordered list of linked records.
 */
#include <gtest/gtest.h>

#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp::test {
namespace {

TEST(PerformerObject, ConstructionState) {
  CRhythmPerformer p;
  EXPECT_EQ(p.port(), nullptr);
  EXPECT_EQ(p.owner(), nullptr);
  EXPECT_EQ(p.keyNameTableIndex, 0);
  EXPECT_FALSE(p.playing);
  EXPECT_FALSE(p.keyNamesBuilt);
  EXPECT_EQ(p.chartPos, ChartPos(0, 0));
  EXPECT_EQ(p.timeScale, 120);
  EXPECT_TRUE(p.noteSchedule.IsEmpty());
  EXPECT_TRUE(p.keyQueue.IsEmpty());
  // The voicing points back at its performer from construction on, before any Attach.
  EXPECT_EQ(p.voicing.performer, &p);
}

// Every field the attach state names, in the order it names them.
TEST(PerformerObject, AttachStateFieldByField) {
  RecordingCore core;
  CapturePort port(true, true);
  CRhythmPerformer p;
  // Dirty the fields first so each assignment is seen.
  p.chart = reinterpret_cast<CChordChart*>(&core);
  RecordingView view;
  p.view = &view;
  // The address stored in chart above is not a real chart, so the test relies on Attach clearing
  // that pointer without reading through it.
  p.lastSongTick = 77;
  p.lastDirection = 1;
  p.mixerState[3][4] = 9;
  p.keyMotion = {5, 5, 5, 5, 5};
  p.voicing.voiceCount = 3;
  p.pendingRelocate = true;
  p.Attach(&port, &core);

  EXPECT_EQ(p.port(), &port);
  EXPECT_EQ(p.owner(), &core);
  EXPECT_EQ(p.core, &core);
  EXPECT_EQ(p.params, &core.params);
  EXPECT_EQ(p.voicing.params, &core.params);
  EXPECT_TRUE(p.keyboardSnapshot.has_value());

  EXPECT_EQ(p.optionRefresh, 3);  // 1, incremented by the attach and by the playing-state reset
  EXPECT_EQ(p.centreString, 2);
  // Attach leaves -2 here while OnStop leaves -1, so a freshly attached performer can be told from
  // a stopped one.
  EXPECT_EQ(p.lastSongTick, -2);
  EXPECT_EQ(p.lastPressedKey, -1);
  EXPECT_EQ(p.soundingStrings, 0);
  EXPECT_EQ(p.melodyKeyCount, 0);
  EXPECT_EQ(p.lastResonance, -1);
  EXPECT_EQ(p.lastPedalMode, -1);
  EXPECT_EQ(p.keyMotion[2], -1);
  EXPECT_EQ(p.keyMotion[3], -1);
  EXPECT_TRUE(p.chartSource);
  EXPECT_EQ(p.lastVelocity, 100);
  EXPECT_EQ(p.previousVelocity, 100);
  EXPECT_EQ(p.channelPressure, 0);
  EXPECT_EQ(p.pressureValue, 0);
  EXPECT_EQ(p.modulation, 0);
  EXPECT_EQ(p.sustainValue, 0);
  EXPECT_EQ(p.cc13Value, 0);
  EXPECT_EQ(p.pitchBend, 0);
  EXPECT_EQ(p.volumePedal, 127);
  EXPECT_EQ(p.pushKey, -1);
  EXPECT_EQ(p.pushLatchCount, 0);
  EXPECT_FALSE(p.pushLatched);
  EXPECT_EQ(p.lastSongNumber, -1);
  EXPECT_EQ(p.lastSynthMode, -1);
  EXPECT_EQ(p.lastProgram, -1);
  EXPECT_EQ(p.lastBank, -1);
  EXPECT_EQ(p.lastLayers, (LayerSet{1, 1, 1}));
  EXPECT_EQ(p.layerMemory, (std::array<std::int16_t, 3>{0, 0, 0}));
  EXPECT_EQ(p.lastChangeCount, -1);
  EXPECT_EQ(p.lastOptionCount, -1);
  EXPECT_EQ(p.performMode, 0);
  EXPECT_EQ(p.lastGrace, 0);
  EXPECT_EQ(p.melodyChannel, 15);
  EXPECT_EQ(p.fretShiftRange, 1);
  EXPECT_EQ(p.lastStrumKey, -1);
  // This is the direction a strum key falls back to when there is no key motion, which is why key
  // 90 gives -1 at first in the StrumDirection test.
  EXPECT_EQ(p.lastDirection, -1);
  EXPECT_FALSE(p.chordRevoiced);
  EXPECT_FALSE(p.releasedAtChordStart);
  EXPECT_EQ(p.lastSplitKey, -1);
  EXPECT_EQ(p.altOutput, 0);
  EXPECT_EQ(p.secondTranspose, 0);
  EXPECT_EQ(p.harmonyMode, 0);
  EXPECT_EQ(p.pendingOff.stopTime, 0);
  EXPECT_EQ(p.bypass, 0);
  EXPECT_EQ(p.disabled, 0);
  EXPECT_EQ(p.octaveBass.note, -1);
  EXPECT_EQ(p.octaveBass.channel, 0);
  EXPECT_EQ(p.octaveBass.outputPort, 0);
  EXPECT_EQ(p.octaveBass.velocity, 0);
  EXPECT_EQ(p.mixerResend, 0);
  EXPECT_EQ(p.layerChangePending, 1);
  EXPECT_EQ(p.mixerSent, 0);
  EXPECT_EQ(p.lastStringsOff, -1);
  EXPECT_EQ(p.lastStrumTime, -1);
  EXPECT_EQ(p.lastStrumTick, -1);
  EXPECT_EQ(p.previousStrumTick, -1);
  EXPECT_EQ(p.bassStrokeTime, -1);
  EXPECT_EQ(p.bassStrokeTick, -1);
  EXPECT_EQ(p.layerKeys.count, 0);
  EXPECT_EQ(p.layerKeys.previousCount, 0);
  EXPECT_FALSE(p.sustainLatch);
  EXPECT_EQ(p.savedLayerSwitches, (LayerSet{1, 1, 1}));
  EXPECT_EQ(p.pendingChordChanges, 0);
  EXPECT_EQ(p.heldStringNotes.count, 0);
  EXPECT_FALSE(p.layerListChanged);
  EXPECT_EQ(p.chordKeysReleased, 0);
  EXPECT_EQ(p.muteBlocked, 1);
  EXPECT_EQ(p.pedalHeldCount, 0);
  EXPECT_EQ(p.heldKeyFlag, 0);
  EXPECT_EQ(p.strokeStart, -1);
  // Cell [3][4] was set to 9 above, so a reset that covered only the first group or the first
  // entries would fail here.
  for (const auto& group : p.mixerState)
    for (std::int16_t v : group) EXPECT_EQ(v, -2);
  // Attach drops the chart and the view, so SetChart and SetView have to come after it.
  EXPECT_EQ(p.chart, nullptr);
  EXPECT_EQ(p.view, nullptr);
  EXPECT_EQ(p.lastPushTime, -1);
  EXPECT_FALSE(p.pendingRelocate);
  EXPECT_EQ(p.voicing.voiceCount, 0);
  // The playing-state reset after it.
  EXPECT_EQ(p.voicing.bassTarget, -1);
  EXPECT_EQ(p.fretShift, 0);
  EXPECT_EQ(p.appliedFretShift, 0);
  EXPECT_EQ(p.sustainString, 0);
  EXPECT_EQ(p.sustainStrum, 0);
  EXPECT_EQ(p.sustainDown, 0);
  EXPECT_EQ(p.resetSongNumber, -1);
  // Attaching sends nothing.
  EXPECT_TRUE(port.sent.empty());
}

TEST(PerformerObject, StartStopLoop) {
  PerformerRig rig;
  auto& p = rig.performer;
  p.OnStart();
  EXPECT_TRUE(p.playing);
  EXPECT_TRUE(p.pendingRelocate);
  // Cleared by hand, because OnStart has already raised it and OnLoop must be seen to raise it
  // again.
  p.pendingRelocate = false;
  p.strokeStart = 5;
  p.OnLoop();
  EXPECT_TRUE(p.pendingRelocate);
  EXPECT_EQ(p.strokeStart, -1);
  p.lastStrumTime = 10;
  p.OnStop();
  EXPECT_FALSE(p.playing);
  EXPECT_EQ(p.lastSongTick, -1);
  EXPECT_EQ(p.lastStrumTime, -1);
  EXPECT_EQ(p.muteBlocked, 1);
}

TEST(PerformerObject, StartSendsChannelSetupOnlyOnPortsThatOwnTheirChannels) {
  PerformerRig rt(true), hq(false);
  rt.Set(kParamProgram, 5);
  hq.Set(kParamProgram, 5);
  // Drops whatever setting the parameter may have sent, so that the count below covers OnStart
  // alone.
  rt.port.sent.clear();
  rt.performer.OnStart();
  hq.performer.OnStart();
  ASSERT_EQ(rt.port.sent.size(), 1u);
  // Status 0xC0 is a MIDI program change on the first channel, and 5 is the value given to
  // kParamProgram.
  EXPECT_EQ(rt.port.sent[0].msg, Msg(0xC0, 5, 0));
  // This port was not cleared, so the check also shows that setting the parameter sent nothing.
  EXPECT_TRUE(hq.port.sent.empty());
}

// ---- pair

struct PairRig {
  // The body of the constructor runs once all members exist, so Attach may take their addresses.
  // The pair is declared last and is therefore destroyed first, while the core and both ports are
  // still there.
  PairRig() : rt(true, true), hq(false, false) { pair.Attach(&rt, &hq, &core); }
  RecordingCore core;
  CapturePort rt, hq;
  PerformerPair pair;
};

TEST(PerformerPairTest, FirstPerformerOnlyCalls) {
  PairRig r;
  r.pair.First().heldStringNotes = {{60, 62}, 2};
  r.pair.Second().heldStringNotes = {{60, 62}, 2};
  r.pair.SetMidiChordInput(true);
  // Both performers start with two held notes. Only the first gives them up, with two messages on
  // its port; the second keeps its count and its port stays silent.
  EXPECT_EQ(r.pair.First().heldStringNotes.count, 0);
  EXPECT_EQ(r.pair.Second().heldStringNotes.count, 2);
  EXPECT_TRUE(r.hq.sent.empty());
  EXPECT_EQ(r.rt.sent.size(), 2u);

  r.pair.SendAuditionCommand(-1, -1);
  EXPECT_EQ(r.core.immediate.size(), 1u);  // once, from the first performer

  r.pair.First().pendingChordChanges = 0;
  r.pair.ShowCurrentVoicing();
  EXPECT_EQ(r.core.shown.size(), 1u);
}

// With no chart there is nothing to turn a tick into a position, so the old position must survive
// instead of falling back to (0, 0).
TEST(PerformerPairTest, CueToTickWithoutChartDoesNothing) {
  PairRig r;
  r.pair.First().chartPos = ChartPos(2, 1);
  r.pair.Second().chartPos = ChartPos(2, 1);
  r.pair.CueToTick(960);
  EXPECT_EQ(r.pair.First().chartPos, ChartPos(2, 1));
  EXPECT_EQ(r.pair.Second().chartPos, ChartPos(2, 1));
}

TEST(PerformerPairTest, CueToTickMovesBothToTheChordStart) {
  PairRig r;
  CChordChart chart;
  r.pair.SetChart(&chart);
  // 960 * 2 + 10 is 1930 ticks, or 8 quarters and 10 ticks at 240 per quarter. The odd 10 ticks
  // put the target inside a chord, so a plain conversion without the step back to the chord start
  // could be noticed.
  r.pair.CueToTick(960 * 2 + 10);
  const ChartPos expected = chart.GetChordStartPos(chart.TicksToPos(960 * 2 + 10, 240, nullptr));
  EXPECT_EQ(r.pair.First().chartPos, expected);
  EXPECT_EQ(r.pair.Second().chartPos, expected);
  // The chart is declared after the rig and so is destroyed before it. Detaching it here keeps the
  // performers from holding a dangling pointer during their own destruction.
  r.pair.SetChart(nullptr);
  EXPECT_TRUE(chart.HasNoPatterns());
  chart.SetPatternAt(ChartPos(0, 0), RhythmPattern{});
  EXPECT_FALSE(chart.HasNoPatterns());
}

TEST(PerformerPairTest, SetCurrentChordNeedsTheChartSource) {
  PairRig r;
  Chord chord;
  chord.voicer.voiceCount = 4;
  r.core.params.SetValue(kParamChordSource, 3, false);
  // No slice runs in this test, so the flag is set by hand on both performers.
  r.pair.First().chartSource = false;  // the slice follows parameter 84
  r.pair.Second().chartSource = false;
  r.pair.SetCurrentChord(chord);
  EXPECT_EQ(r.pair.First().pendingChordChanges, 0);
  EXPECT_EQ(r.pair.First().chartVoicing.voiceCount, 0);
  // The parameter stays as it was and only the flag changes, yet the same chord is now taken.
  // SetCurrentChord therefore decides by chartSource, not by reading the parameter itself.
  r.pair.First().chartSource = true;
  r.pair.Second().chartSource = true;
  r.pair.SetCurrentChord(chord);
  EXPECT_EQ(r.pair.First().pendingChordChanges, 1);
  EXPECT_EQ(r.pair.Second().pendingChordChanges, 1);
  EXPECT_EQ(r.pair.First().chartVoicing.voiceCount, 4);
}

TEST(PerformerPairTest, SetViewAttachesThePair) {
  PairRig r;
  RecordingView view;
  r.pair.SetView(&view);
  // The link goes both ways: the view learns its pair, and each performer gets the view.
  EXPECT_EQ(view.pair, &r.pair);
  EXPECT_EQ(r.pair.First().view, &view);
  EXPECT_EQ(r.pair.Second().view, &view);
}

TEST(PerformerPairTest, ParameterChangesReachBoth) {
  PairRig r;
  r.core.params.SetValue(kParamVolume, 90, false);
  r.pair.OnParamChanged(kParamVolume);
  ASSERT_EQ(r.rt.sent.size(), 1u);
  // 0xB0 with controller 7 is MIDI channel volume on the first channel. One message in total means
  // that storing the value and announcing it do not both send.
  EXPECT_EQ(r.rt.sent[0].msg, Msg(0xB0, 7, 90));
  EXPECT_TRUE(r.hq.sent.empty());  // the host queue does not own the channel
}

// ---- key names

std::string NameList(const KeyNameTable& t, int index) {
  std::string out;
  for (int k = 0; k < t.counts[index]; ++k) {
    const KeyNameEntry& e = t.entries[index][k];
    out += std::to_string(e.key) + "\t" + e.name.value_or("<none>") + "\n";
  }
  return out;
}

TEST(KeyNames, GoldenDefaults) {
  PerformerRig rig;
  KeyNameTable host{};
  ASSERT_TRUE(rig.performer.BuildKeyNames(1, host));
  const KeyNameTable& t = rig.performer.GetKeyNameTable();
  EXPECT_EQ(t.counts[1], 128);
  // Only the requested slot is built; slot 0 keeps the null pointer of the host table passed in.
  EXPECT_EQ(t.entries[0], nullptr);
  const std::string names = NameList(t, 1);
  EXPECT_EQ(names, Golden("key_names_default.txt", names));
  EXPECT_EQ(t.entries[1][0].name, " ");
  EXPECT_EQ(t.entries[1][17].name, "NORMAL Down");
  // The loop starts above the low rhythm codes such as 17 and skips 36 to 96, where the hand zones
  // are. What remains, 23 to 35 and 97 to 127, must hold a single space.
  for (int k = 23; k < 128; ++k)
    if (k < 36 || k > 96) EXPECT_EQ(t.entries[1][k].name, " ") << k;
  EXPECT_EQ(t.entries[1][36].name, "LH:Chart Reset");
  EXPECT_EQ(t.entries[1][65].name, "RH: ");
  EXPECT_EQ(t.entries[1][72].name, "RH:Bass II");
  EXPECT_EQ(t.entries[1][83].name, "RH:Bass II");  // key 11 is switched to Bass II
}

TEST(KeyNames, RebuildOnlyOnKeyboardChangeAndNeverTouchesRhythmCodes) {
  PerformerRig rig;
  auto& p = rig.performer;
  ASSERT_TRUE(p.BuildKeyNames(0, KeyNameTable{}));
  KeyNameEntry* entries = p.GetKeyNameTable().entries[0];
  EXPECT_FALSE(p.BuildKeyNames(0, KeyNameTable{}));  // no change of the keyboard group
  // Two marks written by hand show what a rebuild overwrites: entry 5 is a rhythm code and keeps
  // its mark, entry 40 is a keyboard key and loses it.
  entries[5].name = "mine";
  entries[40].name = "mine";
  rig.Set(kParamNormalStrumSpeed, 40);  // not a keyboard parameter
  EXPECT_FALSE(p.BuildKeyNames(0, KeyNameTable{}));
  EXPECT_EQ(entries[40].name, "mine");
  rig.Set(kParamKeyboardLowest, 24);  // the lowest key
  EXPECT_TRUE(p.BuildKeyNames(0, KeyNameTable{}));
  // A rebuild writes into the same array, so a pointer to the entries taken earlier stays usable.
  EXPECT_EQ(p.GetKeyNameTable().entries[0], entries);
  EXPECT_EQ(entries[5].name, "mine");
  EXPECT_NE(entries[40].name, "mine");
  EXPECT_EQ(entries[30].name, "LH:Prev Chord");  // black
  EXPECT_EQ(entries[31].name, "LH:Next Chord");
  // The left-hand names move with the lowest key: Chart Reset sat on 36 by default and now sits on
  // 24, and key 23 just below it is blank.
  EXPECT_EQ(entries[24].name, "LH:Chart Reset");
  EXPECT_EQ(entries[23].name, " ");
}

TEST(KeyNames, GraceSuffixes) {
  PerformerRig rig;
  rig.Set(kParamChordStepGrace, 1);
  rig.Set(kParamChordStep1On, 1);
  rig.Set(kParamChordStep1Key, 88);
  rig.Set(kParamChordStep1Transpose, -3);
  rig.Set(kParamChordStep2On, 1);
  rig.Set(kParamChordStep2Key, 90);
  rig.Set(kParamChordStep2Transpose, 1);
  ASSERT_TRUE(rig.performer.BuildKeyNames(0, KeyNameTable{}));
  const KeyNameEntry* e = rig.performer.GetKeyNameTable().entries[0];
  // The suffix comes from the transpose value: -3 gives b(3), 1 gives # and -1 gives b. The amount
  // is written in brackets only when it is more than one semitone.
  EXPECT_EQ(e[88].name, "RH:Normal Down Grace b(3)");
  EXPECT_EQ(e[90].name, "RH:Normal Down Grace #");
  rig.Set(kParamChordStep1Transpose, -1);
  ASSERT_TRUE(rig.performer.BuildKeyNames(0, KeyNameTable{}));
  EXPECT_EQ(e[88].name, "RH:Normal Down Grace b");
  EXPECT_EQ(e[95].name, "RH:Normal Down");  // the default Bass Layer zone takes black keys only
  rig.Set(kParamStrumZoneBlackKeys, 3);
  ASSERT_TRUE(rig.performer.BuildKeyNames(0, KeyNameTable{}));
  // Key 92 is a G sharp, so it follows the black key setting, while 95 above is a B and keeps the
  // normal name.
  EXPECT_EQ(e[92].name, "RH:Bass Layer Down");
  rig.Set(kParamStrumZoneBlackKeys, 2);
  ASSERT_TRUE(rig.performer.BuildKeyNames(0, KeyNameTable{}));
  EXPECT_EQ(e[92].name, "RH:Top Down");
}

// The table has slots 0 and 1 only. A refused index must leave keyNamesBuilt false as well, so
// that the call does not pass for a first build.
TEST(KeyNames, TableIndexWithoutASlotWritesNothing) {
  PerformerRig rig;
  EXPECT_FALSE(rig.performer.BuildKeyNames(2, KeyNameTable{}));
  EXPECT_FALSE(rig.performer.BuildKeyNames(-1, KeyNameTable{}));
  EXPECT_FALSE(rig.performer.keyNamesBuilt);
  EXPECT_EQ(rig.performer.GetKeyNameTable().entries[0], nullptr);
  EXPECT_EQ(rig.performer.GetKeyNameTable().entries[1], nullptr);
}

// The performer's table starts as a shallow copy of the host's, so slot 0 points at the host's own
// array while slot 1 is allocated by the performer. The destructor must free the second and leave
// the first alone; the host's strings are read after each scope to prove it.
TEST(KeyNames, DestroyingFreesOnlyOwnNames) {
  KeyNameEntry hostEntries[2] = {{1, std::string("host")}, {2, std::string("host")}};
  KeyNameTable host{};
  host.entries[0] = hostEntries;
  host.counts[0] = 2;
  {
    PerformerRig rig;  // never builds
  }
  EXPECT_EQ(hostEntries[0].name, "host");
  {
    PerformerRig rig;
    ASSERT_TRUE(rig.performer.BuildKeyNames(1, host));
    EXPECT_EQ(rig.performer.GetKeyNameTable().entries[0], hostEntries);  // the rest is the host's copy
  }
  EXPECT_EQ(hostEntries[1].name, "host");
}

// ---- key mapping

TEST(KeyMapping, StringZoneIndexAndStrings) {
  PerformerRig rig;
  auto& p = rig.performer;
  EXPECT_EQ(p.StringZoneIndex(72), 2);  // Bass II key
  EXPECT_EQ(p.StringZoneIndex(75), 4);  // Bass I key
  // An ordinary key answers with its distance from 72, here 77 - 72 = 5. Keys 72 and 75 above
  // would give 0 and 3 that way, but as bass keys they answer 2 and 4.
  EXPECT_EQ(p.StringZoneIndex(77), 5);
  EXPECT_EQ(p.StringOfKey(77), 3);
  EXPECT_EQ(p.StringOfKey(82), 0);
  // String codes: the 6th string .. the 1st string.
  for (int i = 0; i < 6; ++i) {
    // Strings count from 0 for the 1st to 5 for the 6th, so code 136 looks up string 5 and code
    // 141 string 0. Codes 142 to 147 run through the strings in the same order.
    EXPECT_EQ(p.StringZoneIndex(136 + i), kZoneKeyOfString[5 - i]) << i;
    EXPECT_EQ(p.StringOfKey(142 + i), 5 - i) << i;
  }
  EXPECT_EQ(p.StringOfKey(13), 0);
  EXPECT_EQ(p.StringOfKey(8), 5);
  // Reversed zone.
  rig.Set(kParamStringZoneReversed, 1);
  rig.Set(kParamStringKeys2On, 0);
  rig.Set(kParamStringKeys1On, 0);
  // With both string key switches off, 72 is judged by its place in the zone: the reversed zone
  // makes it 12, where it was 2 as the Bass II key.
  EXPECT_EQ(p.StringZoneIndex(72), 12);
  EXPECT_EQ(p.StringZoneIndex(82), 4);
  // The alternating-bass request decides with parameter 206.
  rig.Set(kParamAlternateBass, 1);
  p.altBassFlags[5] = 1;
  EXPECT_EQ(p.StringZoneIndex(80), 4);
  EXPECT_EQ(p.altBassFlags[4], 1);
}

TEST(KeyMapping, StrumDirection) {
  PerformerRig rig;
  auto& p = rig.performer;
  // -1 is a down stroke and 1 an up stroke; code 17 is the one named NORMAL Down.
  EXPECT_EQ(p.StrumDirection(17), -1);
  EXPECT_EQ(p.StrumDirection(18), 1);
  EXPECT_EQ(p.StrumDirection(158), 1);
  EXPECT_EQ(p.StrumDirection(90), -1);  // no motion: the last direction
  p.keyMotion = {60, 58, 70, 68, 70};   // moving up
  EXPECT_EQ(p.StrumDirection(90), -1);  // "Left": up motion strums down
  p.keyMotion = {70, 68, 60, 58, 60};   // moving down
  EXPECT_EQ(p.StrumDirection(90), 1);
  rig.Set(kParamUpStrumPosition, 2);
  // The motion is still the downward one set above, so the change from 1 to -1 comes from the
  // position setting alone.
  EXPECT_EQ(p.StrumDirection(90), -1);
  rig.Set(kParamUpStrumPosition, 3);
  EXPECT_EQ(p.StrumDirection(18), 1);  // codes keep their direction
  EXPECT_EQ(p.StrumDirection(90), -1);
}

TEST(KeyMapping, Grace) {
  PerformerRig rig;
  auto& p = rig.performer;
  EXPECT_EQ(p.GraceOf(1), -3);
  EXPECT_EQ(p.GraceOf(149), -2);
  EXPECT_EQ(p.GraceOf(16), -1);
  EXPECT_EQ(p.GraceOf(90), 0);
  rig.Set(kParamStrumZoneBlackKeys, 4);
  // Keys 90, 61 and 78 are all black, so the three checks differ only in zone: the setting gives a
  // grace to the right-hand strum key and to neither of the others.
  EXPECT_EQ(p.GraceOf(90), -1);  // black right-hand key
  EXPECT_EQ(p.GraceOf(61), 0);   // left hand
  EXPECT_EQ(p.GraceOf(78), 0);   // Top strum key inside the 'string' zone
}

TEST(OwnerMessages, Packing) {
  OwnerMessage m;
  m.SetChartPos(OwnerMessage::kChartPos, ChartPos(3, 5));
  // Both coordinates share the second byte: 3 * 32 + 5 = 101 = 0x65, with the 5 in the low five
  // bits.
  EXPECT_EQ(m.bytes, (std::array<std::uint8_t, 4>{5, 0x65, 0, 0}));
  EXPECT_EQ(OwnerMessage::FromPacked(m.Packed()).bytes, m.bytes);
  m.SetDisplayEvent(3, true, 200, false, 9, 2, false);
  // The flag sets the top bit over the 3, giving 0x83. 200 is stored as 0xFF, whereas 64 below is
  // stored as it is. In the last byte 2 fills the high half and 9 comes out as 5.
  EXPECT_EQ(m.bytes, (std::array<std::uint8_t, 4>{4, 0x83, 0xFF, 0x25}));
  m.SetDisplayEvent(1, false, 64, true, 0, 0, true);
  EXPECT_EQ(m.bytes, (std::array<std::uint8_t, 4>{4, 0x01, 64, 0xF0}));
}

// ---- queues

TEST(Queues, InsertOrderAndUnlink) {
  // Insert gives 0 on success and 1 when it refuses; Unlink gives 0 on success and 2 when the
  // record is not queued.
  NoteSchedule q;
  EXPECT_EQ(q.Insert(3, 100), 0);
  // A record can be queued once only. The refused call must not move it either: record 3 keeps
  // time 100, as the order below shows.
  EXPECT_EQ(q.Insert(3, 50), 1);
  EXPECT_EQ(q.Insert(4, 100), 0);  // appended after the equal time
  EXPECT_EQ(q.Insert(5, 50), 0);
  EXPECT_EQ(q.Insert(6, 100), 0);
  EXPECT_EQ(q.Insert(7, 75), 0);
  // Ties depend on the place: a time equal to that of the last record goes behind it, but one that
  // lands inside the list goes in front of its equal. So 8 precedes 7 at 75, while 3, 4 and 6 keep
  // their insertion order at 100.
  EXPECT_EQ(q.Insert(8, 100 - 25), 0);  // in the middle: before the equal time
  std::vector<int> order;
  for (std::int32_t i = q.first; i != -1; i = q.Next(i)) order.push_back(i);
  EXPECT_EQ(order, (std::vector<int>{5, 8, 7, 3, 4, 6}));
  EXPECT_EQ(q.last, 6);
  EXPECT_EQ(q.Unlink(5), 0);
  EXPECT_EQ(q.Unlink(5), 2);
  // Removing an end record has to move first or last to its neighbour, here from 5 to 8 and then
  // from 6 to 4.
  EXPECT_EQ(q.first, 8);
  EXPECT_EQ(q.Unlink(6), 0);
  EXPECT_EQ(q.last, 4);
  EXPECT_FALSE(q.IsQueued(6));
  EXPECT_EQ(q.Insert(99, 1), 1);  // no such record
  EXPECT_EQ(q.Unlink(-1), 2);
}

TEST(Queues, NoteScheduleActions) {
  NoteSchedule q;
  // The arguments are record, start and length. Record 0 starts at 10 and lasts 90, so its
  // note-off falls at 100; the length of -1 for record 1 means that no note-off is scheduled.
  q.ScheduleNote(0, 10, 90);
  q.ScheduleNote(1, 20, -1);
  EXPECT_FALSE(q.IsIdleOrOffDue(0));
  q.Advance(0);
  EXPECT_EQ(q[0].action, 2);
  EXPECT_EQ(q[0].due, 100);
  // Advancing queues the record again at its new time, so record 0 moves from the front to behind
  // record 1, which is due at 20.
  EXPECT_EQ(q.last, 0);
  EXPECT_TRUE(q.IsIdleOrOffDue(0));
  q.Advance(1);
  // Without a length there is no second step, so one Advance takes record 1 straight to idle and
  // out of the list.
  EXPECT_EQ(q[1].action, 0);
  EXPECT_FALSE(q.IsQueued(1));
  q.Advance(0);
  EXPECT_EQ(q[0].action, 0);
  EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
}  // namespace zk::accomp::test
