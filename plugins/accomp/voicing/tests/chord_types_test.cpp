#include "zk/accomp/voicing/chord_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace zk::accomp {
namespace {

TEST(ChordTypeTable, Invariants) {
  const auto rows = ChordTypeTable::Rows();
  ASSERT_EQ(rows.size(), 69u);
  EXPECT_TRUE(rows[ChordTypeTable::kCount].Suffix().empty());
  std::set<std::tuple<int, int, int>> triples;
  int basics = 0;
  for (int i = 0; i < ChordTypeTable::kCount; ++i) {
    const ChordType& t = rows[static_cast<std::size_t>(i)];
    SCOPED_TRACE(testing::Message() << "row " << i << " '" << t.Suffix() << "'");
    EXPECT_FALSE(t.Suffix().empty());
    EXPECT_EQ(t.CommandId(), 20000 + 1000 * t.family + 100 * t.subGroup + t.number);
    EXPECT_GE(t.family, 1);
    EXPECT_LE(t.family, 5);
    EXPECT_GE(t.subGroup, 1);
    EXPECT_LE(t.subGroup, 4);
    EXPECT_GE(t.number, 1);
    const bool fresh = triples.insert({t.family, t.subGroup, t.number}).second;
    EXPECT_EQ(fresh, i != ChordTypeTable::kSingleNote);
    basics += t.basic;

    // Tones: the root 36 first, every degree one of the scale's, tones ending within the array.
    ASSERT_GE(t.ToneCount(), 1);
    ASSERT_LT(t.ToneCount(), ChordType::kMaxTones);
    EXPECT_EQ(t.tones[0], 36);
    EXPECT_EQ(t.degrees[0], 1);
    std::set<int> pitchClasses;
    for (int k = 0; k < t.ToneCount(); ++k) {
      pitchClasses.insert(t.tones[k] % 12);
      EXPECT_TRUE(std::set<int>({1, 3, 4, 5, 6, 7, 9, 11, 13}).count(t.degrees[k])) << t.degrees[k];
    }
    // Intervals ascending inside 1..11 and ended within the array.
    ASSERT_LT(t.IntervalCount(), ChordType::kMaxIntervals);
    for (int k = 0; k < t.IntervalCount(); ++k) {
      EXPECT_GE(t.intervals[k], 1);
      EXPECT_LE(t.intervals[k], 11);
      if (k > 0) { EXPECT_LT(t.intervals[k - 1], t.intervals[k]); }
    }
    // Templates: at least one, ascending, inside 36..64, chord tones only.
    ASSERT_GE(t.TemplateCount(), 1);
    for (int m = 0; m < t.TemplateCount(); ++m) {
      const int len = t.TemplateLength(m);
      ASSERT_GE(len, 1);
      ASSERT_LT(len, ChordType::kTemplateSize);
      for (int k = 0; k < len; ++k) {
        const int note = t.templates[m][k];
        EXPECT_GE(note, 36);
        EXPECT_LE(note, 64);
        EXPECT_TRUE(pitchClasses.count(note % 12)) << "template " << m << " note " << note;
        if (k > 0) { EXPECT_LT(t.templates[m][k - 1], note); }
      }
    }
  }
  EXPECT_EQ(basics, 10);

  std::vector<int> rootInBass;
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (rows[static_cast<std::size_t>(i)].rootInBass) rootInBass.push_back(i);
  EXPECT_EQ(rootInBass, (std::vector<int>{8, 9, 38, 66, 67}));
  std::vector<int> basic;
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (rows[static_cast<std::size_t>(i)].basic) basic.push_back(i);
  EXPECT_EQ(basic, (std::vector<int>{0, 2, 7, 36, 39, 41, 42, 58, 65, 66}));

  const ChordType& single = ChordTypeTable::Row(ChordTypeTable::kSingleNote);
  EXPECT_EQ(single.Suffix(), " ");
  EXPECT_EQ(single.CommandId(), 21101);
  EXPECT_EQ(single.ToneCount(), 1);
  // Spot checks against the written table: a few rows end to end.
  EXPECT_EQ(ChordTypeTable::Row(14).Suffix(), ".7[b9]");
  EXPECT_EQ(ChordTypeTable::Row(14).CommandId(), 21204);
  EXPECT_EQ(ChordTypeTable::Row(39).Suffix(), "m.7");
  EXPECT_EQ(ChordTypeTable::Row(57).CommandId(), 22306);
  EXPECT_EQ(ChordTypeTable::Row(60).TemplateCount(), 6);
  EXPECT_EQ(ChordTypeTable::Row(32).ToneCount(), 7);
}

TEST(ChordTypeTable, FindByIds) {
  struct Case {
    int family, subGroup, number, row;
  };
  const Case cases[] = {{1, 1, 1, 0},  {2, 1, 4, 39}, {1, 5, 1, 0}, {1, 2, 4, 14},   {5, 1, 1, 66},
                        {3, 1, 5, 62}, {1, 4, 3, 32}, {0, 0, 0, 0}, {65537, 1, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ChordTypeTable::FindByIds(c.family, c.subGroup, c.number), c.row);
  for (int i = 0; i < ChordTypeTable::kSingleNote; ++i) {
    const auto& t = ChordTypeTable::Row(i);
    EXPECT_EQ(ChordTypeTable::FindByIds(t.family, t.subGroup, t.number), i);
  }
}

TEST(ChordTypeTable, SharedSuffixesDifferInFamily) {
  for (auto [a, b] : {std::pair{32, 62}, std::pair{34, 63}}) {
    EXPECT_EQ(ChordTypeTable::Row(a).Suffix(), ChordTypeTable::Row(b).Suffix());
    EXPECT_EQ(ChordTypeTable::Row(a).family, 1);
    EXPECT_EQ(ChordTypeTable::Row(b).family, 3);
  }
}

// Held keys as semitones above the root, the root itself left out.
std::vector<std::int16_t> Above(int root, std::initializer_list<int> keys) {
  std::set<std::int16_t> s;
  for (int k : keys)
    if (const int d = ((k - root) % 12 + 12) % 12; d != 0) s.insert(static_cast<std::int16_t>(d));
  return {s.begin(), s.end()};
}

TEST(ChordTypeTable, KeyboardRowTest) {
  struct Case {
    std::initializer_list<int> keys;
    int row;
    bool match;
  };
  const Case cases[] = {
      {{60, 64, 70}, 2, true},   // C E Bb: ".7"
      {{60, 70}, 2, true},       // C Bb: third and fifth optional
      {{60, 63}, 36, true},      // C Eb: "m"
      {{60, 63}, 0, false},      // not major
      {{60}, 0, true},           // the root alone
      {{60, 64, 67}, 2, false},  // the seventh is required
      {{60, 64, 67, 69, 74}, 12, true},
      {{60, 64, 67, 69, 74}, 1, false},  // the ninth is not in ".6"
      {{60, 61, 64}, 0, false},          // a key below every interval
      {{60, 66}, 65, true},              // C Gb: "dim.7" with 3 and 9 optional
  };
  for (const auto& c : cases) {
    const auto semis = Above(60, c.keys);
    EXPECT_EQ(ChordTypeTable::Row(c.row).MatchIntervals(semis), c.match) << "row " << c.row;
  }
}

TEST(ChordTypeTable, SpellMember) {
  struct Case {
    int row;
    std::int16_t note;
    std::int32_t rootLetter, rootAccidental;
    NoteName want;
  };
  const Case cases[] = {
      {7, 60, 0, 1, NoteName{1, 6, 4}},     // the major seventh of C# at MIDI 60: B#4
      {0, 72, 4, 1, NoteName{1, 6, 5}},     // the major third of G#: B#
      {36, 66, 2, -1, NoteName{-1, 4, 5}},  // the minor third of Eb: Gb
      {14, 70, 5, 0, NoteName{-1, 6, 5}},   // the flat ninth of A: Bb
      {30, 69, 0, 0, NoteName{0, 5, 5}},    // the thirteenth of C: A
      {25, 65, 0, 0, NoteName{0, 3, 5}},    // the eleventh of C: F
      {0, 61, 0, 0, NoteName{1, 0, 5}},     // not a tone of C major: its sharp name
      {0, 64, 7, 0, NoteName{0, 2, 5}},     // no root letter: the letter still lies in 0..6
  };
  for (const auto& c : cases) {
    NoteName n;
    ChordTypeTable::Row(c.row).SpellMember(c.note, n, c.rootLetter, c.rootAccidental);
    SCOPED_TRACE(testing::Message() << "row " << c.row << " note " << c.note);
    EXPECT_EQ(n.letter, c.want.letter);
    EXPECT_EQ(n.accidental, c.want.accidental);
    EXPECT_EQ(n.octave, c.want.octave);
    EXPECT_EQ(n.MidiNote(), c.note);
  }
}

}  // namespace
}  // namespace zk::accomp
