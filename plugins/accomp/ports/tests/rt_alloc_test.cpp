// The real-time timer path allocates nothing: the global allocator counts while timer ticks run.
#include <gtest/gtest.h>

#include "alloc_counter.h"
#include "port_fakes.h"
#include "zk/accomp/ports/rt_port.h"
#include "zk/mm/clock.h"

namespace zk::accomp {
namespace {

using namespace test;

// A performer stand-in that keeps nothing: it counts and plays its input back into the port.
class QuietClient : public CMidiPortClient {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override { ++loops; }
  void OnMidiInput(MidiShortMsg m, std::int32_t) override {
    ++inputs;
    if (port_) port_->OutputMessage(m, 0);
  }
  void ProcessSlice() override {
    ++slices;
    // Scheduling from inside a slice, as the performer does.
    if (port_ && slices % 4 == 0)
      port_->QueueNote(Note(0x90, 60, 90, port_->CurrentTick() + 5, port_->CurrentTick() + 30));
  }
  void Reset() override {}
  int inputs = 0, slices = 0, loops = 0;
};

class QuietOwner : public CMidiPortOwner {
 public:
  bool IsPlaying() override { return true; }
  void QueueOwnerMessage(std::uint32_t, std::int32_t) override {}
  void OnOwnerMessage(std::uint32_t) override { ++messages; }
  int messages = 0;
};

TEST(RtTimerPath, TicksNeverAllocate) {
  mm::ManualClock time(0);
  mm::ScopedClock scoped(time);
  mm::ManualTimer timer;
  CRtMidiContext::UseTimer(&timer);
  FakeLink link;
  LinearClock clock(480, 12000);
  shared::test::FakeMeter meter(480);
  link.clock = &clock;
  link.meter = &meter;
  QuietClient client;
  QuietOwner owner;
  CRtPort port(true, true, &link);
  client.Attach(&port, nullptr);
  port.Init(&owner, &client, true);
  port.Start();
  for (int i = 0; i < 300; ++i) {
    port.QueueNote(Note(0x90, 40 + i % 40, 100, i * 7, i * 7 + 100));
    port.QueueTimedMessage(0x04000000u | std::uint32_t(i), i * 5);
  }

  link.sent.reserve(100000);  // the fake host records what it plays
  g_allocations = 0;
  g_counting = true;
  for (int pass = 0; pass < 2; ++pass) {
    link.integration = pass == 0;
    for (int i = 0; i < 200; ++i) {
      time.advance(2);
      link.now += 11;
      link.position = pass == 0 ? "1:1:0" : "12:3:100";
      port.PutRealTimeMessage(Msg(0x90, 60, i % 2 ? 0 : 80));
      timer.fire();
      if (i == 100) {
        port.TransportLoop(0);
        link.now = 0;  // the host loops back: the sets switch
      }
    }
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(client.inputs, 300);
  EXPECT_GT(client.loops, 0);
  EXPECT_GT(owner.messages, 0);
  port.Stop();
  port.Close();
  CRtMidiContext::UseTimer(nullptr);
}

}  // namespace
}  // namespace zk::accomp
