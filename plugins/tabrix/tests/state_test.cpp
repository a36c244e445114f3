// The state stream: both forms byte for byte, the older versions, refused streams, loop files and
// the quick pads.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "state_bytes.h"
#include "test_util.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

using test::Bytes;
using test::TestTabrix;

// Indexed by slice, and the folder numbers run the other way: slice 0 plays from set 6 and slice 5
// from set 1.
const char* const kSets[6] = {"6.Perc3\\",       "5.Perc2\\",      "4.Perc1\\",
                              "3.Hi-Hat_Ride\\", "2.Snare Drum\\", "1.Bass Drum\\"};

// Writes the loop form (slices and drag length) or the project form, which adds the drum map, pads
// and settings. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
std::string save(Tabrix& f, bool loopForm) {
  std::string bytes;
  shared::CUniString s(bytes);
  EXPECT_EQ(f.saveTo(s, loopForm), com::S_OK);
  return bytes;
}

// The bytes are taken by value because the stream wants a string it may change; the caller's copy
// stays as it was for later comparisons.
com::HRESULT load(Tabrix& f, std::string bytes, bool loopForm, bool restart = false) {
  shared::CUniString s(bytes);
  return f.loadFrom(s, loopForm, restart);
}

// Binary mode keeps line-ending bytes as they are. A file that cannot be opened gives an empty
// string, so the comparison in the test fails instead of an exception being thrown.
std::string fileBytes(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZK_TEST_DATA_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The slices of the known filter, slice 0 first: set, name, mute, velocity and key offsets.
struct SliceSpec {
  const char* name;
  bool mute;
  int vel, key;
};
// Entry i goes with kSets[i]. Mute, velocity and key each differ from zero somewhere, and on
// different slices, so fields written in the wrong order or to the wrong slice change the bytes.
constexpr SliceSpec kKnown[6] = {{"05 Funk Basic.mid", true, 0, 0},   {"05 Funk Basic.mid", true, -5, 0},
                                 {"03 Pop Basic.mid", false, 0, 2},   {"01 Rock Basic.mid", false, 10, 0},
                                 {"01 Rock Basic.mid", false, 0, -3}, {"01 Rock Basic.mid", false, 0, 0}};

void makeKnown(Tabrix& f) {
  for (int i = 0; i < 6; ++i) {
    LoopSlice& c = *f.GetSlice(i);
    c.SelectPattern(kSets[i], std::string(kKnown[i].name));
    c.ApplyMute(kKnown[i].mute);
    c.SetVelocityOffset(kKnown[i].vel);
    c.SetKeyOffset(kKnown[i].key);
  }
}

// The word after the folder's zero says whether a drum map follows, and the last word whether
// settings follow. Both are 0 in the loop form, which leaves the slices and the drag length, 4 in
// a new filter.
Bytes knownLoop() {
  Bytes b;
  b.u32(7).text("Patterns\\").u32(0).u32(0).u32(6);
  for (int i = 0; i < 6; ++i) b.slice(kSets[i], kKnown[i].name, kKnown[i].mute, kKnown[i].vel, kKnown[i].key);
  return b.i32(4).u32(0);
}

// A filter on an empty data folder stores "Patterns\" as its folder; the files need not exist.
TEST(TabrixStateStream, GoldenLoopAndProjectForms) {
  // Braces are needed: with parentheses this line would declare a function instead of building a
  // filter.
  TestTabrix f{std::filesystem::path()};
  makeKnown(f);
  const std::string loop = save(f, true);
  EXPECT_EQ(loop, knownLoop().str());
  // The same bytes are also held in a data file, so a change made alike in the writer and in the
  // Bytes builder still shows.
  EXPECT_EQ(loop, fileBytes("known_loop.tbl"));

  DrumMap map;
  map.name = "Hats";
  map.map[42] = 44;
  f.SetDrumMap(map);
  f.SetOutput(2, 1);
  f.SetRemoteBase(48);
  f.SetMultiTrack(1);
  const std::string project = save(f, false);
  Bytes want;
  want.u32(7).text("Patterns\\").u32(0).u32(1).drumMap("Hats", {{42, 44}}).u32(6);
  for (int i = 0; i < 6; ++i) want.slice(kSets[i], kKnown[i].name, kKnown[i].mute, kKnown[i].vel, kKnown[i].key);
  // The playing loop is first stored into the current pad 0.
  want.i32(4).u32(1).u32(1).u32(1).u32(0).text(loop).u32(0).i32(48).i32(1).i32(2).i32(1);
  EXPECT_EQ(project, want.str());
  EXPECT_EQ(project, fileBytes("known_project.bin"));

  // The base stream is used just to count. Its total has to equal the size of the real output, so
  // the counting pass and the writing pass must take the same path through saveTo.
  shared::CUniStream counter;
  ASSERT_EQ(f.saveTo(counter, false), com::S_OK);
  EXPECT_EQ(counter.bytesWritten(), static_cast<std::int32_t>(project.size()));
}

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be filled before the filter is built, because a new filter takes its
    // default patterns from the files it finds then.
    test::makeDataFolder(dir.path());
    f = std::make_unique<TestTabrix>(dir.path());
  }
  std::unique_ptr<TestTabrix> fresh() { return std::make_unique<TestTabrix>(dir.path()); }
  std::vector<std::string> names(Tabrix& t) {
    std::vector<std::string> n;
    for (int i = 0; i < 6; ++i) n.push_back(t.GetSlice(i)->PatternName());
    return n;
  }
  // Declared before the filter, so it is destroyed after it: the folder outlives the filter that
  // uses it.
  test::TempDir dir;
  std::unique_ptr<TestTabrix> f;
};

