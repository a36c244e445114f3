/*
 * Loads version information from the module the tests are built into, compares it with the build's
 * version macros, and then checks that other paths yield nothing.
 */
#include <gtest/gtest.h>

#include "zentrik_version.h"
#include "zk/shared/version_info.h"

namespace zk::shared {
namespace {

TEST(VersionInfo, OnlyThisModuleHasVersionInformation) {
  CVersionInfo v;
  ASSERT_EQ(v.Load(CVersionInfo::ModulePath()), 1);
  const std::string expected = std::to_string(ZK_VERSION_MAJOR) + "," + std::to_string(ZK_VERSION_MINOR) + "," +
                               std::to_string(ZK_VERSION_PATCH) + ",0";
  EXPECT_EQ(v.GetFileVersionText(), expected);
  EXPECT_EQ(v.GetProductVersionText(), expected);
  EXPECT_EQ(v.GetFileVersion(), std::string(ZK_VERSION_STRING) + ".0");
  EXPECT_EQ(v.languageCodePage(), 0x040904B0u);
  EXPECT_EQ(v.GetString("FileVersion", 0x040904B0u), v.GetFileVersion());
  // A language code that is not present gives an empty text and does not fall back to the existing
  // one.
  EXPECT_EQ(v.GetString("FileVersion", 0x04070000u), "");
  EXPECT_EQ(v.GetString("Comments"), "");
  FixedFileInfo f;
  ASSERT_TRUE(v.GetFixedInfo(f));
  EXPECT_EQ(f.signature, 0xFEEF04BDu);
  EXPECT_EQ(f.fileVersionLS & 0xFFFF, 0u);

  // Any other file: nothing loaded, every text empty.
  EXPECT_EQ(v.Load("/bin/sh"), 0);
  EXPECT_EQ(v.Load(""), 0);
  EXPECT_EQ(v.GetFileVersion(), "");
  EXPECT_EQ(v.GetFileVersionText(), "");
  EXPECT_FALSE(v.GetFixedInfo(f));
  EXPECT_EQ(v.languageCodePage(), 0u);

  // Each number holds two 16-bit parts, high part first: 0x00010003 gives 1 and 3, 0x0000000C
  // gives 0 and 12.
  EXPECT_EQ(CVersionInfo::FormatVersion(0x00010003, 0x0000000C), "1,3,0,12");
}

}  // namespace
}  // namespace zk::shared
