// The track properties and the loop in the host window: the dialogs, the M and S toggles, and a
// track's channel reaching the output of a plug-in that follows the track.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <cstdlib>
#include <set>

#include "host_fixture.h"
#include "host_window.h"
#include "track_dialogs.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

using TrackWindow = zk::mfxhost::testing::TempRegistry;

}  // namespace

TEST_F(TrackWindow, ThePropertiesDialogShowsAndReturnsEveryProperty) {
  TrackProperties p{"Drums", 9, 2, 300, kBankControllers0And32, 5, 100, 20, true, false};
  TrackPropertiesDialog d(p, {"Built-in Synthesizer", "Port A"});
  // Port 2 is not on this machine: it stays, named as missing.
  auto* port = d.findChild<QComboBox*>("OutputPort");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->count(), 3);
  EXPECT_EQ(port->itemText(2), "Port 2 (not present)");
  EXPECT_EQ(d.properties(), p);
  d.findChild<QComboBox*>("TrackChannel")->setCurrentIndex(0);  // None
  d.findChild<QSpinBox*>("TrackPatch")->setValue(-1);
  d.findChild<QCheckBox*>("TrackSolo")->setChecked(true);
  d.findChild<QLineEdit*>("TrackName")->setText("Kit");
  port->setCurrentIndex(0);
  TrackProperties q = d.properties();
  EXPECT_EQ(std::tie(q.name, q.channel, q.patch, q.soloed, q.port),
            std::make_tuple(std::string("Kit"), -1, -1, true, 0));
  EXPECT_EQ(d.findChild<QSpinBox*>("TrackPatch")->text(), "None");
}

TEST_F(TrackWindow, TheBankFieldGoesAsHighAsTheMethodCanSend) {
  TrackProperties p{"Piano", 0, 0, 200, kBankController0, 5, -1, -1, false, false};
  TrackPropertiesDialog d(p, {"Built-in Synthesizer"});
  auto* bank = d.findChild<QSpinBox*>("TrackBank");
  auto* method = d.findChild<QComboBox*>("BankSelectMethod");
  EXPECT_EQ(bank->value(), 127);  // a saved bank past the method's reach
  const struct {
    int method;
    int max;
  } cases[] = {{kBankControllers0And32, 16383}, {kBankController32, 127}, {kBankNone, 16383}, {kBankController0, 127}};
  for (const auto& c : cases) {
    method->setCurrentIndex(c.method);
    bank->setValue(16383);
    EXPECT_EQ(bank->value(), c.max) << c.method;
    EXPECT_EQ(d.properties().bank, c.max) << c.method;
  }
}

// A port the project names that is not present: the dialog shows it by name as not present and
// keeps it unless another is chosen; playing says in the status bar that its tracks play on the
// built-in synthesizer.
TEST_F(TrackWindow, APortThatIsNotPresentKeepsItsNameAndPlaysOnTheSynthesizer) {
  TrackProperties p;
  p.absentPort = "JACK: midi-monitor:input";
  TrackPropertiesDialog d(p, {"Built-in Synthesizer", "Port A"});
  auto* port = d.findChild<QComboBox*>("OutputPort");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->currentText(), "JACK: midi-monitor:input (not present)");
  EXPECT_EQ(d.properties(), p);
  port->setCurrentIndex(1);
  const TrackProperties chosen = d.properties();
  EXPECT_EQ(std::tie(chosen.port, chosen.absentPort), std::make_tuple(1, std::string()));

  mm::MidiCapture::enable(true);
  {
    PluginLoader loader;
    Session session(loader);
    session.setPortNames([] { return std::vector<std::string>{"Built-in Synthesizer"}; });
    HostWindow w(session);
    session.setProperties(0, p);
    session.setSongBars(1);
    ASSERT_TRUE(w.play());
    w.stopPlayback();
    EXPECT_EQ(w.statusText().toStdString(),
              "Output port \"JACK: midi-monitor:input\" is not present; its tracks play on the built-in synthesizer.");
  }
  mm::MidiCapture::enable(false);
}

