// Label bank contents, typed labels and names, the velocity edit and bank announcements.
#include "zk/accomp/library/pattern_bank.h"

#include <gtest/gtest.h>

#include <atomic>

#include "library_fixture.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp::test {
namespace {

// Keeps the order of the list, so the tests can check sorting as well as content.
std::vector<std::int32_t> idsOf(const std::vector<RhythmPattern>& list) {
  std::vector<std::int32_t> ids;
  for (const auto& p : list) ids.push_back(p.GetPatternId());
  return ids;
}

using PatternBank = PatternLibraryWithMessages;

TEST_F(PatternBank, LabelBankListsFactoryThenUserPatternsAndSkipsDanglingRows) {
  // This pattern is added after 100005 is already in the user file, and its membership row is also
  // inserted after that one. Finding it first in the bank shows that the order does not come from
  // insertion.
  db.execute({"INSERT INTO user.Patterns(PatternID, PName, Data) VALUES (100003, 'Early', ?)",
              {db::Value(patternData(2, 480))}});
  // memberships of the user file's patterns, one naming a pattern that is gone, one a missing factory pattern
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 2), (100003, 2), (100777, 2), (555, 2), (100005, 9)"});

  auto home = FillLabelBank(2);
  auto ids = idsOf(home);
  // Four remain: 117, 118, 100003 and 100005. The rows for 100777 and 555 name patterns that don't
  // exist and are dropped, and the row for label 9 belongs to another bank.
  ASSERT_EQ(ids.size(), 4u);
  // The two factory patterns are compared as a set, so their order among themselves is left open.
  // What is fixed is that they come before the user patterns.
  EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.begin() + 2), (std::set<std::int32_t>{117, 118}));
  EXPECT_EQ(ids[2], 100003);
  EXPECT_EQ(ids[3], 100005);
  EXPECT_EQ(home[3].GetPatternName(), "Mine");
  EXPECT_FALSE(home[3].notes.events().empty());

  EXPECT_EQ(idsOf(FillLabelBank(1)), (std::vector<std::int32_t>{118}));
  EXPECT_TRUE(FillLabelBank(42).empty());
  // Dangling memberships and an unknown label are skipped without telling the user.
  EXPECT_TRUE(sink.texts().empty());
}

TEST_F(PatternBank, CopiedUserPatternCarriesItsNotesInline) {
  // The last argument is an empty song lookup, which is enough here because none of the ids is
  // negative. 100777 has no row and is left out, while the others keep the order asked for.
  auto list = CollectBankPatterns({118, 100005, 100777}, 2, {});
  ASSERT_EQ(idsOf(list), (std::vector<std::int32_t>{118, 100005}));

  db::Blob block;
  ByteArrayStream out(block);
  ASSERT_TRUE(list[1].Write(out));
  // the pattern is gone from the user file before the paste: the block still has it whole
  db.execute({"DELETE FROM user.Patterns WHERE PatternID=100005"});
  // A second stream over the same block starts reading at its beginning, where the first one began
  // to write.
  ByteArrayStream in(block);
  RhythmPattern pasted;
  ASSERT_TRUE(pasted.Read(in));
  EXPECT_EQ(pasted.GetPatternId(), 100005);
  EXPECT_EQ(pasted.notes.events().size(), list[1].notes.events().size());
  EXPECT_FALSE(pasted.notes.events().empty());
}

TEST_F(PatternBank, SongPatternsComeFromTheSongButNeverFromALabelBank) {
  // Counts the calls to the lookup, to show which ids are sent to the song and which go to the
  // library.
  int asked = 0;
  auto song = [&](std::int32_t id) -> std::optional<RhythmPattern> {
    ++asked;
    if (id != -7) return std::nullopt;
    RhythmPattern p;
    p.SetPatternId(-7);
    return p;
  };
  // Both negative ids are looked up, which makes two calls. -7 is found, -8 is not and is dropped
  // quietly, and 117 comes from the library without asking the song.
  EXPECT_EQ(idsOf(CollectBankPatterns({-7, -8, 117}, kSongWorkBank, song)), (std::vector<std::int32_t>{-7, 117}));
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(sink.texts().empty());

  asked = 0;
  // In a label bank, here 1, a negative id is rejected before the lookup runs, so asked stays at
  // 0. The message is reported, and the remaining ids are still collected.
  EXPECT_EQ(idsOf(CollectBankPatterns({-7, 117}, 1, song)), (std::vector<std::int32_t>{117}));
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_NE(sink.texts()[0].find("m_BankID>0 && PatID<0"), std::string::npos);
}

