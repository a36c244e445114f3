#include <gtest/gtest.h>

#include <memory>

#include "port_fakes.h"
#include "zk/accomp/ports/host_queue_port.h"

namespace zk::accomp {
namespace {

using namespace test;

// A host-queue port opened with a client that echoes every due entry to the port's output, as
// the performer's thru stage does.
class HostQueuePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.clock = &clock;
    client.onInput = [this](MidiShortMsg m, std::int32_t) { port->OutputMessage(m, 3); };
    port = std::make_unique<CHostQueuePort>(false, &link);
    port->Open(&owner, &client);
    port->SetOutQueue(&out);
    port->TransportStart(0);
  }
  void TearDown() override { port->Close(); }

  FakeLink link;
  LinearClock clock{240, 12000};  // 0.48 ticks per ms
  RecordingClient client;
  RecordingOwner owner;
  EventQueue out;
  std::unique_ptr<CHostQueuePort> port;
};

TEST_F(HostQueuePortTest, NotePairBecomesOneEventWithDuration) {
  port->QueueNote(Note(0x92, 60, 100, 100, 340));
  EXPECT_TRUE(out.events.empty());
  EXPECT_TRUE(port->IsDue(100));
  EXPECT_FALSE(port->IsDue(99));
  port->PlayUntil(400, false);
  ASSERT_EQ(out.events.size(), 1u);
  const mfx::MfxEvent& e = out.events[0];
  EXPECT_EQ(e.kind, mfx::MfxNote);
  EXPECT_EQ(e.time, 100);
  EXPECT_EQ(e.duration, 240);
  EXPECT_EQ(e.channel, 2);
  EXPECT_EQ(e.data1, 60);
  EXPECT_EQ(e.data2, 100);
  EXPECT_EQ(e.port, 3);
  EXPECT_FALSE(port->IsDue(1000));  // nothing held
}

// The reset at a stop or loop point: a note the look-ahead started at or past it never sounds, a
// note sounding then ends there; afterwards notes end where they end again.
TEST_F(HostQueuePortTest, NotesPastTheStopTickNeverSound) {
  port->QueueNote(Note(0x90, 60, 100, 100, kNever));
  port->QueueNote(Note(0x90, 62, 100, 480, kNever));
  port->QueueNote(Note(0x90, 64, 100, 481, kNever));
  port->PlayUntil(481, false);
  port->SetStopTick(480);
  for (int key : {60, 62, 64}) port->OutputMessage(Msg(0x80, std::uint8_t(key), 0), 3);  // the performer's reset
  port->TransportStop();
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].data1, 60);
  EXPECT_EQ(out.events[0].duration, 380);

  port->TransportStart(0);
  port->QueueNote(Note(0x90, 65, 100, 500, 600));
  port->PlayUntil(700, false);
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[1].duration, 100);
}

TEST_F(HostQueuePortTest, FirstNoteOffClosesTheOlderNote) {
  port->QueueNote(Note(0x90, 64, 90, 100, 500));
  port->QueueNote(Note(0x90, 64, 70, 200, 300));
  port->PlayUntil(600, false);
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[0].time, 100);
  EXPECT_EQ(out.events[0].duration, 200);
  EXPECT_EQ(out.events[0].data2, 90);
  EXPECT_EQ(out.events[1].time, 200);
  EXPECT_EQ(out.events[1].duration, 300);
}

TEST_F(HostQueuePortTest, OtherMessagesAtTheCurrentTickAndUnconvertibleOnesDropped) {
  EXPECT_TRUE(port->OutputMessage(Msg(0xB1, 7, 99), 2));
  EXPECT_FALSE(port->OutputMessage(Msg(0xC1, 5, 0), 2));  // a program change has no host event here
  EXPECT_FALSE(port->OutputMessage(Msg(0xF8, 0, 0), 2));
  EXPECT_FALSE(port->OutputMessage(Msg(0x81, 60, 0), 2));  // no note held
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].kind, mfx::MfxController);
  EXPECT_EQ(out.events[0].port, 2);
}

