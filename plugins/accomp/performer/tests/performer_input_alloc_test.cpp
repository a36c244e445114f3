// MIDI input allocates nothing (chord input from MIDI keys excepted): the global allocator counts
// while OnMidiInput runs.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp::test {
namespace {

// The first round warms up (the chart lock's reader list grows once); the others count.
struct Counted {
  explicit Counted(PerformerRig& r) : rig(r) {}
  void Send(int status, int d1, int d2) {
    g_counting = counting;
    rig.performer.OnMidiInput(Msg(status, d1, d2), 0);
    g_counting = false;
  }
  PerformerRig& rig;
  bool counting = false;
};

TEST(InputAllocations, NoneWhilePlayingKeysPedalsAndWheels) {
  PerformerRig rig;
  rig.port.sent.reserve(1 << 16);
  rig.core.owner.reserve(1 << 16);
  rig.core.immediate.reserve(1 << 10);
  rig.core.shown.reserve(1 << 10);
  CChordChart chart;
  Chord g;
  g.root.Set(4, 0);
  chart.SetChord(ChartPos(1, 0), g);
  rig.performer.SetChart(&chart);
  RecordingView view;
  rig.performer.SetView(&view);
  rig.performer.OnStart();
  for (int id : {433, 437, 456, 113}) rig.Set(id, 2);  // bends
  rig.Set(kParamBendReceiverRange, 2);
  rig.Set(kParamSustainLeftHand, 1);
  rig.Set(kParamSustainStrings, 1);
  rig.Set(kParamSustainUndoubled, 1);
  rig.Set(kParamSustainDamp, 1);
  rig.Set(kParamSostenutoDamp, 1);
  rig.Set(kParamCrashCymbal, 1);
  Counted c(rig);
  std::int32_t now = 1000;
  for (int round = 0; round < 50; ++round) {
    c.counting = round > 0;
    rig.port.SetNow(now += 7);
    rig.port.SetTick(now);
    for (int k : {86, 88, 90}) c.Send(0x90, k, 100);  // strokes
    c.Send(0x10, 17, 90);                             // rhythm strokes and audition codes
    c.Send(0x10, 152, 90);
    c.Send(0xB0, 1, round % 128);
    c.Send(0xB0, 2, round % 128);
    c.Send(0xB0, 7, round % 128);
    c.Send(0xB0, 64, round % 2 ? 127 : 0);
    c.Send(0xB0, 13, round % 2 ? 127 : 0);
    c.Send(0xB0, 80, 127);  // the push controller
    c.Send(0xE0, round % 128, 64);
    c.Send(0xD0, 40, 0);
    c.Send(0xB0, 10, 64);               // passed on
    c.Send(0x90, 54, 100);              // a layer key
    c.Send(0x90, 40 + round % 2, 100);  // chord steps
    c.Send(0x80, 40 + round % 2, 0);
    c.Send(0x80, 54, 0);
    rig.port.SetNow(now += 30);
    for (int k : {86, 88, 90}) c.Send(0x80, k, 0);
    c.Send(0x00, 17, 0);
    c.Send(0x00, 152, 0);
    c.Send(0x90, 36, 100);  // chart reset
  }
  // Keyboard chords.
  rig.Set(kParamChordSource, 2);
  for (int round = 0; round < 50; ++round) {
    rig.port.SetNow(now += 20);
    for (int k : {48, 52, 55, 59, 62, 64, 66}) c.Send(0x90, k, 100);
    for (int k : {48, 52, 55}) c.Send(0x80, k, 0);
  }
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_FALSE(rig.port.sent.empty());
}

}  // namespace
}  // namespace zk::accomp::test