TEST_F(PatternBank, MembershipsAddOnceRemoveAndFollowTheBankDelete) {
  RhythmPattern factory;
  ASSERT_TRUE(factory.LoadById(117));
  EXPECT_EQ(AddPatternToLabelBank(1, factory), 117);
  EXPECT_EQ(AddPatternToLabelBank(1, factory), 117);  // a second drop of the same pattern
  // The second call returns the same id as the first but must not insert a second membership row.
  EXPECT_EQ(text("SELECT Count(*) AS V FROM PatternLabel WHERE LabelID=1 AND PatternID=117"), "1");

  // a song pattern is saved into the user file first, then joins the bank
  RhythmPattern song;
  // Only the notes are copied, so the new pattern keeps the negative id it was built with. That id
  // makes it a song pattern that has to be saved before it can join.
  song.notes = factory.notes;
  song.SetName("Song Groove");
  ASSERT_LT(song.GetPatternId(), 0);
  const std::int32_t saved = AddPatternToLabelBank(1, song, [](const std::string&, std::string&) { return true; });
  // Saving gives the pattern a new id in the user range, and the returned id is this new one, not
  // the negative one passed in.
  ASSERT_GE(saved, kFirstUserPatternId);
  auto gig = idsOf(FillLabelBank(1));
  // 118 was a member from the start, 117 was added above, and the saved pattern is the third. As a
  // user pattern it is listed last.
  ASSERT_EQ(gig.size(), 3u);
  EXPECT_EQ(std::set<std::int32_t>(gig.begin(), gig.begin() + 2), (std::set<std::int32_t>{117, 118}));
  EXPECT_EQ(gig[2], saved);

  RhythmPattern cancelled;
  cancelled.notes = factory.notes;
  cancelled.SetName("Song Groove");  // taken now: the name prompt is asked and cancelled
  // Cancelling the name prompt returns 0 instead of an id. The bank check after the removal below
  // also shows that no membership was added.
  EXPECT_EQ(AddPatternToLabelBank(1, cancelled, [](const std::string&, std::string&) { return false; }), 0);

  RemovePatternsFromLabelBank(1, {118, saved});
  EXPECT_EQ(idsOf(FillLabelBank(1)), (std::vector<std::int32_t>{117}));
  EXPECT_EQ(idsOf(FillLabelBank(2)).size(), 2u);  // other banks keep theirs

  // Deleting the bank takes its entry off the list and leaves the other bank in place.
  ASSERT_TRUE(DeleteLabelBank(1));
  auto banks = ListLabelBanks();
  ASSERT_EQ(banks.size(), 1u);
  EXPECT_EQ(banks[0].second, "Home");
}

TEST(BankCombo, SelectionAfterDeleteAndSteppingWrap) {
  // <SongWork>, <SongUsed>, Gig, Home, Create Bank... ; Home (3) deleted leaves 4 entries
  EXPECT_EQ(EntryAfterBankDelete(3, 4), 2);
  // In these cases the result is the smaller of the deleted index and count - 2, where count is
  // what remains after the delete. The last entry is Create Bank, so the selection stops just
  // before it: with 3 entries left, index 2 gives 1.
  EXPECT_EQ(EntryAfterBankDelete(2, 5), 2);
  EXPECT_EQ(EntryAfterBankDelete(2, 4), 2);
  EXPECT_EQ(EntryAfterBankDelete(2, 3), 1);

  struct Case {
    int count, selection;
    bool forward;
    int expected;
  };
  // Stepping wraps at both ends. A selection of -1 means none: forward starts at the first entry
  // and backward at the last, where plain arithmetic, (-1 - 1 + 5) % 5, would give 3. An empty
  // list stays at -1.
  const Case cases[] = {{5, 4, true, 0}, {5, 0, false, 4}, {5, -1, false, 4}, {5, -1, true, 0},
                        {5, 2, true, 3}, {5, 2, false, 1}, {1, 0, true, 0},   {0, -1, true, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.selection << " " << c.forward);
    EXPECT_EQ(StepSelection(c.count, c.selection, c.forward), c.expected);
  }
  // The first list holds what the bank has, the second what was dropped on it. Members and repeats
  // are removed, the order of first appearance is kept, and negative song ids pass through.
  EXPECT_EQ(PatternsToAdd({117, 118}, {118, 100005, 100005, 117, -3}), (std::vector<std::int32_t>{100005, -3}));
  EXPECT_TRUE(PatternsToAdd({117}, {117}).empty());
}

