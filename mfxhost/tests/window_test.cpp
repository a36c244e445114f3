// The host window with the test plug-in: property frame, host integration, fields, commands, drops.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDropEvent>
#include <QMimeData>
#include <QSpinBox>
#include <QStatusBar>
#include <QTreeWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "host_fixture.h"
#include "host_window.h"
#include "test_filter.h"
#include "zk/com/persist.h"
#include "zk/mm/clock.h"
#include "zk/mm/timer.h"
#include "probe.h"
#include "property_frame.h"
#include "zk/mfx/host_integration.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// Stands in for the desktop's handler of file URLs. QDesktopServices calls the slot by its name in
// a string, so open must stay a slot taking one QUrl. Q_OBJECT inside a .cpp file also needs the
// include of window_test.moc at the end.
class HelpCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

// Fixture for the tests below: the test plug-in is registered before each one, and the messages
// the host would show are recorded in a sink. A test queues its answers there before the step that
// asks.
class Window : public zk::mfxhost::testing::TempRegistry {
 protected:
  // The base runs first, so that registration comes after its preparation of the registry. A
  // failed ASSERT here makes GoogleTest skip the test's body, so no test runs without the plug-in.
  void SetUp() override {
    TempRegistry::SetUp();
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(ZK_TEST_PLUGIN, error)) << error;
  }
  // Writes a song with a single note: key 60 on channel nibble 1, from tick 0 to 96. At 96 ticks
  // per quarter that is one quarter note, which later checks rely on for the channel, the length
  // and the event count.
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
  // Must be declared before scoped: members are built in order and destroyed in reverse, so the
  // sink exists for as long as scoped refers to it.
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

// Sets a filter's setting as its page would (through its stream interface).
void setSetting(mfx::IMfxEventFilter* f, const Bytes& bytes) {
  // Talks to the filter alone and tells neither session nor window. Where a test then finds
  // session.modified() true, the session has found the change by looking at the filter itself.
  std::string err;
  ASSERT_TRUE(loadFilterState(f, bytes, err)) << err;
}

// The user's first input after a project opened (a change of a filter's setting comes after one).
void userInput(QWidget& w) {
  // Shift is a key press that types nothing. sendEvent delivers it before returning, so the window
  // has had the input by the next line of the test.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(&w, &key);
}

// Asks the live filter, in contrast to savedSetting, which reads a project file. EXPECT is used
// because ASSERT returns without a value and so cannot stand in a function that returns one.
Bytes settingOf(mfx::IMfxEventFilter* f) {
  Bytes b;
  std::string err;
  EXPECT_TRUE(saveFilterState(f, b, err)) << err;
  return b;
}

// A project of one track carrying the test filter with the given setting.
void writeProjectWith(const std::filesystem::path& path, const Bytes& setting) {
  // The setting goes into the file as plain bytes and no filter is created. This is how tests get
  // a project whose data the filter will refuse on loading.
  Project p;
  p.tracks.push_back(
      ProjectTrack{"Strings", {ProjectFilter{zk::testplugin::CLSID_TestFilter, "Zentrik Test Filter", setting}}});
  std::string err;
  ASSERT_TRUE(saveProjectFile(path.string(), p, err)) << err;
}

// Reads the setting back from the file without creating a filter, so it shows what was written and
// not what a filter made of it. No track or no filter gives empty bytes, and a comparison then
// fails instead of indexing an empty vector.
Bytes savedSetting(const std::filesystem::path& path) {
  Project p;
  std::string err;
  EXPECT_TRUE(loadProjectFile(path.string(), p, err)) << err;
  return p.tracks.empty() || p.tracks[0].filters.empty() ? Bytes{} : p.tracks[0].filters[0].state;
}

// Keeps the packed messages in the order they were sent. Silencing leaves no trace, so the list
// holds just what came through send.
struct CaptureSink : MidiSink {
  std::vector<std::uint32_t> sent;
  void send(std::uint32_t m) override { sent.push_back(m); }
  void silence() override {}
};

// Works for a filter as well as its page, as both answer to QueryInterface. Callers use the result
// as a temporary, so its reference is gone at the end of the statement and does not keep the
// object alive when the test later expects the module to be unloaded.
template <class T>
com::ComPtr<zk::testplugin::ITestProbe> probe(T* obj) {
  com::ComPtr<zk::testplugin::ITestProbe> p;
  obj->QueryInterface(zk::testplugin::IID_ITestProbe, p.putVoid());
  return p;
}

}  // namespace

