// The SoundFont manager library through its entry and function table, as a program loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sf2_builder.h"
#include "zk/files.h"
#include "zk/mm/synth.h"
#include "zk/soundfont/sfman_api.h"

namespace fs = std::filesystem;
using namespace zk::sf;

namespace {

// The library, its table and the temporary directory are shared by the whole suite. The open flag
// and the bank contents live in the library and outlast a test, so each test sets the device state
// it needs and clears the banks it filled.
class ManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen((fs::path(ZK_BINARY_DIR) / "bin" / kSfManLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    entry_ = reinterpret_cast<SfmEntryFunction>(dlsym(library_, kSfManEntrySymbol));
    ASSERT_NE(entry_, nullptr);
    ASSERT_EQ(entry_(kSfManVersion, &table_), 0);
    dir_ = zk::makePrivateTempFile("zk_sfman_test", "");
    // The temporary file only reserves a unique name; it must go before a directory can take its
    // place.
    fs::remove(dir_);
    fs::create_directories(dir_);
    // A font of its own sound in bank 0, program 0.
    zk::writeFileAtomic(dir_ / "Tone.sf2", test::buildSf2({{"Tone", 0, 0, {test::Sf2Zone{0, {}, {}, {}}}}}, {"Tone"}));
    // Exactly 12 bytes, the size of the header the manager reads, so the refusal comes from the
    // signature comparison and not from a short read.
    zk::writeFileAtomic(dir_ / "Text.sf2", zk::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '.', '.'});
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Nothing checks F against the entry: the caller must name the type the function really has, or
  // the call is undefined.
  template <class F>
  static F fn(int i) {
    return reinterpret_cast<F>(table_[i]);
  }
  // The length counts the closing zero, as the loader demands. An empty path therefore gives
  // length 1, below the minimum of 2.
  static SfmStatus load(std::uint16_t device, int bank, const std::string& path) {
    SfmBankRecord b;
    b.bank = static_cast<std::uint16_t>(bank);
    SfmPathRecord p;
    p.length = static_cast<std::uint32_t>(path.size() + 1);
    p.path = path.c_str();
    return fn<SfmLoadFn>(kSfmLoadBank)(device, &b, &p);
  }
  // Answers the bank itself when it holds a font, else kSfmNoBank. Only for banks up to
  // kSfmMaxBank, since a refused query fails the expectation.
  static int loaded(int bank) {
    std::uint16_t w = static_cast<std::uint16_t>(bank);
    EXPECT_EQ(fn<SfmBankWordFn>(kSfmIsBankLoaded)(0, &w), 0);
    return w;
  }
  static SfmStatus clear(int bank) {
    std::uint16_t w = static_cast<std::uint16_t>(bank);
    return fn<SfmBankWordFn>(kSfmClearBank)(0, &w);
  }

  static inline void* library_ = nullptr;
  static inline SfmEntryFunction entry_ = nullptr;
  static inline const SfmAnyFunction* table_ = nullptr;
  static inline fs::path dir_;
};

TEST_F(ManagerTest, EntryAndDevice) {
  const SfmAnyFunction* other = nullptr;
  EXPECT_EQ(entry_(0x10000, &other), kSfmVersionInvalid);
  EXPECT_EQ(other, nullptr);

  std::uint16_t count = 0;
  ASSERT_EQ(fn<SfmCountFn>(kSfmDeviceCount)(&count), 0);
  EXPECT_EQ(count, 1);
  std::uint8_t caps[kSfmCapsSize];
  // The fill shows that the zero ending the name comes from the call: the 20-character name starts
  // at offset 24, so byte 44 must have been cleared.
  std::memset(caps, 0xAA, sizeof caps);
  ASSERT_EQ(fn<SfmCapsFn>(kSfmDeviceCaps)(0, caps), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(caps + kSfmCapsNameOffset), "Built-in Synthesizer");
  EXPECT_EQ(fn<SfmCapsFn>(kSfmDeviceCaps)(1, caps), kSfmDeviceInvalid);
  EXPECT_EQ(fn<SfmDeviceFn>(kSfmOpenDevice)(1), kSfmDeviceInvalid);
}

TEST_F(ManagerTest, LoadRefusals) {
  ASSERT_EQ(fn<SfmDeviceFn>(kSfmCloseDevice)(0), 0);
  // The loader checks the open flag after the path and the file header, so only a valid font gets
  // this far.
  EXPECT_EQ(load(0, 1, (dir_ / "Tone.sf2").string()), kSfmDeviceInvalid) << "device not open";
  ASSERT_EQ(fn<SfmDeviceFn>(kSfmOpenDevice)(0), 0);

  // Each case is wrong in one respect, so its status points to one check. Bank 128 is the first
  // past the limit, and 2000 characters exceed kSfmMaxPath.
  struct Case {
    int device, bank;
    std::string path;
    SfmStatus status;
  } cases[] = {
      {0, 1, (dir_ / "Missing.sf2").string(), kSfmPathnameInvalid},
      {0, 1, dir_.string(), kSfmPathnameInvalid},
      {0, 1, "", kSfmPathnameInvalid},
      {0, 1, (dir_ / "Text.sf2").string(), kSfmFormatInvalid},
      {0, 128, (dir_ / "Tone.sf2").string(), kSfmBankIndexInvalid},
      {2, 1, (dir_ / "Tone.sf2").string(), kSfmDeviceInvalid},
      {0, 1, std::string(2000, 'a'), kSfmPathnameInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(load(static_cast<std::uint16_t>(c.device), c.bank, c.path), c.status) << c.path;
  EXPECT_EQ(loaded(1), kSfmNoBank);

  // A path record whose length does not match its text.
  std::string path = (dir_ / "Tone.sf2").string();
  SfmBankRecord b;
  b.bank = 1;
  SfmPathRecord p;
  p.path = path.c_str();
  // The right value is size + 1. This one makes the last counted character the "s" of "sf2"
  // instead of the closing zero.
  p.length = static_cast<std::uint32_t>(path.size() - 2);
  EXPECT_EQ(fn<SfmLoadFn>(kSfmLoadBank)(0, &b, &p), kSfmPathnameInvalid);
  EXPECT_EQ(fn<SfmLoadFn>(kSfmLoadBank)(0, &b, nullptr), kSfmUndefinedError);
  // Called directly because loaded() expects success.
  std::uint16_t w = 300;
  EXPECT_EQ(fn<SfmBankWordFn>(kSfmIsBankLoaded)(0, &w), kSfmBankIndexInvalid);
}

TEST_F(ManagerTest, BankLoadedTwiceNeedsTwoClears) {
  ASSERT_EQ(fn<SfmDeviceFn>(kSfmOpenDevice)(0), 0);
  auto& synth = zk::mm::BuiltinSynth::instance();
  ASSERT_TRUE(synth.start());
  // The synthesizer is shared by the process and may already hold fonts, so the counts below are
  // relative to this one.
  const std::size_t before = synth.loadedSoundFonts().size();
  const std::string tone = (dir_ / "Tone.sf2").string();
  ASSERT_EQ(load(0, 3, tone), 0);
  ASSERT_EQ(load(0, 3, tone), 0);
  EXPECT_EQ(synth.loadedSoundFonts().size(), before + 2);
  EXPECT_EQ(loaded(3), 3);
  EXPECT_EQ(loaded(4), kSfmNoBank);
  EXPECT_EQ(clear(3), 0);
  // Each load added its own id to the bank and a clear removes just the newest, so one font is
  // left.
  EXPECT_EQ(loaded(3), 3);
  EXPECT_EQ(clear(3), 0);
  EXPECT_EQ(loaded(3), kSfmNoBank);
  EXPECT_EQ(clear(3), 0) << "clearing an empty bank is harmless";
  EXPECT_EQ(synth.loadedSoundFonts().size(), before);
}

TEST_F(ManagerTest, BankSelectPlaysTheLoadedFont) {
  ASSERT_EQ(fn<SfmDeviceFn>(kSfmOpenDevice)(0), 0);
  auto& synth = zk::mm::BuiltinSynth::instance();
  if (!synth.generalMidiLoaded()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  auto render = [&](int bank) {
    const fs::path out = dir_ / ("bank" + std::to_string(bank) + ".wav");
    // Short messages carry the status in the low byte, then the data bytes: bank 1 gives 0x100B0,
    // a bank select on the first channel. It must precede the program change, which is what
    // applies it; note 60 follows.
    std::vector<zk::mm::TimedShortMessage> m = {
        {0, 0xB0 | (std::uint32_t(bank) << 16)}, {0, 0xC0}, {10, 0x90 | (60u << 8) | (100u << 16)}};
    std::string error;
    // An ASSERT would not compile here, as it returns nothing from a lambda that returns bytes.
    EXPECT_TRUE(synth.renderToWav(out.string(), m, 300, &error, 22050)) << error;
    return zk::readFile(out);
  };
  const zk::Bytes gm = render(0);
  EXPECT_EQ(render(1), gm) << "an empty bank falls back to bank 0";
  // The bank offset of 1 moves the font's bank 0 preset to bank 1, so bank 0 must still render as
  // before.
  ASSERT_EQ(load(0, 1, (dir_ / "Tone.sf2").string()), 0);
  EXPECT_NE(render(1), gm);
  EXPECT_EQ(render(0), gm);
  // Also leaves bank 1 empty, which LoadRefusals expects in whatever order the tests run.
  ASSERT_EQ(clear(1), 0);
  EXPECT_EQ(render(1), gm);
}

}  // namespace