TEST_F(HostQueuePortTest, WithoutOutputQueueEverythingIsDropped) {
  port->SetOutQueue(nullptr);
  port->QueueNote(Note(0x90, 60, 100, 10, 50));
  port->PlayUntil(100, false);
  EXPECT_EQ(client.inputs.size(), 2u);
  EXPECT_EQ(port->Pending()->count(), 0u);  // the note-on was not held either
  port->SetOutQueue(&out);
  EXPECT_FALSE(port->OutputMessage(Msg(0x80, 60, 0), 0));
  EXPECT_TRUE(out.events.empty());
}

TEST_F(HostQueuePortTest, NoteWithoutNoteOffQueuesOnlyTheNoteOn) {
  port->QueueNote(Note(0x90, 60, 100, 50, kNever));
  EXPECT_EQ(client.inputs.size(), 1u);
  EXPECT_EQ(port->Notes()->count(), 0u);
  EXPECT_EQ(port->Pending()->count(), 1u);
  // Negative times become 0; entries already due are handed over at once.
  port->QueueNote(Note(0x90, 61, 100, -20, -5));
  ASSERT_EQ(client.inputs.size(), 3u);
  EXPECT_EQ(client.inputs[2].first, Msg(0x80, 61, 100));
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].time, 50);
  EXPECT_EQ(out.events[0].duration, 0);
}

TEST_F(HostQueuePortTest, EmptyQueueSlicesEveryStepUpToTheTarget) {
  link.clock = nullptr;  // 240 per quarter at 120: 0.48 ticks per ms
  std::vector<std::int32_t> ms, ticks;
  client.onSlice = [&] {
    ms.push_back(port->CurrentMs());
    ticks.push_back(port->CurrentTick());
  };
  port->TransportStart(0);
  port->PlayUntil(10, false);
  // Steps of 4 ms; the step to 24 ms (tick 11) passes tick 10 and is taken back.
  EXPECT_EQ(ms, (std::vector<std::int32_t>{0, 4, 8, 12, 16, 20}));
  EXPECT_EQ(ticks, (std::vector<std::int32_t>{0, 1, 3, 5, 7, 9}));
  EXPECT_EQ(port->CurrentTick(), 10);
  EXPECT_EQ(port->CurrentMs(), 20);
  port->PlayUntil(10, false);  // already there: no slice
  EXPECT_EQ(ms.size(), 6u);
  port->PlayUntil(10, true);  // a final slice
  EXPECT_EQ(ms.size(), 7u);
}

// A slice that schedules a note plays the port up to it from inside the slice; the outer play
// goes on from there.
TEST_F(HostQueuePortTest, NoteQueuedFromASliceFallsDueOnTheWay) {
  bool queued = false;
  std::vector<std::int32_t> inputTicks;
  client.onSlice = [&] {
    if (!queued && port->CurrentTick() >= 50) {
      queued = true;
      port->QueueNote(Note(0x90, 70, 80, port->CurrentTick() + 30, port->CurrentTick() + 60));
    }
  };
  client.onInput = [&](MidiShortMsg m, std::int32_t) {
    inputTicks.push_back(port->CurrentTick());
    port->OutputMessage(m, 0);
  };
  port->PlayUntil(200, false);
  ASSERT_EQ(inputTicks.size(), 2u);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(inputTicks[1] - inputTicks[0], 30);
  EXPECT_EQ(out.events[0].time, inputTicks[0]);
  EXPECT_EQ(out.events[0].duration, 30);
  EXPECT_EQ(port->CurrentTick(), 200);
}

TEST_F(HostQueuePortTest, ClockThatStandsStillJumpsToTheTarget) {
  clock.still = true;
  port->PlayUntil(500, false);
  EXPECT_EQ(port->CurrentTick(), 500);
  EXPECT_LE(client.slices, CScheduledMidiPort::kMaxStillSteps + 1);
}

TEST_F(HostQueuePortTest, TransportStopLoopAndOwnerMessages) {
  port->QueueNote(Note(0x90, 60, 100, 500, 900));
  port->TransportLoop(240);
  EXPECT_EQ(client.log.back(), "loop");
  EXPECT_EQ(client.resets, 1);
  EXPECT_EQ(port->CurrentTick(), 240);
  EXPECT_EQ(port->Notes()->count(), 0u);

  port->PassToOwner(0x01020304);
  owner.playing = true;
  port->PassToOwner(0x05060708);
  EXPECT_EQ(owner.immediate, (std::vector<std::uint32_t>{0x01020304}));
  ASSERT_EQ(owner.timed.size(), 1u);
  EXPECT_EQ(owner.timed[0].second, 240);
}

