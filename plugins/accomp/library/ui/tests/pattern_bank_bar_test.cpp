// The pattern bank bar on copies of the library files: banks, paste and drop, renames, bank
// deletion and two bars kept in step.
#include "zk/accomp/pattern_bank_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <map>
#include <QMimeData>
#include <memory>

#include "../../tests/library_fixture.h"
#include "zk/shared/formats.h"

namespace zk::accomp::test {
namespace {

// Plays the host from plain fields. SongPatterns hands out the address of song itself, so what a
// bar renames or deletes there can be read back from the field.
struct FakeHost : PatternBankHost {
  std::vector<RhythmPattern>* SongPatterns() override { return &song; }
  // Returns a copy, or nullopt until a test sets chart.
  std::optional<std::vector<RhythmPattern>> ChartPatterns() override { return chart; }
  void ShowPattern(const RhythmPattern& p, const std::string& bank) override {
    shown.push_back(p.GetPatternId());
    shownBank = bank;
  }
  std::int32_t RunLabelsDialog(QWidget*) override { return labelAnswer; }
  // Answers are used up from the front; an empty queue acts as a cancelled dialog.
  bool AskPatternName(QWidget*, std::string& name) override {
    if (names.empty()) return false;
    name = names.front();
    names.erase(names.begin());
    return true;
  }
  std::vector<RhythmPattern> song;
  std::optional<std::vector<RhythmPattern>> chart;
  std::vector<std::int32_t> shown;
  std::string shownBank;
  // By default the dialog ends with no bank chosen, which the tests treat as a cancel.
  std::int32_t labelAnswer = kCreateBankId;
  std::vector<std::string> names;
};

// Pattern ids in row order, read from the items' UserRole data.
std::vector<std::int32_t> listed(const PatternBankBar& bar) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < bar.list()->count(); ++i) ids.push_back(bar.list()->item(i)->data(Qt::UserRole).toInt());
  return ids;
}

std::vector<std::string> comboTexts(const PatternBankBar& bar) {
  std::vector<std::string> t;
  for (int i = 0; i < bar.combo()->count(); ++i) t.push_back(bar.combo()->itemText(i).toStdString());
  return t;
}

void selectAll(PatternBankBar& bar) {
  for (int i = 0; i < bar.list()->count(); ++i) bar.list()->item(i)->setSelected(true);
}

// Adds a recording message sink and a shared listener set to the library fixture. Bars are locals
// of each test, so they are destroyed before the listeners they were given.
class BankBar : public PatternLibrary {
 protected:
  void SetUp() override {
    PatternLibrary::SetUp();
    previous = ui::setMessageSink(&sink);
  }
  void TearDown() override {
    // The sink is a member of the fixture, so it must be uninstalled before the fixture goes, or
    // the global pointer would dangle.
    ui::setMessageSink(previous);
    PatternLibrary::TearDown();
  }
  std::string text(const std::string& sql) {
    db::Recordset rs(db, sql);
    rs.open();
    return rs.isEOF() ? "<none>" : rs.getText("V");
  }
  ui::RecordingMessageSink sink;
  ui::MessageSink* previous = nullptr;
  BankListeners listeners;
};