TEST_F(StateTest, SaveThenLoadGivesTheSameState) {
  f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  f->GetSlice(0)->ApplyMute(false);
  f->GetSlice(2)->SetVelocityOffset(-20);
  f->GetSlice(3)->SetKeyOffset(7);
  f->SetDragLength(9);
  f->SetOutput(5, 2);
  f->SetRemoteBase(60);
  DrumMap map;
  map.name = "Mine";
  map.map[36] = 35;
  f->SetDrumMap(map);
  // Pad 2 is empty, so the edited loop plays on there while pad 0 keeps a copy. The pattern picked
  // next makes the two pads differ, and saving stores it into pad 2.
  f->SelectPad(2, false);
  f->GetSlice(4)->SelectPattern("2.Snare Drum\\", std::string("02 B.mid"));
  const std::string bytes = save(*f, false);

  auto g = fresh();
  ASSERT_EQ(load(*g, bytes, false), com::S_OK);
  // Saving the loaded filter again and comparing all the bytes covers each field the stream
  // carries. The checks below add what the bytes cannot show, such as the pattern's events having
  // been read.
  EXPECT_EQ(save(*g, false), bytes);
  EXPECT_EQ(names(*g), names(*f));
  EXPECT_EQ(g->GetSlice(5)->Pattern()->events.size(), f->GetSlice(5)->Pattern()->events.size());
  EXPECT_EQ(g->GetCurrentPad(), 2);
  EXPECT_EQ(g->PadEntries(), f->PadEntries());
  DrumMap got;
  g->GetDrumMap(got);
  EXPECT_EQ(got.name, "Mine");
  EXPECT_EQ(got.map[36], 35);
}

