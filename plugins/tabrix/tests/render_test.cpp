// End to end: the stand-in host registers libTabrixLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "render_support.h"
#include "test_util.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/midi_track.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

// One 4/4 bar at division 480: 4 * 480 = 1920 ticks. Tick / kBar gives the zero-based bar and tick
// % kBar the offset in it, so this must stay in step with the division and metre set in song().
constexpr std::uint32_t kBar = 1920;

// Eight bars of 4/4 at 480 in one track (the host gives every track a filter of its own): a note
// 60 and a controller 1 on channel 1 in every bar, and a note 40 (a remote key) at bar 5.
SmfFile song() {
  SmfFile f;
  f.format = 0;
  f.division = 480;
  f.tracks.resize(1);
  SmfTrack& t = f.tracks[0];
  // The metre's second byte is a power of two, so 4, 2 means 4/4. The tempo bytes below it make
  // 0x07A120 = 500000 microseconds per quarter note, which is 120 BPM.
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
  // The remote key of bar 5 is appended after that bar's other events but falls before them, at
  // offsets 0 and 50, so the list must be sorted. A stable sort keeps events of equal tick in the
  // order they were added.
  std::stable_sort(t.events.begin(), t.events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  t.endTick = 8 * kBar;
  return f;
}

class TabrixRender : public ::testing::Test {
 protected:
  // The library has to be registered before a render can find the filter by name. A failed ASSERT
  // here skips the test body, while TearDown still removes the folder.
  void SetUp() override {
    dir_ = render_support::makeRenderDir("tabrix");
    ASSERT_EQ(run({"register", TABRIX_LIBRARY}), 0);
    render_support::writeSong(dir_ / "in.mid", song());
  }
  void TearDown() override { render_support::removeRenderDir(dir_); }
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
        // A note-off is recorded as a note-on with velocity 0, so the comparison holds whichever
        // of the two forms the output file uses.
        own.emplace_back(e.tick, kind == 0x80 ? 0x90 : kind, e.data1, kind == 0x80 ? 0 : e.data2);
      }
    }
  }
  // Keys 36 and 38 on their beats, then key 42 on each eighth: eight steps of 240 ticks fill the
  // 1920 of the bar. A multiset also catches a note that sounds twice at one offset.
  std::multiset<std::pair<std::uint32_t, int>> bar = {{0, 36}, {960, 36}, {1200, 36}, {480, 38}, {1440, 38}};
  for (std::uint32_t s = 0; s < 8; ++s) bar.insert({s * 240, 42});
  // The loop below visits just the bars that have drum notes, so a silent bar would go unnoticed
  // without this count.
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
  for (const char* sub : {"Patterns", "Loops", "DrumMaps"})
    EXPECT_TRUE(std::filesystem::is_directory(data / sub)) << sub;
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "Patterns" / "1.Bass Drum" / "01 Rock Basic.mid"));
}

const std::filesystem::path kShipped = std::filesystem::path(ZK_SOURCE_DIR) / "data" / "TabrixLite";

// ASSERT needs a function returning void, hence the filter passed in by reference. A failure
// returns from this helper alone; the calling code runs on.
void loadLoop(Tabrix& f, const char* rel) {
  shared::CUniDiskFile in(kShipped / "Loops" / rel);
  ASSERT_EQ(f.LoadLoop(in, false), com::S_OK) << rel;
}

// Per bar of a loop played from the song's start: the note-ons (offset in the bar at 480, key after
// the map 42 -> 44) of its playing slices.
using BarNotes = std::multiset<std::pair<std::uint32_t, int>>;
BarNotes loopBar(const char* rel, std::uint32_t bar) {
  test::TestTabrix f(kShipped);
  loadLoop(f, rel);
  BarNotes notes;
  for (int i = 0; i < 6; ++i) {
    LoopSlice& slice = *f.GetSlice(i);
    if (slice.IsMuted()) continue;
    const auto pattern = slice.Pattern();
    // Brings pattern ticks to the song's division: at 120 ticks per quarter the scale is 4. The
    // division is whole, so offsets are exact just for a ppq that divides 480.
    const std::uint32_t scale = 480 / static_cast<std::uint32_t>(pattern->ppq);
    const std::uint32_t length = static_cast<std::uint32_t>(pattern->MeasureCount()) * kBar;
    for (const auto& e : pattern->events) {
      if (e.event.kind != mfx::MfxNote) continue;
      const std::uint32_t at = static_cast<std::uint32_t>(e.tick) * scale;
      // Wraps the song's bar into the loop's length. For a two-bar pattern and bar 5: 5 * 1920 =
      // 9600, 9600 % 3840 = 1920, so its bar 1 is compared.
      if (at / kBar != bar * kBar % length / kBar) continue;
      notes.insert({at % kBar, e.event.data1 == 42 ? 44 : e.event.data1});
    }
  }
  return notes;
}

