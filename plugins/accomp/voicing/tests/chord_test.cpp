/*
 * Checks how a Chord behaves in memory: its start state, lookup from menu ids, comparison,
 * transposing, respelling, sorting and copying. A chord is either a table chord, described by root
 * and type row, or a user chord, described by its own key list, and several operations treat the
 * two differently. The tests build one of each kind and pin down where the rules part. The last
 * tests cover the link from a chord's voicer to its parameter set and the limits of the key list.
 */
#include "zk/accomp/voicing/chord.h"

#include <gtest/gtest.h>

#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/core/param_sets.h"

namespace zk::accomp {
namespace {

NoteName N(std::int32_t letter, std::int32_t accidental, std::int16_t octave) {
  return NoteName{accidental, letter, octave};
}

// Sets root and position apart from the keys, with nothing forcing them to agree. The transpose
// test relies on this to place keys above the position.
Chord UserChord(std::initializer_list<std::int16_t> keys, NoteName root, NoteName position) {
  Chord c;
  c.SetUserChord();
  c.SetName("mine");
  for (auto k : keys) c.notes.Add(k);
  c.root = root;
  c.position = position;
  return c;
}

// Does nothing on a change notice; the tests here need only the set's address, to see which one a
// voicer is linked to.
class TestSet final : public CParamSet {
 public:
  TestSet() : CParamSet(CParamRegistry::Instance(), nullptr) {}

