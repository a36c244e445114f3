// The browser's pattern list, the style properties dialog with its picker and song chooser, the
// demo song button and the database combo boxes, over copies of the built library files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTreeWidget>
#include <fstream>

#include "../../library/tests/library_fixture.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/module/filter_base.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_clipboard.h"
#include "zk/accomp/library_ui/pattern_list.h"
#include "zk/accomp/library_ui/style_properties.h"
#include "zk/reg/registry.h"
#include "zk/shared/mime_data.h"

namespace zk::accomp::test {
namespace {

namespace fs = std::filesystem;

// Runs the pattern list, the style properties dialog and the smaller pickers against a copied
// library, and checks the outcome with SQL as well as through the controls. Subclasses replace the
// modal prompts with preset answers, so that no test waits for a user. Forms supplies list rows,
// selection and a query helper, and PropertiesTest adds a module folder and the shared demo song
// host. For the properties dialog, SetStyleId comes before Initialize; leaving it out gives a new
// style. The multi-column combo box and space edit tests use no database.
QByteArray clipboardBlock() {
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  // An empty array stands for both no clipboard data and data without this format.
  return m ? m->data(kSvMovePatternsMime) : QByteArray();
}
void setClipboardBlock(const std::vector<std::uint8_t>& b) {
  // The clipboard takes ownership of the new data object, so the helper does not delete it.
  QGuiApplication::clipboard()->setMimeData(shared::MakeMimeData(kSvMovePatternsMime, b));
}

// The browser stand-in.
struct FakeOwner : PatternListOwner {
  void AddPattern() override { ++adds; }
  void DeletePatterns() override { ++deletes; }
  void RestartPatternFill() override { ++refills; }
  int adds = 0, deletes = 0, refills = 0;
};

// Answers the number prompt without showing it. The text parameter works both ways: it arrives
// holding the proposal, which is kept for checking, and leaves holding the answer. Setting
// answerOk to false plays Cancel.
class TestList : public PatternListCtrl {
 public:
  using PatternListCtrl::PatternListCtrl;
  QString caption, proposal, answer = "10";
  bool answerOk = true;

