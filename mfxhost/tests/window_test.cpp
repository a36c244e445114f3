// The host window with the test plug-in: property frame, host integration, fields, commands, drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>
#include <thread>

#include "host_fixture.h"
#include "host_window.h"
#include "probe.h"
#include "property_frame.h"
#include "zk/mfx/host_integration.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

class HelpCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

class Window : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(ZK_TEST_PLUGIN, error)) << error;
  }
  void writeSong(const std::string& name) {
    SmfFile f;
    f.division = 96;
    f.tracks.resize(1);
    f.tracks[0].addChannel(0, 0x91, 60, 100);
    f.tracks[0].addChannel(96, 0x81, 60, 0);
    f.tracks[0].endTick = 96;
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file(name), b);
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

template <class T>
com::ComPtr<zk::testplugin::ITestProbe> probe(T* obj) {
  com::ComPtr<zk::testplugin::ITestProbe> p;
  obj->QueryInterface(zk::testplugin::IID_ITestProbe, p.putVoid());
  return p;
}

}  // namespace

TEST_F(Window, PropertyFrameShowsAndClosesTheFiltersPage) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter)) << messages.texts().size();
  ASSERT_TRUE(w.showPage(0, 0));
  PropertyFrame* frame = w.propertyFrame();
  ASSERT_TRUE(frame->hasPage());
  EXPECT_EQ(frame->pageTitle(), "Test Filter");
  auto* pageWindow = frame->pageArea()->findChild<QWidget*>("TestPage");
  ASSERT_NE(pageWindow, nullptr);
  EXPECT_FALSE(pageWindow->isHidden());
  mfx::IMfxEventFilter* filter = session.track(0).chain.filters()[0].filter.get();
  EXPECT_TRUE(probe(filter)->bound());
  EXPECT_TRUE(probe(frame->page())->bound());
  w.resize(1000, 700);
  QApplication::processEvents();
  EXPECT_GT(frame->pageArea()->width(), 600);
  EXPECT_EQ(pageWindow->size(), frame->pageArea()->size());
  // Help goes to the page, which opens its help document (caught here instead of a browser).
  HelpCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  EXPECT_EQ(frame->help(), com::S_FALSE);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_TRUE(catcher.opened[0].path().endsWith("ZkTestFilter.html"));

  frame->closePage();
  EXPECT_FALSE(frame->hasPage());
  EXPECT_EQ(frame->pageArea()->findChild<QWidget*>("TestPage"), nullptr);
  EXPECT_FALSE(probe(filter)->bound());

  // Removing the filter lets its module go.
  session.removeFilter(0, 0);
  EXPECT_EQ(loader.loadedModules(), 0);
}

TEST_F(Window, IntegrationReachesFieldsStatusBarAndCommands) {
  // Without a host window no provider answers.
  EXPECT_EQ(mfx::findHostIntegration(), nullptr);
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->mainWindow(), &w);

  w.setNowTime(1920 * 2 + 480 + 7);
  std::string text;
  ASSERT_TRUE(host->positionText(text));
  EXPECT_EQ(text, "3:2:7");
  ASSERT_TRUE(host->transportText(text));
  EXPECT_EQ(text, "3:2:7");
  EXPECT_EQ(host->nowTime(), 1920 * 2 + 480 + 7);

  host->postCommand(mfx::kHostCommandRefresh);
  host->postCommand(mfx::kHostCommandRefresh);
  std::thread other([host] {
    host->postCommand(mfx::kHostCommand98334);
    host->setStatusText("from a thread");
  });
  other.join();
  EXPECT_EQ(w.commandCount(98333), 0);  // posted: not yet handled
  host->sendCommand(mfx::kHostCommand98334);
  EXPECT_EQ(w.commandCount(98334), 1);  // sent on the window's thread: at once
  QApplication::processEvents();
  EXPECT_EQ(w.commandCount(98333), 2);
  EXPECT_EQ(w.commandCount(98334), 2);
  EXPECT_EQ(w.statusText(), "from a thread");
  host->setStatusText("For Help, press F1");
  EXPECT_EQ(w.statusText(), "For Help, press F1");

  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  session.setServices(ServiceSet{false, true, false, true});  // connects again with fewer services
  EXPECT_FALSE(session.services().tempoClock);
  EXPECT_FALSE(session.services().offline);
  EXPECT_TRUE(session.track(0).chain.connected());
  mfx::HostTrackInfo info;
  EXPECT_TRUE(host->trackOf(session.track(0).chain.filters()[0].filter.get(), info));
  EXPECT_EQ(info.number, 1);
  EXPECT_FALSE(host->trackOf(nullptr, info));
}

