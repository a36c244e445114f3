#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "chart_test_util.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {
namespace {

using test::FakeOwner;
using test::tableChord;
using test::userChord;

int slotChordIndex(CChordChart& chart, ChartPos p) {
  auto it = chart.FindChordAt(p);
  return static_cast<int>(std::distance(chart.ChordsBegin(), it));
}

TEST(ChordChartModel, NewChartIsFortyMeasuresOfFourFourWithACChord) {
  CChordChart chart;
  EXPECT_EQ(chart.GetLength(), 40);
  ASSERT_EQ(chart.Meters().size(), 1u);
  EXPECT_TRUE(chart.Meters().front().meter.IsEqual(Meter(4, 4, 4)));
  EXPECT_EQ(chart.Measures().size(), 40u);
  for (const auto& m : chart.Measures()) EXPECT_EQ(m.slots.size(), 4u);
  ASSERT_EQ(chart.Staffs().size(), 10u);
  EXPECT_EQ(chart.Staffs().front().requestedCount, 4);
  EXPECT_EQ(chart.Staffs().back().firstMeasure, 36);
  ASSERT_EQ(chart.Chords().size(), 1u);
  const ChordEvent& first = chart.Chords().front();
  EXPECT_EQ(first.pos, ChartPos(0, 0));
  EXPECT_EQ(first.chord.root.letter, 0);
  EXPECT_EQ(first.chord.type, 0);
  EXPECT_FALSE(first.chord.IsUserChord());
  EXPECT_TRUE(chart.Patterns().empty());
  EXPECT_EQ(chart.GetLastPos(), ChartPos(39, 3));
}

TEST(ChordChartModel, OwnerGetsTheChartAndVoicesEdits) {
  FakeOwner owner;
  {
    CChordChart chart(&owner);
    EXPECT_EQ(owner.chart, &chart);
    const int before = owner.voiced;
    chart.SetChord(ChartPos(2, 1), tableChord(4));
    EXPECT_GT(owner.voiced, before);
    EXPECT_EQ(chart.GetChordAt(ChartPos(2, 1)).notes.count, 6);
  }
  EXPECT_EQ(owner.chart, nullptr);
}

TEST(ChordChartModel, SetChordSplitsASpanAndClearingJoinsIt) {
  CChordChart chart;
  chart.SetChord(ChartPos(0, 0), tableChord(3));  // F over the whole song
  chart.SetChord(ChartPos(4, 0), tableChord(4));  // G from measure 4
  chart.SetChord(ChartPos(2, 2), tableChord(5));  // A inside F's span
  ASSERT_EQ(chart.Chords().size(), 3u);
  EXPECT_EQ(chart.GetChordAt(ChartPos(2, 1)).root.letter, 3);
  EXPECT_EQ(chart.GetChordAt(ChartPos(2, 2)).root.letter, 5);
  EXPECT_EQ(chart.GetChordAt(ChartPos(3, 3)).root.letter, 5);
  EXPECT_EQ(chart.GetChordAt(ChartPos(4, 0)).root.letter, 4);
  EXPECT_EQ(chart.GetChordStartPos(ChartPos(3, 1)), ChartPos(2, 2));

  chart.ClearChordAt(ChartPos(2, 2));
  ASSERT_EQ(chart.Chords().size(), 2u);
  for (ChartPos p : {ChartPos(2, 2), ChartPos(3, 3)}) {
    EXPECT_EQ(chart.GetChordAt(p).root.letter, 3);
    EXPECT_EQ(slotChordIndex(chart, p), 0);
  }
  EXPECT_EQ(slotChordIndex(chart, ChartPos(4, 0)), 1);
}

TEST(ChordChartModel, ClearingTheFirstChordLeavesANoChord) {
  CChordChart chart;
  chart.ClearChordAt(ChartPos(0, 0));
  ASSERT_EQ(chart.Chords().size(), 1u);
  EXPECT_TRUE(chart.Chords().front().chord.IsNoChord());
  EXPECT_EQ(chart.Chords().front().pos, ChartPos(0, 0));

  // Clearing inside a span puts a No Chord there, once.
  chart.SetChord(ChartPos(0, 0), tableChord(2));
  chart.ClearChordAt(ChartPos(1, 0));
  EXPECT_TRUE(chart.GetChordAt(ChartPos(1, 0)).IsNoChord());
  EXPECT_EQ(chart.Chords().size(), 2u);
  chart.ClearChordAt(ChartPos(1, 2));
  EXPECT_EQ(chart.Chords().size(), 2u);
}

// The accidental drawn at a position note: an earlier chord of the measure with the same note
// decides whether it shows; a plain note after an altered one shows a natural and is marked so.
TEST(ChordChartModel, PositionNoteAccidentalsWithinAMeasure) {
  CChordChart chart;
  chart.SetChord(ChartPos(1, 0), tableChord(3, 0, 1));   // F#
  chart.SetChord(ChartPos(1, 1), tableChord(3, 0, 1));   // F# again
  chart.SetChord(ChartPos(1, 2), tableChord(3));         // F
  chart.SetChord(ChartPos(1, 3), tableChord(3, 0, -1));  // Fb
  chart.SetChord(ChartPos(2, 0), tableChord(3));         // F in the next measure
  chart.SetChord(ChartPos(2, 1), tableChord(4, 0, -1));  // Gb
  chart.SetChord(ChartPos(2, 2), tableChord(3, 0, 1));   // F#
  Chord low = tableChord(3);
  low.position.octave = 4;
  chart.SetChord(ChartPos(2, 3), low);            // F an octave lower: another note
  chart.SetChord(ChartPos(3, 0), tableChord(2));  // E
  chart.SetChord(ChartPos(3, 2), tableChord(2));  // E again, no accidental anywhere
  const struct {
    ChartPos pos;
    int drawn;
  } cases[] = {{ChartPos(1, 0), 1}, {ChartPos(1, 1), 0},  {ChartPos(1, 2), -2}, {ChartPos(1, 3), -1},
               {ChartPos(2, 0), 0}, {ChartPos(2, 1), -1}, {ChartPos(2, 2), 1},  {ChartPos(2, 3), 0},
               {ChartPos(3, 0), 0}, {ChartPos(3, 1), 0},  {ChartPos(3, 2), 0},  {ChartPos(-1, -1), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(chart.GetPositionNoteAccidental(c.pos), c.drawn) << c.pos.measure << ":" << c.pos.slot;
    if (chart.IsValidPos(c.pos)) EXPECT_EQ(chart.GetChordAt(c.pos).showsNatural, c.drawn == -2);
  }
  // Once the earlier chords lose their sharp, the natural goes and so does the mark.
  chart.SetChord(ChartPos(1, 0), tableChord(3));
  chart.SetChord(ChartPos(1, 1), tableChord(3));
  EXPECT_EQ(chart.GetPositionNoteAccidental(ChartPos(1, 2)), 0);
  EXPECT_FALSE(chart.GetChordAt(ChartPos(1, 2)).showsNatural);
}

TEST(ChordChartModel, UserChordNumbers) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"user12", 12}, {"user12a", 0}, {"User12", 0}, {"user", 0}, {"user007", 7}, {"x12", 0}};
  for (const auto& c : cases) EXPECT_EQ(CChordChart::ParseUserChordNumber(userChord(c.name)), c.number) << c.name;
  Chord table = tableChord(0);
  table.name = "user5";
  EXPECT_EQ(CChordChart::ParseUserChordNumber(table), 0);

  CChordChart chart;
  chart.SetChord(ChartPos(1, 0), userChord("user3"));
  chart.SetChord(ChartPos(2, 0), userChord("user12a"));
  EXPECT_EQ(chart.GetMaxUserChordNumber(), 3);
}