// Versions 1 to 6 as their writers laid them out.
TEST_F(StateTest, OlderVersionsLoad) {
  const char* sets[6] = {"1.Bass Drum\\", "2.Snare Drum\\", "3.Hi-Hat_Ride\\", "4.Perc1\\", "5.Perc2\\", "6.Perc3\\"};
  // The start shared by versions 1 to 3: version, folder, record count, then set and name with
  // 16-bit lengths. The first record's name can be set apart, which shows where that record lands.
  auto oldRecords = [&](std::uint32_t version, const char* first) {
    Bytes b;
    b.u32(version).text("C:\\Old\\Patterns\\").u32(6);
    for (int i = 0; i < 6; ++i) b.text16(sets[i]).text16(i == 0 ? first : "01 A.mid");
    return b;
  };
  // Version 1: the first old record goes to slice 5, the sixth to slice 0.
  {
    auto g = fresh();
    // A new filter already plays "01 A.mid" here. Another pattern is picked first, so that the
    // name found after loading must have come from the stream.
    g->GetSlice(0)->SelectPattern("6.Perc3\\", std::string("02 B.mid"));
    ASSERT_EQ(load(*g, oldRecords(1, "02 B.mid").str(), false), com::S_OK);
    EXPECT_EQ(g->GetSlice(5)->PatternName(), "02 B.mid");
    EXPECT_EQ(g->GetSlice(0)->PatternName(), "01 A.mid");
    EXPECT_EQ(g->GetSlice(0)->Set(), "6.Perc3\\");
  }
  // Versions 2 and 3: state words in the same order; mute, key and velocity as signed bytes.
  for (std::uint32_t version : {2u, 3u}) {
    auto g = fresh();
    g->GetSlice(0)->SelectPattern("6.Perc3\\", std::string("02 B.mid"));
    Bytes b = oldRecords(version, "02 B.mid");
    // The top byte is the velocity, the next one the key, and the low part the mute. 0x01FE0001
    // therefore gives velocity 1, key 0xFE = -2 and muted; 0x807F0000 gives velocity -128, key 127
    // and not muted.
    b.u32(0x01000000u | 0x00FE0000u | 1u);  // slice 5: muted, key -2, velocity +1
    b.u32(0x80000000u | 0x007F0000u);       // slice 4: key 127, velocity -128 (held at -127)
    for (int i = 2; i < 6; ++i) b.u32(0);
    // Version 2 ends after the state words and leaves the map as identity, so key 38 stays 38.
    // Version 3 adds a flag and a map that sends 38 to 40.
    if (version == 3) b.u32(1).drumMap("Old", {{38, 40}});
    ASSERT_EQ(load(*g, b.str(), false), com::S_OK) << version;
    EXPECT_TRUE(g->GetSlice(5)->IsMuted());
    EXPECT_EQ(g->GetSlice(5)->KeyOffset(), -2);
    EXPECT_EQ(g->GetSlice(5)->VelocityOffset(), 1);
    EXPECT_FALSE(g->GetSlice(4)->IsMuted());
    EXPECT_EQ(g->GetSlice(4)->KeyOffset(), 127);
    EXPECT_EQ(g->GetSlice(4)->VelocityOffset(), -127);
    EXPECT_FALSE(g->GetSlice(0)->IsMuted());  // a new filter mutes slice 0
    EXPECT_EQ(g->GetSlice(5)->PatternName(), "02 B.mid");
    EXPECT_EQ(g->GetSlice(0)->PatternName(), "01 A.mid");
    DrumMap map;
    g->GetDrumMap(map);
    EXPECT_EQ(map.map[38], version == 3 ? 40 : 38);
  }
  // Versions 4 to 6: slice records after the old ones, drag-out length, then the settings.
  for (std::uint32_t version : {4u, 5u, 6u}) {
    auto g = fresh();
    Bytes b;
    b.u32(version).text("Patterns\\").u32(0).u32(0).u32(6);
    for (int i = 0; i < 6; ++i) b.slice(kSets[i], i == 3 ? "02 B.mid" : "01 A.mid", i == 1, 0, 0);
    b.i32(8);
    // Version 4 stops at the drag length, 5 adds the pads and the current pad, and 6 adds the
    // remote base and multi-track. What a stream lacks keeps a new filter's value, such as remote
    // base 36.
    if (version >= 5) {
      Bytes pad;
      pad.u32(4).text("x").u32(0).u32(0).u32(6);
      for (int i = 0; i < 6; ++i) pad.slice(kSets[i], "02 B.mid", 0, 0, 0);
      pad.i32(2);
      b.u32(1).u32(1).u32(1).u32(1).text(pad.str()).u32(7);  // settings, store: pad 1; current pad 7
      if (version >= 6) b.i32(50).i32(1);
    }
    ASSERT_EQ(load(*g, b.str(), false), com::S_OK) << version;
    EXPECT_EQ(g->GetSlice(3)->PatternName(), "02 B.mid");
    EXPECT_TRUE(g->GetSlice(1)->IsMuted());
    EXPECT_FALSE(g->GetSlice(0)->IsMuted());
    EXPECT_EQ(g->GetDragLength(), 8);
    EXPECT_EQ(g->GetCurrentPad(), version >= 5 ? 7 : 0);
    // The current pad 7 has no entry of its own in the stream, and loading does not make one: the
    // count stays at the single pad 1.
    EXPECT_EQ(g->PadEntries().size(), version >= 5 ? 1u : 0u);
    EXPECT_EQ(g->GetRemoteBase(), version >= 6 ? 50 : 36);
    // Ten keys select the ten pads, so the highest is the base plus 9: 50 gives 59 and the default
    // 36 gives 45.
    EXPECT_EQ(g->GetRemoteHigh(), version >= 6 ? 59 : 45);
    EXPECT_EQ(g->GetMultiTrack(), version >= 6 ? 1 : 0);
    if (version >= 5) {
      g->SelectPad(1, false);  // pad 1 holds a version-4 loop
      EXPECT_EQ(g->GetSlice(0)->PatternName(), "02 B.mid");
      EXPECT_EQ(g->GetDragLength(), 2);
    }
  }
}

