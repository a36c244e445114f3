// Draws the strips of every factory pattern in the four looks into one sheet:
// accomp_library_screenshots OUTPUT_FOLDER (writes pattern_strips.png), and the library's dialogs
// (attribute_list_meters.png, attribute_list_banks.png, pattern_name.png), the styles tree with its
// menu, the strip window and the tree combo in both variants.
#include <QFont>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/db/db.h"
#include "zk/shots.h"
#include "library_files.h"

namespace {

using namespace zk::accomp;

// A window and a pop-up of it (menu, drop list) in one picture, where they stand on the screen.
QImage withPopup(QWidget& window, QWidget& popup) {
  // A pop-up is a window of its own, so its geometry is already in screen coordinates; the
  // window's rectangle is mapped to the screen too, or the two could not be united.
  const QRect w(window.mapToGlobal(QPoint(0, 0)), window.size());
  const QRect p = popup.geometry();
  // The corner of the united rectangle becomes the picture's origin, so a pop-up that reaches left
  // of or above the window still fits. With the window at (100, 100) and the pop-up at (90, 160),
  // the window is drawn at (10, 0) and the pop-up at (0, 60).
  const QRect all = w.united(p);
  QImage img(all.size(), QImage::Format_RGB32);
  img.fill(QColor(236, 236, 236));
  QPainter painter(&img);
  painter.drawPixmap(w.topLeft() - all.topLeft(), window.grab());
  painter.drawPixmap(p.topLeft() - all.topLeft(), popup.grab());
  return img;
}

// A transport frozen in play: position 600 at 240 ticks per quarter is two and a half quarters
// past tick 0, and the repetition starts at 0, so a strip that asks gets the same answers in each
// run.
struct PlayingCore : PatternStripCore {
  bool IsPlaying() override { return true; }
  std::int32_t GetSongPosition() override { return 600; }
  std::int32_t GetTicksPerQuarter() override { return 240; }
  void Locate(std::int32_t) override {}
  std::shared_ptr<const RhythmPattern> FindPatternAt(ChartPos, std::int32_t&) override { return nullptr; }
  std::int32_t RepetitionStart(const RhythmPattern&, std::int32_t) override { return 0; }
};

// The styles tree with its menu, the strip window in its looks, the tree combo open in both
// variants.
void treeShots(zk::db::Database& db, zk::shots::ShotTool& tool, std::vector<RhythmPattern>& patterns) {
  StyleQuery q;
  // These settings have to agree: 0 stands at index 0 and has level 1, 6 stands at index 2 and has
  // level 3, and the -1 between them stands at index 1, the value of styleLevel.
  q.groupOrder = {0, -1, 6};
  q.styleLevel = 1;
  q.groupLevel[0] = 1;
  q.groupLevel[6] = 3;
  q.joinFlags = 1 | 2;
  q.expandLevel = 2;
  std::vector<StyleTreeNode> nodes;
  {
    // The recordset is given the address of q, which is declared outside this block and so
    // outlives it. The rows end up in nodes, which fill both the tree and the combo further down.
    CStylesRecordSet rs(db);
    rs.SetQuery(&q);
    rs.Open();
    nodes = StyleTreeFill(ReadStyleRows(rs), q, kCompactAttributeMask);
  }

  StyleTreeCtrl tree;
  tree.resize(320, 420);
  tree.SetNodes(nodes);
  tree.show();
  // Goes two levels down to select an entry, checking each level, because an empty tree has no
  // first item. Without such an entry the menu is still made, with nothing selected here.
  if (QTreeWidgetItem* first = tree.topLevelItem(0);
      first && first->childCount() > 0 && first->child(0)->childCount() > 0)
    tree.setCurrentItem(first->child(0)->child(0));
  QApplication::processEvents();
  auto menu = tree.CreateMenu();
  // popup() returns at once, where exec() would wait for a user to close the menu. The events are
  // processed again so that the menu is on the screen before its geometry is read and it is
  // grabbed.
  menu->popup(tree.mapToGlobal(QPoint(140, 90)));
  QApplication::processEvents();
  tool.save(withPopup(tree, *menu), "style_tree_menu.png");
  menu->hide();

  if (!patterns.empty()) {
    // Takes the fourth pattern, or the last when there are fewer: ten patterns give index 3, two
    // give index 1. The check for an empty list must come first, since size() - 1 would wrap
    // around at zero.
    RhythmPattern& pattern = patterns[std::min<std::size_t>(3, patterns.size() - 1)];
    PlayingCore core;
    // Needs no fill, as the four strips of 520 by 64 cover all of its 520 by 256 pixels.
    QImage sheet(520, 4 * 64, QImage::Format_RGB32);
    QPainter p(&sheet);
    struct Look {
      bool active, highlighted, cursor;
    } looks[] = {{true, false, false}, {false, false, false}, {true, true, false}, {true, false, true}};
    for (int i = 0; i < 4; ++i) {
      // A new strip for each look, so that no state carries over from the row above.
      PatternStripWnd strip;
      strip.resize(520, 64);
      strip.SetCore(&core);
      strip.SetBackgroundColor(QColor(255, 255, 210));
      strip.SetPattern(&pattern);
      strip.SetActive(looks[i].active);
      strip.SetHighlighted(looks[i].highlighted);
      (void)strip.grab();
      // The grab above is thrown away; it makes the strip paint once before the timer step, and
      // the next grab shows the result of that step. Only the fourth look asks for it.
      if (looks[i].cursor) strip.OnTimer();
      p.drawPixmap(0, i * 64, strip.grab());
    }
    // The painter has to let go of the sheet before it is saved; its destructor would run only at
    // the end of the block.
    p.end();
    tool.save(sheet, "pattern_strip_window.png");
  }

  {
    QWidget dialog;
    dialog.resize(320, 60);
    auto* placeholder = new QWidget(&dialog);
    // The object name is the same number that CreateFromCombo is given as the id below, so the two
    // must be changed together.
    placeholder->setObjectName(QStringLiteral("40212"));
    placeholder->setGeometry(10, 10, 300, 24);
    placeholder->setProperty("droppedHeight", 300);
    auto combo = MakeStyleTreeCombo();
    combo->CreateFromCombo(40212, &dialog);
    // The nodes go in before SelectString, which would otherwise have no entry to find.
    StyleTreeOf(*combo)->SetNodes(nodes);
    dialog.show();
    combo->SelectString(QStringLiteral("\\4/4"));
    combo->ShowDropDown(true);
    QApplication::processEvents();
    tool.save(withPopup(dialog, *combo->tree()), "tree_combo_styles.png");
    combo->ShowDropDown(false);
    combo.release();  // owned by the dialog
  }

  {
    // Declared before the dialog and so destroyed after it: the folder is there for as long as the
    // combo that is built on its path.
    const zk::shots::ScratchDir loops("zk_loops_");
    for (const char* f : {"loop01.tbl", "loop02.tbl", "Funk/groove.tbl", "Funk/Slow/drag.tbl", "Latin/samba.tbl"}) {
      // fopen creates no folders, so Funk/Slow has to exist before drag.tbl can be opened. For a
      // name without a folder this is the scratch folder itself, and nothing is created. The files
      // stay empty, as just their names are wanted.
      std::filesystem::create_directories((loops / f).parent_path());
      std::FILE* file = std::fopen((loops / f).c_str(), "w");
      if (file) std::fclose(file);
    }
    QWidget dialog;
    dialog.resize(320, 60);
    auto* placeholder = new QWidget(&dialog);
    placeholder->setObjectName(QStringLiteral("4012"));
    placeholder->setGeometry(10, 10, 300, 24);
    placeholder->setProperty("droppedHeight", 220);
    auto* combo = new zk::shared::CTreeCombo(QString::fromStdString(loops.path().string()), QStringLiteral(".tbl"));
    combo->CreateFromCombo(4012, &dialog);
    dialog.show();
    combo->tree()->expandAll();
    combo->SetCurSel(combo->FindString(QStringLiteral("Funk/groove")));
    combo->ShowDropDown(true);
    QApplication::processEvents();
    tool.save(withPopup(dialog, *combo->tree()), "tree_combo_folders.png");
    combo->ShowDropDown(false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  using namespace zk::accomp;
  // Declared outside the try block because the strip sheet is drawn after the library files have
  // gone out of scope, from what LoadFromDb put into the patterns.
  std::vector<RhythmPattern> patterns;
  try {
    LibraryShotFiles files("zk_strips_", LibraryShotFiles::kWithUserBanks);
    zk::db::Database& db = files.db();
    {
      CPatternsRecordSet rs(db);
      // Set before Open so that the query is run with it. The rows of the sheet follow this order,
      // and so does the choice of the pattern shown in the strip window.
      rs.recordset().setSort("Styles.StyleID, Patterns.Number");
      rs.Open();
      for (; !rs.IsEOF(); rs.MoveNext()) {
        // Skipped before the entry is added, so that a row without a pattern id leaves no empty
        // pattern in the list.
        if (rs.patternIdNull) continue;
        patterns.emplace_back();
        patterns.back().LoadFromDb(rs.patternId, &rs, false);
      }
    }
    // The dialogs with a few banks.
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Gig'), (2, 'Rehearsal'), (3, 'Slow ones')"});
    AttributeListDlg meters(0);
    meters.list()->setCurrentRow(1);
    meters.adjustSize();
    tool.show(meters, "attribute_list_meters.png");
    AttributeListDlg banks(7);
    banks.edit()->setText("Festival");
    banks.adjustSize();
    tool.show(banks, "attribute_list_banks.png");
    PatternNameDialog name("New Pattern Name");
    name.edit()->setText("Strum8");
    name.edit()->selectAll();
    name.adjustSize();
    tool.show(name, "pattern_name.png");
    treeShots(db, tool, patterns);
  } catch (const zk::db::Error& e) {
    // A database error ends the run here with 1, so pattern_strips.png is not written.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (tool.rc() != 0) return tool.rc();

  constexpr int kName = 260, kStrip = 256, kRow = 26, kGap = 6, kHead = 24;
  // A column takes 262 pixels with its gap, so the strips start at x = 260, 522, 784 and 1046, and
  // the sheet is 1308 wide.
  const int width = kName + 4 * (kStrip + kGap);
  QImage sheet(width, kHead + static_cast<int>(patterns.size()) * kRow, QImage::Format_RGB32);
  sheet.fill(QColor(236, 236, 236));
  QPainter p(&sheet);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  const char* looks[] = {"active", "active, selected", "selected", "inactive"};
  // Active and selected flags in the order of the captions above: index 1, "active, selected", is
  // {1, 1}. Both arrays must keep the same order.
  const int lookFlags[][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  p.setPen(Qt::black);
  for (int l = 0; l < 4; ++l)
    p.drawText(QRect(kName + l * (kStrip + kGap), 0, kStrip, kHead), Qt::AlignCenter, looks[l]);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    auto& pattern = patterns[i];
    // Row 2 starts at 24 + 2 * 26 = 76; its strips start 3 pixels lower and are 20 high, which
    // leaves 3 pixels free above and below.
    const int y = kHead + static_cast<int>(i) * kRow;
    p.setPen(Qt::black);
    p.drawText(QRect(4, y, kName - 8, kRow), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(pattern.GetFullName() + " " + std::to_string(pattern.notes.GetBarCount()) + "b"));
    for (int l = 0; l < 4; ++l)
      DrawThumbnail(pattern, p, 0, pattern.length, QRect(kName + l * (kStrip + kGap), y + 3, kStrip, kRow - 6),
                    static_cast<std::int16_t>(lookFlags[l][0]), static_cast<std::int16_t>(lookFlags[l][1]));
  }
  p.end();
  tool.save(sheet, "pattern_strips.png");
  return tool.rc();
}
