/*
 * Stores settings through one Settings object and looks them up again in the registry behind it,
 * so a changed path or value type shows as a failure. The fixture gives the test a registry file
 * in a temporary directory of its own. Numbers go through number and setNumber, binary values
 * through the stream that value returns, and subkeys through profile.
 */
#include "zk/shared/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "zk/files.h"

namespace zk::shared {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SettingsTest : public ::testing::Test {
 protected:
  static std::filesystem::path makeDir() {
    std::string tmpl = (privateTempDir() / "settings-XXXXXX").string();
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
  }
  ~SettingsTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Declared before reg, whose path is built from it, so makeDir has run by then.
  std::filesystem::path dir_ = makeDir();
  reg::Registry reg{dir_ / "registry.reg"};
};

// Where each kind of setting lands: files users have keep reading the same.
TEST_F(SettingsTest, EverySettingLandsUnderTheProfileKey) {
  Settings s("Zentrik\\Kinetra CW", "1.1", &reg);
  EXPECT_EQ(s.keyPath(), "Zentrik\\Kinetra CW\\1.1");
  EXPECT_EQ(s.profile().keyPath(), "Software\\Zentrik\\Kinetra CW\\1.1");

  EXPECT_TRUE(s.profile().writeInt("Undocumented", "BufSizeRt", 4000));
  EXPECT_EQ(reg.getDword(reg::Root::CurrentUser, "Software\\Zentrik\\Kinetra CW\\1.1\\Undocumented", "BufSizeRt"),
            4000u);
  {
    // The stream's scope ends before the lookup below, because its bytes are in the registry by
    // then.
    CUniRegistry last = s.value("Last");
    EXPECT_TRUE(writeInt16(last, 0x0102));
  }
  EXPECT_EQ(reg.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Kinetra CW\\1.1", "Last"), (Bytes{2, 1}));
  {
    CUniRegistry last = s.value("Last");
    std::int16_t v = 0;
    EXPECT_TRUE(readInt16(last, v));
    EXPECT_EQ(v, 0x0102);
  }

  EXPECT_FALSE(s.number("Instant"));
  // A stored 0 is not absence: the check above wants no value, the later one wants the value 0.
  EXPECT_TRUE(s.setNumber("Instant", 0));
  EXPECT_EQ(reg.getDword(reg::Root::CurrentUser, "Software\\Zentrik\\Kinetra CW\\1.1", "Instant"), 0u);
  EXPECT_EQ(s.number("Instant"), 0u);
  reg.setString(reg::Root::CurrentUser, "Software\\Zentrik\\Kinetra CW\\1.1", "Instant", "1");
  EXPECT_FALSE(s.number("Instant"));  // another type reads as absent
}

}  // namespace
}  // namespace zk::shared