 protected:
  void OnParamChanged(std::int32_t) override {}
};

TEST(Chord, NewChordIsNoChord) {
  Chord c;
  EXPECT_TRUE(c.IsNoChord());
  EXPECT_FALSE(c.IsUserChord());
  EXPECT_EQ(c.GetRootText(), "NC");
  EXPECT_EQ(c.BassSuffix(), "");
  EXPECT_EQ(c.PositionStaffStep(), 0);
  EXPECT_EQ(c.type, 0);
  EXPECT_EQ(c.root.octave, Chord::kOctaveUnknown);
  EXPECT_EQ(c.bass.letter, kNoLetter);
  EXPECT_EQ(c.position.octave, 5);
  EXPECT_EQ(c.notes.count, 0);
  EXPECT_EQ(c.GetTypeText(), " ");
}

TEST(Chord, SetFromMenuIds) {
  struct Case {
    std::int32_t rootId, typeId;
    std::int32_t letter, accidental;
    std::int16_t row;
  };
  const Case cases[] = {
      {56008, 22104, 3, 1, 39},                            // F# "m.7"
      {56017, 21101, 7, 0, 0},                             // No Chord
      {56000, 21901, 0, 0, 0},                             // no such triple
      {56015, 21204, 6, -1, 14},                           // Bb ".7[b9]"
      {56000, 25101, 0, 0, 66},  {56000, 19000, 0, 0, 0},  // below every menu id
  };
  for (const auto& c : cases) {
    Chord ch;
    // Starts from another row, so that an expected row 0 proves the lookup stored it and did not
    // just leave the default.
    ch.SetType(5);
    ch.SetFromMenuIds(c.rootId, c.typeId);
    SCOPED_TRACE(c.typeId);
    EXPECT_EQ(ch.root.letter, c.letter);
    EXPECT_EQ(ch.root.accidental, c.accidental);
    EXPECT_EQ(ch.type, c.row);
  }
  Chord fsharp;
  fsharp.SetFromMenuIds(56008, 22104);
  EXPECT_EQ(fsharp.GetTypeText(), "m.7");
}

// User chords compare their keys in list order, so the same keys in another order differ. Table
// chords do compare the position and the bass.
TEST(Chord, IsEqual) {
  const Chord a = UserChord({40, 52, 64}, N(2, 0, 3), N(2, 0, 5));
  Chord b = UserChord({40, 52, 64}, N(2, 0, 3), N(6, 0, 5));
  b.SetName("other");
  b.SetType(12);
  EXPECT_TRUE(a.IsEqual(b));  // position, type and name are not compared
  const Chord reordered = UserChord({52, 40, 64}, N(2, 0, 3), N(2, 0, 5));
  EXPECT_FALSE(a.IsEqual(reordered));
  const Chord fewer = UserChord({40, 52}, N(2, 0, 3), N(2, 0, 5));
  EXPECT_FALSE(a.IsEqual(fewer));

  Chord t1;
  t1.SetFromMenuIds(56000, 21103);
  t1.position = N(4, 0, 5);
  Chord t2 = t1;
  EXPECT_TRUE(t1.IsEqual(t2));
  t2.position = N(2, 0, 5);
  EXPECT_FALSE(t1.IsEqual(t2));
  t2 = t1;
  t2.bass = N(2, 0, 3);
  EXPECT_FALSE(t1.IsEqual(t2));

  // A copy that differs only in its kind; the two kinds are unequal whichever side asks.
  Chord user = t1;
  user.SetUserChord();
  EXPECT_FALSE(user.IsEqual(t1));
  EXPECT_FALSE(t1.IsEqual(user));
}

TEST(Chord, TransposeKeepsTheChordInRange) {
  Chord table;
  table.SetFromMenuIds(56002, 21101);  // Db
  table.root.octave = 5;
  table.position = N(4, 0, 10);  // G10 = 127
  // The position is already at 127, so the move is cut to 0 and the root stays at 61. The
  // requested direction still decides the spelling, which turns Db into C#.
  table.Transpose(5);
  EXPECT_EQ(table.position.MidiNote(), 127);
  EXPECT_EQ(table.root.letter, 0);  // respelled C#5
  EXPECT_EQ(table.root.accidental, 1);
  EXPECT_EQ(table.root.octave, 5);

  Chord user = UserChord({40, 52, 64}, N(2, 0, 3), N(2, 0, 5));
  // The lowest key is 40, so the move is cut from -60 to -40 for the whole chord. That gives 0, 12
  // and 24, where limiting keys one by one would squeeze the intervals.
  user.Transpose(-60);
  EXPECT_EQ(user.notes.keys[0], 0);
  EXPECT_EQ(user.notes.keys[1], 12);
  EXPECT_EQ(user.notes.keys[2], 24);
  EXPECT_EQ(user.position.MidiNote(), 24);
  EXPECT_EQ(user.root.MidiNote(), 0);

  // Downward moves spell flats; an unvoiced position sets no limit.
  Chord down;
  down.SetFromMenuIds(56006, 21101);  // E
  down.root.octave = 5;
  down.Transpose(-3);
  EXPECT_EQ(down.root.letter, 1);
  EXPECT_EQ(down.root.accidental, -1);
  EXPECT_EQ(down.root.MidiNote(), 61);

  // A user chord whose keys lie above its position cannot be pushed past 127.
  Chord high = UserChord({100, 120}, N(4, 0, 8), N(4, 0, 8));
  // The position at 103 would allow the full 20, but key 120 leaves room for 7 only, so 100 moves
  // to 107 as well.
  high.Transpose(20);
  EXPECT_EQ(high.notes.keys[1], 127);
  EXPECT_EQ(high.notes.keys[0], 107);
}

// The suffix is empty when root and bass are the same note, judged by how they sound and not by
// how they are spelled.
TEST(Chord, BassSuffix) {
  Chord c;
  c.root = N(0, 0, 3);
  c.bass = N(0, 0, 3);
  EXPECT_EQ(c.BassSuffix(), "");
  c.bass = N(2, 0, 3);
  EXPECT_EQ(c.BassSuffix(), "/E");
  c.root = N(0, 1, 3);
  c.bass = N(2, -1, 3);
  EXPECT_EQ(c.BassSuffix(), "/E");
  c.bass = N(1, -1, 3);  // Db over C#: the same note
  EXPECT_EQ(c.BassSuffix(), "");
}

// Root C# becomes Db, bass Ab becomes G# and position F# becomes Gb. The pitches do not change, so
// a second call must lead back to the first spelling.
TEST(Chord, RespellEnharmonicTwiceRestores) {
  Chord c = UserChord({61, 66}, N(0, 1, 5), N(3, 1, 5));
  c.bass = N(5, -1, 4);
  const Chord before = c;
  c.RespellEnharmonic();
  EXPECT_EQ(c.root.letter, 1);
  EXPECT_EQ(c.bass.letter, 4);
  EXPECT_EQ(c.position.letter, 4);
  c.RespellEnharmonic();
  EXPECT_TRUE(c.root.IsEqual(before.root));
  EXPECT_TRUE(c.bass.IsEqual(before.bass));
  EXPECT_TRUE(c.position.IsEqual(before.position));

  Chord table;
  table.SetFromMenuIds(56001, 21101);
  table.position = N(3, 1, 5);
  table.RespellEnharmonic();
  EXPECT_EQ(table.position.letter, 3);  // a table chord's position is not respelled
}

TEST(Chord, PositionStaffStepAndSorting) {
  Chord c;
  c.SetFromMenuIds(56000, 21101);
  c.position = N(4, 0, 5);
  EXPECT_EQ(c.PositionStaffStep(), 2);
  c.SetType(ChordTypeTable::kSingleNote);
  EXPECT_EQ(c.PositionStaffStep(), 0);

  Chord d;
  d.SetFromMenuIds(56004, 22101);
  // The comparisons are strict, as a sort needs: equal roots are not less in either direction.
  EXPECT_TRUE(c.RootPitchClassLess(d));
  EXPECT_FALSE(d.RootPitchClassLess(c));
  Chord nc;
  EXPECT_FALSE(nc.RootPitchClassLess(c));  // No Chord sorts as C
  EXPECT_TRUE(c.TypeTextLess(d));          // " " before "m"
}

TEST(Chord, CopyRulesForTheVoicer) {
  // Declared before the chords, so the sets are destroyed after the voicers that point at them.
  TestSet setA, setB;
  Chord a;
  a.voicer.SetParamSet(&setA);
  a.voicer.rootNote = 48;
  a.SetFromMenuIds(56000, 21103);
  a.notes.Add(48);

  const Chord copy(a);  // the copy constructor copies the link too
  EXPECT_EQ(copy.voicer.params, &setA);
  EXPECT_EQ(copy.voicer.rootNote, 48);

  Chord b;
  b.voicer.SetParamSet(&setB);
  // The musical content, such as root note, type and keys, comes from the source. Taking its link
  // too would make this chord follow another owner's parameters.
  b = a;  // assignment keeps the target's link
  EXPECT_EQ(b.voicer.params, &setB);
  EXPECT_EQ(b.voicer.rootNote, 48);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.notes.count, 1);
}

TEST(ChordNotes, HighestLowestAndBounds) {
  ChordNotes n;
  // With no keys, the results are the lowest and highest possible notes, so a search over the keys
  // can start from them. Check the count before taking either as a real key.
  EXPECT_EQ(n.Highest(), 0);
  EXPECT_EQ(n.Lowest(), 127);
  for (std::int16_t k : {50, 40, 60, 41, 42, 43, 44}) EXPECT_TRUE(n.Add(k));
  EXPECT_FALSE(n.Add(70));
  EXPECT_EQ(n.count, 7);
  EXPECT_EQ(n.Highest(), 60);
  EXPECT_EQ(n.Lowest(), 40);
  ChordNotes bad;
  bad.count = 300;  // a damaged count copies no more than the list holds
  ChordNotes copy;
  copy = bad;
  EXPECT_EQ(copy.count, 7);
}

}  // namespace
}  // namespace zk::accomp
