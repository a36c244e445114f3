// End to end: the stand-in host registers libKinetraLite.so and renders a song through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "zk/files.h"
#include "zk/kinetra/ids.h"
#include "zk/kinetra/processor.h"
#include "zk/kinetra/state_stream.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"
#include "render_support.h"

namespace zk::kinetra {
namespace {

using mfxhost::SmfFile;
using mfxhost::SmfTrack;
using render_support::run;

// Builds state data from 32-bit words with the sink that processor records use. The states below
// are two leading words followed by one such record.
Bytes Words(const std::vector<std::int32_t>& w) {
  ByteRecordSink s;
  for (auto x : w) s.PutInt32(x);
  return Bytes(s.bytes.begin(), s.bytes.end());
}

// One note per velocity, each followed by a controller.
SmfFile Song(const std::vector<int>& velocities) {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(2);
  f.tracks[0].endTick = 480;
  SmfTrack& t = f.tracks[1];
  std::uint32_t at = 0;
  // The controller carries the same number as the note's velocity, so a filter that changed more
  // than notes would show up in the controller list. Notes start 240 ticks apart and end after
  // 100, so they never overlap.
  for (int v : velocities) {
    t.addChannel(at, 0x90, 60, static_cast<std::uint8_t>(v));
    t.addChannel(at + 10, 0xB0, 7, static_cast<std::uint8_t>(v));
    t.addChannel(at + 100, 0x80, 60, 0);
    at += 240;
  }
  t.endTick = at + 480;
  return f;
}

// Each test gets its own folder and registers the plug-in library there first, since the render
// command finds the filter by name.
class KinetraRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = render_support::makeRenderDir("kinetra");
    ASSERT_EQ(run({"register", KINETRA_LIBRARY}), 0);
  }
  void TearDown() override { render_support::removeRenderDir(dir_); }
  // Note-on velocities and controller values of the rendered song.
  void Render(const Bytes& state, const std::vector<int>& velocities, std::vector<int>& notes, std::vector<int>& ccs) {
    render_support::writeSong(dir_ / "in.mid", Song(velocities));
    writeFileAtomic(dir_ / "state.bin", state);
    // Removes the result of the previous case, so that a run that writes nothing cannot pass with
    // old output.
    std::filesystem::remove(dir_ / "out.mid");
    ASSERT_EQ(run({"render", "--filter", kFilterName, "--state", (dir_ / "state.bin").string(),
                   (dir_ / "in.mid").string(), (dir_ / "out.mid").string()}),
              0);
    SmfFile out;
    std::string error;
    // A failed ASSERT leaves only Render; the caller then compares whatever was collected so far.
    ASSERT_TRUE(mfxhost::readSmfFile((dir_ / "out.mid").string(), out, error)) << error;
    for (const SmfTrack& t : out.tracks)
      for (const auto& e : t.events) {
        // A note-on with velocity 0 is a note-off in MIDI, so it is not counted as a note.
        if ((e.status & 0xF0) == 0x90 && e.data2 > 0) notes.push_back(e.data2);
        if ((e.status & 0xF0) == 0xB0) ccs.push_back(e.data2);
      }
  }
  std::filesystem::path dir_;
};

TEST_F(KinetraRender, StateDecidesTheMappingAndLastDoesNotOverrideIt) {
  // A "Last" that would send everything as 127.
  reg::Registry(dir_ / "registry.reg")
      .setBinary(reg::Root::CurrentUser, settings().profile().keyPath(), kLastValue,
                 Words({1, 780, kExpander, 3, 30, 785, 65}));
  struct Case {
    const char* what;
    Bytes state;
    std::vector<int> in, out;
  };
  // The enhancer row adds a gain of 10 to the curve: 20 maps to 8 and comes out as 18, and 64
  // stays 64 and comes out as 74.
  const Case cases[] = {
      {"compressor", Words({1, 780, kCompressor, 3, 100, 392, 0}), {100, 101, 110, 127}, {100, 100, 104, 111}},
      {"enhancer", Words({1, 780, kEnhancer, 5, 1, 64, 127, 50, 10}), {20, 64}, {18, 74}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, because Render appends to them.
    std::vector<int> notes, ccs;
    Render(c.state, c.in, notes, ccs);
    EXPECT_EQ(notes, c.out);
    EXPECT_EQ(ccs, c.in);  // other events unchanged
  }
}

TEST_F(KinetraRender, RegisteredUnderBothNames) {
  reg::Registry r(dir_ / "registry.reg");
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, "CLSID\\" + CLSID_Kinetra.toString(), ""), kFilterName);
  EXPECT_EQ(r.getString(reg::Root::ClassesRoot, "CLSID\\" + CLSID_KinetraPropPage.toString(), ""), kPageName);
  // Compared with a literal because the lookups above build their keys from the same constants and
  // would not notice a changed id.
  EXPECT_EQ(CLSID_Kinetra.toString(), "{B0932C8E-B8F7-11D2-8E65-00A024A89C17}");
}

}  // namespace
}  // namespace zk::kinetra