// Follows a page from showing to closing: its window sits in the frame's page area and filter and
// page are bound to each other, then both ties are undone. Loader, session and window are declared
// in this order so that the window goes first and the loader last, as in the other tests.
TEST_F(Window, PropertyFrameShowsAndClosesTheFiltersPage) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter)) << messages.texts().size();
  ASSERT_TRUE(w.showPage(0, 0));
  PropertyFrame* frame = w.propertyFrame();
  ASSERT_TRUE(frame->hasPage());
  EXPECT_EQ(frame->pageTitle(), "Zentrik Test Filter");  // the filter's name, not the page's title
  auto* pageWindow = frame->pageArea()->findChild<QWidget*>("TestPage");
  ASSERT_NE(pageWindow, nullptr);
  EXPECT_FALSE(pageWindow->isHidden());
  // A borrowed pointer: the chain owns the filter, so it may be used up to removeFilter and not
  // after it.
  mfx::IMfxEventFilter* filter = session.track(0).chain.filters()[0].filter.get();
  EXPECT_TRUE(probe(filter)->bound());
  EXPECT_TRUE(probe(frame->page())->bound());
  // The layout follows a resize when events are processed; the sizes are compared after that.
  w.resize(1000, 700);
  QApplication::processEvents();
  EXPECT_GT(frame->pageArea()->width(), 600);
  EXPECT_EQ(pageWindow->size(), frame->pageArea()->size());
  // Help goes to the page, which opens its help document (caught here instead of a browser).
  HelpCatcher catcher;
  // The handler is global to the application while the catcher is a local object, so it is taken
  // off again right after the call.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  EXPECT_EQ(frame->help(), com::S_FALSE);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_TRUE(catcher.opened[0].path().endsWith("ZkTestFilter.html"));

  // No events are processed between closing and the checks, so the page's window must have left
  // the page area by the time closePage returns, not at some later deletion.
  frame->closePage();
  EXPECT_FALSE(frame->hasPage());
  EXPECT_EQ(frame->pageArea()->findChild<QWidget*>("TestPage"), nullptr);
  EXPECT_FALSE(probe(filter)->bound());

  // Removing the filter lets its module go.
  session.removeFilter(0, 0);
  EXPECT_EQ(loader.loadedModules(), 0);
}

// Checks the two ways a command reaches the window, posted and sent, and that text and position
// queries answer from the window's state.
TEST_F(Window, IntegrationReachesFieldsStatusBarAndCommands) {
  // Without a host window no provider answers.
  EXPECT_EQ(mfx::findHostIntegration(), nullptr);
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->mainWindow(), &w);

  // Bars and beats count from 1, ticks from 0. With 480 ticks per quarter and 1920 per bar, 1920 *
  // 2 is the start of bar 3, another 480 gives beat 2 and 7 ticks remain: "3:2:7".
  w.setNowTime(1920 * 2 + 480 + 7);
  std::string text;
  ASSERT_TRUE(host->positionText(text));
  EXPECT_EQ(text, "3:2:7");
  ASSERT_TRUE(host->transportText(text));
  EXPECT_EQ(text, "3:2:7");
  EXPECT_EQ(host->nowTime(), 1920 * 2 + 480 + 7);

  // The refresh command is counted under 98333 and the key command under 98334. Two refreshes are
  // posted here; one key command is posted by the thread and one is sent below, so both counts end
  // at 2.
  host->postCommand(mfx::kHostCommandRefresh);
  host->postCommand(mfx::kHostCommandRefresh);
  std::thread other([host] {
    host->postCommand(mfx::kHostCommandKeyW);
    host->setStatusText("from a thread");
  });
  // The thread has finished its calls here, yet the window has handled none of them, since no
  // events have been processed on this thread.
  other.join();
  EXPECT_EQ(w.commandCount(98333), 0);  // posted: not yet handled
  host->sendCommand(mfx::kHostCommandKeyW);
  EXPECT_EQ(w.commandCount(98334), 1);  // sent on the window's thread: at once
  QApplication::processEvents();
  EXPECT_EQ(w.commandCount(98333), 2);
  EXPECT_EQ(w.commandCount(98334), 2);
  EXPECT_EQ(w.statusText(), "from a thread");
  host->setStatusText("For Help, press F1");
  EXPECT_EQ(w.statusText(), "For Help, press F1");

  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  // The filter is already in the chain, so this takes it through a disconnect and a new connect;
  // the chain must be connected again afterwards.
  session.setServices(ServiceSet{false, true, false, true});  // connects again with fewer services
  EXPECT_FALSE(session.services().tempoClock);
  EXPECT_FALSE(session.services().offline);
  EXPECT_TRUE(session.track(0).chain.connected());
  mfx::HostTrackInfo info;
  EXPECT_TRUE(host->trackOf(session.track(0).chain.filters()[0].filter.get(), info));
  // Track numbers reported to plug-ins count from 1: the filter sits on track index 0. A null
  // filter belongs to no track and gives false.
  EXPECT_EQ(info.number, 1);
  EXPECT_FALSE(host->trackOf(nullptr, info));
}

