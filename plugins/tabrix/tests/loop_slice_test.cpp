// Slices on a host time line: repetitions, scaling, what passes and how notes change.
#include <gtest/gtest.h>

#include <fstream>

#include "test_util.h"

namespace zk::tabrix {
namespace {

using test::FakeContext;
using test::FakeQueue;
using test::MeterEntry;

// Renders pattern files through a real filter and compares the events that come out with
// hand-computed times, keys and velocities. The fixture writes small MIDI files into a temporary
// data folder, lets one slice play them, and asks the filter for tick ranges against a fake host
// that supplies resolution and meter. Later tests turn to choosing patterns: stepping, scanning
// folders, reporting unreadable files and random draws. The filter keeps state between renders, so
// the order and size of the calls matter, and several tests vary just that.
class SliceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::makeDataFolder(dir.path()); }

  // A filter whose slice 5 alone plays spec from set "T\".
  std::unique_ptr<test::TestTabrix> filterWith(const PatternSpec& spec, FakeContext* context) {
    // The file has to exist before setPattern below looks into the set.
    test::writePattern(dir.path() / "Patterns" / "T" / "p.mid", spec);
    auto f = std::make_unique<test::TestTabrix>(dir.path());
    // With slices 0 to 4 muted, whatever notes come out belong to slice 5.
    for (int i = 0; i < 5; ++i) f->GetSlice(i)->ApplyMute(true);
    f->GetSlice(5)->setPattern("T\\", std::nullopt, false);
    // A null context leaves the filter without a host. Otherwise the context is a local that the
    // tests declare before the filter, so it is destroyed after it.
    if (context) {
      context->AddRef();
      f->hostConnect(context);
    }
    return f;
  }

  // Both ends are inclusive: 0 to 1919 is one 4/4 bar at 480 ticks per quarter, and the next call
  // starts at 1920. The queues are new for each call, but the filter is not.
  std::vector<mfx::MfxEvent> render(test::TestTabrix& f, std::int32_t from, std::int32_t thru) {
    FakeQueue in, out;
    f.hostProcessEvents(from, thru, &in, &out);
    return out.events;
  }

  // Takes out events such as the key aftertouch that a filter with nothing to play still emits.
  static std::vector<mfx::MfxEvent> notesOf(std::vector<mfx::MfxEvent> ev) {
    std::erase_if(ev, [](const mfx::MfxEvent& e) { return e.kind != mfx::MfxNote; });
    return ev;
  }

  static std::vector<std::int32_t> times(const std::vector<mfx::MfxEvent>& ev) {
    std::vector<std::int32_t> t;
    for (const auto& e : ev) t.push_back(e.time);
    return t;
  }

  // A fixture member, so it outlives the filters that are locals of the test bodies.
  test::TempDir dir;
};

TEST_F(SliceTest, AOneBarPatternRepeatsEveryBarAtTheHostResolution) {
  FakeContext host(480);
  // The pattern counts 240 ticks per quarter, so its 960 ticks fill a bar of 1920 host ticks and
  // positions double: the note at 480 sounds at 960.
  auto f = filterWith(test::notes({{0, 36}, {480, 38}}, 960), &host);
  const auto ev = render(*f, 0, 3 * 1920 - 1);
  EXPECT_EQ(times(ev), (std::vector<std::int32_t>{0, 960, 1920, 2880, 3840, 4800}));
  // Lengths scale like positions: 30 pattern ticks become 60.
  EXPECT_EQ(ev[0].duration, 60);
  // The same output in slices of any size.
  std::vector<mfx::MfxEvent> pieces;
  // Seven does not divide the bar, so the cuts fall at shifting places around notes and bar lines.
  // The last piece starts at 5754 and is clamped to end at 5759 instead of 5760.
  for (std::int32_t from = 0; from < 5760; from += 7) {
    auto part = render(*f, from, std::min(from + 6, 5759));
    for (const auto& e : part)
      if (e.kind == mfx::MfxNote) pieces.push_back(e);
  }
  EXPECT_EQ(times(pieces), times(ev));
}

