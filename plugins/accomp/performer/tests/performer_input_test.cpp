// MIDI input through OnMidiInput: key recording and the stroke window, chord-step keys and the
// push window, controllers, chord input from MIDI keys, keyboard chord keys and layer keys.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp::test {
namespace {

Chord TableChord(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  return c;
}

class Input : public ::testing::Test {
 protected:
  PerformerRig rig;
  CRhythmPerformer& p = rig.performer;
  std::int32_t now = 1000;

  void SetUp() override { rig.port.SetNow(now); }
  void Set(std::int32_t id, std::int32_t v) { rig.Set(id, v); }
  void At(std::int32_t ms) {
    now = ms;
    rig.port.SetNow(ms);
  }
  void Send(int status, int d1, int d2, std::int32_t port = 0) { p.OnMidiInput(Msg(status, d1, d2), port); }
  void Press(int key, int velocity = 100) { Send(0x90, key, velocity); }
  void Release(int key) { Send(0x80, key, 0); }
  // The messages sent, channel stripped.
  std::vector<MidiShortMsg> Sent() const { return rig.port.Messages(); }
  // A chart with C, G, F and A at the first beat of measures 0..3.
  void AttachChart() {
    chart.SetChord(ChartPos(1, 0), TableChord(4));
    chart.SetChord(ChartPos(2, 0), TableChord(3));
    chart.SetChord(ChartPos(3, 0), TableChord(5));
    p.SetChart(&chart);
    p.chartPos = ChartPos(1, 0);
  }
  CChordChart chart;
};

// ---- key recording

TEST_F(Input, KeysWithinTheStrokeWindowJoinTheFirstKeysStroke) {
  Set(kParamStrokeWindow, 20);
  const GuitarParameters& g = rig.params();
  for (int k : {86, 88, 90, 92}) {
    ASSERT_EQ(g.KeyFunction(k), kKeyStrum) << k;
    ASSERT_FALSE(g.IsStringKey(k)) << k;
  }
  Press(86, 60);
  At(1010);
  Press(90, 100);  // 10 ms later: joins, raises the first key's velocity
  At(1025);
  Press(88, 80);  // 15 ms after the second: the window restarted, joins as well
  EXPECT_TRUE(p.keyQueue.IsQueued(86));
  EXPECT_FALSE(p.keyQueue.IsQueued(90));
  EXPECT_FALSE(p.keyQueue.IsQueued(88));
  EXPECT_EQ(p.keyQueue[86].velocity, 100);
  EXPECT_EQ(p.keyQueue[86].due, 1000 + rig.params().P(kParamRightHandDelay));
  EXPECT_EQ(p.keyMotion[2], 90);  // the stroke's highest key
  EXPECT_EQ(p.keyMotion[3], 86);  // and its lowest
  EXPECT_EQ(p.keyMotion[4], 86);  // its first
  EXPECT_EQ(p.keyQueue[90].pressCount, 1);
  At(1046);  // 21 ms: a new stroke
  Press(92, 50);
  EXPECT_TRUE(p.keyQueue.IsQueued(92));
  EXPECT_EQ(p.keyMotion[0], 90);
  EXPECT_EQ(p.keyMotion[1], 86);
  // A joined key's release changes nothing: its slot was never pressed.
  Release(90);
  EXPECT_EQ(p.keyQueue[90].pressCount, 0);
  EXPECT_FALSE(p.keyQueue.IsQueued(90));
}

TEST_F(Input, ReleasesAndRepressesOfARecordedKey) {
  Press(86);
  KeySlot& s = p.keyQueue[86];
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.repress, 0);
  Press(86);  // a second press while the first waits: counted, not a re-press
  EXPECT_EQ(s.pressCount, 2);
  Release(86);  // presses still counted: nothing
  EXPECT_EQ(s.state, 1);
  Release(86);
  EXPECT_EQ(s.state, 0);
  EXPECT_TRUE(p.keyQueue.IsQueued(86));
  EXPECT_EQ(s.due, now + rig.params().P(kParamRightHandDelay));  // still queued: keeps its due time
  Release(86);                                                   // not pressed: nothing
  EXPECT_EQ(s.pressCount, 0);
  // A press over the waiting release is a re-press.
  At(2000);
  Press(86);
  EXPECT_EQ(s.repress, 1);
  EXPECT_EQ(s.state, 1);
}

