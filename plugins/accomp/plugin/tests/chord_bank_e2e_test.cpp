// End to end: the stand-in host shows libSvlCWLite.so's frame; a chord of the chord bank bar played
// there reaches the host track's output device. A program of its own: the plug-in's process-wide
// application keeps the folders of the first host window that loaded it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QTest>
#include <cstdlib>

#include "host_fixture.h"
#include "host_window.h"
#include "property_frame.h"
#include "zk/accomp/plugin/svlcw_ids.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

class AccompChordBankE2E : public zk::mfxhost::testing::TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ::setenv("XDG_DATA_HOME", file("data").c_str(), 1);
    ::setenv("ZK_NO_AUDIO", "1", 1);
    std::string error;
    ASSERT_TRUE(PluginLoader::registerModule(SVLCW_LIBRARY, error)) << error;
    SmfFile f;
    f.division = 480;
    SmfTrack t;
    t.addChannel(0, 0x93, 60, 100);
    t.addChannel(100, 0x83, 60, 0);
    t.endTick = 8 * 4 * 480;
    f.tracks.push_back(std::move(t));
    Bytes b;
    writeSmf(f, b);
    writeFileAtomic(file("song.mid"), b);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    TempRegistry::TearDown();
  }
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

// A chord clicked in the chord bank bar and played there ("P") sounds on the track's output
// device while the song stands still.
TEST_F(AccompChordBankE2E, AChordPlayedFromTheChordBankBarReachesTheOutputDevice) {
  mm::MidiCapture::enable(true);
  mm::MidiCapture::clear();
  PluginLoader loader;
  Session session(loader);
  HostWindow w(session);
  w.resize(900, 700);
  w.show();
  ASSERT_TRUE(w.openMidiFile(QString::fromStdString(file("song.mid").string())));
  ASSERT_TRUE(w.addFilter(0, accomp::CLSID_AccompFilter));
  ASSERT_TRUE(w.showPage(0, 0));
  QTest::qWait(100);
  auto* frame = w.findChild<QMainWindow*>("SVFrame");
  ASSERT_NE(frame, nullptr);
  auto* bar = frame->findChild<QDockWidget*>("bar41804");
  ASSERT_NE(bar, nullptr);
  bar->show();
  QTest::qWait(50);
  auto* palette = bar->findChild<QWidget*>("palette");
  auto* combo = bar->findChild<QComboBox*>("bankCombo");
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(combo, nullptr);
  // A shipped bank when the bar opened on the song's chords.
  if (combo->currentText().isEmpty() || combo->currentText().startsWith('<')) {
    for (int i = 0; i < combo->count(); ++i) {
      const QString entry = combo->itemText(i);
      if (entry.startsWith('<') || entry.endsWith("...")) continue;
      combo->setCurrentIndex(i);
      break;
    }
  }
  QTest::qWait(50);
  const auto noteOns = [] {
    int n = 0;
    for (const auto& m : mm::MidiCapture::messages())
      if ((m.status() & 0xF0) == 0x90 && m.data2() > 0) ++n;
    return n;
  };
  ASSERT_EQ(noteOns(), 0);
  QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(10, 12));
  QTest::keyClick(palette, Qt::Key_P);
  for (int i = 0; i < 100 && noteOns() < 3; ++i) QTest::qWait(20);  // a strum: string after string
  EXPECT_GE(noteOns(), 3) << "combo entry " << combo->currentText().toStdString();
  w.propertyFrame()->closePage();
  QTest::qWait(50);
  mm::MidiCapture::enable(false);
}

}  // namespace
