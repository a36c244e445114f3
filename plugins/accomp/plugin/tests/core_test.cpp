// Slice generation of the core into a host-queue port with a recording performer pair.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_fixture.h"
#include "port_fakes.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/ports/host_queue_port.h"

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;
namespace fs = std::filesystem;

namespace {

mfx::MfxEvent noteEvent(int key, int velocity, std::int32_t duration) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxNote;
  e.data1 = static_cast<std::uint8_t>(key);
  e.data2 = static_cast<std::uint8_t>(velocity);
  e.duration = duration;
  return e;
}

mfx::MfxEvent controller(int number, int value) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxController;
  e.data1 = static_cast<std::uint8_t>(number);
  e.data2 = static_cast<std::uint8_t>(value);
  return e;
}

// A one-bar pattern at 240 per quarter.
std::shared_ptr<RhythmPattern> pattern(std::vector<std::pair<std::int32_t, mfx::MfxEvent>> events,
                                       int velocityOffset = 0) {
  auto p = std::make_shared<RhythmPattern>();
  p->notes.SetTicksPerQuarter(240);
  for (auto& [tick, e] : events) {
    e.time = tick;
    p->notes.InsertEvent({tick, e});
  }
  p->velocityOffset = static_cast<std::int16_t>(velocityOffset);
  p->length = 960;
  return p;
}

// The core with the filter's input passing: host events up to the tick go out, then the port plays.
class TestCore final : public CAccompCore {
 public:
  explicit TestCore(CoreOptions options) : CAccompCore(std::move(options)) {}
  void FlushInputUntil(std::int32_t tick, SliceContext&) override {
    while (next < input.size() && input[next].time <= tick) out->Add(&input[next++]);
    if (tick != kNever && port) port->PlayUntil(tick, false);
  }
  std::vector<mfx::MfxEvent> input;
  std::size_t next = 0;
  EventQueue* out = nullptr;
  CMidiPort* port = nullptr;
};

class CoreTest : public AppFixture {
 protected:
  explicit CoreTest(bool plainChart = true) : plain(plainChart) {}
  void SetUp() override {
    AppFixture::SetUp();
    link.clock = &clock;
    ASSERT_TRUE(core.Connect(&rt, &port));
    port.Open(&core, &core.GetPerformerPair().Second());
    core.out = &out;
    core.port = &port;
    port.SetOutQueue(&out);
    if (plain) chart().SetSongLength(8);
  }
  void TearDown() override {
    core.Close();
    AppFixture::TearDown();
  }
  PlainChart& chart() { return static_cast<PlainChart&>(core.GetDocument()->Chart()); }
  void place(std::vector<ChartPatternEvent> list) {
    std::unique_lock l(chart());
    chart().SetPatterns(std::move(list));
  }
  void start() {
    port.TransportStart(0);
    core.OnStart(0);
  }
  std::vector<mfx::MfxEvent> kinds(int kind) const {
    std::vector<mfx::MfxEvent> v;
    for (const auto& e : out.events)
      if (e.kind == kind) v.push_back(e);
    return v;
  }

  const bool plain;  // the plain chart, else the chord chart
  LinearClock clock{480, 12000};
  FakeLink link;
  CHostQueuePort rt{false, &link};
  CHostQueuePort port{false, &link};
  EventQueue out;
  TestCore core{plain ? PlainChartOptions() : Options()};
};

TEST_F(CoreTest, VelocityOffsetIsHeldTo1Through127) {
  struct Case {
    int velocity, offset, want;
  };
  for (const Case c : {Case{30, -50, 1}, Case{120, 50, 127}, Case{64, 10, 74}}) {
    out.events.clear();
    place({{pattern({{0, noteEvent(60, c.velocity, 120)}}, c.offset), ChartPos(0, 0)}});
    start();
    core.Generate(0, 1920, port);
    const auto notes = kinds(mfx::MfxNote);
    ASSERT_EQ(notes.size(), 1u) << c.velocity;
    EXPECT_EQ(notes[0].data2, c.want) << c.velocity << " " << c.offset;
    EXPECT_EQ(notes[0].duration, 240);  // 120 at 240 per quarter, played at 480
  }
}