 protected:
  bool promptNumber(const QString& c, QString& text) override {
    caption = c;
    proposal = text;
    text = answer;
    return answerOk;
  }
};

class Forms : public PatternLibraryWithMessages {
 protected:
  // The query must name its column N. It also serves to read a single value, such as a StyleID,
  // from the first row.
  std::int64_t count(const std::string& sql) {
    db::Recordset rs(db, sql);
    rs.open();
    return rs.getLong("N");
  }
  // Patterns 117 and 118 of style 1, then 120 of style 2.
  void fill(PatternListCtrl& l) {
    l.setColumnCount(3);
    l.addPattern(117, {"Basic", "1", "Home"});
    l.addPattern(118, {"Push", "2", "Gig, Home"});
    l.addPattern(120, {"", "1", ""});
  }
  void select(PatternListCtrl& l, std::initializer_list<int> rows) {
    l.clearSelection();
    // Rows are selected one by one in the order given, because Copy and Renumber follow the
    // selection order.
    for (int r : rows) l.topLevelItem(r)->setSelected(true);
  }
};

TEST_F(Forms, CopyPutsTheBlockAndPasteFollowsTheListedStyle) {
  FakeOwner owner;
  TestList l;
  l.setOwner(&owner);
  fill(l);
  l.addPattern(7, {"Seven"});
  l.addPattern(3, {"Three"});
  select(l, {3, 4});
  l.RunCommand(kCmdCopy);
  // Four little-endian 32-bit numbers: 2 ids, 1 for copy, then ids 7 and 3. The ids keep their
  // order and are not sorted.
  const QByteArray b = clipboardBlock();
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()),
            (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0}));

  // Several styles listed: nothing happens.
  setClipboardBlock(EncodeSvMove({117}, true));
  l.setStyleId(-1);
  EXPECT_FALSE(l.Paste());
  EXPECT_EQ(owner.refills, 0);
  // Copy into style 3: a new pattern there, then a refill.
  l.setStyleId(3);
  EXPECT_TRUE(l.Paste());
  EXPECT_EQ(owner.refills, 1);
  // The copy is a new row in style 3; nothing else had been there.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE StyleID=3"), 1);
  // An empty block still refills; a block claiming 1000 ids in 12 bytes is refused.
  setClipboardBlock(EncodeSvMove({}, false));
  EXPECT_TRUE(l.Paste());
  EXPECT_EQ(owner.refills, 2);
  // 0xE8, 0x03 is 1000 in little-endian order. That many ids would need 8 + 4000 bytes, but just
  // one id follows the two header numbers.
  setClipboardBlock({0xE8, 0x03, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_FALSE(l.Paste());
  EXPECT_EQ(owner.refills, 2);
  // The refused block gave the one message; the paste with several styles listed stayed silent.
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(Forms, CutDimsTheSelectionAndMovesOnPaste) {
  FakeOwner owner;
  TestList l;
  l.setOwner(&owner);
  fill(l);
  select(l, {0});
  l.RunCommand(kCmdCut);
  select(l, {1});
  l.RunCommand(kCmdCut);
  EXPECT_FALSE(l.isCut(0));  // an earlier cut is cleared
  EXPECT_TRUE(l.isCut(1));
  l.setStyleId(2);
  EXPECT_TRUE(l.Paste());
  // A move keeps the pattern's id and changes its style, here from 1 to 2.
  EXPECT_EQ(count("SELECT StyleID AS N FROM Patterns WHERE PatternID=118"), 2);
}

TEST_F(Forms, ContextMenuStatesAndLabelSubmenu) {
  FakeOwner owner;
  TestList l;
  l.setOwner(&owner);
  fill(l);
  // An empty clipboard is needed for Paste to be disabled below, as an earlier test may have left
  // a block there.
  QGuiApplication::clipboard()->clear();
  auto find = [](QMenu* m, int id) -> QAction* {
    // Actions are found by the command id kept in their data, so the lookup does not depend on
    // captions or positions.
    for (QAction* a : m->actions())
      if (a->data().toInt() == id) return a;
    return nullptr;
  };
  ASSERT_EQ(l.smallIcons().size(), 2);
  for (const QIcon& i : l.smallIcons()) EXPECT_FALSE(i.isNull());
  std::unique_ptr<QMenu> m(l.BuildContextMenu(nullptr));
  EXPECT_FALSE(find(m.get(), kCmdCopy)->isEnabled());
  EXPECT_FALSE(find(m.get(), kCmdPaste)->isEnabled());
  EXPECT_FALSE(find(m.get(), PatternListCtrl::CmdDeletePattern)->isEnabled());
  QMenu* label = m->actions().back()->menu();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->title(), "Label");
  // With nothing selected there are no labels to offer, just the fixed entries.
  ASSERT_EQ(label->actions().size(), 2);  // separator, "New Label..."
  EXPECT_EQ(label->actions().back()->text(), "New Label...");

  select(l, {1});
  // The current row is set along with the selection, so both point to pattern 118.
  l.setCurrentItemIndex(1);
  m.reset(l.BuildContextMenu(nullptr));
  EXPECT_TRUE(find(m.get(), kCmdCut)->isEnabled());
  EXPECT_TRUE(find(m.get(), PatternListCtrl::CmdDeletePattern)->isEnabled());
  // The reset destroyed the first menu, so the submenu has to be fetched again from the new one.
  label = m->actions().back()->menu();
  ASSERT_EQ(label->actions().size(), 4);  // Gig, Home, separator, New Label...
  EXPECT_EQ(label->actions()[0]->text(), "Gig");
  // Pattern 118 carries Gig and Home, so its entry is checked.
  EXPECT_TRUE(label->actions()[0]->isChecked());
  // Toggling a label the selection carries takes it off.
  QAction* gig = label->actions()[0];
  // The command number alone does not tell which label is meant; the label id travels beside it as
  // a property of the action.
  l.RunCommand(gig->data().toInt(), gig->property("labelId").toInt());
  EXPECT_EQ(count("SELECT Count(*) AS N FROM PatternLabel WHERE PatternID=118 AND LabelID=1"), 0);
  // The row's text changes from "Gig, Home" to "Home" at once, without a refill.
  EXPECT_EQ(l.topLevelItem(1)->text(2), "Home");

  // Insert and Delete reach the browser only.
  QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
  QApplication::sendEvent(&l, &ins);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&l, &del);
  EXPECT_EQ(owner.adds, 1);
  EXPECT_EQ(owner.deletes, 1);
  // Without an owner the key press must be harmless, and the count stays at 1.
  l.setOwner(nullptr);
  QApplication::sendEvent(&l, &ins);
  EXPECT_EQ(owner.adds, 1);
}