TEST_F(Input, MutedTrackStrokesOnlyCountPresses) {
  Send(0x90, 86, 100, 1);  // the real-time context passes the track's mute flag as the port
  EXPECT_EQ(p.keyQueue[86].pressCount, 1);
  EXPECT_EQ(p.keyQueue[86].state, 0);
  EXPECT_TRUE(p.keyQueue.IsEmpty());
  EXPECT_EQ(p.strokeStart, -1);
  Send(0x80, 86, 0, 1);
  EXPECT_EQ(p.keyQueue[86].pressCount, 0);
  EXPECT_TRUE(p.keyQueue.IsEmpty());
  Send(0x10, 17, 100, 1);  // rhythm strokes too
  EXPECT_TRUE(p.keyQueue.IsEmpty());
  Send(0x10, 17, 100, 0);
  EXPECT_TRUE(p.keyQueue.IsQueued(17));
  EXPECT_EQ(p.keyQueue[17].due, now);  // rhythm codes are due at once
}

TEST_F(Input, RepeatedPressMarkerAndInternalEvents) {
  Set(kParamCrashCymbal, 1);
  Press(86);
  EXPECT_TRUE(Sent().empty());
  Press(86);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0], Msg(0x99, 49, 127));
  // Internal codes are never marked; codes beyond the key table are dropped.
  rig.port.sent.clear();
  Send(0x10, 152, 100);
  Send(0x10, 152, 100);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(p.keyQueue[152].pressCount, 2);
  Send(0x10, 159, 100);
  Send(0x10, 255, 200);
  Send(0x00, 200, 0);
  EXPECT_TRUE(Sent().empty());
}

// ---- chord steps

TEST_F(Input, ChordStepKeysArmStepAndIgnoreFastRepeats) {
  AttachChart();
  p.chartPos = ChartPos(0, 0);
  const GuitarParameters& g = rig.params();
  ASSERT_EQ(g.KeyFunction(40), kKeyChordStep);  // E and F: white "Next Chord" keys
  ASSERT_EQ(g.KeyFunction(41), kKeyChordStep);
  ASSERT_EQ(g.KeyFunction(39), kKeyChordStep);  // D#: black, "Prev Chord"
  struct Step {
    std::int32_t at;
    int key;
    ChartPos expected;
  };
  const Step steps[] = {
      {1000, 40, ChartPos(0, 0)},  // the first press after a reset only arms
      {1100, 41, ChartPos(1, 0)},  // another key of the zone steps
      {1200, 41, ChartPos(1, 0)},  // the same key again does not
      {1300, 40, ChartPos(2, 0)},  // alternating steps each time
      {1330, 41, ChartPos(2, 0)},  // within 50 ms of the last handled press: ignored
      {1400, 39, ChartPos(1, 0)},  // a black key steps back
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    At(s.at);
    Press(s.key);
    EXPECT_EQ(p.chartPos, s.expected);
    Release(s.key);
  }
  EXPECT_FALSE(p.pushLatched);
  // An ignored press leaves the latch as it was.
  EXPECT_EQ(p.lastPushTime, 1400);
}

TEST_F(Input, BlackStepKeyStepsForwardInABlackKeyZone) {
  AttachChart();
  p.chartPos = ChartPos(1, 0);
  // The chord audition zone (36..38): key 37 is its only black key.
  ASSERT_EQ(rig.params().KeyFunction(37), kKeyChordAudition);
  Press(37);
  EXPECT_EQ(p.chartPos, ChartPos(0, 0));
  EXPECT_TRUE(p.keyQueue.IsQueued(37));  // an audition key also sounds
  Release(37);
  Set(kParamAuditionZoneColour, 2);  // the zone takes black keys only
  At(2000);
  Press(37);
  EXPECT_EQ(p.chartPos, ChartPos(1, 0));
}