// A pattern swapped in while the song plays (a pad key, a pick) repeats from where its own
// repetitions from the song's start fall: a one-bar pattern from the current bar, a three-bar one
// from the last multiple of three bars, whatever played before.
TEST_F(SliceTest, ASwappedPatternRepeatsFromTheSongsStart) {
  FakeContext host(480);
  auto f = filterWith(test::notes({{0, 36}}, 960), &host);
  test::writePattern(dir.path() / "Patterns" / "T" / "q.mid", test::notes({{0, 40}}, 960));
  test::writePattern(dir.path() / "Patterns" / "T" / "r.mid", test::notes({{0, 44}}, 3 * 960));
  struct Step {
    const char* pattern;
    std::int32_t bar;  // rendered from this bar's start through the next one
    std::vector<std::int32_t> starts;
  };
  // r.mid is three bars long and so starts at bars 15, 18, 21. Picked at bar 16 it is in
  // mid-repetition and its single note at the start is not heard in bars 16 and 17; rendered from
  // bar 17, it starts at 18.
  const Step steps[] = {{"p.mid", 10, {10, 11}}, {"q.mid", 13, {13, 14}}, {"r.mid", 16, {}},      {"r.mid", 17, {18}},
                        {"p.mid", 19, {19, 20}}, {"r.mid", 20, {21}},     {"q.mid", 23, {23, 24}}};
  for (const Step& step : steps) {
    LoopSlice& slice = *f->GetSlice(5);
    // The first step names the pattern already selected, so a false result is accepted as long as
    // the name matches.
    ASSERT_TRUE(slice.SelectPattern("T\\", std::string(step.pattern)) || slice.PatternName() == step.pattern);
    std::vector<std::int32_t> bars;
    for (const auto& e : render(*f, step.bar * 1920, (step.bar + 2) * 1920 - 1))
      if (e.kind == mfx::MfxNote) bars.push_back(e.time / 1920);
    EXPECT_EQ(bars, step.starts) << step.pattern << " at bar " << step.bar;
  }
}