TEST(HostQueuePort, AnswersWithoutHostAndWithOne) {
  CHostQueuePort bare(false, nullptr);
  std::int32_t tick = -1, tempo = -1, num = 0, den = 0;
  bare.GetTempoAt(0, tick, tempo);
  bare.GetMeter(num, den);
  EXPECT_EQ(tick, 0);
  EXPECT_EQ(tempo, 12000);
  EXPECT_EQ(bare.GetTempoBpm(), 120);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 4);
  EXPECT_EQ(bare.GetTicksPerQuarter(), 240);
  EXPECT_EQ(bare.MsToTicks(1000), 480);
  EXPECT_EQ(bare.TicksToMs(480), 1000);
  EXPECT_EQ(bare.MsToTicks(1000, 77), 480);
  EXPECT_EQ(bare.TempoCount(), 1);
  EXPECT_EQ(bare.TempoIndexAt(5000), 0);
  EXPECT_TRUE(bare.IsOutputAllowed());
  EXPECT_FALSE(bare.IsTrackMuted());
  EXPECT_FALSE(bare.IsRealTime());
  EXPECT_FALSE(bare.SendsChannelSetup());
  // Nothing opened: playing and output do nothing.
  EventQueue out;
  bare.SetOutQueue(&out);
  bare.QueueNote(Note(0x90, 60, 1, 0, 10));
  bare.PlayUntil(100, true);
  EXPECT_FALSE(bare.OutputMessage(Msg(0x90, 60, 1), 0));
  EXPECT_FALSE(bare.OutputMessage(Msg(0x80, 60, 1), 0));
  EXPECT_FALSE(bare.IsDue(100));
  bare.TransportStart(10);

  FakeLink link;
  LinearClock clock(0, 9000);  // a clock with no ticks per quarter
  shared::test::FakeMeter meter(480, 6, 3);
  link.clock = &clock;
  link.meter = &meter;
  CHostQueuePort hosted(false, &link);
  hosted.GetTempoAt(0, tick, tempo);
  hosted.GetMeter(num, den);
  EXPECT_EQ(tempo, 9000);
  EXPECT_EQ(hosted.GetTempoBpm(), 90);
  EXPECT_EQ(num, 6);
  EXPECT_EQ(den, 8);
  EXPECT_EQ(hosted.GetTicksPerQuarter(), 240);

  struct Case {
    bool integration, document, trackKnown, muted;
    std::int32_t lazy, bin;
    bool allowed, isMuted;
    std::int32_t timeOffset;
  };
  const Case cases[] = {
      {false, true, true, true, 1, 2, true, false, 0},   {true, true, true, true, 0, 0, true, true, 15},
      {true, false, true, true, 0, 0, true, false, 15},  {true, true, false, false, 3, 0, false, false, 0},
      {true, true, true, false, 0, 1, false, false, 15},
  };
  for (const Case& c : cases) {
    link.integration = c.integration;
    link.document = c.document;
    link.trackKnown = c.trackKnown;
    link.muted = c.muted;
    link.lazyValue = c.lazy;
    link.binIndex = c.bin;
    link.timeOffset = 15;
    EXPECT_EQ(hosted.IsOutputAllowed(), c.allowed);
    EXPECT_EQ(hosted.IsTrackMuted(), c.isMuted);
    EXPECT_EQ(hosted.GetTimeOffset(), c.timeOffset);
  }
}

// Ticks per quarter hold for one host slice; a map the host changed between two slices is read
// at the next one's start, and outside a slice every answer is the host's own.
TEST(HostQueuePort, TicksPerQuarterAreReadOncePerHostSlice) {
  FakeLink link;
  LinearClock clock(480, 12000);
  link.clock = &clock;
  CHostQueuePort port(false, &link);
  port.BeginSlice();
  clock.tpq = 960;
  EXPECT_EQ(port.GetTicksPerQuarter(), 480);
  port.EndSlice();
  EXPECT_EQ(port.GetTicksPerQuarter(), 960);
  port.BeginSlice();
  EXPECT_EQ(port.GetTicksPerQuarter(), 960);
  // Tempo answers are never held: a change inside the slice counts at once.
  clock.tempo = 6000;
  EXPECT_EQ(port.MsToTicks(1000), 960);
  port.EndSlice();
  clock.tpq = 0;  // none from the host
  port.BeginSlice();
  EXPECT_EQ(port.GetTicksPerQuarter(), 240);
  port.EndSlice();
}

