/*
 * Checks how a RhythmPattern gets its id and names, loads itself from the library and travels
 * through a byte stream. record() writes a pattern to bytes, which the tests read back, sometimes
 * after changing or cutting them. A factory pattern is written as a reference and gets its notes
 * from the database on reading, while an unsaved or user pattern carries them as a MIDI file
 * inside the record; inlineFlagOf tells the two apart. Temporary ids come from one counter that
 * patterns share, so the id tests reset it when they finish.
 */
#include "zk/accomp/library/rhythm_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "library_fixture.h"
#include "pattern_test_util.h"
#include "zk/accomp/library/pattern_recordsets.h"

namespace zk::accomp {
namespace {

using test::Bytes;

Bytes record(const RhythmPattern& p) {
  Bytes b;
  ByteArrayStream s(b);
  EXPECT_TRUE(p.Write(s));
  return b;
}

bool hasSmf(const Bytes& b) {
  const Bytes mthd = {'M', 'T', 'h', 'd'};
  return std::search(b.begin(), b.end(), mthd.begin(), mthd.end()) != b.end();
}

std::int32_t inlineFlagOf(const RhythmPattern& p) {
  // The flag follows version, offset, length and the query record.
  Bytes q;
  // The length of the query record depends on its texts, so it is written on its own to measure
  // it; the flag then starts at 10 plus that size, low byte first.
  ByteArrayStream qs(q);
  p.query.Write(qs);
  Bytes r = record(p);
  const std::size_t at = 10 + q.size();
  return static_cast<std::int32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | r[at + 3] << 24);
}

NoteListEntry stroke(std::int32_t tick, int code) {
  NoteListEntry e;
  e.tick = tick;
  e.event.kind = mfx::MfxNote;
  e.event.data1 = static_cast<std::uint8_t>(code);
  e.event.data2 = 100;
  e.event.duration = 60;
  return e;
}

TEST(RhythmPatternIds, TemporaryIdsStayBelowEveryIdGiven) {
  RhythmPattern::ResetTemporaryCounterForTest();
  RhythmPattern a, b, c;
  EXPECT_LT(a.GetPatternId(), 0);
  EXPECT_LT(b.GetPatternId(), a.GetPatternId());
  EXPECT_LT(c.GetPatternId(), b.GetPatternId());
  // A negative id given from outside pulls the counter below it, so d cannot be handed an id that
  // is already taken. The positive 1234 further down leaves the counter alone.
  c.SetPatternId(-40);
  RhythmPattern d;
  EXPECT_LT(d.GetPatternId(), -40);
  const std::int32_t before = RhythmPattern::PeekTemporaryCounter();
  d.SetPatternId(1234);
  EXPECT_EQ(RhythmPattern::PeekTemporaryCounter(), before);
  EXPECT_EQ(d.GetPatternId(), 1234);
  // A copy keeps the other's id and takes none.
  RhythmPattern e(d);
  EXPECT_EQ(e.GetPatternId(), 1234);
  EXPECT_EQ(RhythmPattern::PeekTemporaryCounter(), before);
  // The counter never reaches 0 or wraps.
  d.SetPatternId(std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(RhythmPattern::PeekTemporaryCounter(), -1);
  RhythmPattern::ResetTemporaryCounterForTest();
}

TEST(RhythmPatternIds, PatternsMadeOnTwoThreadsNeverShareAnId) {
  std::vector<std::int32_t> ids[2];
  // Each thread appends to its own vector, so the id counter is the state they compete for.
  auto make = [&](int k) {
    for (int i = 0; i < 2000; ++i) {
      RhythmPattern p;
      ids[k].push_back(p.GetPatternId());
      // Setting an id 3 lower moves the counter from outside while the other thread draws from it.
      if (i % 100 == 0) p.SetPatternId(p.GetPatternId() - 3);
    }
  };
  std::thread t0(make, 0), t1(make, 1);
  t0.join();
  t1.join();
  std::vector<std::int32_t> all = ids[0];
  all.insert(all.end(), ids[1].begin(), ids[1].end());
  std::sort(all.begin(), all.end());
  // After sorting, equal ids would be neighbours, and the last id is the largest, so one
  // comparison covers the sign of the whole set.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_LT(all.back(), 0);
  RhythmPattern::ResetTemporaryCounterForTest();
}

TEST(MeterFromText, Table) {
  // Beats and beat value fall back to 4 separately, so x/2 keeps its 2 while -3/4 loses its beats.
  // Without a slash the 3 is not taken as beats either. The divisions equal the beat value in each
  // row.
  struct Case {
    const char* text;
    int beats, value, divisions;
  } cases[] = {{"", 4, 4, 4},    {"0/0", 4, 4, 4}, {"12/8", 12, 8, 8}, {"6/8", 6, 8, 8},
               {"3/4", 3, 4, 4}, {"3", 4, 4, 4},   {"x/2", 4, 2, 2},   {"-3/4", 4, 4, 4}};
  for (const auto& c : cases) {
    const Meter m = Meter::FromText(c.text);
    EXPECT_EQ(m, Meter(c.beats, c.value, c.divisions)) << c.text;
  }
}

TEST(RhythmPatternNames, PatternNameOfEmptyAndUnnamedLists) {
  RhythmPattern p;
  EXPECT_EQ(p.GetPatternName(), "");
  // A pattern with neither events nor a name has an empty name; the first event turns that into
  // NoName until SetName is called.
  p.notes.InsertEvent(stroke(0, 17));
  EXPECT_EQ(p.GetPatternName(), "NoName");
  p.SetName("Mine");
  EXPECT_EQ(p.GetPatternName(), "Mine");
  // Not a library pattern: every description is the name.
  for (int kind = 0; kind <= 4; ++kind) EXPECT_EQ(p.GetDescription(kind), "Mine");
}

using RhythmPatternDb = test::PatternLibrary;

TEST_F(RhythmPatternDb, LoadsAFactoryPatternWithItsAttributesAndDescriptions) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(117));
  EXPECT_EQ(p.GetPatternId(), 117);
  EXPECT_EQ(p.GetCodeName(), "S01_Folk Strum");
  EXPECT_EQ(p.GetCodeAndPatternName(), "S01_(Basic)");
  EXPECT_EQ(p.GetFullName(), "S01_Folk Strum_(Basic)");
  EXPECT_EQ(p.notes.GetName(), "S01_Folk Strum");
  EXPECT_EQ(p.notes.GetIdText(), "117");
  EXPECT_EQ(p.notes.GetMeter(), Meter(6, 8, 8));
  EXPECT_EQ(p.notes.events().size(), 6u);
  EXPECT_EQ(p.length, 1440);  // 6 strokes of 240 in 6/8: two bars of 720
  const char* expected[] = {
      "S01_Folk Strum [6/8, Even 8ths, strum, Medium]",         "S01_Folk Strum",
      "Folk Strum_S01 [6/8, Even 8ths, strum, Medium]",         "[strum, Even 8ths] S01_Folk Strum [6/8, Medium]",
      "S01_Folk Strum (Basic) [6/8, Even 8ths, strum, Medium]",
  };
  // Kind 1 is the bare code name, 2 puts the style name ahead of the code, 3 moves strum and Even
  // 8ths to the front, and 4 adds the pattern name.
  for (int kind = 0; kind <= 4; ++kind) EXPECT_EQ(p.GetDescription(kind), expected[kind]) << kind;