TEST(ChordChartModel, CursorPastTheSongLandsOnTheLastSlot) {
  CChordChart chart;
  EXPECT_TRUE(chart.SetCursor(ChartPos(55, 0), false));
  EXPECT_EQ(chart.GetCursor(), ChartPos(39, 3));
  EXPECT_EQ(chart.GetCursorTicks(), chart.PosToTicks(ChartPos(39, 3), 240));
  EXPECT_FALSE(chart.SetCursor(ChartPos(39, 3), false));

  std::uint32_t notified = 0;
  static std::uint32_t* sink = nullptr;
  sink = &notified;
  chart.AttachView(&chart, [](void*, std::uint32_t previous) { *sink = previous + 1; });
  EXPECT_TRUE(chart.SetCursorTicks(960, true));
  EXPECT_EQ(chart.GetCursor(), ChartPos(1, 0));
  EXPECT_EQ(notified, ChartPos(39, 3).Pack() + 1);
}

TEST(ChordChartModel, PatternsAtTicksAndEnd) {
  CChordChart chart;
  chart.SetPatternAt(ChartPos(4, 0), test::notePattern(960));
  chart.SetPatternAt(ChartPos(10, 0), test::notePattern(960));
  auto first = chart.PatternsBegin();
  auto second = std::next(first);
  EXPECT_EQ(chart.FindPatternAtTicks(0, 240), first);             // gap before the first
  EXPECT_EQ(chart.FindPatternAtTicks(4 * 960 + 10, 240), first);  // inside it
  EXPECT_EQ(chart.FindPatternAtTicks(6 * 960, 480 / 2), second);  // gap between
  EXPECT_EQ(chart.FindPatternAtTicks(11 * 960, 240), chart.PatternsEnd());
  EXPECT_EQ(chart.FindPatternAtTicks(4 * 1920, 480), first);
  EXPECT_TRUE(chart.IsPatternStart(ChartPos(10, 0)));
  EXPECT_EQ(chart.GetPatternAt(ChartPos(5, 0)), nullptr);
  EXPECT_EQ(chart.GetPatternsEndTicks(240), 11 * 960);
}