TEST_F(Forms, RenumberProposesTheFirstSelectedNumber) {
  FakeOwner owner;
  TestList l;
  l.setOwner(&owner);
  fill(l);
  // Row 1 before row 0, against the list order, to show which order the numbering takes.
  select(l, {1, 0});
  l.RunCommand(PatternListCtrl::CmdRenumber);
  EXPECT_EQ(l.caption, "Enter First Pat#");
  EXPECT_EQ(l.proposal, "2");  // pattern 118's number
  EXPECT_EQ(owner.refills, 1);
  // In selection order: 118 first.
  EXPECT_EQ(count("SELECT Number AS N FROM Patterns WHERE PatternID=118"), 10);
  EXPECT_EQ(count("SELECT Number AS N FROM Patterns WHERE PatternID=117"), 11);
  // A user pattern proposes 0; Cancel changes nothing.
  TestList u;
  u.setOwner(&owner);
  u.setColumnCount(3);
  u.addPattern(100005, {"Mine"});
  u.answerOk = false;
  u.RunCommand(PatternListCtrl::CmdRenumber);
  EXPECT_EQ(u.proposal, "0");
  // Still 1 from the first list, as Cancel asks for no refill.
  EXPECT_EQ(owner.refills, 1);
}

TEST_F(Forms, ColumnWidthsRoundTrip) {
  reg::Registry r(dir / "registry.reg");
  // Six widths are stored for a list of four columns: the first four are used and the extra two
  // ignored.
  r.setBinary(reg::Root::CurrentUser, "Software\\Zentrik\\T\\2\\Layout", "PatListWidths",
              EncodeColumnWidths({50, 60, 70, 80, 90, 100}));
  PatternListCtrl l;
  l.setProfileKeyPath("Zentrik\\T\\2", &r);
  l.setColumnCount(4);
  l.LoadColumnWidths();
  EXPECT_EQ((std::vector<int>{l.columnWidth(0), l.columnWidth(1), l.columnWidth(2), l.columnWidth(3)}),
            (std::vector<int>{50, 60, 70, 80}));
  PatternListCtrl one;
  one.setProfileKeyPath("Zentrik\\U\\2", &r);
  one.setColumnCount(1);
  one.SaveColumnWidths();
  // A list with a single column writes no value, so there is nothing to find under its key.
  EXPECT_FALSE(r.getBinary(reg::Root::CurrentUser, "Software\\Zentrik\\U\\2\\Layout", "PatListWidths"));
  l.setColumnWidth(0, 33);
  l.SaveColumnWidths();
  // A second list on the same key proves that the width of 33 went through the registry.
  PatternListCtrl back;
  back.setProfileKeyPath("Zentrik\\T\\2", &r);
  back.setColumnCount(4);
  back.LoadColumnWidths();
  EXPECT_EQ(back.columnWidth(0), 33);
}

// The style properties dialog with its modal parts answered by the test.
class TestProperties : public CStyleProperties {
 public:
  using CStyleProperties::CStyleProperties;
  QString file;
  std::int32_t chooserAnswer = -1, attributeAnswer = 0;
  int chooserRuns = 0;

 protected:
  QString chooseSongFile() override { return file; }
  std::int32_t runSongChooser() override {
    ++chooserRuns;
    return chooserAnswer;
  }
  // The same answer is given for each attribute number, so a test sets it before the call.
  std::int32_t runAttributeList(int) override { return attributeAnswer; }
};

class PropertiesTest : public Forms {
 protected:
  void SetUp() override {
    Forms::SetUp();
    module = dir / "module";
    fs::create_directories(module / "Demo songs");
    DemoSongHost h;
    h.moduleFolder = module;
    h.openFile = [](const std::string&) {};
    // The host is shared state outside the dialog. TearDown resets it, so that a later test does
    // not get a folder that belongs to this one.
    SetDemoSongHost(h);
  }
  void TearDown() override {
    SetDemoSongHost({});
    Forms::TearDown();
  }
  // The cast is unchecked: the id must belong to a line edit, such as 1013 for the style name or
  // 1032 for the song name.
  QString text(CStyleProperties& d, int id) { return static_cast<QLineEdit*>(d.control(id))->text(); }
  void setText(CStyleProperties& d, int id, const QString& t) { static_cast<QLineEdit*>(d.control(id))->setText(t); }
  fs::path module;
};