  // Without any attribute: no brackets.
  RhythmPattern plain;
  ASSERT_TRUE(plain.LoadById(121));
  EXPECT_EQ(plain.GetDescription(0), "02_Plain");
  EXPECT_EQ(plain.GetDescription(3), "02_Plain");
  EXPECT_EQ(plain.GetDescription(2), "Plain_02");
}

TEST_F(RhythmPatternDb, FactoryPatternTravelsByReferenceAndKeepsItsStoredLength) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(118));
  // Loading the row computes a length of its own; the value set here has to win over it after Read
  // has fetched the notes.
  p.length = 3000;  // a resized placement
  p.velocityOffset = -7;
  const Bytes r = record(p);
  EXPECT_FALSE(hasSmf(r));
  EXPECT_EQ(inlineFlagOf(p), 0);
  // r is kept unchanged as the reference; each stream gets its own copy to work on.
  Bytes copy = r;
  ByteArrayStream s(copy);
  RhythmPattern back;
  ASSERT_TRUE(back.Read(s));
  EXPECT_EQ(back.GetPatternId(), 118);
  EXPECT_EQ(back.length, 3000);
  EXPECT_EQ(back.velocityOffset, -7);
  EXPECT_EQ(back.styleName, "Folk Strum");
  EXPECT_EQ(back.patternName, "Push");
  EXPECT_EQ(back.number, 2);
  EXPECT_EQ(back.notes.events().size(), 8u);
  // A version other than 2 reads the same.
  copy = r;
  copy[0] = 7;
  ByteArrayStream s2(copy);
  RhythmPattern v7;
  ASSERT_TRUE(v7.Read(s2));
  EXPECT_EQ(v7.length, 3000);
  EXPECT_EQ(v7.notes.events().size(), 8u);
}