TEST_F(BankBar, ComboListsTheKindsAndLabelBanksShowUserPatterns) {
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 1)"});
  FakeHost host;
  PatternBankBar bar(host, nullptr, listeners);
  EXPECT_EQ(comboTexts(bar), (std::vector<std::string>{"<SongWork>", "<SongUsed>", "Gig", "Home", "Create Bank..."}));
  EXPECT_EQ(bar.bankId(), kSongWorkBank);
  bar.SelectBank(1);
  EXPECT_EQ(listed(bar), (std::vector<std::int32_t>{118, 100005}));
  // Bold and editable mark 100005, from the user file; 118 comes from the styles file and cannot
  // be renamed.
  EXPECT_TRUE(bar.list()->item(1)->font().bold());
  EXPECT_TRUE(bar.list()->item(1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(bar.list()->item(0)->flags() & Qt::ItemIsEditable);

  bar.PickPattern(100005);
  EXPECT_EQ(host.shown, (std::vector<std::int32_t>{100005}));
  EXPECT_EQ(host.shownBank, "Gig");

  // "Create Bank..." cancelled shows "<SongWork>"
  bar.combo()->setCurrentIndex(bar.combo()->count() - 1);
  // The handler is called directly after the index is set in code. The host still answers
  // kCreateBankId, so no new bank is picked.
  bar.OnBankSelected();
  EXPECT_EQ(bar.bankId(), kSongWorkBank);
}

// Checks two things: "<SongUsed>" takes neither drop nor paste, and a paste that adds nothing
// still tells the other bars.
TEST_F(BankBar, SongUsedRefusesDropsAndPasteOfListedPatternsStillAnnounces) {
  FakeHost host;
  RhythmPattern p117;
  ASSERT_TRUE(p117.LoadById(117));
  host.chart = std::vector<RhythmPattern>{p117, p117};
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(kSongUsedBank);
  EXPECT_EQ(listed(a), (std::vector<std::int32_t>{117}));  // distinct
  selectAll(a);
  std::unique_ptr<QMimeData> mime(a.CopyMime());
  ASSERT_TRUE(mime);
  EXPECT_FALSE(a.CanDrop(mime.get()));
  EXPECT_FALSE(a.PasteMime(mime.get()));

  // Both bars must load the bank before the row is deleted by SQL; otherwise b would be right from
  // the start and prove nothing.
  b.SelectBank(2);  // Home holds 117 and 118
  a.SelectBank(2);
  db.execute({"DELETE FROM PatternLabel WHERE PatternID=118"});  // only a's list knows yet
  ASSERT_TRUE(a.PasteMime(mime.get()));
  // Pasting 117 again must not add a second row for it.
  EXPECT_EQ(text("SELECT Count(*) AS V FROM PatternLabel WHERE LabelID=2"), "1");
  EXPECT_EQ(listed(b), (std::vector<std::int32_t>{117}));  // refreshed through the announcement
}

TEST_F(BankBar, DropOntoTwoBarsOfOneLabelAddsOneMembership) {
  FakeHost host;
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(1);
  b.SelectBank(1);
  // a copy holding a user-file pattern carries it
  PatternBankBar source(host, nullptr, listeners);
  // Done before source selects the bank, so its copy holds 117, 118 and 100005.
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 2)"});
  source.SelectBank(2);
  selectAll(source);
  std::unique_ptr<QMimeData> mime(source.CopyMime());
  ASSERT_TRUE(mime);

  ASSERT_TRUE(a.PasteMime(mime.get()));
  // The label had 118 already, so the paste adds just 117 and 100005. The inner ORDER BY gives
  // group_concat its order.
  EXPECT_EQ(text("SELECT group_concat(PatternID) AS V FROM (SELECT PatternID FROM PatternLabel WHERE LabelID=1 ORDER BY PatternID)"),
            "117,118,100005");
  ASSERT_TRUE(b.PasteMime(mime.get()));  // b was refreshed: nothing left to add
  EXPECT_EQ(text("SELECT Count(*) AS V FROM PatternLabel WHERE LabelID=1"), "3");
  EXPECT_EQ(listed(b).size(), 3u);
}

// Covers both kinds of rename: in a label bank the name goes to the user file and to the other
// bar, in the song bank to the host's pattern.
TEST_F(BankBar, RenamesStoreUnderscoresAndEmptyRestores) {
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 1)"});
  FakeHost host;
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(1);
  b.SelectBank(1);
  // Row 0 is 118, which may not be renamed; the assertion below guards this order.
  const int row = 1;
  ASSERT_EQ(listed(a)[row], 100005);
  // Puts the item in the state an edit would leave it in. Blank and hyphen both become
  // underscores, in the database as in both lists.
  a.list()->item(row)->setText("my new-one");
  a.RenameItem(row, "my new-one");
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns WHERE PatternID=100005"), "my_new_one");
  EXPECT_EQ(a.list()->item(row)->text().toStdString(), "my_new_one");
  EXPECT_EQ(b.list()->item(row)->text().toStdString(), "my_new_one");

  // The text is emptied first, so finding the old name again shows that RenameItem wrote it back.
  a.list()->item(row)->setText("");
  a.RenameItem(row, "");
  EXPECT_EQ(a.list()->item(row)->text().toStdString(), "my_new_one");
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns WHERE PatternID=100005"), "my_new_one");

  // the song list: a name another song pattern has is refused
  RhythmPattern x, y;
  x.SetName("Alpha");
  y.SetName("Beta");
  host.song = {x, y};
  // Selected after host.song is filled, so that rows 0 and 1 stand for x and y.
  a.SelectBank(kSongWorkBank);
  a.RenameItem(1, "Alpha");
  EXPECT_EQ(host.song[1].GetPatternName(), "Beta");
  a.RenameItem(1, "Gamma ray");
  EXPECT_EQ(host.song[1].GetPatternName(), "Gamma_ray");
}

// Deletes both labels in turn. The deleting bar moves to the entry left before "Create Bank...",
// while another bar keeps its bank unless that is the one deleted.
TEST_F(BankBar, DeletingTheLastLabelBankSelectsTheEntryBeforeCreateBank) {
  FakeHost host;
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(2);  // "Home", the last label
  b.SelectBank(1);
  // Queued beforehand, because the question is asked and answered inside the call.
  sink.queueAnswer(ui::Answer::Yes);
  a.DeleteCurrentBank(true);
  EXPECT_EQ(comboTexts(a), (std::vector<std::string>{"<SongWork>", "<SongUsed>", "Gig", "Create Bank..."}));
  EXPECT_EQ(a.combo()->currentText().toStdString(), "Gig");
  EXPECT_EQ(a.bankId(), 1);
  EXPECT_EQ(comboTexts(b), comboTexts(a));
  EXPECT_EQ(b.bankId(), 1);

  // the other bar shows the deleted bank: it falls back to "<SongWork>"
  sink.queueAnswer(ui::Answer::Yes);
  a.DeleteCurrentBank(true);
  EXPECT_EQ(b.bankId(), kSongWorkBank);
  // With no label left, the entry before "Create Bank..." is "<SongUsed>".
  EXPECT_EQ(a.combo()->currentText().toStdString(), "<SongUsed>");
}