TEST_F(StateTest, BadStreamsFailAndChangeNothing) {
  f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  f->SetDragLength(3);
  f->SetOutput(4, 1);
  // Taken after the edits, so that a refused load that reset the filter to its defaults would show
  // as well as one that took over part of the stream. This save also stores the current pad, so
  // later saves can give the same bytes.
  const std::string before = save(*f, false);

  // This filter differs from f in pattern, drag length, output, drum map and current pad.
  // Whichever part a cut stream reaches before it ends, taking it over early would change f's
  // saved bytes.
  auto other = fresh();
  other->GetSlice(4)->SelectPattern("2.Snare Drum\\", std::string("02 B.mid"));
  other->SetDragLength(11);
  other->SetOutput(9, 3);
  DrumMap map;
  map.map[1] = 2;
  other->SetDrumMap(map);
  other->SelectPad(5, false);
  const std::string good = save(*other, false);

  // Everything but the set and the name is a valid version 7 stream with one slice, so the path is
  // the sole reason for refusing it.
  auto badSlice = [](const char* set, const char* name) {
    Bytes b;
    b.u32(7).text("Patterns\\").u32(0).u32(0).u32(1).slice(set, name, 0, 0, 0).i32(4).u32(0);
    return b.str();
  };
  std::vector<std::pair<std::string, std::string>> cases = {
      {"version 0", Bytes().u32(0).text("P\\").u32(0).str()},
      {"version 8", Bytes().u32(8).text("P\\").u32(0).u32(0).u32(0).u32(0).u32(0).str()},
      {"seven slice records",
       [] {
         Bytes b;
         b.u32(7).text("P\\").u32(0).u32(0).u32(7);
         for (int i = 0; i < 7; ++i) b.slice("1.Bass Drum\\", "01 A.mid", 0, 0, 0);
         return b.i32(4).u32(0).str();
       }()},
      {"set climbs out", badSlice("..\\..\\etc\\", "01 A.mid")},
      {"name climbs out", badSlice("1.Bass Drum\\", "sub\\..\\..\\x.mid")},
      {"absolute set", badSlice("\\etc\\", "passwd")},
      {"drive set", badSlice("C:\\Windows\\", "x.mid")},
      {"old record climbs out", Bytes().u32(1).text("P\\").u32(1).text16("../").text16("x").str()},
      {"folder longer than the stream", Bytes().u32(7).u32(0x7FFFFFF0u).raw("abc").str()},
      {"old count beyond the data", Bytes().u32(2).text("P\\").u32(0xFFFFFFFFu).text16("a").text16("b").str()},
      {"damaged drum map",
       Bytes().u32(3).text("P\\").u32(0).u32(1).u32(1).text("m").raw(std::string(127, '\x01')).str()},
  };
  // Each shorter prefix, from the empty stream to one byte short, has to be refused. This puts a
  // cut inside every length, string and word of the project form, and the next loop does the same
  // for the loop form.
  for (std::size_t n = 0; n < good.size(); ++n) cases.emplace_back("cut at " + std::to_string(n), good.substr(0, n));
  const std::string goodLoop = save(*other, true);
  for (std::size_t n = 0; n < goodLoop.size(); ++n)
    cases.emplace_back("loop cut at " + std::to_string(n), goodLoop.substr(0, n));

  for (const auto& [what, bytes] : cases) {
    for (bool loopForm : {false, true}) {
      EXPECT_EQ(load(*f, bytes, loopForm, true), com::E_FAIL) << what;
      EXPECT_EQ(save(*f, false), before) << what;
    }
  }
  // Each load above asked for a restart, but a refused one must not send the host a command. The
  // whole stream then loads, which shows that the cuts were what made the prefixes fail.
  EXPECT_TRUE(f->commands.empty());
  EXPECT_EQ(load(*f, good, false), com::S_OK);
  EXPECT_EQ(save(*f, false), good);
}

TEST_F(StateTest, OffsetsFromAStreamAreClamped) {
  Bytes b;
  // Two records are enough: a stream may hold fewer slices than the filter's six.
  b.u32(7).text("Patterns\\").u32(0).u32(0).u32(2);
  // Both offsets are held to -127..127, the same distance each way. INT32_MIN and -128 become
  // -127, while 400 and 128 become 127.
  b.slice(kSets[0], "01 A.mid", 0, INT32_MIN, 400).slice(kSets[1], "01 A.mid", 7, 128, -128);
  b.i32(4).u32(0);
  ASSERT_EQ(load(*f, b.str(), true), com::S_OK);
  EXPECT_EQ(f->GetSlice(0)->VelocityOffset(), -127);
  EXPECT_EQ(f->GetSlice(0)->KeyOffset(), 127);
  EXPECT_EQ(f->GetSlice(1)->VelocityOffset(), 127);
  EXPECT_EQ(f->GetSlice(1)->KeyOffset(), -127);
  EXPECT_TRUE(f->GetSlice(1)->IsMuted());  // any non-zero word mutes
}