TEST(HostQueuePort, UndocumentedSizesAndStepAreLimited) {
  struct Case {
    std::int32_t size, step;
    std::size_t capacity;
    std::int32_t stepMs;
  };
  const Case cases[] = {{0, 0, 16, 1}, {-5, -100, 16, 1}, {2000000000, 5000, 1000000, 100}, {300, 7, 300, 7}};
  for (const Case& c : cases) {
    FakeSettings settings;
    settings.set("QXBufSizeIn", c.size);
    settings.set("CWBufSizeSemi", c.size);
    settings.set("QXBufResolution", c.step);
    CHostQueuePort port(false, nullptr);
    port.Open(nullptr, nullptr);
    ASSERT_NE(port.Notes(), nullptr);
    EXPECT_EQ(port.Notes()->capacity(), c.capacity);
    EXPECT_EQ(port.Pending()->capacity(), c.capacity);
    EXPECT_EQ(port.StepMs(), c.stepMs);
    port.Close();
    EXPECT_EQ(port.Notes(), nullptr);
  }
  CHostQueuePort defaults(false, nullptr);
  defaults.Open(nullptr, nullptr);
  EXPECT_EQ(defaults.Notes()->capacity(), 5000u);
  EXPECT_EQ(defaults.Pending()->capacity(), 1000u);
  EXPECT_EQ(defaults.StepMs(), 4);
}

// Two tempos: `tempoA` up to `change` ms, `tempoB` after (hundredths of a beat per minute).
class TwoTempoClock final : public Uncounted<mfx::IHostTempoClock> {
 public:
  TwoTempoClock(std::int32_t tpq, std::int32_t a, std::int32_t b, std::int32_t change)
      : tpq(tpq), tempoA(a), tempoB(b), changeMs(change) {}
  std::int32_t MsToTicks(std::int32_t ms) override {
    if (ms <= changeMs) return static_cast<std::int32_t>(std::int64_t(ms) * tpq * tempoA / 6000000);
    return changeTick() + static_cast<std::int32_t>(std::int64_t(ms - changeMs) * tpq * tempoB / 6000000);
  }
  std::int32_t TicksToMs(std::int32_t t) override {
    if (t <= changeTick()) return static_cast<std::int32_t>(std::int64_t(t) * 6000000 / (std::int64_t(tpq) * tempoA));
    return changeMs +
           static_cast<std::int32_t>(std::int64_t(t - changeTick()) * 6000000 / (std::int64_t(tpq) * tempoB));
  }
  std::int32_t TicksPerQuarter() override { return tpq; }
  std::int32_t TempoIndexAt(std::int32_t t) override { return t < changeTick() ? 0 : 1; }
  std::int32_t TempoCount() override { return 2; }
  com::HRESULT GetTempoAt(std::int32_t i, std::int32_t* start, std::int32_t* t) override {
    if (i < 0 || i > 1) return com::E_INVALIDARG;
    *start = i == 0 ? 0 : changeTick();
    *t = i == 0 ? tempoA : tempoB;
    return com::S_OK;
  }
  std::int32_t changeTick() const { return static_cast<std::int32_t>(std::int64_t(changeMs) * tpq * tempoA / 6000000); }
  std::int32_t tpq, tempoA, tempoB, changeMs;
};

