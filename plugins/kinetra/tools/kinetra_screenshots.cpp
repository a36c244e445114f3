// Renders the velocity page and its about picture into PNG files: kinetra_screenshots OUTPUT_FOLDER
// With the stand-in host built, the page is shown inside it for each processor type.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <cstdio>

#include "zk/kinetra/about_picture.h"
#include "zk/kinetra/prop_page.h"

#ifdef KINETRA_LIBRARY
#include <cstdlib>
#include <filesystem>

#include "host_window.h"
#include "zk/files.h"
#include "zk/kinetra/ids.h"
#include "zk/mfxhost/smf.h"
#endif

namespace {

bool save(QWidget& w, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString fileName(const QString& type) {
  QString s = type.toLower();
  s.replace(QLatin1Char('.'), QString())
      .replace(QLatin1Char('/'), QLatin1Char('_'))
      .replace(QLatin1Char(' '), QLatin1Char('_'));
  return s;
}

// Presses a mouse button on a widget at pos, moves to the given points, and leaves it pressed.
void drag(QWidget* w, QPoint from, QPoint to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}
void release(QWidget* w, QPoint at) {
  QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &up);
}

// Shows each type on a page (in whatever window holds it) and saves the window.
bool shootTypes(QWidget& window, QWidget& pageArea, const QDir& dir, const QString& prefix) {
  bool ok = true;
  for (const auto& row : zk::kinetra::ProcessorTypeTable()) {
    const QString type = QString::fromLatin1(row.name);
    QAbstractButton* button = nullptr;
    for (auto* b : pageArea.findChildren<QAbstractButton*>())
      if (b->text() == type) button = b;
    if (!button) {
      std::fprintf(stderr, "no button %s\n", qPrintable(type));
      ok = false;
      continue;
    }
    button->click();
    settle(150);
    ok &= save(window, dir, prefix + fileName(type) + QStringLiteral(".png"));
    if (row.fourcc == zk::kinetra::kCompressor) {
      // The ratio handle dragged up to (110, 120) with its clue showing.
      QWidget* view = pageArea.findChild<QWidget*>(QStringLiteral("Velocity"));
      if (!view) continue;
      drag(view, QPoint(183, 17), QPoint(161, 26));
      settle(100);
      ok &= save(window, dir, prefix + QStringLiteral("compressor_ratio_drag.png"));
      release(view, QPoint(161, 26));
      settle(50);
    }
  }
  return ok;
}

#ifdef KINETRA_LIBRARY
// The page as the stand-in host shows it over a short song, with a registry of our own.
bool saveInHost(const QDir& dir) {
  using namespace zk;
  const auto reg = makePrivateTempFile("kinetra-shots", ".reg");
  ::setenv("ZENTRIK_REGISTRY", reg.c_str(), 1);
  mfxhost::SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  for (std::uint32_t i = 0; i < 64; ++i) {
    const auto v = static_cast<std::uint8_t>(30 + (i * 37) % 90);
    f.tracks[1].addChannel(i * 120, 0x90, std::uint8_t(60 + i % 8), v);
    f.tracks[1].addChannel(i * 120 + 100, 0x80, std::uint8_t(60 + i % 8), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 64 * 120;
  Bytes b;
  mfxhost::writeSmf(f, b);
  const auto song = makePrivateTempFile("kinetra-shots", ".mid");
  writeFileAtomic(song, b);

  bool ok = false;
  mfxhost::PluginLoader loader;
  {
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.resize(900, 620);
    w.show();
    std::string error;
    if (w.openMidiFile(QString::fromStdString(song.string())) &&
        mfxhost::PluginLoader::registerModule(KINETRA_LIBRARY, error) && w.addFilter(1, kinetra::CLSID_Kinetra) &&
        w.showPage(1, 0)) {
      settle(200);
      ok = shootTypes(w, w, dir, QStringLiteral("kinetra_host_"));
      // A song playing through the filter: meters, marker and distribution move.
      for (auto* b : w.findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Compressor")) b->click();
      if (w.play()) {
        settle(1500);
        ok &= save(w, dir, QStringLiteral("kinetra_host_playing.png"));
        w.stopPlayback();
      } else {
        std::fprintf(stderr, "the host could not play (no output device)\n");
      }
    } else {
      std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
    }
  }
  // Calls the closing filter queued run while its library is still loaded.
  settle(200);
  std::filesystem::remove(song);
  std::filesystem::remove(reg);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  bool ok = true;

#ifdef KINETRA_LIBRARY
  ok &= saveInHost(dir);
#else
  {
    auto* filter = new zk::kinetra::VelocityFilter;
    {
      zk::kinetra::KinetraPageView page(filter);
      page.setAutoFillBackground(true);
      page.show();
      ok &= shootTypes(page, page, dir, QStringLiteral("kinetra_page_"));
    }
    filter->Release();
  }
#endif

  zk::kinetra::AboutPicture about;
  about.show();
  ok &= save(about, dir, QStringLiteral("kinetra_about.png"));
  return ok ? 0 : 1;
}