// A named port that comes back is found by the next play before the ports are opened, so that play
// opens it; only play looks for it (a plug-in's message or live input do not list the ports).
TEST_F(TrackWindow, APortThatComesBackIsOpenedByThePlayThatFindsItAndOnlyPlayLooksForIt) {
  mm::MidiCapture::enable(true);
  {
    PluginLoader loader;
    Session session(loader);
    mm::refreshMidiOutDevices();
    // Listed past the system's ports: opening it fails, which tells that it was tried.
    std::vector<std::string> ports(mm::midiOutDeviceNames().size() + 1, "Other");
    int listings = 0;
    session.setPortNames([&] {
      ++listings;
      return ports;
    });
    HostWindow w(session);
    auto setAbsent = [&](const std::string& name) {
      TrackProperties p = session.properties(0);
      p.absentPort = name;
      session.setProperties(0, p);
    };
    setAbsent("JACK: comes-back:input");
    session.setSongBars(1);
    ASSERT_TRUE(w.play());
    w.stopPlayback();
    ports.push_back("JACK: comes-back:input");
    const int port = static_cast<int>(ports.size()) - 1;
    ASSERT_TRUE(w.play());
    w.stopPlayback();
    EXPECT_EQ(session.properties(0).port, port);
    EXPECT_EQ(w.statusText().toStdString().rfind("Output port " + std::to_string(port) + " cannot be opened", 0), 0u)
        << w.statusText().toStdString();
    EXPECT_EQ(listings, 2);

    setAbsent("JACK: gone:input");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(w.sendShortMessage(mm::shortMessage(0x90, 60, 1)));
    EXPECT_TRUE(w.liveInput(0, mm::shortMessage(0x90, 62, 1)));
    EXPECT_EQ(listings, 2);
    ASSERT_TRUE(w.play());
    w.stopPlayback();
    EXPECT_EQ(listings, 3);
  }
  mm::MidiCapture::enable(false);
}