TEST_F(TabrixRender, AProjectStateSwitchesPadsAtTheRemoteKey) {
  // Pad 4 holds Funk 1; the current pad 0 plays Rock 1; channel 2, drum map 42 -> 44.
  std::string state;
  {
    test::TestTabrix f(kShipped);
    loadLoop(f, "Funk/Funk 1.tbl");
    // Pad 4 is still empty, so Funk 1 plays on when it is selected. Going back to pad 0 stores
    // Funk 1 into pad 4, and the Rock 1 loaded next then belongs to pad 0 alone.
    f.SelectPad(4, false);
    f.SelectPad(0, false);
    loadLoop(f, "Rock/Rock 1.tbl");
    f.SetOutput(2, 0);
    DrumMap map;
    map.map[42] = 44;
    f.SetDrumMap(map);
    shared::CUniString s(state);
    ASSERT_EQ(f.saveTo(s, false), com::S_OK);
  }
  writeFileAtomic(dir_ / "state.bin", Bytes(state.begin(), state.end()));
  ASSERT_EQ(run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(),
                 (dir_ / "in.mid").string(), (dir_ / "out.mid").string()}),
            0);
  SmfFile out;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;

  std::map<std::uint32_t, BarNotes> drums;
  std::vector<std::tuple<std::uint32_t, int, int, int>> own;
  for (const SmfTrack& t : out.tracks)
    for (const auto& e : t.events) {
      if (e.status >= 0xF0) continue;
      const int channel = e.status & 0x0F, kind = e.status & 0xF0;
      EXPECT_FALSE((kind == 0x90 || kind == 0x80) && e.data1 == 40) << "the remote key at " << e.tick;
      EXPECT_FALSE((kind == 0x90 || kind == 0x80) && e.data1 == 42) << "an unmapped key at " << e.tick;
      if (channel == 0) {
        own.emplace_back(e.tick, kind == 0x80 ? 0x90 : kind, e.data1, kind == 0x80 ? 0 : e.data2);
      } else {
        EXPECT_EQ(channel, 2) << "at " << e.tick;
        if (kind == 0x90 && e.data2 > 0 && e.tick < 8 * kBar) drums[e.tick / kBar].insert({e.tick % kBar, e.data1});
      }
    }
  for (std::uint32_t bar = 0; bar < 8; ++bar) {
    // Key 40 is pad 4 counted from the default remote base 36, and it sounds at tick 4 * 1920 =
    // 7680. The expected Funk bar is counted from the song's start, not from the switch.
    const BarNotes want = bar < 4 ? loopBar("Rock/Rock 1.tbl", bar) : loopBar("Funk/Funk 1.tbl", bar);
    // Two empty bars would compare equal, so the expected bar must hold notes for the next check
    // to mean something.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(drums[bar], want) << "bar " << bar + 1;
  }
  // If both loops had the same notes here, a remote key that did nothing would pass the loop
  // above.
  EXPECT_NE(loopBar("Rock/Rock 1.tbl", 0), loopBar("Funk/Funk 1.tbl", 4));

  std::vector<std::tuple<std::uint32_t, int, int, int>> want;
  for (std::uint32_t b = 0; b < 8; ++b) {
    want.emplace_back(b * kBar + 100, 0x90, 60, 80);
    want.emplace_back(b * kBar + 300, 0x90, 60, 0);
    want.emplace_back(b * kBar + 500, 0xB0, 1, int(b));
  }
  EXPECT_EQ(own, want);
}

}  // namespace
}  // namespace zk::tabrix
