// The shipped plug-ins in the window: projects opened and left alone have not changed, and settings
// the filters refuse carry their reasons and go back without a question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "host_fixture.h"
#include "host_window.h"
#include "zk/files.h"
#include "zk/mfxhost/project.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// The plug-ins' applications are made once per process and keep the data folder they found then:
// one folder serves every test of the program. Each test registers the three shipped plug-ins.
class TrackWindow : public zk::mfxhost::testing::TempRegistry {
 protected:
  static void SetUpTestSuite() {
    dataHome_ = zk::privateTempDir() / ("plugin-window-data-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataHome_);
    ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dataHome_, ec);
  }
  void SetUp() override {
    TempRegistry::SetUp();
    std::string error;
    for (const char* library : {SVLCW_LIBRARY, TABRIX_LIBRARY, KINETRA_LIBRARY})
      ASSERT_TRUE(PluginLoader::registerModule(library, error)) << error;
  }
  inline static std::filesystem::path dataHome_;
};

}  // namespace

namespace {

// Runs the window's events for a while.
void runEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

// Opened and left alone, a project has not changed: under the host the filters take their track's
// channel and port at their first look (every 2 s), and Strumvale's page fills in its layout when it
// is shown. A change the user makes afterwards is still a change.
TEST_F(TrackWindow, ProjectsOpenedAndLeftAloneHaveNotChanged) {
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::string error;
  const std::filesystem::path demos = std::filesystem::path(ZK_SOURCE_DIR) / "data/accomp/Demo songs";
  {
    PluginLoader loader;
    Session session(loader);
    HostWindow w(session);
    w.show();
    ASSERT_TRUE(w.openProject(QString::fromStdString((demos / "Campfire Evening.mfxp").string())));
    runEvents(2500);  // past the filters' first look at the host
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&w, &key);  // the user's first input
    EXPECT_FALSE(session.settling());
    EXPECT_FALSE(session.modified());
    ASSERT_TRUE(w.showPage(0, 0));
    runEvents(300);
    EXPECT_FALSE(session.modified());
    const std::string prompt = "The project has changed. Save the changes?";
    const auto prompts = [&] {
      const auto texts = messages.texts();
      return std::count(texts.begin(), texts.end(), prompt);
    };
    EXPECT_TRUE(w.newProject());
    EXPECT_EQ(prompts(), 0);

    // Another setting given to the filter is a change.
    ASSERT_TRUE(w.openProject(QString::fromStdString((demos / "Campfire Evening.mfxp").string())));
    runEvents(2500);
    QApplication::sendEvent(&w, &key);
    Project waltz;
    ASSERT_TRUE(loadProjectFile((demos / "Waltz for Two.mfxp").string(), waltz, error)) << error;
    ASSERT_TRUE(
        loadFilterState(session.track(0).chain.filters()[0].filter.get(), waltz.tracks[0].filters[0].state, error))
        << error;
    EXPECT_TRUE(session.modified());
    messages.queueAnswer(ui::Answer::No);
    EXPECT_TRUE(w.newProject());
    EXPECT_EQ(prompts(), 1);
  }
}

// Settings the filters refuse, in the window: Strumvale's own reason is the host's message (and
// not a box of its own besides); a refused Tabrix Lite or Kinetra Lite setting, left alone while
// the filters take their tracks' properties, is saved back without a question.
TEST_F(TrackWindow, RefusedSettingsCarryTheFiltersReasonAndGoBackWithoutAQuestion) {
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::string error;
  Project p;
  ASSERT_TRUE(loadProjectFile(
      (std::filesystem::path(ZK_SOURCE_DIR) / "data/accomp/Demo songs/Campfire Evening.mfxp").string(), p, error))
      << error;
  {
    // Strumvale's setting with its chart cut off.
    Project damaged = p;
    damaged.tracks[0].filters[0].state.resize(200);
    ASSERT_TRUE(saveProjectFile(file("strumvale.mfxp").string(), damaged, error)) << error;
    PluginLoader loader;
    Session session(loader);
    HostWindow w(session);
    ASSERT_TRUE(w.openProject(QString::fromStdString(file("strumvale.mfxp").string())));
    runEvents(200);
    // One message tells of the damaged state: the host's, in the filter's words.
    std::vector<std::string> told;
    for (const auto& t : messages.texts())
      if (t.find("cannot be read") != std::string::npos || t.find("refused its saved data") != std::string::npos)
        told.push_back(t);
    ASSERT_EQ(told.size(), 1u) << told.back();
    EXPECT_EQ(told[0].rfind("\"Zentrik Strumvale\" on track 1: setting not loaded: The stored", 0), 0u) << told[0];
  }
  for (const char* name : {"Zentrik Tabrix Lite", "Zentrik Kinetra Lite"}) {
    SCOPED_TRACE(name);
    com::CLSID clsid{};
    for (const auto& f : listInstalledFilters())
      if (f.name == name) clsid = f.clsid;
    Project damaged = p;
    damaged.tracks[0].filters = {ProjectFilter{clsid, name, Bytes{1, 2, 3, 4, 5}}};
    damaged.tracks[0].channel = 4;
    ASSERT_TRUE(saveProjectFile(file("damaged.mfxp").string(), damaged, error)) << error;
    PluginLoader loader;
    Session session(loader);
    HostWindow w(session);
    messages.clear();
    ASSERT_TRUE(w.openProject(QString::fromStdString(file("damaged.mfxp").string())));
    ASSERT_GE(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("setting not loaded"), std::string::npos) << messages.texts()[0];
    runEvents(2500);  // past the filter's first look at its track
    const auto told = messages.texts().size();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&w, &key);
    ASSERT_TRUE(w.saveProject(QString::fromStdString(file("again.mfxp").string())));
    EXPECT_EQ(messages.texts().size(), told) << messages.texts().back();  // no question
    Project back;
    ASSERT_TRUE(loadProjectFile(file("again.mfxp").string(), back, error)) << error;
    EXPECT_EQ(back.tracks[0].filters[0].state, (Bytes{1, 2, 3, 4, 5}));
  }
}
