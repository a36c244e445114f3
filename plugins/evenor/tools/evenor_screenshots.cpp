// Renders the Evenor page and about box into PNG files: evenor_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "zk/evenor/about_dlg.h"
#include "zk/evenor/page_view.h"

#ifdef EVENOR_LIBRARY
#include <cstdlib>
#include <filesystem>

#include "host_window.h"
#include "property_frame.h"
#include "zk/evenor/ids.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#endif

namespace {

// 120 beats per minute throughout, at the given resolution.
class SteadyClock : public zk::evenor::TempoClock {
 public:
  explicit SteadyClock(std::int32_t tpq) : tpq_(tpq) {}
  std::int32_t ticksToMs(std::int32_t ticks) const override { return static_cast<std::int32_t>(ticks * 500LL / tpq_); }
  std::int32_t msToTicks(std::int32_t ms) const override {
    return static_cast<std::int32_t>(ms * static_cast<long long>(tpq_) / 500);
  }
  std::int32_t ticksPerQuarter() const override { return tpq_; }

 private:
  std::int32_t tpq_;
};

bool save(QWidget& w, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

#ifdef EVENOR_LIBRARY
// The page as the stand-in host shows it, over a short song, with a registry of our own.
bool saveInHost(const QDir& dir) {
  using namespace zk;
  const auto reg = makePrivateTempFile("evenor-shots", ".reg");
  ::setenv("ZENTRIK_REGISTRY", reg.c_str(), 1);
  mfxhost::SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  for (std::uint32_t i = 0; i < 16; ++i) {
    f.tracks[1].addChannel(i * 480, 0x90, std::uint8_t(60 + i % 8), 100);
    f.tracks[1].addChannel(i * 480 + 200, 0x80, std::uint8_t(60 + i % 8), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 16 * 480;
  Bytes b;
  mfxhost::writeSmf(f, b);
  const auto song = makePrivateTempFile("evenor-shots", ".mid");
  writeFileAtomic(song, b);

  bool ok = false;
  {
    mfxhost::PluginLoader loader;
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.show();
    std::string error;
    if (w.openMidiFile(QString::fromStdString(song.string())) &&
        mfxhost::PluginLoader::registerModule(EVENOR_LIBRARY, error) && w.addFilter(1, evenor::CLSID_Evenor) &&
        w.showPage(1, 0)) {
      QApplication::processEvents();
      ok = save(w, dir, "evenor_page_in_host.png");
    } else {
      std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
    }
  }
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

  using namespace zk::evenor;
  SteadyClock clock(480);
  EvenorParams params;
  params.setClock(&clock);
  bool ok = true;

  EvenorPageView page;
  page.setAutoFillBackground(true);
  page.bind(&params);
  params.setSetting({6, kNotes});
  page.refreshFromFilter();
  page.show();
  ok &= save(page, dir, "evenor_page_notes.png");

  page.unitsList()->setCurrentIndex(kMilliseconds);
  ok &= save(page, dir, "evenor_page_milliseconds.png");

#ifdef EVENOR_LIBRARY
  ok &= saveInHost(dir);
#endif

  CAboutDlg about;
  about.show();
  ok &= save(about, dir, "evenor_about.png");
  return ok ? 0 : 1;
}
