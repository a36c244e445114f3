// The probe plug-in on the accompaniment filter base inside the stand-in host's window: keys the
// page declines become host commands, host windows keep their keys, status prompts reach the host,
// and every probe's track follows the host within the poll's period.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>

#include "accomp_probe.h"
#include "host_fixture.h"
#include "host_window.h"
#include "property_frame.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;
using namespace zk::accomp::probe;

namespace {

constexpr int kFollowMs = 2500;  // the poll's 2000 ms and some slack

class KeySpy : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) ++presses;
    return false;
  }
};

class AccompHost : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ::setenv("XDG_DATA_HOME", file("data").c_str(), 1);
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(ZK_ACCOMP_PROBE, error)) << error;
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    TempRegistry::TearDown();
  }
  // A song with one track per channel given.
  std::string writeSong(const std::string& name, std::initializer_list<int> channels) {
    SmfFile f;
    f.division = 96;
    for (int ch : channels) {
      SmfTrack t;
      t.addChannel(0, std::uint8_t(0x90 | ch), 60, 100);
      t.addChannel(96, std::uint8_t(0x80 | ch), 60, 0);
      t.endTick = 96;
      f.tracks.push_back(std::move(t));
    }
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file(name), b);
    return file(name).string();
  }
  static com::ComPtr<IAccompProbe> probeOf(com::IUnknown* obj) {
    com::ComPtr<IAccompProbe> p;
    if (obj) obj->QueryInterface(IID_IAccompProbe, p.putVoid());
    return p;
  }
  com::ComPtr<IAccompProbe> filterProbe(Session& s, std::size_t track) {
    std::lock_guard<std::recursive_mutex> lock(s.mutex());
    return probeOf(s.track(track).chain.filters().at(0).filter.get());
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

}  // namespace

TEST_F(AccompHost, KeysStatusAndTracksThroughTheHost) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(writeSong("two.mid", {0, 1}))));
  ASSERT_TRUE(w.addFilter(0, CLSID_AccompProbe)) << (messages.texts().empty() ? "" : messages.texts()[0]);
  ASSERT_TRUE(w.addFilter(1, CLSID_AccompProbe));
  auto first = filterProbe(session, 0);
  auto second = filterProbe(session, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->connectedFilters(), 2u);
  EXPECT_TRUE(first->sharedSetUp());

  // 'W' in the page becomes the host's command and does not reach the page. Space is the host's
  // own Play/Stop key, over the page too: it neither reaches the page nor comes back as a command.
  ASSERT_TRUE(w.showPage(0, 0));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  auto page = probeOf(w.propertyFrame()->page());
  ASSERT_TRUE(page);
  QWidget* pageWindow = page->pageWindow();
  ASSERT_NE(pageWindow, nullptr);
  zk::mm::MidiCapture::enable(true);
  QTest::keyClick(pageWindow, Qt::Key_Space);
  EXPECT_TRUE(w.playing());
  QTest::keyClick(pageWindow, Qt::Key_Space);
  EXPECT_FALSE(w.playing());
  zk::mm::MidiCapture::enable(false);
  QTest::keyClick(pageWindow, Qt::Key_W);
  QTest::keyClick(pageWindow, Qt::Key_W);
  QApplication::processEvents();
  EXPECT_EQ(w.commandCount(98333), 0);
  EXPECT_EQ(w.commandCount(98334), 2);
  EXPECT_EQ(page->keysReached(), 0);

  // A key in a host window passes unchanged.
  auto* tracks = w.findChild<QTreeWidget*>("Tracks");
  ASSERT_NE(tracks, nullptr);
  KeySpy spy;
  tracks->installEventFilter(&spy);
  QTest::keyClick(tracks, Qt::Key_W);
  QApplication::processEvents();
  EXPECT_EQ(spy.presses, 1);
  EXPECT_EQ(w.commandCount(98334), 2);

  first->showStatusPrompt("", true);
  QApplication::processEvents();
  EXPECT_EQ(w.statusText(), "For Help, press F1");

  // Each probe finds its track, and follows a change of channel within the poll's period.
  EXPECT_TRUE(QTest::qWaitFor([&] { return first->trackChannel() == 0 && second->trackChannel() == 1; }, kFollowMs));
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(1).channel = 5;
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return second->trackChannel() == 5; }, kFollowMs));
  EXPECT_GT(second->syncCount(), 0);

  // The first probe goes: the key filter and the poll stay for the second.
  w.propertyFrame()->closePage();
  page.reset();
  first.reset();
  session.removeFilter(0, 0);
  w.refreshTracks();
  EXPECT_EQ(second->connectedFilters(), 1u);
  EXPECT_TRUE(second->sharedSetUp());
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    session.track(1).channel = 7;
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return second->trackChannel() == 7; }, kFollowMs));
  second.reset();
}

TEST_F(AccompHost, ProbesFollowTheTracksOfAnotherProject) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  // A project whose probes sit on channels 3 and 4.
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(writeSong("other.mid", {3, 4}))));
  ASSERT_TRUE(w.addFilter(0, CLSID_AccompProbe));
  ASSERT_TRUE(w.addFilter(1, CLSID_AccompProbe));
  std::string error;
  ASSERT_TRUE(session.saveProject(file("other.mfxp").string(), error)) << error;
  // Another song is open when the project is opened.
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(writeSong("first.mid", {0}))));
  ASSERT_TRUE(w.addFilter(0, CLSID_AccompProbe));
  std::vector<std::string> problems;
  ASSERT_TRUE(session.loadProject(file("other.mfxp").string(), error, &problems)) << error;
  EXPECT_TRUE(problems.empty());
  w.refreshTracks();
  auto a = filterProbe(session, 0);
  auto b = filterProbe(session, 1);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return a->trackChannel() == 3 && b->trackChannel() == 4 && a->trackNumber() == 1 && b->trackNumber() == 2;
      },
      kFollowMs));
  EXPECT_EQ(a->connectedFilters(), 2u);
}