// A client with work of its own every `everyMs` milliseconds and every `everyTicks` ticks, which
// queues a short note from every third piece of work. Reporting its wakes or not, the port must
// give it the same work at the same times.
class SleepyClient final : public CMidiPortClient {
 public:
  struct Work {
    std::int32_t ms, tick;
    bool operator==(const Work&) const = default;
  };
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {}
  void OnMidiInput(MidiShortMsg m, std::int32_t) override {
    changed = true;
    inputs.push_back({port_->CurrentMs(), port_->CurrentTick()});
    port_->OutputMessage(m, 0);
  }
  void ProcessSlice() override {
    ++slices;
    changed = true;
    const std::int32_t ms = port_->CurrentMs(), tick = port_->CurrentTick();
    if (ms < nextMs && tick < nextTick) return;
    work.push_back({ms, tick});
    while (nextMs <= ms) nextMs += everyMs;
    while (nextTick <= tick) nextTick += everyTicks;
    if (work.size() % 3 == 0) port_->QueueNote(Note(0x90, 60, 90, tick + 7, tick + 40));
  }
  void Reset() override {}
  SliceWake NextSliceWake() override {
    ++wakes;
    changed = false;
    return reports ? SliceWake{nextMs, nextTick} : SliceWake{};
  }
  bool WakeStillHolds() const override { return reports && !changed; }

  bool reports = false;
  bool changed = true;  // since the last wake it gave
  int wakes = 0;
  std::int32_t everyMs = 1, everyTicks = 1, nextMs = 0, nextTick = 0;
  std::vector<Work> work, inputs;
  int slices = 0;
};

// A sleepy client on an open, started host-queue port over the clock.
struct SleepyRig {
  SleepyRig(mfx::IHostTempoClock* clock, bool reports, std::int32_t everyMs, std::int32_t everyTicks) {
    link.clock = clock;
    client.reports = reports;
    client.everyMs = everyMs;
    client.everyTicks = everyTicks;
    port.Open(&owner, &client);
    client.Attach(&port, &owner);
    port.SetOutQueue(&out);
    port.TransportStart(0);
  }
  FakeLink link;
  RecordingOwner owner;
  SleepyClient client;
  EventQueue out;
  CHostQueuePort port{false, &link};
};

struct SleepRun {
  std::vector<SleepyClient::Work> work, inputs, ends;
  std::vector<std::pair<std::int32_t, std::int32_t>> events;  // time, duration
  int slices = 0, wakes = 0, idle = 0;
};

// Plays to each target in turn (a final slice at the last), noting where each group of `perSlice`
// plays ended; with `spans`, each group is a host slice of the port, and with `idle` one that the
// port passes as idle when it can (all but the last).
SleepRun PlaySleepy(mfx::IHostTempoClock* clock, bool reports, std::int32_t everyMs, std::int32_t everyTicks,
                    const std::vector<std::int32_t>& targets, std::size_t perSlice = 1, bool spans = false,
                    bool idle = false) {
  SleepyRig rig(clock, reports, everyMs, everyTicks);
  auto& [link, owner, client, out, port] = rig;
  SleepRun r;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const bool first = i % perSlice == 0, last = (i + 1) % perSlice == 0 || i + 1 == targets.size();
    const std::size_t end = std::min(i + perSlice, targets.size()) - 1;
    if (idle && first && end + 1 < targets.size() && port.IdleThrough(targets[end])) {
      ++r.idle;
      r.ends.push_back({port.CurrentMs(), port.CurrentTick()});
      i = end;
      continue;
    }
    if (spans && first) port.BeginSlice();
    port.PlayUntil(targets[i], i + 1 == targets.size());
    if (spans && last) port.EndSlice();
    if (last) r.ends.push_back({port.CurrentMs(), port.CurrentTick()});
  }
  r.work = client.work;
  r.inputs = client.inputs;
  for (const auto& e : out.events) r.events.emplace_back(e.time, e.duration);
  r.slices = client.slices;
  r.wakes = client.wakes;
  port.Close();
  return r;
}

// A clock and the client's rhythm of work.
struct SleepCase {
  const char* name;
  mfx::IHostTempoClock* clock;
  std::int32_t everyMs, everyTicks;
};