// Plug-in threads sending while the window thread keeps taking the session (as its polls and track
// changes do): every message plays once, each thread's in its order.
TEST_F(Window, MessagesSentWhileTheSessionIsBusyAllPlayInOrder) {
  writeSong("song.mid");
  // The capture is shared by the whole process. Clearing it drops what an earlier test left, and
  // it is switched off again at the end.
  mm::MidiCapture::enable(true);
  mm::MidiCapture::clear();
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  mfx::IHostIntegration* host = mfx::findHostIntegration();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));
  mfx::IMfxEventFilter* filter = session.track(0).chain.filters()[0].filter.get();
  // 200 messages per thread are more than the 128 keys, so the index of a message is spread over
  // key and velocity below.
  constexpr int kThreads = 4, kEach = 200;
  std::atomic<int> refused{0}, finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The low nibble carries the thread's number, so the captured messages can be sorted by
        // sender. The velocity starts at 1 because a note-on with velocity 0 means note-off.
        const auto status = static_cast<std::uint8_t>(0x90 | t);
        if (!host->sendShortMessage(filter, mm::shortMessage(status, i % 128, 1 + i / 128))) ++refused;
      }
      ++finished;
    });
  // Each round holds the session for 50 microseconds while the senders run, then lets go and
  // processes events. The inner block ends the lock before the events run, so sends meet both a
  // held and a free session.
  while (finished.load() < kThreads) {
    {
      std::lock_guard<std::recursive_mutex> busy(session.mutex());
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    QApplication::processEvents();
  }
  // A message can be queued after the loop's last round of events, so events are processed once
  // more when all senders have ended.
  for (auto& s : senders) s.join();
  QApplication::processEvents();
  EXPECT_EQ(refused.load(), 0);
  std::vector<std::vector<int>> got(kThreads);
  for (const auto& m : mm::MidiCapture::messages()) {
    // Undoes the packing of the senders. Index 130 was sent as key 130 % 128 = 2 with velocity 1 +
    // 130 / 128 = 2, and comes back as (2 - 1) * 128 + 2 = 130.
    const int t = m.message & 0x0F, key = (m.message >> 8) & 0x7F, velocity = (m.message >> 16) & 0x7F;
    got[static_cast<std::size_t>(t)].push_back((velocity - 1) * 128 + key);
  }
  // The expected list is 0 to 199. Comparing it whole finds a lost, a doubled and a misplaced
  // message alike.
  std::vector<int> each(kEach);
  for (int i = 0; i < kEach; ++i) each[static_cast<std::size_t>(i)] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], each) << t;
  mm::MidiCapture::enable(false);
}

// The calls a plug-in may make from its own threads are queued and carried out when the window
// processes events. The test checks the state before and after each such step.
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
  // A second copy of the same class makes the filter's index matter: both have the same class, so
  // trackOf has to tell them apart by object.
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
  // A null filter is refused at the call and nothing is queued, which is why the count below
  // reaches 1 and not 2.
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

  // A plug-in's thread sending while the window thread holds the session (a poll, a track
  // change): the message waits for the window, nothing is lost. A filter taken off its track
  // before the window looks sends nothing.
  mm::MidiCapture::clear();
  mfx::IMfxEventFilter* first = session.track(0).chain.filters()[0].filter.get();
  {
    // The lock is held by the window thread until the threads have been joined. If
    // sendShortMessage waited for this mutex, the join would never return and the test would hang.
    std::lock_guard<std::recursive_mutex> busy(session.mutex());
    // Key 60 is sent for the second filter, key 64 for the first. The first is removed while both
    // messages wait, so 60 is the one that must come out.
    for (std::uint8_t key : {60, 64}) {
      std::thread t(
          [&] { EXPECT_TRUE(host->sendShortMessage(key == 60 ? second : first, mm::shortMessage(0x90, key, 100))); });
      // Joining inside the loop fixes the order of the two messages and keeps key alive for the
      // lambda, which refers to it.
      t.join();
    }
    session.removeFilter(0, 0);
  }
  QApplication::processEvents();
  sent = mm::MidiCapture::messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, mm::shortMessage(0x90, 60, 100));
  mm::MidiCapture::enable(false);

  // Opening: anything but a MIDI file is refused; a MIDI file replaces the song when the user agrees.
  host->openDocument(file("notes.txt").string());
  QApplication::processEvents();
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("\"notes.txt\" cannot be opened as a song"), std::string::npos);
  writeSong("other.mid");
  // Answers must be queued before events are processed, because the question is asked while the
  // queued openDocument runs.
  messages.queueAnswer(ui::Answer::No);
  host->openDocument(file("other.mid").string());
  QApplication::processEvents();
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[1], "Replace the current song with \"other.mid\"?");
  EXPECT_EQ(session.songPath(), file("song.mid").string());
  // Answers are taken in the order they were queued: Yes replaces the song, No then answers the
  // question about saving.
  messages.queueAnswer(ui::Answer::Yes);
  messages.queueAnswer(ui::Answer::No);  // the filters added are not saved
  host->openDocument(file("other.mid").string());
  QApplication::processEvents();
  EXPECT_EQ(session.songPath(), file("other.mid").string());
}

