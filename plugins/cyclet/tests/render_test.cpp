// End to end: the stand-in host registers libCyclet.so and renders a song through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "zk/cyclet/ids.h"
#include "zk/cyclet/pattern.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"

extern char** environ;

namespace zk::cyclet {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;

// Runs mfxhost; its error output goes to `errors`.
int run(const std::vector<std::string>& args, const std::filesystem::path& errors) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MFXHOST_PROGRAM));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, MFXHOST_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void put32(std::vector<std::uint8_t>& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
}

// One 4/4 bar at 240 per quarter: key 36 on beats 1 and 3 and a controller 7; channel 9 (the
// tenth), port 0.
std::vector<std::uint8_t> state() {
  CMidiTrack p;
  p.ppq = 240;
  for (std::int32_t tick : {0, 480}) {
    shared::TrackEvent e;
    e.tick = tick;
    e.event.time = tick;
    e.event.kind = mfx::MfxNote;
    e.event.data1 = 36;
    e.event.data2 = 100;
    e.event.duration = 120;
    p.InsertEvent(e);
  }
  shared::TrackEvent c;
  c.tick = 240;
  c.event.time = 240;
  c.event.kind = mfx::MfxController;
  c.event.data1 = 7;
  c.event.data2 = 90;
  p.InsertEvent(c);
  p.length = 960;
  shared::MemoryFile file;
  shared::CUniFile stream(&file);
  EXPECT_EQ(p.SaveToStreamDefaults(stream), shared::kSmfOk);
  std::vector<std::uint8_t> b;
  put32(b, 3);
  put32(b, 0);
  put32(b, 0);
  const auto smf = file.take();
  b.insert(b.end(), smf.begin(), smf.end());
  put32(b, 9);
  put32(b, 0);
  return b;
}

// Four bars at 960 per quarter: two tracks of notes on channel 1 and a controller 7.
SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 960;
  f.tracks.resize(2);
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::uint32_t i = 0; i < 16; ++i) {
      f.tracks[t].addChannel(i * 960 + 100, 0x90, std::uint8_t(60 + i), 90);
      f.tracks[t].addChannel(i * 960 + 300, 0x80, std::uint8_t(60 + i), 0);
    }
    f.tracks[t].addChannel(50, 0xB0, 7, 100);
    std::sort(f.tracks[t].events.begin(), f.tracks[t].events.end(),
              [](const auto& a, const auto& b) { return a.tick < b.tick; });
    f.tracks[t].endTick = 4 * 3840;
  }
  return f;
}

class CycletRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = privateTempDir() / ("cyclet-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("ZENTRIK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ASSERT_EQ(run({"register", CYCLET_LIBRARY}, dir_ / "register.err"), 0);
    Bytes b;
    mfxhost::writeSmf(song(), b);
    writeFileAtomic(dir_ / "in.mid", b);
    writeFileAtomic(dir_ / "state.bin", state());
  }
  void TearDown() override {
    ::unsetenv("ZENTRIK_REGISTRY");
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int render(const std::string& out, const std::string& sliceMs) {
    return run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(), "--slice-ms", sliceMs,
                (dir_ / "in.mid").string(), (dir_ / out).string()},
               dir_ / "render.err");
  }
  int warnings() {
    const std::string err = readTextFile(dir_ / "render.err");
    int n = 0;
    for (std::size_t at = err.find("Cyclet is not simply"); at != std::string::npos;
         at = err.find("Cyclet is not simply", at + 1))
      ++n;
    return n;
  }
  std::filesystem::path dir_;
};

TEST_F(CycletRender, EveryTrackPlaysThePatternOnItsBarsInPlaceOfItsOwnNotes) {
  ASSERT_EQ(render("out100.mid", "100"), 0) << readTextFile(dir_ / "render.err");
  EXPECT_EQ(warnings(), 2);  // the off-line warning, once per filter
  ASSERT_EQ(render("out1.mid", "1"), 0);
  EXPECT_EQ(readFile(dir_ / "out1.mid"), readFile(dir_ / "out100.mid"));

  SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out100.mid").string(), out, error)) << error;
  ASSERT_EQ(out.tracks.size(), 2u);
  for (const SmfTrack& t : out.tracks) {
    std::set<std::uint32_t> onsets;
    for (const auto& e : t.events) {
      const int kind = e.status & 0xF0;
      if (kind == 0x90 && e.data2 > 0) {
        EXPECT_EQ(e.data1, 36);
        EXPECT_EQ(e.status & 0x0F, 9);
        onsets.insert(e.tick);
      }
      EXPECT_FALSE(kind == 0xB0 && e.data1 == 7) << "controller 7 at " << e.tick;
    }
    std::set<std::uint32_t> want;
    for (std::uint32_t at = 0; at < 4 * 3840; at += 1920) want.insert(at);
    onsets.erase(4 * 3840);  // a repetition may start on the song's last tick
    EXPECT_EQ(onsets, want);
  }
}

TEST_F(CycletRender, SwitchedOffTheOfflineWarningStaysAway) {
  reg::Registry r(dir_ / "registry.reg");
  ASSERT_TRUE(reg::Profile("Zentrik\\Cyclet", "1", &r).writeInt("Warnings", "Offline", 0));
  ASSERT_EQ(render("out.mid", "100"), 0);
  EXPECT_EQ(warnings(), 0);
}

TEST_F(CycletRender, RegisteredUnderBothNamesWithTheHelpPageBeside) {
  reg::Registry r(dir_ / "registry.reg");
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, "CLSID\\" + CLSID_Cyclet.toString(), ""), kFilterName);
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, "CLSID\\" + CLSID_CycletPropPage.toString(), ""), kPageName);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(CYCLET_LIBRARY).parent_path() / "Cyclet.html"));
}

}  // namespace
}  // namespace zk::cyclet
