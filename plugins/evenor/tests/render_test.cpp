// End to end: the stand-in host registers libEvenor.so and renders a song through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "zk/evenor/ids.h"
#include "zk/evenor/setting.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "render_support.h"

namespace zk::evenor {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

// Big-endian, the order a set-tempo event (0x51) stores its three bytes: 500000 is 0x07A120 and
// gives 07 A1 20. A value above 0xFFFFFF would lose its top byte.
std::array<std::uint8_t, 3> tempoBytes(std::uint32_t usPerQuarter) {
  return {std::uint8_t(usPerQuarter >> 16), std::uint8_t(usPerQuarter >> 8), std::uint8_t(usPerQuarter)};
}

// 480 per quarter; 120 bpm, and 60 bpm from tick 3840 on. Twelve notes of different keys and
// lengths among controllers.
SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(2);
  f.tracks[0].addMeta(0, 0x51, tempoBytes(500000));
  f.tracks[0].addMeta(3840, 0x51, tempoBytes(1000000));
  f.tracks[0].endTick = 3840;
  SmfTrack& t = f.tracks[1];
  // Note i lasts 30 + 17 * i ticks, from 30 to 217, so no source note already has a length the
  // test asks for. Starts are 720 apart, wider than the longest expected length of 480, so
  // lengthened notes never overlap.
  for (std::uint32_t i = 0; i < 12; ++i) {
    const std::uint32_t at = i * 720;
    t.addChannel(at, 0x91, std::uint8_t(48 + i), 90);
    t.addChannel(at + 10, 0xB1, 7, std::uint8_t(i));
    t.addChannel(at + 30 + i * 17, 0x81, std::uint8_t(48 + i), 0);
  }
  // The ticks are all different (at, at + 10, at + 30 or later, below the next start), so
  // std::sort, which is not stable, cannot leave the order of equal events to chance.
  std::sort(t.events.begin(), t.events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  // The last note starts at 7920; the end at 12640 leaves ample room for its longer rendered form.
  t.endTick = 12 * 720 + 4000;
  return f;
}

struct Note {
  std::uint32_t start;
  std::uint32_t length;
};

// Pairs each note-on with the next note-off of its key, whatever the channel, and lists notes in
// the order they end. A note that never ends is missing from the result, so the caller's count of
// 12 also catches lost note-offs.
std::vector<Note> notesOf(const SmfFile& f, int& controllers) {
  std::vector<Note> notes;
  std::map<int, std::uint32_t> on;
  controllers = 0;
  for (const SmfTrack& t : f.tracks)
    for (const auto& e : t.events) {
      const int kind = e.status & 0xF0;
      // A note-on with velocity 0 falls through to the next branch, since MIDI treats it as a
      // note-off.
      if (kind == 0x90 && e.data2 > 0) on[e.data1] = e.tick;
      else if ((kind == 0x80 || kind == 0x90) && on.count(e.data1)) {
        notes.push_back({on[e.data1], e.tick - on[e.data1]});
        on.erase(e.data1);
      } else if (kind == 0xB0) ++controllers;
    }
  return notes;
}

class EvenorRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = render_support::makeRenderDir("evenor");
    // A fatal failure here skips the test body, while TearDown still runs and removes the folder.
    ASSERT_EQ(run({"register", EVENOR_LIBRARY}), 0);
    render_support::writeSong(dir_ / "in.mid", song());
  }
  void TearDown() override { render_support::removeRenderDir(dir_); }
  std::filesystem::path dir_;
};

TEST_F(EvenorRender, EveryNoteGetsTheChosenLength) {
  struct Case {
    Setting setting;
    // The expected length for a note starting at the given tick; 0 means the length is not
    // checked.
    std::function<std::uint32_t(std::uint32_t start)> length;
  };
  const Case cases[] = {
      {{333, kTicks}, [](std::uint32_t) { return 333u; }},
      {{6, kNotes}, [](std::uint32_t) { return 480u; }},
      {{7, kNotes}, [](std::uint32_t) { return 320u; }},
      // 500 ms: a quarter at 120 bpm, an eighth at 60; a note that crosses the change gets both.
      {{500, kMilliseconds}, [](std::uint32_t s) { return s + 480 <= 3840 ? 480u
                                                          : s >= 3840     ? 240u
                                                                          : 0u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting.value << " in units " << c.setting.units);
    writeFileAtomic(dir_ / "state.bin", encodeSetting(c.setting));
    // Without this, a render that wrote nothing could pass on the file left by the previous case.
    std::filesystem::remove(dir_ / "out.mid");
    ASSERT_EQ(run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(),
                   (dir_ / "in.mid").string(), (dir_ / "out.mid").string()}),
              0);
    SmfFile out;
    std::string error;
    ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;
    int controllers = 0;
    const std::vector<Note> notes = notesOf(out, controllers);
    EXPECT_EQ(notes.size(), 12u);
    EXPECT_EQ(controllers, 12);
    for (const Note& n : notes) {
      // In the millisecond case only the note at 3600 gives 0: its first 240 ticks take 250 ms,
      // and the other 250 ms fall under the slower tempo.
      if (const std::uint32_t want = c.length(n.start)) { EXPECT_EQ(n.length, want) << "note at " << n.start; }
    }
  }
}

TEST_F(EvenorRender, RegisteredUnderBothNames) {
  reg::Registry r(dir_ / "registry.reg");
  const std::string filterKey = "CLSID\\" + CLSID_Evenor.toString();
  const std::string pageKey = "CLSID\\" + CLSID_EvenorPropPage.toString();
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, filterKey, ""), kFilterName);
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, pageKey, ""), kPageName);
  // The registered path is compared in canonical form, with symbolic links resolved, so
  // EVENOR_LIBRARY may itself be a link or a relative path.
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, filterKey + "\\InprocServer32", ""),
            std::filesystem::canonical(EVENOR_LIBRARY).string());
  EXPECT_TRUE(r.keyExists(reg::Root::LocalMachine,
                          "Software\\Cakewalk Music Software\\MIDI Filters\\" + CLSID_Evenor.toString()));
}

TEST_F(EvenorRender, HelpPageBesideLibrary) {
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(EVENOR_LIBRARY).parent_path() / "Evenor.html"));
}

TEST_F(EvenorRender, ShortStateIsRefused) {
  // Five of the eight bytes: the value is whole but the units are cut short. The render must fail
  // and leave no output file behind.
  writeFileAtomic(dir_ / "state.bin", Bytes{1, 0, 0, 0, 1});
  EXPECT_NE(run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(),
                 (dir_ / "in.mid").string(), (dir_ / "out.mid").string()}),
            0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.mid"));
}

}  // namespace
}  // namespace zk::evenor