TEST_F(Input, NextChordWhilePlayingStepsOnlyInsideThePushWindow) {
  AttachChart();
  Set(kParamPushChordTime, 20);
  Set(kParamPushChordWindow, 95);
  // Measure 0 at 240 per quarter: the next chord at tick 960; the window opens 95 % of a beat
  // (228 ticks) plus 20 ms before it: from tick 712 (the capture port counts a tick per ms).
  struct Case {
    std::int32_t follow, tick;
    ChartPos expected;
  };
  const Case cases[] = {{1, 700, ChartPos(0, 0)}, {1, 712, ChartPos(1, 0)}, {0, 100, ChartPos(1, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    p.OnStart();
    p.chartPos = ChartPos(0, 0);
    p.pushKey = -1;
    p.lastPushTime = -1;
    Set(kParamFollow, c.follow);
    rig.port.SetTick(c.tick);
    At(now + 100);
    Press(40);
    Release(40);
    At(now + 100);
    Press(41);
    EXPECT_EQ(p.chartPos, c.expected);
    Release(41);
    EXPECT_EQ(p.IsInPushWindow(-1, ChartPos(0, 0), 0), true);
  }
  // No chord after the last one: never inside.
  EXPECT_FALSE(p.IsInPushWindow(95, ChartPos(3, 0), 1000000));
}

// ---- controllers

TEST_F(Input, ControllersPassOrAreConsumed) {
  Set(kParamOutputChannel, 3);  // output channel 3 (index 2)
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> params;
    MidiShortMsg in;
    std::vector<MidiShortMsg> out;
  };
  const Case cases[] = {
      {"controller 13 other than 0 or 127 passes", {}, Msg(0xB5, 13, 64), {Msg(0xB2, 13, 64)}},
      {"controller 13 at 127 is a pedal", {{455, 1}}, Msg(0xB0, 13, 127), {}},
      {"other controllers pass on the output channel", {}, Msg(0xB9, 10, 99), {Msg(0xB2, 10, 99)}},
      {"program changes pass", {}, Msg(0xC4, 5, 0), {Msg(0xC2, 5, 0)}},
      {"the push controller wins over the volume pedal", {{78, 7}, {113, 4}}, Msg(0xB0, 7, 100), {}},
      {"the push controller wins over the modulation wheel", {{78, 1}, {433, 4}}, Msg(0xB0, 1, 100), {}},
      {"volume pedal 'Filter' sends controller 74 with the value", {{113, 4}}, Msg(0xB0, 7, 100), {Msg(0xB2, 74, 100)}},
      {"volume pedal 'Off' passes", {{113, 1}}, Msg(0xB0, 7, 100), {Msg(0xB2, 7, 100)}},
      {"modulation 'Off' passes", {{433, 4}}, Msg(0xB0, 1, 30), {Msg(0xB2, 1, 30)}},
      {"modulation 'Modul' goes to the output channel", {{433, 3}}, Msg(0xB0, 1, 30), {Msg(0xB2, 1, 30)}},
      {"modulation 'Modul' from controller 2 stays controller 2", {{433, 3}}, Msg(0xB0, 2, 30), {Msg(0xB2, 2, 30)}},
      {"modulation without targets is consumed", {{433, 3}, {435, 0}, {436, 0}}, Msg(0xB0, 1, 30), {}},
      {"pitch wheel 'Off' passes", {{437, 3}}, Msg(0xE0, 0, 64), {Msg(0xE2, 0, 64)}},
      {"bend with a receiver range 0 sends nothing", {{441, 0}}, Msg(0xE0, 0x7F, 0x7F), {}},
      {"pressure 'Off' passes", {{456, 0}}, Msg(0xD0, 50, 0), {Msg(0xD2, 50, 0)}},
      {"pressure 'Off' with slow strums is consumed", {{456, 0}, {85, 1}}, Msg(0xD0, 50, 0), {}},
      {"data bytes with bit 7 set are no message", {}, Msg(0xB0, 200, 3), {}},
      {"system messages keep their status", {}, Msg(0xF3, 4, 0), {Msg(0xF3, 4, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerformerRig r;
    r.Set(kParamOutputChannel, 3);
    for (auto [id, v] : c.params) r.Set(id, v);
    r.port.sent.clear();
    r.performer.OnMidiInput(c.in, 0);
    EXPECT_EQ(r.port.Messages(), c.out);
  }
}

TEST_F(Input, PitchWheelBendStaysWithinTheReceiversRange) {
  Set(kParamBreathFunction, 2);
  Set(kParamBreathRange, 12);
  Set(kParamBendReceiverRange, 2);
  struct Case {
    int lsb, msb, value;
  };
  for (const Case& c : {Case{0x7F, 0x7F, 16383}, Case{0, 0, 0}, Case{0, 0x40, 8192}, Case{0, 0x60, 12288}}) {
    SCOPED_TRACE(c.value);
    rig.port.sent.clear();
    Send(0xE0, c.lsb, c.msb);
    ASSERT_EQ(Sent().size(), 1u);  // the melody channel only with 169 on
    const auto m = Sent()[0];
    EXPECT_EQ(m.status, 0xE0);
    EXPECT_EQ(m.data1 | m.data2 << 7, c.value);
  }
  EXPECT_EQ(p.pitchBend, 4096);
  Set(kParamRightHandSingle, 1);
  rig.port.sent.clear();
  Send(0xE0, 0, 0x40);
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0xE0, 0, 0x40), Msg(0xE0 | p.melodyChannel, 0, 0x40)}));
}