TEST(ChordChartModel, ChordNamesFollowTheChordMenu) {
  const auto saved = ChordMenuTypes();
  // Type 3 (".7[b5]") is offered only through a sub-menu; type 5 (".7[b5/b13]") not at all.
  CChordChart chart;
  chart.SetChord(ChartPos(1, 0), tableChord(0, 5));
  chart.SetChord(ChartPos(2, 0), tableChord(0, 36));
  chart.UpdateChordNames();
  Chord converted = chart.GetChordAt(ChartPos(1, 0));
  EXPECT_TRUE(converted.IsUserChord());
  EXPECT_EQ(converted.name, "7b5b13");
  EXPECT_FALSE(chart.GetChordAt(ChartPos(2, 0)).IsUserChord());

  SetChordMenuTypes({});
  chart.SetChord(ChartPos(3, 0), tableChord(0, 5));
  chart.UpdateChordNames();
  EXPECT_FALSE(chart.GetChordAt(ChartPos(3, 0)).IsUserChord());
  SetChordMenuTypes(saved);
}

TEST(ChordChartModel, PartMarksAndMeterQueries) {
  CChordChart chart;
  chart.AddPartMark(8);
  chart.AddPartMark(0);
  chart.AddPartMark(8);
  chart.SetLayoutStyle(3);
  int number = 0;
  std::int32_t style = 0;
  ASSERT_TRUE(chart.GetPartMarkAt(8, number, style));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(style, 3);
  EXPECT_EQ(chart.GetPartNumberAt(ChartPos(9, 0)), 3);
  chart.RemovePartMark(0);
  EXPECT_FALSE(chart.HasPartMarkAt(ChartPos(0, 0)));

  chart.ChangeMeter(10, Meter(3, 4, 3), 5);
  EXPECT_TRUE(chart.StartsNewMeter(10));
  EXPECT_FALSE(chart.StartsNewMeter(11));
  EXPECT_TRUE(chart.StartsNewMeter(15));
  int measure = 12;
  Meter m;
  chart.GetMeterChangeAt(measure, m);
  EXPECT_EQ(measure, 10);
  EXPECT_TRUE(m.IsEqual(Meter(3, 4, 3)));
  int beats = 0, value = 0, divisions = 0;
  chart.GetMeterAt(12, beats, value, divisions);
  EXPECT_EQ(beats, 4);
  EXPECT_TRUE(chart.IsOnBeat(ChartPos(12, 1)));
}

TEST(ChartLock, WriterReentersAndReadsReadersHoldWritersOff) {
  ReaderWriterLock lock;
  ASSERT_TRUE(lock.LockWrite());
  ASSERT_TRUE(lock.LockWrite());
  lock.LockRead();
  lock.UnlockRead();
  lock.UnlockWrite();
  EXPECT_TRUE(lock.IsWriter());
  lock.UnlockWrite();
  EXPECT_FALSE(lock.IsWriter());

  lock.LockRead();
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    ASSERT_TRUE(lock.LockWrite());
    wrote = true;
    lock.UnlockWrite();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(wrote.load());
  // A reader asking for the writer side would wait for itself: refused.
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(lock.LockWrite()), "");
  lock.UnlockRead();
  writer.join();
  EXPECT_TRUE(wrote.load());
}

// Whether the thread sleeps (blocked in the lock rather than only slow to run).
bool threadSleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

