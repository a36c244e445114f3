#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "zk/files.h"

namespace fs = std::filesystem;
using namespace zk;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zk_files_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  fs::path p = dir / "a.txt";
  writeFileAtomic(p, std::string_view("one"));
  writeFileAtomic(p, std::string_view("two"));
  EXPECT_EQ(readTextFile(p), "two");
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, UncommittedWriterLeavesTargetUntouched) {
  fs::path p = dir / "b.txt";
  writeFileAtomic(p, std::string_view("old"));
  {
    AtomicFileWriter w(p);
    w.write(std::string_view("half"));
  }
  EXPECT_EQ(readTextFile(p), "old");
}

TEST_F(Files, CannotCreateNamesThePath) {
  fs::path p = dir / "missing" / "c.txt";
  try {
    writeFileAtomic(p, std::string_view("x"));
    FAIL() << "expected FileError";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(Files, BackupKeepsOneGeneration) {
  fs::path p = dir / "d.ini";
  EXPECT_FALSE(backupFile(p));
  writeFileAtomic(p, std::string_view("v1"));
  EXPECT_TRUE(backupFile(p));
  writeFileAtomic(p, std::string_view("v2"));
  EXPECT_TRUE(backupFile(p));
  EXPECT_EQ(readTextFile(dir / "d.ini.bak"), "v2");
  EXPECT_FALSE(fs::exists(dir / "d.ini.bak.bak"));
}

TEST_F(Files, ReadRefusesOversizedFile) {
  fs::path p = dir / "big";
  writeFileAtomic(p, std::string(100, 'x'));
  EXPECT_THROW(readFile(p, 99), FileError);
  EXPECT_EQ(readFile(p, 100).size(), 100u);
}

TEST_F(Files, PrivateTempDirIsOwnedAndClosed) {
  fs::path d = privateTempDir();
  struct stat st{};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  fs::path f = makePrivateTempFile("t", ".mid");
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(f.parent_path(), d);
  fs::remove(f);
}
