/*
 * Exercises the file helpers against a real file system: atomic replacement, backups, size limits,
 * private temporary files, permissions, symbolic links and the home folder lookup. The tests share
 * a fixture that gives each one its own scratch folder, and several compare that folder's full
 * listing to prove that no temporary file stays behind. The home folder test also changes the
 * environment and, when run as root, checks a user without an account in a child process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "zk/files.h"

namespace fs = std::filesystem;
using namespace zk;

// The process id and test name make the folder unique, so test processes can run side by side.
// SetUp clears it first in case an earlier run with the same id stopped before TearDown.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zk_files_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Names of the entries in dir, links included.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    // ~0u has bits outside 07777, so a failed stat can't pass for a real mode.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
  }
  fs::path dir;
};

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  fs::path p = dir / "a.txt";
  writeFileAtomic(p, std::string_view("one"));
  writeFileAtomic(p, std::string_view("two"));
  EXPECT_EQ(readTextFile(p), "two");
  // A temporary left by either write would raise the count to 2.
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, UncommittedWriterLeavesTargetUntouched) {
  fs::path p = dir / "b.txt";
  writeFileAtomic(p, std::string_view("old"));
  {
    // The writer leaves its scope without commit(), so the half-written text must not reach b.txt.
    AtomicFileWriter w(p);
    w.write(std::string_view("half"));
  }
  EXPECT_EQ(readTextFile(p), "old");
}

TEST_F(Files, CannotCreateNamesThePath) {
  // The parent folder doesn't exist, so no file can be created there.
  fs::path p = dir / "missing" / "c.txt";
  try {
    writeFileAtomic(p, std::string_view("x"));
    FAIL() << "expected FileError";
  } catch (const FileError& e) { EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos); }
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(Files, BackupKeepsOneGeneration) {
  fs::path p = dir / "d.ini";
  // There is no file to back up yet, so nothing is done and the result is false.
  EXPECT_FALSE(backupFile(p));
  writeFileAtomic(p, std::string_view("v1"));
  EXPECT_TRUE(backupFile(p));
  writeFileAtomic(p, std::string_view("v2"));
  EXPECT_TRUE(backupFile(p));
  // The second backup overwrote the first, v1, instead of moving it on to another name.
  EXPECT_EQ(readTextFile(dir / "d.ini.bak"), "v2");
  EXPECT_FALSE(fs::exists(dir / "d.ini.bak.bak"));
}

TEST_F(Files, ReadRefusesOversizedFile) {
  fs::path p = dir / "big";
  writeFileAtomic(p, std::string(100, 'x'));
  // The limit is inclusive: 100 bytes fail against 99 and pass against 100.
  EXPECT_THROW(readFile(p, 99), FileError);
  EXPECT_EQ(readFile(p, 100).size(), 100u);
}

TEST_F(Files, PrivateTempDirIsOwnedAndClosed) {
  fs::path d = privateTempDir();
  struct stat st {};
  ASSERT_EQ(::stat(d.c_str(), &st), 0);
  // No permission bit for group or others may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);
  fs::path f = makePrivateTempFile("t", ".mid");
  EXPECT_TRUE(fs::exists(f));
  EXPECT_EQ(f.parent_path(), d);
  // TearDown clears just dir, so the test removes this file itself.
  fs::remove(f);
}

TEST_F(Files, ReplacedFileKeepsItsMode) {
  for (unsigned mode : {0600u, 0640u, 0755u}) {
    // The name holds the mode in decimal: 0600 makes m384.
    fs::path p = dir / ("m" + std::to_string(mode));
    writeFileAtomic(p, std::string_view("old"));
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    writeFileAtomic(p, std::string_view("new"));
    EXPECT_EQ(modeOf(p), mode) << std::oct << mode;
    // The same rule must hold for a writer used directly, and its result must be visible right
    // after commit().
    AtomicFileWriter w(p);
    w.write(std::string_view("newer"));
    w.commit();
    EXPECT_EQ(modeOf(p), mode) << std::oct << mode;
    EXPECT_EQ(readTextFile(p), "newer");
    // The backup is no more open than the file.
    ASSERT_TRUE(backupFile(p));
    EXPECT_EQ(modeOf(dir / ("m" + std::to_string(mode) + ".bak")), mode) << std::oct << mode;
  }
}

// A write through a symbolic link replaces the file the link leads to; the link stays.
TEST_F(Files, WritesThroughSymbolicLinks) {
  fs::create_directories(dir / "real");
  writeFileAtomic(dir / "real" / "a.ini", std::string_view("old"));
  ASSERT_EQ(::chmod((dir / "real" / "a.ini").c_str(), 0600), 0);
  // The link text is relative to the link's own folder, not to the working directory, so it leads
  // to dir/real/a.ini.
  fs::create_symlink("real/a.ini", dir / "rel");   // relative
  fs::create_symlink(dir / "rel", dir / "chain");  // a link to a link
  // Its target doesn't exist yet; writing through the link must create it.
  fs::create_symlink(dir / "real" / "b.ini", dir / "dangling");
  for (const char* link : {"rel", "chain"}) {
    writeFileAtomic(dir / link, std::string(link));
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_EQ(readTextFile(dir / "real" / "a.ini"), link);
    EXPECT_EQ(modeOf(dir / "real" / "a.ini"), 0600u);
  }
  // The stored text is unchanged, so the link was neither rewritten nor made absolute.
  EXPECT_EQ(fs::read_symlink(dir / "rel"), "real/a.ini");
  writeFileAtomic(dir / "dangling", std::string_view("made"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(readTextFile(dir / "real" / "b.ini"), "made");
  // No temporary may stay beside the links, nor, as checked below, beside the files they lead to.
  EXPECT_EQ(entries(), (std::vector<std::string>{"chain", "dangling", "real", "rel"}));
  std::vector<std::string> real;
  for (auto& e : fs::directory_iterator(dir / "real")) real.push_back(e.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"a.ini", "b.ini"}));
}

TEST_F(Files, FailedWriteLeavesNoTemporary) {
  fs::create_directories(dir / "folder" / "inside");  // rename over a folder fails
  // The two links point at each other, so following them never reaches a file.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  for (const char* name : {"folder", "loop1"}) {
    EXPECT_THROW(writeFileAtomic(dir / name, std::string_view("x")), FileError) << name;
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "loop1", "loop2"})) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
}

TEST_F(Files, HomeFolderIsAbsoluteOrNone) {
  const char* saved = std::getenv("HOME");
  // Copied because setenv below may invalidate the pointer getenv returned.
  std::string savedHome = saved ? saved : "";
  ::setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(homeDir(), dir);
  ::setenv("HOME", "relative/home", 1);  // not a place: the account's folder is used
  fs::path fromAccount = homeDir();
  // The account's folder depends on the machine, so just its form can be checked.
  EXPECT_TRUE(fromAccount.empty() || fromAccount.is_absolute()) << fromAccount;
  EXPECT_NE(fromAccount, "relative/home");
  if (saved) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");

  // A user without an account entry and without $HOME has no home folder (no temporary stand-in).
  constexpr uid_t kNobody = 54321;
  if (::geteuid() != 0 || ::getpwuid(kNobody)) GTEST_SKIP() << "needs to switch to a user without an account entry";
  // Root can't take back setuid, so a child gives up its rights and the test process keeps its
  // own. The child answers by exit code: 0 for no home folder, 1 for one found, 2 if it couldn't
  // switch user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    // _exit skips the exit handlers and buffered output inherited from the parent, which would
    // otherwise run or print twice.
    if (::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(homeDir().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot switch user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