// However the song is cut into calls (one tick, hundreds, none) and whatever pattern is swapped in
// between two calls, every event comes once, at its time, as calls that remember nothing give it;
// a jump back plays that stretch again.
TEST_F(SliceTest, AnyCutOfTheSongGivesTheSameEvents) {
  // The third number is a power of two: 2 gives quarters, 3 gives eighths.
  FakeContext host(480, {{1, 4, 2}, {4, 3, 2}, {7, 7, 3}});  // 4/4, 3/4 from bar 4, 7/8 from bar 7
  std::vector<std::pair<std::int32_t, std::uint8_t>> sixteenths, late;
  // 60 pattern ticks are 120 host ticks, a sixteenth, so a cut nearly always has a note close by.
  for (int k = 0; k < 16; ++k) sixteenths.push_back({k * 60, static_cast<std::uint8_t>(36 + k % 8)});
  sixteenths.push_back({900, 60});  // two at one tick
  // These sound 1000 to 1220 host ticks into a three-bar repetition, so the rest of it is silent.
  for (int k = 0; k < 12; ++k) late.push_back({500 + k * 10, static_cast<std::uint8_t>(70 + k)});
  auto f = filterWith(test::notes(sixteenths, 960), &host);
  test::writePattern(dir.path() / "Patterns" / "T" / "q.mid", test::notes(late, 3 * 960));
  const std::int32_t end = 40 * 1920 - 700;
  // Swaps late in a repetition of the one, early in the other's.
  const std::vector<std::int32_t> swaps = {7000, 7001, 15500, 28000};
  struct Heard {
    std::int32_t time, key, duration;
    bool operator==(const Heard&) const = default;
  };
  auto heardIn = [&](std::int32_t from, std::int32_t thru, std::vector<Heard>& heard) {
    for (const auto& e : notesOf(render(*f, from, thru))) heard.push_back({e.time, e.data1, e.duration});
  };
  // Both runs share this generator, and the fixed start makes the cuts the same every time the
  // test runs. The unsigned arithmetic wraps by definition.
  std::uint32_t seed = 7;
  auto play = [&](bool randomCuts) {
    std::vector<Heard> heard;
    bool second = false;
    // The run before may have ended on another pattern; both have to start from the same one.
    f->GetSlice(5)->SelectPattern("T\\", std::string("p.mid"));
    std::size_t swap = 0;
    for (std::int32_t from = 0; from < end;) {
      seed = seed * 1103515245u + 12345u;
      // Random calls cover 1 to 700 ticks, since a remainder of 0 still renders the tick at from.
      // The reference run takes 1920 ticks at a time, which stop matching the bars once the meter
      // changes.
      std::int32_t thru = from + (randomCuts ? static_cast<std::int32_t>(seed >> 16) % 700 : 1919);
      thru = std::min(thru, end - 1);
      // Ends the call one tick before a swap, so both runs swap at exactly the same tick. The
      // swaps at 7000 and 7001 leave q.mid a single tick to play.
      if (swap < swaps.size()) thru = std::min(thru, swaps[swap] - 1);
      // Here thru lies before from, an empty range: it may give no notes, and the comparison at
      // the end shows that it did not disturb the calls that follow.
      if (randomCuts && seed % 5 == 0) { EXPECT_TRUE(notesOf(render(*f, from, from - 1)).empty()); }
      // With the remembered position dropped, the reference run works out each start afresh and
      // can judge the run that relies on memory.
      if (!randomCuts) f->GetSlice(5)->ResetLoopCache();  // each call on its own
      heardIn(from, thru, heard);
      from = thru + 1;
      if (swap < swaps.size() && from == swaps[swap]) {
        second = !second;
        f->GetSlice(5)->SelectPattern("T\\", std::string(second ? "q.mid" : "p.mid"));
        ++swap;
      }
    }
    return heard;
  };
  const std::vector<Heard> whole = play(false);
  // Keeps the comparison from passing on two empty or nearly empty lists.
  ASSERT_GT(whole.size(), 300u);
  EXPECT_EQ(play(true), whole);
  // Back to a repetition's start and on: the same as then.
  const std::int32_t back = f->GetSlice(5)->LoopStartAt(30000, *f);
  // Tick 30000 lies after the last swap, and p.mid, which played there, is still selected, so the
  // replay has the same pattern to render.
  std::vector<Heard> again, then;
  heardIn(back, back + 3000, again);
  for (const Heard& h : whole)
    if (h.time >= back && h.time <= back + 3000) then.push_back(h);
  EXPECT_EQ(again, then);
}

TEST_F(SliceTest, AShortPatternStillStartsOnEveryBar) {
  FakeContext host(480);
  // Three beats are 1440 host ticks; the fourth beat stays silent and the next repetition waits
  // for the bar line at 1920.
  auto f = filterWith(test::notes({{0, 36}, {480, 38}}, 720), &host);  // three beats
  EXPECT_EQ(times(render(*f, 0, 5759)), (std::vector<std::int32_t>{0, 960, 1920, 2880, 3840, 4800}));
}

TEST_F(SliceTest, AMeterChangeMovesTheNextStart) {
  // 4/4 for two bars, then 3/4: bars start at 0, 1920, 3840, 5280, 6720.
  FakeContext host(480, {{1, 4, 2}, {3, 3, 2}});
  auto f = filterWith(test::notes({{0, 36}}, 960), &host);
  // The repetition from 3840 lasts 1920 ticks and runs past the bar line at 5280, so the next one
  // begins at the following bar line, 6720.
  EXPECT_EQ(times(render(*f, 0, 7000)), (std::vector<std::int32_t>{0, 1920, 3840, 6720}));
}

