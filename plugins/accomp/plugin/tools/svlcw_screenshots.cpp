// Renders the Strumvale page inside a host window into a PNG file: svlcw_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <filesystem>

#include "zk/accomp/accomp_filter.h"
#include "zk/accomp/filter_page.h"
#include "zk/files.h"
#include "zk/mfxhost/services.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: svlcw_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(".");
  namespace fs = std::filesystem;
  const fs::path tmp = zk::privateTempDir() / ("svlcw-shots-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(tmp / "lib");
  fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", tmp / "lib" / "SvlCWLite", fs::copy_options::recursive);
  zk::reg::Registry registry(tmp / "registry.reg");
  zk::accomp::AppPaths paths;
  paths.libraryDir = tmp / "lib";
  paths.dataHome = tmp / "data";
  paths.registry = &registry;
  int rc = 0;
  {
    zk::accomp::PluginApp app(paths);
    auto* filter = new zk::accomp::CAccompFilter;
    filter->Connect(zk::mfxhost::HostContext::create(std::make_shared<zk::mfxhost::SongMaps>(480)));
    auto* page = new zk::accomp::CFilterPropertyPage;
    zk::com::IUnknown* objects[] = {filter->unknown()};
    page->SetObjects(1, objects);
    QWidget host;
    host.setWindowTitle("Zentrik Strumvale");
    host.resize(682, 400);
    auto* pageParent = new QWidget(&host);
    host.show();
    zk::com::RECT r{0, 0, 682, 400};
    page->Activate(pageParent, &r, 0);
    QApplication::processEvents();
    if (!host.grab().save(dir.filePath("svlcw_page.png"))) {
      std::fprintf(stderr, "cannot write svlcw_page.png\n");
      rc = 1;
    }
    page->Deactivate();
    page->Release();
    filter->Disconnect();
    filter->Release();
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return rc;
}