TEST(HostQueuePort, ClockSkipsTheStepsAClientSleepsThroughAndKeepsItsWork) {
  LinearClock slow(240, 6000), quick(480, 12000), fast(960, 48000);
  TwoTempoClock change(480, 6000, 30000, 5003);
  const SleepCase cases[] = {
      {"no clock", nullptr, 250, 1000}, {"slow", &slow, 97, 100000},         {"quick", &quick, 100000, 211},
      {"fast", &fast, 1003, 2999},      {"tempo change", &change, 333, 777}, {"every step", &quick, 1, 1},
  };
  // Host slices of uneven lengths, then one long play.
  std::vector<std::int32_t> targets;
  for (std::int32_t t = 95; t < 20000; t += 95 + t % 7) targets.push_back(t);
  targets.push_back(60000);
  for (const SleepCase& c : cases) {
    const SleepRun stepped = PlaySleepy(c.clock, false, c.everyMs, c.everyTicks, targets);
    const SleepRun skipped = PlaySleepy(c.clock, true, c.everyMs, c.everyTicks, targets);
    EXPECT_GT(stepped.work.size(), 10u) << c.name;
    EXPECT_FALSE(stepped.events.empty()) << c.name;
    EXPECT_EQ(skipped.work, stepped.work) << c.name;
    EXPECT_EQ(skipped.inputs, stepped.inputs) << c.name;
    EXPECT_EQ(skipped.events, stepped.events) << c.name;
    EXPECT_EQ(skipped.ends, stepped.ends) << c.name;
    // One slice per piece of work, per due entry and per play's start and end, not per step.
    if (c.everyMs > 1) { EXPECT_LT(skipped.slices * 4, stepped.slices) << c.name; }
  }
}

// Plays a step or less apart, as the first tick of each host slice is played on its own: a
// reporting client gets the same work at the same times, and no slice at the steps it sleeps through.
TEST(HostQueuePort, PlaysOfAStepOrLessKeepTheWorkOfASleepingClient) {
  LinearClock quick(480, 12000);
  TwoTempoClock change(480, 6000, 30000, 2003);
  std::vector<std::int32_t> targets;
  for (std::int32_t t = 1; t < 6000; t += 1 + t % 5) targets.push_back(t);
  for (mfx::IHostTempoClock* clock :
       {static_cast<mfx::IHostTempoClock*>(&quick), static_cast<mfx::IHostTempoClock*>(&change)}) {
    const SleepRun stepped = PlaySleepy(clock, false, 97, 311, targets);
    const SleepRun skipped = PlaySleepy(clock, true, 97, 311, targets);
    EXPECT_GT(stepped.work.size(), 10u);
    EXPECT_EQ(skipped.work, stepped.work);
    EXPECT_EQ(skipped.inputs, stepped.inputs);
    EXPECT_EQ(skipped.events, stepped.events);
    EXPECT_EQ(skipped.ends, stepped.ends);
    EXPECT_LT(skipped.slices * 4, stepped.slices);
  }
}

// Host slices as the accompaniment plays them (the slice's first tick, its last, and its last
// again), each a held span: the client is asked for its wake once per span unless a slice or a due
// entry changed it, and the work, the entries and where each slice ends are those of stepping
// through every play (also when a play stops between steps past the client's wake tick and the
// next play is to the same tick).
TEST(HostQueuePort, HostSlicesAsHeldSpansKeepTheWorkAndAskLess) {
  LinearClock slow(240, 6000), quick(480, 12000);
  TwoTempoClock change(480, 6000, 30000, 5003);
  const SleepCase cases[] = {
      {"no clock", nullptr, 250, 1000},   {"slow", &slow, 97, 100000},         {"quick", &quick, 100000, 211},
      {"asleep", &quick, kNever, kNever}, {"tempo change", &change, 333, 777}, {"every step", &quick, 1, 1},
  };
  std::vector<std::int32_t> targets;
  for (std::int32_t from = 0, thru = 95; thru < 20000; from = thru, thru += 95 + thru % 7)
    targets.insert(targets.end(), {from + 1, thru, thru});
  for (const SleepCase& c : cases) {
    const SleepRun stepped = PlaySleepy(c.clock, false, c.everyMs, c.everyTicks, targets, 3, false);
    const SleepRun unheld = PlaySleepy(c.clock, true, c.everyMs, c.everyTicks, targets, 3, false);
    const SleepRun held = PlaySleepy(c.clock, true, c.everyMs, c.everyTicks, targets, 3, true);
    EXPECT_EQ(held.work, stepped.work) << c.name;
    EXPECT_EQ(held.inputs, stepped.inputs) << c.name;
    EXPECT_EQ(held.events, stepped.events) << c.name;
    EXPECT_EQ(held.ends, stepped.ends) << c.name;
    // The same plays without spans skip the same steps.
    EXPECT_EQ(unheld.work, stepped.work) << c.name;
    EXPECT_EQ(unheld.ends, stepped.ends) << c.name;
    EXPECT_LE(held.wakes, unheld.wakes) << c.name;
    if (c.everyMs == kNever) { EXPECT_LE(held.wakes, int(targets.size() / 3) + 2) << c.name; }
  }
}

