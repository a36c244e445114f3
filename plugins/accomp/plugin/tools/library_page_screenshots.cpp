// Renders the "Rhythm Library" page inside the Strumvale frame into PNG files: a style and pattern
// chosen, then the styles tree dropped down.
//   library_page_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QTabBar>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "zk/accomp/accomp_filter.h"
#include "zk/accomp/db_combos.h"
#include "zk/accomp/filter_page.h"
#include "zk/accomp/pat_lib_form.h"
#include "zk/accomp/style_tree.h"
#include "zk/accomp_ui/child_frame.h"
#include "zk/accomp_ui/parameters_dlg.h"
#include "zk/files.h"
#include "zk/mfxhost/services.h"
#include "zk/shared/tree_combo.h"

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

// The host window with a popup drawn where it stands.
QPixmap withPopup(QWidget& host, QWidget* popup) {
  QPixmap shot = host.grab();
  QPainter p(&shot);
  p.drawPixmap(host.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
  return shot;
}

QTreeWidgetItem* styleNamed(QTreeWidget* tree, const std::string& name) {
  for (QTreeWidgetItem* item : tree->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
    if (const auto* d = zk::accomp::StyleTreeCtrl::ItemData(item); d && d->kind == -1 && d->text == name) return item;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: library_page_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  qputenv("ZK_NO_AUDIO", "1");
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(".");
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const fs::path tmp = zk::privateTempDir() / ("library-page-shots-" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(tmp / "lib");
  fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", tmp / "lib" / "SvlCWLite", fs::copy_options::recursive);
  zk::reg::Registry registry(tmp / "registry.reg");
  AppPaths paths;
  paths.libraryDir = tmp / "lib";
  paths.dataHome = tmp / "data";
  paths.registry = &registry;
  {
    PluginApp app(paths);
    auto* filter = new CAccompFilter;
    filter->Connect(zk::mfxhost::HostContext::create(std::make_shared<zk::mfxhost::SongMaps>(480)));
    auto* page = new CFilterPropertyPage;
    zk::com::IUnknown* objects[] = {filter->unknown()};
    page->SetObjects(1, objects);
    QWidget host;
    host.setWindowTitle("Zentrik Strumvale");
    host.resize(760, 520);
    auto* pageParent = new QWidget(&host);
    host.show();
    zk::com::RECT r{0, 0, 760, 520};
    page->Activate(pageParent, &r, 0);
    settle();
    auto* frame = FrameRecords().empty() ? nullptr : qobject_cast<ui::CChildFrame*>(FrameRecords().back().frame.data());
    CPatLibForm* form = nullptr;
    if (frame) {
      frame->ParamsPane()->SelectPageById(kPatLibFormId, true);
      form = qobject_cast<CPatLibForm*>(frame->ParamsPane()->CurrentPage());
    }
    if (form) {
      // Waltzes: the meter filter to 3/4 (the core starts it at the host's meter).
      QComboBox* meter = form->FilterCombo(CPatLibForm::kMeterCombo);
      if (const int i = meter->findText(QStringLiteral("3/4")); i > 0) {
        meter->setCurrentIndex(i);
        form->OnFilterComboChanged();
      }
      if (QTreeWidgetItem* waltz = styleNamed(StyleTreeOf(*form->StyleCombo()), "Waltz"))
        form->StyleCombo()->SetCurSel(waltz);
      for (int i = 0; i < 100 && form->IsFilling(); ++i) form->OnFillTimer();
      if (form->PatternCombo()->count() > 1) form->StepPattern(1);
      settle();
      save(host.grab(), dir, "svlcw_rhythm_library.png");
      // The styles tree dropped down below its box.
      form->StyleCombo()->ShowDropDown(true);
      settle();
      if (QTreeWidget* tree = form->StyleCombo()->tree(); tree && tree->isVisible())
        save(withPopup(host, tree), dir, "svlcw_rhythm_library_styles.png");
      form->StyleCombo()->ShowDropDown(false);
      settle();
    } else {
      std::fprintf(stderr, "no rhythm library page\n");
      g_rc = 1;
    }
    page->Deactivate();
    page->Release();
    filter->Disconnect();
    filter->Release();
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return g_rc;
}
