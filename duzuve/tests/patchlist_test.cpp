/*
 * Checks the patch-list library without a window, from preset listing to files on disk. A listing
 * goes through BuildPatchLists into bank, percussion and misc lines, patchListFiles pairs those
 * with file names, and writeFilesTogether stores them as a group that readPatchListFile can load
 * again. Separate tests cover unique naming, the text form of single lines and the choice of data
 * folder. The file tests work in a folder of their own that is removed afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "zk/files.h"
#include "zk/patchlist/patchlist.h"

namespace fs = std::filesystem;
using namespace zk::patchlist;

namespace {

// Each low and high pair after the third item becomes its own instrument block. A preset with just
// three items gets no block and so carries no key range, and a low value without its partner is
// ignored.
std::vector<std::string> listingOf(const std::vector<std::vector<std::string>>& presets) {
  // presets: {name, bank, program, low, high, low, high, ...} in listing form
  std::vector<std::string> out{"[Presets]"};
  for (const auto& p : presets) {
    out.push_back("");
    out.push_back("    PresetName=" + p[0]);
    out.push_back("        Bank=" + p[1]);
    out.push_back("        Program=" + p[2]);
    for (std::size_t i = 3; i + 1 < p.size(); i += 2) {
      out.push_back("");
      out.push_back("        Instrument=X");
      out.push_back("            L_LowKey=" + p[i]);
      out.push_back("            L_HighKey=" + p[i + 1]);
    }
    out.push_back("");
  }
  return out;
}

// Comparison ignores case, and the counter takes room from the end of the name to stay within 20
// characters. With S1 to S9 taken, the two digits of 10 replace both S and T, giving
// ABCDEFGHIJKLMNOPQR10.
TEST(MakeUniqueName, CountsUpWithinTwentyCharacters) {
  struct Case {
    std::vector<std::string> names;
    std::string name;
    std::string expected;
  } cases[] = {
      {{}, "Piano", "Piano"},
      {{"Piano"}, "Piano", "Piano1"},
      {{"Piano", "Piano1"}, "Piano", "Piano2"},
      {{"piano"}, "Piano", "Piano1"},
      {{"ABCDEFGHIJKLMNOPQRST"}, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS1"},
      {{}, "ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRST"},
      {{"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS1", "ABCDEFGHIJKLMNOPQRS2", "ABCDEFGHIJKLMNOPQRS3",
        "ABCDEFGHIJKLMNOPQRS4", "ABCDEFGHIJKLMNOPQRS5", "ABCDEFGHIJKLMNOPQRS6", "ABCDEFGHIJKLMNOPQRS7",
        "ABCDEFGHIJKLMNOPQRS8", "ABCDEFGHIJKLMNOPQRS9"},
       "ABCDEFGHIJKLMNOPQRST",
       "ABCDEFGHIJKLMNOPQR10"},
      {{""}, "", "1"},
  };
  for (auto& c : cases) {
    // MakeUniqueName appends its result to the list it is given, so each case works on a copy and
    // then checks the last entry.
    auto names = c.names;
    EXPECT_EQ(MakeUniqueName(names, c.name), c.expected) << c.name;
    EXPECT_EQ(names.back(), c.expected);
  }
}

TEST(UniqueNames, ManyLikeNamesCountUpWithoutRescanning) {
  zk::patchlist::UniqueNames names({"PIANO"});
  EXPECT_EQ(names.make("piano"), "piano1");
  std::string last;
  // The first blank name is still free and stays blank, so 50000 calls end at 49999 and leave
  // every number from 1 up to it taken.
  for (int i = 0; i < 50000; ++i) last = names.make("");
  EXPECT_EQ(last, "49999");
  // The seeded PIANO and the piano1 made above both count as taken whatever their case, so the
  // next free suffix is 2.
  EXPECT_EQ(names.make("Piano"), "Piano2");
  EXPECT_EQ(names.make("1"), "110000");  // "11".."19999" are the counted blanks
}

TEST(BuildPatchLists, MergesRangesAndSortsPresetsIntoTheirLists) {
  auto listing = listingOf({
      {"Piano", "0", "0", "36", "59", "60", "96"},
      {"Second Piano", "0", "0", "10", "20"},  // same bank and program: the first wins
      {"Organ", "0", "5"},                     // no key ranges: whole keyboard
      {"Kit", "128", "0", "35", "81"},
      {"Bells", "8", "4", "48", "72"},
      {"Choir", "1", "2", "40", "80"},
      {"High", "0", "200", "1", "2"},  // no program line above 127
      {"Big Bank", "1000", "3", "0", "127"},
  });
  PatchLists lists = BuildPatchLists(listing);
  // Bank and percussion lists have one line per program from 0 to 127, blank where no preset
  // exists. Bank 0 fills the first, bank 128 the second, and other banks go to misc.
  ASSERT_EQ(lists.bankLines.size(), 128u);
  ASSERT_EQ(lists.percLines.size(), 128u);
  // The two ranges 36-59 and 60-96 join into one from the lowest to the highest key.
  EXPECT_EQ(lists.bankLines[0], "036:096=Piano");
  EXPECT_EQ(lists.bankLines[5], "000:127=Organ");
  EXPECT_EQ(lists.bankLines[1], "");
  EXPECT_EQ(lists.percLines[0], "Kit (035-081)");
  EXPECT_TRUE(lists.hasPercussion);
  // Misc lines are ordered by bank number, not by input order or text: the input has 8, 1, 1000
  // and the result 1, 8, 1000.
  EXPECT_EQ(lists.miscLines,
            (std::vector<std::string>{"001/002     Choir    (040-080)", "008/004     Bells    (048-072)",
                                      "1000/003     Big Bank    (000-127)"}));
  // The argument is overwritten with the bank lines, so a caller that still needs the listing must
  // copy it first.
  EXPECT_EQ(listing, lists.bankLines);
}

TEST(BuildPatchLists, EmptyListingGivesEmptyLists) {
  std::vector<std::string> listing;
  PatchLists lists = BuildPatchLists(listing);
  EXPECT_EQ(lists.bankLines, std::vector<std::string>(128));
  EXPECT_FALSE(lists.hasPercussion);
  EXPECT_TRUE(lists.miscLines.empty());
}

TEST(PatchListText, LinesAndNotes) {
  // The split uses the first colon and the first equals sign, so later ones remain part of the
  // name.
  BankLine l = splitBankLine("036:096=Grand: Piano = 1");
  EXPECT_EQ(l.low, "036");
  EXPECT_EQ(l.high, "096");
  EXPECT_EQ(l.name, "Grand: Piano = 1");
  BankLine empty = splitBankLine("");
  EXPECT_EQ(empty.low + empty.high + empty.name, "");
  EXPECT_EQ(joinBankLine("36", "84", "Strings"), "36:84=Strings");
  EXPECT_EQ(joinBankLine("36", "84", ""), "");
  EXPECT_EQ(formatLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  // CRLF and a bare LF both end a line, and a lone CR at the very end is dropped. The blank line
  // in the middle survives, which matters because a line's position is its program number.
  EXPECT_EQ(splitLines("a\r\n\r\nb\nc\r"), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(splitLines("x"), std::vector<std::string>{"x"});
  // The octave is the note divided by 12, less 1, and the remainder picks the name: 61 is 5
  // remainder 1, giving C#4, and 11 is 0 remainder 11, giving B-1.
  const std::pair<int, const char*> notes[] = {{60, "C4"}, {0, "C-1"}, {127, "G9"}, {61, "C#4"}, {11, "B-1"}};
  for (auto [v, n] : notes) EXPECT_EQ(noteName(v), n);
}

class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zk::privateTempDir() / ("patchlist-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Deleting entries needs write access to the folder, so the owner's rights are restored before
    // the removal.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(SaveFolder, SavingABankWritesItsPercussionAndMiscBeside) {
  PatchLists lists;
  lists.percLines.assign(128, "");
  lists.percLines[35] = "Kick (035-035)";
  lists.hasPercussion = true;
  lists.miscLines = {"008/004     Bells    (048-072)"};
  std::vector<std::string> bank(128);
  bank[0] = "036:096=Piano";
  writeFilesTogether(patchListFiles(dir_ / "MySet.bank", bank, lists));
  writeFilesTogether(patchListFiles(dir_ / "MySet.bank", bank, lists));  // again: same text

  std::string bankText = zk::readTextFile(dir_ / "MySet.bank");
  // The 13 characters of the line plus CR and LF make the 15 compared here.
  EXPECT_EQ(bankText.substr(0, 15), "036:096=Piano\r\n");
  EXPECT_EQ(splitLines(bankText).size(), 128u);
  EXPECT_EQ(zk::readTextFile(dir_ / "MySet.misc"),
            "Bank/Patch  Name (MIDI Note Range)\r\n008/004     Bells    (048-072)\r\n");
  auto perc = readPatchListFile(dir_ / "MySet.perc");
  ASSERT_EQ(perc.size(), 128u);
  EXPECT_EQ(perc[35], "Kick (035-035)");

  // Only the extension is dropped from the saved name.
  auto files = patchListFiles(dir_ / "My.Set.bank", bank, lists);
  // The bank comes first in the returned list and the percussion file second; the failure test
  // below relies on that order too.
  EXPECT_EQ(files[1].first, dir_ / "My.Set.perc");

  // Without percussion or misc presets only the bank is written.
  EXPECT_EQ(patchListFiles(dir_ / "Plain.bank", bank, PatchLists{}).size(), 1u);
}

TEST_F(SaveFolder, AFileThatCannotBeWrittenLeavesAllUntouched) {
  if (::geteuid() == 0) {
    // root writes anywhere; a missing folder fails for everyone.
  }
  PatchLists lists;
  lists.percLines.assign(128, "x");
  lists.hasPercussion = true;
  std::vector<std::string> bank(128, "000:127=A");
  zk::writeFileAtomic(dir_ / "Old.bank", std::string_view("old"));
  auto files = patchListFiles(dir_ / "Old.bank", bank, lists);
  // Only the second file is sent to a folder that does not exist. Writing the files one by one
  // would already have replaced Old.bank by then, so the old text proves that nothing is replaced
  // until all can be written.
  files[1].first = dir_ / "missing" / "Old.perc";
  try {
    writeFilesTogether(files);
    FAIL() << "no error";
  } catch (const zk::FileError& e) { EXPECT_EQ(e.path(), dir_ / "missing" / "Old.perc"); }
  EXPECT_EQ(zk::readTextFile(dir_ / "Old.bank"), "old");
  // This also catches temporary files left behind by the failed save.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "Old.bank");
}

TEST_F(SaveFolder, DataFolderIsTheProgramFolderOrASeededUserFolder) {
  fs::create_directories(dir_ / "prog" / "Banks");
  fs::create_directories(dir_ / "installed" / "Banks");
  zk::writeFileAtomic(dir_ / "installed" / "Banks" / "Default.bank", std::string_view("shipped"));
  // A program folder with its own Banks is used directly, without copying anything.
  EXPECT_EQ(dataFolderFor(dir_ / "prog", dir_ / "installed"), dir_ / "prog");

  const char* old = std::getenv("XDG_DATA_HOME");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
  // With no Banks in the program folder, the user's folder is created and filled from the
  // installed one.
  fs::path user = dataFolderFor(dir_ / "elsewhere", dir_ / "installed");
  EXPECT_EQ(user, dir_ / "xdg" / "zentrik");
  EXPECT_EQ(zk::readTextFile(user / "Banks" / "Default.bank"), "shipped");
  zk::writeFileAtomic(user / "Banks" / "Default.bank", std::string_view("mine"));
  dataFolderFor(dir_ / "elsewhere", dir_ / "installed");
  EXPECT_EQ(zk::readTextFile(user / "Banks" / "Default.bank"), "mine");  // never overwritten
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  // The build tree holds Banks beside the programs.
  EXPECT_EQ(dataFolder(), programFolder());
}

}  // namespace
