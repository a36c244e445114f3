// End to end: the stand-in host renders a song through the port probe plug-in; every note comes
// back at its tick with its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "probe/port_probe.h"
#include "render_support.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace zk::accomp {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

// (start, channel, key, velocity, length)
using NoteRow = std::tuple<std::uint32_t, int, int, int, std::uint32_t>;

// Ends are matched to starts first in, first out per channel and key, across all tracks. A note
// that never ends yields no row, so a lost note-off shows up as a missing note.
std::vector<NoteRow> notesOf(const SmfFile& f, int& controllers) {
  std::vector<NoteRow> notes;
  std::map<std::pair<int, int>, std::vector<std::pair<std::uint32_t, int>>> on;
  controllers = 0;
  for (const SmfTrack& t : f.tracks)
    for (const auto& e : t.events) {
      const int kind = e.status & 0xF0, ch = e.status & 0x0F;
      // A note-on with velocity 0 is a note-off in MIDI, so it falls through to the next branch.
      if (kind == 0x90 && e.data2 > 0) {
        on[{ch, e.data1}].emplace_back(e.tick, e.data2);
      } else if ((kind == 0x80 || kind == 0x90) && !on[{ch, e.data1}].empty()) {
        auto& held = on[{ch, e.data1}];
        notes.emplace_back(held.front().first, ch, e.data1, held.front().second, e.tick - held.front().first);
        held.erase(held.begin());
      } else if (kind == 0xB0) {
        ++controllers;
      }
    }
  // Rows were added in the order the notes ended; sorting makes two files comparable however their
  // events are arranged.
  std::sort(notes.begin(), notes.end());
  return notes;
}

// 480 per quarter at 100 and then 140 beats per minute; notes of many lengths on two channels,
// chords, notes that cross slices and the tempo change, and controllers between them.
SmfFile song() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(2);
  const std::uint8_t slow[] = {0x09, 0x27, 0xC0}, fast[] = {0x06, 0x8E, 0x77};
  f.tracks[0].addMeta(0, 0x51, slow);
  f.tracks[0].addMeta(4800, 0x51, fast);
  f.tracks[0].endTick = 4800;
  SmfTrack& t = f.tracks[1];
  // A fixed seed gives the same song on each run.
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The high half is used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  struct Ev {
    std::uint32_t tick;
    int order;
    std::uint8_t st, d1, d2;
  };
  std::vector<Ev> evs;
  int order = 0;
  for (int i = 0; i < 60; ++i) {
    const std::uint32_t at = 40 + static_cast<std::uint32_t>(i) * 150 + next(60);
    const std::uint8_t ch = static_cast<std::uint8_t>(i % 2 ? 3 : 0);
    // 7 and 48 share no factor, so a key returns only after 48 notes, at least 7141 ticks later,
    // while no note lasts over 900. Notes of one key and channel therefore never overlap, and
    // their pairing is unambiguous.
    const std::uint8_t key = static_cast<std::uint8_t>(36 + (i * 7) % 48);
    const std::uint32_t len = 1 + next(900);
    // Velocity runs from 20 to 119; a 0 would turn the start into a note-off.
    evs.push_back({at, order++, static_cast<std::uint8_t>(0x90 | ch), key, static_cast<std::uint8_t>(20 + next(100))});
    evs.push_back({at + len, order++, static_cast<std::uint8_t>(0x80 | ch), key, 0});
    if (i % 5 == 0) {  // a chord note starting with it
      // Ends at len / 2 + 1, so it lasts at least one tick and, from len 3 on, stops before the
      // main note: 451 ticks against 900.
      evs.push_back({at, order++, static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(key + 4), 70});
      evs.push_back(
          {at + len / 2 + 1, order++, static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(key + 4), 0});
    }
    if (i % 7 == 0)
      evs.push_back({at + 5, order++, static_cast<std::uint8_t>(0xB0 | ch), 11, static_cast<std::uint8_t>(i)});
  }
  // std::sort may swap equal elements, so the creation order settles events on the same tick.
  std::sort(evs.begin(), evs.end(),
            [](const Ev& a, const Ev& b) { return std::tie(a.tick, a.order) < std::tie(b.tick, b.order); });
  for (const Ev& e : evs) t.addChannel(e.tick, e.st, e.d1, e.d2);
  t.endTick = evs.back().tick + 10;
  return f;
}

class PortProbeRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = render_support::makeRenderDir("accomp-ports");
    // The host must know the plug-in before a render can name it; a failure here skips the test
    // body.
    ASSERT_EQ(run({"register", PORT_PROBE_LIBRARY}), 0);
    render_support::writeSong(dir_ / "in.mid", song());
  }
  void TearDown() override { render_support::removeRenderDir(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PortProbeRender, NotesComeBackWithTheirLengths) {
  SmfFile in;
  std::string error;
  ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "in.mid").string(), in, error)) << error;
  int controllersIn = 0;
  // The expected rows come from the written file, so both sides pass through the same reader.
  const std::vector<NoteRow> want = notesOf(in, controllersIn);
  // 60 main notes plus 12 chord notes, one for every fifth i from 0 to 55.
  ASSERT_EQ(want.size(), 72u);
  // At 480 per quarter and 100 beats per minute a tick is 1.25 ms, so 100 ms is 80 whole ticks but
  // 7 ms is 5.6.
  for (const char* slice : {"100", "7"}) {
    SCOPED_TRACE(slice);
    // Otherwise the second pass could read the first pass's result.
    std::filesystem::remove(dir_ / "out.mid");
    ASSERT_EQ(run({"render", "--filter", probe::kPortProbeName, "--slice-ms", slice, (dir_ / "in.mid").string(),
                   (dir_ / "out.mid").string()},
                  dir_ / "errors.txt"),
              0);
    SmfFile out;
    ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;
    int controllersOut = 0;
    // This call also fills controllersOut, so it has to come before the next check.
    EXPECT_EQ(notesOf(out, controllersOut), want);
    EXPECT_EQ(controllersOut, controllersIn);
  }
}

}  // namespace
}  // namespace zk::accomp