TEST_F(Input, ChannelPressureFollowsTheHeldChordKeys) {
  Set(kParamChordSource, 2);         // keyboard chords
  Set(kParamAftertouchFunction, 1);  // "Atch"
  struct Case {
    int keys;
    std::vector<std::pair<int, int>> params;
    int sent;
  };
  const Case cases[] = {{3, {}, 0}, {2, {}, 90}, {3, {{168, 1}}, 90}, {3, {{528, 1}}, 90}, {0, {}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " keys");
    PerformerRig r;
    r.Set(kParamChordSource, 2);
    for (auto [id, v] : c.params) r.Set(id, v);
    for (int i = 0; i < c.keys; ++i) r.performer.OnMidiInput(Msg(0x90, 48 + 4 * i, 100), 0);
    ASSERT_EQ(r.performer.voicing.keyCount, c.keys);
    r.port.sent.clear();
    r.performer.OnMidiInput(Msg(0xD0, 90, 0), 0);
    ASSERT_FALSE(r.port.Messages().empty());
    EXPECT_EQ(r.port.Messages()[0].status & 0xF0, 0xD0);
    EXPECT_EQ(r.port.Messages()[0].data1, c.sent);
    EXPECT_EQ(r.performer.channelPressure, 90);
  }
}

TEST_F(Input, ModulationAndPitchWheelFretShift) {
  Set(kParamModulationFunction, 1);  // "Fret"
  Set(kParamModulationRange, 2);
  Send(0xB0, 1, 127);
  EXPECT_EQ(p.fretShift, 127 * 3 / 128);
  EXPECT_EQ(p.fretShiftChanged, 1);
  Set(kParamModulationRightHand, 0);
  Send(0xB0, 2, 127);
  EXPECT_EQ(p.fretShift, -127 * 3 / 128);
  EXPECT_EQ(p.fretShiftChanged, -1);
  Set(kParamBreathFunction, 1);
  Set(kParamBreathRange, 0);  // a range of 0 changes nothing but is consumed
  p.fretShiftChanged = 0;
  rig.port.sent.clear();
  Send(0xE0, 0x7F, 0x7F);
  EXPECT_EQ(p.fretShiftChanged, 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(Input, SustainPedalStates) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> params;
    int melodyKeys, strings;
    int sustainString, sustainStrum;
  };
  const Case cases[] = {
      {"strum layers only", {{444, 0}, {445, 0}, {446, 1}}, 0, 0, 0, 1},
      {"strings only", {{444, 1}, {445, 0}, {446, 0}}, 0, 0, 1, 0},
      {"both, nothing held: undecided", {{444, 1}, {446, 1}}, 0, 0, -1, -1},
      {"both, melody keys held", {{444, 1}, {446, 1}}, 1, 0, 1, 0},
      {"both, strings sounding", {{444, 1}, {446, 1}}, 0, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PerformerRig r;
    for (int id = 444; id <= 449; ++id) r.Set(id, 0);
    for (auto [id, v] : c.params) r.Set(id, v);
    r.performer.melodyKeyCount = std::int16_t(c.melodyKeys);
    r.performer.soundingStrings = std::int16_t(c.strings);
    r.performer.OnMidiInput(Msg(0xB0, 64, 127), 0);
    EXPECT_TRUE(r.port.Messages().empty());
    EXPECT_EQ(r.performer.sustainDown, 1);
    EXPECT_EQ(r.performer.sustainString, c.sustainString);
    EXPECT_EQ(r.performer.sustainStrum, c.sustainStrum);
    r.performer.OnMidiInput(Msg(0xB0, 64, 0), 0);
    EXPECT_EQ(r.performer.sustainDown, 0);
    EXPECT_EQ(r.performer.sustainString, 0);
  }
  // The chord-holding pedal latches and its polarity switch turns it round.
  Set(kParamSustainLeftHand, 1);
  Set(kParamSustainInverted, 1);
  Send(0xB0, 64, 0);
  EXPECT_TRUE(p.sustainLatch);
  EXPECT_FALSE(p.NothingHoldsChord());
  Send(0xB0, 64, 127);
  EXPECT_FALSE(p.sustainLatch);
  // The option pedals.
  Set(kParamSustainDamp, 1);
  Send(0xB0, 64, 0);
  EXPECT_EQ(p.altOutput, -1);
}

// ---- chord input from MIDI keys

TEST_F(Input, MidiChordInputHandsAnOwnedChordToTheView) {
  Set(kParamChordMidiInput, 1);
  AttachChart();
  RecordingView view;
  p.SetView(&view);
  ASSERT_EQ(rig.params().KeyFunction(48), kKeyChordInputChart);
  const std::int16_t before = p.pendingChordChanges;
  Press(55);
  Press(48);
  Press(52);
  EXPECT_EQ(view.chords, 3);
  ASSERT_TRUE(view.lastChord);
  EXPECT_TRUE(view.lastChord->IsUserChord());
  EXPECT_EQ(view.lastChord->name, "user");
  EXPECT_EQ(view.lastChord->notes.count, 3);
  EXPECT_EQ(view.lastChord->root.MidiNote(), 48);
  EXPECT_EQ(view.lastChord->position.MidiNote(), 55);
  EXPECT_EQ(p.heldStringNotes.count, 3);
  EXPECT_EQ(p.pendingChordChanges, before + 3);
  EXPECT_TRUE(Sent().empty());  // no thru without the frame's switch
  // The chart chord under the first key is the base.
  EXPECT_TRUE(p.currentChord.IsEqual(chart.GetChordAt(ChartPos(1, 0))));
  Release(48);
  EXPECT_EQ(p.heldStringNotes.count, 2);
  EXPECT_EQ(p.heldStringNotes.keys[0], 55);
  EXPECT_EQ(p.heldStringNotes.keys[1], 52);
  // A seventh key replaces the first of six.
  for (int k : {40, 41, 42, 43, 44}) Press(k);
  EXPECT_EQ(p.heldStringNotes.count, 6);
  EXPECT_EQ(p.heldStringNotes.keys[0], 44);
  // Without a view the chord is dropped.
  p.SetView(nullptr);
  Press(50);
  EXPECT_EQ(view.chords, 8);
}

TEST_F(Input, MidiChordInputRecognisesTableChordsAndPassesThru) {
  Set(kParamChordMidiInput, 1);
  rig.core.midiThru = true;
  RecordingView view;
  p.SetView(&view);
  Press(48);  // mode 0: always a user chord, its key passed on
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0x90, 48, 100)}));
  ASSERT_TRUE(view.lastChord);
  EXPECT_TRUE(view.lastChord->IsUserChord());
  rig.port.sent.clear();
  Release(48);
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0x80, 48, 0)}));
  rig.core.midiMode = 2;  // matched against the chord type table
  rig.port.sent.clear();
  Press(48);
  Press(52);
  Press(55);  // C E G: C major, auditioned
  ASSERT_TRUE(view.lastChord);
  EXPECT_FALSE(view.lastChord->IsUserChord());
  EXPECT_EQ(view.lastChord->type, 0);
  EXPECT_EQ(view.lastChord->root.PitchClass(), 0);
  ASSERT_FALSE(rig.core.immediate.empty());
  EXPECT_EQ(rig.core.immediate.back().data1, 153);
  rig.core.midiMode = 1;  // the black and white pattern: two keys a fifth apart
  for (int k : {48, 52, 55}) Release(k);
  Press(49);
  Press(56);  // C# G#: spelled with flats unless the view spells with sharps
  ASSERT_FALSE(view.lastChord->IsUserChord());
  EXPECT_EQ(view.lastChord->root.PitchClass(), 8);
  EXPECT_EQ(view.lastChord->root.accidental, -1);
}