TEST_F(RhythmPatternDb, UnsavedAndUserPatternsTravelInline) {
  RhythmPattern unsaved;
  unsaved.notes.InsertEvent(stroke(0, 17));
  unsaved.notes.InsertEvent(stroke(480, 18));
  unsaved.SetName("Loose");
  unsaved.UpdateLength();
  RhythmPattern user;
  ASSERT_TRUE(user.LoadById(100005));
  EXPECT_EQ(user.GetPatternName(), "Mine");
  EXPECT_EQ(user.patternName, "Mine");
  EXPECT_EQ(user.number, 0);
  EXPECT_EQ(user.styleName, "");
  EXPECT_EQ(user.notes.events().size(), 3u);
  for (RhythmPattern* p : {&unsaved, &user}) {
    EXPECT_EQ(inlineFlagOf(*p), 1);
    Bytes r = record(*p);
    EXPECT_TRUE(hasSmf(r));
    r.push_back(0xEE);  // what follows the record stays unread
    ByteArrayStream s(r);
    RhythmPattern back;
    // Taken after back is built, since building a pattern draws an id from the counter.
    const std::int32_t counter = RhythmPattern::PeekTemporaryCounter();
    ASSERT_TRUE(back.Read(s));
    EXPECT_EQ(back.GetPatternId(), p->GetPatternId());
    EXPECT_EQ(back.notes.events().size(), p->notes.events().size());
    EXPECT_EQ(back.GetPatternName(), p->GetPatternName());
    EXPECT_EQ(back.length, p->length);
    EXPECT_EQ(s.remaining(), 1u);
    EXPECT_EQ(RhythmPattern::PeekTemporaryCounter(), counter);  // reading moves no counter
  }
}

TEST_F(RhythmPatternDb, MissingPatternsReadAsMissedAndTravelWithTheirEmptyFile) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(117));
  EXPECT_FALSE(p.LoadById(999));
  EXPECT_EQ(p.GetPatternName(), "Missed");
  EXPECT_TRUE(p.notes.IsEmpty());
  EXPECT_EQ(p.styleName, "");
  EXPECT_EQ(p.GetPatternId(), 117);  // the id of a missing row is not taken
  EXPECT_EQ(p.length, 720);          // one bar of the meter the list keeps
  // The id is still 117 but the notes are gone, so a reference would bring the old notes back on
  // reading. The record carries the empty file instead.
  EXPECT_EQ(inlineFlagOf(p), 1);
  Bytes r = record(p);
  EXPECT_TRUE(hasSmf(r));
  ByteArrayStream s(r);
  RhythmPattern back;
  EXPECT_TRUE(back.Read(s));
  EXPECT_TRUE(back.notes.IsEmpty());

  // A reference to a row that is gone: Missed and false.
  RhythmPattern ref;
  ASSERT_TRUE(ref.LoadById(118));
  Bytes byRef = record(ref);
  db.execute({"DELETE FROM Patterns WHERE PatternID=118"});
  ByteArrayStream s2(byRef);
  RhythmPattern gone;
  // The record itself is whole, so Read returns false without marking the stream as failed; a
  // caller can tell a missing row from damaged bytes.
  EXPECT_FALSE(gone.Read(s2));
  EXPECT_EQ(gone.GetPatternName(), "Missed");
  EXPECT_FALSE(StreamFailed(s2));
  // It keeps its id and is written back by reference, so a later read asks the library again.
  EXPECT_EQ(gone.GetPatternId(), 118);
  EXPECT_EQ(inlineFlagOf(gone), 0);
  EXPECT_EQ(record(gone), byRef);
}

TEST_F(RhythmPatternDb, UnreadableDataLeavesNoNotesOfThePreviousPattern) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(117));
  ASSERT_FALSE(p.notes.IsEmpty());
  for (std::int32_t id : {120, 121}) {  // Data NULL; Data not a file
    // The row exists, so the load succeeds and takes its id and style, and just the notes stay
    // empty. Loading 117 first makes any leftover notes show.
    EXPECT_TRUE(p.LoadById(id)) << id;
    EXPECT_TRUE(p.notes.events().empty()) << id;
    EXPECT_EQ(p.styleName, "Plain");
    EXPECT_EQ(p.GetPatternId(), id);
  }
  EXPECT_EQ(p.patternName, "Junk");
  // Ids of no database load nothing.
  EXPECT_FALSE(p.LoadById(-5));
  EXPECT_FALSE(p.LoadById(0));
  EXPECT_EQ(p.GetPatternId(), 121);
}

