// The window as a sequencer user drives it: opening, Space, the typed position, the title and the
// status bar, and a song that holds no events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "host_fixture.h"
#include "host_window.h"
#include "live_input_ui.h"
#include "probe.h"
#include "property_frame.h"
#include "test_filter.h"
#include "zk/mm/midi_out.h"
#include "zk/mm/synth.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

class WindowUse : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(ZK_TEST_PLUGIN, error)) << error;
    mm::MidiCapture::enable(true);
    mm::MidiCapture::clear();
  }
  void TearDown() override {
    mm::MidiCapture::enable(false);
    TempRegistry::TearDown();
  }
  // One note on channel 1 lasting a quarter, in a song of 96 ticks per quarter.
  std::string writeSong(const std::string& name) {
    SmfFile f;
    f.division = 96;
    f.tracks.resize(1);
    f.tracks[0].addChannel(0, 0x90, 60, 100);
    f.tracks[0].addChannel(96, 0x80, 60, 0);
    f.tracks[0].endTick = 96;
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file(name), b);
    return file(name).string();
  }
  static QString q(const std::string& s) { return QString::fromStdString(s); }
  static void activate(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
  // Runs `answer` on the next modal dialog, once it is up.
  template <class Dialog>
  static void whenModal(std::function<void(Dialog*)> answer) {
    QTimer::singleShot(0, [answer] {
      for (int i = 0; i < 200; ++i) {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
          answer(d);
          return;
        }
        QTest::qWait(10);
      }
    });
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

}  // namespace

TEST_F(WindowUse, OpensSongsAndProjectsByContentAndCtrlOOffersBoth) {
  const std::string song = writeSong("song.mid");
  std::string projectPath;
  {
    PluginLoader loader;
    Session session(loader);
    std::string err;
    ASSERT_TRUE(session.openSong(song, err)) << err;
    ASSERT_TRUE(session.addFilter(0, zk::testplugin::CLSID_TestFilter, err)) << err;
    // A project whose name says nothing still opens as a project.
    projectPath = file("project-without-extension").string();
    ASSERT_TRUE(session.saveProject(projectPath, err)) << err;
  }
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  activate(w);
  ASSERT_TRUE(w.openFile(q(projectPath)));
  EXPECT_EQ(session.projectPath(), projectPath);
  EXPECT_EQ(session.track(0).chain.filters().size(), 1u);
  ASSERT_TRUE(w.openFile(q(song)));
  EXPECT_EQ(session.songPath(), song);
  EXPECT_TRUE(session.track(0).chain.empty());

  // Ctrl+O: one dialog for songs and projects.
  QStringList filters;
  whenModal<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    d->selectFile(q(projectPath));
    static_cast<QDialog*>(d)->accept();  // QFileDialog's own is protected
  });
  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters[0].contains("*.mid") && filters[0].contains("*.mfxp")) << filters[0].toStdString();
  EXPECT_EQ(session.projectPath(), projectPath);
  EXPECT_TRUE(messages.texts().empty()) << messages.texts()[0];
}

TEST_F(WindowUse, SpacePlaysAndStopsWhereverATextFieldDoesNotTakeIt) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  ASSERT_TRUE(w.openMidiFile(q(writeSong("song.mid"))));
  activate(w);
  // Where the window starts, Space plays.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(w.playing());
  w.stopPlayback();
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  ASSERT_TRUE(w.showPage(0, 0));
  auto* tracks = w.findChild<QTreeWidget*>("Tracks");
  QWidget* page = w.propertyFrame()->pageArea()->findChild<QWidget*>("TestPage");
  ASSERT_TRUE(tracks && page);
  for (QWidget* target : {static_cast<QWidget*>(tracks), page}) {
    SCOPED_TRACE(target->objectName().toStdString());
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Space);
    EXPECT_TRUE(w.playing());
    QTest::keyClick(target, Qt::Key_Space);
    EXPECT_FALSE(w.playing());
  }
  // A floating page has a window of its own: Space still reaches the transport.
  ASSERT_TRUE(w.propertyFrame()->floatPage());
  QWidget* floating = w.propertyFrame()->findChild<QWidget*>("FloatingPage");
  ASSERT_NE(floating, nullptr);
  activate(*floating);
  QTest::keyClick(page, Qt::Key_Space);
  EXPECT_TRUE(w.playing());
  w.stopPlayback();
  w.propertyFrame()->dockPage();

  // In the position field Space is typed.
  activate(w);
  auto* position = w.findChild<QLineEdit*>("Position");
  position->setFocus();
  QTest::keyClick(position, Qt::Key_Space);
  EXPECT_FALSE(w.playing());
  EXPECT_TRUE(position->text().contains(' '));
}

