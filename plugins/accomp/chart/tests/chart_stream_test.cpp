/*
 * Checks that a chord chart survives saving and loading, that damaged or out-of-range input is
 * refused or filtered, and that chords come in from and go out to MIDI files. Streams reach the
 * loader in two ways: saveWhole writes a chart filled through its own methods, while chartPart
 * lays the bytes out by hand so that a test can choose the format number, bad values or a cut. A
 * whole stream is a chart part followed by a pattern part, and both must be written and read in
 * that order on one stream. Library patterns are stored by id and fetched again through a resolver
 * during loading. The notice for missing patterns is shared by all charts, so the tests that set
 * it reset it at their end.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>

#include "chart_test_util.h"
#include "zk/accomp/core/smf.h"
#include "zk/shared/streams.h"

namespace zk::accomp {
namespace {

using test::Bytes;
using test::tableChord;
using test::userChord;

// Writes the low byte first, so 16 gives 10 00 00 00. The cast to unsigned comes before the shift,
// so a negative value is cut into its two's complement bytes.
void put32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// Low byte first as in put32; a length of -3 becomes FD FF.
void put16(Bytes& b, std::int16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
}
// A C major table chord in the int form.
void putChord(Bytes& b, int letter) {
  // Thirteen ints make 52 bytes; with the two 16-bit position fields that chartPart adds, a chord
  // record takes 56. The letter goes in twice, and the other values are the same for each chord.
  for (int v : {letter, 0, 4, 7, 0, 0, letter, 0, 5, 0, 1, 1, 1}) put32(b, v);
}

// The lists behind a hand-made chart part. The defaults alone make a chart that loads, so a test
// changes just the field it is about.
struct ChartParts {
  std::vector<std::pair<ChartPos, int>> chords = {{ChartPos(0, 0), 0}};
  std::vector<std::array<std::int32_t, 4>> meters = {{4, 4, 0, 4}};  // beats, value, measure, divisions
  std::vector<std::pair<std::int32_t, std::int32_t>> parts;
  std::vector<std::pair<std::int32_t, std::int32_t>> staffs = {{4, 4}};
  std::int16_t length = 16;
};

// Each list is preceded by its count, and the count comes from the list itself, so the result is
// well formed whatever the values are. A test that needs a wrong count or a short stream writes
// the bytes itself or cuts the result. The song length comes last, after the lists whose positions
// it limits.
Bytes chartPart(std::int32_t format, const ChartParts& c) {
  Bytes b;
  put32(b, format);
  put32(b, static_cast<std::int32_t>(c.chords.size()));
  for (const auto& [pos, letter] : c.chords) {
    putChord(b, letter);
    put16(b, pos.measure);
    put16(b, pos.slot);
  }
  put32(b, static_cast<std::int32_t>(c.meters.size()));
  for (const auto& m : c.meters)
    for (auto v : m) put32(b, v);
  put32(b, static_cast<std::int32_t>(c.parts.size()));
  for (const auto& [style, measure] : c.parts) {
    put32(b, style);
    put32(b, measure);
  }
  put32(b, static_cast<std::int32_t>(c.staffs.size()));
  for (const auto& [count, requested] : c.staffs) {
    put32(b, count);
    // The second staff number exists from format 13 on. Writing it for an older format would shift
    // the fields after it by four bytes.
    if (format >= 13) put32(b, requested);
  }
  put16(b, c.length);
  return b;
}

// Four zero ints: no pattern records, and nothing in the fields that follow them. A stream of a
// format with a pattern part needs these 16 bytes even when the chart has no patterns.
Bytes emptyPatternPart() {
  Bytes b;
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  return b;
}

// Save has to come before SavePatterns, as loadWhole reads the parts in that order. The checks are
// EXPECT and not ASSERT because ASSERT returns without a value, which a function returning Bytes
// can't do.
Bytes saveWhole(CChordChart& chart) {
  Bytes out;
  ByteArrayStream s(out);
  EXPECT_TRUE(chart.Save(s));
  EXPECT_TRUE(chart.SavePatterns(s));
  return out;
}

// The bytes are taken by value, so the stream works on its own copy and callers can pass constants
// and temporaries. If Load fails, the pattern part is not tried, since the stream position would
// mean nothing to it.
bool loadWhole(CChordChart& chart, Bytes bytes, PatternResolver* resolver = nullptr) {
  ByteArrayStream s(bytes);
  return chart.Load(s) && chart.LoadPatterns(s, resolver);
}

// Puts something into each list that expectSameChart compares. The golden file holds the saved
// bytes of exactly this chart, so a change here also calls for writing that file anew.
void fillSample(CChordChart& chart) {
  chart.SetChord(ChartPos(0, 0), tableChord(2, 36, 1));
  chart.SetChord(ChartPos(1, 2), userChord("user4", {50, 57, 62, 66}));
  Chord slash = tableChord(4, 2, -1);
  slash.bass.Set(6, -1);
  chart.SetChord(ChartPos(3, 0), slash);
  // Six divisions over measures 6 to 9. The pattern set below at slot 3 of measure 7 relies on
  // this, and its 720 ticks are one 3/4 measure at 240 per quarter.
  chart.ChangeMeter(6, Meter(3, 4, 6), 4);
  chart.AddPartMark(0);
  chart.AddPartMark(8);
  chart.SetLayoutStyle(2);
  chart.SetMeasuresPerStaff(0, 3);
  chart.SetStaffMeasureCount(1, 5);
  chart.SetLength(24);
  RhythmPattern first = test::notePattern(1920, 62);
  first.query.patternId = -2;  // temporary ids: the notes go inline
  chart.SetPatternAt(ChartPos(2, 0), first);
  RhythmPattern p = test::notePattern(720, 64);
  p.query.patternId = -3;
  // Negative, so that a reader losing the sign would be noticed.
  p.velocityOffset = -12;
  chart.SetPatternAt(ChartPos(7, 3), p);
  chart.carriedValue = 77;
  chart.carriedText1 = "first";
  chart.carriedText2 = "";
}

// The sizes are asserted before each walk because the loops test only the iterator of the first
// chart; with a shorter second list the other iterator would run past its end. A failed ASSERT
// leaves this function but not the test that called it.
void expectSameChart(const CChordChart& a, const CChordChart& b) {
  EXPECT_EQ(a.GetLength(), b.GetLength());
  ASSERT_EQ(a.Chords().size(), b.Chords().size());
  for (auto i = a.Chords().begin(), j = b.Chords().begin(); i != a.Chords().end(); ++i, ++j) {
    EXPECT_EQ(i->pos, j->pos);
    EXPECT_TRUE(i->chord.IsEqual(j->chord));
    EXPECT_EQ(i->chord.name, j->chord.name);
  }
  ASSERT_EQ(a.Meters().size(), b.Meters().size());
  for (auto i = a.Meters().begin(), j = b.Meters().begin(); i != a.Meters().end(); ++i, ++j) {
    EXPECT_EQ(i->measure, j->measure);
    EXPECT_TRUE(i->meter.IsEqual(j->meter));
  }
  ASSERT_EQ(a.Parts().size(), b.Parts().size());
  for (auto i = a.Parts().begin(), j = b.Parts().begin(); i != a.Parts().end(); ++i, ++j) {
    EXPECT_EQ(i->second, j->second);
    EXPECT_EQ(i->first.style, j->first.style);
  }
  ASSERT_EQ(a.Staffs().size(), b.Staffs().size());
  for (std::size_t k = 0; k < a.Staffs().size(); ++k) {
    EXPECT_EQ(a.Staffs()[k].measureCount, b.Staffs()[k].measureCount);
    EXPECT_EQ(a.Staffs()[k].requestedCount, b.Staffs()[k].requestedCount);
  }
  ASSERT_EQ(a.Patterns().size(), b.Patterns().size());
  for (auto i = a.Patterns().begin(), j = b.Patterns().begin(); i != a.Patterns().end(); ++i, ++j) {
    EXPECT_EQ(i->pos, j->pos);
    EXPECT_EQ(i->pattern.length, j->pattern.length);
    EXPECT_EQ(i->pattern.velocityOffset, j->pattern.velocityOffset);
    // Notes are compared by their number of events. Their content is covered where a test also
    // compares the saved bytes.
    EXPECT_EQ(i->pattern.notes.events().size(), j->pattern.notes.events().size());
  }
  EXPECT_EQ(a.carriedValue, b.carriedValue);
  EXPECT_EQ(a.carriedText1, b.carriedText1);
  EXPECT_EQ(a.carriedText2, b.carriedText2);
}

TEST(ChordChartStream, SavedChartReadsBackEqual) {
  CChordChart chart;
  fillSample(chart);
  const Bytes bytes = saveWhole(chart);
  CChordChart back;
  ASSERT_TRUE(loadWhole(back, bytes));
  EXPECT_EQ(back.GetFormat(), 16);
  expectSameChart(chart, back);
  // Saving the loaded chart again must give the same bytes, which also covers what expectSameChart
  // doesn't look at.
  EXPECT_EQ(saveWhole(back), bytes);
}

TEST(ChordChartStream, GoldenFormat16Chart) {
  const std::string path = std::string(ZK_CHART_TEST_DATA) + "/golden_format16.cht";
  CChordChart chart;
  fillSample(chart);
  const Bytes saved = saveWhole(chart);
  // With the variable set, the file is replaced by what this build writes and the comparison below
  // then holds by itself. Without it, the stored file is the reference, and a change in the
  // written layout shows as a difference.
  if (std::getenv("ZK_WRITE_GOLDEN")) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const Bytes golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(golden, saved);
  CChordChart back;
  ASSERT_TRUE(loadWhole(back, golden));
  expectSameChart(chart, back);
}

TEST(ChordChartStream, OlderFormats) {
  ChartParts parts;
  // The 9 never reaches a format 12 stream, as chartPart leaves it out. The loader has to take the
  // requested count from the measure count, hence the 3 expected below.
  parts.staffs = {{3, 9}, {3, 9}};
  CChordChart twelve;
  ASSERT_TRUE(loadWhole(twelve, [&] {
    Bytes b = chartPart(12, parts);
    Bytes p = emptyPatternPart();
    b.insert(b.end(), p.begin(), p.end());
    return b;
  }()));
  for (const auto& st : twelve.Staffs()) EXPECT_EQ(st.requestedCount, 3);

  // Format 8 has no pattern part: nothing after the chart part is read.
  Bytes eight = chartPart(8, parts);
  const std::size_t partEnd = eight.size();
  // Three stray bytes show whether the pattern loader touches the stream: the position has to stay
  // at the end of the chart part.
  eight.insert(eight.end(), {1, 2, 3});
  CChordChart old;
  // A pattern set beforehand shows that loading a format without patterns leaves none from the
  // earlier chart.
  old.SetPatternAt(ChartPos(1, 0), test::notePattern(960));
  ByteArrayStream s(eight);
  ASSERT_TRUE(old.Load(s));
  ASSERT_TRUE(old.LoadPatterns(s, nullptr));
  EXPECT_EQ(s.position(), partEnd);
  EXPECT_TRUE(old.Patterns().empty());
  EXPECT_EQ(old.GetLength(), 16);
}

TEST(ChordChartStream, MetersFromStreamsAreChecked) {
  ChartParts parts;
  // Only the first two entries may stay. The third repeats measure 5, where the earlier entry
  // wins; the others have a beat value of 0, 0 divisions, a beat value of 3 and 20 divisions. Bad
  // entries are dropped one by one and Load still succeeds, so measure 12 keeps the 3/4 that began
  // at measure 5.
  parts.meters = {{4, 4, 0, 4}, {3, 4, 5, 3}, {6, 8, 5, 6}, {4, 0, 8, 4}, {4, 4, 9, 0}, {5, 3, 10, 5}, {7, 8, 12, 20}};
  CChordChart chart;
  Bytes b = chartPart(16, parts);
  ByteArrayStream s(b);
  ASSERT_TRUE(chart.Load(s));
  ASSERT_EQ(chart.Meters().size(), 2u);
  EXPECT_TRUE(chart.GetMeasureMeter(5).IsEqual(Meter(3, 4, 3)));
  EXPECT_TRUE(chart.GetMeasureMeter(12).IsEqual(Meter(3, 4, 3)));
}

TEST(ChordChartStream, BrokenStreamsLeaveTheChartAsItWas) {
  CChordChart chart;
  chart.SetChord(ChartPos(5, 0), tableChord(6));
  ChartParts good;
  // With a length of 16 and four slots to a measure, measure 70 and slot 9 both lie outside the
  // song, which leaves one chord of the three once the whole stream loads.
  good.chords = {{ChartPos(0, 0), 1}, {ChartPos(70, 0), 2}, {ChartPos(2, 9), 3}};
  const Bytes whole = chartPart(16, good);

  // The cuts fall inside the format number, inside the first chord (8 bytes of format and count,
  // then 12 of its 56) and inside the final length. In the last case all the lists have been read,
  // so the loader must not change the chart before the length is in.
  for (std::size_t cut : {std::size_t{3}, std::size_t{20}, whole.size() - 1}) {
    Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    ByteArrayStream s(part);
    EXPECT_FALSE(chart.Load(s)) << cut;
    EXPECT_EQ(chart.GetLength(), 40);
    EXPECT_TRUE(chart.IsChordStart(ChartPos(5, 0)));
  }
  // The stream is complete here and just the length is below 1; that alone must fail the load and
  // leave the old chord in place.
  for (std::int16_t length : {std::int16_t{0}, std::int16_t{-3}}) {
    ChartParts bad = good;
    bad.length = length;
    Bytes b = chartPart(16, bad);
    ByteArrayStream s(b);
    EXPECT_FALSE(chart.Load(s));
    EXPECT_TRUE(chart.IsChordStart(ChartPos(5, 0)));
  }
  // A count beyond what the stream holds.
  Bytes huge;
  put32(huge, 16);
  // No bytes follow the count, so the loader has to fail rather than make room for that many
  // chords.
  put32(huge, 0x7FFFFFFF);
  ByteArrayStream hs(huge);
  EXPECT_FALSE(chart.Load(hs));

  // Positions outside the song are dropped.
  Bytes b = whole;
  ByteArrayStream s(b);
  ASSERT_TRUE(chart.Load(s));
  EXPECT_EQ(chart.Chords().size(), 1u);

  // A pattern part whose text runs past the end.
  Bytes patterns;
  put32(patterns, 0);
  put32(patterns, 5);
  // The text claims 1000 bytes and two follow. The load must fail without having overwritten the
  // text the chart already had.
  put32(patterns, 1000);
  patterns.insert(patterns.end(), {'a', 'b'});
  chart.carriedText1 = "kept";
  ByteArrayStream ps(patterns);
  EXPECT_FALSE(chart.LoadPatterns(ps, nullptr));
  EXPECT_EQ(chart.carriedText1, "kept");
}

// A paint lays out every measure of a staff it shows: a staff wider than a staff can show is
// refused with the reason, the chart as it was; one at the limit, in either format, loads.
TEST(ChordChartStream, StaffsTooWideToShowAreRefusedWithTheReason) {
  struct Case {
    std::int32_t format, count, requested;
  };
  const Case cases[] = {{16, 4, CChordChart::kMaxStaffMeasures},
                        {16, CChordChart::kMaxStaffMeasures + 1, 4},
                        {16, 4, 0x46440003},
                        {12, CChordChart::kMaxStaffMeasures, 0},
                        {12, CChordChart::kMaxStaffMeasures + 1, 0}};
  for (const Case& c : cases) {
    // The larger of the two counts decides, and the requested one matters only in formats that
    // store it. So 257 and 4 in format 16 is refused by its first count, while 256 in format 12
    // still fits.
    const bool fits = std::max(c.count, c.format >= 13 ? c.requested : 0) <= CChordChart::kMaxStaffMeasures;
    CChordChart chart;
    chart.SetChord(ChartPos(5, 0), tableChord(6));
    ChartParts parts;
    // The staff under test is the second one, behind an ordinary one, so checking only the first
    // staff wouldn't be enough.
    parts.staffs = {{4, 4}, {c.count, c.requested}};
    // Long enough for 4 + 256 measures, and different from the default 40, which tells a loaded
    // chart from an untouched one.
    parts.length = 600;
    Bytes b = chartPart(c.format, parts);
    ByteArrayStream s(b);
    EXPECT_EQ(chart.Load(s), fits) << c.format << " " << c.count << " " << c.requested;
    if (fits) {
      EXPECT_TRUE(chart.LoadRefusal().empty());
      EXPECT_EQ(chart.GetLength(), 600);
    } else {
      EXPECT_NE(chart.LoadRefusal().find("more than the 256 a staff can show"), std::string::npos)
          << chart.LoadRefusal();
      EXPECT_EQ(chart.GetLength(), 40);
      EXPECT_TRUE(chart.IsChordStart(ChartPos(5, 0)));
    }
  }
}

// At namespace scope so that the notice can count without capturing anything. The tests set it to
// 0 before each load they measure.
int g_missingShown = 0;

// Both patterns are saved as ids, and the notes come back from the resolver. The library knows 41
// but not 42, so one load covers both a found and a missing pattern.
TEST(ChordChartStream, LibraryPatternsThroughTheResolver) {
  SetMissingPatternsNotice([] { ++g_missingShown; });
  CChordChart chart;
  RhythmPattern known = test::notePattern(960, 60);
  known.SetPatternId(41);
  RhythmPattern lost = test::notePattern(960, 62);
  lost.SetPatternId(42);
  chart.SetPatternAt(ChartPos(0, 0), known);
  chart.SetPatternAt(ChartPos(2, 0), lost);
  chart.carriedText2 = "after";
  const Bytes bytes = saveWhole(chart);
  if (std::getenv("ZK_WRITE_GOLDEN")) {
    std::ofstream(std::string(ZK_CHART_TEST_DATA) + "/library_refs.cht", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  test::MapResolver resolver;
  // Length and key differ from the pattern that was saved, so the test can tell what comes from
  // the stream and what from the library.
  resolver.library[41] = test::notePattern(1920, 70);
  g_missingShown = 0;
  CChordChart back;
  ASSERT_TRUE(loadWhole(back, bytes, &resolver));
  EXPECT_EQ(g_missingShown, 1);
  ASSERT_EQ(back.Patterns().size(), 2u);
  EXPECT_EQ(back.Patterns().front().pattern.length, 960);  // the stored length stays
  EXPECT_FALSE(back.Patterns().front().pattern.notes.IsEmpty());
  EXPECT_EQ(back.Patterns().back().pattern.GetPatternName(), "Missed");
  // This text is stored behind the pattern records; reading it correctly shows that a missing
  // pattern didn't throw the reader off its place.
  EXPECT_EQ(back.carriedText2, "after");

  // The library fails at the start: every record is still read, the fields after them too.
  test::MapResolver down;
  // Begin now throws. The loader has to catch that, make no lookups at all and treat both patterns
  // as missing.
  down.failBegin = true;
  g_missingShown = 0;
  CChordChart again;
  ASSERT_TRUE(loadWhole(again, bytes, &down));
  EXPECT_EQ(down.lookups, 0);
  EXPECT_EQ(again.Patterns().size(), 2u);
  EXPECT_EQ(again.carriedText2, "after");
  // Two patterns are missing this time, yet the notice comes once for the load and not once per
  // pattern.
  EXPECT_EQ(g_missingShown, 1);
  SetMissingPatternsNotice(nullptr);
}

// A user-bank pattern the library lacked goes by reference like a library one: written inline it
// had neither notes nor a name and was dropped when read back.
TEST(ChordChartStream, MissedUserPatternsReadBack) {
  SetMissingPatternsNotice([] {});
  RhythmPattern lost = test::notePattern(960, 62);
  lost.SetPatternId(100007);
  lost.MarkMissed();
  CChordChart chart;
  chart.SetPatternAt(ChartPos(0, 0), test::notePattern(960, 60));
  chart.SetPatternAt(ChartPos(2, 0), lost);
  const Bytes once = saveWhole(chart);

  // An empty map, so each lookup fails and the pattern has to keep its id, its length and its
  // missed mark from the stream alone.
  test::MapResolver none;
  CChordChart back;
  ASSERT_TRUE(loadWhole(back, once, &none));
  ASSERT_EQ(back.Patterns().size(), 2u);
  const PatternEvent& e = back.Patterns().back();
  EXPECT_EQ(e.pos, ChartPos(2, 0));
  EXPECT_TRUE(e.pattern.missed);
  EXPECT_EQ(e.pattern.GetPatternId(), 100007);
  EXPECT_EQ(e.pattern.length, 960);
  EXPECT_EQ(saveWhole(back), once);

  test::MapResolver library;
  // The same saved bytes are read with a library that has the id: the missed mark must go and the
  // notes must be there.
  library.library[100007] = test::notePattern(480, 64);
  CChordChart found;
  ASSERT_TRUE(loadWhole(found, once, &library));
  ASSERT_EQ(found.Patterns().size(), 2u);
  EXPECT_FALSE(found.Patterns().back().pattern.missed);
  EXPECT_FALSE(found.Patterns().back().pattern.notes.IsEmpty());
  SetMissingPatternsNotice(nullptr);
}

// A pattern the library lacks keeps its id: saved, loaded and saved again it gives the same bytes,
// and once the library has it again the song finds it, for every chart of the fuzzer's corpus.
TEST(ChordChartStream, MissedPatternsStayLibraryReferences) {
  SetMissingPatternsNotice([] {});
  // Answers each id with the same notes, so two charts loaded through it can differ only by what
  // their streams held.
  struct Everything : PatternResolver {
    bool Resolve(std::int32_t id, RhythmPattern& p) override {
      p.notes = test::notePattern(480, 64).notes;
      p.SetPatternId(id);
      return true;
    }
  } everything;
  int missedSeen = 0, inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZK_CHART_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    test::MapResolver none;
    CChordChart lacking;
    // Corpus files that don't load have nothing to compare and are passed over; the counters at
    // the end make sure that some did load.
    if (!loadWhole(lacking, input, &none)) continue;
    ++inputs;
    for (const auto& e : lacking.Patterns()) missedSeen += e.pattern.missed;
    const Bytes once = saveWhole(lacking);
    CChordChart again;
    ASSERT_TRUE(loadWhole(again, once, &none));
    EXPECT_EQ(saveWhole(again), once);

    // One chart is loaded from the original file, the other from the save made while the library
    // lacked everything. Equal bytes show that the detour lost no reference.
    CChordChart direct, later;
    ASSERT_TRUE(loadWhole(direct, input, &everything));
    ASSERT_TRUE(loadWhole(later, once, &everything));
    EXPECT_EQ(later.Patterns().size(), direct.Patterns().size());
    EXPECT_EQ(saveWhole(later), saveWhole(direct));
  }
  // Without these two checks the test would pass on an empty folder, or on a corpus with no
  // missing patterns.
  EXPECT_GT(inputs, 0);
  EXPECT_GT(missedSeen, 0);
  SetMissingPatternsNotice(nullptr);
}

// ---- MIDI files

Bytes smf(std::uint16_t division, const Bytes& track) {
  // Builds a file with one track. MIDI files store numbers with the high byte first, unlike put32
  // above, so a division of 96 is written as 00 60.
  Bytes f = {'M',
             'T',
             'h',
             'd',
             0,
             0,
             0,
             6,
             0,
             0,
             0,
             1,
             static_cast<std::uint8_t>(division >> 8),
             static_cast<std::uint8_t>(division)};
  const auto n = static_cast<std::uint32_t>(track.size());
  f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  f.insert(f.end(), track.begin(), track.end());
  return f;
}

// Returns whatever chords the import put in the list; the tests see a failure as an empty or short
// list.
TickChordList import(const CChordChart& chart, const Bytes& file) {
  shared::MemoryFile f(file);
  TickChordList out;
  chart.ImportUserChords(f, out);
  return out;
}

TEST(ChordChartImport, ChordsFromMidiFiles) {
  // An 8-note chord at tick 96 (division 96), then a 2-note chord (running status).
  Bytes t = {0x60, 0x90, 40, 100};
  for (std::uint8_t k : {44, 47, 52, 56, 59, 64, 68}) t.insert(t.end(), {0x00, k, 100});
  t.insert(t.end(), {0x60, 40, 0});
  for (std::uint8_t k : {44, 47, 52, 56, 59, 64, 68}) t.insert(t.end(), {0x00, k, 0});
  t.insert(t.end(), {0x00, 0x90, 50, 90, 0x00, 53, 90, 0x30, 0x80, 50, 0, 0x00, 0xFF, 0x2F, 0x00});
  CChordChart chart;
  // The chart already uses "user3", so the imported chords have to be named from "user4" on.
  chart.SetChord(ChartPos(1, 0), userChord("user3"));
  const TickChordList chords = import(chart, smf(96, t));
  ASSERT_EQ(chords.size(), 2u);
  // Ticks are converted to 240 per quarter: 96 * 240 / 96 = 240, and the second chord at 192
  // becomes 480.
  EXPECT_EQ(chords[0].tick, 240);
  EXPECT_TRUE(chords[0].chord.IsUserChord());
  // Of the eight keys the lowest six stay, 40 to 59; 64 and 68 are dropped. The root is the lowest
  // key kept and the position the highest.
  EXPECT_EQ(chords[0].chord.notes.count, 6);
  EXPECT_EQ(chords[0].chord.notes.Highest(), 59);
  EXPECT_EQ(chords[0].chord.root.MidiNote(), 40);
  EXPECT_EQ(chords[0].chord.position.MidiNote(), 59);
  EXPECT_EQ(chords[0].chord.name, "user4");
  EXPECT_EQ(chords[1].chord.name, "user5");
  EXPECT_EQ(chords[1].tick, 480);
}

TEST(ChordChartImport, BadFilesGiveNoChords) {
  const Bytes chord = {0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
  CChordChart chart;
  // The same track with a good division gives one chord, so the empty results below come from the
  // header and not from the notes.
  EXPECT_EQ(import(chart, smf(96, chord)).size(), 1u);
  EXPECT_TRUE(import(chart, smf(0, chord)).empty());
  EXPECT_TRUE(import(chart, smf(0xE728, chord)).empty());  // SMPTE
  EXPECT_TRUE(import(chart, Bytes{'M', 'T', 'h', 'd', 0, 0}).empty());
  // A delta past the largest tick: the chords read so far.
  Bytes far = chord;
  // Removes the four bytes of the end-of-track event so that more events can follow; the last
  // insert brings its own.
  far.erase(far.end() - 4, far.end());
  // FF FF FF 7F is the largest delta, 268435455. At division 1 it is multiplied by 240 and no
  // longer fits in 32 bits, so only the chord at tick 0 remains.
  far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 62, 100, 0x10, 0x80, 62, 0});
  far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 62, 100, 0x10, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_EQ(import(chart, smf(1, far)).size(), 1u);
  // Running status without a status byte at the start.
  EXPECT_TRUE(import(chart, smf(96, Bytes{0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00})).empty());
}

struct Note {
  std::uint32_t tick;
  std::uint8_t status, key, velocity;
};

// The channel events of the last track with absolute ticks.
std::vector<Note> notesOf(const Bytes& file) {
  shared::MemoryFile f(file);
  CUniFile s(&f);
  SmfHeader h;
  EXPECT_EQ(SmfReadStream(h, s), kSmfOk);
  std::vector<Note> out;
  const SmfTrack* t = SmfLastTrack(h);
  if (!t) return out;
  std::uint32_t pos = 0, tick = 0;
  std::uint8_t running = 0;
  const auto data = t->bytes();
  while (pos < data.size()) {
    // The delta is added before the event is looked at, so the time of events that are not kept,
    // such as meta events, still counts for the notes after them.
    tick += SmfReadVarLen(data, pos);
    MidiShortMsg m;
    if (!SmfParseEvent(data, pos, m, running)) break;
    // The mask removes the channel, so notes of each channel are taken.
    if ((m.status & 0xF0) == 0x90 || (m.status & 0xF0) == 0x80) out.push_back(Note{tick, m.status, m.data1, m.data2});
  }
  return out;
}

TEST(ChordChartExport, VoicesLimitedByTheStrumSetting) {
  test::FakeOwner owner;
  // The voicing has six notes and the setting allows four, so four note-ons at 90 and four
  // note-offs at tick 960 are expected, eight events in all.
  owner.params.SetValue(kParamNormalStrumVoices, 4, false);
  owner.params.SetValue(kParamChordNotesVelocity, 90, false);
  CChordChart chart(&owner);
  Chord c = tableChord(0);
  owner.VoiceChord(c);
  ASSERT_EQ(c.notes.count, 6);
  Bytes out;
  ByteArrayStream s(out);
  ASSERT_TRUE(chart.ExportChordsAsMidi(s, TickChordList{{c, 0}}));
  const auto notes = notesOf(out);
  ASSERT_EQ(notes.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(notes[i].status, 0x90);
    EXPECT_EQ(notes[i].velocity, 90);
    EXPECT_EQ(notes[i + 4].status, 0x80);
    EXPECT_EQ(notes[i + 4].tick, 960u);
  }

  // FakeOwner lowers the velocity by the voice index, so the second voice gets 90 - 1 = 89.
  // Duration 3 is expected to last 240 ticks, which puts the note-offs at 480 + 240 = 720.
  owner.params.SetValue(kParamChordNotesBalanced, 1, false);
  owner.params.SetValue(kParamChordNotesDuration, 3, false);
  out.clear();
  ByteArrayStream s2(out);
  ASSERT_TRUE(chart.ExportChordsAsMidi(s2, TickChordList{{c, 480}}));
  const auto balanced = notesOf(out);
  ASSERT_EQ(balanced.size(), 8u);
  EXPECT_EQ(balanced[1].velocity, 89);
  EXPECT_EQ(balanced[0].tick, 480u);
  EXPECT_EQ(balanced[4].tick, 480u + 240u);
}

TEST(ChordChartModel, SavesHoldTheReaderSide) {
  // A save while another thread edits never writes a torn list: every saved part reads back.
  CChordChart chart;
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The measure stays below 40 and the slot below 4, so each edit falls inside a new chart's
      // song.
      chart.SetChord(ChartPos(i % 40, i % 4), tableChord(i % 7));
      chart.ClearChordAt(ChartPos((i + 3) % 40, (i + 1) % 4));
    }
  });
  for (int i = 0; i < 50; ++i) {
    Bytes b;
    ByteArrayStream s(b);
    ASSERT_TRUE(chart.Save(s));
    CChordChart back;
    ByteArrayStream r(b);
    ASSERT_TRUE(back.Load(r));
  }
  // The flag is set before the join, or the loop would never end. The thread uses the chart and
  // the flag of this function, so it has to finish before they go out of scope.
  stop = true;
  editor.join();
}

}  // namespace
}  // namespace zk::accomp