TEST_F(Window, LiveInputPlaysThroughTheTracksFilters) {
  // A new session already has a track 0. Its chain is empty here, so the message comes out as it
  // went in, and it has been sent when liveInput returns, with no events processed.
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

// Two files are dropped together: the MIDI file becomes a track behind the one a new session has,
// and the text file is passed over without stopping the other.
TEST_F(Window, DroppedMidiFilesBecomeTracks) {
  writeSong("drop.mid");
  writeFileAtomic(file("notes.txt"), std::string_view("text"));
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  QApplication::processEvents();
  // Drop events do not own their data, so the test deletes it, after both events have been
  // delivered.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file("notes.txt").string())),
                 QUrl::fromLocalFile(QString::fromStdString(file("drop.mid").string()))});
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  // QWidget::event is protected but QObject::event is public, so the cast makes the virtual call
  // possible. The event goes straight to the window, without a real drag by the mouse. Enter comes
  // before drop, as it would from the user.
  static_cast<QObject&>(w).event(&enter);
  EXPECT_TRUE(enter.isAccepted());
  static_cast<QObject&>(w).event(&drop);
  delete mime;
  ASSERT_EQ(w.droppedFiles().size(), 1) << (messages.texts().empty() ? "" : messages.texts()[0]);
  ASSERT_EQ(session.trackCount(), 2u);
  ASSERT_EQ(session.track(1).events.size(), 1u);
  // The file's note is 96 ticks at 96 per quarter, so 96 * 480 / 96 = 480 ticks here. Its on and
  // off messages have become one event with a duration.
  EXPECT_EQ(session.track(1).events[0].duration, 480);  // moved to the song's 480 ticks per quarter
  // Taken from the status bytes 0x91 and 0x81 in the file, whose low nibble is 1.
  EXPECT_EQ(session.track(1).channel, 1);
}

// Works on sessions without a window. The first session ends with its block, so its filter is
// released and the module count can be checked before the project is loaded into a new one.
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
  // The note's on and off messages: the filter with its default setting lets the note pass without
  // adding to it.
  EXPECT_EQ(rendered.tracks[0].events.size(), 2u);

  // A filter whose class is no longer registered is left out with a message.
  std::string e2;
  // The session before this one still holds a filter of the class, so the module remains loaded.
  // What the third session lacks is the registration.
  ASSERT_TRUE(PluginLoader::unregisterModule(ZK_TEST_PLUGIN, e2)) << e2;
  Session third(loader);
  problems.clear();
  // Loading succeeds although a filter is missing: the filter goes into the list of problems, and
  // err is for a load that fails as a whole.
  ASSERT_TRUE(third.loadProject(file("p.mfxp").string(), err, &problems)) << err;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("not registered"), std::string::npos) << problems[0];
}