// ---- keyboard chord keys

class ChordKeys : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    Set(kParamChordSource, 2);  // "Kbd Jazz": the left hand plays chord keys
  }
  std::vector<int> Held() const {
    std::vector<int> out;
    for (int i = 0; i < p.voicing.keyCount; ++i) out.push_back(p.voicing.keys[std::size_t(i)].note);
    return out;
  }
};

TEST_F(ChordKeys, ASeventhKeyDropsTheOldest) {
  for (int k : {40, 42, 44, 45, 47, 49}) Press(k);
  EXPECT_EQ(Held(), (std::vector<int>{40, 42, 44, 45, 47, 49}));
  Press(51);
  EXPECT_EQ(Held(), (std::vector<int>{42, 44, 45, 47, 49, 51}));
  EXPECT_EQ(p.chordKeysChanged, 1);
}

TEST_F(ChordKeys, HoldKeepsTheChordUntilTheNextKey) {
  ASSERT_EQ(rig.params().P(kParamHold), 1);
  for (int k : {48, 52, 55}) Press(k);
  for (int k : {48, 52, 55}) Release(k);
  EXPECT_EQ(Held(), (std::vector<int>{48, 52, 55}));
  EXPECT_EQ(p.chordKeysReleased, 1);
  Press(50);
  EXPECT_EQ(Held(), (std::vector<int>{50}));
  EXPECT_EQ(p.chordKeysReleased, 0);
  // Without hold a release drops the key at once.
  Set(kParamHold, 0);
  Press(53);
  Release(50);
  EXPECT_EQ(Held(), (std::vector<int>{53}));
}