TEST_F(CoreTest, NotesEndAtThePatternEndAndNegativeDurationsCountAsZero) {
  place({{pattern({{720, noteEvent(60, 90, 480)}, {0, noteEvent(62, 90, -5)}}), ChartPos(0, 0)}});
  start();
  core.Generate(0, 3840, port);
  const auto notes = kinds(mfx::MfxNote);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].data1, 62);
  EXPECT_EQ(notes[0].duration, 0);
  EXPECT_EQ(notes[1].data1, 60);
  EXPECT_EQ(notes[1].time, 1440);
  EXPECT_EQ(notes[1].duration, 480);  // cut at 1920
}

TEST_F(CoreTest, VolumeAndPanNeverReachThePortExpressionIsResetAtTheNextPattern) {
  auto a =
      pattern({{0, controller(7, 100)}, {0, controller(10, 20)}, {0, controller(11, 50)}, {0, noteEvent(60, 90, 60)}});
  auto b = pattern({{0, noteEvent(64, 90, 60)}});
  place({{a, ChartPos(0, 0)}, {b, ChartPos(1, 0)}});
  start();
  core.Generate(0, 3840, port);
  std::vector<std::pair<int, std::int32_t>> ccs;
  for (const auto& e : kinds(mfx::MfxController)) ccs.emplace_back(e.data1, e.time);
  ASSERT_EQ(ccs.size(), 2u);
  EXPECT_EQ(ccs[0], std::make_pair(11, 0));
  EXPECT_EQ(ccs[1], std::make_pair(11, 1920));
}

TEST_F(CoreTest, SlicesResumeAfterTheHorizonAndABackwardSliceIsALoop) {
  place({{pattern({{0, noteEvent(60, 90, 60)}, {480, noteEvent(62, 90, 60)}}), ChartPos(0, 0)}});
  start();
  core.Generate(0, 100, port);
  const std::int32_t horizon = core.Context().horizon;
  EXPECT_GE(horizon, 100);
  const auto first = out.events.size();
  // Wholly inside what was generated: nothing new.
  core.Generate(101, std::min(horizon, 150), port);
  if (horizon >= 150) EXPECT_EQ(out.events.size(), first);
  // The next slice continues after the horizon.
  core.Generate(151, 3840, port);
  EXPECT_EQ(kinds(mfx::MfxNote).size(), 2u);
  // An end at or before the previous start: the horizon is cleared and generation starts again.
  out.events.clear();
  port.TransportLoop(0);
  core.Generate(0, 100, port);
  ASSERT_FALSE(kinds(mfx::MfxNote).empty());
  EXPECT_EQ(kinds(mfx::MfxNote)[0].time, 0);
  EXPECT_EQ(kinds(mfx::MfxNote)[0].data1, 60);
}

class ChordChartCoreTest : public CoreTest {
 protected:
  ChordChartCoreTest() : CoreTest(false) {}
  CChordChart& chordChart() { return static_cast<ChordSongChart&>(core.GetDocument()->Chart()).Chart(); }
  // Host slices of 100 ticks from `from` up to `to`.
  void slices(std::int32_t from, std::int32_t to) {
    for (std::int32_t t = from; t < to; t += 100) core.Generate(t, t + 99, port);
  }
  std::vector<std::int32_t> noteTimes() const {
    std::vector<std::int32_t> v;
    for (const auto& e : kinds(mfx::MfxNote)) v.push_back(e.time);
    return v;
  }
};

// Slices past every placed pattern skip the chart; a pattern placed ahead of them, on an empty
// chart or after the last pattern ended, still plays on time.
TEST_F(ChordChartCoreTest, APatternPlacedAheadOfIdleSlicesPlaysOnTime) {
  const auto one = pattern({{0, noteEvent(60, 90, 60)}});
  start();
  slices(0, 3000);
  EXPECT_TRUE(out.events.empty());
  chordChart().SetPatternAt(ChartPos(2, 0), *one);  // tick 3840
  slices(3000, 6000);
  EXPECT_EQ(noteTimes(), std::vector<std::int32_t>({3840}));
  chordChart().SetPatternAt(ChartPos(4, 0), *one);  // 7680
  slices(6000, 10000);
  chordChart().SetPatternAt(ChartPos(6, 0), *one);  // 11520
  slices(10000, 13000);
  EXPECT_EQ(noteTimes(), std::vector<std::int32_t>({3840, 7680, 11520}));
}