TEST_F(PropertiesTest, NewStyleThenCancelLeavesStylesAsTheyWere) {
  const auto before = count("SELECT Count(*) AS N FROM Styles");
  TestProperties d;
  d.Initialize();
  EXPECT_TRUE(d.isNewStyle());
  // The library has styles up to id 3, so a new style gets a higher one.
  EXPECT_GT(d.styleId(), 3);
  EXPECT_EQ(d.positionText(), "new style");
  setText(d, 1013, "Fresh");
  d.reject();
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles"), before);
  // Saved meanwhile (a chosen song file), then cancelled: the new row goes again.
  TestProperties e;
  e.Initialize();
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // disk before the dialog reads it.
  std::ofstream(module / "Demo songs" / "Fresh.mfxp") << "p";
  e.file = QString::fromStdString((module / "Demo songs" / "Fresh.mfxp").string());
  e.OnSelectFile(Qt::NoModifier);
  // Choosing a song saves the style early, as the link to the song is kept in the style's row.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles"), before + 1);
  e.reject();
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles"), before);
}

TEST_F(PropertiesTest, NavigationPositionAndCounts) {
  StyleQuery q;
  CStylesRecordSet nav(db);
  nav.SetQuery(&q);
  std::vector<std::int32_t> order;
  nav.Open();
  // The expected order is taken from the record set itself, so the test does not depend on how the
  // query sorts.
  for (; !nav.IsEOF(); nav.MoveNext()) order.push_back(nav.styleId);
  nav.Close();
  ASSERT_EQ(order.size(), 3u);
  TestProperties d(&nav);
  d.SetStyleId(order[0]);
  d.Initialize();
  EXPECT_EQ(d.positionText(), "#1 of 3");
  d.OnPrevious();
  EXPECT_EQ(d.styleId(), order[0]);  // "<<" on the first stays
  d.OnNext();
  EXPECT_EQ(d.styleId(), order[1]);
  EXPECT_EQ(d.positionText(), "#2 of 3");
  d.OnNext();
  // The second step has no style to go to and must leave the third one showing.
  d.OnNext();
  EXPECT_EQ(d.styleId(), order[2]);  // ">>" on the last stays
  EXPECT_EQ(d.positionText(), "#3 of 3");
  // Style 1: its fields and pattern count; an edit is saved when stepping away.
  TestProperties e(&nav);
  e.SetStyleId(1);
  e.Initialize();
  EXPECT_EQ(e.countText(), "Patterns qty: 2");
  EXPECT_EQ(text(e, 1013), "Folk Strum");
  // windowText gives the key of the meter, 901, and not the text shown for it.
  EXPECT_EQ(e.combo(1009)->windowText(), "901");
  setText(e, 1013, "Folk Strum II");
  // Style 1 may be the last in the order, where stepping forward would stay put and the id check
  // below would fail.
  if (order[2] == 1) e.OnPrevious();
  else e.OnNext();
  EXPECT_NE(e.styleId(), 1);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles WHERE Name='Folk Strum II'"), 1);
  EXPECT_EQ(e.combo(1009)->windowText(), "");  // NULL shows "<any>"
  EXPECT_EQ(e.combo(1009)->currentText(), "<any>");
}