TEST_F(ChordKeys, ARepressedKeyIsReAppendedAndNeedsAsManyReleases) {
  Set(kParamHold, 0);
  Press(48);
  Press(52);
  Press(48);
  EXPECT_EQ(Held(), (std::vector<int>{52, 48}));
  EXPECT_EQ(p.voicing.keys[1].repeats, 2);
  Release(48);
  EXPECT_EQ(Held(), (std::vector<int>{52, 48}));
  Release(48);
  EXPECT_EQ(Held(), (std::vector<int>{52}));
  // The repeat marker for a key pressed a third time.
  Set(kParamCrashCymbal, 1);
  Press(52);
  rig.port.sent.clear();
  Press(52);
  EXPECT_EQ(Sent(), (std::vector<MidiShortMsg>{Msg(0x99, 49, 127)}));
}

TEST_F(ChordKeys, TranspositionAndTheResetKey) {
  Set(kParamAlternateTranspose, 2);
  Press(48);
  EXPECT_EQ(Held(), (std::vector<int>{50}));
  Set(kParamChordSource, 1);  // "Kbd AsIs" takes keys as they are
  Press(48);
  EXPECT_EQ(Held(), (std::vector<int>{50, 48}));
  // With "Kbd Add" the lowest key is the reset key.
  Set(kParamChordSource, 3);
  ASSERT_EQ(rig.params().KeyFunction(36), kKeyReset);
  p.mixerResend = 0;
  Press(36);
  EXPECT_EQ(p.mixerResend, 1);
}

// ---- layer keys

