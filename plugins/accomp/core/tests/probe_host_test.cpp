// The probe plug-in in the stand-in host: a project saved with it loads back with equal values,
// and the filter's saved bytes are equal again.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "probe/param_probe.h"
#include "zk/accomp/core/params.h"
#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/session.h"
#include "zk/mfxhost/smf.h"

namespace zk::accomp {
namespace {

using namespace zk::mfxhost;

// Registers the probe module so that a session can create its filter by class id, and writes a
// one-note song for the session to open.
class ProbeInHost : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(ZK_PARAM_PROBE, error)) << error;
    SmfFile f;
    f.division = 96;
    f.tracks.resize(1);
    // With 96 ticks to the quarter note, this is one quarter note on middle C, ending where the
    // track ends.
    f.tracks[0].addChannel(0, 0x90, 60, 100);
    f.tracks[0].addChannel(96, 0x80, 60, 0);
    f.tracks[0].endTick = 96;
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file("song.mid"), b);
  }
};

com::ComPtr<probe::IParamProbe> probeOf(Session& s) {
  com::ComPtr<probe::IParamProbe> p;
  // The result code is not looked at: if the filter lacks the interface the pointer stays empty,
  // so callers must test it. A chain without filters throws from at(0).
  s.track(0).chain.filters().at(0).filter->QueryInterface(probe::IID_IParamProbe, p.putVoid());
  return p;
}

TEST_F(ProbeInHost, ProjectKeepsTheParameterSet) {
  PluginLoader loader;
  std::string err;
  {
    // The inner block destroys this session before the project is loaded again, so the later
    // values can only come from the file. The probe pointer is declared after the session and is
    // therefore released first.
    Session session(loader);
    ASSERT_TRUE(session.openSong(file("song.mid").string(), err)) << err;
    ASSERT_TRUE(session.addFilter(0, probe::CLSID_ParamProbe, err)) << err;
    auto p = probeOf(session);
    ASSERT_TRUE(p);
    p->setValue(12, 5);
    p->setValue(65, -12);
    p->setValue(480, 3);
    p->setText(9, "Live set");
    p->setText(62, "");
    ASSERT_TRUE(session.saveProject(file("p.mfxp").string(), err)) << err;
  }
  Project saved;
  ASSERT_TRUE(loadProjectFile(file("p.mfxp").string(), saved, err)) << err;
  ASSERT_EQ(saved.tracks.at(0).filters.size(), 1u);
  // A lower bound of 6678 bytes, based on the 742 rows with storage 8. It catches a state that
  // leaves out the bulk of the table.
  EXPECT_GT(saved.tracks[0].filters[0].state.size(), 742u * 9);

  Session again(loader);
  std::vector<std::string> problems;
  ASSERT_TRUE(again.loadProject(file("p.mfxp").string(), err, &problems)) << err;
  EXPECT_TRUE(problems.empty());
  auto p = probeOf(again);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->value(12), 5);
  EXPECT_EQ(p->value(65), -12);
  EXPECT_EQ(p->value(480), 3);
  // This one was never set, so it shows its default. As -1 is below the row's minimum of 0, saving
  // and loading must not clamp it.
  EXPECT_EQ(p->value(479), -1);
  char text[32] = {};
  ASSERT_TRUE(p->text(9, text, sizeof text));
  EXPECT_STREQ(text, "Live set");
  EXPECT_FALSE(p->text(62, text, sizeof text));  // an empty text comes back as none

  Bytes state;
  ASSERT_TRUE(saveFilterState(again.track(0).chain.filters()[0].filter.get(), state, err)) << err;
  // Text 62 was set to an empty string before the first save and is absent now, so both cases must
  // produce the same bytes.
  EXPECT_EQ(state, saved.tracks[0].filters[0].state);
}

}  // namespace
}  // namespace zk::accomp
