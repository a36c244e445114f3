/*
 * Runs the dump against a built fixture and, if present, an installed General MIDI bank. The tests
 * follow the path from file to listing to patch lists, check that the engine's rename and closing
 * calls come in order, and cover a missing engine and a damaged file. Fixtures are temporary files
 * that each test removes at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "sf2_builder.h"
#include "zk/duzuve/dump.h"
#include "zk/files.h"
#include "zk/patchlist/patchlist.h"

namespace fs = std::filesystem;
using namespace zk::duzuve;

namespace {

fs::path writeFixture(const zk::Bytes& bytes, const char* suffix = ".sf2") {
  fs::path p = zk::makePrivateTempFile("dump", suffix);
  zk::writeFileAtomic(p, bytes);
  return p;
}

TEST(Dump, ListsPresetsZonesAndRangesOfTheFixture) {
  fs::path path = writeFixture(zk::sf::test::fixtureSf2());
  auto before = zk::readFile(path);
  // The stale entry shows that ParseSoundFont clears the listing before it fills it.
  std::vector<std::string> listing{"left over"};
  ASSERT_EQ(ParseSoundFont(path.string(), listing), DumpResult::Ok);
  const std::vector<std::string> expected = {
      "[Presets]",
      "",
      "    PresetName=Strings",
      "        Bank=0",
      "        Program=48",
      "",
      "        Instrument=Violin",
      "            L_LowKey=36",
      "            L_HighKey=59",
      "",
      "        Instrument=Cello",
      "            L_LowKey=60",
      "            L_HighKey=96",
      "",
      "",
      "",
      "        GlobalLayer",
      "",
      "",
      "    PresetName=Strings1",
      "        Bank=0",
      "        Program=49",
      "",
      "        Instrument=Cello",
      "",
      "",
      "    PresetName=Kit",
      "        Bank=128",
      "        Program=0",
      "",
      "        Instrument=Drums",
      "            L_LowKey=35",
      "            L_HighKey=81",
      "",
      "",
      "    PresetName=Bells",
      "        Bank=8",
      "        Program=4",
      "",
      "        Instrument=Violin",
      "            L_LowKey=48",
      "            L_HighKey=72",
      "",
  };
  // The exact match includes blank lines, so it also fixes the two that a velocity range adds and
  // the GlobalLayer entry after the zones.
  EXPECT_EQ(listing, expected);
  EXPECT_EQ(zk::readFile(path), before);  // the rename stays in the engine

  auto lists = zk::patchlist::BuildPatchLists(listing);
  // The Violin zone 36-59 and the Cello zone 60-96 merge into one span.
  EXPECT_EQ(lists.bankLines[48], "036:096=Strings");
  // This preset has no key range and gets the whole keyboard. The added 1 comes from the clash
  // with the first Strings.
  EXPECT_EQ(lists.bankLines[49], "000:127=Strings1");
  EXPECT_EQ(lists.percLines[0], "Kit (035-081)");
  // Bank 8 is neither melodic bank 0 nor percussion bank 128, so the preset goes to the flat list.
  EXPECT_EQ(lists.miscLines, std::vector<std::string>{"008/004     Bells    (048-072)"});

  // A path without extension is opened with ".sf2" appended.
  fs::path bare = path.parent_path() / path.stem();
  // BuildPatchLists has replaced listing with bank lines by now; the new parse starts it afresh.
  EXPECT_EQ(ParseSoundFont(bare.string(), listing), DumpResult::Ok);
  EXPECT_EQ(listing.size(), expected.size());
  fs::remove(path);
}

// Watches the rename and close calls of a dump.
struct Watch {
  // The table takes plain function pointers, which carry no object, so the originals and the call
  // log have to be static.
  static inline zk::sf::SfRenameFn rename = nullptr;
  static inline zk::sf::SfBankFn endWalk = nullptr, close = nullptr;
  static inline std::vector<std::string> calls;
  static zk::sf::SfStatus onRename(zk::sf::SfHandle b, zk::sf::SfHandle p, const char* name) {
    calls.push_back(std::string("rename ") + name);
    return rename(b, p, name);
  }
  static zk::sf::SfStatus onEndWalk(zk::sf::SfHandle b) {
    calls.push_back("end walk");
    return endWalk(b);
  }
  static zk::sf::SfStatus onClose(zk::sf::SfHandle b) {
    calls.push_back("close");
    return close(b);
  }
};

TEST(Dump, RenamesRepeatedNamesInTheEngineAndClosesTheBank) {
  Watch::calls.clear();  // shared by every run of this test in the process
  fs::path path = writeFixture(zk::sf::test::fixtureSf2());
  TSFEdit engine;
  ASSERT_TRUE(engine.bound());
  auto* table = engine.table();
  // The originals are saved before the table is changed; afterwards the hooks would find
  // themselves there and call themselves without end.
  Watch::rename = reinterpret_cast<zk::sf::SfRenameFn>(table[zk::sf::kSfRenamePreset]);
  Watch::endWalk = reinterpret_cast<zk::sf::SfBankFn>(table[zk::sf::kSfEndWalk]);
  Watch::close = reinterpret_cast<zk::sf::SfBankFn>(table[zk::sf::kSfCloseBank]);
  table[zk::sf::kSfRenamePreset] = reinterpret_cast<zk::sf::SfAnyFunction>(&Watch::onRename);
  table[zk::sf::kSfEndWalk] = reinterpret_cast<zk::sf::SfAnyFunction>(&Watch::onEndWalk);
  table[zk::sf::kSfCloseBank] = reinterpret_cast<zk::sf::SfAnyFunction>(&Watch::onClose);
  std::vector<std::string> listing;
  // DumpSoundFont is called directly because ParseSoundFont makes its own engine, which would not
  // have the hooks.
  EXPECT_EQ(DumpSoundFont(engine, path.string(), listing), DumpResult::Ok);
  // Only the repeated name is renamed, and the walk ends before the bank is closed.
  EXPECT_EQ(Watch::calls, (std::vector<std::string>{"rename Strings1", "end walk", "close"}));
  fs::remove(path);
}

TEST(Dump, MissingEngineOrBadBankGivesAnEmptyListing) {
  fs::path path = writeFixture(zk::sf::test::fixtureSf2());
  std::vector<std::string> listing{"x"};
  // The slash makes this path the only candidate, so an engine installed elsewhere cannot be
  // picked up.
  EXPECT_EQ(ParseSoundFont(path.string(), listing, "/nonexistent/libnothing.so"), DumpResult::EngineMissing);
  EXPECT_TRUE(listing.empty());

  zk::Bytes bytes = zk::sf::test::fixtureSf2();
  // Cutting the last 40 bytes leaves a file shorter than its headers state, which the engine
  // reports as truncated.
  bytes.resize(bytes.size() - 40);
  fs::path bad = writeFixture(bytes);
  listing = {"x"};
  std::string why;
  EXPECT_EQ(ParseSoundFont(bad.string(), listing, zk::sf::kSfEditLibraryName, &why), DumpResult::NotABank);
  EXPECT_TRUE(listing.empty());
  EXPECT_EQ(notABankMessage(bad.string(), why), bad.string() + " is not a SoundFont bank: the file is truncated.");
  // Without a reason the sentence ends in a full stop, with no colon.
  EXPECT_EQ(notABankMessage("x.sf2", ""), "x.sf2 is not a SoundFont bank.");
  auto lists = zk::patchlist::BuildPatchLists(listing);
  // An empty listing still gives 128 lines, all of them empty.
  EXPECT_EQ(lists.bankLines, std::vector<std::string>(128));
  fs::remove(path);
  fs::remove(bad);
}

TEST(Dump, GeneralMidiSoundFontGivesAFullBankAndPercussion) {
  const fs::path gm = "/usr/share/sounds/sf2/default-GM.sf2";
  // The bank depends on the machine, so the test is skipped where it is absent.
  if (!fs::exists(gm)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  std::vector<std::string> listing;
  ASSERT_EQ(ParseSoundFont(gm.string(), listing), DumpResult::Ok);
  auto lists = zk::patchlist::BuildPatchLists(listing);
  // Requires a non-empty name and three-digit notes, so a program without a preset fails the
  // match.
  const std::regex bankLine(R"(\d{3}:\d{3}=.+)");
  for (int i = 0; i < 128; ++i) {
    EXPECT_TRUE(std::regex_match(lists.bankLines[i], bankLine)) << i << ": " << lists.bankLines[i];
    auto parts = zk::patchlist::splitBankLine(lists.bankLines[i]);
    // stoi reads in base 10, so "036" is 36 despite the leading zero.
    EXPECT_LE(std::stoi(parts.low), std::stoi(parts.high)) << i;
  }
  EXPECT_TRUE(lists.hasPercussion);
  const std::regex percLine(R"(.+ \(\d{3}-\d{3}\))");
  int drums = 0;
  for (const auto& l : lists.percLines)
    if (!l.empty()) {
      // Percussion fills only some programs, so empty lines are passed over and at least one kit
      // is required below.
      EXPECT_TRUE(std::regex_match(l, percLine)) << l;
      ++drums;
    }
  EXPECT_GE(drums, 1);
}

}  // namespace