// The project is saved through one window and opened through another, in a new session, and
// compared with the song as it was at saving.
TEST_F(Window, AProjectHoldsItsSongTracksNamesAndLength) {
  writeSong("song.mid");
  writeSong("drop.mid");
  PluginLoader loader;
  SmfFile before;
  {
    Session session(loader);
    HostWindow w(session);
    ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
    ASSERT_TRUE(w.dropMidiFile(QString::fromStdString(file("drop.mid").string())));
    // Becomes track index 2: the opened song gives index 0 and the dropped file index 1.
    session.addTrack();
    session.track(0).name = "Lead";
    session.track(2).channel = 9;
    session.track(2).muted = true;
    ASSERT_TRUE(w.addFilter(1, zk::testplugin::CLSID_TestFilter));
    setSetting(session.track(1).chain.filters()[0].filter.get(), {7, 7});
    w.setSongBars(12);
    EXPECT_EQ(w.songBarsShown(), 12);
    EXPECT_TRUE(session.modified());
    ASSERT_TRUE(w.saveProject(QString::fromStdString(file("p.mfxp").string())));
    EXPECT_FALSE(session.modified());
    // Taken while the first session lives, as the comparison below runs after it is gone.
    before = session.songFile();
  }
  // The song's files are gone: the project holds what it needs.
  std::filesystem::remove(file("song.mid"));
  std::filesystem::remove(file("drop.mid"));
  Session again(loader);
  HostWindow w(again);
  ASSERT_TRUE(w.openProject(QString::fromStdString(file("p.mfxp").string())));
  EXPECT_TRUE(messages.texts().empty()) << messages.texts()[0];
  ASSERT_EQ(again.trackCount(), 3u);
  EXPECT_EQ(again.track(0).name, "Lead");
  EXPECT_EQ(again.track(1).name, "Track 2");
  EXPECT_EQ(again.track(2).name, "Track 3");
  EXPECT_EQ(again.track(2).channel, 9);
  EXPECT_TRUE(again.track(2).muted);
  // The event counts are compared before the events, since the loop indexes both lists with the
  // same number.
  const SmfFile after = again.songFile();
  ASSERT_EQ(after.tracks.size(), before.tracks.size());
  for (std::size_t t = 0; t < after.tracks.size(); ++t) {
    ASSERT_EQ(after.tracks[t].events.size(), before.tracks[t].events.size()) << t;
    for (std::size_t i = 0; i < after.tracks[t].events.size(); ++i) {
      const SmfEvent &a = after.tracks[t].events[i], &b = before.tracks[t].events[i];
      EXPECT_EQ(std::tie(a.tick, a.status, a.data1, a.data2), std::tie(b.tick, b.status, b.data1, b.data2));
    }
  }
  EXPECT_EQ(again.track(1).events.size(), 1u);  // the dropped track's note
  ASSERT_EQ(again.track(1).chain.filters().size(), 1u);
  EXPECT_EQ(settingOf(again.track(1).chain.filters()[0].filter.get()), (Bytes{7, 7}));
  EXPECT_EQ(again.songBars(), 12u);
  EXPECT_EQ(w.songBarsShown(), 12);
  EXPECT_EQ(w.findChild<QSpinBox*>("SongBars")->value(), 12);
  EXPECT_FALSE(again.modified());
}

TEST_F(Window, ARefusedSettingStaysWithItsFilterAndIsSavedBackUntilTheUserChangesIt) {
  // The test filter refuses this data. The whole array has to come back from the saved files, not
  // just its first byte.
  const Bytes refused{zk::testplugin::kRefused, 1, 2, 3};
  writeProjectWith(file("p.mfxp"), refused);
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  ASSERT_TRUE(w.openProject(QString::fromStdString(file("p.mfxp").string())));
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0],
            "\"Zentrik Test Filter\" on track 1: setting not loaded: The filter refused its saved data.");
  ASSERT_EQ(session.track(0).chain.filters().size(), 1u);
  mfx::IMfxEventFilter* f = session.track(0).chain.filters()[0].filter.get();
  // The filter itself has nothing of the refused data, so the bytes found in the saved files below
  // must come from a copy the host keeps beside it.
  EXPECT_TRUE(settingOf(f).empty());  // its defaults
  auto* item = w.findChild<QTreeWidget*>("Tracks")->topLevelItem(0)->child(0);
  EXPECT_EQ(item->text(1), "setting not loaded");
  EXPECT_NE(item->toolTip(0).indexOf("The filter refused its saved data."), -1);
  // The filter's state differs from the project file at this point, but nobody changed it, so the
  // project does not count as modified.
  EXPECT_FALSE(session.modified());

  // Saved unchanged, without a question.
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("a.mfxp").string())));
  EXPECT_EQ(savedSetting(file("a.mfxp")), refused);
  EXPECT_EQ(messages.texts().size(), 1u);

  // Changed by the user: asked once; kept on No.
  userInput(w);
  setSetting(f, {5});
  EXPECT_TRUE(session.modified());
  messages.queueAnswer(ui::Answer::No);
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("b.mfxp").string())));
  ASSERT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(messages.texts()[1], "\"Zentrik Test Filter\" on track 1: Replace the setting that could not be loaded?");
  EXPECT_EQ(savedSetting(file("b.mfxp")), refused);
  // The answer No holds for later saves as long as the setting stays at {5}: no answer is queued
  // and the number of messages remains 2.
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("c.mfxp").string())));
  EXPECT_EQ(messages.texts().size(), 2u);
  EXPECT_EQ(savedSetting(file("c.mfxp")), refused);

  // Opened again and changed: Yes replaces it, and the mark goes.
  ASSERT_TRUE(w.openProject(QString::fromStdString(file("c.mfxp").string())));
  // Opening a project builds new filters, so the pointer from the first opening must not be used
  // any longer.
  f = session.track(0).chain.filters()[0].filter.get();
  userInput(w);
  setSetting(f, {6});
  // Clears the earlier texts, so that the count of 1 below stands for the question of this save
  // alone.
  messages.clear();
  messages.queueAnswer(ui::Answer::Yes);
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("d.mfxp").string())));
  EXPECT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(savedSetting(file("d.mfxp")), (Bytes{6}));
  EXPECT_FALSE(session.track(0).chain.filters()[0].unloaded);
  EXPECT_EQ(w.findChild<QTreeWidget*>("Tracks")->topLevelItem(0)->child(0)->text(1), "");
}