TEST_F(PropertiesTest, SelectFileStoresNameAndFolder) {
  TestProperties d;
  d.SetStyleId(2);
  d.Initialize();
  const std::string longName(60, 'L');
  std::ofstream(module / "Demo songs" / (longName + ".mfxp")) << "p";
  d.file = QString::fromStdString((module / "Demo songs" / (longName + ".mfxp")).string());
  d.OnSelectFile(Qt::NoModifier);
  // The name of 60 letters is cut to 49.
  EXPECT_EQ(text(d, 1032), QString(49, 'L'));
  EXPECT_TRUE(d.control(1033)->isEnabled());
  db::Recordset rs(db,
                   "SELECT Songs.SongPath, Songs.SongData FROM Styles JOIN Songs ON Songs.SongID=Styles.SongID "
                   "WHERE StyleID=2");
  rs.open();
  ASSERT_FALSE(rs.isEOF());
  // A file below the module folder is stored with a path relative to it, and the song's contents
  // are not copied into the row.
  EXPECT_EQ(rs.getText("SongPath"), "Demo songs");
  EXPECT_TRUE(rs.isNull("SongData"));
  // Outside the module folder: the full folder; the same song row is reused.
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "elsewhere" / "Out.mfxp") << "p";
  d.file = QString::fromStdString((dir / "elsewhere" / "Out.mfxp").string());
  d.OnSelectFile(Qt::NoModifier);
  // Still one row: the style's existing song was updated in place instead of leaving an unused one
  // behind.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Songs"), 1);
  db::Recordset again(db, "SELECT SongPath, SongName FROM Songs");
  again.open();
  EXPECT_EQ(again.getText("SongPath"), (dir / "elsewhere").string());
  EXPECT_EQ(again.getText("SongName"), "Out");
  // A file whose name cannot name a song is refused with a message.
  std::ofstream(dir / "elsewhere" / "..mfxp") << "p";
  // Without its extension this file name is a single dot, which leaves no usable name.
  d.file = QString::fromStdString((dir / "elsewhere" / "..mfxp").string());
  d.OnSelectFile(Qt::NoModifier);
  EXPECT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Songs WHERE SongName='Out'"), 1);
  // A file that cannot be read changes nothing.
  d.file = QString::fromStdString((dir / "missing.mfxp").string());
  d.OnSelectFile(Qt::NoModifier);
  // The field keeps the last good song, as the missing file is dropped before anything is stored.
  EXPECT_EQ(text(d, 1032), "Out");
}

TEST_F(PropertiesTest, AltClearsAfterYesAndShiftOpensTheChooser) {
  db.execute({"INSERT INTO Songs(SongID, SongName, SongPath) VALUES (5, 'Tune', 'Demo songs'), (6, 'Other', 'x')"});
  db.execute({"UPDATE Styles SET SongID=5 WHERE StyleID=1"});
  TestProperties d;
  d.SetStyleId(1);
  d.Initialize();
  EXPECT_EQ(text(d, 1032), "Tune");
  d.control(1034)->toolTip();
  EXPECT_EQ(d.control(1034)->toolTip(),
            "Click: choose a song file. Shift+click: choose a stored demo song. Alt+click: clear the demo song.");
  sink.queueAnswer(ui::Answer::No);
  d.OnSelectFile(Qt::AltModifier);
  // After No the style still points to song 5.
  EXPECT_EQ(count("SELECT SongID AS N FROM Styles WHERE StyleID=1"), 5);
  sink.queueAnswer(ui::Answer::Yes);
  d.OnSelectFile(Qt::AltModifier);
  EXPECT_EQ(sink.texts().back(), "Are you sure you want to clear the style demo song?");
  // Yes sets the link to NULL, and the name field is disabled while there is no song.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles WHERE StyleID=1 AND SongID IS NULL"), 1);
  EXPECT_FALSE(d.control(1032)->isEnabled());
  d.chooserAnswer = 6;
  d.OnSelectFile(Qt::ShiftModifier);
  EXPECT_EQ(d.chooserRuns, 1);
  // The chooser returns a song id, which is stored in the style directly; no file is read for it.
  EXPECT_EQ(count("SELECT SongID AS N FROM Styles WHERE StyleID=1"), 6);
  EXPECT_EQ(text(d, 1032), "Other");
}

TEST_F(PropertiesTest, KindsAreAddedOnceAndRemoved) {
  db.execute({"INSERT INTO Kinds(KindID, Kind) VALUES (901, 'Folk'), (902, 'Rock')"});
  TestProperties d;
  d.SetStyleId(2);
  d.Initialize();
  d.attributeAnswer = 901;
  d.OnAttribute(6);
  // The second call offers a kind the style already has and must not add a second row.
  d.OnAttribute(6);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StyleKind WHERE StyleID=2"), 1);
  auto* kinds = static_cast<QListWidget*>(d.control(1015));
  ASSERT_EQ(kinds->count(), 1);
  EXPECT_EQ(kinds->item(0)->text(), "Folk");
  // The meter button stores the chosen meter in the combo.
  d.attributeAnswer = 901;
  // Attribute 0 is the meter and 6 the kind, so the same number 901 now means a meter.
  d.OnAttribute(0);
  EXPECT_EQ(d.combo(1009)->windowText(), "901");
  kinds->item(0)->setSelected(true);
  d.OnRemoveKinds();
  EXPECT_EQ(kinds->count(), 0);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StyleKind WHERE StyleID=2"), 0);
}