TEST_F(SliceTest, APatternThatScalesToNothingStillMovesOn) {
  // One tick per quarter makes a 4/4 bar four ticks long. A length of zero must not hold the
  // search for the next start in place, so starts still come at 0, 4 and 8.
  FakeContext host(1);
  auto f = filterWith(test::notes({{0, 36}}, 100, 960), &host);  // 100 ticks at 960 = 0 host ticks
  EXPECT_EQ(times(render(*f, 0, 11)), (std::vector<std::int32_t>{0, 4, 8}));
}

TEST_F(SliceTest, WithoutAHostNothingPlaysAndNothingHangs) {
  auto f = filterWith(test::notes({{0, 36}}, 960), nullptr);
  EXPECT_TRUE(render(*f, 0, 100000).empty());
  EXPECT_EQ(f->GetSlice(5)->LoopStartAt(100000, *f), 0);
  // The next start equals the one asked from, so rendering cannot count on stepping forward and
  // has to end by other means.
  EXPECT_EQ(f->GetSlice(5)->NextLoopStart(0, *f), 0);
  test::RecordingView view;
  f->GetSlice(5)->SetView(&view);
  f->GetSlice(5)->ShowPosition(5000);
  EXPECT_EQ(view.position, -1);
}

TEST_F(SliceTest, OffsetsClampVelocityAndKey) {
  // Keys are held to 0..127 but velocities to 1..127, because a MIDI note-on with velocity 0 means
  // note-off. For example 5 - 10 gives 1, and 120 + 20 gives 127.
  struct Case {
    std::uint8_t key, velocity;
    int keyOffset, velocityOffset;
    std::uint8_t outKey, outVelocity;
  } cases[] = {{60, 120, 0, 20, 60, 127}, {60, 5, 0, -10, 60, 1},       {120, 100, 10, 0, 127, 100},
               {3, 100, -5, 0, 0, 100},   {60, 100, 300, -300, 127, 1}, {36, 64, 2, 3, 38, 67}};
  for (const Case& c : cases) {
    FakeContext host(480);
    PatternSpec spec = test::notes({}, 960);
    spec.events = {{0, 0x99, c.key, c.velocity, 30}};
    auto f = filterWith(spec, &host);
    f->GetSlice(5)->SetKeyOffset(c.keyOffset);
    f->GetSlice(5)->SetVelocityOffset(c.velocityOffset);
    const auto ev = render(*f, 0, 10);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].data1, c.outKey) << int(c.key) << " " << c.keyOffset;
    EXPECT_EQ(ev[0].data2, c.outVelocity) << int(c.velocity) << " " << c.velocityOffset;
  }
}

TEST_F(SliceTest, SoundSettingsOfThePatternStayBehind) {
  FakeContext host(480);
  PatternSpec spec = test::notes({}, 960);
  // Bank select (0, 32), volume (7, 39) and pan (10, 42) are to be dropped with both their coarse
  // and fine numbers; modulation (1) and expression (11) are to pass.
  for (std::uint8_t c : {0, 7, 10, 32, 39, 42, 1, 11}) spec.events.push_back({10, 0xB9, c, 5, 0});
  // A program change, which would replace the sound chosen for the track, is dropped; the pitch
  // wheel after it passes.
  spec.events.push_back({20, 0xC9, 5, 0, 0});
  spec.events.push_back({30, 0xE9, 0, 0x50, 0});
  auto f = filterWith(spec, &host);
  DrumMap map;  // keys only: controller numbers keep theirs
  map.map[1] = 99;
  map.map[11] = 99;
  f->SetDrumMap(map);
  std::vector<int> passed;
  // Controllers are listed by number, below 128, and other kinds from 1000 up, so the two cannot
  // be confused in one list.
  for (const auto& e : render(*f, 0, 100)) passed.push_back(e.kind == mfx::MfxController ? e.data1 : 1000 + e.kind);
  EXPECT_EQ(passed, (std::vector<int>{1, 11, 1000 + mfx::MfxPitchWheel}));
}