class LayerKeys : public Input {
 protected:
  // upper, bass, middle
  std::array<std::int16_t, 3> Switches() const { return p.layerSwitches; }
};

TEST_F(LayerKeys, WhiteZoneStartingOnABlackKeyBeginsAtTheNextWhiteKey) {
  Set(kParamLayersZoneColour, 3);  // "W"; the zone's low key 54 (F#) is black
  ASSERT_EQ(rig.params().ZoneValueToKey(rig.params().P(kParamLayersZoneLow), true), 54);
  // Layer keys 55, 57, 59, 60, 62: bass, middle, upper, 4th, 5th.
  struct Case {
    std::vector<int> keys;
    std::array<std::int16_t, 3> switches;
  };
  const Case cases[] = {
      {{55}, {0, 1, 0}},  {{57}, {0, 0, 1}},     {{59}, {1, 0, 0}},     {{60}, {0, 1, -1}},
      {{62}, {1, 0, -1}}, {{55, 59}, {1, 1, 0}}, {{59, 57}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.front() << " + " << c.keys.size() - 1);
    for (int k : c.keys) {
      ASSERT_EQ(rig.params().KeyFunction(k), kKeyLayers) << k;
      Press(k);
    }
    EXPECT_EQ(Switches(), c.switches);
    for (int k : c.keys) Release(k);
    EXPECT_EQ(p.layerKeys.count, 0);
    EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{1, 1, 1}));  // the saved switches
  }
}

TEST_F(LayerKeys, TwoKeyZoneSwitchesUpperAndKeepsMiddle) {
  Set(kParamLayersZoneHigh, rig.params().KeyToZoneValue(56, false));  // black keys 54 and 56 only
  Press(56);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{1, 0, 1}));
  Press(54);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{1, 1, 1}));
}

TEST_F(LayerKeys, SwitchesAreSavedAtTheNextRightHandPressAndRestored) {
  Press(54);  // bass only
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{0, 1, 0}));
  EXPECT_TRUE(p.layerListChanged);
  Press(86);  // a right-hand press stores the list; the held combination still decides
  EXPECT_FALSE(p.layerListChanged);
  EXPECT_EQ(p.layerKeys.previousCount, 1);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{0, 1, 0}));
  Release(54);  // back to the switches of that press
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{0, 1, 0}));
  Press(56);  // middle only, no right-hand press before its release
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{0, 0, 1}));
  Release(56);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{0, 1, 0}));
  // A changed list stored while no layer key is held turns every layer on.
  Release(86);
  At(2000);
  Press(88);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{1, 1, 1}));
  // A rhythm-track code among the layer keys: all on when the last one goes.
  Press(54);
  p.layerCodeKey = true;
  Release(54);
  EXPECT_EQ(Switches(), (std::array<std::int16_t, 3>{1, 1, 1}));
  EXPECT_FALSE(p.layerCodeKey);
}

TEST_F(LayerKeys, ReleasingTheLastLayerKeyCountsAChordChange) {
  const std::int16_t before = p.pendingChordChanges;
  Press(54);
  Release(54);
  EXPECT_EQ(p.pendingChordChanges, before + 1);
  EXPECT_EQ(p.chordKeysReleased, 1);
}

// ---- resets

TEST_F(Input, ResetStateTakesTheChartChordAtTheNextPress) {
  AttachChart();
  p.pushKey = 40;
  p.pushLatched = true;
  p.muteBlocked = 0;
  p.pendingChordChanges = 0;
  p.ResetState();
  EXPECT_EQ(p.pendingChordChanges, 1);
  EXPECT_EQ(p.pushKey, -1);
  EXPECT_FALSE(p.pushLatched);
  EXPECT_EQ(p.muteBlocked, 1);
  p.chartVoicing.voiceCount = 3;
  p.chartVoicing.voices[0].note = 67;
  p.chartVoicing.voices[1].note = 64;
  p.chartVoicing.voices[2].note = 60;
  Press(86);  // a right-hand press hands the chart chord to the voicing
  EXPECT_EQ(p.pendingChordChanges, 0);
  EXPECT_EQ(p.voicing.voiceCount, 3);
  EXPECT_EQ(p.voicing.voices[0].note, 67);
  EXPECT_TRUE(p.chordRevoiced);
  EXPECT_EQ(p.chordKeysReleased, 0);  // nothing held, no keys to mark
}