TEST_F(PropertiesTest, PickerAddsTheSelectedKinds) {
  db.execute({"INSERT INTO Kinds(KindID, Kind) VALUES (901, 'Folk'), (902, 'Rock'), (903, 'Jazz')"});
  // Removes the kinds with lower ids, so that the picker's list is short and "Folk" and "Jazz" are
  // found by name.
  db.execute({"DELETE FROM Kinds WHERE KindID < 900"});
  db.execute({"INSERT INTO StyleKind(StyleID, KindID) VALUES (2, 902)"});
  CStyleNKindsRecordSet choices("[StyleNotMyKinds]", "Kind", "KindID", 2, db);
  TwoLongRecordset link("SELECT StyleKind.* FROM StyleKind", {"StyleID", "KindID"}, db);
  StyleAttributePicker p(&choices, &link, 2);
  EXPECT_EQ(p.windowTitle(), "Add Kinds");
  // The style's own kind is not offered.
  ASSERT_EQ(p.list()->count(), count("SELECT Count(*) AS N FROM Kinds") - 1);
  for (int i = 0; i < p.list()->count(); ++i) EXPECT_NE(p.list()->item(i)->data(Qt::UserRole).toInt(), 902);
  p.list()->findItems("Folk", Qt::MatchExactly).front()->setSelected(true);
  p.list()->findItems("Jazz", Qt::MatchExactly).front()->setSelected(true);
  p.accept();
  EXPECT_TRUE(p.changed());
  // The linked 902 plus the added 901 and 903.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM StyleKind WHERE StyleID=2"), 3);
}

TEST_F(PropertiesTest, FailingSaveKeepsTheDialogOpen) {
  TestProperties d;
  d.SetStyleId(1);
  d.Initialize();
  // Shown first, as the visibility checks below mean nothing for a dialog that was never open.
  d.show();
  setText(d, 1013, "Renamed");
  // The trigger makes the UPDATE fail inside the database. The dialog must then stay open with the
  // typed name, give one message and report no change.
  db.execute({"CREATE TEMP TRIGGER refuse BEFORE UPDATE ON Styles BEGIN SELECT RAISE(ABORT, 'refused'); END"});
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.changed());
  EXPECT_EQ(text(d, 1013), "Renamed");
  EXPECT_EQ(sink.messages().size(), 1u);
  db.execute({"DROP TRIGGER refuse"});
  // The same dialog can save once the obstacle is gone, so a failed attempt leaves it usable.
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(d.changed());
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Styles WHERE Name='Renamed'"), 1);
}

TEST_F(PropertiesTest, SongChooserColumnsAndChoice) {
  db.execute({"INSERT INTO Songs(SongID, SongName, SongPath) VALUES (5, 'Tune', 'x'), (6, 'Air', 'x')"});
  db.execute({"UPDATE Styles SET SongID=5 WHERE StyleID=1"});
  // The left join keeps songs that no style uses, so "Air" is listed with an empty style name.
  StyleSongChooser c(
      "SELECT Styles.Name, Songs.SongID, Songs.SongName FROM Songs LEFT JOIN Styles ON "
      "Styles.SongID=Songs.SongID ORDER BY Songs.SongName",
      "SongID", "SongName", "Name");
  EXPECT_EQ(c.list()->headerItem()->text(0), "Song Name");
  EXPECT_EQ(c.list()->headerItem()->text(1), "Style Name");
  c.resize(500, 300);
  c.show();
  // Room for a vertical scroll bar is left free. With 480 left, the columns get 192 and 288; the
  // second takes the remainder, so rounding loses no pixel.
  const int rest = c.list()->contentsRect().width() - c.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  EXPECT_EQ(c.list()->columnWidth(0), rest * 40 / 100);
  EXPECT_EQ(c.list()->columnWidth(0) + c.list()->columnWidth(1), rest);
  EXPECT_FALSE(c.openButton()->isEnabled());
  ASSERT_EQ(c.list()->topLevelItemCount(), 2);
  EXPECT_EQ(c.list()->topLevelItem(0)->text(0), "Air");
  // Row 1 is "Tune", as the query sorts by song name.
  c.list()->topLevelItem(1)->setSelected(true);
  EXPECT_EQ(c.chosenSong(), 5);
  EXPECT_EQ(c.chosenStyleText(), "Folk Strum");
  EXPECT_TRUE(c.openButton()->isEnabled());
  c.reject();
  // Cancel drops the choice even though the row is still selected.
  EXPECT_EQ(c.chosenSong(), -1);
}

