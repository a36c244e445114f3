// End to end: the stand-in host registers libSvlCWLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "render_support.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

using zk::mfxhost::SmfFile;
using zk::render_support::run;
namespace rs = zk::render_support;

SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(1);
  for (std::uint32_t i = 0; i < 32; ++i) {
    f.tracks[0].addChannel(i * 480 + 10, 0x93, std::uint8_t(50 + i % 20), 80);
    f.tracks[0].addChannel(i * 480 + 200, 0x83, std::uint8_t(50 + i % 20), 0);
  }
  f.tracks[0].addChannel(5, 0xB3, 11, 64);
  std::sort(f.tracks[0].events.begin(), f.tracks[0].events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  f.tracks[0].endTick = 32 * 480;
  return f;
}

TEST(AccompRender, RhythmSourceTwoLeavesTheChannelEventsUnchanged) {
  const auto dir = rs::makeRenderDir("svlcw");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ASSERT_EQ(run({"register", SVLCW_LIBRARY}, dir / "register.err"), 0) << zk::readTextFile(dir / "register.err");
  rs::writeSong(dir / "in.mid", song());
  const std::string state = std::string(ZK_ACCOMP_TEST_DATA) + "/document_v18.svl";
  ASSERT_EQ(run({"render", "--filter", "Zentrik Strumvale", "--state", state, (dir / "in.mid").string(),
                 (dir / "out.mid").string()},
                dir / "render.err"),
            0)
      << zk::readTextFile(dir / "render.err");
  SmfFile in, out;
  std::string error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "in.mid").string(), in, error)) << error;
  ASSERT_TRUE(zk::mfxhost::readSmfFile((dir / "out.mid").string(), out, error)) << error;
  auto channel = [](const SmfFile& f) {
    std::vector<std::tuple<std::uint32_t, int, int, int>> v;
    for (const auto& t : f.tracks)
      for (const auto& e : t.events)
        if (e.status >= 0x80 && e.status < 0xF0) v.emplace_back(e.tick, e.status, e.data1, e.data2);
    std::sort(v.begin(), v.end());
    return v;
  };
  // The host's events pass unchanged; the performers add only their mixer state at the start.
  const auto o = channel(out), i = channel(in);
  decltype(channel(in)) missing, extra;
  std::set_difference(i.begin(), i.end(), o.begin(), o.end(), std::back_inserter(missing));
  std::set_difference(o.begin(), o.end(), i.begin(), i.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty());
  for (const auto& [tick, status, d1, d2] : extra) {
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(status & 0xF0, 0xB0);
  }
  ::unsetenv("XDG_DATA_HOME");
  rs::removeRenderDir(dir);
}

}  // namespace
