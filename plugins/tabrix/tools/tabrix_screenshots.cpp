// Renders the drum-loop page, its settings dialog and the about picture into PNG files:
// tabrix_screenshots OUTPUT_FOLDER. With the stand-in host built, the page is shown inside it.
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "zk/files.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/cyclet_view.h"
#include "zk/tabrix/ui/kit.h"
#include "zk/tabrix/ui/options_dlg.h"
#include "zk/tabrix/ui/panel.h"
#include "zk/tabrix/ui/warning_dlg.h"

#ifdef TABRIX_LIBRARY
#include "host_window.h"
#include "zk/mfxhost/smf.h"
#include "zk/tabrix/ids.h"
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

// A filter of our own over a copy of the shipped content.
class ShotTabrix final : public zk::tabrix::Tabrix {
 public:
  using Tabrix::Tabrix;
  zk::com::HRESULT QueryInterface(zk::com::REFIID iid, void** out) override {
    if (iid == zk::tabrix::IID_ITabrix || iid == zk::com::IID_IUnknown) {
      *out = static_cast<zk::tabrix::ITabrix*>(this);
      AddRef();
      return zk::com::S_OK;
    }
    *out = nullptr;
    return zk::com::E_NOINTERFACE;
  }
  zk::com::ULONG AddRef() override { return 1; }
  zk::com::ULONG Release() override { return 1; }

 protected:
  void postHostCommand(std::uint32_t) override {}
  void showOfflineWarning() override {}
};

#ifdef TABRIX_LIBRARY
bool saveInHost(const QDir& dir, const std::filesystem::path& data) {
  using namespace zk;
  ::setenv("ZENTRIK_REGISTRY", (data / "shots.reg").c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  mfxhost::SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  for (std::uint32_t i = 0; i < 32; ++i) {
    f.tracks[1].addChannel(i * 480, 0x90, std::uint8_t(48 + i % 12), 80);
    f.tracks[1].addChannel(i * 480 + 400, 0x80, std::uint8_t(48 + i % 12), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 32 * 480;
  Bytes b;
  mfxhost::writeSmf(f, b);
  const auto song = data / "song.mid";
  writeFileAtomic(song, b);
  bool ok = false;
  mfxhost::PluginLoader loader;
  {
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.resize(1280, 800);
    w.show();
    std::string error;
    if (w.openMidiFile(QString::fromStdString(song.string())) &&
        mfxhost::PluginLoader::registerModule(TABRIX_LIBRARY, error) && w.addFilter(1, tabrix::CLSID_Tabrix) &&
        w.showPage(1, 0)) {
      settle(300);
      // Every slice playing a pattern with hits: muted ones unmuted, each on its second pattern.
      if (QWidget* page = w.findChild<QWidget*>(QStringLiteral("2002"))) {
        for (QWidget* mute : page->findChildren<QWidget*>(QStringLiteral("4000"))) {
          if (mute->property("selected").toBool()) {
            QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
            QApplication::sendEvent(mute->parentWidget(), &m);
          }
          QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
          QApplication::sendEvent(mute->parentWidget(), &next);
        }
      }
      settle(300);
      ok = save(w, dir, QStringLiteral("tabrix_host_page.png"));
      if (w.play()) {
        settle(1200);
        ok &= save(w, dir, QStringLiteral("tabrix_host_playing.png"));
        w.stopPlayback();
      }
      w.close();
    } else {
      std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
    }
  }
  settle(200);
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCursor::setPos(5000, 5000);  // no tool under the mouse: the status bar keeps its prompt
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  namespace fs = std::filesystem;
  const fs::path data = zk::privateTempDir() / ("tabrix-shots-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  fs::copy(fs::path(ZK_SOURCE_DIR) / "data" / "TabrixLite", data, fs::copy_options::recursive);
  fs::create_directories(data / "Loops" / "Funk");
  bool ok = true;

#ifdef TABRIX_LIBRARY
  ok &= saveInHost(dir, data);
#endif
  {
    ShotTabrix filter(data);
    for (const char* loop : {"Funk/Backbeat.tbl", "Shuffle.tbl", "Four on the floor.tbl"}) {
      std::string bytes;
      zk::shared::CUniString s(bytes);
      filter.SaveLoop(s);
      zk::writeFileAtomic(data / "Loops" / loop, std::string_view(bytes));
    }
    auto* page = new zk::tabrix::ui::CTabrixPanel;
    zk::com::IUnknown* obj = static_cast<zk::tabrix::ITabrix*>(&filter);
    page->SetObjects(1, &obj);
    {
      QWidget frame;
      frame.resize(600, 420);
      zk::com::RECT r{0, 0, 600, 420};
      page->Activate(&frame, &r, 0);
      frame.show();
      settle(300);
      ok &= save(frame, dir, QStringLiteral("tabrix_page.png"));
      // The second slice focused: its client edge and red frame.
      const auto views = frame.findChildren<zk::tabrix::ui::CycletView*>();
      if (views.size() > 1) {
        frame.activateWindow();
        views[1]->setFocus(Qt::OtherFocusReason);
        settle(100);
        ok &= save(frame, dir, QStringLiteral("tabrix_page_focused.png"));
      }

      zk::tabrix::DrumMap map;
      filter.GetDrumMap(map);
      zk::tabrix::DrumMapFolder folder(data / "DrumMaps");
      folder.Load("Electric Snare", map);
      filter.SetDrumMap(map);
      zk::tabrix::ui::OptionsDlg options(&filter, &frame);
      options.show();
      settle(200);
      ok &= save(options, dir, QStringLiteral("tabrix_settings.png"));
      page->SetObjects(0, nullptr);
    }
    page->Release();
  }
  zk::tabrix::ui::CAboutDlg about(zk::tabrix::ui::picture(zk::tabrix::ui::kPicAbout), nullptr);
  about.OnInitDialog();
  about.show();
  settle(50);
  ok &= save(about, dir, QStringLiteral("tabrix_about.png"));
  {
    std::unique_ptr<QDialog> warning(zk::tabrix::ui::WarningDlg::Create(
        QString::fromStdString(zk::tabrix::Tabrix::TextOf(zk::tabrix::kOfflineWarningId)), true, false));
    warning->show();
    settle(50);
    ok &= save(*warning, dir, QStringLiteral("tabrix_warning.png"));
  }
  fs::remove_all(data);
  return ok ? 0 : 1;
}
