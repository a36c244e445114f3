// Seeding a user's data folder from installed data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "small_disk.h"
#include "zk/files.h"
#include "zk/seed.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder for one test, removed with its contents at the end of the scope. It is declared
// first in a test so that it outlives the paths used there.
struct Folder {
  Folder() : path(zk::makePrivateTempFile("seed-", "")) {
    // The helper creates a file to reserve the name, and a folder can't be made while that file
    // stands there.
    fs::remove(path);
    fs::create_directories(path);
  }
  ~Folder() {
    // With an error code a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Seeds a destination that already holds one of two shipped files: the user's version must win and
// the absent one must arrive.
TEST(Seed, CopiesMissingFilesKeepsTheUsersAndSkipsLinkedFolders) {
  Folder d;
  fs::create_directories(d.path / "src" / "Loops" / "Rock");
  { std::ofstream(d.path / "src" / "Loops" / "Rock" / "Groove.mid") << "shipped"; }
  { std::ofstream(d.path / "src" / "Loops" / "Rock" / "Fill.mid") << "shipped"; }
  // The link leads back to the top of the source, so a walk that followed it would come round to
  // itself again and again.
  fs::create_directory_symlink(d.path / "src", d.path / "src" / "Loops" / "cycle");
  fs::create_directories(d.path / "dst" / "Loops" / "Rock");
  { std::ofstream(d.path / "dst" / "Loops" / "Rock" / "Groove.mid") << "mine"; }

  zk::seedFolder(d.path / "src", d.path / "dst");
  EXPECT_EQ(zk::readTextFile(d.path / "dst" / "Loops" / "Rock" / "Groove.mid"), "mine");
  EXPECT_EQ(zk::readTextFile(d.path / "dst" / "Loops" / "Rock" / "Fill.mid"), "shipped");
  EXPECT_FALSE(fs::exists(d.path / "dst" / "Loops" / "cycle"));
  // A missing source still leaves the user's folder.
  zk::seedFolder(d.path / "none", d.path / "other");
  EXPECT_TRUE(fs::is_directory(d.path / "other"));
}

// Creates the parent folders and overwrites what is there, so an empty text turns a good copy into
// a damaged one. The stream is a temporary and closes at the end of the statement, so the content
// is written before the next step.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry under dir, with its size; temporaries included.
std::map<std::string, std::uintmax_t> listing(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  std::error_code ec;
  // An absent folder lists as empty, so callers can expect 0 entries without checking first.
  if (!fs::exists(dir, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? e.file_size() : 0;
  return out;
}

// Sets one destination file of each kind beside its source: emptied, changed by the user, empty as
// shipped, and a folder where a file belongs. Just the emptied one may be copied again.
TEST(Seed, CopiesAgainWhatAnEarlierCopyLeftEmptyOrUnreadableAndNothingElse) {
  Folder d;
  const fs::path src = d.path / "src", dst = d.path / "dst";
  put(src / "a.pat", "shipped a");
  put(src / "b.pat", "shipped b");
  put(src / "c.pat", "shipped c");
  put(src / "empty.pat", "");
  put(dst / "a.pat", "");               // left empty by a failed copy
  put(dst / "b.pat", "mine");           // the user's
  put(dst / "empty.pat", "");           // empty as shipped
  fs::create_directory(dst / "c.pat");  // not a file: left alone
  EXPECT_TRUE(zk::isDamagedCopy(src / "a.pat", dst / "a.pat"));
  // Both sides are empty, so there is no lost content to restore.
  EXPECT_FALSE(zk::isDamagedCopy(src / "empty.pat", dst / "empty.pat"));
  EXPECT_TRUE(zk::seedFolder(src, dst).ok());
  EXPECT_EQ(zk::readTextFile(dst / "a.pat"), "shipped a");
  EXPECT_EQ(zk::readTextFile(dst / "b.pat"), "mine");
  EXPECT_TRUE(fs::is_directory(dst / "c.pat"));
  // Three files and the folder c.pat; a temporary left by the copy would make five.
  EXPECT_EQ(listing(dst).size(), 4u);
}

// The first call fills an absent folder, the second finds it present and takes the mending path,
// where absent files are no longer copied.
TEST(Seed, SeedsOnceThenOnlyMendsDamagedFiles) {
  Folder d;
  const fs::path src = d.path / "src", dst = d.path / "user" / "Cyclet";
  put(src / "Loops" / "a.mid", "shipped a");
  put(src / "Loops" / "b.mid", "shipped b");
  ASSERT_TRUE(zk::seedFolderOnce(src, dst).ok());
  EXPECT_EQ(listing(dst),
            (std::map<std::string, std::uintmax_t>{{"Loops", 0}, {"Loops/a.mid", 9}, {"Loops/b.mid", 9}}));
  // Cyclet, Loops and the two files make four. The folder the copy was built in is a sibling of
  // Cyclet, so it would show up here.
  EXPECT_EQ(listing(d.path / "user").size(), 4u) << "no temporary folder is left";
  // One file is deleted and the other emptied: the first counts as the user's choice, the second
  // as a failed copy.
  fs::remove(dst / "Loops" / "a.mid");
  put(dst / "Loops" / "b.mid", "");
  ASSERT_TRUE(zk::seedFolderOnce(src, dst).ok());
  EXPECT_FALSE(fs::exists(dst / "Loops" / "a.mid")) << "what the user deleted stays deleted";
  EXPECT_EQ(zk::readTextFile(dst / "Loops" / "b.mid"), "shipped b");
}

// On a file system that fills up: a copy that does not fit leaves nothing and names the reason;
// once there is room, the next seeding completes.
TEST(Seed, AFullDiskLeavesOnlyWholeFilesAndSaysWhy) {
  // Room for one 40 KiB file but not for two, so seeding three must fail part of the way.
  zk::testing::SmallDisk disk(64);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system: " << disk.why();
  Folder d;
  const std::string big(40 * 1024, 'x');
  put(d.path / "src" / "Patterns" / "1.pat", big);
  put(d.path / "src" / "Patterns" / "2.pat", big);
  put(d.path / "src" / "Patterns" / "3.pat", big);
  const fs::path dst = disk.path() / "Tabrix";

  const zk::SeedResult full = zk::seedFolder(d.path / "src", dst);
  EXPECT_FALSE(full.ok());
  // The system's own reason must get through from the failed copy to the result.
  EXPECT_NE(full.error.find("No space left on device"), std::string::npos) << full.error;
  for (const auto& [name, size] : listing(dst)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // A file may be absent, but one that is present must have its full 40960 bytes.
    if (name != "Patterns") { EXPECT_EQ(size, big.size()) << name; }
  }

  const fs::path once = disk.path() / "Cyclet";
  // The earlier seeding still takes up space, so this one can't fit either. Its partial copy is
  // dropped, and the final name must not appear.
  EXPECT_FALSE(zk::seedFolderOnce(d.path / "src", once).ok());
  EXPECT_FALSE(fs::exists(once));
  EXPECT_EQ(listing(disk.path()).count("Cyclet"), 0u);

  // 1 MiB holds both complete sets, 240 KiB in all.
  ASSERT_TRUE(disk.resize(1024));
  EXPECT_TRUE(zk::seedFolder(d.path / "src", dst).ok());
  // The failed attempt left no folder behind, so this counts as a first seeding and copies
  // everything.
  EXPECT_TRUE(zk::seedFolderOnce(d.path / "src", once).ok());
  for (const fs::path& dir : {dst, once})
    EXPECT_EQ(listing(dir), (std::map<std::string, std::uintmax_t>{{"Patterns", 0},
                                                                   {"Patterns/1.pat", big.size()},
                                                                   {"Patterns/2.pat", big.size()},
                                                                   {"Patterns/3.pat", big.size()}}));
}

// The walk reads at most 10,000 entries: a larger tree is not seeded in part as if complete.
TEST(Seed, ATreeOverTheEntryBudgetFailsAndIsNotPutInPlace) {
  struct Case {
    int entries;
    bool ok;
  };
  // Tens of thousands of folders take minutes to remove from a disk: on a tmpfs only.
  zk::testing::SmallDisk disk(8192);
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // The two cases sit on either side of the limit: exactly 10000 entries pass, one more fails.
  for (const Case& c : {Case{10000, true}, Case{10001, false}}) {
    SCOPED_TRACE(c.entries);
    const fs::path base = disk.path() / std::to_string(c.entries);
    const fs::path src = base / "src", dst = base / "user" / "Cyclet";
    put(src / "a.mid", "shipped a");
    // Starts at 1 because a.mid is already one of the entries.
    for (int i = 1; i < c.entries; ++i) fs::create_directory(src / std::to_string(i));

    const zk::SeedResult once = zk::seedFolderOnce(src, dst);
    EXPECT_EQ(once.ok(), c.ok) << once.error;
    EXPECT_EQ(fs::exists(dst), c.ok);
    // The extra one is the Cyclet folder itself. After a failure its parent exists but is empty.
    EXPECT_EQ(listing(base / "user").size(), c.ok ? static_cast<std::size_t>(c.entries) + 1 : 0u)
        << "no temporary folder is left";
    // seedFolder writes straight into its target, so a failed run may leave entries there; just
    // the result and its message are checked.
    const zk::SeedResult plain = zk::seedFolder(src, base / "plain");
    EXPECT_EQ(plain.ok(), c.ok) << plain.error;
    if (!c.ok) {
      EXPECT_NE(once.error.find("Cannot read " + src.string()), std::string::npos) << once.error;
      EXPECT_NE(plain.error.find("Cannot read " + src.string()), std::string::npos) << plain.error;
    }
  }
}

// Checks both places the folder can come from: an absolute XDG_DATA_HOME, and the home folder when
// that variable is relative.
TEST(Seed, UserDataFolderFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // The values are copied since setenv may invalidate the pointers from getenv.
  const std::string saved = old ? old : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(zk::userDataFolder("Cyclet"), fs::path("/x/data/zentrik/Cyclet"));
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(zk::userDataFolder("Cyclet"), fs::path("/home/someone/.local/share/zentrik/Cyclet"));
  // Put back as found, unset included, so later tests in this process see the original
  // environment.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace
