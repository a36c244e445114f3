// The pattern bank bar docked in the frame showing a label bank, and the drag source window:
//   accomp_bank_screenshots OUTPUT_FOLDER writes pattern_bank_bar.png and drag_source.png.
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>

#include "frame_shot.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library_ui/dnd_source.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/library/pattern_bank.h"
#include "zk/accomp/library_ui/pattern_bank_bar.h"
#include "zk/accomp/ui/child_frame.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  using namespace zk::accomp;
  using shots::settle;
  shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  {
    shots::ShotSandbox sandbox("bank-shots-");
    PluginApp& app = sandbox.app();
    CAccompCore core;
    if (!core.Connect(nullptr, nullptr)) {
      tool.fail("the core does not connect");
      return tool.rc();
    }
    auto* frame = qobject_cast<ui::CChildFrame*>(CreateAccompFrame(nullptr, &core, false));
    if (!frame) {
      tool.fail("no frame");
      return tool.rc();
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
      tool.save(frame->grab(), "pattern_bank_bar.png");
    } else {
      tool.fail("no pattern bank bar");
    }

    // Drag'n'Drop MIDI: the window waits for the drag.
    frame->OnCommand(33007);
    settle();
    if (auto* source = dynamic_cast<DnDSource*>(frame->findChild<QWidget*>("233")); source && source->isVisible())
      tool.save(source->grab(), "drag_source.png");
    else tool.fail("no drag source window");
    delete frame;
    settle();
    core.Close();
  }
  return tool.rc();
}
