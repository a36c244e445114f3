/*
 * Checks the Guid text and byte forms, the replaceable task allocator, and both streams, mostly
 * through returned codes and byte counts. Streams are held in ComPtr by attach, which takes over
 * the count of 1 they are created with.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "zk/com/com.h"
#include "zk/files.h"

using namespace zk::com;

TEST(Guid, PrintsAndParsesTheRegistryForm) {
  constexpr Guid g = makeGuid(0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF});
  EXPECT_EQ(g.toString(), "{8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF}");
  EXPECT_EQ(Guid::parse("{8d7fde01-1b1b-11d2-a8e0-0000a0090daf}"), g);
  EXPECT_EQ(Guid::fromBytes(g.toBytes().data()), g);
  EXPECT_EQ(g.toBytes()[0], 0x01);  // first field little-endian
  // In turn: empty, no braces, one digit short, a dash out of place, a non-hex digit, a wrong
  // separator, and text after the brace.
  for (const char* bad : {"", "8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF", "{8D7FDE01-1B1B-11D2-A8E0-0000A0090DA}",
                          "{8D7FDE01-1B1B-11D2-A8E00-000A0090DAF}", "{8D7FDE01-1B1B-11D2-A8E0-0000A0090DAG}",
                          "{8D7FDE01+1B1B-11D2-A8E0-0000A0090DAF}", "{8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF}x"})
    EXPECT_FALSE(Guid::parse(bad).has_value()) << bad;
}

TEST(TaskMemory, ReplaceableAllocatorFailsOnRequest) {
  FailingTaskAllocator failing(1);
  {
    // Installed only for this block; the destructor restores the previous allocator, so the later
    // allocation succeeds although the failing one is used up.
    ScopedTaskAllocator scope(failing);
    void* a = CoTaskMemAlloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
    EXPECT_EQ(failing.failures(), 1);
    CoTaskMemFree(a);
  }
  void* b = CoTaskMemAlloc(16);
  EXPECT_NE(b, nullptr);
  CoTaskMemFree(b);
  CoTaskMemFree(nullptr);
}

TEST(MemoryStream, ReadWriteSeekAndLimits) {
  ComPtr<MemoryStream> s = ComPtr<MemoryStream>::attach(MemoryStream::create({}, 8));
  ULONG done = 0;
  EXPECT_EQ(s->Write("abcdef", 6, &done), S_OK);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(s->Write("xyz", 3, &done), STG_E_MEDIUMFULL);  // beyond the limit: nothing written
  EXPECT_EQ(done, 0u);
  std::uint64_t pos = 99;
  // The refused write left size and position at 6, so two back from the end is 4.
  EXPECT_EQ(s->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 4u);
  char buf[8] = {};
  EXPECT_EQ(s->Read(buf, 8, &done), S_OK);  // short read at the end
  EXPECT_EQ(std::string(buf, done), "ef");
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_SEEKERROR);
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  StatStg st;
  EXPECT_EQ(s->Stat(&st, 0), S_OK);
  EXPECT_EQ(st.size, 6u);

  void* p = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IStream, &p), S_OK);
  static_cast<IStream*>(p)->Release();
  // p still holds the earlier pointer, so this also proves that a refusal overwrites it with null.
  EXPECT_EQ(s->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST(FileStream, WritesThenReadsBackAndCopies) {
  auto path = zk::makePrivateTempFile("com", ".bin");
  HRESULT hr = E_FAIL;
  {
    auto w = ComPtr<FileStream>::attach(FileStream::open(path, FileStream::Mode::Write, &hr));
    ASSERT_EQ(hr, S_OK);
    ULONG done = 0;
    EXPECT_EQ(w->Write("hello world", 11, &done), S_OK);
    // The mode check wins even over an empty read.
    EXPECT_EQ(w->Read(nullptr, 0, &done), STG_E_ACCESSDENIED);
  }
  auto r = ComPtr<FileStream>::attach(FileStream::open(path, FileStream::Mode::Read, &hr));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Seek(6, STREAM_SEEK_SET, nullptr), S_OK);
  auto m = ComPtr<MemoryStream>::attach(MemoryStream::create());
  std::uint64_t read = 0, written = 0;
  // Asks for far more than is left: from offset 6 of 11 bytes only 5 remain, and reaching the end
  // counts as success.
  EXPECT_EQ(r->CopyTo(m.get(), 100, &read, &written), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(std::string(m->data().begin(), m->data().end()), "world");
  // On POSIX systems the name can go while r still has the file open; the next open then finds
  // nothing.
  std::filesystem::remove(path);

  EXPECT_EQ(FileStream::open(path, FileStream::Mode::Read, &hr), nullptr);
  EXPECT_EQ(hr, STG_E_FILENOTFOUND);
}
