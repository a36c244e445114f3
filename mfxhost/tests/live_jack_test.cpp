// Live input through the host window against a real JACK server: a keyboard port plays into the
// selected track, what the track answers reaches a capture port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "host_fixture.h"
#include "host_window.h"
#include "jack_fixture.h"
#include "track_port.h"
#include "live_input_ui.h"
#include "zk/mm/midi_in.h"
#include "zk/mm/midi_out.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

using Bytes3 = std::vector<unsigned char>;

// Picks an entry of a menu as the user would: the menu is filled when it opens.
bool choose(QMenuBar* bar, const QString& menuName, const std::string& entry) {
  for (QMenu* m : bar->findChildren<QMenu*>())
    if (m->title() == menuName || m->objectName() == menuName) {
      emit m->aboutToShow();
      for (QAction* a : m->actions())
        if (a->text().toStdString() == entry) {
          a->trigger();
          return true;
        }
    }
  return false;
}

void turn() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

class LiveJack : public zk::mfxhost::testing::TempRegistry {
 protected:
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

TEST_F(LiveJack, AKeyboardPlaysThroughATrackWithoutFiltersIsRememberedAndGoingAwayIsToldOnce) {
  zk::testing::JackServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  zk::testing::JackCapture capture;
  zk::testing::JackKeyboard keyboard;
  mm::refreshMidiOutDevices();

  PluginLoader loader;
  Session session(loader);
  auto window = std::make_unique<HostWindow>(session);
  HostWindow& w = *window;
  ASSERT_TRUE(zk::testing::setTrackPort(session, 0, capture.listedName()));
  w.refreshTracks();
  ASSERT_TRUE(choose(w.menuBar(), "MidiInputMenu", keyboard.listedName())) << "inputs listed: " << [] {
    std::string s;
    for (auto& n : mm::midiInDeviceNames()) s += n + "; ";
    return s;
  }();
  LiveInputControl* live = w.liveInputControl();
  ASSERT_TRUE(live->inputOpen());
  EXPECT_EQ(reg::Registry::instance().getString(reg::Root::CurrentUser, LiveInputControl::kSettingsKey,
                                                LiveInputControl::kSettingsValue),
            keyboard.listedName());
  // Connections take effect with a later process cycle: the keyboard is heard and the track's output
  // reaches the capture before a key is played.
  ASSERT_TRUE(keyboard.waitHeard(5000, turn));
  const std::int32_t port = session.track(0).port;
  ASSERT_TRUE(capture.waitOpened([&](std::uint32_t m) { w.sendShortMessage(m, port); }, 5000, turn));

  // Running status across the port's events, a clock between them, a program change: what arrives
  // is each message whole, in order.
  keyboard.send({0x90, 60, 100});
  keyboard.send({0xF8});
  keyboard.send({62, 90});
  keyboard.send({0x80, 60, 0});
  keyboard.send({0xC0, 12});
  const std::vector<Bytes3> want = {{0x90, 60, 100}, {0x90, 62, 90}, {0x80, 60, 0}, {0xC0, 12}};
  EXPECT_TRUE(capture.waitFor([&](const auto& got) { return got.size() >= want.size(); }, 5000, turn));
  EXPECT_EQ(capture.messages(), want);
  EXPECT_EQ(live->engine().dropped(), 0u);
  EXPECT_TRUE(capture.waitFor([&](const auto&) { return live->lightOn(); }, 2000, turn));

  // The next start opens the remembered keyboard by itself.
  window.reset();  // its output falls silent (controllers on every channel)
  const auto beforeRestart = capture.messages();
  mm::MidiCapture::enable(true);
  window = std::make_unique<HostWindow>(session);
  live = window->liveInputControl();
  EXPECT_TRUE(capture.waitFor([&](const auto&) { return live->inputOpen(); }, 2000, turn));
  EXPECT_EQ(live->currentInput(), keyboard.listedName());

  // The keyboard goes away: said once, and the host goes on without input.
  keyboard.close();
  for (int i = 0; i < 3; ++i) live->checkPresence();
  EXPECT_FALSE(live->inputOpen());
  int told = 0;
  for (const auto& t : messages.texts()) told += t.find("has gone away") != std::string::npos;
  EXPECT_EQ(told, 1);
  keyboard.send({0x90, 64, 1});
  capture.waitFor([](const auto&) { return false; }, 200, turn);
  EXPECT_EQ(capture.messages(), beforeRestart);
  EXPECT_EQ(live->engine().received(), 0u);
  window.reset();
  mm::MidiCapture::enable(false);
}

// The input menu leaves out the host's own output; thru plays on the track's channel; a keyboard
// that went away is opened again when it is back.
TEST_F(LiveJack, ThruOnTheTracksChannelNoInputOfOurOwnAndAKeyboardThatComesBack) {
  zk::testing::JackServer server;
  ASSERT_TRUE(server.ready()) << server.error();
  zk::testing::JackCapture capture;
  zk::testing::JackKeyboard keyboard;
  mm::refreshMidiOutDevices();

  PluginLoader loader;
  Session session(loader);
  auto window = std::make_unique<HostWindow>(session);
  HostWindow& w = *window;
  ASSERT_TRUE(zk::testing::setTrackPort(session, 0, capture.listedName()));
  {
    std::lock_guard<std::recursive_mutex> lock(session.mutex());
    TrackProperties p = session.properties(0);
    p.channel = 4;
    session.setProperties(0, p);
  }
  w.refreshTracks();
  const std::int32_t port = session.track(0).port;
  ASSERT_TRUE(capture.waitOpened([&](std::uint32_t m) { w.sendShortMessage(m, port); }, 5000, turn));

  // The host's output port is open now: the input menu does not offer it.
  QMenu* inputs = w.menuBar()->findChild<QMenu*>("MidiInputMenu");
  ASSERT_NE(inputs, nullptr);
  emit inputs->aboutToShow();
  QStringList listed;
  for (QAction* a : inputs->actions()) listed << a->text();
  EXPECT_TRUE(listed.contains(QString::fromStdString(keyboard.listedName()))) << listed.join("; ").toStdString();
  for (const QString& name : listed) EXPECT_FALSE(name.contains("Zentrik Output")) << name.toStdString();

  ASSERT_TRUE(choose(w.menuBar(), "MidiInputMenu", keyboard.listedName()));
  LiveInputControl* live = w.liveInputControl();
  ASSERT_TRUE(keyboard.waitHeard(5000, turn));
  keyboard.send({0x90, 60, 100});  // channel 1 in, the track's channel 5 out
  const std::vector<Bytes3> first = {{0x94, 60, 100}};
  EXPECT_TRUE(capture.waitFor([&](const auto& got) { return got.size() >= 1; }, 5000, turn));
  EXPECT_EQ(capture.messages(), first);

  // Unplugged and plugged in again: the input opens by itself and plays on.
  keyboard.close();
  live->checkPresence();
  EXPECT_FALSE(live->inputOpen());
  live->checkPresence();  // still away
  EXPECT_FALSE(live->inputOpen());
  keyboard.reopen();
  live->checkPresence();
  ASSERT_TRUE(live->inputOpen());
  EXPECT_EQ(live->currentInput(), keyboard.listedName());
  ASSERT_TRUE(keyboard.waitHeard(5000, turn));
  keyboard.send({0x80, 60, 0});
  const std::vector<Bytes3> both = {{0x94, 60, 100}, {0x84, 60, 0}};
  EXPECT_TRUE(capture.waitFor([&](const auto& got) { return got.size() >= 2; }, 5000, turn));
  EXPECT_EQ(capture.messages(), both);
  window.reset();
}

}  // namespace
