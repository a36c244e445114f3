/*
 * Exercises the binary streams over nothing, a byte array, a file and a registry value, checking
 * byte counts, byte order and how a short read fails. Stored results are mostly examined after an
 * inner scope ends, because the file is replaced on Close and the registry value is looked up once
 * its stream is gone.
 */
#include "zk/accomp/core/streams.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_util.h"
#include "zk/reg/registry.h"

namespace zk::accomp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

TEST(AccompStreams, PlainStreamCountsWritesAndNothingRead) {
  CUniStream s;
  s << std::int32_t{7} << std::int16_t{3};
  EXPECT_EQ(s.bytesWritten(), 6);
  EXPECT_EQ(s.bytesRead(), 0);
  EXPECT_FALSE(StreamFailed(s));
}

TEST(AccompStreams, ByteArrayGrowsAndStopsReadingAtItsEnd) {
  Bytes bytes;
  {
    ByteArrayStream s(bytes);
    EXPECT_EQ(s.Write("abc", 3), 3);
  }
  EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c'}));

  ByteArrayStream s(bytes);
  std::int16_t a = 0;
  s >> a;
  // Low byte first: 'a' is 0x61 and 'b' is 0x62.
  EXPECT_EQ(a, 0x6261);
  EXPECT_FALSE(s.failed());
  std::int32_t b = 99;
  s >> b;  // one byte left: zero and failed
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(s.failed());
  // The failed read still used up the odd byte, so the position equals the array's size and the
  // next Read returns 0.
  EXPECT_EQ(s.position(), 3u);
  char c = 1;
  EXPECT_EQ(s.Read(&c, 1), 0);
}

TEST(AccompStreams, ArchiveStoresThroughATemporaryAndReadsBack) {
  TempDir dir;
  const auto path = dir.path() / "a.bin";
  { std::ofstream(path) << "old"; }
  Bytes big(10000);
  // Since 7 is odd the bytes repeat only every 256, so a read shifted by a few bytes fails the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  {
    Archive ar(path, Archive::Mode::Store);
    CUniArchive s(&ar);
    s << std::int32_t{0x01020304};
    s.Write(big.data(), static_cast<std::int32_t>(big.size()));
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");  // the file is replaced only when closed
    s.Close();
  }
  EXPECT_EQ(std::filesystem::file_size(path), 10004u);

  Archive ar(path, Archive::Mode::Load);
  CUniArchive s(&ar);
  EXPECT_EQ(StreamRemaining(s), 10004);
  std::int32_t v = 0;
  s >> v;
  EXPECT_EQ(v, 0x01020304);
  Bytes back(big.size());
  EXPECT_EQ(s.Read(back.data(), static_cast<std::int32_t>(back.size())), 10000);
  EXPECT_EQ(back, big);
  EXPECT_FALSE(s.failed());
  s >> v;
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(v, 0);

  EXPECT_THROW(Archive(dir.path() / "missing", Archive::Mode::Load), FileError);
}

TEST(AccompStreams, ArchiveNotClosedLeavesTheOldFile) {
  TempDir dir;
  const auto path = dir.path() / "keep.bin";
  { std::ofstream(path) << "old"; }
  {
    Archive ar(path, Archive::Mode::Store);
    CUniArchive s(&ar);
    s << std::int32_t{1};
  }
  // Still the three bytes of "old"; the abandoned int32 alone would have made four.
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
}

TEST(AccompStreams, RegistryValueMissingReadsNothingAndKeepsExactlyTheWrites) {
  TempDir dir;
  reg::Registry registry(dir.path() / "registry.reg");
  {
    CUniRegistry s("Zentrik\\Accomp", "State", &registry);
    std::int32_t v = 5;
    s >> v;
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(s.failed());
  }
  // A stream that only tried to read leaves no value behind when destroyed.
  EXPECT_FALSE(registry.getValue(reg::Root::CurrentUser, "Software\\Zentrik\\Accomp", "State"));
  {
    CUniRegistry s("Zentrik\\Accomp", "State", &registry);
    s << std::int32_t{0x11223344} << std::int16_t{0x5566};
  }
  // Low bytes first and no padding: 4 + 2 bytes written, exactly six stored.
  EXPECT_EQ(registry.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Accomp", "State"),
            (Bytes{0x44, 0x33, 0x22, 0x11, 0x66, 0x55}));
}

}  // namespace
}  // namespace zk::accomp