TEST_F(RhythmPatternDb, DatabaseErrorsAreReportedAndTheLoadFails) {
  test::MessageRecorder sink;
  auto* old = ui::setMessageSink(&sink);
  db.execute({"DROP VIEW IF EXISTS StylesTempoGroups"});
  db.execute({"DROP TABLE Meters"});
  RhythmPattern p;
  EXPECT_FALSE(p.LoadById(117));
  EXPECT_EQ(sink.texts.size(), 1u);
  // Without databases a factory id and a user id report one message each, which brings the total
  // to 3.
  SetLibraryDatabases(nullptr, nullptr);
  EXPECT_FALSE(p.LoadById(117));
  EXPECT_FALSE(p.LoadById(100005));
  EXPECT_EQ(sink.texts.size(), 3u);
  ui::setMessageSink(old);
}

TEST_F(RhythmPatternDb, BadRecordsAreRefusedWithoutCrashing) {
  RhythmPattern user;
  ASSERT_TRUE(user.LoadById(100005));
  const Bytes good = record(user);
  for (std::size_t cut = 0; cut < good.size(); cut += 5) {
    Bytes part(good.begin(), good.begin() + static_cast<long>(cut));
    ByteArrayStream s(part);
    RhythmPattern p;
    // The loop does not demand that a cut record is refused, only that a refusal leaves the stream
    // marked as failed.
    const bool ok = p.Read(s);
    if (!ok) { EXPECT_TRUE(StreamFailed(s)) << cut; }
  }
  // A query record the reader refuses.
  Bytes bad = good;
  bad[10] = 99;  // query version
  ByteArrayStream s(bad);
  RhythmPattern p;
  EXPECT_FALSE(p.Read(s));
  EXPECT_TRUE(StreamFailed(s));
  // A 255-byte name survives the trip.
  RhythmPattern named;
  named.notes.InsertEvent(stroke(0, 17));
  named.SetName(std::string(255, 'n'));
  Bytes r = record(named);
  ByteArrayStream rs(r);
  RhythmPattern back;
  ASSERT_TRUE(back.Read(rs));
  EXPECT_EQ(back.GetPatternName(), std::string(255, 'n'));
}

TEST(RhythmPatternRecord, AVersion2QueryInsideComesBackAsVersion5WithTheTempoFilterInPlace3) {
  RhythmPattern p;
  p.notes.InsertEvent(stroke(0, 17));
  Bytes r = record(p);
  auto put = [&](std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  };
  // The query starts after 10 bytes, and its 4-byte version and one array of ten 4-byte values
  // come before the filters. Place 8 is therefore at 54 + 32 = 86.
  constexpr std::size_t kQuery = 10, kFilters = kQuery + 4 + 40;
  put(kQuery, 2);
  put(kFilters + 4 * 8, 5);  // a version 2 record kept the tempo filter in place 8
  ByteArrayStream s(r);
  RhythmPattern back;
  ASSERT_TRUE(back.Read(s));
  // Reading swaps places 3 and 8, so place 8 ends up with the AnyValue that stood in 3.
  EXPECT_EQ(back.query.filterValue[3], 5);
  EXPECT_EQ(back.query.filterValue[8], AnyValue);
  const Bytes again = record(back);
  // Comparing the low byte is enough for a 5; place 3 of the filters is at 54 + 12 = 66.
  EXPECT_EQ(again[kQuery], 5);
  EXPECT_EQ(again[kFilters + 4 * 3], 5);
  EXPECT_EQ(back.notes.events().size(), 1u);
}

TEST_F(RhythmPatternDb, ReadWithAnOpenRecordsetFindsTheRow) {
  RhythmPattern p;
  ASSERT_TRUE(p.LoadById(118));
  Bytes r = record(p);
  CPatternsRecordSet rs(db);
  rs.Open();
  ByteArrayStream s(r);
  RhythmPattern back;
  // The test does not move rs to 118 beforehand, so Read has to find the row in it.
  ASSERT_TRUE(back.Read(s, &rs));
  EXPECT_EQ(back.patternName, "Push");
}

}  // namespace
}  // namespace zk::accomp
