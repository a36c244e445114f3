/*
 * Holds the stream classes to common rules: Read and Write return the bytes moved, and moving
 * fewer than asked raises a flag that stays until cleared. The plain CUniStream only counts, while
 * its adapters move bytes to and from vectors, strings, files, COM streams and registry values.
 * Adapters given a vector, string, file object or COM stream only refer to it, so the tests create
 * that object first. The registry adapter works on a copy in memory and stores what was written on
 * Flush or when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "zk/files.h"
#include "zk/shared/registry_stream.h"
#include "zk/shared/streams.h"

namespace zk::shared {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A directory for one test, removed with its contents at the end of the scope. It is declared
// before the registries and files placed in it, so it is destroyed after them.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (privateTempDir() / "shared-XXXXXX").string();
    // mkdtemp fills in the name inside tmpl; if it fails, path_ stays empty.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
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

  // The plain stream reports four bytes read but leaves the caller's buffer as it was.
  char marks[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(s.Read(marks, 4), 4);
  EXPECT_EQ(std::string(marks, 4), "abcd");
  EXPECT_EQ(s.bytesRead(), 4);

  EXPECT_TRUE(writeInt32(s, -1));
  EXPECT_TRUE(writeInt16(s, 7));
  // The 35 from before plus 4 and 2 for the two integers.
  EXPECT_EQ(s.bytesWritten(), 41);

  // A negative length moves nothing and leaves the count alone.
  EXPECT_EQ(s.Write(buffer, -5), 0);
  EXPECT_EQ(s.bytesWritten(), 41);
  // The length is far beyond the 20 bytes of buffer, which works only because this class does not
  // look at the data. The count would be 41 more than an int can hold.
  EXPECT_EQ(s.Write(buffer, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(s.bytesWritten(), 0x7FFFFFFF);  // saturates, never wraps
}

TEST(StreamIntegers, LittleEndianAndShortReadsTold) {
  MemoryFile mem;
  CUniFile s(&mem);
  EXPECT_TRUE(writeInt32(s, 0x01020304));
  EXPECT_TRUE(writeInt16(s, -2));
  // The low byte comes first on any machine; -2 is 0xFFFE and so lands as FE FF.
  EXPECT_EQ(mem.data(), (Bytes{4, 3, 2, 1, 0xFE, 0xFF}));
  EXPECT_EQ(s.bytesWritten(), 0);  // adapters leave the counters alone

  mem.seek(0);
  std::int32_t i = 0;
  std::int16_t h = 0;
  EXPECT_TRUE(readInt32(s, i));
  EXPECT_TRUE(readInt16(s, h));
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(h, -2);

  // From 3 only three of the six bytes are left, one too few for a 32-bit value; i must keep its
  // 99.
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
  // The end of the adapter's scope does not close the file.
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
    // Close, unlike the destructor, does close the file underneath, even though the adapter does
    // not own it.
    CUniFile s(&in);
    s.Close();
  }
  EXPECT_FALSE(in.isOpen());
  EXPECT_EQ(readTextFile(path), "abcde");
  EXPECT_THROW(DiskFile(dir.path() / "missing", DiskFile::Mode::Read), FileError);
}

TEST(ComStream, MovesWhatTheStreamMovesAndTakesNoReference) {
  // The limit is 6 bytes. After four have gone in, four more would make 8, and the stream takes
  // none of them rather than the two that fit.
  com::MemoryStream* ms = com::MemoryStream::create({}, 6);
  {
    CUniIStream s(ms);
    EXPECT_EQ(s.Write("abcd", 4), 4);
    EXPECT_EQ(s.lastError(), com::S_OK);
    EXPECT_EQ(s.Write("efgh", 4), 0);  // past the stream's limit nothing moves
    EXPECT_EQ(s.lastError(), com::STG_E_MEDIUMFULL);
    // Seeking on the COM stream itself is enough, because the adapter reads from wherever that
    // stream stands.
    ms->Seek(0, com::STREAM_SEEK_SET, nullptr);
    char b[10] = {};
    EXPECT_EQ(s.Read(b, 10), 4);
    EXPECT_EQ(std::string(b, 4), "abcd");
    EXPECT_EQ(s.bytesWritten(), 0);
    EXPECT_EQ(s.bytesRead(), 0);
  }
  // AddRef returns the new count: the creator's reference plus this one make 2. A larger number
  // would mean the adapter had kept one. Both references are then released.
  EXPECT_EQ(ms->AddRef(), 2u);  // still the creator's single reference before this one
  EXPECT_EQ(ms->Release(), 1u);
  ms->Release();

  // A null stream is allowed and simply moves nothing.
  CUniIStream none(nullptr);
  EXPECT_EQ(none.Write("a", 1), 0);
}

// A COM stream that answers at most three bytes a read, as a host's stream may; at its end it
// answers atEnd.
class PieceStream final : public com::StreamBase {
 public:
  explicit PieceStream(Bytes data, com::HRESULT atEnd = com::S_OK) : data_(std::move(data)), atEnd_(atEnd) {}
  com::HRESULT Read(void* buffer, com::ULONG n, com::ULONG* done) override {
    // The smallest of the request, three, and what is left. Reading 7 of 8 bytes therefore takes
    // answers of 3, 3 and 1.
    const std::size_t take = std::min<std::size_t>({n, 3, data_.size() - pos_});
    std::memcpy(buffer, data_.data() + pos_, take);
    pos_ += take;
    if (done) *done = static_cast<com::ULONG>(take);
    // The end code is given only with an empty answer, so bytes that did arrive still come with
    // S_OK.
    return take == 0 ? atEnd_ : com::S_OK;
  }
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override { return com::E_NOTIMPL; }
  com::HRESULT Seek(std::int64_t, com::DWORD, std::uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT SetSize(std::uint64_t) override { return com::E_NOTIMPL; }
  com::HRESULT Commit(com::DWORD) override { return com::S_OK; }
  com::HRESULT Stat(com::StatStg*, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  // Private, so the object cannot live on the stack or be deleted directly; it is made with new
  // and goes away through its last Release.
  ~PieceStream() override = default;
  Bytes data_;
  com::HRESULT atEnd_;
  std::size_t pos_ = 0;
};

TEST(ComStream, ReadsOnAfterPartialAnswers) {
  auto* ps = new PieceStream(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  CUniIStream s(ps);
  std::uint8_t b[8] = {};
  // The adapter must keep asking until it has all seven bytes or gets an empty answer, since one
  // call to the stream yields three at most.
  EXPECT_EQ(s.Read(b, 7), 7);
  EXPECT_EQ(b[6], 7);
  EXPECT_FALSE(s.failed());
  EXPECT_EQ(s.Read(b, 4), 1);  // the end: what came, and the flag
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.lastError(), com::S_OK);  // a short answer is no failure of the stream
  ps->Release();
}

TEST(ComStream, KeepsTheCodeOfTheLastFailure) {
  auto* ps = new PieceStream(Bytes{1, 2, 3, 4}, com::STG_E_ACCESSDENIED);
  CUniIStream s(ps);
  std::uint8_t b[8] = {};
  // The answers are 3 bytes, then 1, then none with the error code. The four bytes still count,
  // and the code is kept for lastError.
  EXPECT_EQ(s.Read(b, 8), 4);  // what came before the failure
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.lastError(), com::STG_E_ACCESSDENIED);
  // The refused write replaces the code of the failed read, so lastError has to be read before the
  // next call.
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(s.lastError(), com::E_NOTIMPL);
  ps->Release();
}

// Every stream of the family: a short read raises the flag, which stays up through later good reads
// until cleared; remaining() tells what is left where the stream can know it.
TEST(StreamFailure, ShortReadRaisesTheFlagUntilCleared) {
  TempDir dir;
  reg::Registry registry{dir.path() / "registry.reg"};
  // The stream is opened below as Zentrik\Flag, without Software, which the registry adapter puts
  // in front itself.
  registry.setBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Flag", "State", Bytes{1, 2, 3, 4, 5, 6});
  writeFileAtomic(dir.path() / "six.bin", std::string_view("\x01\x02\x03\x04\x05\x06", 6));
  Bytes vec{1, 2, 3, 4, 5, 6};
  std::string str("\x01\x02\x03\x04\x05\x06", 6);
  MemoryFile mem(Bytes{1, 2, 3, 4, 5, 6});
  com::MemoryStream* ms = com::MemoryStream::create(Bytes{1, 2, 3, 4, 5, 6});

  struct Case {
    const char* name;
    std::unique_ptr<CUniStream> stream;
    // False where the adapter cannot tell how much is left; remaining() then answers -1, which
    // must not be taken for an empty stream.
    bool knowsRemaining;
  };
  Case cases[] = {
      {"bytes", std::make_unique<CUniBytes>(vec), true},
      {"string", std::make_unique<CUniString>(str), true},
      {"file object", std::make_unique<CUniFile>(&mem), false},
      {"disk file", std::make_unique<CUniDiskFile>(dir.path() / "six.bin"), true},
      {"registry", std::make_unique<CUniRegistry>("Zentrik\\Flag", "State", &registry), true},
      {"COM stream", std::make_unique<CUniIStream>(ms), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CUniStream& s = *c.stream;
    EXPECT_EQ(s.remaining(), c.knowsRemaining ? 6 : -1);
    std::int16_t h = 0;
    // The first two bytes, 01 and 02, read low byte first.
    s >> h;
    EXPECT_EQ(h, 0x0201);
    EXPECT_EQ(s.remaining(), c.knowsRemaining ? 4 : -1);
    EXPECT_FALSE(s.failed());

    std::int32_t v = 99;
    // Using up the last four bytes is no short read; the flag goes up only when more is asked for
    // than there is.
    EXPECT_TRUE(readInt32(s, v));  // exactly what is left
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(s.remaining(), c.knowsRemaining ? 0 : -1);

    v = 99;
    EXPECT_FALSE(readInt32(s, v));  // this reader leaves the value
    EXPECT_EQ(v, 99);
    EXPECT_TRUE(s.failed());
    // The operator returns no success value, so a short read yields 0 instead of a stale 99, and
    // the caller checks failed() afterwards.
    s >> v;  // the operator gives 0
    EXPECT_EQ(v, 0);
    std::uint8_t b[2] = {7, 7};
    EXPECT_FALSE(readExact(s, b, 2));
    // readExact also clears the buffer on a short read, so the 7 does not survive.
    EXPECT_EQ(b[0], 0);
    EXPECT_TRUE(s.failed());
    s.clearFailed();
    EXPECT_FALSE(s.failed());
    EXPECT_EQ(s.Read(b, 0), 0);  // asking for nothing is not short
    EXPECT_FALSE(s.failed());
  }
  // The adapters in cases still exist here, but they hold no reference, so this releases the only
  // one.
  ms->Release();

  CUniStream counting;  // fills nothing but answers every byte: never short
  std::int32_t v = 5;
  counting >> v;
  EXPECT_FALSE(counting.failed());
  EXPECT_EQ(counting.remaining(), -1);
}

TEST(ByteBuffer, WritesOverAtThePositionAndGrows) {
  Bytes vec{9, 9, 9, 9, 9, 9};
  {
    CUniBytes s(vec);
    // Writing goes over the first two bytes and leaves the other four; the vector is neither cut
    // nor extended.
    s << std::int16_t{0x0102};
    EXPECT_EQ(s.position(), 2u);
    EXPECT_EQ(s.remaining(), 4);
  }
  EXPECT_EQ(vec, (Bytes{2, 1, 9, 9, 9, 9}));

  std::string str = "ab";
  CUniString s(str);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 1);
  // Reading and writing share one position. After one byte read, x replaces b, and y and z
  // lengthen the string.
  EXPECT_EQ(s.Write("xyz", 3), 3);
  EXPECT_EQ(str, "axyz");
  EXPECT_EQ(s.remaining(), 0);
  EXPECT_EQ(s.Write("q", -1), 0);
  EXPECT_EQ(s.bytesWritten(), 0);  // adapters leave the counters alone
}

TEST(DiskFileStream, AMissingFileMovesNothingAndWritingIsRefused) {
  TempDir dir;
  CUniDiskFile missing(dir.path() / "missing");
  EXPECT_FALSE(missing.isOpen());
  // Unlike DiskFile, which throws for a missing file, this class reports it through isOpen and the
  // flag, raised before the first read.
  EXPECT_TRUE(missing.failed());
  EXPECT_EQ(missing.remaining(), 0);
  char b[4] = {};
  EXPECT_EQ(missing.Read(b, 4), 0);

  writeFileAtomic(dir.path() / "abc", std::string_view("abc"));
  CUniDiskFile f(dir.path() / "abc");
  EXPECT_TRUE(f.isOpen());
  EXPECT_FALSE(f.failed());
  EXPECT_EQ(f.Write("x", 1), 0);
  EXPECT_TRUE(f.failed());
  // The refused write left the flag up, so it is cleared here; the write has not moved the read
  // position, and the next read starts at a.
  f.clearFailed();
  EXPECT_EQ(f.Read(b, 4), 3);
  EXPECT_EQ(std::string(b, 3), "abc");
  f.Close();
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(readTextFile(dir.path() / "abc"), "abc");
}

// The bound comes from the file opened, not from what its path names later.
TEST(DiskFileStream, SizeIsTheOpenFiles) {
  TempDir dir;
  const fs::path path = dir.path() / "data";
  writeFileAtomic(path, std::string_view("abcdef"));
  // Both are opened before the name is given new content, so they must go on showing the old six
  // bytes and not the two of the new file.
  DiskFile file(path);
  CUniDiskFile stream(path);
  writeFileAtomic(path, std::string_view("xy"));  // a new file under the same name
  EXPECT_EQ(file.size(), 6u);
  EXPECT_EQ(stream.remaining(), 6);
  char b[8] = {};
  EXPECT_EQ(stream.Read(b, 8), 6);
  EXPECT_EQ(std::string(b, 6), "abcdef");
  file.close();
  // The size belongs to the open file, so once it is closed there is none to report.
  EXPECT_THROW(file.size(), FileError);
}

// A write that moves fewer bytes than asked raises the flag, as a short read does.
TEST(StreamFailure, ShortWriteRaisesTheFlag) {
  com::MemoryStream* ms = com::MemoryStream::create({}, 3);
  CUniIStream s(ms);
  EXPECT_EQ(s.Write("ab", 2), 2);
  EXPECT_FALSE(s.failed());
  // Two bytes are in and the limit is 3. One more would fit, but the request for two is refused as
  // a whole.
  EXPECT_EQ(s.Write("cd", 2), 0);  // past the limit the stream takes nothing
  EXPECT_TRUE(s.failed());
  s.clearFailed();
  EXPECT_EQ(s.Write("e", 0), 0);  // writing nothing is not short
  EXPECT_FALSE(s.failed());
  ms->Release();

  CUniStream counting;
  EXPECT_TRUE(writeInt32(counting, 1));
  EXPECT_FALSE(counting.failed());
}

class RegistryStreamTest : public ::testing::Test {
 protected:
  Bytes stored() {
    // A missing value comes back as the single byte EE, so a comparison fails clearly instead of
    // mistaking it for an empty value.
    return reg.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State").value_or(Bytes{0xEE});
  }

  TempDir dir;
  reg::Registry reg{dir.path() / "registry.reg"};
};

TEST_F(RegistryStreamTest, MissingValueReadsNothingAndWritesExactlyWhatWasWritten) {
  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    // The key counts as open although nothing was stored under it beforehand; only the value is
    // missing.
    EXPECT_TRUE(s.keyOpen());
    std::int32_t v = 5;
    EXPECT_FALSE(readInt32(s, v));
    EXPECT_EQ(v, 5);
  }
  EXPECT_FALSE(reg.getValue(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State"));  // a read writes nothing

  {
    // There is no call to Flush here: the end of the scope stores the six bytes.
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
  // Only four of the six bytes were read, yet the stored value keeps its full length after the
  // stream has gone.
  EXPECT_EQ(stored().size(), 6u);
}

TEST_F(RegistryStreamTest, ShorterNewContentReplacesTheWholeValue) {
  reg.setBinary(reg::Root::CurrentUser, "Software\\Zentrik\\Test", "State", Bytes(40, 0xAB));
  {
    CUniRegistry s("Zentrik\\Test", "State", &reg);
    EXPECT_EQ(s.memory().size(), 40u);
    // The first write starts new content, so the other 38 old bytes are dropped. CUniBytes, by
    // contrast, writes over its buffer in place.
    EXPECT_EQ(s.Write("xy", 2), 2);
    EXPECT_TRUE(s.Flush());
    EXPECT_EQ(stored(), (Bytes{'x', 'y'}));
    // After a rewind, writing starts afresh once more: the result is z alone, not z followed by
    // the earlier y.
    s.Rewind();
    EXPECT_EQ(s.Write("z", 1), 1);
  }
  EXPECT_EQ(stored(), (Bytes{'z'}));
}

TEST_F(RegistryStreamTest, UnopenableKeyWorksInMemoryAndReportsTheLostWrite) {
  // Set before the stream is made, so that opening the key already fails and the stream has only
  // its memory.
  reg.setFailWritesForTesting(true);
  CUniRegistry s("Zentrik\\Other", "State", &reg);
  EXPECT_FALSE(s.keyOpen());
  EXPECT_TRUE(writeInt16(s, 3));
  s.Rewind();
  std::int16_t v = 0;
  EXPECT_TRUE(readInt16(s, v));
  EXPECT_EQ(v, 3);
  // The value could be read back from memory, so only the result of Flush reveals that it never
  // reached the registry.
  EXPECT_FALSE(s.Flush());
}

TEST(RegistryStreamPath, ProfileKeyPathDropsSoftware) {
  reg::Profile p("Zentrik\\Cyclet", "Cyclet");
  // The result fits the path argument of CUniRegistry, which would otherwise end up with Software
  // twice.
  EXPECT_EQ(CUniRegistry::profileKeyPath(p), "Zentrik\\Cyclet\\Cyclet");
}

}  // namespace
}  // namespace zk::shared
