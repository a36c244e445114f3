// Every shipped plug-in renders the same file whatever the slice length: the test data's MIDI files
// through each, at slices from 1 ms to a minute, compared byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host_fixture.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int run(const std::vector<std::string>& args, std::string& output) {
  std::string cmd = quote(MFXHOST_PROGRAM);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " 2>&1";
  output.clear();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), n);
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PluginSlices : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ::setenv("XDG_DATA_HOME", file("data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    TempRegistry::TearDown();
  }
};

}  // namespace

TEST_F(PluginSlices, EachPluginRendersTheTestDataTheSameAtEverySliceLength) {
  const std::pair<const char*, const char*> plugins[] = {
      {EVENOR_LIBRARY, "Zentrik Evenor"},        {CYCLET_LIBRARY, "Zentrik Cyclet"},
      {SVLCW_LIBRARY, "Zentrik Strumvale"},      {TABRIX_LIBRARY, "Zentrik Tabrix Lite"},
      {KINETRA_LIBRARY, "Zentrik Kinetra Lite"},
  };
  const std::filesystem::path source = ZK_SOURCE_DIR;
  const std::filesystem::path songs[] = {
      source / "midi/tests/data/small.mid",
      source / "pictomusic/tests/data/golden_4x4.mid",
      source / "mfxhost/tests/data/fuzz/smf/format0.mid",
      source / "mfxhost/tests/data/fuzz/smf/format1.mid",
      source / "mfxhost/tests/data/fuzz/smf/open_note.mid",
      source / "plugins/accomp/voicing/tests/data/user3.mid",
      source / "plugins/accomp/library/tests/data/folk_strum_basic.mid",
  };
  std::string output;
  for (const auto& [library, name] : plugins) ASSERT_EQ(run({"register", library}, output), 0) << output;
  for (const auto& [library, name] : plugins) {
    for (const auto& song : songs) {
      SCOPED_TRACE(std::string(name) + " on " + song.filename().string());
      Bytes first;
      for (const char* ms : {"1", "10", "100", "1000", "60000"}) {
        const std::string out = file(std::string("out") + ms + ".mid").string();
        ASSERT_EQ(run({"render", "--filter", name, "--slice-ms", ms, song.string(), out}, output), 0) << output;
        const Bytes bytes = readFile(out);
        if (first.empty()) {
          first = bytes;
          SmfFile in, rendered;
          std::string err;
          ASSERT_TRUE(readSmfFile(song.string(), in, err)) << err;
          ASSERT_TRUE(readSmf(bytes, rendered, err)) << err;
          // Nothing starts at or after the song's end, every note ends by it, and the song keeps
          // its length.
          std::uint32_t end = 0;
          for (const auto& t : in.tracks) end = std::max(end, t.endTick);
          for (const auto& t : rendered.tracks) {
            EXPECT_LE(t.endTick, end);
            for (const auto& e : t.events) {
              if ((e.status & 0xF0) == 0x90 && e.data2) { EXPECT_LT(e.tick, end); }
              EXPECT_LE(e.tick, end);
            }
          }
        }
        EXPECT_EQ(bytes, first) << "--slice-ms " << ms;
      }
    }
  }
}