TEST_F(StateTest, LoadLoopTakesOnlyTheSlicesAndTheDragLength) {
  auto other = fresh();
  other->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  other->GetSlice(0)->ApplyMute(false);
  other->SetDragLength(16);
  DrumMap map;
  map.map[36] = 50;
  other->SetDrumMap(map);
  other->SetOutput(3, 2);
  other->SetRemoteBase(70);
  other->SetMultiTrack(1);
  other->SelectPad(4, false);
  const std::string project = save(*other, false);

  // The filter stands on pad 1 and the project on pad 4, so a current pad taken over from the
  // stream would show.
  f->SelectPad(1, false);
  const auto pads = f->PadEntries();
  std::string copy = project;
  shared::CUniString in(copy);
  ASSERT_EQ(f->LoadLoop(in, false), com::S_OK);
  EXPECT_EQ(f->GetSlice(5)->PatternName(), "02 B.mid");
  EXPECT_FALSE(f->GetSlice(0)->IsMuted());
  EXPECT_EQ(f->GetDragLength(), 16);
  DrumMap got;
  f->GetDrumMap(got);
  EXPECT_EQ(got.map[36], 36);
  std::int32_t channel = 0, port = 0;
  f->GetOutput(channel, port);
  // Channel -1 and port 0 are what a filter has before SetOutput is called; the project's 3 and 2
  // must not arrive here.
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(port, 0);
  EXPECT_EQ(f->GetRemoteBase(), 36);
  EXPECT_EQ(f->GetMultiTrack(), 0);
  EXPECT_EQ(f->GetCurrentPad(), 1);
  EXPECT_EQ(f->PadEntries(), pads);

  // A loop file saved by SaveLoop reads back through LoadLoop.
  std::string loop;
  shared::CUniString out(loop);
  ASSERT_EQ(f->SaveLoop(out), com::S_OK);
  auto g = fresh();
  shared::CUniString back(loop);
  ASSERT_EQ(g->LoadLoop(back, false), com::S_OK);
  EXPECT_EQ(names(*g), names(*f));
}

TEST_F(StateTest, PadsKeepWhatWasPlayedOnThem) {
  const auto start = names(*f);
  test::RecordingView view;
  f->AddView(&view);
  f->SelectPad(3, true);
  EXPECT_EQ(names(*f), start);  // pad 3 was empty: the default loop keeps playing
  ASSERT_EQ(f->PadEntries().size(), 1u);
  EXPECT_EQ(f->PadEntries()[0].pad, 0u);
  // Pad 3 still plays the default loop, so saving what plays now gives the bytes pad 0 was stored
  // with.
  EXPECT_EQ(f->PadEntries()[0].data, save(*f, true));

  f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  f->SetDragLength(8);
  // Leaving pad 3 stores the new pattern and drag length 8 there, then pad 0 brings back the
  // default loop with length 4. Selecting pad 3 again shows that they were kept.
  f->SelectPad(0, true);
  EXPECT_EQ(names(*f), start);
  EXPECT_EQ(f->GetDragLength(), 4);
  f->SelectPad(3, true);
  EXPECT_EQ(f->GetSlice(5)->PatternName(), "02 B.mid");
  EXPECT_EQ(f->GetDragLength(), 8);
  // Each pair is the pad selected, then the pad left.
  EXPECT_EQ(view.pads, (std::vector<std::pair<int, int>>{{3, 0}, {0, 3}, {3, 0}}));
  EXPECT_TRUE(f->commands.empty());  // not playing
  // The view is local and the filter lives in the fixture, so it must be removed before the test
  // ends or the filter would keep a dangling pointer.
  f->RemoveView(&view);

  // Saved and loaded: every pad, the current pad and its loop.
  const std::string project = save(*f, false);
  auto g = fresh();
  ASSERT_EQ(load(*g, project, false), com::S_OK);
  EXPECT_EQ(g->GetCurrentPad(), 3);
  EXPECT_EQ(g->PadEntries(), f->PadEntries());
  EXPECT_EQ(g->GetSlice(5)->PatternName(), "02 B.mid");
  g->SelectPad(0, false);
  EXPECT_EQ(names(*g), start);

  // A store with count 0 empties the store.
  Bytes empty;
  empty.u32(7).text("P\\").u32(0).u32(0).u32(0).i32(4).u32(1).u32(1).u32(0).u32(0).i32(36).i32(0).i32(-1).i32(0);
  ASSERT_EQ(load(*g, empty.str(), false), com::S_OK);
  EXPECT_TRUE(g->PadEntries().empty());
}

