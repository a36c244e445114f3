// Renders the velocity page and its about picture into PNG files: kinetra_screenshots OUTPUT_FOLDER
// With the stand-in host built, the page is shown inside it for each processor type.
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <cstdio>

#include "zk/kinetra/about_picture.h"
#include "zk/kinetra/prop_page.h"
#include "zk/shots.h"

#ifdef KINETRA_LIBRARY
#include "zk/kinetra/ids.h"
#include "zk/mfxhost/host_shot.h"
#endif

namespace {

using zk::shots::settle;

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
void shootTypes(zk::shots::ShotTool& tool, QWidget& window, QWidget& pageArea, const QString& prefix) {
  for (const auto& row : zk::kinetra::ProcessorTypeTable()) {
    const QString type = QString::fromLatin1(row.name);
    QAbstractButton* button = nullptr;
    for (auto* b : pageArea.findChildren<QAbstractButton*>())
      if (b->text() == type) button = b;
    if (!button) {
      tool.fail(QStringLiteral("no button ") + type);
      continue;
    }
    button->click();
    settle(150);
    tool.save(window, prefix + fileName(type) + QStringLiteral(".png"));
    if (row.fourcc == zk::kinetra::kCompressor) {
      // The ratio handle dragged up to (110, 120) with its clue showing.
      QWidget* view = pageArea.findChild<QWidget*>(QStringLiteral("Velocity"));
      if (!view) continue;
      drag(view, QPoint(183, 17), QPoint(161, 26));
      settle(100);
      tool.save(window, prefix + QStringLiteral("compressor_ratio_drag.png"));
      release(view, QPoint(161, 26));
      settle(50);
    }
  }
}

#ifdef KINETRA_LIBRARY
// The page as the stand-in host shows it over a short song.
void saveInHost(zk::shots::ShotTool& tool) {
  using namespace zk;
  mfxhost::SmfFile song;
  mfxhost::shots::addNoteRun(song, {.count = 64,
                                    .step = 120,
                                    .length = 100,
                                    .note = [](std::uint32_t i) { return std::uint8_t(60 + i % 8); },
                                    .velocity = [](std::uint32_t i) { return std::uint8_t(30 + (i * 37) % 90); }});
  mfxhost::shots::HostShot shot("kinetra-shots", QSize(900, 620));
  mfxhost::HostWindow& w = shot.window();
  if (shot.openSong(song) && shot.showPlugin(KINETRA_LIBRARY, kinetra::CLSID_Kinetra)) {
    settle(200);
    shootTypes(tool, w, w, QStringLiteral("kinetra_host_"));
    // A song playing through the filter: meters, marker and distribution move.
    for (auto* b : w.findChildren<QAbstractButton*>())
      if (b->text() == QStringLiteral("Compressor")) b->click();
    if (w.play()) {
      settle(1500);
      tool.save(w, QStringLiteral("kinetra_host_playing.png"));
      w.stopPlayback();
    } else {
      std::fprintf(stderr, "the host could not play (no output device)\n");
    }
  } else {
    tool.fail("no page in the host");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

#ifdef KINETRA_LIBRARY
  saveInHost(tool);
#else
  {
    auto* filter = new zk::kinetra::VelocityFilter;
    {
      zk::kinetra::KinetraPageView page(filter);
      page.setAutoFillBackground(true);
      page.show();
      shootTypes(tool, page, page, QStringLiteral("kinetra_page_"));
    }
    filter->Release();
  }
#endif

  zk::kinetra::AboutPicture about;
  about.show();
  tool.save(about, QStringLiteral("kinetra_about.png"));
  return tool.rc();
}