TEST_F(SliceTest, PlayWhenMutedOverridesTheMute) {
  FakeContext host(480);
  auto f = filterWith(test::notes({{0, 36}}, 960), &host);
  f->GetSlice(5)->ApplyMute(true);
  EXPECT_EQ(render(*f, 0, 10).size(), 1u);  // the aftertouch that keeps the host fed
  EXPECT_EQ(render(*f, 0, 10)[0].kind, mfx::MfxKeyAftertouch);
  // The mute itself stays on; this flag alone brings the notes back.
  f->GetSlice(5)->SetPlayWhenMuted();
  EXPECT_EQ(render(*f, 0, 10)[0].kind, mfx::MfxNote);
}

TEST_F(SliceTest, NextAndPrevWrap) {
  test::TestTabrix f(dir.path());
  LoopSlice& s = *f.GetSlice(5);
  // Set names end in a backslash, and patterns in sub folders are named with one too, even though
  // the disk uses the platform's separator.
  EXPECT_EQ(s.Set(), "1.Bass Drum\\");
  EXPECT_EQ(s.Patterns(), (std::vector<std::string>{"01 A.mid", "02 B.mid"}));
  EXPECT_EQ(s.PatternName(), "01 A.mid");
  EXPECT_EQ(s.PatternTitle(), "01 A");
  // With two patterns, stepping back from the first lands on the last; the Next calls then pass
  // the end in the other direction.
  s.Prev();
  EXPECT_EQ(s.PatternName(), "02 B.mid");
  s.Next();
  EXPECT_EQ(s.PatternName(), "01 A.mid");
  s.Next();
  EXPECT_EQ(s.PatternName(), "02 B.mid");
  s.Next();
  EXPECT_EQ(s.PatternName(), "01 A.mid");
}

TEST_F(SliceTest, TheScanSortsSubFoldersInAndSkipsLinks) {
  const auto set = dir.path() / "Patterns" / "S";
  test::writePattern(set / "b.mid", test::notes({{0, 36}}, 960));
  test::writePattern(set / "a" / "z.mid", test::notes({{0, 36}}, 960));
  test::writePattern(set / "C.mid", test::notes({{0, 36}}, 960));
  // The link points at its own parent folder, so a scan that followed it would find the same files
  // again at every level.
  std::filesystem::create_directory_symlink(set, set / "loop");
  test::TestTabrix f(dir.path());
  f.GetSlice(0)->setPattern("S\\", std::nullopt, false);
  // Sorted by the whole relative name with upper case first: C, then a\z, then b.
  EXPECT_EQ(f.GetSlice(0)->Patterns(), (std::vector<std::string>{"C.mid", "a\\z.mid", "b.mid"}));
  f.GetSlice(0)->setPattern("S\\", "a\\z.mid", false);
  ASSERT_TRUE(f.GetSlice(0)->Pattern());
  EXPECT_EQ(f.GetSlice(0)->Pattern()->length, 960);
}

TEST_F(SliceTest, AnUnreadablePatternKeepsThePreviousData) {
  test::TestTabrix f(dir.path());
  // Written after the filter was made, so slice 5 has already listed this set without the file.
  std::ofstream(dir.path() / "Patterns" / "1.Bass Drum" / "03 junk.mid") << "not a MIDI file";
  LoopSlice& s = *f.GetSlice(5);
  s.setPattern("1.Bass Drum\\", "02 B.mid", false);
  // Moving to another set drops the old list; coming back reads the folder anew and finds the junk
  // file. It also makes the snare pattern the data that must survive.
  s.setPattern("2.Snare Drum\\", std::nullopt, false);  // rescans
  s.setPattern("1.Bass Drum\\", "03 junk.mid", false);
  s.setPattern("1.Bass Drum\\", "03 junk.mid", false);
  // The slice shows what it plays, and the file is named once.
  EXPECT_EQ(s.Set(), "2.Snare Drum\\");
  EXPECT_EQ(s.PatternName(), "01 A.mid");
  ASSERT_TRUE(s.Pattern());
  EXPECT_EQ(s.Pattern()->KeyRow(38), 0);  // still the snare pattern
  const std::string junk = (dir.path() / "Patterns" / "1.Bass Drum" / "03 junk.mid").string();
  // Two failed attempts at the same file leave one report.
  EXPECT_EQ(f.Reports(), std::vector<std::string>{"The pattern file \"" + junk + "\" cannot be read."});
}