TEST_F(Forms, DemoSongButtonMenu) {
  db.execute({"INSERT INTO Songs(SongID, SongName, SongPath) VALUES (5, 'R&B', 'x'), (6, 'Air', 'x')"});
  LookupRecordset rs("SELECT SongID, SongName FROM Songs ORDER BY SongName", "SongID", "SongName", db);
  DemoSongButton b;
  // Without a record set there is nothing to list, and the caller gets null instead of an empty
  // menu.
  EXPECT_EQ(b.BuildMenu(nullptr), nullptr);
  b.SetRecordset(&rs);
  EXPECT_EQ(b.currentSong(), -1);
  b.SetCurrentSong(5, "R&B");
  std::unique_ptr<QMenu> m(b.BuildMenu(nullptr));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->actions().size(), 2);
  // The ampersand is doubled so that Qt shows it instead of using it as a shortcut mark. The
  // current song is the menu's default action.
  EXPECT_EQ(m->actions()[1]->text(), "R&&B");
  EXPECT_EQ(m->actions()[1]->data().toInt(), 5);
  EXPECT_EQ(m->defaultAction(), m->actions()[1]);
}

// The box is read and set by key while it shows the name. Setting returns 1 even for an unknown
// key, which clears the selection. The length is that of the key: 7 for 1234567, though its name
// "x" has one letter.
TEST_F(Forms, RecordsetComboBoxExchangesKeys) {
  db.execute({"INSERT INTO Meters(MeterID, Meter) VALUES (1234567, 'x')"});
  RecordsetComboBox c;
  auto* rs = new db::Recordset(db, "[Meters]");
  c.Setup(rs, "MeterID", "Meter", QStringLiteral("<any>"), false, true);
  struct Case {
    QString set, read, shown;
  };
  const Case cases[] = {
      {"", "", "<any>"},  // the none entry
      {"901", "901", "6/8"},
      {"77", "", ""},               // no such key: no selection
      {"1234567", "1234567", "x"},  // the key is longer than its name
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.setWindowText(k.set), 1);
    EXPECT_EQ(c.windowText(), k.read) << k.set.toStdString();
    EXPECT_EQ(c.currentText(), k.shown) << k.set.toStdString();
    EXPECT_EQ(c.windowTextLength(), k.read.size());
  }
  EXPECT_EQ(c.itemText(0), "<any>");
}

// A parent that notes the keys its child passes on.
class KeyCatcher : public QWidget {
 public:
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

TEST(MultiColumnCombo, RowsTranslationsPlaceholderAndKeys) {
  KeyCatcher parent;
  MultiColumnComboBox c(MultiColumnComboBox::Style::DropDownList, &parent);
  // Three columns, with the key in column 0 and the shown text in column 1.
  c.Init(3, 0, 1);
  EXPECT_EQ(c.placeholder(), "<No rhythms in the current group>");
  c.AddRow(0, {"12", "Basic", "4/4"});
  // Inserted at 0 as well, so "Push" comes before "Basic" and becomes row 0.
  c.AddRow(0, {"7", "Push", "3/4"});
  EXPECT_EQ(c.placeholder(), "<Select rhythm>");
  for (int col = 0; col < 3; ++col) EXPECT_EQ(c.columnTexts(col).front(), col == 0 ? "7" : col == 1 ? "Push" : "3/4");
  EXPECT_EQ(c.itemText(0), "7");
  // A position past the end is taken as the end: 9 becomes row 2.
  EXPECT_EQ(c.AddRow(9, {"99", "End", "2/4"}), 2);
  EXPECT_EQ(c.KeyToShown("12"), "Basic");
  EXPECT_EQ(c.KeyToShown("x"), std::nullopt);
  EXPECT_EQ(c.ShownToKey("push"), "7");  // case-insensitive
  c.setCurrentIndex(1);
  EXPECT_EQ(c.GetColumnText(2), "4/4");
  // Column 5 does not exist among the three, which gives no value rather than an empty text.
  EXPECT_EQ(c.GetColumnText(5), std::nullopt);
  const int sb = c.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  c.SetColumnWidths({40, 0, 30});
  // The column of width 0 adds nothing. With a scroll bar of 16 the sum is 40 + 16 + 9 + 30 + 3 =
  // 98.
  EXPECT_EQ(c.droppedWidth(), 40 + sb + 9 + 30 + 3);
  // A letter goes on to the parent; an arrow key stays.
  parent.show();
  c.setFocus();
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&c, &a);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&c, &down);
  QApplication::processEvents();
  EXPECT_EQ(parent.keys, std::vector<int>{Qt::Key_A});
  // The arrow key moved the selection from row 1 to row 2 and did not reach the parent.
  EXPECT_EQ(c.currentIndex(), 2);
  c.ResetContent();
  EXPECT_TRUE(c.columnTexts(1).empty());
}

