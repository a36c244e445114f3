/*
 * Checks the two forms a setting takes: the eight-byte stream, which must survive a round trip and
 * refuse bad input, and SettingWord, which corrects out-of-range values on store instead of
 * refusing them.
 */
#include "zk/evenor/setting.h"

#include <gtest/gtest.h>

namespace zk::evenor {
namespace {

TEST(SettingStream, EightLittleEndianBytes) {
  const Bytes b = encodeSetting({0x01020304, kMilliseconds});
  EXPECT_EQ(b, (Bytes{4, 3, 2, 1, 2, 0, 0, 0}));
  EXPECT_EQ(decodeSetting(b), (Setting{0x01020304, kMilliseconds}));
}

TEST(SettingStream, RefusesShortOrUnknownUnits) {
  const Bytes full = encodeSetting({250, kTicks});
  // Tries each proper prefix, from empty to seven bytes.
  for (std::size_t n = 0; n < full.size(); ++n) EXPECT_FALSE(decodeSetting(std::span(full).first(n))) << n;
  // 3 is one past kMilliseconds, which is 2.
  EXPECT_FALSE(decodeSetting(encodeSetting({250, 3})));
  EXPECT_FALSE(decodeSetting(encodeSetting({250, -1})));
}

TEST(SettingWord, StoresNormalizedPair) {
  SettingWord w;
  EXPECT_EQ(w.load(), (Setting{0, kNotes}));
  w.store({-7, kTicks});
  EXPECT_EQ(w.load(), (Setting{0, kTicks}));
  // The upper limit depends on the units: 42 becomes 10 for notes, while milliseconds keep even
  // the largest 32-bit value.
  w.store({42, kNotes});
  EXPECT_EQ(w.load(), (Setting{10, kNotes}));
  w.store({0x7fffffff, kMilliseconds});
  EXPECT_EQ(w.load(), (Setting{0x7fffffff, kMilliseconds}));
}

}  // namespace
}  // namespace zk::evenor
