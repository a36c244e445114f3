// Seeding a user's data folder from installed data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "zk/files.h"
#include "zk/seed.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() : path(zk::makePrivateTempFile("seed-", "")) {
    fs::remove(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

TEST(Seed, CopiesMissingFilesKeepsTheUsersAndSkipsLinkedFolders) {
  Folder d;
  fs::create_directories(d.path / "src" / "Loops" / "Rock");
  { std::ofstream(d.path / "src" / "Loops" / "Rock" / "Groove.mid") << "shipped"; }
  { std::ofstream(d.path / "src" / "Loops" / "Rock" / "Fill.mid") << "shipped"; }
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

TEST(Seed, UserDataFolderFollowsXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(zk::userDataFolder("Cyclet"), fs::path("/x/data/zentrik/Cyclet"));
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(zk::userDataFolder("Cyclet"), fs::path("/home/someone/.local/share/zentrik/Cyclet"));
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace
