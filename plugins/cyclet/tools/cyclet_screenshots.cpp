// Renders the Cyclet page in the stand-in host and its about box into PNG files:
// cyclet_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host_window.h"
#include "zk/cyclet/about.h"
#include "zk/cyclet/ids.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

bool save(QWidget& w, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The page as the stand-in host shows it, over a short song, with a registry of our own.
bool saveInHost(const QDir& dir) {
  using namespace zk;
  const auto reg = makePrivateTempFile("cyclet-shots", ".reg");
  const auto data = privateTempDir() / ("cyclet-shots-" + std::to_string(::getpid()));
  ::setenv("ZENTRIK_REGISTRY", reg.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  mfxhost::SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  for (std::uint32_t i = 0; i < 16; ++i) {
    f.tracks[1].addChannel(i * 480, 0x99, std::uint8_t(36 + i % 4), 100);
    f.tracks[1].addChannel(i * 480 + 200, 0x89, std::uint8_t(36 + i % 4), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 16 * 480;
  Bytes b;
  mfxhost::writeSmf(f, b);
  const auto song = makePrivateTempFile("cyclet-shots", ".mid");
  writeFileAtomic(song, b);

  bool ok = false;
  {
    mfxhost::PluginLoader loader;
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.show();
    std::string error;
    if (w.openMidiFile(QString::fromStdString(song.string())) &&
        mfxhost::PluginLoader::registerModule(CYCLET_LIBRARY, error) && w.addFilter(1, cyclet::CLSID_Cyclet) &&
        w.showPage(1, 0)) {
      QApplication::processEvents();
      ok = save(w, dir, "cyclet_page_in_host.png");
    } else {
      std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove(song, ec);
  std::filesystem::remove(reg, ec);
  std::filesystem::remove_all(data, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  bool ok = saveInHost(dir);
  zk::shared::CAboutDlg about(zk::cyclet::aboutContent());
  about.show();
  ok &= save(about, dir, "cyclet_about.png");
  return ok ? 0 : 1;
}
