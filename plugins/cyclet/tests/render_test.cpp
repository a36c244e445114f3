// End to end: the stand-in host registers libCyclet.so and renders a song through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "zk/cyclet/ids.h"
#include "zk/cyclet/pattern.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "render_support.h"

namespace zk::cyclet {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

// Writes the low byte first whatever the machine's byte order; 960, which is 0x3C0, becomes C0 03
// 00 00. The cast to unsigned makes the shift well defined for negative values too.
void put32(std::vector<std::uint8_t>& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
}

// One 4/4 bar at 240 per quarter: key 36 on beats 1 and 3 and a controller 7; channel 9 (the
// tenth), port 0.
std::vector<std::uint8_t> state() {
  CMidiTrack p;
  p.ppq = 240;
  // At 240 per quarter, tick 0 is beat 1 and tick 480 is beat 3, so the notes divide the bar into
  // two equal halves.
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
  // Four quarters of 240 ticks make the full bar. The last note ends at 600, so the length has to
  // be given explicitly for a repetition to start on a bar line.
  p.length = 960;
  shared::MemoryFile file;
  shared::CUniFile stream(&file);
  EXPECT_EQ(p.SaveToStreamDefaults(stream), shared::kSmfOk);
  // The state is three int32 values, the pattern as a Standard MIDI File, then two int32 values
  // for channel and port. The reader depends on this order, so fields can't be moved or dropped.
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
    // The onsets fall at 100, 1060, 2020 and so on, never on a multiple of 1920, and the keys run
    // from 60 to 75. Neither can be mistaken for the pattern's key 36 on the half bars.
    for (std::uint32_t i = 0; i < 16; ++i) {
      f.tracks[t].addChannel(i * 960 + 100, 0x90, std::uint8_t(60 + i), 90);
      f.tracks[t].addChannel(i * 960 + 300, 0x80, std::uint8_t(60 + i), 0);
    }
    f.tracks[t].addChannel(50, 0xB0, 7, 100);
    // The controller at tick 50 was added after the notes, so the events have to be put in time
    // order. Ticks within a track are all different, which is why an unstable sort still gives one
    // fixed result.
    std::sort(f.tracks[t].events.begin(), f.tracks[t].events.end(),
              [](const auto& a, const auto& b) { return a.tick < b.tick; });
    f.tracks[t].endTick = 4 * 3840;
  }
  return f;
}

class CycletRender : public ::testing::Test {
 protected:
  // Registration comes before any render because the render command names the filter just by
  // kFilterName. A failed ASSERT here makes GoogleTest skip the test body but still run TearDown.
  void SetUp() override {
    dir_ = render_support::makeRenderDir("cyclet");
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ASSERT_EQ(run({"register", CYCLET_LIBRARY}, dir_ / "register.err"), 0);
    render_support::writeSong(dir_ / "in.mid", song());
    writeFileAtomic(dir_ / "state.bin", state());
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    render_support::removeRenderDir(dir_);
  }
  // Returns the exit code of the run, 0 on success. Error output goes to render.err, which
  // warnings() reads, so call warnings() after the render it is meant to judge.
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
  EXPECT_EQ(warnings(), 0);  // the render plays the song, it is no off-line edit: no warning
  // Rendering in slices of 1 ms and of 100 ms has to give byte-identical files; a note lost or
  // doubled at a slice boundary would show up here.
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
      // By MIDI convention a note-on with velocity 0 is a note-off, so it doesn't count as an
      // onset.
      if (kind == 0x90 && e.data2 > 0) {
        EXPECT_EQ(e.data1, 36);
        EXPECT_EQ(e.status & 0x0F, 9);
        onsets.insert(e.tick);
      }
      EXPECT_FALSE(kind == 0xB0 && e.data1 == 7) << "controller 7 at " << e.tick;
    }
    std::set<std::uint32_t> want;
    // The pattern's 480 ticks at 240 per quarter are 1920 at the song's 960. That gives eight
    // onsets, from 0 to 13440, two in each of the four bars.
    for (std::uint32_t at = 0; at < 4 * 3840; at += 1920) want.insert(at);
    onsets.erase(4 * 3840);  // a repetition may start on the song's last tick
    EXPECT_EQ(onsets, want);
  }
}

TEST_F(CycletRender, SwitchedOffTheOfflineWarningStaysAway) {
  reg::Registry r(dir_ / "registry.reg");
  // The value is written before the render starts, and the test stops at once if writing fails,
  // since the render would then prove nothing about the switch.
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