// The player's timer takes the session's lock every period: while the user is asked, it must be free.
TEST_F(Window, SavingAsksAboutARefusedSettingWithoutHoldingTheSession) {
  // Saves through the session directly, so that the test's own callback takes the place of the
  // window's question and can look at the lock while it is asked.
  writeProjectWith(file("p.mfxp"), {zk::testplugin::kRefused, 1});
  PluginLoader loader;
  Session session(loader);
  std::string err;
  ASSERT_TRUE(session.loadProject(file("p.mfxp").string(), err)) << err;
  setSetting(session.track(0).chain.filters()[0].filter.get(), {7});
  int asked = 0;
  bool lockFree = false;
  ASSERT_TRUE(session.saveProject(file("a.mfxp").string(), err, [&](const std::string&, std::size_t track) {
    ++asked;
    // The mutex is recursive: this thread could lock it again even if saveProject held it. Another
    // thread has to try, and launch::async makes sure that there is one.
    lockFree = std::async(std::launch::async, [&] {
                 const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                 // Tries for up to 10 seconds, because try_lock may fail without a reason and the
                 // lock may be held briefly. A lock held during the question ends in false instead
                 // of a hang.
                 while (!session.mutex().try_lock())
                   if (std::chrono::steady_clock::now() > until) return false;
                   else std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 // Must happen on the thread that took the lock, hence inside the task.
                 session.mutex().unlock();
                 return true;
               }).get();
    // True means replace. The track is passed as an index from 0, so the first track's refused
    // setting gives way to {7}.
    return track == 0;
  })) << err;
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(savedSetting(file("a.mfxp")), (Bytes{7}));
  EXPECT_FALSE(session.track(0).chain.filters()[0].unloaded);
  EXPECT_FALSE(session.modified());
}

// Filters' threads hand the window work while it runs what came: each piece runs once, on the
// window's thread, each thread's in the order it posted.
TEST_F(Window, WorkFromOtherThreadsRunsOnTheWindowThreadOnceEachInOrder) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  constexpr int kThreads = 4, kEach = 300;
  // Neither this nor elsewhere has a lock: the work that writes them is meant to run on the
  // window's thread, which also reads them.
  std::vector<std::vector<int>> seen(kThreads);
  bool elsewhere = false;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      // The index and the thread's number are copied into the work, since it may run long after
      // the loop has moved on. The rest is held by reference, so the work has to run before the
      // test's locals go.
      for (int i = 0; i < kEach; ++i)
        w.postWork([&, t, i] {
          elsewhere = elsewhere || QThread::currentThread() != w.thread();
          seen[t].push_back(i);
        });
    });
  // Checks for at least kEach entries. Exact lengths are compared after the loop, where a piece
  // that ran twice shows up as an entry too many.
  auto done = [&] {
    for (const auto& s : seen)
      if (s.size() < std::size_t(kEach)) return false;
    return true;
  };
  // A lost piece would keep the loop from ending, so it gives up after 30 seconds and the length
  // check below reports the thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < until) QApplication::processEvents();
  for (auto& p : posters) p.join();
  // Runs whatever is still queued once the posters have ended, so that a piece posted twice is
  // seen by the checks.
  QApplication::processEvents();
  EXPECT_FALSE(elsewhere);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(kEach)) << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << t;
  }
}

TEST_F(Window, AFilterThatRefusesConnectIsGreyedWithItsReasonAndTheTrackPlaysWithoutIt) {
  // With this setting the test filter loads its data but fails its connect, so the failure falls
  // in the step after loading.
  writeProjectWith(file("p.mfxp"), {zk::testplugin::kRefuseConnect});
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  ASSERT_TRUE(w.openProject(QString::fromStdString(file("p.mfxp").string())));
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.texts()[0], "\"Zentrik Test Filter\" on track 1: refused to connect (0x80004005).");
  ASSERT_EQ(session.track(0).chain.filters().size(), 1u);
  // The filter remains in the chain although it cannot be used. It keeps its place in the track's
  // tree, and its setting can be saved back.
  EXPECT_FALSE(session.track(0).chain.filters()[0].usable());
  auto* item = w.findChild<QTreeWidget*>("Tracks")->topLevelItem(0)->child(0);
  EXPECT_EQ(item->text(1), "not connected");
  EXPECT_EQ(item->toolTip(0), "\"Zentrik Test Filter\" refused to connect (0x80004005); the track plays without it.");
  EXPECT_EQ(item->foreground(0).color(), w.palette().color(QPalette::Disabled, QPalette::Text));

  // Reconnected (other services) it stays out; the song renders and saves without calling it.
  session.setServices(ServiceSet{false, true, true, false});
  EXPECT_FALSE(session.track(0).chain.filters()[0].usable());
  // Put into the track directly, as the project holds no song. One note gives the two events, on
  // and off, counted in the rendered file.
  session.track(0).events = {zk::mfxhost::testing::note(0, 60, 96)};
  ASSERT_TRUE(w.renderTo(QString::fromStdString(file("r.mid").string())));
  SmfFile r;
  std::string err;
  ASSERT_TRUE(readSmfFile(file("r.mid").string(), r, err)) << err;
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_EQ(r.tracks[0].events.size(), 2u);
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("q.mfxp").string())));
  // The setting matches what was loaded, although the filter is out of use.
  EXPECT_EQ(savedSetting(file("q.mfxp")), (Bytes{zk::testplugin::kRefuseConnect}));
  EXPECT_FALSE(w.showPage(0, 0));
  EXPECT_EQ(messages.texts().back(),
            "\"Zentrik Test Filter\" refused to connect (0x80004005); its page cannot be shown.");
  EXPECT_FALSE(w.propertyFrame()->hasPage());
}