// An empty, damaged or future pad is kept; selecting it leaves the slices as they are, and the
// rest of the state still loads.
TEST_F(StateTest, PadsThatDoNotReadAsALoopAreKeptAndDoNothing) {
  Bytes good;
  good.u32(7).text("P\\").u32(0).u32(0).u32(6);
  for (int i = 0; i < 6; ++i) good.slice(kSets[i], "02 B.mid", 0, 0, 0);
  good.i32(2).u32(0);
  // The first 22 bytes are the version, the folder "P\" with its length, and three words. The
  // record's leading word and the length of its set make 30, so the cut falls just before the
  // set's characters.
  const std::string cut = good.str().substr(0, 30);
  Bytes b;
  // This stream has no slice records, so the slices keep the patterns they had, and the names read
  // after loading are the ones every unreadable pad must leave alone.
  b.u32(7).text("P\\").u32(0).u32(0).u32(0).i32(4).u32(1).u32(1).u32(5);
  b.u32(1).text("").u32(2).text("garbage").u32(3).text(Bytes().u32(9).str()).u32(4).text(cut).u32(6).text(good.str());
  b.u32(0).i32(48).i32(0).i32(3).i32(1);
  ASSERT_EQ(load(*f, b.str(), false), com::S_OK);
  EXPECT_EQ(f->PadEntries().size(), 5u);
  EXPECT_EQ(f->GetRemoteBase(), 48);
  const auto start = names(*f);
  for (int pad : {1, 2, 3, 4}) {
    f->SelectPad(pad, false);
    EXPECT_EQ(names(*f), start) << pad;
    EXPECT_EQ(f->GetDragLength(), 4) << pad;
  }
  // Pad 6 comes after the unreadable ones in the stream; that it plays shows they did not disturb
  // the reading of the pads behind them.
  f->SelectPad(6, false);
  EXPECT_EQ(f->GetSlice(0)->PatternName(), "02 B.mid");
  EXPECT_EQ(f->GetDragLength(), 2);
}

// A pad switch swaps in a loop read when the pad was stored: the files are not read again.
TEST_F(StateTest, APadSwitchReadsNoFile) {
  f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  f->SelectPad(1, false);  // pad 0 holds "02 B.mid"
  f->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("01 A.mid"));
  const auto a = f->GetSlice(5)->Pattern();
  const std::string project = save(*f, false);
  auto g = fresh();
  ASSERT_EQ(load(*g, project, false), com::S_OK);
  // With the folder gone, any switch that went back to the disk would lose its pattern. The loop
  // covers both ways a pad gets its patterns: f stored them on a switch, g read them with the
  // state.
  std::filesystem::remove_all(dir.path() / "Patterns");
  for (Tabrix* t : {f.get(), g.get()}) {
    t->SelectPad(0, false);
    EXPECT_EQ(t->GetSlice(5)->PatternName(), "02 B.mid");
    ASSERT_NE(t->GetSlice(5)->Pattern(), nullptr);
    EXPECT_EQ(t->GetSlice(5)->Pattern()->events.size(), 2u);
    t->SelectPad(1, false);
    EXPECT_EQ(t->GetSlice(5)->PatternName(), "01 A.mid");
    EXPECT_EQ(t->GetSlice(5)->Pattern()->events.size(), a->events.size());
  }
}

std::string padData(Tabrix& t, std::uint32_t pad) {
  for (const auto& e : t.PadEntries())
    if (e.pad == pad) return e.data;
  // A word no saved loop equals, so a pad without an entry is told apart from one stored with no
  // bytes.
  return "none";
}

// A pad switch stores the playing loop into the pad it leaves only when something changed since
// that pad was stored or swapped in; whatever changed, the pad holds it afterwards.
TEST_F(StateTest, APadKeepsEveryChangeMadeWhileItPlayed) {
  struct Edit {
    const char* what;
    std::function<void(Tabrix&)> apply;
  };
  const Edit edits[] = {
      {"nothing", [](Tabrix&) {}},
      {"pattern", [](Tabrix& t) { t.GetSlice(4)->SelectPattern("2.Snare Drum\\", std::string("02 B.mid")); }},
      {"mute", [](Tabrix& t) { t.GetSlice(0)->ApplyMute(false); }},
      {"velocity", [](Tabrix& t) { t.GetSlice(2)->SetVelocityOffset(-9); }},
      {"key", [](Tabrix& t) { t.GetSlice(3)->SetKeyOffset(4); }},
      {"drag length", [](Tabrix& t) { t.SetDragLength(7); }},
      {"state word", [](Tabrix& t) { t.GetSlice(1)->SetState(1u | 3u << 16); }},
      {"velocity on another thread",
       [](Tabrix& t) { std::thread([&] { t.GetSlice(2)->SetVelocityOffset(12); }).join(); }},
      {"pattern played in place",
       [](Tabrix& t) {
         // Puts in a changed copy of the track under the same name. The saved bytes are equal
         // before and after, so what catches a lost change here is the pointer comparison at the
         // end of the loop.
         auto track = std::make_shared<CMidiTrack>(*t.GetSlice(5)->Pattern());
         track->events.clear();
         t.GetSlice(5)->SetPatternTrack(track);
       }},
  };
  for (const Edit& e : edits) {
    auto t = fresh();
    t->SelectPad(1, false);  // pad 0: the default loop
    t->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
    t->SelectPad(0, false);  // pad 1: "02 B.mid" on slice 5; pad 0 back
    t->SelectPad(1, false);
    // Both pads now match their stored copies, so the edit below is the one reason to store pad 0
    // again. A setter that failed to mark its change would lose it at the next switch.
    t->SelectPad(0, false);  // both pads as they were stored: nothing to store again
    const std::string before = save(*t, true);
    ASSERT_EQ(padData(*t, 0), before);

    e.apply(*t);
    const std::string edited = save(*t, true);
    const auto track = t->GetSlice(5)->Pattern();
    t->SelectPad(1, false);
    EXPECT_EQ(t->GetSlice(5)->PatternName(), "02 B.mid") << e.what;
    EXPECT_EQ(padData(*t, 0), edited) << e.what;
    t->SelectPad(0, false);
    EXPECT_EQ(save(*t, true), edited) << e.what;
    EXPECT_EQ(t->GetSlice(5)->Pattern(), track) << e.what;
  }
}