TEST(PatternLabelParse, NumbersAndNames) {
  struct Case {
    const char* typed;
    std::optional<std::int32_t> number;
    std::optional<std::string> name;
  };
  // Number and name are optional separately. The leading S may be missing, 00 means no number, and
  // text without digits is all name. "S07_()" gives an empty name, which differs from no name at
  // all. Only the outermost closing bracket is removed, so "a (b)" keeps its own.
  const Case cases[] = {
      {"S07_(Samba)", 7, "Samba"},    {"S07", 7, std::nullopt},    {"S00_(x)", std::nullopt, "x"},
      {"12_(Twelve)", 12, "Twelve"},  {"S07_()", 7, ""},           {"Sxyz", std::nullopt, "xyz"},
      {"S99999_(top)", 99999, "top"}, {"S05_(a (b))", 5, "a (b)"}, {"S3_(\"quoted\" 'too')", 3, "\"quoted\" 'too'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto edit = ParsePatternLabel(c.typed);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->number, c.number);
    EXPECT_EQ(edit->name, c.name);
  }
  // 99999 is the largest number accepted, so 100000 is refused. The long digit string does not fit
  // an integer type and has to be refused as well, not wrapped into range.
  for (const char* refused : {"", "S100000_(x)", "S99999999999999999999999_(x)", "S-3_(x)"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(ParsePatternLabel(refused));
  }
  auto longName = ParsePatternLabel("S01_(" + std::string(400, 'n') + ")");
  ASSERT_TRUE(longName && longName->name);
  // A long name is cut, not refused: 400 characters become 255.
  EXPECT_EQ(longName->name->size(), 255u);
}

TEST_F(PatternBank, TypedLabelRenamesAndRenumbersTheRow) {
  auto label = RenamePatternFromLabel(118, "S07_(Samba)");
  ASSERT_TRUE(label);
  EXPECT_NE(label->find("07_(Samba)"), std::string::npos);
  // Joins number and name into one string, so a single comparison covers both columns of the row.
  EXPECT_EQ(text("SELECT Number || ':' || PName AS V FROM main.Patterns WHERE PatternID=118"), "7:Samba");

  // 00 carries no number, so the row keeps its 7 while the name changes. The quote and the SQL
  // text in the name have to arrive as plain characters.
  ASSERT_TRUE(RenamePatternFromLabel(118, "S00_(x\" OR 1=1 --)"));
  EXPECT_EQ(text("SELECT Number || ':' || PName AS V FROM main.Patterns WHERE PatternID=118"), "7:x\" OR 1=1 --");
  // If the typed text had become part of the statement, OR 1=1 would have renamed the other rows
  // too.
  EXPECT_EQ(text("SELECT PName AS V FROM main.Patterns WHERE PatternID=117"), "Basic");

  // A number out of range, an empty label and an unknown id each return nothing. The query after
  // them shows that row 118 was not half changed.
  EXPECT_FALSE(RenamePatternFromLabel(118, "S100000_(big)"));
  EXPECT_FALSE(RenamePatternFromLabel(118, ""));
  EXPECT_FALSE(RenamePatternFromLabel(4242, "S01_(none)"));
  EXPECT_EQ(text("SELECT Number || ':' || PName AS V FROM main.Patterns WHERE PatternID=118"), "7:x\" OR 1=1 --");
}

TEST_F(PatternBank, BankRenameCleansRefusesEmptyAndClashingNames) {
  db.execute({"INSERT INTO user.Patterns(PatternID, PName) VALUES (100006, 'Taken_\"one\"')"});
  // Reads the stored name anew at each call, so each check sees the database and not the returned
  // result.
  auto name = [&] { return text("SELECT PName AS V FROM user.Patterns WHERE PatternID=100005"); };

  auto r = RenameBankPattern(100005, "my new-one");
  EXPECT_EQ(r.outcome, BankRename::Renamed);
  // Spaces and hyphens are turned into underscores before the name is stored, and the caller gets
  // the cleaned form back.
  EXPECT_EQ(r.name, "my_new_one");
  EXPECT_EQ(name(), "my_new_one");

  EXPECT_EQ(RenameBankPattern(100005, "").outcome, BankRename::Empty);
  EXPECT_EQ(name(), "my_new_one");

  // the clash check compares the name as a value: quotes in it change nothing
  EXPECT_EQ(RenameBankPattern(100005, "Taken \"one\"").outcome, BankRename::Clash);
  EXPECT_EQ(name(), "my_new_one");
  ASSERT_EQ(sink.texts().size(), 2u);
  EXPECT_EQ(sink.texts()[0], "Please enter non-empty name for the pattern");
  // The message shows the cleaned name, because that is the one compared with the other rows: the
  // typed space has become an underscore.
  EXPECT_EQ(sink.texts()[1], "Pattern 'Taken_\"one\"' already exists.\nPlease choose another name");

  EXPECT_EQ(RenameBankPattern(100005, "it's \"x\"").outcome, BankRename::Renamed);
  EXPECT_EQ(name(), "it's_\"x\"");
  // its own name again is no clash
  EXPECT_EQ(RenameBankPattern(100005, "it's \"x\"").outcome, BankRename::Renamed);
  // No row has this id, so there is nothing to rename, and the outcome tells this apart from a
  // clash or an empty name.
  EXPECT_EQ(RenameBankPattern(100999, "ghost").outcome, BankRename::Unchanged);
}

TEST(VelocityEdit, TypedNumberPlusStepHeldToRange) {
  struct Case {
    const char* text;
    std::int32_t step;
    std::int32_t value;
    bool rewrite;
  };
  // Results are held to -50..50, so -48 with a step of -10 stops at -50. The long rows exceed 32
  // bits in the text or once the step is applied, and must end at the near limit, not wrap to the
  // other sign. rewrite stays false where the text can stand as typed, including an empty field
  // and a leading space.
  const Case cases[] = {
      {"80", 0, 50, true},
      {"-48", -10, -50, true},
      {"3", 10, 8, true},
      {"0", 32767, 50, true},
      {"0", -32768, -50, true},
      {"2147483647", 32767, 50, true},
      {"-2147483648", -32768, -50, true},
      {"99999999999999999999999", 1, 50, true},
      {"-99999999999999999999999", 0, -50, true},
      {"12", 0, 12, false},
      {" -7", 0, -7, false},
      {"", 0, 0, false},
      {"abc", 1, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " step " + std::to_string(c.step));
    auto v = ApplyVelocityEdit(c.text, c.step);
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.rewrite, c.rewrite);
  }
}

// Records each announcement before running the optional reaction, so heard is already up to date
// if the reaction causes further broadcasts.
struct Bar : BankListener {
  std::function<void(int, std::int32_t)> onBroadcast;
  std::vector<std::pair<int, std::int32_t>> heard;
  void OnBroadcast(int kind, std::int32_t bankId) override {
    heard.emplace_back(kind, bankId);
    if (onBroadcast) onBroadcast(kind, bankId);
  }
};

TEST(BankBroadcast, OthersAreCalledOutsideTheLock) {
  BankListeners listeners;
  Bar a, b, c;
  for (Bar* bar : {&a, &b, &c}) listeners.Add(bar);
  // b reacts by closing c and answering: both touch the list while the broadcast runs
  b.onBroadcast = [&](int kind, std::int32_t bank) {
    listeners.Remove(&c);
    if (kind == 3) listeners.BroadcastToOthers(&b, 2, bank);
  };
  // a announces (3, 5). b hears it, removes c and answers with (2, 5), which reaches a. Since b's
  // reaction calls back into the same list, the broadcast cannot hold the list's lock during a
  // call, and it has to notice that c is gone before reaching it.
  listeners.BroadcastToOthers(&a, 3, 5);
  EXPECT_TRUE(a.heard == (std::vector<std::pair<int, std::int32_t>>{{2, 5}}));
  EXPECT_TRUE(b.heard == (std::vector<std::pair<int, std::int32_t>>{{3, 5}}));
  EXPECT_TRUE(c.heard.empty());  // left before its turn
}

}  // namespace
}  // namespace zk::accomp::test