// What the window's render writes is what playback sends: the same filter objects, with what their
// page set that their saved data does not hold (bypass) and the track's channel.
TEST_F(Window, RenderWritesWhatPlaybackSends) {
  // Plays and renders the same chain twice, first with the filter working and then with it
  // bypassed, and compares the note-ons of both ways.
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  using zk::mfxhost::testing::RecordingFilter;
  // Comes with one reference, which attach hands to the chain's pointer without adding another.
  // The test's raw pointer is valid as long as the filter stays in the chain.
  RecordingFilter* rec = RecordingFilter::create();
  rec->transpose = 12;
  rec->beatEvery = 480;
  rec->channelFromTrack = true;
  session.track(0).events = {zk::mfxhost::testing::note(10, 60, 200), zk::mfxhost::testing::note(1000, 62, 200)};
  session.track(0).rest.endTick = 1920;
  session.track(0).channel = 3;
  session.track(0).chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(rec), com::GUID_NULL, "rec"});
  // Adding straight to the chain bypasses the session, so the filter is connected by setting the
  // same services again.
  session.setServices(session.services());  // connects it
  for (bool bypass : {false, true}) {
    SCOPED_TRACE(bypass ? "bypassed" : "playing");
    rec->bypass = bypass;
    // Time moves by hand, so playback does not depend on the machine's speed. Each round fires the
    // timer once and advances the clock by 5. The limit of 1000 rounds ends the loop if the player
    // does not stop by itself.
    mm::ManualClock clock(0);
    mm::ScopedClock useClock(clock);
    mm::ManualTimer timer;
    CaptureSink sink;
    {
      // The player lives in its own block, so it has let go of the session before the window
      // renders.
      RealtimePlayer player(session, sink, timer);
      ASSERT_TRUE(player.play(0));
      for (int i = 0; i < 1000 && player.playing(); ++i) {
        timer.fire();
        clock.advance(5);
      }
    }
    std::vector<std::uint32_t> played;
    // Note-ons alone are compared; whatever else the player sends is left aside.
    for (std::uint32_t m : sink.sent)
      if ((m & 0xF0) == 0x90) played.push_back(m);
    ASSERT_TRUE(w.renderTo(QString::fromStdString(file("r.mid").string())));
    SmfFile r;
    std::string err;
    ASSERT_TRUE(readSmfFile(file("r.mid").string(), r, err)) << err;
    // Packed like the player's messages: status in the low byte, then key, then velocity. A
    // note-on with velocity 0 is a note-off and is left out.
    std::vector<std::uint32_t> rendered;
    for (const auto& e : r.tracks[0].events)
      if ((e.status & 0xF0) == 0x90 && e.data2) rendered.push_back(e.status | e.data1 << 8 | e.data2 << 16);
    EXPECT_EQ(rendered, played);
    // The working filter gives the 2 notes plus a beat for each 480 of the 1920 ticks, 2 + 4 = 6.
    // Bypassed, the 2 notes pass alone and keep channel 0 instead of taking the track's 3.
    EXPECT_EQ(played.size(), bypass ? 2u : 6u);
    EXPECT_EQ(played[0] & 0x0F, bypass ? 0u : 3u);
  }
}