TEST_F(TrackWindow, TheLoopDialogReadsBarBeatTickAndRefusesAnEndBeforeTheStart) {
  auto maps = std::make_shared<const SongMaps>(480);  // 4/4
  EXPECT_EQ(ticksOfMbt(*maps, " 3:1:0 "), 3840);
  EXPECT_EQ(ticksOfMbt(*maps, "1:2:240"), 720);
  for (const char* bad : {"", "3:1", "0:1:0", "1:0:0", "a:1:0", "1:1:-5", "1234567:1:0"})
    EXPECT_FALSE(ticksOfMbt(*maps, bad)) << bad;
  EXPECT_FALSE(ticksOfMbt(SongMaps(960), "999999:1:0"));  // past the last tick a song may have
  LoopDialog d(LoopRegion{}, maps);
  auto* start = d.findChild<QLineEdit*>("LoopStart");
  auto* end = d.findChild<QLineEdit*>("LoopEnd");
  EXPECT_EQ(start->text(), "1:1:0");
  EXPECT_EQ(end->text(), "3:1:0");  // two bars offered
  d.findChild<QCheckBox*>("LoopOn")->setChecked(true);
  EXPECT_EQ(d.region(), (LoopRegion{0, 3840, true}));
  end->setText("1:1:0");
  EXPECT_FALSE(d.region());
  EXPECT_EQ(d.findChild<QLabel*>("LoopProblem")->text(), "The end must lie after the start.");
  d.accept();
  EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(TrackWindow, TrackRowsToggleMuteAndSoloAndGreyWhatIsNotHeard) {
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  PluginLoader loader;
  Session session(loader);
  session.addTrack();
  HostWindow w(session);
  auto* tracks = w.findChild<QTreeWidget*>("Tracks");
  ASSERT_EQ(tracks->topLevelItemCount(), 2);
  tracks->topLevelItem(0)->setCheckState(2, Qt::Checked);  // as a click on M
  EXPECT_TRUE(session.track(0).muted);
  EXPECT_TRUE(session.modified());
  tracks->topLevelItem(1)->setCheckState(3, Qt::Checked);  // S
  EXPECT_TRUE(session.track(1).soloed);
  EXPECT_FALSE(session.audible(0));
  EXPECT_TRUE(session.audible(1));
  w.setTrackSoloed(1, false);
  EXPECT_EQ(tracks->topLevelItem(1)->checkState(3), Qt::Unchecked);
  TrackProperties p = session.properties(1);
  p.name = "Bass";
  p.channel = 1;
  w.setTrackProperties(1, p);
  EXPECT_EQ(tracks->topLevelItem(1)->text(0), "Bass");
  EXPECT_EQ(tracks->topLevelItem(1)->text(1), "2");
  w.setLoop(LoopRegion{0, 1920, true});
  EXPECT_EQ(session.loop(), (LoopRegion{0, 1920, true}));
  EXPECT_TRUE(messages.texts().empty());
}

#ifdef CYCLET_LIBRARY
namespace {

void put32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
}

// Cyclet's setting: a one-bar pattern of key 36 on every beat, channel 1 of its own.
Bytes cycletSetting() {
  SmfFile pattern;
  pattern.format = 0;
  pattern.division = 480;
  pattern.tracks.resize(1);
  for (std::uint32_t b = 0; b < 4; ++b) {
    pattern.tracks[0].addChannel(b * 480, 0x90, 36, 100);
    pattern.tracks[0].addChannel(b * 480 + 120, 0x80, 36, 0);
  }
  pattern.tracks[0].endTick = 1920;
  Bytes smf, b;
  writeSmf(pattern, smf);
  put32(b, 3);  // version, root and style folder (none)
  put32(b, 0);
  put32(b, 0);
  b.insert(b.end(), smf.begin(), smf.end());
  put32(b, 0);  // channel and port
  put32(b, 0);
  return b;
}

// The channels of the notes a render of the window's song gives.
std::set<int> renderedNoteChannels(HostWindow& w, const std::string& path) {
  std::set<int> channels;
  if (!w.renderTo(QString::fromStdString(path))) return channels;
  SmfFile out;
  std::string err;
  EXPECT_TRUE(readSmfFile(path, out, err)) << err;
  for (const auto& t : out.tracks)
    for (const auto& e : t.events)
      if ((e.status & 0xF0) == 0x90 && e.data2) channels.insert(e.status & 0x0F);
  return channels;
}

}  // namespace

// Under host integration Cyclet's channel box is "Use track properties to set this value": the
// track's channel reaches what it plays at its next look at the host.
TEST_F(TrackWindow, ATracksChannelChangeReachesCycletsOutput) {
  ::setenv("XDG_DATA_HOME", file("data").c_str(), 1);
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::string error;
  ASSERT_TRUE(PluginLoader::registerModule(CYCLET_LIBRARY, error)) << error;
  com::CLSID cyclet{};
  for (const auto& f : listInstalledFilters())
    if (f.name == "Zentrik Cyclet") cyclet = f.clsid;
  ASSERT_NE(cyclet, com::GUID_NULL);
  {
    PluginLoader loader;
    Session session(loader);
    HostWindow w(session);
    w.setSongBars(2);
    ASSERT_TRUE(w.addFilter(0, cyclet));
    ASSERT_TRUE(loadFilterState(session.track(0).chain.filters()[0].filter.get(), cycletSetting(), error)) << error;
    EXPECT_EQ(renderedNoteChannels(w, file("before.mid").string()), std::set<int>{0});

    TrackProperties p = session.properties(0);
    p.channel = 9;
    w.setTrackProperties(0, p);
    // The plug-in looks at its track every 2 s.
    QElapsedTimer clock;
    clock.start();
    std::set<int> channels;
    while (clock.elapsed() < 6000 &&
           (channels = renderedNoteChannels(w, file("after.mid").string())) != std::set<int>{9})
      QApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(channels, std::set<int>{9});
  }
  ::unsetenv("XDG_DATA_HOME");
}
#endif
