#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "zk/files.h"
#include "zk/shared/registry_stream.h"
#include "zk/shared/streams.h"

namespace zk::shared {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (privateTempDir() / "shared-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(CountingStream, CountsWithoutStoringOrFilling) {
  CUniStream s;
  char buffer[20] = {};
  EXPECT_EQ(s.Write(buffer, 4), 4);
  EXPECT_EQ(s.Write(buffer, 11), 11);
  EXPECT_EQ(s.Write(buffer, 20), 20);
  EXPECT_EQ(s.bytesWritten(), 35);
  EXPECT_EQ(s.bytesRead(), 0);

  char marks[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(s.Read(marks, 4), 4);
  EXPECT_EQ(std::string(marks, 4), "abcd");
  EXPECT_EQ(s.bytesRead(), 4);

  EXPECT_TRUE(writeInt32(s, -1));
  EXPECT_TRUE(writeInt16(s, 7));
  EXPECT_EQ(s.bytesWritten(), 41);

  EXPECT_EQ(s.Write(buffer, -5), 0);
  EXPECT_EQ(s.bytesWritten(), 41);
  EXPECT_EQ(s.Write(buffer, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(s.bytesWritten(), 0x7FFFFFFF);  // saturates, never wraps
}

TEST(StreamIntegers, LittleEndianAndShortReadsTold) {
  MemoryFile mem;
  CUniFile s(&mem);
  EXPECT_TRUE(writeInt32(s, 0x01020304));
  EXPECT_TRUE(writeInt16(s, -2));
  EXPECT_EQ(mem.data(), (Bytes{4, 3, 2, 1, 0xFE, 0xFF}));
  EXPECT_EQ(s.bytesWritten(), 0);  // adapters leave the counters alone

  mem.seek(0);
  std::int32_t i = 0;
  std::int16_t h = 0;
  EXPECT_TRUE(readInt32(s, i));
  EXPECT_TRUE(readInt16(s, h));
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(h, -2);

  mem.seek(3);
  i = 99;
  EXPECT_FALSE(readInt32(s, i));
  EXPECT_EQ(i, 99);
  EXPECT_EQ(s.bytesRead(), 0);
}

TEST(FileStream, ShortReadShowsAndTheFileOutlivesTheStream) {
  MemoryFile mem(Bytes{1, 2, 3});
  {
    CUniFile s(&mem);
    std::uint8_t b[8] = {};
    EXPECT_EQ(s.Read(b, 8), 3);
    EXPECT_EQ(s.Read(b, 8), 0);
  }
  EXPECT_TRUE(mem.isOpen());

  TempDir dir;
  const fs::path path = dir.path() / "out.bin";
  writeFileAtomic(path, std::string_view("abcde"));
  DiskFile in(path, DiskFile::Mode::Read);
  {
    CUniFile r(&in);
    char b[10] = {};
    EXPECT_EQ(r.Read(b, 10), 5);
    // A disk file is only read: a write is refused and the file stays.
    EXPECT_THROW(in.write("xy", 2), FileError);
  }
  EXPECT_TRUE(in.isOpen());
  {
    CUniFile s(&in);
    s.Close();
  }
  EXPECT_FALSE(in.isOpen());
  EXPECT_EQ(readTextFile(path), "abcde");
  EXPECT_THROW(DiskFile(dir.path() / "missing", DiskFile::Mode::Read), FileError);
}

TEST(ComStream, MovesWhatTheStreamMovesAndTakesNoReference) {
  com::MemoryStream* ms = com::MemoryStream::create({}, 6);
  {
    CUniIStream s(ms);
    EXPECT_EQ(s.Write("abcd", 4), 4);
    EXPECT_EQ(s.Write("efgh", 4), 0);  // past the stream's limit nothing moves
    ms->Seek(0, com::STREAM_SEEK_SET, nullptr);
    char b[10] = {};
    EXPECT_EQ(s.Read(b, 10), 4);
    EXPECT_EQ(std::string(b, 4), "abcd");
    EXPECT_EQ(s.bytesWritten(), 0);
    EXPECT_EQ(s.bytesRead(), 0);
  }
  EXPECT_EQ(ms->AddRef(), 2u);  // still the creator's single reference before this one
  EXPECT_EQ(ms->Release(), 1u);
  ms->Release();

  CUniIStream none(nullptr);
  EXPECT_EQ(none.Write("a", 1), 0);
}

class RegistryStreamTest : public ::testing::Test {
 protected:
  Bytes stored() {
    return reg.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State").value_or(Bytes{0xEE});
  }

  TempDir dir;
  reg::Registry reg{dir.path() / "registry.reg"};
};

TEST_F(RegistryStreamTest, MissingValueReadsNothingAndWritesExactlyWhatWasWritten) {
  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    EXPECT_TRUE(s.keyOpen());
    std::int32_t v = 5;
    EXPECT_FALSE(readInt32(s, v));
    EXPECT_EQ(v, 5);
  }
  EXPECT_FALSE(reg.getValue(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State"));  // a read writes nothing

  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    EXPECT_TRUE(writeInt32(s, 0x11223344));
    EXPECT_TRUE(writeInt16(s, 0x5566));
  }
  EXPECT_EQ(stored(), (Bytes{0x44, 0x33, 0x22, 0x11, 0x66, 0x55}));

  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    std::int32_t v = 0;
    EXPECT_TRUE(readInt32(s, v));
    EXPECT_EQ(v, 0x11223344);
  }
  EXPECT_EQ(stored().size(), 6u);
}

TEST_F(RegistryStreamTest, ShorterNewContentReplacesTheWholeValue) {
  reg.setBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State", Bytes(40, 0xAB));
  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    EXPECT_EQ(s.memory().size(), 40u);
    EXPECT_EQ(s.Write("xy", 2), 2);
    EXPECT_TRUE(s.Flush());
    EXPECT_EQ(stored(), (Bytes{'x', 'y'}));
    s.Rewind();
    EXPECT_EQ(s.Write("z", 1), 1);
  }
  EXPECT_EQ(stored(), (Bytes{'z'}));
}

TEST_F(RegistryStreamTest, UnopenableKeyWorksInMemoryAndReportsTheLostWrite) {
  reg.setFailWritesForTesting(true);
  CUniRegistry s("Zentrik\\Other", "State", &reg);
  EXPECT_FALSE(s.keyOpen());
  EXPECT_TRUE(writeInt16(s, 3));
  s.Rewind();
  std::int16_t v = 0;
  EXPECT_TRUE(readInt16(s, v));
  EXPECT_EQ(v, 3);
  EXPECT_FALSE(s.Flush());
}

TEST(RegistryStreamPath, ProfileKeyPathDropsSoftware) {
  reg::Profile p("Zentrik\\Cyclet", "Cyclet");
  EXPECT_EQ(CUniRegistry::profileKeyPath(p), "Zentrik\\Cyclet\\Cyclet");
}

}  // namespace
}  // namespace zk::shared