// Goes through the three answers to the save question. Cancel has to leave window, song and
// filters as they were, whichever action asked.
TEST_F(Window, AsksToSaveAChangedProjectBeforeNewOpenOrExit) {
  writeSong("song.mid");
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  ASSERT_TRUE(w.newProject());  // nothing changed: no question
  EXPECT_TRUE(messages.texts().empty());
  ASSERT_TRUE(w.addFilter(0, zk::testplugin::CLSID_TestFilter));

  messages.queueAnswer(ui::Answer::Cancel);
  EXPECT_FALSE(w.newProject());
  EXPECT_EQ(messages.messages().back().buttons, ui::Buttons::SaveDiscardCancel);
  EXPECT_EQ(session.track(0).chain.filters().size(), 1u);
  messages.queueAnswer(ui::Answer::Cancel);
  // QWidget::close returns false when the window refuses the close event, so the window is still
  // visible afterwards.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  messages.queueAnswer(ui::Answer::Cancel);
  EXPECT_FALSE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));

  // Save: written to the project's file, then opened.
  ASSERT_TRUE(w.saveProject(QString::fromStdString(file("p.mfxp").string())));
  // Changes the project again after the save above. Yes then writes to the path already known,
  // without a file dialog, before the MIDI file replaces the song.
  setSetting(session.track(0).chain.filters()[0].filter.get(), {4});
  messages.queueAnswer(ui::Answer::Yes);
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  EXPECT_EQ(savedSetting(file("p.mfxp")), (Bytes{4}));
  EXPECT_TRUE(session.track(0).chain.empty());

  // Discard.
  session.addTrack();
  // Only the difference is checked, as earlier steps have left their own questions in the sink.
  const auto asked = messages.texts().size();
  messages.queueAnswer(ui::Answer::No);
  ASSERT_TRUE(w.openProject(QString::fromStdString(file("p.mfxp").string())));
  EXPECT_EQ(messages.texts().size(), asked + 1);
  EXPECT_EQ(messages.texts().back(), "The project has changed. Save the changes?");
  // The project has just been opened and is unchanged, so the window closes without a question and
  // no answer is queued.
  EXPECT_TRUE(w.close());
}

// Save Project As with a name typed without ".mfxp": the file gets the extension the Open dialog
// looks for.
TEST_F(Window, SaveProjectAsAddsTheProjectExtension) {
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.show();
  const std::string typed = file("Evening").string();
  // Triggering the action blocks in the modal file dialog until it is closed. The dialog's own
  // event loop keeps this timer running, and the timer fills in the name and accepts. It must be
  // started before the trigger.
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
        // The name Qt gives the line edit inside its own file dialog. A failed ASSERT here leaves
        // the lambda, not the test.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(typed));
        // QFileDialog::accept is protected while QDialog::accept is public. The call is virtual,
        // so the file dialog's version runs all the same.
        static_cast<QDialog*>(dialog)->accept();
      }
  });
  answer.start();
  QAction* saveAs = nullptr;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->text() == "Save Project As...") saveAs = a;
  ASSERT_NE(saveAs, nullptr);
  saveAs->trigger();
  EXPECT_TRUE(std::filesystem::exists(typed + ".mfxp"));
  // The typed name without the extension must not be left behind as a second file.
  EXPECT_FALSE(std::filesystem::exists(typed));
  EXPECT_EQ(session.projectPath(), typed + ".mfxp");
  EXPECT_TRUE(messages.texts().empty());
}

// Plug-in threads call the host while its window goes: the window is cleared first and waits for
// the calls that found it (under ThreadSanitizer a call into a window being destroyed is reported).
TEST_F(Window, HostCallsFromOtherThreadsWhileTheWindowGoes) {
  PluginLoader loader;
  Session session(loader);
  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  // The host is looked up again in each round, since it is null between two windows. Yielding then
  // lets the main thread build the next one. calls goes up after a full round, so it counts rounds
  // and not single calls.
  auto plugin = [&] {
    while (!stop) {
      mfx::IHostIntegration* host = hostIntegration();
      if (!host) {
        std::this_thread::yield();
        continue;
      }
      std::string text;
      mfx::HostTrackInfo info;
      host->positionText(text);
      host->transportText(text);
      host->nowTime();
      host->setStatusText("busy");
      host->trackOf(nullptr, info);
      host->locate(0);
      ++calls;
    }
  };
  std::thread a(plugin), b(plugin);
  for (int i = 0; i < 20; ++i) {
    // Round i waits for 2 * (i + 1) rounds of calls in total, so the threads have been at work
    // before the window is destroyed under them. Round 0 needs 2 and round 19 needs 40, the number
    // checked at the end.
    auto w = std::make_unique<HostWindow>(session);
    while (calls.load() < 2 * (i + 1)) std::this_thread::yield();
    QApplication::processEvents();
    w.reset();
    EXPECT_EQ(hostIntegration(), nullptr);
  }
  // Must come before the joins, as both threads run until they see it.
  stop = true;
  a.join();
  b.join();
  EXPECT_GE(calls.load(), 40);
}

#include "window_test.moc"
