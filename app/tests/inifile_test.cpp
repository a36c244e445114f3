/*
 * Checks the text files that the program keeps in its data folder, and how that folder is found
 * and filled. The INI cases parse text in memory or load it from disk, look values up with a
 * default, edit single lines and flush the result. The scale cases pass through a file of the same
 * format, where each key is a scale name and each value a twelve-digit mask. The folder cases set
 * and clear environment variables and, for the case without a home folder, use a child process so
 * that the change of user does not affect the test program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appdir.h"
#include "zk/seed.h"
#include "inifile.h"
#include "scales.h"
#include "zk/files.h"

namespace fs = std::filesystem;
using zk::app::IniFile;

namespace {

// The process id keeps simultaneous runs apart, and leftovers under the same name are deleted
// first, so each caller starts with an empty folder. Callers remove it themselves at the end.
fs::path tempDir(const char* name) {
  fs::path d = zk::privateTempDir() / (std::string("tonalith-") + name + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(TonalithIni, ReadsLikePrivateProfile) {
  IniFile ini;
  ini.parse(
      "; comment\r\n[Positions]\r\n  MainTop =  12  \r\nmainleft=$10\r\n[ Devices ]\r\nDeviceName= \"Synth 1\" \r\n"
      "Bad=12x\r\nnoequals\r\n");
  // Section and key names match in any letter case, and blanks around the key, the value and the
  // section name are dropped.
  EXPECT_EQ(ini.readInteger("positions", "MAINTOP", 0), 12);
  // A leading $ marks a hexadecimal number: $10 is 16.
  EXPECT_EQ(ini.readInteger("Positions", "MainLeft", 0), 16);
  // The pair of double quotes around a value is not part of it.
  EXPECT_EQ(ini.readString("Devices", "devicename", ""), "Synth 1");
  // "12x" is no number as a whole, so the default 7 comes back rather than 12. The key still
  // counts as existing, unlike a line without an equals sign.
  EXPECT_EQ(ini.readInteger("Devices", "Bad", 7), 7);
  EXPECT_EQ(ini.readInteger("Devices", "Missing", 5), 5);
  EXPECT_EQ(ini.readString("Nowhere", "x", "def"), "def");
  EXPECT_TRUE(ini.valueExists("DEVICES", "bad"));
  EXPECT_FALSE(ini.valueExists("Devices", "noequals"));
}

TEST(TonalithIni, WritesKeyInPlaceAndKeepsOtherLines) {
  IniFile ini;
  ini.parse("; keep me\r\n[A]\r\nx=1\r\nOther=keep\r\n\r\n[B]\r\ny=2\r\n");
  ini.writeString("a", "X", "9");
  ini.writeString("A", "new", "v");
  ini.writeString("C", "z", "3");
  ini.deleteKey("B", "y");
  // An existing key keeps its place but takes the spelling of the call, so x=1 becomes X=9. A new
  // key goes after the last entry of its section, before the blank line; a new section goes to the
  // end. Deleting the last key of B leaves its header.
  EXPECT_EQ(ini.text(), "; keep me\r\n[A]\r\nX=9\r\nOther=keep\r\nnew=v\r\n\r\n[B]\r\n[C]\r\nz=3\r\n");
  ini.eraseSection("a");
  EXPECT_FALSE(ini.sectionExists("A"));
}

TEST(TonalithIni, MissingEmptyAndHostileFilesReadAsEmpty) {
  fs::path d = tempDir("ini");
  // loaded() tells a missing file from an empty one, although both read as having no values.
  EXPECT_FALSE(IniFile(d / "missing.ini").loaded());
  { std::ofstream(d / "empty.ini"); }
  IniFile empty(d / "empty.ini");
  EXPECT_TRUE(empty.loaded());
  EXPECT_EQ(empty.readString("User", "Composer", "No One"), "No One");
  {
    std::ofstream f(d / "junk.ini", std::ios::binary);
    std::string junk(200000, '[');
    // The length 4 is given because the literal holds zero bytes; without it the string would end
    // at the first one and add nothing.
    junk += std::string("\0=\0\n", 4);
    f << junk;
  }
  IniFile junk(d / "junk.ini");
  EXPECT_EQ(junk.readInteger("x", "y", 3), 3);
  fs::remove_all(d);
}

TEST(TonalithIni, FileThatCannotBeReadIsNotReplaced) {
  fs::path d = tempDir("ini-unread");
  const fs::path big = d / "big.ini";
  {
    std::ofstream f(big, std::ios::binary);
    // The filler alone is as long as the limit, so the lines before it push the file just over.
    // The closing brace below ends the stream, which puts all bytes on disk before the size is
    // taken.
    f << "[Scales]\r\nMajor=101011010101\r\n" << std::string(IniFile::kMaxFileBytes, ';');
  }
  const auto size = fs::file_size(big);
  IniFile ini(big);
  EXPECT_FALSE(ini.loaded());
  ini.writeString("User", "Composer", "X");
  // The object holds just the new value and not the file's own lines, so writing it out would lose
  // them. Both writers throw instead, and the unchanged size shows that the file was left alone.
  EXPECT_THROW(ini.flush(), zk::FileError);
  EXPECT_THROW(zk::app::writeScalesFile(big, {}), zk::FileError);
  EXPECT_EQ(fs::file_size(big), size);
  // A missing file is simply created.
  IniFile fresh(d / "new.ini");
  fresh.writeString("User", "Composer", "X");
  fresh.flush();
  EXPECT_EQ(IniFile(d / "new.ini").readString("User", "Composer", ""), "X");
  fs::remove_all(d);
}

TEST(TonalithScales, RoundTripsAndSkipsBadMasks) {
  fs::path d = tempDir("scales");
  {
    std::ofstream f(d / "scales.qvx");
    // The masks cover four cases: exactly twelve digits, twelve digits with a tail that is cut
    // off, too few digits, and a wrong character in twelfth place. The last two are skipped.
    f << "[Scales]\r\nMajor=101011010101\r\nHarmonic_Minor=101101011001xx\r\nShort=1010\r\nBad=10101101010z\r\n";
  }
  auto s = zk::app::readScalesFile(d / "scales.qvx");
  ASSERT_EQ(s.size(), 2u);
  // Underscores in the file stand for spaces in the name; writing turns them back.
  EXPECT_EQ(s[1].name, "Harmonic Minor");
  EXPECT_EQ(s[1].mask, "101101011001");
  zk::app::writeScalesFile(d / "scales.qvx", s);
  EXPECT_EQ(zk::readTextFile(d / "scales.qvx"), "[Scales]\r\nMajor=101011010101\r\nHarmonic_Minor=101101011001\r\n");
  EXPECT_TRUE(zk::app::readScalesFile(d / "none.qvx").empty());
  fs::remove_all(d);
}

TEST(TonalithScales, ShippedFileHasTheCommonScales) {
  auto s = zk::app::readScalesFile(fs::path(ZK_SOURCE_DIR) / "data" / "scales.qvx");
  std::map<std::string, std::string> m;
  for (auto& e : s) m[e.name] = e.mask;
  for (const char* name :
       {"Major", "Minor", "Harmonic Minor", "Melodic Minor", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Locrian",
        "Major Pentatonic", "Minor Pentatonic", "Blues", "Whole Tone", "Chromatic"})
    EXPECT_TRUE(m.count(name)) << name;
  // operator[] adds an empty mask for a name that is absent, so a missing scale shows up here as a
  // mismatch and not as a crash.
  EXPECT_EQ(m["Major"], "101011010101");
  EXPECT_EQ(m["Blues"], "100101110010");
}

TEST(TonalithAppDir, OverrideAndSeeding) {
  fs::path d = tempDir("appdir");
  EXPECT_EQ(zk::app::resolveAppDir(d / "x"), d / "x");
  ::setenv("ZK_APPDIR", (d / "env").c_str(), 1);
  EXPECT_EQ(zk::app::resolveAppDir(), d / "env");
  // A folder passed by the caller wins over the environment variable, which is still set here.
  EXPECT_EQ(zk::app::resolveAppDir(d / "x"), d / "x");
  ::unsetenv("ZK_APPDIR");
  EXPECT_FALSE(zk::app::holdsDataLayout(d));
  fs::create_directories(d / "src" / "Banks");
  { std::ofstream(d / "src" / "scales.qvx"); }
  { std::ofstream(d / "src" / "Banks" / "Default.bank") << "0:127=Piano\n"; }
  fs::create_directories(d / "dst" / "Banks");
  { std::ofstream(d / "dst" / "Banks" / "Default.bank") << "mine\n"; }
  // Seeding leaves files that the target already has: Default.bank still reads "mine" afterwards.
  zk::seedFolder(d / "src", d / "dst");
  EXPECT_TRUE(zk::app::holdsDataLayout(d / "dst"));
  EXPECT_EQ(zk::readTextFile(d / "dst" / "Banks" / "Default.bank"), "mine\n");
  fs::remove_all(d);
}

// Without a home folder there is no data folder: a clear error, never a shared temporary folder.
TEST(TonalithAppDir, NoHomeFolderIsAnError) {
  constexpr uid_t kNobody = 54321;
  // Changing the user needs root, and a user id with an account entry could supply a home folder
  // after all.
  if (::geteuid() != 0 || ::getpwuid(kNobody)) GTEST_SKIP() << "needs to switch to a user without an account entry";
  // The child gives up its rights and its environment for good, so this has to happen outside the
  // test process. It leaves through _exit, which skips the exit handlers inherited from the
  // parent, and reports by code: 0 for the expected error, 1 for no error, 2 when the user could
  // not be changed, 3 for another message.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const char* v : {"HOME", "XDG_DATA_HOME", "ZK_APPDIR"}) ::unsetenv(v);
    if (::setuid(kNobody) != 0) ::_exit(2);
    try {
      zk::app::resolveAppDir();
    } catch (const std::exception& e) {
      ::_exit(std::string(e.what()).find("no home folder") != std::string::npos ? 0 : 3);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The skip is issued here because the child can pass on nothing but its exit code.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot switch user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