// Two readers hand the lock to each other, each taking it again before the other lets go, as the
// timer's and the host's threads do: the count of readers never falls to zero on its own. A
// waiting writer still gets in (within the two seconds the readers keep at it), and the readers go
// on after it.
TEST(ChartLock, AWriterGetsInWhileReadersHoldTheLockInTurn) {
  using Clock = std::chrono::steady_clock;
  ReaderWriterLock lock;
  struct Reader {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> holds{false}, trying{false}, done{false};
  } readers[2];
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  std::atomic<int> turns{0};
  std::atomic<int> next{0};  // the reader that lets go next
  std::atomic<int> wroteAt{-1};
  auto read = [&](int me) {
    Reader& self = readers[me];
    const Reader& other = readers[1 - me];
    self.tid = gettid();
    lock.LockRead();
    self.holds = true;
    while (Clock::now() < deadline && (wroteAt.load() < 0 || turns.load() < wroteAt.load() + 20)) {
      // Lets go in its turn once the other holds it too, or when the other is blocked asking for
      // it (a writer goes first).
      while (!(next.load() == me && other.holds.load()) && !other.done.load() && Clock::now() < deadline &&
             !(other.trying.load() && threadSleeps(other.tid.load())))
        std::this_thread::yield();
      self.holds = false;
      lock.UnlockRead();
      self.trying = true;
      lock.LockRead();
      self.trying = false;
      self.holds = true;
      next = 1 - me;
      turns.fetch_add(1);
    }
    self.holds = false;
    self.done = true;
    lock.UnlockRead();
  };
  std::thread a(read, 0), b(read, 1);
  while (turns.load() < 10) std::this_thread::yield();
  int value = 0;
  ASSERT_TRUE(lock.LockWrite());
  const bool inTime = Clock::now() < deadline;
  wroteAt = turns.load();
  value = 1;
  lock.UnlockWrite();
  a.join();
  b.join();
  EXPECT_TRUE(inTime) << "the writer got in only after the readers stopped";
  EXPECT_GE(turns.load(), wroteAt.load() + 20);
  EXPECT_EQ(value, 1);
}

// While a writer waits, the thread already reading reads again at once (waiting would deadlock),
// and a new reader waits for the writer.
TEST(ChartLock, AWaitingWriterGoesBeforeNewReadersButNotBeforeAReentry) {
  ReaderWriterLock lock;
  int value = 0;
  lock.LockRead();
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    writing = true;
    ASSERT_TRUE(lock.LockWrite());
    value = 1;
    lock.UnlockWrite();
  });
  while (!writing.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits
  lock.LockRead();
  lock.UnlockRead();
  std::atomic<int> seen{-1};
  std::thread reader([&] {
    ChartReadLock r(lock);
    seen = value;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(seen.load(), -1);  // still waiting
  lock.UnlockRead();
  writer.join();
  reader.join();
  EXPECT_EQ(seen.load(), 1);
}

// One thread reading many charts at once (more than it keeps in place), each re-entered, let go in
// another order: afterwards each lock is free for a writer on another thread.
TEST(ChartLock, AThreadMayHoldTheReaderSideOfManyLocks) {
  std::vector<ReaderWriterLock> locks(40);
  for (auto& l : locks) l.LockRead();
  for (auto& l : locks) l.LockRead();
  for (std::size_t i = 0; i < locks.size(); i += 2) locks[i].UnlockRead();
  for (std::size_t i = 0; i < locks.size(); ++i) {
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
      ASSERT_TRUE(locks[i].LockWrite());
      wrote = true;
      locks[i].UnlockWrite();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(wrote.load()) << i;
    locks[i].UnlockRead();
    if (i % 2 == 1) locks[i].UnlockRead();
    writer.join();
    EXPECT_TRUE(wrote.load()) << i;
  }
}

// GUI edits against two threads converting ticks, as the host's threads do.
TEST(ChordChartModel, EditsAgainstTwoReaderThreads) {
  CChordChart chart;
  std::atomic<bool> stop{false};
  std::atomic<long> conversions{0};
  std::atomic<long> mismatches{0};
  auto reader = [&] {
    while (!stop.load()) {
      for (std::int32_t t = 0; t < 40 * 1920; t += 517) {
        // Within one read the two conversions agree.
        ChartReadLock r(chart.Lock());
        std::int32_t rem = 0;
        const ChartPos p = chart.TicksToPos(t, 480, &rem);
        if (p.measure < 0 || chart.PosToTicks(p, 480) + rem != t) mismatches++;
        conversions++;
        (void)chart.GetCursorTicks();
        (void)chart.GetCurrentChordTicks();
      }
    }
  };
  std::thread a(reader), b(reader);
  for (int i = 0; i < 200; ++i) {
    chart.SetChord(ChartPos(i % 40, i % 4), tableChord(i % 7));
    if (i % 10 == 0) chart.ChangeMeter(i % 30, Meter(3, 4, 3), 2);
    if (i % 15 == 0) chart.InsertMeasures(5, 1);
    if (i % 15 == 7) chart.DeleteMeasures(5, 1);
    chart.SetCursorTicks(i * 97, false);
    chart.ClearChordAt(ChartPos(i % 40, i % 4));
  }
  while (conversions.load() < 1000) std::this_thread::yield();
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zk::accomp