TEST_F(WindowUse, ThePositionFieldTakesATypedBarBeatTick) {
  PluginLoader loader;
  Session session(loader);  // 480 ticks per quarter, 4/4
  HostWindow w(session);
  activate(w);
  auto* position = w.findChild<QLineEdit*>("Position");
  ASSERT_NE(position, nullptr);
  struct Case {
    const char* typed;
    std::int32_t tick;  // -1: refused, the position stays
    const char* shown;
  } cases[] = {{"3:2:7", 2 * 1920 + 480 + 7, "3:2:7"},
               {" 5 : 1 : 0 ", 4 * 1920, "5:1:0"},
               {"1:1:0", 0, "1:1:0"},
               {"0:1:0", -1, "1:1:0"},
               {"bar 9", -1, "1:1:0"},
               {"", -1, "1:1:0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    position->setFocus();
    position->selectAll();
    QTest::keyClick(position, Qt::Key_Backspace);
    QTest::keyClicks(position, c.typed);
    // What is being typed is not overwritten by the position meanwhile.
    QTest::qWait(120);
    EXPECT_EQ(position->text(), c.typed);
    QTest::keyClick(position, Qt::Key_Return);
    if (c.tick >= 0) EXPECT_EQ(w.nowTime(), c.tick);
    else EXPECT_NE(w.statusText().indexOf("is not a position"), -1) << w.statusText().toStdString();
    EXPECT_EQ(position->text(), c.shown);
  }
  // While the song plays, Enter moves playback there and it goes on; Space then stops it.
  session.setSongBars(20);
  ASSERT_TRUE(w.play());
  position->setFocus();
  position->selectAll();
  QTest::keyClicks(position, "9:1:0");
  QTest::keyClick(position, Qt::Key_Return);
  EXPECT_TRUE(w.playing());
  EXPECT_GE(w.nowTime(), 8 * 1920);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(w.playing());
}

TEST_F(WindowUse, TitleNamesTheProjectAndMarksAChangeSaveAndRenderSayWhatTheyWrote) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Untitled[*] - mfxhost");
  EXPECT_FALSE(w.isWindowModified());

  ASSERT_TRUE(w.openMidiFile(q(writeSong("song.mid"))));
  EXPECT_EQ(w.windowTitle(), "song.mid[*] - mfxhost");
  EXPECT_FALSE(w.isWindowModified());
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  EXPECT_TRUE(w.isWindowModified());

  const QString project = q(file("Campfire.mfxp").string());
  ASSERT_TRUE(w.saveProject(project));
  EXPECT_EQ(w.windowTitle(), "Campfire[*] - mfxhost");
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_EQ(w.statusText(), "Saved the project to " + project);

  // A change made on the filter's page alone (the host hears nothing of it) shows within a moment.
  mfx::IMfxEventFilter* f = session.track(0).chain.filters()[0].filter.get();
  std::string err;
  const Bytes changed{9};
  ASSERT_TRUE(loadFilterState(f, changed, err)) << err;
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isWindowModified(); }, 3000));

  const QString out = q(file("out.mid").string());
  ASSERT_TRUE(w.renderTo(out));
  EXPECT_EQ(w.statusText(), "Rendered 1 track, 2 events, to " + out);

  // No bare command counters in the status bar, whatever arrives.
  w.hostCommand(mfx::kHostCommandRefresh);
  w.hostCommand(mfx::kHostCommandKeyW);
  for (QLabel* l : w.statusBar()->findChildren<QLabel*>())
    EXPECT_FALSE(l->text().contains("9833")) << l->text().toStdString();
}