TEST_F(Window, IntegrationVersionTwoTellsTheTrackAndQueuesItsCalls) {
  writeSong("song.mid");
  writeFileAtomic(file("notes.txt"), std::string_view("text"));
  mm::MidiCapture::enable(true);
  mm::MidiCapture::clear();
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  ASSERT_NE(host, nullptr);
  ASSERT_GE(host->version(), 2);
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  mfx::IMfxEventFilter* second = session.track(0).chain.filters()[1].filter.get();
  session.track(0).bankSelectMethod = 1;
  session.track(0).soloed = false;
  mfx::HostTrackInfo info;
  ASSERT_TRUE(host->trackOf(second, info));
  EXPECT_EQ(info.filterIndex, 1);
  EXPECT_EQ(info.bankSelectMethod, 1);
  EXPECT_FALSE(info.songHasSolo);
  EXPECT_EQ(info.documentPath, file("song.mid").string());
  EXPECT_EQ(info.timeOffset, 0);  // the host never moves a track's events itself

  // Every call returns at once; the window acts when its events run.
  EXPECT_TRUE(host->sendShortMessage(second, mm::shortMessage(0xC3, 5, 0)));
  EXPECT_FALSE(host->sendShortMessage(nullptr, mm::shortMessage(0xC3, 5, 0)));
  host->locate(1234);
  EXPECT_EQ(w.sentMessages(), 0);
  EXPECT_EQ(w.nowTime(), 0);
  QApplication::processEvents();
  EXPECT_EQ(w.sentMessages(), 1);
  auto sent = mm::MidiCapture::messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, mm::shortMessage(0xC3, 5, 0));
  EXPECT_EQ(w.nowTime(), 1234);
  mm::MidiCapture::enable(false);

  // Opening: anything but a MIDI file is refused; a MIDI file replaces the song when the user agrees.
  host->openDocument(file("notes.txt").string());
  QApplication::processEvents();
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("\"notes.txt\" cannot be opened as a song"), std::string::npos);
  writeSong("other.mid");
  messages.queueAnswer(ui::Answer::No);
  host->openDocument(file("other.mid").string());
  QApplication::processEvents();
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[1], "Replace the current song with \"other.mid\"?");
  EXPECT_EQ(session.songPath(), file("song.mid").string());
  messages.queueAnswer(ui::Answer::Yes);
  host->openDocument(file("other.mid").string());
  QApplication::processEvents();
  EXPECT_EQ(session.songPath(), file("other.mid").string());
}

TEST_F(Window, LiveInputPlaysThroughTheTracksFilters) {
  mm::MidiCapture::enable(true);
  mm::MidiCapture::clear();
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  ASSERT_TRUE(w.liveInput(0, mm::shortMessage(0x92, 64, 99)));
  auto sent = mm::MidiCapture::messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, mm::shortMessage(0x92, 64, 99));
  mm::MidiCapture::enable(false);
}

TEST_F(Window, DroppedMidiFilesBecomeTracks) {
  writeSong("drop.mid");
  writeFileAtomic(file("notes.txt"), std::string_view("text"));
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  QApplication::processEvents();
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file("notes.txt").string())),
                 QUrl::fromLocalFile(QString::fromStdString(file("drop.mid").string()))});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(w).event(&enter);
  EXPECT_TRUE(enter.isAccepted());
  static_cast<QObject&>(w).event(&drop);
  delete mime;
  ASSERT_EQ(w.droppedFiles().size(), 1) << (messages.texts().empty() ? "" : messages.texts()[0]);
  ASSERT_EQ(session.trackCount(), 2u);
  ASSERT_EQ(session.track(1).events.size(), 1u);
  EXPECT_EQ(session.track(1).events[0].duration, 480);  // moved to the song's 480 ticks per quarter
  EXPECT_EQ(session.track(1).channel, 1);
}

TEST_F(Window, ProjectWithAFilterSavesAndReloads) {
  writeSong("song.mid");
  PluginLoader loader;
  std::string err;
  {
    Session session(loader);
    ASSERT_TRUE(session.openSong(file("song.mid").string(), err)) << err;
    ASSERT_TRUE(session.addFilter(0, zk::testplugin::CLSID_TestFilter, err)) << err;
    session.setSliceMs(20);
    ASSERT_TRUE(session.saveProject(file("p.mfxp").string(), err)) << err;
    ASSERT_TRUE(session.renderTo(file("r.mid").string(), err)) << err;
  }
  EXPECT_EQ(loader.loadedModules(), 0);
  Session again(loader);
  std::vector<std::string> problems;
  ASSERT_TRUE(again.loadProject(file("p.mfxp").string(), err, &problems)) << err;
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(again.sliceMs(), 20);
  ASSERT_EQ(again.trackCount(), 1u);
  ASSERT_EQ(again.track(0).chain.filters().size(), 1u);
  EXPECT_EQ(again.track(0).chain.filters()[0].name, "Zentrik Test Filter");
  EXPECT_TRUE(again.track(0).chain.connected());
  SmfFile rendered;
  ASSERT_TRUE(readSmfFile(file("r.mid").string(), rendered, err)) << err;
  ASSERT_EQ(rendered.tracks.size(), 1u);
  EXPECT_EQ(rendered.tracks[0].events.size(), 2u);

  // A filter whose class is no longer registered is left out with a message.
  std::string e2;
  ASSERT_TRUE(PluginLoader::unregisterModule(ZK_TEST_PLUGIN, e2)) << e2;
  Session third(loader);
  problems.clear();
  ASSERT_TRUE(third.loadProject(file("p.mfxp").string(), err, &problems)) << err;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("not registered"), std::string::npos) << problems[0];
}

#include "window_test.moc"