// Host slices with nothing due pass as idle ones between spans: the work, the entries, the ticks
// each slice ends at and where the last one ends are those of spans (the clock's time catches up
// when the next span begins).
TEST(HostQueuePort, IdleSlicesBetweenSpansKeepTheWork) {
  LinearClock slow(240, 6000), quick(480, 12000);
  TwoTempoClock change(480, 6000, 30000, 5003);
  const SleepCase cases[] = {
      {"slow", &slow, 97, 100000},
      {"quick", &quick, 100000, 211},
      {"asleep", &quick, kNever, kNever},
      {"tempo change", &change, 333, 777},
      {"every step", &quick, 1, 1},
      {"by ticks", &quick, kNever, 211},
      {"by ticks, tempo change", &change, kNever, 777},
  };
  std::vector<std::int32_t> targets;
  for (std::int32_t from = 0, thru = 95; thru < 20000; from = thru, thru += 95 + thru % 7)
    targets.insert(targets.end(), {from + 1, thru, thru});
  auto ticks = [](const std::vector<SleepyClient::Work>& ends) {
    std::vector<std::int32_t> t;
    for (const auto& e : ends) t.push_back(e.tick);
    return t;
  };
  for (const SleepCase& c : cases) {
    const SleepRun held = PlaySleepy(c.clock, true, c.everyMs, c.everyTicks, targets, 3, true);
    const SleepRun idle = PlaySleepy(c.clock, true, c.everyMs, c.everyTicks, targets, 3, true, true);
    EXPECT_EQ(idle.work, held.work) << c.name;
    EXPECT_EQ(idle.inputs, held.inputs) << c.name;
    EXPECT_EQ(idle.events, held.events) << c.name;
    EXPECT_EQ(ticks(idle.ends), ticks(held.ends)) << c.name;
    EXPECT_EQ(idle.ends.back(), held.ends.back()) << c.name;
    if (c.everyMs == 1) { EXPECT_EQ(idle.idle, 0) << c.name; }
    if (c.everyTicks == kNever) { EXPECT_GE(idle.idle * 10, int(targets.size() / 3) * 9) << c.name; }
    if (c.everyMs == kNever) { EXPECT_GT(idle.idle, 0) << c.name; }
  }
}

// An idle slice needs the client's wake to hold: a change from elsewhere after idle slices is seen
// by the next span where the last idle slice ended, as if that slice had been a span.
TEST(HostQueuePort, AChangeAfterIdleSlicesIsSeenWhereTheLastOneEnded) {
  LinearClock clock(480, 12000);
  SleepyRig rig(&clock, true, kNever, kNever);  // asleep after its first slice
  auto& [link, owner, client, out, port] = rig;
  EXPECT_FALSE(port.IdleThrough(300));  // no span yet: no wake known
  port.BeginSlice();
  port.PlayUntil(400, false);
  port.EndSlice();
  ASSERT_EQ(client.work.size(), 1u);
  const std::int32_t spanEndMs = port.CurrentMs();
  EXPECT_TRUE(port.IdleThrough(700));
  EXPECT_TRUE(port.IdleThrough(900));
  EXPECT_EQ(port.CurrentTick(), 900);
  EXPECT_EQ(port.CurrentMs(), spanEndMs);  // the time waits
  client.nextMs = 0;                       // as another thread would
  client.changed = true;
  EXPECT_FALSE(port.IdleThrough(945));
  port.BeginSlice();
  port.PlayUntil(901, false);
  port.EndSlice();
  ASSERT_EQ(client.work.size(), 2u);
  EXPECT_EQ(client.work[1], (SleepyClient::Work{clock.TicksToMs(900) / 4 * 4, 900}));
  port.Close();
}

