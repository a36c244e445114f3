// Chord bank files: the reader's bounds, names, the atomic write and the shipped starter banks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "banks.h"
#include "zk/accomp/chart/chord_bank.h"
#include "zk/files.h"

namespace zk::accomp {
namespace {

namespace fs = std::filesystem;

// Round-trips chord lists through the bank's byte form, in memory and on disk. WriteChordBank
// gives a six-byte header followed by the chords, and ReadChordBank must take that back or refuse
// it without touching the caller's list. The header layout is pinned by the byte edits below: a
// format number first, and the chord count in bytes 4 and 5, low byte first. The last test holds
// the committed starter files to the generator byte for byte, so a change to the format or to a
// starter chord needs the files written again.
Chord major(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  return c;
}

TEST(ChordBankFile, EmptyBankIsSixBytesAndAnyFormatLoads) {
  EXPECT_EQ(WriteChordBank({}), (std::vector<std::uint8_t>{16, 0, 0, 0, 0, 0}));
  const std::vector<Chord> chords = {major(0), major(4)};
  std::vector<std::uint8_t> bytes = WriteChordBank(chords);
  bytes[0] = 99;  // the format number is not looked at
  std::vector<Chord> back;
  ASSERT_TRUE(ReadChordBank(bytes, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[1].IsEqual(chords[1]));
}

TEST(ChordBankFile, DamagedBanksAreRefusedWhole) {
  const std::vector<std::uint8_t> good = WriteChordBank({major(0), major(1)});
  auto withCount = [&](int n) {
    auto b = good;
    // A count of 3 becomes bytes 3, 0 and 32767 becomes 255, 127; the chord data stays that of two
    // chords.
    b[4] = static_cast<std::uint8_t>(n);
    b[5] = static_cast<std::uint8_t>(n >> 8);
    return b;
  };
  // Five bytes are one short of the header, and the last entry cuts off the final byte of the
  // second chord.
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},           {16, 0, 0, 0, 0}, withCount(-1),
      withCount(3), withCount(32767), std::vector<std::uint8_t>(good.begin(), good.end() - 1)};
  for (const auto& b : bad) {
    // One chord is put in beforehand, so a size of 1 afterwards shows that the refused read
    // neither cleared nor filled the list.
    std::vector<Chord> out = {major(6)};
    EXPECT_FALSE(ReadChordBank(b, out)) << b.size();
    EXPECT_EQ(out.size(), 1u);
  }
}

TEST(ChordBankFile, NamesThatCannotBeFileNamesAreRefused) {
  for (const char* ok : {"Open Chords", "my-bank_2", "Ä bank", ".hidden"}) EXPECT_TRUE(IsValidChordBankName(ok)) << ok;
  // The explicit length 5 keeps the zero byte and the x after it; without it the string would end
  // at "nul".
  for (std::string badName : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                              std::string("tab\there"), std::string("nul\0x", 5), std::string("line\n")})
    EXPECT_FALSE(IsValidChordBankName(badName)) << badName;
}

TEST(ChordBankFile, SaveLoadAndListing) {
  const fs::path dir = zk::makePrivateTempFile("chd", "").string() + ".d";
  fs::create_directories(dir);
  // Beta is saved before Alpha, so the listing below shows name order and not the order of saving.
  SaveChordBankFile(ChordBankPath(dir, "Beta"), {major(2)});
  SaveChordBankFile(ChordBankPath(dir, "Alpha"), {});
  std::ofstream(dir / "notes.txt") << "x";
  EXPECT_EQ(ListChordBanks(dir), (std::vector<std::string>{"Alpha", "Beta"}));
  std::vector<Chord> back;
  ASSERT_TRUE(LoadChordBankFile(ChordBankPath(dir, "Beta"), back));
  EXPECT_EQ(back.size(), 1u);
  // This file holds a single byte, too short for a header.
  EXPECT_FALSE(LoadChordBankFile(dir / "notes.txt", back));
  EXPECT_FALSE(LoadChordBankFile(dir / "missing.chd", back));
  // A write into a folder that is gone fails and reports it.
  EXPECT_THROW(SaveChordBankFile(dir / "gone" / "x.chd", {}), zk::FileError);
  fs::remove_all(dir);
}

TEST(StarterBanks, CommittedFilesMatchTheGenerator) {
  const fs::path dir = ZK_CHORD_BANKS_DIR;
  const auto banks = gen::StarterBanks();
  ASSERT_EQ(banks.size(), 4u);
  for (const auto& bank : banks) {
    const auto committed = zk::readFile(ChordBankPath(dir, bank.name));
    EXPECT_EQ(committed, WriteChordBank(bank.chords))
        << bank.name << ": run zk_make_chord_banks data/accomp/ChordBanks";
    std::vector<Chord> back;
    ASSERT_TRUE(ReadChordBank(committed, back));
    EXPECT_GE(back.size(), 16u);
    for (const auto& c : back) EXPECT_FALSE(c.IsNoChord());
  }
  // Equal counts also catch a leftover bank file that the generator no longer makes.
  EXPECT_EQ(ListChordBanks(dir).size(), banks.size());
}

}  // namespace
}  // namespace zk::accomp
