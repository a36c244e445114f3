// Renders the Strumvale frame inside a host window into PNG files: every page, every menu open,
// the bars moved and floating, the keyboard bar with a chord, the about picture and the credits.
//   svlcw_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>
#include <cstdio>
#include <filesystem>

#include "zk/accomp/accomp_filter.h"
#include "zk/accomp/filter_page.h"
#include "zk/accomp_ui/about_box.h"
#include "zk/accomp_ui/child_frame.h"
#include "zk/accomp_ui/frame_art.h"
#include "zk/accomp_ui/menu_bar.h"
#include "zk/accomp_ui/mini_kbd_bar.h"
#include "zk/files.h"
#include "zk/mfxhost/services.h"
#include "zk/shared/about_dlg.h"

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

// The host window with an open popup drawn where it stands.
QPixmap withPopup(QWidget& host, QMenu* menu) {
  QPixmap shot = host.grab();
  QPainter p(&shot);
  p.drawPixmap(host.mapFromGlobal(menu->pos()), menu->grab());
  for (QAction* a : menu->actions())
    if (a->menu() && a->menu()->isVisible()) p.drawPixmap(host.mapFromGlobal(a->menu()->pos()), a->menu()->grab());
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: svlcw_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  qputenv("ZK_NO_AUDIO", "1");
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(".");
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  const fs::path tmp = zk::privateTempDir() / ("svlcw-shots-" + std::to_string(QCoreApplication::applicationPid()));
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
    host.resize(682, 440);
    auto* pageParent = new QWidget(&host);
    host.show();
    zk::com::RECT r{0, 0, 682, 440};
    page->Activate(pageParent, &r, 0);
    settle();
    save(host.grab(), dir, "svlcw_page.png");
    auto* frame = FrameRecords().empty() ? nullptr : qobject_cast<ui::CChildFrame*>(FrameRecords().back().frame.data());
    if (frame) {
      frame->runDialog = [](QDialog*) {};
      // Every page.
      for (int i = 0; i < 5; ++i) {
        frame->OnCommand(33100 + i);
        settle();
        save(host.grab(), dir, QStringLiteral("svlcw_page_%1.png").arg(i + 1));
      }
      frame->OnCommand(33100);
      settle();
      // Every menu open, below its button.
      for (int i = 0; i < 7; ++i) {
        QMenu* m = frame->Popup(i);
        if (!m) continue;
        m->popup(frame->MenuBar()->PopupPoint(i));
        settle();
        if (i == 6) {  // the web site submenu of Help
          for (QAction* a : m->actions())
            if (a->menu()) {
              m->setActiveAction(a);
              a->menu()->popup(m->mapToGlobal(m->actionGeometry(a).topRight()));
            }
          settle();
        }
        save(withPopup(host, m), dir, QStringLiteral("svlcw_menu_%1.png").arg(i + 1));
        for (QAction* a : m->actions())
          if (a->menu()) a->menu()->hide();
        m->hide();
        settle();
      }
      // The keyboard bar with a chord, docked and floating.
      ui::ChordBlock chord;
      chord.count = 4;
      chord.notes = {52, 56, 59, 64, 0, 0};
      chord.top.SetMidiNote(64);
      chord.bass.SetMidiNote(52);
      frame->KeyboardBar()->SetChord(false, chord);
      frame->KeyboardBar()->ShowNote(0x90 | 59 << 8 | 110 << 16);
      settle();
      save(host.grab(), dir, "svlcw_keyboard_docked.png");
      frame->KeyboardBar()->setFloating(true);
      frame->KeyboardBar()->move(host.mapToGlobal(QPoint(80, 120)));
      settle();
      save(frame->KeyboardBar()->grab(), dir, "svlcw_keyboard_floating.png");
      frame->KeyboardBar()->setFloating(false);
      settle();
      // The chord bank bar docked at the right, then floating.
      if (QWidget* bank = frame->Bar(41804)) {
        frame->OnCommand(41804);
        settle();
        save(host.grab(), dir, "svlcw_chord_bank_docked.png");
        if (auto* dock = qobject_cast<QDockWidget*>(bank)) {
          dock->setFloating(true);
          settle();
          save(dock->grab(), dir, "svlcw_chord_bank_floating.png");
          dock->setFloating(false);
        }
        frame->OnCommand(41804);
        settle();
      }
      // The bars moved: the toolbar down the left side, the keyboard on top.
      frame->addToolBar(Qt::LeftToolBarArea, frame->ToolBar());
      frame->addDockWidget(Qt::TopDockWidgetArea, frame->KeyboardBar());
      settle();
      save(host.grab(), dir, "svlcw_bars_moved.png");
      frame->addToolBar(Qt::TopToolBarArea, frame->ToolBar());
      frame->addDockWidget(Qt::BottomDockWidgetArea, frame->KeyboardBar());
      settle();
    } else {
      std::fprintf(stderr, "no frame\n");
      g_rc = 1;
    }
    // The about picture and the credits.
    save(ui::AboutPicture(), dir, "svlcw_about.png");
    zk::shared::CreditsDlg credits(ui::CreditsContent());
    credits.show();
    settle();
    save(credits.grab(), dir, "svlcw_credits.png");

    page->Deactivate();
    page->Release();
    filter->Disconnect();
    filter->Release();
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return g_rc;
}