// Inside a span the client's wake is not asked again: a change made from elsewhere meanwhile is
// seen by the next span, where the clock stands at the end of this one.
TEST(HostQueuePort, AChangeFromElsewhereInASpanIsSeenByTheNextSpan) {
  LinearClock clock(480, 12000);
  SleepyRig rig(&clock, true, 100000, 100000);
  auto& [link, owner, client, out, port] = rig;
  port.BeginSlice();
  port.PlayUntil(400, false);
  port.EndSlice();
  ASSERT_EQ(client.work.size(), 1u);
  port.BeginSlice();
  port.PlayUntil(401, false);
  client.nextMs = 0;  // as another thread would
  port.PlayUntil(900, false);
  port.PlayUntil(900, false);
  EXPECT_EQ(client.work.size(), 1u);
  port.EndSlice();
  const SleepyClient::Work end{port.CurrentMs(), port.CurrentTick()};
  EXPECT_EQ(end.tick, 900);
  EXPECT_EQ(end.ms, clock.TicksToMs(900) / 4 * 4);  // the last step at or before the tick
  port.BeginSlice();
  port.PlayUntil(901, false);
  port.EndSlice();
  ASSERT_EQ(client.work.size(), 2u);
  EXPECT_EQ(client.work[1], end);
  port.Close();
}

// An entry queued in a span for a tick the clock has already passed, and a final slice, meet the
// clock where it stands, as without the span.
TEST(HostQueuePort, EntriesAndSlicesInASpanSeeTheClockWhereItStands) {
  LinearClock clock(480, 12000);
  auto run = [&](bool span) {
    SleepyRig rig(&clock, true, kNever, kNever);  // asleep after its first slice
    auto& [link, owner, client, out, port] = rig;
    port.PlayUntil(100, false);
    if (span) port.BeginSlice();
    port.PlayUntil(500, false);
    port.QueueNote(Note(0x90, 64, 90, 300, 320));
    port.PlayUntil(900, true);
    if (span) port.EndSlice();
    std::vector<SleepyClient::Work> seen = client.inputs;
    seen.push_back({port.CurrentMs(), port.CurrentTick()});
    port.Close();
    return std::pair{seen, client.slices};
  };
  const auto [plain, plainSlices] = run(false);
  const auto [spanned, spannedSlices] = run(true);
  ASSERT_EQ(plain.size(), 3u);  // note-on, note-off, the end
  EXPECT_EQ(plain[0].tick, 500);
  EXPECT_EQ(spanned, plain);
  EXPECT_EQ(spannedSlices, plainSlices);
}

TEST(HostQueuePort, ASleepingClientOnAStillClockStillReachesTheTarget) {
  LinearClock clock(240, 12000);
  clock.still = true;
  const SleepRun r = PlaySleepy(&clock, true, 100000, 100000, {500});
  EXPECT_EQ(r.ends.back().tick, 500);
  EXPECT_LE(r.slices, CScheduledMidiPort::kMaxStillSteps + 2);
}

// Plays that end on a step the client sleeps through ask for its wake there once.
TEST(HostQueuePort, AClientSleepingThroughAStepIsAskedOnceThere) {
  LinearClock clock(480, 12000);
  const SleepRun once = PlaySleepy(&clock, true, 100000, 100000, {500, 900});
  const SleepRun repeated = PlaySleepy(&clock, true, 100000, 100000, {500, 500, 500, 500, 500, 900});
  EXPECT_EQ(repeated.work, once.work);
  EXPECT_EQ(repeated.ends.back(), once.ends.back());
  EXPECT_LE(repeated.wakes, once.wakes + 1);
}

// Work a sleeping client is handed while the clock rests (from another of its entry points) is
// done at the step the clock stopped at, by the next play to a later tick at the latest.
TEST(HostQueuePort, WorkMadeDueWhileTheClockRestsIsDoneWhereItStopped) {
  LinearClock clock(480, 12000);
  SleepyRig rig(&clock, true, 100000, 100000);
  auto& [link, owner, client, out, port] = rig;
  port.PlayUntil(500, false);
  port.PlayUntil(500, false);
  const SleepyClient::Work stop{port.CurrentMs(), port.CurrentTick()};
  ASSERT_EQ(stop.tick, 500);
  ASSERT_EQ(client.work.size(), 1u);
  client.nextMs = 0;
  port.PlayUntil(500, false);
  port.PlayUntil(900, false);
  ASSERT_GE(client.work.size(), 2u);
  EXPECT_EQ(client.work[1], stop);
  port.Close();
}

}  // namespace
}  // namespace zk::accomp
