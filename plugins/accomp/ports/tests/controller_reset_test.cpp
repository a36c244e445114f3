/*
 * Checks that ControllerResetTracker remembers which controllers, wheels and pressures have left
 * their rest values and hands out the events that put them back. The tests feed it through Record,
 * then Drain collects the resets as tuples, so that one comparison covers both content and order.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "zk/accomp/ports/controller_reset.h"

namespace zk::accomp {
namespace {

mfx::MfxEvent Controller(int channel, int number, int value) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxController;
  e.channel = std::uint8_t(channel);
  e.data1 = std::uint8_t(number);
  e.data2 = std::uint8_t(value);
  return e;
}
mfx::MfxEvent Wheel(int channel, int value) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxPitchWheel;
  e.channel = std::uint8_t(channel);
  e.wheel = std::int16_t(value);
  return e;
}
mfx::MfxEvent Pressure(int channel, int value) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxChannelAftertouch;
  e.channel = std::uint8_t(channel);
  e.data2 = std::uint8_t(value);
  return e;
}

// (kind, controller or -1, channel, value)
using Reset = std::tuple<int, int, int, int>;
// One cursor serves the whole walk. Draining empties the tracker, so a second call reports only
// what was recorded in between.
std::vector<Reset> Drain(ControllerResetTracker& t) {
  std::vector<Reset> out;
  ControllerResetTracker::Cursor c;
  mfx::MfxEvent e;
  while (t.NextReset(e, c)) {
    if (e.kind == mfx::MfxController) out.emplace_back(e.kind, e.data1, e.channel, e.data2);
    else if (e.kind == mfx::MfxPitchWheel) out.emplace_back(e.kind, -1, e.channel, e.wheel);
    else out.emplace_back(e.kind, -1, e.channel, e.data2);
  }
  return out;
}

TEST(ControllerResetTracker, RestValueClearsAndOrderIsMaskThenChannel) {
  ControllerResetTracker t;
  t.Record(Controller(3, 11, 100));
  // 127 is the rest value of controller 11, so this cancels the 100 before it.
  t.Record(Controller(3, 11, 127));
  EXPECT_TRUE(Drain(t).empty());

  t.Record(Wheel(2, -200));
  t.Record(Controller(15, 74, 80));
  t.Record(Controller(0, 74, 80));
  // The wheel was recorded first but comes last, and channel 0 precedes 15 within controller 74.
  EXPECT_EQ(Drain(t),
            (std::vector<Reset>{
                {mfx::MfxController, 74, 0, 64}, {mfx::MfxController, 74, 15, 64}, {mfx::MfxPitchWheel, -1, 2, 0}}));
  EXPECT_TRUE(Drain(t).empty());  // enumeration clears what it reports
}

TEST(ControllerResetTracker, OnlyTheTrackedKindsCount) {
  ControllerResetTracker t;
  t.Record(Controller(0, 7, 20));    // volume
  t.Record(Controller(0, 10, 0));    // pan
  t.Record(Controller(1, 64, 127));  // sustain
  mfx::MfxEvent note;
  note.kind = mfx::MfxNote;
  // Read as a controller event, 11 with value 1 would need a reset, so the kind has to be checked.
  note.data1 = 11;
  note.data2 = 1;
  t.Record(note);
  EXPECT_TRUE(Drain(t).empty());

  // Every tracked controller with its rest value, the wheel and channel pressure.
  const int tracked[8][2] = {{11, 127}, {43, 127}, {1, 0}, {33, 0}, {2, 0}, {34, 0}, {71, 64}, {74, 64}};
  std::vector<Reset> want;
  for (const auto& c : tracked) {
    // Picks a value off rest: controller 1 rests at 0 and gets 1, controller 11 rests at 127 and
    // gets 0.
    t.Record(Controller(9, c[0], c[1] == 0 ? 1 : 0));
    want.emplace_back(mfx::MfxController, c[0], 9, c[1]);
  }
  t.Record(Wheel(9, 1));
  t.Record(Pressure(9, 5));
  t.Record(Pressure(8, 5));
  // Channel 8 returns to rest, so only channel 9's pressure is expected.
  t.Record(Pressure(8, 0));
  want.emplace_back(mfx::MfxPitchWheel, -1, 9, 0);
  want.emplace_back(mfx::MfxChannelAftertouch, -1, 9, 0);
  EXPECT_EQ(Drain(t), want);

  t.Record(Controller(4, 1, 9));
  // Clear forgets the pending reset without reporting it.
  t.Clear();
  EXPECT_TRUE(Drain(t).empty());
}

}  // namespace
}  // namespace zk::accomp
