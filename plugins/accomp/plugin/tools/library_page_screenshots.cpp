// Renders the "Rhythm Library" page inside the Strumvale frame into PNG files: a style and pattern
// chosen, then the styles tree dropped down.
//   library_page_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QTabBar>
#include <QTreeWidget>

#include "frame_shot.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library_ui/pat_lib_form.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/parameters_dlg.h"
#include "zk/shared/tree_combo.h"

namespace {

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
  using namespace zk::accomp;
  using shots::settle;
  shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  {
    shots::ShotSandbox sandbox("library-page-shots-");
    shots::FrameInHost shot(760, 520);
    QWidget& host = shot.host();
    ui::CChildFrame* frame = shot.frame();
    CPatLibForm* form = nullptr;
    if (frame) {
      frame->ParamsPane()->SelectPageById(kPageRhythmLibrary, true);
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
      tool.save(host.grab(), "svlcw_rhythm_library.png");
      // The styles tree dropped down below its box.
      form->StyleCombo()->ShowDropDown(true);
      settle();
      if (QTreeWidget* tree = form->StyleCombo()->tree(); tree && tree->isVisible())
        tool.save(withPopup(host, tree), "svlcw_rhythm_library_styles.png");
      form->StyleCombo()->ShowDropDown(false);
      settle();
    } else {
      tool.fail("no rhythm library page");
    }
  }
  return tool.rc();
}
