/*
 * Runs the velocity filter without a real host: queues of notes or live MIDI records go in, and
 * the tests compare the velocities that come out, the histograms, the saved bytes and the
 * registry. Connected tests follow one order: create, Connect, use, Disconnect, Release. Played
 * notes reach the histograms in two steps, recorded while a slice is processed and counted when
 * ProcessTick() is called, so tests call the tick by hand before taking a snapshot. Settings
 * persist between filters through a registry file that is private to each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "zk/com/stream.h"
#include "zk/kinetra/processors.h"
#include "zk/kinetra/velocity_filter.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/services.h"
#include "zk/reg/registry.h"
#include "zk/shared/registry_stream.h"

using namespace zk;
using namespace zk::kinetra;

namespace {

// Connecting and disconnecting filters read and write saved settings, so without a separate
// registry one test's last state would become the next test's starting state.
struct FilterTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    // Process id plus test name keeps test processes running side by side out of each other's
    // directory.
    dir = std::filesystem::temp_directory_path() / ("kinetra_filter_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTRIK_REGISTRY");
    std::filesystem::remove_all(dir);
  }

  static VelocityFilter* Make() { return new VelocityFilter; }
  // ASSERT_EQ needs a void function and leaves just this helper when it fails; the calling test
  // goes on.
  static void Connect(VelocityFilter* f) {
    auto* ctx = mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480));
    ASSERT_EQ(f->Connect(ctx), com::S_OK);
  }
  static mfx::MfxEvent Note(std::int32_t time, std::uint8_t velocity, std::uint8_t key = 60) {
    mfx::MfxEvent e;
    e.time = time;
    e.kind = mfx::MfxNote;
    e.channel = 2;
    e.data1 = key;
    e.data2 = velocity;
    e.duration = 10;
    return e;
  }
  // Velocities out of one slice with one note per input velocity.
  static std::vector<int> Run(VelocityFilter* f, const std::vector<int>& velocities, std::int32_t from = 0,
                              std::int32_t thru = 959) {
    // The notes share the start time from, and results are read in output order, so expected lists
    // line up with the input list.
    mfxhost::EventQueue in, out;
    for (int v : velocities) in.events().push_back(Note(from, static_cast<std::uint8_t>(v)));
    f->ProcessEvents(from, thru, &in, &out);
    std::vector<int> got;
    for (const auto& e : out.events()) got.push_back(e.data2);
    return got;
  }
  static std::vector<std::uint8_t> Saved(VelocityFilter* f) {
    auto* s = com::MemoryStream::create();
    EXPECT_EQ(f->Save(s, 1), com::S_OK);
    // The bytes are copied out before Release() gives up the stream.
    auto bytes = s->data();
    s->Release();
    return bytes;
  }
  static com::HRESULT LoadBytes(VelocityFilter* f, std::vector<std::uint8_t> bytes) {
    auto* s = com::MemoryStream::create(std::move(bytes));
    const auto r = f->Load(s);
    s->Release();
    return r;
  }
  // Builds the expected or damaged state streams from 32-bit words, so tests can spell a state out
  // number by number.
  static std::vector<std::uint8_t> Words(const std::vector<std::int32_t>& w) {
    ByteRecordSink s;
    for (auto x : w) s.PutInt32(x);
    return s.bytes;
  }
};

}  // namespace

TEST_F(FilterTest, GainAndVelocityZeroAndBypass) {
  auto* f = Make();
  Connect(f);
  f->processor()->SetParameter(2, 65, true);
  // 61 + 65 = 126 still fits, 62 reaches 127 exactly, and 100 would be 165 and is cut to 127.
  EXPECT_EQ(Run(f, {1, 61, 62, 100, 127}), (std::vector<int>{66, 126, 127, 127, 127}));
  f->processor()->SetParameter(2, -30, true);
  // 1 - 30 = -29 is raised to 1, so the gain cannot turn a note into velocity 0.
  EXPECT_EQ(Run(f, {0, 1}), (std::vector<int>{1, 1}));  // velocity 0 plays the mapping of 1
  f->SetBypass(true);
  // Bypass skips the lower limit too: 0 stays 0.
  EXPECT_EQ(Run(f, {0, 50, 127}), (std::vector<int>{0, 50, 127}));
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, PlayedNotesReachTheStatisticsAtTheirTime) {
  auto* f = Make();
  Connect(f);
  f->processor()->SetParameter(2, 10, true);
  f->BeginPlay(0, nullptr);
  // The slices start at 0 and 480, so the tick at 100 may count just the first note and the tick
  // at 500 the second. Velocity 0 is counted as 1 and leaves as 1 + 10 = 11.
  Run(f, {0}, 0, 479);
  f->SetBypass(true);
  Run(f, {80}, 480, 959);
  f->timerContext().ProcessTick(100);
  auto s = f->statistics().Snapshot();
  EXPECT_EQ(s.input[1], 1u);    // shown as 1
  EXPECT_EQ(s.output[11], 1u);  // through the mapping
  f->timerContext().ProcessTick(500);
  s = f->statistics().Snapshot();
  EXPECT_EQ(s.input[80], 1u);  // bypassed notes are still recorded
  // A slice without length passes its events, mapped, with no record.
  f->SetBypass(false);
  // 50 + 10 = 60 shows that the mapping is back after bypass; the tick at 700 lies past the note's
  // time and still finds nothing to count.
  EXPECT_EQ(Run(f, {50}, 600, 600), (std::vector<int>{60}));
  f->timerContext().ProcessTick(700);
  EXPECT_EQ(f->statistics().Snapshot().input[50], 0u);
  f->EndPlay(0, nullptr);
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, AuditionPlaysCentrePlusGain) {
  auto* f = Make();
  Connect(f);
  auto p = f->processor();
  p->SetParameter(2, 5, true);
  p->SetAuditionCentre(90);
  p->SetAudition(true);
  // Audition ignores the played velocity: 90 + 5 = 95 for each input. A centre of 125 would give
  // 130 and is cut to 127; with audition off, 1 + 5 = 6 again.
  EXPECT_EQ(Run(f, {1, 64, 127}), (std::vector<int>{95, 95, 95}));
  p->SetAuditionCentre(125);
  EXPECT_EQ(Run(f, {1}), (std::vector<int>{127}));
  p->SetAudition(false);
  EXPECT_EQ(Run(f, {1}), (std::vector<int>{6}));
  f->Disconnect();
  f->Release();
}

// The slice mapping is kept between slices: every way of changing it must reach the next slice.
TEST_F(FilterTest, TheNextSliceFollowsAReplacedProcessor) {
  auto* f = Make();
  Connect(f);
  f->processor()->SetParameter(2, 20, true);
  // The two saved states differ in gain alone, so loading one or the other must move 50 to 70 or
  // leave it at 50. A mapping kept from the earlier processor would show up as the wrong one of
  // the two.
  const auto plus20 = Saved(f);
  f->processor()->SetParameter(2, 0, true);
  const auto identity = Saved(f);
  EXPECT_EQ(Run(f, {50}), (std::vector<int>{50}));
  ASSERT_EQ(LoadBytes(f, plus20), com::S_OK);
  EXPECT_EQ(Run(f, {50}), (std::vector<int>{70}));
  ASSERT_EQ(LoadBytes(f, identity), com::S_OK);
  EXPECT_EQ(Run(f, {50}), (std::vector<int>{50}));
  // Another type, then back to the stored compressor with its gain.
  ASSERT_EQ(LoadBytes(f, plus20), com::S_OK);
  ASSERT_TRUE(f->SelectProcessorType(kExpander));
  const int expanded = Run(f, {50}).at(0);
  // The expected value comes from the new processor's own mapper, so the test does not depend on
  // the expander's defaults.
  EXPECT_EQ(expanded, f->processor()->Mapper()(50));
  ASSERT_TRUE(f->SelectProcessorType(kCompressor));
  EXPECT_EQ(Run(f, {50}), (std::vector<int>{70}));
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, LiveInputIsMappedAndShownAtTheNextTick) {
  auto* f = Make();
  Connect(f);
  f->processor()->SetParameter(2, -10, true);
  mfxhost::DataQueue in, out;
  mfx::MfxInputRecord on, zero, cc;
  on.setStatus(0x93), on.setData1(60), on.setData2(100);
  // In MIDI a note-on with velocity 0 ends a note. It must pass unchanged, since raising it to 1
  // as for queued notes would start a note instead.
  zero.setStatus(0x93), zero.setData1(61), zero.setData2(0);
  cc.setStatus(0xB3), cc.setData1(7), cc.setData2(100);
  in.records() = {on, zero, cc};
  f->ProcessMidiInput(&in, &out);
  ASSERT_EQ(out.records().size(), 3u);
  EXPECT_EQ(out.records()[0].data2(), 90);
  EXPECT_EQ(out.records()[1], zero);
  EXPECT_EQ(out.records()[2], cc);
  // Live records wait for no song time: a tick at 0 already counts them.
  f->timerContext().ProcessTick(0);
  EXPECT_EQ(f->statistics().Snapshot().input[100], 1u);
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, StateStreamAndSizes) {
  auto* f = Make();
  std::uint64_t size = 0;
  ASSERT_EQ(f->GetSizeMax(&size), com::S_OK);  // before any Connect: the compressor
  EXPECT_EQ(size, 28u);
  auto bytes = Saved(f);
  EXPECT_EQ(bytes.size(), 28u);
  // Seven words of 4 bytes make 28: two leading words, the type code, the number of parameters and
  // three values. The type code's letters lie reversed in the stream.
  EXPECT_EQ(bytes, Words({1, 780, kCompressor, 3, 100, 785, 0}));
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "pmoc");

  // The curve has one parameter, 4, followed by 21 further words, so 26 words make the 104 bytes
  // expected below.
  EXPECT_EQ(LoadBytes(f, Words({1,  780, kCurve7, 1,  4,  1,  1,  1,   22,  22,  22,  22,  43,
                                43, 64,  64,      64, 64, 85, 85, 106, 106, 106, 106, 127, 127})),
            com::S_OK);
  EXPECT_EQ(f->processor()->fourcc(), kCurve7);
  ASSERT_EQ(f->GetSizeMax(&size), com::S_OK);
  EXPECT_EQ(size, 104u);
  // Unreadable states fail and keep the processor.
  EXPECT_EQ(LoadBytes(f, Words({1, 780, MakeFourcc("nope"), 0})), com::E_FAIL);
  // Three values are announced but one follows; the next stream ends inside its first word.
  EXPECT_EQ(LoadBytes(f, Words({1, 780, kCompressor, 3, 1})), com::E_FAIL);
  EXPECT_EQ(LoadBytes(f, {1, 0}), com::E_FAIL);
  EXPECT_EQ(f->processor()->fourcc(), kCurve7);
  f->Release();
}

TEST_F(FilterTest, SecondInstanceStartsWithTheFirstOnesState) {
  auto* a = Make();
  Connect(a);
  a->SelectProcessorType(kExpander);
  a->processor()->SetParameter(0, 44, true);
  auto* b = Make();
  Connect(b);
  // The first filter is still connected and was not saved by the test, yet its current type and
  // value reach the second one on Connect().
  EXPECT_EQ(b->processor()->fourcc(), kExpander);
  EXPECT_EQ(b->processor()->value(0), 44);
  EXPECT_EQ(VelocityFilter::ConnectedFilters(), 2);
  b->Disconnect();
  a->Disconnect();
  a->Release();
  b->Release();
}

TEST_F(FilterTest, LoadBeforeConnectIsNotReplacedByLast) {
  auto* a = Make();
  Connect(a);
  a->SelectProcessorType(kEnhancer);
  a->Disconnect();  // "Last" now holds the enhancer
  a->Release();
  auto* b = Make();
  ASSERT_EQ(LoadBytes(b, Words({1, 780, kCompressor, 3, 90, 392, 0})), com::S_OK);
  Connect(b);
  EXPECT_EQ(b->processor()->fourcc(), kCompressor);
  EXPECT_EQ(b->processor()->value(0), 90);
  b->Disconnect();
  b->Release();
  auto* c = Make();
  Connect(c);
  // Had b not saved, c would start with the enhancer that a left behind.
  EXPECT_EQ(c->processor()->fourcc(), kCompressor);  // b saved "Last" when it left
  c->Disconnect();
  c->Release();
}

TEST_F(FilterTest, TypeChangesKeepEachTypesValues) {
  auto* f = Make();
  Connect(f);
  f->SetBypass(true);
  f->processor()->SetParameter(0, 70, true);
  ASSERT_TRUE(f->SelectProcessorType(kExpander));
  EXPECT_FALSE(f->bypass());  // choosing a type switches bypass off
  // 30 is the expander's default; the 70 set on the compressor must not carry over, but must
  // return with the compressor.
  EXPECT_EQ(f->processor()->value(0), 30);
  ASSERT_TRUE(f->SelectProcessorType(kCompressor));
  EXPECT_EQ(f->processor()->value(0), 70);
  EXPECT_FALSE(f->SelectProcessorType(MakeFourcc("none")));
  EXPECT_EQ(f->processor()->fourcc(), kCompressor);
  // A damaged per-type value gives the defaults.
  {
    shared::CUniRegistry v = settings().value("expd");
    // The words stored for the expander name the compressor and announce three values that do not
    // follow. The block ends v's life before the filter reads the value.
    std::int32_t junk[] = {kCompressor, 3};
    v.Write(junk, sizeof junk);
  }
  ASSERT_TRUE(f->SelectProcessorType(kExpander));
  EXPECT_EQ(f->processor()->fourcc(), kExpander);
  EXPECT_EQ(f->processor()->value(0), 30);
  f->Disconnect();
  f->Release();
}

// The tick is shared by the filters: creating one does not start it, the first Connect() does, and
// it runs until the last Disconnect(). The first check therefore needs earlier tests to have
// disconnected theirs.
TEST_F(FilterTest, TickRunsExactlyWhileAFilterIsConnected) {
  EXPECT_FALSE(MsTimerContext::TickRunning());
  auto* a = Make();
  auto* b = Make();
  EXPECT_FALSE(MsTimerContext::TickRunning());
  Connect(a);
  EXPECT_TRUE(MsTimerContext::TickRunning());
  Connect(b);
  a->Disconnect();
  EXPECT_TRUE(MsTimerContext::TickRunning());
  b->Disconnect();
  EXPECT_FALSE(MsTimerContext::TickRunning());
  a->Release();
  b->Release();
}

// One thread maps velocity 110 while another keeps changing the mapping. The settings used give
// 104 or 110, so any other output means that a half-changed mapping was used.
TEST_F(FilterTest, ChangesDuringProcessingGiveOldOrNewMappings) {
  auto* f = Make();
  Connect(f);
  f->processor()->SetParameter(1, 392, true);  // 110 -> 104
  std::atomic<bool> stop{false};
  // Needs no lock: the host thread alone touches it until join(), and the main thread reads it
  // afterwards.
  std::set<int> seen;
  std::thread host([&] {
    mfxhost::EventQueue in, out;
    mfxhost::DataQueue live, liveOut;
    mfx::MfxInputRecord on;
    on.setStatus(0x90), on.setData1(60), on.setData2(110);
    live.records().assign(5, on);
    in.events().assign(50, Note(0, 110));
    f->BeginPlay(0, nullptr);
    while (!stop.load()) {
      out.clear();
      liveOut.records().clear();
      f->ProcessEvents(0, 959, &in, &out);
      f->ProcessMidiInput(&live, &liveOut);
      for (const auto& e : out.events()) seen.insert(e.data2);
      for (const auto& r : liveOut.records()) seen.insert(r.data2());
    }
    f->EndPlay(0, nullptr);
  });
  // Keep ASSERT macros out of the code before join(): returning with a joinable std::thread calls
  // std::terminate.
  for (int i = 0; i < 200; ++i) {
    f->timerContext().Tick();  // the display drains what the host thread records
    f->timerContext().ProcessTick(i * 10);
    auto p = f->processor();
    p->SetParameter(1, i % 2 ? 785 : 392, true);  // 110 -> 110 or 104
    if (i % 50 == 0) {
      f->SelectProcessorType(kExpander);  // 110 -> 110
      f->SelectProcessorType(kCompressor);
    }
  }
  // Must come before join(), or the host loop would not end.
  stop = true;
  host.join();
  for (int v : seen) EXPECT_TRUE(v == 104 || v == 110) << v;
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, ARestartAskedByTheFilterKeepsTheHistograms) {
  auto* f = Make();
  Connect(f);
  f->BeginPlay(0, nullptr);
  Run(f, {70}, 0, 479);
  f->timerContext().ProcessTick(10);
  ASSERT_EQ(f->statistics().Snapshot().input[70], 1u);
  // The two bypass calls switch in opposite directions, so each is a real change and the instant
  // setting alone decides whether a restart is asked for.
  f->SetInstant(false);
  f->SetBypass(true);
  EXPECT_FALSE(f->restartPending());  // instant off: no restart
  f->SetInstant(true);
  f->SetBypass(false);
  EXPECT_TRUE(f->restartPending());
  f->EndPlay(0, nullptr);
  // This start uses up the pending restart and keeps the counts; the next one finds none pending
  // and clears them.
  f->BeginPlay(0, nullptr);
  EXPECT_FALSE(f->restartPending());
  EXPECT_EQ(f->statistics().Snapshot().input[70], 1u);
  f->EndPlay(0, nullptr);
  f->BeginPlay(0, nullptr);  // an ordinary start clears them
  EXPECT_EQ(f->statistics().Snapshot().input[70], 0u);
  f->Disconnect();
  f->Release();
}

TEST_F(FilterTest, AShorterLastStateLeavesNoOldTail) {
  auto* f = Make();
  f->SelectProcessorType(kCurve7);
  // Stores 104 bytes first; if the 28 of the compressor merely overwrote their beginning, 76 old
  // bytes would remain.
  f->SaveLastState();
  f->SelectProcessorType(kCompressor);
  f->SaveLastState();
  // Read straight from the registry, because loading the state through a filter might not reveal
  // extra bytes at the end.
  auto last = reg::Registry::instance().getBinary(reg::Root::CurrentUser, settings().profile().keyPath(), kLastValue);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, Words({1, 780, kCompressor, 3, 100, 785, 0}));
  f->Release();
}