// A pattern changed in place on one pad keeps its name: the other pad still plays its own pattern
// of that name, and each pad keeps what played on it when it is left.
TEST_F(StateTest, APadPlaysItsOwnPatternOfASharedName) {
  auto t = fresh();
  const auto own = t->GetSlice(5)->Pattern();
  t->SelectPad(1, false);  // pad 0 stored; pad 1 starts from the same loop
  auto edited = std::make_shared<CMidiTrack>(*own);
  edited->events.clear();
  t->GetSlice(5)->SetPatternTrack(edited);
  // Names cannot tell the two tracks apart, so pointers are compared. The second round repeats the
  // switches once both pads have been stored and swapped in.
  for (int round = 0; round < 2; ++round) {
    t->SelectPad(0, false);
    EXPECT_EQ(t->GetSlice(5)->Pattern().get(), own.get()) << round;
    t->SelectPad(1, false);
    EXPECT_EQ(t->GetSlice(5)->Pattern().get(), edited.get()) << round;
  }
  EXPECT_EQ(t->GetSlice(5)->PatternName(), "01 A.mid");
}

// A pad whose slice had no pattern to read leaves the one that plays as it is; left again, the pad
// keeps that one.
TEST_F(StateTest, APadThatCouldNotTakeItsLoopKeepsWhatPlayed) {
  test::TempDir other;
  test::makeDataFolder(other.path());
  const auto perc3 = other.path() / "Patterns" / "6.Perc3";
  // Without these two files the set has no pattern, and slice 0 of the new filter starts with a
  // null one. The folder is a separate one because its files are changed.
  for (const char* name : {"01 A.mid", "02 B.mid"}) std::filesystem::remove(perc3 / name);
  auto t = std::make_unique<TestTabrix>(other.path());
  ASSERT_EQ(t->GetSlice(0)->Pattern(), nullptr);
  t->SelectPad(1, false);  // pad 0 stored without a pattern on slice 0
  test::writePattern(perc3 / "03 C.mid", test::notes({{0, 56}}, 960));
  test::writePattern(perc3 / "04 D.mid", test::notes({{240, 56}}, 960));
  // Picked on pad 1 after pad 0 was stored without a pattern. Going back to pad 0 therefore finds
  // nothing to swap in on slice 0, and "03 C.mid" plays on.
  ASSERT_TRUE(t->GetSlice(0)->SelectPattern("6.Perc3\\", std::string("03 C.mid")));
  t->SelectPad(0, false);
  EXPECT_EQ(t->GetSlice(0)->PatternName(), "03 C.mid");
  t->SelectPad(1, false);  // pad 0 stored with what played on it
  // With another pattern on pad 1, "03 C.mid" can come back just from pad 0, which took it when it
  // was left.
  ASSERT_TRUE(t->GetSlice(0)->SelectPattern("6.Perc3\\", std::string("04 D.mid")));
  t->SelectPad(0, false);
  EXPECT_EQ(t->GetSlice(0)->PatternName(), "03 C.mid");
}