// A slice that never read a pattern keeps the stored name (nothing plays); a missing set folder
// is said as well.
TEST_F(SliceTest, MissingFilesAndFoldersAreSaid) {
  test::TestTabrix f(dir.path());
  LoopSlice& s = *f.GetSlice(5);
  std::filesystem::remove_all(dir.path() / "Patterns");
  // f read its patterns before the folder went; g is made after and has nothing to fall back on.
  test::TestTabrix g(dir.path());
  EXPECT_EQ(g.GetSlice(5)->PatternName(), "");
  const auto reports = g.Reports();
  // One report for each of the six slices, since each looks for its own set.
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports[0],
            "The pattern folder \"" + (dir.path() / "Patterns" / "1.Bass Drum").string() + "\" cannot be read.");
  g.GetSlice(5)->setPattern("1.Bass Drum\\", "gone.mid", false);
  EXPECT_EQ(g.GetSlice(5)->PatternName(), "gone.mid");
  // Reports add up: the six folders, then the missing file.
  EXPECT_EQ(g.Reports().size(), 7u);
  // The filter made before keeps playing what it read.
  s.Next();
  EXPECT_EQ(s.PatternName(), "01 A.mid");
  ASSERT_TRUE(s.Pattern());
}

TEST_F(SliceTest, RandomFollowsTheSeededDraws) {
  for (int i = 0; i < 4; ++i)
    test::writePattern(dir.path() / "Patterns" / "R" / ("p" + std::to_string(i) + ".mid"), test::notes({{0, 36}}, 960));
  for (std::uint32_t seed : {1u, 7u, 12345u}) {
    test::TestTabrix f(dir.path());
    for (int i = 0; i < 6; ++i) {
      f.GetSlice(i)->ApplyMute(false);
      f.GetSlice(i)->setPattern("R\\", "p0.mid", false);
    }
    // A locked and a muted slice keep their pattern and, as the loop below assumes, use up no
    // draw: slice 3 gets the number that follows slice 0's.
    f.GetSlice(1)->ApplyLock(true);
    f.GetSlice(2)->ApplyMute(true);
    f.SeedRandom(seed);
    // A second generator with the same seed predicts the draws, so the number and order of calls
    // to it must mirror the filter's.
    CRand expect(seed);
    f.Random();
    for (int i = 0; i < 6; ++i) {
      std::string want = "p0.mid";
      if (i != 1 && i != 2) {
        // MulDiv rounds to nearest, so the result runs from 0 to 4 and the remainder folds 4 onto
        // 0: a draw of 20000 gives 2, and 32767 gives 4, hence p0.
        int r = MulDiv(expect.rand(), 4, 32767);
        // A draw that lands on the pattern already selected, index 0 here, is repeated once. The
        // second result stands even if it is 0 again.
        if (r % 4 == 0) r = MulDiv(expect.rand(), 4, 32767);
        want = "p" + std::to_string(r % 4) + ".mid";
      }
      EXPECT_EQ(f.GetSlice(i)->PatternName(), want) << seed << " slice " << i;
    }
  }
}

TEST_F(SliceTest, ThePlayCursorFollowsTheRepetition) {
  FakeContext host(480);
  auto f = filterWith(test::notes({{0, 36}}, 960), &host);
  test::RecordingView view;
  f->GetSlice(5)->SetView(&view);
  f->GetSlice(5)->ShowPosition(4000);
  // Tick 4000 lies in the third repetition, which began at 3840, so the view gets 160, counted in
  // host ticks like the span.
  EXPECT_EQ(view.position, 4000 - 3840);
  EXPECT_EQ(view.span, 1920);
  f->GetSlice(5)->ShowPosition(100);  // back again
  EXPECT_EQ(view.position, 100);
}

}  // namespace
}  // namespace zk::tabrix
