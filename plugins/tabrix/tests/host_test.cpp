// The page inside the stand-in host: play cursors move while the song plays, a pad press switches
// the loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <algorithm>
#include <set>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <cstdlib>
#include <functional>

#include "host_window.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/tabrix/ids.h"

namespace zk::tabrix {
namespace {

// Plays a song in a real host window with the plug-in loaded from its library, then drives the
// plug-in's page by key events and clicks and reads the result back from widget properties and
// labels. Widgets are found by object name, and nearly everything the page shows arrives through
// the Qt event loop, so checks go through waitFor, which pumps events until a condition holds. The
// folder made here receives the registry, the data home and the song, and is declared first in the
// test so that it is removed last.
struct TempDir {
  // The process id keeps parallel runs apart; two of these in one process would share the folder.
  std::filesystem::path p = std::filesystem::temp_directory_path() / ("tabrix_host_" + std::to_string(::getpid()));
  TempDir() { std::filesystem::create_directories(p); }
  ~TempDir() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
  const std::filesystem::path& path() const { return p; }
};

// The condition is asked again after the loop, so it runs at least twice and must bear repetition;
// one that comes true in the last round still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(HostTest, CursorsMoveWhilePlayingAndAPadSwitchesTheLoop) {
  TempDir dir;
  ::setenv("ZENTRIK_REGISTRY", (dir.path() / "registry.reg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  mfxhost::SmfFile song;
  song.division = 480;
  song.tracks.resize(2);
  // 64 quarter notes of 100 ticks each, which is 16 bars of 4/4 for the cursors to move through.
  for (std::uint32_t i = 0; i < 64; ++i) {
    song.tracks[1].addChannel(i * 480, 0x90, 60, 90);
    song.tracks[1].addChannel(i * 480 + 100, 0x80, 60, 0);
  }
  song.tracks[0].endTick = song.tracks[1].endTick = 64 * 480;
  Bytes bytes;
  mfxhost::writeSmf(song, bytes);
  const auto songPath = dir.path() / "song.mid";
  writeFileAtomic(songPath, bytes);

  // Declared outside the block so that the loaded module outlives the session and window that use
  // it.
  mfxhost::PluginLoader loader;
  {
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.resize(900, 700);
    w.show();
    std::string error;
    ASSERT_TRUE(w.openMidiFile(QString::fromStdString(songPath.string())));
    ASSERT_TRUE(mfxhost::PluginLoader::registerModule(TABRIX_LIBRARY, error)) << error;
    ASSERT_TRUE(w.addFilter(1, CLSID_Tabrix));
    ASSERT_TRUE(w.showPage(1, 0));
    QWidget* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = w.findChild<QWidget*>(QStringLiteral("2002"))) != nullptr; }, 2000));
    const QList<QWidget*> bars = page->findChildren<QWidget*>(QStringLiteral("4009"));
    ASSERT_EQ(bars.size(), 6);
    // Every slice plays: the muted ones are unmuted with their M key.
    waitFor([] { return false; }, 300);  // the views' first state arrives queued
    for (QWidget* mute : page->findChildren<QWidget*>(QStringLiteral("4000")))
      if (mute->property("selected").toBool()) {
        // The key goes to the button's parent, the slice view, which handles M.
        QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
        QApplication::sendEvent(mute->parentWidget(), &m);
      }
    for (QWidget* mute : page->findChildren<QWidget*>(QStringLiteral("4000")))
      EXPECT_TRUE(waitFor([&] { return !mute->property("selected").toBool(); }, 2000))
          << qPrintable(mute->parentWidget()->findChild<QLabel*>(QStringLiteral("4007"))->text());

    // The first percussion patterns are silent: every slice moves on to its second pattern.
    for (QWidget* bar : bars) {
      QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      QApplication::sendEvent(bar->parentWidget(), &next);
    }
    ASSERT_TRUE(w.play());
    // Distinct columns per slice: three different values prove movement, where a single valid one
    // could be a cursor standing still.
    std::vector<std::set<int>> seen(6);
    waitFor(
        [&] {
          for (int i = 0; i < 6; ++i) {
            const QVariant c = bars[i]->property("cursorColumn");
            // A missing or negative column means no cursor is shown and is not counted.
            if (c.isValid() && c.toInt() >= 0) seen[i].insert(c.toInt());
          }
          return std::all_of(seen.begin(), seen.end(), [](const std::set<int>& s) { return s.size() >= 3; });
        },
        8000);
    for (int i = 0; i < 6; ++i)
      EXPECT_GE(seen[i].size(), 3u) << "slice " << i << " "
                                    << qPrintable(
                                           bars[i]->parentWidget()->findChild<QLabel*>(QStringLiteral("4007"))->text())
                                    << " " << bars[i]->parentWidget()->y();

    // Pad 4 keeps what plays now; the bottom slice moves on; pad 1 keeps that, and pad 4 brings
    // the first loop back, restarting the playing host.
    auto pad = [&](int i) { return page->findChild<QAbstractButton*>(QString::number(7000 + i)); };
    QLabel* bottomTitle = bars[5]->parentWidget()->findChild<QLabel*>(QStringLiteral("4007"));
    ASSERT_NE(bottomTitle, nullptr);
    const QString first = bottomTitle->text();
    pad(3)->click();
    QApplication::processEvents();
    pad(0)->click();
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(bars[5]->parentWidget(), &right);
    ASSERT_TRUE(waitFor([&] { return bottomTitle->text() != first; }, 2000));
    // Taken just before the switch, so refreshes sent by earlier steps do not count towards the
    // two expected.
    const int before = w.commandCount(mfx::kHostCommandRefresh);
    pad(3)->click();
    EXPECT_TRUE(waitFor([&] { return bottomTitle->text() == first; }, 2000));
    EXPECT_TRUE(
        waitFor([&] { return pad(3)->property("selected").toBool() && !pad(0)->property("selected").toBool(); }, 2000));
    EXPECT_GE(w.commandCount(mfx::kHostCommandRefresh), before + 2);
    w.stopPlayback();
    w.close();
    QApplication::processEvents();
  }
  // Delivers what is still queued after the window and session are gone, while the folder exists.
  QApplication::processEvents();
}

}  // namespace
}  // namespace zk::tabrix