// The closed list box shows the row's columns side by side; what the field cannot hold ends in an
// ellipsis, never in half a letter.
TEST(MultiColumnCombo, TheClosedBoxCutsTextsWithAnEllipsis) {
  MultiColumnComboBox c(MultiColumnComboBox::Style::DropDownList);
  c.resize(300, 22);
  c.Init(3, 0, 1);
  c.AddRow(0, {"B01_Alternating Bass_(Basic)", "[Even 8ths, Bass-strum, Medium]", "4/4"});
  c.setCurrentIndex(0);
  const std::vector<QString> shown = c.ClosedTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "B01_Alternating Bass_(Basic)");
  // The last returned text is checked, as how many columns fit in 300 pixels depends on the font.
  EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
  // The texts are worked out from the current width, so the wider box gives them back whole.
  c.resize(2000, 22);
  EXPECT_EQ(c.ClosedTexts(),
            (std::vector<QString>{"B01_Alternating Bass_(Basic)", "[Even 8ths, Bass-strum, Medium]", "4/4"}));
}

TEST(MultiColumnCombo, InnerEditTranslates) {
  MultiColumnComboBox c(MultiColumnComboBox::Style::DropDown);
  c.Init(2, 0, 1);
  c.AddRow(0, {"12", "Basic"});
  ASSERT_TRUE(c.innerEdit());
  c.innerEdit()->setKeyText("12");
  // The edit shows the text for a key set from outside and still answers with the key when read.
  EXPECT_EQ(c.innerEdit()->text(), "Basic");
  EXPECT_EQ(c.innerEdit()->keyText(), "12");
  // The limit counts a closing terminator, so 2 leaves room for one character of "12".
  EXPECT_EQ(c.innerEdit()->keyText(2), "1");
  // This is not the exact length of the key "12", so callers must not treat it as such.
  EXPECT_EQ(c.innerEdit()->keyTextLength(), 7);
  c.AddRow(1, {"13", "Push"});
  c.setCurrentIndex(1);
  EXPECT_EQ(c.innerEdit()->text(), "Push");  // a chosen row shows its shown column
  EXPECT_EQ(c.innerEdit()->keyText(), "13");
  c.innerEdit()->setKeyText("nope");
  // An unknown key clears the field, while a text typed by hand that matches no row is returned as
  // it is.
  EXPECT_EQ(c.innerEdit()->text(), "");
  c.innerEdit()->setText("typed");
  EXPECT_EQ(c.innerEdit()->keyText(), "typed");
}

TEST(SpaceEdit, KeepsTheSpaceBar) {
  CSpaceEdit e;
  QLineEdit plain;
  // The event asks whether the receiver wants the space character. The plain line edit does not
  // know the event and leaves the answer at 0, while CSpaceEdit sets it to 1.
  WantBlankEvent a(0x20), b(0x20);
  QApplication::sendEvent(&e, &a);
  QApplication::sendEvent(&plain, &b);
  EXPECT_EQ(a.answer(), 1);
  EXPECT_EQ(b.answer(), 0);
}

}  // namespace
}  // namespace zk::accomp::test