TEST_F(BankBar, DeleteFromSongWorkAsksFirst) {
  FakeHost host;
  RhythmPattern x;
  x.SetName("Alpha");
  // Filled before the bar is built, since a new bar shows "<SongWork>" at once and no SelectBank
  // follows.
  host.song = {x};
  PatternBankBar a(host, nullptr, listeners);
  selectAll(a);
  sink.queueAnswer(ui::Answer::No);
  a.DeleteSelected(true);
  EXPECT_EQ(host.song.size(), 1u);
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().back(), "Are you sure you want to delete selected patterns\nfrom user bank \"<SongWork>\"?");
  sink.queueAnswer(ui::Answer::Yes);
  // Nothing is selected again here, so this also shows that answering No keeps the selection.
  a.DeleteSelected(true);
  EXPECT_TRUE(host.song.empty());
  EXPECT_EQ(a.list()->count(), 0);
}

// Maps each command id to its enabled state, with submenu entries put on the same level.
// Separators and the submenu titles are left out. Tests read it with at(), which throws if a
// command is missing from the menu.
std::map<int, bool> enabledCommands(QMenu* menu) {
  std::map<int, bool> out;
  for (QAction* a : menu->actions()) {
    if (a->menu())
      for (QAction* sub : a->menu()->actions()) out[sub->data().toInt()] = sub->isEnabled();
    else if (!a->isSeparator())
      out[a->data().toInt()] = a->isEnabled();
  }
  return out;
}

TEST_F(BankBar, MenuOffersNoChangesInSongUsed) {
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 1)"});
  FakeHost host;
  RhythmPattern p117;
  ASSERT_TRUE(p117.LoadById(117));
  host.chart = std::vector<RhythmPattern>{p117};
  PatternBankBar bar(host, nullptr, listeners);
  bar.SelectBank(1);
  selectAll(bar);
  // The clipboard takes ownership of the data. With patterns on it, a disabled Paste in
  // "<SongUsed>" must come from the bank and not from an empty clipboard.
  QApplication::clipboard()->setMimeData(bar.CopyMime());

  using B = PatternBankBar;
  bar.SelectBank(kSongUsedBank);
  // Likewise everything is selected, so Cut, Delete and Rename are not off merely for want of a
  // selection.
  selectAll(bar);
  std::unique_ptr<QMenu> menu(bar.BuildContextMenu(nullptr));
  auto on = enabledCommands(menu.get());
  for (int c : {B::kCut, B::kPaste, B::kDelete, B::kRename, B::kDeleteBank}) EXPECT_FALSE(on.at(c)) << c;
  for (int c : {B::kCopy, B::kSelectAll, B::kViewByStyle, B::kNewBank, B::kSaveBankAs}) EXPECT_TRUE(on.at(c)) << c;

  bar.SelectBank(1);
  bar.list()->item(0)->setSelected(true);  // a styles-file pattern: no rename
  menu.reset(bar.BuildContextMenu(nullptr));
  on = enabledCommands(menu.get());
  EXPECT_TRUE(on.at(B::kPaste));
  EXPECT_TRUE(on.at(B::kDeleteBank));
  EXPECT_FALSE(on.at(B::kRename));
  // Without this the styles-file pattern would stay selected beside 100005, and the check would no
  // longer be about the user pattern alone.
  bar.list()->clearSelection();
  bar.list()->item(1)->setSelected(true);
  menu.reset(bar.BuildContextMenu(nullptr));
  EXPECT_TRUE(enabledCommands(menu.get()).at(B::kRename));
}

// Saves the song bank into label 2 and expects the bar to switch there.
TEST_F(BankBar, SaveBankAsPutsEverySongPatternIntoTheLabel) {
  FakeHost host;
  RhythmPattern base;
  ASSERT_TRUE(base.LoadById(118));
  RhythmPattern song;
  // Only the notes are taken from 118, so the song pattern does not carry that library id.
  song.notes = base.notes;
  song.SetName("Verse");
  host.song = {song};
  host.chart = std::vector<RhythmPattern>{};
  host.labelAnswer = 2;
  PatternBankBar bar(host, nullptr, listeners);
  bar.RunCommand(PatternBankBar::kSaveBankAs);
  EXPECT_EQ(bar.bankId(), 2);
  // The join keeps user-file patterns only; 117 and 118, also in this label, drop out and leave
  // the saved one.
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns JOIN PatternLabel USING (PatternID) WHERE LabelID=2"), "Verse");
  // 117 and 118 from the fixture, plus "Verse".
  EXPECT_EQ(bar.list()->count(), 3);
}

}  // namespace
}  // namespace zk::accomp::test
