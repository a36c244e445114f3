// End to end: the stand-in host registers libTabrixLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/tabrix/ids.h"
#include "render_support.h"

namespace zk::tabrix {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

constexpr std::uint32_t kBar = 1920;

// Eight bars of 4/4 at 480 in one track (the host gives every track a filter of its own): a note
// 60 and a controller 1 on channel 1 in every bar, and a note 40 (a remote key) at bar 5.
SmfFile song() {
  SmfFile f;
  f.format = 0;
  f.division = 480;
  f.tracks.resize(1);
  SmfTrack& t = f.tracks[0];
  t.addMeta(0, 0x58, std::vector<std::uint8_t>{4, 2, 24, 8});
  t.addMeta(0, 0x51, std::vector<std::uint8_t>{0x07, 0xA1, 0x20});
  for (std::uint32_t bar = 0; bar < 8; ++bar) {
    t.addChannel(bar * kBar + 100, 0x90, 60, 80);
    t.addChannel(bar * kBar + 300, 0x80, 60, 0);
    t.addChannel(bar * kBar + 500, 0xB0, 1, std::uint8_t(bar));
    if (bar == 4) {
      t.addChannel(bar * kBar, 0x90, 40, 90);
      t.addChannel(bar * kBar + 50, 0x80, 40, 0);
    }
  }
  std::stable_sort(t.events.begin(), t.events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  t.endTick = 8 * kBar;
  return f;
}

class TabrixRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = render_support::makeRenderDir("tabrix");
    ASSERT_EQ(run({"register", TABRIX_LIBRARY}), 0);
    render_support::writeSong(dir_ / "in.mid", song());
  }
  void TearDown() override {
    render_support::removeRenderDir(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(TabrixRender, EveryBarGetsTheFirstPatternsAroundTheTrack) {
  ASSERT_EQ(run({"render", "--filter", kFilterName, (dir_ / "in.mid").string(), (dir_ / "out.mid").string()}), 0);
  SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;

  // Note-ons of channel 10 per bar as (offset, key); the track's own channel messages in order.
  std::map<std::uint32_t, std::multiset<std::pair<std::uint32_t, int>>> drums;
  std::vector<std::tuple<std::uint32_t, int, int, int>> own;
  for (const SmfTrack& t : out.tracks) {
    std::uint32_t last = 0;
    for (const auto& e : t.events) {
      EXPECT_GE(e.tick, last);
      last = e.tick;
      if (e.status >= 0xF0) continue;
      const int channel = e.status & 0x0F, kind = e.status & 0xF0;
      EXPECT_FALSE((kind == 0x90 || kind == 0x80) && e.data1 == 40) << "the remote key at " << e.tick;
      if (channel == 9) {
        // The host's last slice ends on the song's end tick, where bar 9 begins.
        if (kind == 0x90 && e.data2 > 0 && e.tick < 8 * kBar) drums[e.tick / kBar].insert({e.tick % kBar, e.data1});
      } else if (kind != 0xA0) {
        own.emplace_back(e.tick, kind == 0x80 ? 0x90 : kind, e.data1, kind == 0x80 ? 0 : e.data2);
      }
    }
  }
  std::multiset<std::pair<std::uint32_t, int>> bar = {{0, 36}, {960, 36}, {1200, 36}, {480, 38}, {1440, 38}};
  for (std::uint32_t s = 0; s < 8; ++s) bar.insert({s * 240, 42});
  ASSERT_EQ(drums.size(), 8u);
  for (const auto& [index, notes] : drums) EXPECT_EQ(notes, bar) << "bar " << index + 1;

  std::vector<std::tuple<std::uint32_t, int, int, int>> want;
  for (std::uint32_t b = 0; b < 8; ++b) {
    want.emplace_back(b * kBar + 100, 0x90, 60, 80);
    want.emplace_back(b * kBar + 300, 0x90, 60, 0);
    want.emplace_back(b * kBar + 500, 0xB0, 1, int(b));
  }
  EXPECT_EQ(own, want);
}

TEST_F(TabrixRender, RegisteredWithItsDataBesideIt) {
  const std::filesystem::path data = std::filesystem::path(TABRIX_LIBRARY).parent_path() / kDataFolderName;
  for (const char* sub : {"Patterns", "Loops", "DrumMaps"}) EXPECT_TRUE(std::filesystem::is_directory(data / sub)) << sub;
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "Patterns" / "1.Bass Drum" / "01 Rock Basic.mid"));
}

}  // namespace
}  // namespace zk::tabrix
