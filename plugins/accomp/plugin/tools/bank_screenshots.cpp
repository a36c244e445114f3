// The pattern bank bar docked in the frame showing a label bank, and the drag source window:
//   accomp_bank_screenshots OUTPUT_FOLDER writes pattern_bank_bar.png and drag_source.png.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <cstdio>
#include <filesystem>

#include "zk/accomp/app.h"
#include "zk/accomp/chart_view.h"
#include "zk/accomp/dnd_source.h"
#include "zk/accomp/frame_host.h"
#include "zk/accomp/pattern_bank.h"
#include "zk/accomp/pattern_bank_bar.h"
#include "zk/accomp_ui/child_frame.h"
#include "zk/files.h"
#include "zk/reg/registry.h"

namespace {

int g_rc = 0;

void save(const QPixmap& p, const QDir& dir, const QString& name) {
  if (!p.save(dir.filePath(name))) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
    g_rc = 1;
  }
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: accomp_bank_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  qputenv("ZK_NO_AUDIO", "1");
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(".");
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const fs::path tmp = zk::privateTempDir() / ("bank-shots-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(tmp / "lib");
  fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", tmp / "lib" / "SvlCWLite", fs::copy_options::recursive);
  zk::reg::Registry registry(tmp / "registry.reg");
  AppPaths paths;
  paths.libraryDir = tmp / "lib";
  paths.dataHome = tmp / "data";
  paths.registry = &registry;
  {
    PluginApp app(paths);
    CAccompCore core;
    if (!core.Connect(nullptr, nullptr)) {
      std::fprintf(stderr, "the core does not connect\n");
      return 1;
    }
    auto* frame = qobject_cast<ui::CChildFrame*>(CreateAccompFrame(nullptr, &core, false));
    if (!frame) {
      std::fprintf(stderr, "no frame\n");
      return 1;
    }
    frame->resize(760, 480);
    frame->show();
    settle();

    // A label bank "Mine": three factory patterns and one of the song's own, saved into the user file.
    zk::db::Database* styles = app.StylesDatabase();
    if (styles) styles->execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Mine')"});
    for (std::int32_t id : {73, 74, 75}) {
      RhythmPattern p;
      if (p.LoadById(id)) AddPatternToLabelBank(1, p);
    }
    RhythmPattern own;
    if (own.LoadById(76)) {
      own.SetPatternId(-3);
      own.SetName("My_waltz_ending");
      AddPatternToLabelBank(1, own);
    }
    auto* bar = dynamic_cast<PatternBankBar*>(frame->findChild<QDockWidget*>("bar41807"));
    if (bar) {
      frame->OnCommand(41807);
      bar->FillBankCombo(1);
      bar->SelectBank(1);
      if (bar->list()->count() > 1) bar->list()->item(1)->setSelected(true);
      bar->list()->setFocus();
      settle();
      save(frame->grab(), dir, "pattern_bank_bar.png");
    } else {
      std::fprintf(stderr, "no pattern bank bar\n");
      g_rc = 1;
    }

    // Drag'n'Drop MIDI: the window waits for the drag.
    frame->OnCommand(33007);
    settle();
    if (auto* source = dynamic_cast<DnDSource*>(frame->findChild<QWidget*>("233")); source && source->isVisible())
      save(source->grab(), dir, "drag_source.png");
    else {
      std::fprintf(stderr, "no drag source window\n");
      g_rc = 1;
    }
    delete frame;
    settle();
    core.Close();
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return g_rc;
}
