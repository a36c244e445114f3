// The shipped plug-ins in a session: a project opened and left alone has not changed, and a setting
// a filter refused goes back as it was, without a question, until the user changes that filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "host_fixture.h"
#include "zk/files.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/session.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

class PluginProjects : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ::setenv("XDG_DATA_HOME", file("data").c_str(), 1);
    std::string err;
    for (const char* library : {SVLCW_LIBRARY, TABRIX_LIBRARY, KINETRA_LIBRARY})
      ASSERT_TRUE(PluginLoader::registerModule(library, err)) << err;
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    TempRegistry::TearDown();
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

com::CLSID classNamed(const std::string& name) {
  for (const auto& f : listInstalledFilters())
    if (f.name == name) return f.clsid;
  ADD_FAILURE() << name << " is not registered";
  return com::GUID_NULL;
}

}  // namespace

TEST_F(PluginProjects, AShippedDemoOpenedAndLeftAloneHasNotChanged) {
  PluginLoader loader;
  Session session(loader);
  std::string err;
  std::vector<std::string> problems;
  const std::filesystem::path demo =
      std::filesystem::path(ZK_SOURCE_DIR) / "data/accomp/Demo songs/Campfire Evening.mfxp";
  ASSERT_TRUE(session.loadProject(demo.string(), err, &problems)) << err;
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_FALSE(session.modified());
}

// A project whose filter setting is damaged, saved again without touching that filter: the damaged
// bytes go back as they were and nobody is asked whether to replace them.
TEST_F(PluginProjects, ARefusedSettingGoesBackWithoutAQuestionUntilTheFilterIsChanged) {
  for (const char* name : {"Zentrik Kinetra Lite", "Zentrik Tabrix Lite"}) {
    SCOPED_TRACE(name);
    PluginLoader loader;
    std::string err;
    Project p;
    {
      Session session(loader);
      ASSERT_TRUE(session.addFilter(0, classNamed(name), err)) << err;
      ASSERT_TRUE(session.saveProject(file("good.mfxp").string(), err)) << err;
      ASSERT_TRUE(loadProjectFile(file("good.mfxp").string(), p, err)) << err;
    }
    Bytes& state = p.tracks[0].filters[0].state;
    ASSERT_GT(state.size(), 8u);
    state.resize(state.size() / 2);  // cut short
    const Bytes damaged = state;
    ASSERT_TRUE(saveProjectFile(file("damaged.mfxp").string(), p, err)) << err;

    Session session(loader);
    std::vector<std::string> problems;
    ASSERT_TRUE(session.loadProject(file("damaged.mfxp").string(), err, &problems)) << err;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("setting not loaded"), std::string::npos) << problems[0];
    EXPECT_FALSE(session.modified());
    int asked = 0;
    auto replace = [&](const std::string&, std::size_t) { return ++asked, true; };
    ASSERT_TRUE(session.saveProject(file("again.mfxp").string(), err, replace)) << err;
    EXPECT_EQ(asked, 0);
    Project back;
    ASSERT_TRUE(loadProjectFile(file("again.mfxp").string(), back, err)) << err;
    EXPECT_EQ(back.tracks[0].filters[0].state, damaged);
  }
}
