// Renders the Strumvale frame inside a host window into PNG files: every page, every menu open,
// the bars moved and floating, the keyboard bar with a chord, the about picture and the credits.
//   svlcw_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>

#include "frame_shot.h"
#include "zk/accomp/ui/about_box.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/frame_art.h"
#include "zk/accomp/ui/menu_bar.h"
#include "zk/accomp/ui/mini_kbd_bar.h"
#include "zk/shared/about_dlg.h"

namespace {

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
  using namespace zk::accomp;
  using shots::settle;
  shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  {
    shots::ShotSandbox sandbox("svlcw-shots-");
    shots::FrameInHost shot(682, 440);
    QWidget& host = shot.host();
    tool.save(host.grab(), "svlcw_page.png");
    ui::CChildFrame* frame = shot.frame();
    if (frame) {
      frame->runDialog = [](QDialog*) {};
      // Every page.
      for (int i = 0; i < 5; ++i) {
        frame->OnCommand(33100 + i);
        settle();
        tool.save(host.grab(), QStringLiteral("svlcw_page_%1.png").arg(i + 1));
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
        tool.save(withPopup(host, m), QStringLiteral("svlcw_menu_%1.png").arg(i + 1));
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
      tool.save(host.grab(), "svlcw_keyboard_docked.png");
      frame->KeyboardBar()->setFloating(true);
      frame->KeyboardBar()->move(host.mapToGlobal(QPoint(80, 120)));
      settle();
      tool.save(frame->KeyboardBar()->grab(), "svlcw_keyboard_floating.png");
      frame->KeyboardBar()->setFloating(false);
      settle();
      // The chord bank bar docked at the right, then floating.
      if (QWidget* bank = frame->Bar(41804)) {
        frame->OnCommand(41804);
        settle();
        tool.save(host.grab(), "svlcw_chord_bank_docked.png");
        if (auto* dock = qobject_cast<QDockWidget*>(bank)) {
          dock->setFloating(true);
          settle();
          tool.save(dock->grab(), "svlcw_chord_bank_floating.png");
          dock->setFloating(false);
        }
        frame->OnCommand(41804);
        settle();
      }
      // The bars moved: the toolbar down the left side, the keyboard on top.
      frame->addToolBar(Qt::LeftToolBarArea, frame->ToolBar());
      frame->addDockWidget(Qt::TopDockWidgetArea, frame->KeyboardBar());
      settle();
      tool.save(host.grab(), "svlcw_bars_moved.png");
      frame->addToolBar(Qt::TopToolBarArea, frame->ToolBar());
      frame->addDockWidget(Qt::BottomDockWidgetArea, frame->KeyboardBar());
      settle();
    } else {
      tool.fail("no frame");
    }
    // The about picture and the credits.
    tool.save(ui::AboutPicture(), "svlcw_about.png");
    zk::shared::CreditsDlg credits(ui::CreditsContent());
    credits.show();
    settle();
    tool.save(credits.grab(), "svlcw_credits.png");
  }
  return tool.rc();
}