// The song pass keeps its list of placed patterns between slices; edits made while the song plays
// (a pattern placed, one removed, one replaced) are heard from the next slice on.
TEST_F(ChordChartCoreTest, EditsBetweenSlicesReachTheNextSlice) {
  for (int m : {0, 2, 4, 6}) chordChart().SetPatternAt(ChartPos(m, 0), *pattern({{0, noteEvent(60 + m, 90, 60)}}));
  start();
  slices(0, 1000);
  chordChart().SetPatternAt(ChartPos(1, 0), *pattern({{0, noteEvent(71, 90, 60)}}));  // tick 1920
  chordChart().RemovePatternAt(ChartPos(4, 0));
  chordChart().SetPatternAt(ChartPos(6, 0), *pattern({{240, noteEvent(76, 90, 60)}}));
  slices(1000, 5000);
  chordChart().SetPatternAt(ChartPos(5, 0), *pattern({{0, noteEvent(75, 90, 60)}}));
  slices(5000, 16000);
  std::vector<std::pair<std::int32_t, int>> heard;
  for (const auto& e : kinds(mfx::MfxNote)) heard.emplace_back(e.time, e.data1);
  const std::vector<std::pair<std::int32_t, int>> expected = {
      {0, 60}, {1920, 71}, {3840, 62}, {9600, 75}, {11520 + 480, 76}};
  EXPECT_EQ(heard, expected);
}

TEST_F(CoreTest, HostEventsPassWithSourceTwoAndWaitForTheHorizonWithSourceOne) {
  place({{pattern({{0, noteEvent(60, 90, 60)}}), ChartPos(0, 0)}});
  for (std::int32_t t : {10, 500, 5000}) {
    mfx::MfxEvent e = noteEvent(40, 80, 10);
    e.time = t;
    e.channel = 3;
    core.input.push_back(e);
  }
  core.SetRhythmSource(2);
  start();
  core.Generate(0, 100, port);
  EXPECT_EQ(out.events.size(), 3u);  // every host event, no pattern
  for (const auto& e : out.events) EXPECT_EQ(e.channel, 3);

  out.events.clear();
  core.next = 0;
  core.SetRhythmSource(1);
  start();
  core.Generate(0, 100, port);
  std::int32_t latest = -1;
  for (const auto& e : out.events)
    if (e.data1 == 40) latest = std::max(latest, e.time);
  EXPECT_LE(latest, core.Context().horizon);
  EXPECT_LT(core.next, 3u);
}

TEST_F(CoreTest, TheSongRendersIntoAFileOfItsOwn) {
  std::vector<std::uint8_t> empty, full;
  {
    ByteArrayStream s(empty);
    ASSERT_TRUE(core.RenderSongToSmf(s));
  }
  place({{pattern({{0, noteEvent(60, 90, 120)}, {480, noteEvent(62, 90, 120)}}), ChartPos(0, 0)},
         {pattern({{0, noteEvent(64, 90, 120)}}), ChartPos(1, 0)}});
  {
    ByteArrayStream s(full);
    ASSERT_TRUE(core.RenderSongToSmf(s));
  }
  ASSERT_GE(full.size(), 14u);
  EXPECT_EQ(std::string(full.begin(), full.begin() + 4), "MThd");
  // Three notes on and off more than the empty song.
  EXPECT_GE(full.size(), empty.size() + 3 * 2 * 3);
  EXPECT_TRUE(out.events.empty());  // nothing reached the host's queue
}

TEST_F(CoreTest, ConnectGroupsTheLibraryByHostTempoAndMeter) {
  EXPECT_EQ(core.TempoGroupId(), 2);  // "Medium"
  EXPECT_EQ(core.MeterId(), 1);       // "4/4"
  const StyleQuery& q = core.GetLibraryPattern()->query;
  EXPECT_EQ(q.filterValue[3], 2);
  EXPECT_EQ(q.filterValue[0], 1);
  EXPECT_EQ(q.groupLevel[3], -9999);
  EXPECT_EQ(q.groupLevel[0], -9999);
  EXPECT_EQ(q.nameFilter, "");
}