TEST_F(WindowUse, ASongWithoutEventsPlaysUntilStopAndRenderAsksForItsLength) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  activate(w);
  using zk::mfxhost::testing::RecordingFilter;
  RecordingFilter* rec = RecordingFilter::create();
  rec->beatEvery = 480;  // plays on its own, as an accompaniment with a chart does
  session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "rec"});
  session.setServices(session.services());
  auto* bars = w.findChild<QSpinBox*>("SongBars");
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->text(), "until Stop");

  session.setSliceMs(10);
  ASSERT_TRUE(w.play());
  EXPECT_NE(w.statusText().indexOf("plays until Stop"), -1) << w.statusText().toStdString();
  // Past the first bar (2 s at 120 beats a minute) it still plays.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.nowTime() > 1920 + 480; }, 10000));
  EXPECT_TRUE(w.playing());
  w.stopPlayback();
  int notes = 0;
  for (const auto& m : mm::MidiCapture::messages()) notes += (m.message & 0xF0) == 0x90 && (m.message >> 16) ? 1 : 0;
  EXPECT_GE(notes, 5);

  // Render asks for the length; Cancel renders nothing.
  const QString out = q(file("out.mid").string());
  whenModal<QInputDialog>([](QInputDialog* d) { d->reject(); });
  EXPECT_FALSE(w.renderTo(out));
  EXPECT_FALSE(std::filesystem::exists(file("out.mid")));
  EXPECT_TRUE(messages.texts().empty());
  // Four bars: the render lasts them, and the song keeps that length.
  whenModal<QInputDialog>([](QInputDialog* d) {
    d->setIntValue(4);
    d->accept();
  });
  ASSERT_TRUE(w.renderTo(out));
  SmfFile r;
  std::string err;
  ASSERT_TRUE(readSmfFile(file("out.mid").string(), r, err)) << err;
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_EQ(r.tracks[0].endTick, 4u * 1920);
  int rendered = 0;
  for (const auto& e : r.tracks[0].events) rendered += (e.status & 0xF0) == 0x90 && e.data2 ? 1 : 0;
  EXPECT_EQ(rendered, 16);
  EXPECT_EQ(bars->value(), 4);
  EXPECT_EQ(session.songBars(), 4u);
}

TEST_F(WindowUse, ThePageHeaderNamesTheFilterAndTheTrackMarksShowWhole) {
  Project p;
  p.tracks.push_back(ProjectTrack{
      "Strings", {ProjectFilter{zk::testplugin::CLSID_TestFilter, "Zentrik Test Filter", {zk::testplugin::kRefused}}}});
  std::string err;
  ASSERT_TRUE(saveProjectFile(file("p.mfxp").string(), p, err)) << err;
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.openProject(q(file("p.mfxp").string())));
  ASSERT_TRUE(w.showPage(0, 0));
  PropertyFrame* frame = w.propertyFrame();
  EXPECT_EQ(frame->pageTitle(), "Zentrik Test Filter");
  ASSERT_TRUE(frame->floatPage());
  EXPECT_EQ(frame->findChild<QWidget*>("FloatingPage")->windowTitle(), "Zentrik Test Filter");
  frame->dockPage();

  auto* tree = w.findChild<QTreeWidget*>("Tracks");
  QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
  ASSERT_EQ(item->text(1), "setting not loaded");
  QApplication::processEvents();
  const int needed = tree->fontMetrics().horizontalAdvance(item->text(1));
  EXPECT_GE(tree->columnWidth(1), needed);
  EXPECT_GE(tree->viewport()->width(), tree->header()->length());  // M and S stay in view
  const int width = tree->minimumWidth();
  w.refreshTracks();
  w.refreshTracks();
  EXPECT_EQ(tree->minimumWidth(), width);
}

// Tests run with ZK_NO_AUDIO=1. What the built-in synthesizer says of its missing audio is a status
// line, not a box to click away: at start-up with a remembered keyboard (which opens the output),
// and at Play.
TEST_F(WindowUse, AudioSwitchedOffIsAStatusLine) {
  mm::MidiCapture::enable(false);
  PluginLoader loader;
  auto& reg = reg::Registry::instance();
  reg.setString(reg::Root::CurrentUser, LiveInputControl::kSettingsKey, LiveInputControl::kSettingsValue,
                "Keyboard that is not here");
  mm::BuiltinSynth::instance().shutdown();  // starts afresh, with its notices
  {
    Session session(loader);
    HostWindow w(session);
    w.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return mm::BuiltinSynth::instance().started(); }, 5000));
    QApplication::processEvents();
    EXPECT_TRUE(messages.texts().empty()) << messages.texts()[0];
  }
  reg.setString(reg::Root::CurrentUser, LiveInputControl::kSettingsKey, LiveInputControl::kSettingsValue, "");
  mm::BuiltinSynth::instance().shutdown();
  {
    Session session(loader);
    HostWindow w(session);
    session.setSongBars(4);
    ASSERT_TRUE(w.play());
    EXPECT_NE(w.statusText().indexOf("ZK_NO_AUDIO"), -1) << w.statusText().toStdString();
    w.stopPlayback();
    EXPECT_TRUE(messages.texts().empty()) << messages.texts()[0];
  }
  mm::BuiltinSynth::instance().shutdown();
}