TEST_F(Input, ChartResetKeyGoesBackToTheFirstChord) {
  AttachChart();
  p.chartPos = ChartPos(3, 0);
  ASSERT_EQ(rig.params().KeyFunction(36), kKeyChartReset);
  Release(36);
  EXPECT_EQ(p.chartPos, ChartPos(3, 0));  // note-offs do nothing
  Press(36);
  EXPECT_EQ(p.chartPos, ChartPos(0, 0));
  EXPECT_EQ(p.mixerResend, 1);
  EXPECT_EQ(p.pendingChordChanges, 2);  // the reset's and the chord taken there
}

TEST(PairReset, NothingSoundsAfterResetBoth) {
  // Each case leaves something sounding that a plain release would not end at once.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> params;
    std::vector<MidiShortMsg> input;  // to the first performer, 20 ms apart with a slice each
  };
  const Case cases[] = {
      {"sustain pedal down", {}, {Msg(0xB0, 64, 127), Msg(0x10, 17, 100), Msg(0x00, 17, 0)}},
      {"a press re-queued before the reset", {}, {Msg(0x10, 145, 100), Msg(0x10, 145, 100)}},
      {"fret noise after the last string", {{425, 1}, {196, 0}}, {Msg(0x10, 17, 100), Msg(0x00, 17, 0)}},
      {"audition strum with its own length", {}, {Msg(0x10, 153, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCore core;
    CapturePort rt(true, true), hq(false, false);
    PerformerPair pair;
    rt.Open(&core, &pair.First());
    hq.Open(&core, &pair.Second());
    pair.Attach(&rt, &hq, &core);
    for (auto [id, v] : c.params) core.params.SetValue(id, v, false);
    pair.First().voicing.voiceCount = 3;
    for (int i = 0; i < 3; ++i) pair.First().voicing.voices[std::size_t(i)].note = std::int16_t(64 - 5 * i);
    pair.First().voicing.firstRun = 0;
    std::int32_t now = 1000;
    for (const MidiShortMsg& m : c.input) {
      pair.First().OnMidiInput(m, 0);
      rt.SetNow(now += 20);
      pair.First().ProcessSlice();
    }
    pair.ResetBoth();
    std::map<std::pair<int, int>, bool> on;
    bool any = false;
    for (const MidiShortMsg& m : rt.Messages()) {
      if (IsNoteOn(m)) on[{m.status & 0x0F, m.data1}] = any = true;
      else if (m.IsNoteType()) on.erase({m.status & 0x0F, m.data1});
    }
    EXPECT_TRUE(any);
    EXPECT_TRUE(on.empty());
  }
}

TEST(BypassInput, DataBytesWithBit7SetAreDropped) {
  PerformerRig r;
  r.Set(kParamBypass, 1);
  r.performer.OnMidiInput(Msg(0x90, 60, 100), 0);
  r.performer.OnMidiInput(Msg(0x90, 200, 100), 0);
  r.performer.OnMidiInput(Msg(0xD0, 0x86, 0xF9), 0);
  EXPECT_EQ(r.port.Messages(), (std::vector<MidiShortMsg>{Msg(0x90, 60, 100)}));
}

// Without bypass a note byte over 127 must not reach the transposition, which would clamp it into
// key 127 and play it.
TEST(PlayedInput, DataBytesWithBit7SetAreDroppedBeforeTransposing) {
  PerformerRig r;
  r.Set(kParamInputTranspose, 1);
  r.performer.OnMidiInput(Msg(0x90, 200, 100), 0);
  r.performer.OnMidiInput(Msg(0x90, 60, 0xC0), 0);
  EXPECT_TRUE(r.OwnerMessages().empty());
  r.performer.OnMidiInput(Msg(0x90, 60, 100), 0);
  EXPECT_FALSE(r.OwnerMessages().empty());
}

}  // namespace
}  // namespace zk::accomp::test