TEST_F(CoreTest, ClosingTheLastCoreDeletesItsLastStateFiles) {
  const fs::path folder = app->UserDataFolder();
  core.GetParamSet()->SetValue(kParamOutputChannel, 5, false);
  {
    std::unique_lock l(chart());
    chart().SetSongLength(12);
  }
  core.GetDocument()->Touch();
  ASSERT_TRUE(core.SaveSessionFiles());
  EXPECT_TRUE(fs::exists(folder / "LastKnobs.vqk"));
  EXPECT_TRUE(fs::exists(folder / "LastChart.vqc"));
  core.Close();
  EXPECT_FALSE(fs::exists(folder / "LastKnobs.vqk"));
  EXPECT_FALSE(fs::exists(folder / "LastChart.vqc"));
  ASSERT_TRUE(core.Connect(&rt, &port));
}

TEST_F(CoreTest, AZeroHoleStepIsHeldToOneTick) {
  app->WriteProfileInt("Undocumented", "StripHoleStep", 0);
  core.Close();
  ASSERT_TRUE(core.Connect(&rt, &port));
  EXPECT_EQ(core.StripHoleStep(), 1);
  place({{pattern({{0, noteEvent(60, 90, 60)}}), ChartPos(2, 0)}});
  start();
  core.Generate(0, 100, port);  // ends
  SUCCEED();
}

}  // namespace

namespace zk::accomp {
namespace {

// The chart's voicing calls go through a voicer on the core's parameter set.
TEST_F(CoreTest, ChartOwnerVoicesRaisesAndLowersTableChords) {
  CoreChartOwner owner(&core);
  Chord c;
  c.root.Set(0, 0);  // C major
  owner.VoiceChord(c);
  ASSERT_GT(c.voicer.voiceCount, 0);
  const std::int16_t top = c.voicer.TopVoice();
  EXPECT_GE(top, 0);
  EXPECT_LE(top, 127);

  Chord up = c;
  owner.RaisePosition(up);
  EXPECT_GT(up.voicer.TopVoice(), top);
  Chord down = up;  // the defaults keep the top at or above 64, so lower from the raised one
  owner.LowerPosition(down);
  EXPECT_LT(down.voicer.TopVoice(), up.voicer.TopVoice());

  Chord user;
  user.SetUserChord();
  const std::int16_t before = user.voicer.voiceCount;
  owner.RaisePosition(user);
  EXPECT_EQ(user.voicer.voiceCount, before);
}

// With "balanced velocity" (75) on, the chord export gives each voice its normal-strum balance
// of the core's parameters; off, every voice has the chord notes velocity (73).
TEST_F(CoreTest, ChordExportBalancesVoiceVelocities) {
  CoreChartOwner owner(&core);
  GuitarParameters* g = core.GetParamSet();
  ASSERT_NE(g, nullptr);
  for (auto [id, v] : {std::pair{73, 90}, {40, 1}, {41, 64}, {42, 30}, {43, -20}, {105, 6}}) g->SetValue(id, v, false);
  CChordChart chart(&owner);
  Chord c;
  c.root.Set(0, 0);  // C major
  owner.VoiceChord(c);
  const int count = std::min<int>(c.notes.count, 6);
  ASSERT_GE(count, 3);
  auto velocities = [&] {
    std::vector<std::uint8_t> bytes;
    ByteArrayStream s(bytes);
    EXPECT_TRUE(chart.ExportChordsAsMidi(s, {TickChord{c, 0}}));
    std::vector<int> out;  // note-ons after the lyric: status 0x90, key, velocity
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
      if (bytes[i] == 0x90 && bytes[i + 1] < 0x80 && bytes[i + 2] < 0x80 && bytes[i + 2] > 0)
        out.push_back(bytes[i + 2]);
    return out;
  };
  g->SetValue(kParamChordNotesBalanced, 0, false);
  EXPECT_EQ(velocities(), std::vector<int>(std::size_t(count), 90));
  g->SetValue(kParamChordNotesBalanced, 1, false);
  std::vector<int> want;
  for (int k = 0; k < count; ++k)
    want.push_back(std::clamp(g->VoiceVelocity(k, count, 90, false, kVoiceNormal, nullptr), 1, 127));
  EXPECT_EQ(velocities(), want);
  EXPECT_NE(want.front(), want.back());
}

}  // namespace
}  // namespace zk::accomp
