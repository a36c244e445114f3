// The library browser's forms over a copy of the built library files, with a stand-in browser:
// accomp_library_forms_screenshots OUTPUT_FOLDER writes style_properties.png,
// style_attribute_picker.png, style_song_chooser.png, pattern_list_menu.png, demo_song_button.png
// and multi_column_combo.png.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/library_ui/pattern_list.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/library_ui/style_properties.h"
#include "zk/db/db.h"
#include "zk/shots.h"
#include "library_files.h"

namespace fs = std::filesystem;
using namespace zk::accomp;

namespace {

// Events are processed between show and grab so that pending layout and paint work is done before
// the picture is taken.
QPixmap shot(QWidget& w) {
  w.adjustSize();
  w.show();
  QApplication::processEvents();
  return w.grab();
}

// A menu with one of its submenus opened beside the item that holds it.
QPixmap menuShot(QMenu& menu, QMenu* sub = nullptr) {
  // Unlike exec, popup returns at once, so the program can go on to grab the open menu.
  menu.popup(QPoint(40, 40));
  QApplication::processEvents();
  const QPixmap main = menu.grab();
  if (!sub) {
    menu.close();
    return main;
  }
  QRect at;
  // Finds the row that holds the submenu; its rectangle sets the height at which the submenu opens
  // and is drawn.
  for (QAction* a : menu.actions())
    if (a->menu() == sub) at = menu.actionGeometry(a);
  sub->popup(QPoint(40 + main.width(), 40 + at.top()));
  QApplication::processEvents();
  const QPixmap side = sub->grab();
  // The two pictures overlap by 4 pixels, which is why the width is reduced by 4 and the submenu
  // is drawn that much further left. The height grows when the submenu reaches below the main
  // menu.
  QPixmap both(main.width() + side.width() - 4, std::max(main.height(), at.top() + side.height()));
  both.fill(Qt::white);
  QPainter p(&both);
  p.drawPixmap(0, 0, main);
  // The main menu was grabbed before its submenu opened, so the row is not highlighted in that
  // picture. The highlight is painted over it here, which covers the text, and the title is
  // written again on top.
  p.fillRect(at, menu.palette().highlight());
  p.setPen(menu.palette().color(QPalette::HighlightedText));
  p.drawText(at.adjusted(28, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, sub->title());
  p.drawPixmap(main.width() - 4, at.top(), side);
  // Painting must end before the pixmap is handed back, since a pixmap should not be copied while
  // a painter is active on it.
  p.end();
  sub->close();
  menu.close();
  return both;
}

// The browser stand-in around the pattern list.
struct Browser : PatternListOwner {
  // The list needs an owner to be set, but no command is run for the pictures, so the callbacks do
  // nothing.
  void AddPattern() override {}
  void DeletePatterns() override {}
  void RestartPatternFill() override {}
};

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before any widget or pixmap is created.
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  const fs::path bin = fs::path(ZK_BINARY_DIR) / "bin";
  // One try encloses all pictures, so a database error in one block also ends the run for those
  // after it.
  try {
    // Declared outside the inner blocks so that the databases stay open until each block's
    // recordsets and widgets are gone.
    LibraryShotFiles files("zk_forms_", LibraryShotFiles::kWithUserBanks);
    zk::db::Database& db = files.db();
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Gig'), (2, 'Rehearsal'), (3, 'Slow ones')"});
    // Pattern 1 gets one label and pattern 2 gets two, so the Banks column later shows both a
    // single name and a list.
    db.execute({"INSERT INTO PatternLabel(PatternID, LabelID) VALUES (1, 1), (2, 1), (2, 3)"});
    DemoSongHost host;
    host.moduleFolder = bin / "SvlCWLite";
    SetDemoSongHost(host);

    {
      // The recordset keeps working with the address of this query, so the query is declared first
      // and destroyed last.
      StyleQuery q;
      CStylesRecordSet nav(db);
      nav.SetQuery(&q);
      CStyleProperties d(&nav);
      d.SetStyleId(1);
      d.Initialize();
      tool.save(shot(d), "style_properties.png");
    }
    {
      CStyleNKindsRecordSet choices("[StyleNotMyKinds]", "Kind", "KindID", 1, db);
      TwoLongRecordset link("SELECT StyleKind.* FROM StyleKind", {"StyleID", "KindID"}, db);
      StyleAttributePicker picker(&choices, &link, 1);
      // Rows 0 and 2 show a selection with a gap, which needs at least three choices.
      if (picker.list()->count() > 2) {
        picker.list()->item(0)->setSelected(true);
        picker.list()->item(2)->setSelected(true);
      }
      tool.save(shot(picker), "style_attribute_picker.png");
    }
    {
      // The left join keeps songs that no style uses, with an empty style name, and lists a song
      // once for each style that uses it.
      StyleSongChooser chooser(
          "SELECT Styles.Name, Songs.SongID, Songs.SongName FROM Songs LEFT JOIN Styles ON "
          "Styles.SongID=Songs.SongID ORDER BY Songs.SongName",
          "SongID", "SongName", "Name");
      // The size is fixed here, so the chooser is shown and grabbed by hand; shot would shrink it
      // to its size hint.
      chooser.resize(480, 220);
      chooser.show();
      if (chooser.list()->topLevelItemCount() > 1) chooser.list()->topLevelItem(1)->setSelected(true);
      QApplication::processEvents();
      tool.save(chooser.grab(), "style_song_chooser.png");
    }
    {
      Browser browser;
      // The form owns the layout and the list through Qt's parent relation. The browser is
      // declared before it and therefore outlives the list that points to it.
      QWidget form;
      auto* layout = new QVBoxLayout(&form);
      auto* list = new PatternListCtrl(&form);
      layout->addWidget(list);
      list->setOwner(&browser);
      list->setStyleId(1);
      list->setHeaderLabels({"Pattern", "Number", "Banks"});
      PatternSelection all;
      CPatternsRecordSet rs(db);
      // The filter and the sort order are set before Open because they shape the query that it
      // runs.
      rs.SetFilter("Patterns.StyleID=?", {zk::db::Value(std::int64_t{1})});
      rs.recordset().setSort("Patterns.Number");
      rs.Open();
      for (; !rs.IsEOF(); rs.MoveNext()) {
        // Rows without a pattern id are skipped; continue still reaches MoveNext, as it stands in
        // the loop header.
        if (rs.patternIdNull) continue;
        list->addPattern(rs.patternId, {QString::fromStdString(rs.patternName), QString::number(rs.number),
                                        QString::fromStdString(GetPatternLabels(rs.patternId))});
      }
      list->setColumnWidth(0, 150);
      // Row 1 has to exist, so style 1 needs at least two patterns with an id.
      list->topLevelItem(1)->setSelected(true);
      list->setCurrentItemIndex(1);
      form.resize(360, 200);
      form.show();
      QApplication::processEvents();
      list->CopySelection(true);  // so that Paste is offered
      QMenu* menu = list->BuildContextMenu(&form);
      // The submenu shown is the one of the last entry. If that entry had none, the pointer would
      // be null and only the main menu would be saved.
      tool.save(menuShot(*menu, menu->actions().back()->menu()), "pattern_list_menu.png");
      delete menu;
    }
    {
      // The button is given this recordset's address, so the recordset is declared before the form
      // that owns the button.
      LookupRecordset songs("SELECT SongID, SongName FROM Songs ORDER BY SongName", "SongID", "SongName", db);
      QWidget form;
      auto* button = new DemoSongButton(&form);
      button->setGeometry(6, 6, 200, 24);
      button->SetRecordset(&songs);
      button->SetCurrentSong(1, "Campfire Evening");
      form.resize(212, 36);
      form.show();
      QApplication::processEvents();
      const QPixmap face = form.grab();
      QMenu* menu = button->BuildMenu(&form);
      const QPixmap items = menuShot(*menu);
      delete menu;
      // The menu is placed at x = 6 + 200 - 18 = 188, 18 pixels inside the button's right edge.
      // The picture is as wide as the form or the menu's right end, whichever is further.
      QPixmap both(std::max(face.width(), 6 + 200 - 18 + items.width()), face.height() + items.height());
      both.fill(form.palette().color(QPalette::Window));
      QPainter p(&both);
      p.drawPixmap(0, 0, face);
      // The form is 36 pixels high, so this gives y = 30, directly below the button, which starts
      // at 6 and is 24 high.
      p.drawPixmap(6 + 200 - 18, face.height() - 6, items);
      p.end();
      tool.save(both, "demo_song_button.png");
    }
    {
      QWidget form;
      auto* combo = new MultiColumnComboBox(MultiColumnComboBox::Style::DropDownList, &form);
      combo->setGeometry(6, 6, 220, 24);
      combo->Init(3, 0, 1);
      CPatternsRecordSet rs(db);
      rs.SetFilter("Patterns.StyleID=?", {zk::db::Value(std::int64_t{1})});
      rs.recordset().setSort("Patterns.Number");
      rs.Open();
      // Using the current count as the row index appends each pattern at the end and so keeps the
      // sorted order.
      for (; !rs.IsEOF(); rs.MoveNext())
        if (!rs.patternIdNull)
          combo->AddRow(combo->count(), {QString::number(rs.patternId), QString::fromStdString(rs.patternName),
                                         QString::number(rs.number)});
      // The pattern id sits in a column of width 0: each row carries it, but the list does not
      // show it.
      combo->SetColumnWidths({0, 140, 40});
      combo->SetColumnAlignments({0, 0, 2});
      combo->setCurrentIndex(1);
      form.resize(260, 200);
      form.show();
      QApplication::processEvents();
      combo->showPopup();
      QApplication::processEvents();
      // The open list is a window of its own and would be missing from a grab of the form, so it
      // is grabbed separately.
      QWidget* popup = combo->view()->window();
      const QPixmap face = form.grab(QRect(0, 0, 260, 36));
      const QPixmap list = popup->grab();
      // The list goes to y = 30, the lower edge of the combo, and covers the last 6 of the 36
      // pixel rows taken from the form.
      QPixmap both(std::max(face.width(), 6 + list.width()), 30 + list.height());
      both.fill(form.palette().color(QPalette::Window));
      QPainter p(&both);
      p.drawPixmap(0, 0, face);
      p.drawPixmap(6, 30, list);
      p.end();
      combo->hidePopup();
      tool.save(both, "multi_column_combo.png");
    }
    SetDemoSongHost({});
  } catch (const zk::db::Error& e) { tool.fail(e.what()); }
  return tool.rc();
}