// Pads read with a state play on their keys; one left again is stored in this version's form,
// as a pad stored by a switch is.
TEST_F(StateTest, PadsOfALoadedStatePlayAndAreStoredWhenLeft) {
  Bytes pad;
  pad.u32(4).text("x").u32(0).u32(0).u32(6);
  for (int i = 0; i < 6; ++i) pad.slice(kSets[i], "02 B.mid", 0, 0, 0);
  pad.i32(2);
  Bytes b;
  b.u32(7).text("Patterns\\").u32(0).u32(0).u32(6);
  for (int i = 0; i < 6; ++i) b.slice(kSets[i], "01 A.mid", 1, 0, 0);
  b.i32(4).u32(1).u32(1).u32(1).u32(1).text(pad.str()).u32(0).i32(36).i32(0).i32(-1).i32(0);
  ASSERT_EQ(load(*f, b.str(), false), com::S_OK);
  // Loading keeps the pad's bytes as they came, in the version 4 form. They are replaced by the
  // present form once the pad has played and been left, as the check against onPad1 shows.
  ASSERT_EQ(padData(*f, 1), pad.str());
  std::filesystem::remove_all(dir.path() / "Patterns");  // the pad's patterns were read with the state

  f->SelectPad(1, false);
  EXPECT_EQ(names(*f), std::vector<std::string>(6, "02 B.mid"));
  EXPECT_EQ(f->GetSlice(0)->Pattern()->events.size(), 2u);
  EXPECT_EQ(f->GetDragLength(), 2);
  const std::string onPad1 = save(*f, true);
  f->SelectPad(0, false);
  EXPECT_EQ(names(*f), std::vector<std::string>(6, "01 A.mid"));
  EXPECT_TRUE(f->GetSlice(0)->IsMuted());
  EXPECT_EQ(padData(*f, 1), onPad1);
  f->SelectPad(1, false);
  EXPECT_EQ(save(*f, true), onPad1);
}

// Pad keys played while the page stores pads and changes patterns (run under ThreadSanitizer).
TEST_F(StateTest, PadKeysWhileThePageWorks) {
  test::FakeContext host(480);
  // The host is a local object; the test holds a reference of its own so that the filter's release
  // is not the last one.
  host.AddRef();
  ASSERT_EQ(f->hostConnect(&host), com::S_OK);
  test::FakeQueue q;
  // Sets channel and port equal before play starts. The default channel is -1 with port 0, which
  // the player thread would count as torn.
  f->SetOutput(0, 0);
  for (int i = 0; i < 6; ++i) f->GetSlice(i)->ApplyMute(false);
  f->hostBeginPlay(0, &q);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread player([&] {
    test::FakeQueue in, out;
    std::int32_t t = 0;
    for (int i = 0; !stop.load(); ++i) {
      in.events.clear();
      out.events.clear();
      mfx::MfxEvent e;
      e.kind = mfx::MfxNote;
      e.time = t + 10;
      // The keys run from 36 to 45, one for each pad from 0 to 9 at the default base. Each block
      // of 480 ticks holds one of them, 10 ticks in, so pads switch on this thread while the other
      // one edits.
      e.data1 = static_cast<std::uint8_t>(36 + i % 10);
      e.data2 = 100;
      in.events.push_back(e);
      f->hostProcessEvents(t, t + 479, &in, &out);
      // Channel and port always come from one setting.
      for (const mfx::MfxEvent& o : out.events)
        if (o.channel != o.port) ++torn;
      t += 480;
      if (t > 1'000'000) t = 0;
    }
  });
  for (int i = 0; i < 60; ++i) {
    f->SelectPad(i % 10, true);
    f->GetSlice(i % 6)->OnPatternPicked(f->GetSlice(i % 6)->Set(), i % 2 ? "01 A.mid" : "02 B.mid");
    f->GetSlice((i + 1) % 6)->Next();
    // Channel and port are set as equal pairs, many times in a row. If the player could read one
    // from the old setting and one from the new, they would differ and be counted.
    for (int k = 0; k < 200; ++k) f->SetOutput(k % 16, k % 16);
    f->SetRemoteBase(36 + i % 3);
    save(*f, false);
  }
  // The player has to be joined before the count is read and play ends, since it uses the filter
  // until its loop stops.
  stop.store(true);
  player.join();
  EXPECT_EQ(torn.load(), 0);
  f->hostEndPlay(0, &q);
  f->hostDisconnect();
}

TEST_F(StateTest, ALiveRemoteKeyWhilePlayingRestartsTheHost) {
  test::FakeContext host(480);
  host.AddRef();
  ASSERT_EQ(f->hostConnect(&host), com::S_OK);
  test::FakeQueue q;
  f->hostBeginPlay(0, &q);
  test::FakeDataQueue in, out;
  // A note-on for key 36, the default remote base, which is the key of pad 0. It comes through the
  // live input, not through the song's events.
  mfx::MfxInputRecord on;
  on.setStatus(0x90);
  on.setData1(36);
  on.setData2(100);
  in.records.push_back(on);
  f->hostProcessMidiInput(&in, &out);
  EXPECT_EQ(f->commands, (std::vector<std::uint32_t>{98333, 98333}));
  // With instant set to 0 the same key during play must send no command. The earlier pair is
  // cleared first so that it is not counted again.
  f->SetInstant(0);
  f->commands.clear();
  f->hostProcessMidiInput(&in, &out);
  EXPECT_TRUE(f->commands.empty());
  f->hostDisconnect();
}

}  // namespace
}  // namespace zk::tabrix
