// The pattern bank bar on copies of the library files: banks, paste and drop, renames, bank
// deletion and two bars kept in step.
#include "zk/accomp/library_ui/pattern_bank_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <functional>
#include <map>
#include <QMimeData>
#include <memory>

#include "../../library/tests/library_fixture.h"
#include "zk/shared/dialog_font.h"
#include "zk/shared/formats.h"

namespace zk::accomp::test {
namespace {

// Drives the pattern bank bar through its public calls and checks the outcome in three places: the
// rows and combo texts the bar shows, the label and pattern tables in the database, and what the
// fake host recorded. The host owns the song patterns, which the bar changes through a pointer,
// supplies the chart patterns, and answers dialogs from preset values. Bars built on the same
// listeners object hear of each other's changes, and the tests with two bars depend on that.
// Yes/No questions take their answers from a queue, so an answer has to be queued before the call
// that asks. In each test the host is declared before its bars and so outlives them.
struct FakeHost : PatternBankHost {
  std::vector<RhythmPattern>* SongPatterns() override { return &song; }
  std::optional<std::vector<RhythmPattern>> ChartPatterns() override { return chart; }
  void ShowPattern(const RhythmPattern& p, const std::string& bank) override {
    shown.push_back(p.GetPatternId());
    shownBank = bank;
  }
  std::int32_t RunLabelsDialog(QWidget*) override { return labelAnswer; }
  int ViewOption() override { return storedView; }
  void StoreViewOption(int option) override { storedView = option, ++stores; }
  void BarHidden() override { ++hidden; }
  // Hands out the preset names in order, one for each call. An empty list acts as a cancelled
  // dialog: it returns false and leaves the name untouched.
  bool AskPatternName(QWidget*, std::string& name) override {
    if (names.empty()) return false;
    name = names.front();
    names.erase(names.begin());
    return true;
  }
  std::vector<RhythmPattern> song;
  // Empty optional and empty vector are different answers: the first says there are no chart
  // patterns to report, the second reports a chart that uses none.
  std::optional<std::vector<RhythmPattern>> chart;
  std::vector<std::int32_t> shown;
  std::string shownBank;
  // Left at this value, the labels dialog gives back no real label, which the bar treats as
  // cancelled. A test that wants a bank chosen sets its label id here, such as 2.
  std::int32_t labelAnswer = kCreateBankId;
  std::vector<std::string> names;
  int storedView = 0, stores = 0, hidden = 0;
};

// Reads the pattern ids that the rows keep under Qt::UserRole, in row order, so a comparison with
// an expected vector checks the sorting as well as the content.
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

// The listeners object is a fixture member because the bars are locals of the test bodies: they
// are destroyed first and never outlive the object they are attached to.
class BankBar : public PatternLibraryWithMessages {
 protected:
  BankListeners listeners;
};

TEST_F(BankBar, ComboListsTheKindsAndLabelBanksShowUserPatterns) {
  // Gives label 1 a pattern from the user file beside 118 from the styles file, so one bank shows
  // both kinds of row. It runs before the bar reads the bank.
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 1)"});
  FakeHost host;
  PatternBankBar bar(host, nullptr, listeners);
  // The two fixed banks come first, then the labels, and the command entry closes the list. Other
  // tests count on that last place.
  EXPECT_EQ(comboTexts(bar), (std::vector<std::string>{"<SongWork>", "<SongUsed>", "Gig", "Home", "Create Bank..."}));
  EXPECT_EQ(bar.bankId(), kSongWorkBank);
  bar.SelectBank(1);
  EXPECT_EQ(listed(bar), (std::vector<std::int32_t>{118, 100005}));
  // A user pattern is marked by a bold face and can be renamed in place. Row 0, from the styles
  // file, must not be editable.
  EXPECT_TRUE(bar.list()->item(1)->font().bold());
  EXPECT_TRUE(bar.list()->item(1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(bar.list()->item(0)->flags() & Qt::ItemIsEditable);

  bar.PickPattern(100005);
  EXPECT_EQ(host.shown, (std::vector<std::int32_t>{100005}));
  EXPECT_EQ(host.shownBank, "Gig");

  // "Create Bank..." cancelled shows "<SongWork>"
  bar.combo()->setCurrentIndex(bar.combo()->count() - 1);
  // The host's label answer is still its default, so no bank comes back and the bar must not stay
  // on the command entry.
  bar.OnBankSelected();
  EXPECT_EQ(bar.bankId(), kSongWorkBank);
}

// The bar's faces are the dialog face at 8.3 points; a row cut short shows its whole text as an
// info tip; choosing a bank by typing reads at most 20 characters.
TEST_F(BankBar, InfoTipsFontsAndTypedBankNames) {
  // Both names have 21 characters and share the first 20, so they can be told apart by the last
  // character alone.
  db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (3, 'abcdefghijklmnopqrstu'), (4, 'abcdefghijklmnopqrstv')"});
  FakeHost host;
  RhythmPattern longName, shortName;
  longName.SetName("A pattern with a rather long name");
  shortName.SetName("Ab");
  host.song = {longName, shortName};
  PatternBankBar bar(host, nullptr, listeners);
  EXPECT_EQ(bar.combo()->font().family(), shared::TahomaFamily());
  EXPECT_DOUBLE_EQ(bar.combo()->font().pointSizeF(), 8.3);
  ASSERT_EQ(bar.list()->count(), 2);
  EXPECT_EQ(bar.list()->item(0)->font().family(), shared::TahomaFamily());
  EXPECT_TRUE(bar.list()->item(0)->font().bold());

  QStyleOptionViewItem option;
  // The tip depends on whether the text fits the rectangle in this font. At 80 pixels the long
  // name is cut and "Ab" is not; at 1000 pixels the long name fits too, and its tip becomes empty.
  option.rect = QRect(0, 0, 80, 16);
  option.font = bar.list()->font();
  const QModelIndex first = bar.list()->model()->index(0, 0), second = bar.list()->model()->index(1, 0);
  EXPECT_EQ(PatternBankDelegate::InfoTip(option, first), "A pattern with a rather long name");
  EXPECT_EQ(PatternBankDelegate::InfoTip(option, second), "");
  option.rect = QRect(0, 0, 1000, 16);
  EXPECT_EQ(PatternBankDelegate::InfoTip(option, first), "");

  const int u = bar.combo()->findText("abcdefghijklmnopqrstu");
  // The two labels must be neighbours for the typing check to mean anything: if the 21st character
  // were read, the selection would move from u to u + 1.
  ASSERT_EQ(bar.combo()->findText("abcdefghijklmnopqrstv"), u + 1);
  for (QChar c : QStringLiteral("abcdefghijklmnopqrstv")) {
    // The letter travels in the event's text; the key code is deliberately unknown, so the bar has
    // to go by the text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(bar.combo(), &press);
  }
  EXPECT_EQ(bar.combo()->currentIndex(), u);  // the 21st character is not read
  EXPECT_EQ(bar.bankId(), 3);
}

TEST_F(BankBar, SongUsedRefusesDropsAndPasteOfListedPatternsStillAnnounces) {
  FakeHost host;
  RhythmPattern p117;
  ASSERT_TRUE(p117.LoadById(117));
  host.chart = std::vector<RhythmPattern>{p117, p117};
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(kSongUsedBank);
  EXPECT_EQ(listed(a), (std::vector<std::int32_t>{117}));  // distinct
  selectAll(a);
  // CopyMime returns a new object that the caller owns, hence the unique_ptr. The same data is
  // used for both the refused and the accepted paste below.
  std::unique_ptr<QMimeData> mime(a.CopyMime());
  ASSERT_TRUE(mime);
  EXPECT_FALSE(a.CanDrop(mime.get()));
  EXPECT_FALSE(a.PasteMime(mime.get()));

  // Both bars load Home while it still has two members, so the DELETE made straight in the
  // database leaves b's list out of date. Pasting 117, which is already a member, adds no row but
  // still succeeds and announces, and that makes b read the bank again: its list goes from 117 and
  // 118 to 117 alone.
  b.SelectBank(2);  // Home holds 117 and 118
  a.SelectBank(2);
  db.execute({"DELETE FROM PatternLabel WHERE PatternID=118"});  // only a's list knows yet
  ASSERT_TRUE(a.PasteMime(mime.get()));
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
  // The row has to be in the table before the source bar selects bank 2, or the copy would lack
  // the user pattern.
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 2)"});
  source.SelectBank(2);
  selectAll(source);
  std::unique_ptr<QMimeData> mime(source.CopyMime());
  ASSERT_TRUE(mime);

  ASSERT_TRUE(a.PasteMime(mime.get()));
  // Gig starts with 118, and the copy holds 117, 118 and 100005, so two memberships are added. The
  // inner query sorts the ids because group_concat follows the order of the rows it is given.
  EXPECT_EQ(text("SELECT group_concat(PatternID) AS V FROM (SELECT PatternID FROM PatternLabel WHERE LabelID=1 ORDER "
                 "BY PatternID)"),
            "117,118,100005");
  ASSERT_TRUE(b.PasteMime(mime.get()));  // b was refreshed: nothing left to add
  // Counts rows, not distinct patterns, so a second membership for the same pattern would raise
  // the number above 3.
  EXPECT_EQ(text("SELECT Count(*) AS V FROM PatternLabel WHERE LabelID=1"), "3");
  EXPECT_EQ(listed(b).size(), 3u);
}

TEST_F(BankBar, RenamesStoreUnderscoresAndEmptyRestores) {
  db.execute({"INSERT INTO PatternLabel VALUES (100005, 1)"});
  FakeHost host;
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  a.SelectBank(1);
  b.SelectBank(1);
  const int row = 1;
  ASSERT_EQ(listed(a)[row], 100005);
  // The item's text is set first, as an in-place editor would leave it, and then the rename is
  // run. The bar therefore has to correct the item as well as store the name: the space and the
  // hyphen both become underscores.
  a.list()->item(row)->setText("my new-one");
  a.RenameItem(row, "my new-one");
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns WHERE PatternID=100005"), "my_new_one");
  EXPECT_EQ(a.list()->item(row)->text().toStdString(), "my_new_one");
  EXPECT_EQ(b.list()->item(row)->text().toStdString(), "my_new_one");

  a.list()->item(row)->setText("");
  // An empty name is not stored. The row gets its old text back, and the database keeps the name
  // from the first rename.
  a.RenameItem(row, "");
  EXPECT_EQ(a.list()->item(row)->text().toStdString(), "my_new_one");
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns WHERE PatternID=100005"), "my_new_one");

  // the song list: a name another song pattern has is refused
  RhythmPattern x, y;
  x.SetName("Alpha");
  y.SetName("Beta");
  host.song = {x, y};
  a.SelectBank(kSongWorkBank);
  // Row 1 is "Beta", and "Alpha" is taken by row 0, so the song keeps "Beta". The next name is
  // free and goes through the same underscore conversion, straight into the host's vector.
  a.RenameItem(1, "Alpha");
  EXPECT_EQ(host.song[1].GetPatternName(), "Beta");
  a.RenameItem(1, "Gamma ray");
  EXPECT_EQ(host.song[1].GetPatternName(), "Gamma_ray");
}

TEST_F(BankBar, DeletingTheLastLabelBankSelectsTheEntryBeforeCreateBank) {
  FakeHost host;
  PatternBankBar a(host, nullptr, listeners), b(host, nullptr, listeners);
  // The two bars start on different banks, so the first deletion shows that b keeps its own choice
  // while its combo loses the deleted entry.
  a.SelectBank(2);  // "Home", the last label
  b.SelectBank(1);
  sink.queueAnswer(ui::Answer::Yes);
  a.DeleteCurrentBank(true);
  EXPECT_EQ(comboTexts(a), (std::vector<std::string>{"<SongWork>", "<SongUsed>", "Gig", "Create Bank..."}));
  // With Home gone, the entry just before "Create Bank..." is Gig, so a lands on the bank b
  // already shows. The second deletion then removes a bank that both display.
  EXPECT_EQ(a.combo()->currentText().toStdString(), "Gig");
  EXPECT_EQ(a.bankId(), 1);
  EXPECT_EQ(comboTexts(b), comboTexts(a));
  EXPECT_EQ(b.bankId(), 1);

  // the other bar shows the deleted bank: it falls back to "<SongWork>"
  sink.queueAnswer(ui::Answer::Yes);
  a.DeleteCurrentBank(true);
  EXPECT_EQ(b.bankId(), kSongWorkBank);
  // No label is left, so the entry before "Create Bank..." is now "<SongUsed>". The bar that
  // deletes and the bar that is merely told end on different banks.
  EXPECT_EQ(a.combo()->currentText().toStdString(), "<SongUsed>");
}

TEST_F(BankBar, DeleteFromSongWorkAsksFirst) {
  FakeHost host;
  RhythmPattern x;
  x.SetName("Alpha");
  host.song = {x};
  PatternBankBar a(host, nullptr, listeners);
  selectAll(a);
  // The No answer comes first, to show that the song is untouched until the question is confirmed.
  sink.queueAnswer(ui::Answer::No);
  a.DeleteSelected(true);
  EXPECT_EQ(host.song.size(), 1u);
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().back(), "Are you sure you want to delete selected patterns\nfrom user bank \"<SongWork>\"?");
  sink.queueAnswer(ui::Answer::Yes);
  // Nothing is selected again here: the refused deletion must have left the selection in place for
  // this call to have something to delete.
  a.DeleteSelected(true);
  EXPECT_TRUE(host.song.empty());
  EXPECT_EQ(a.list()->count(), 0);
}

// Maps each command id to its enabled state, going one level into submenus; a submenu's own entry
// and the separators are left out. Callers look ids up with at(), which throws for a command the
// menu does not offer, so a missing entry fails the test instead of passing as disabled.
std::map<int, bool> enabledCommands(QMenu* menu) {
  std::map<int, bool> out;
  for (QAction* a : menu->actions()) {
    if (a->menu())
      for (QAction* sub : a->menu()->actions()) out[sub->data().toInt()] = sub->isEnabled();
    else if (!a->isSeparator()) out[a->data().toInt()] = a->isEnabled();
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
  // Fills the clipboard from a label bank first, so that Paste is disabled later because of the
  // bank shown and not for lack of data. The clipboard takes ownership of the object.
  QApplication::clipboard()->setMimeData(bar.CopyMime());

  using B = PatternBankBar;
  bar.SelectBank(kSongUsedBank);
  // With rows selected, Cut and Delete cannot be disabled merely because there is nothing to act
  // on.
  selectAll(bar);
  std::unique_ptr<QMenu> menu(bar.BuildContextMenu(nullptr));
  auto on = enabledCommands(menu.get());
  for (int c : std::initializer_list<int>{kCmdCut, kCmdPaste, B::kDelete, B::kRename, B::kDeleteBank})
    EXPECT_FALSE(on.at(c)) << c;
  for (int c : std::initializer_list<int>{kCmdCopy, kCmdSelectAll, B::kViewByStyle, B::kNewBank, B::kSaveBankAs})
    EXPECT_TRUE(on.at(c)) << c;

  bar.SelectBank(1);
  bar.list()->item(0)->setSelected(true);  // a styles-file pattern: no rename
  // The states are fixed when the menu is built, so a new menu is needed after each change of bank
  // or selection.
  menu.reset(bar.BuildContextMenu(nullptr));
  on = enabledCommands(menu.get());
  EXPECT_TRUE(on.at(kCmdPaste));
  EXPECT_TRUE(on.at(B::kDeleteBank));
  EXPECT_FALSE(on.at(B::kRename));
  // Leaves the user pattern in row 1 as the sole selection, so the answer for Rename depends on
  // that pattern alone.
  bar.list()->clearSelection();
  bar.list()->item(1)->setSelected(true);
  menu.reset(bar.BuildContextMenu(nullptr));
  EXPECT_TRUE(enabledCommands(menu.get()).at(B::kRename));
}

TEST_F(BankBar, SaveBankAsPutsEverySongPatternIntoTheLabel) {
  FakeHost host;
  RhythmPattern base;
  ASSERT_TRUE(base.LoadById(118));
  RhythmPattern song;
  // Copies the notes but not the id of 118, so the song pattern counts as a new one and has to be
  // written to the user file.
  song.notes = base.notes;
  song.SetName("Verse");
  host.song = {song};
  host.chart = std::vector<RhythmPattern>{};
  host.labelAnswer = 2;
  PatternBankBar bar(host, nullptr, listeners);
  bar.RunCommand(PatternBankBar::kSaveBankAs);
  EXPECT_EQ(bar.bankId(), 2);
  EXPECT_EQ(text("SELECT PName AS V FROM user.Patterns JOIN PatternLabel USING (PatternID) WHERE LabelID=2"), "Verse");
  // Home had 117 and 118 already; the saved "Verse" makes three.
  EXPECT_EQ(bar.list()->count(), 3);
}

TEST_F(BankBar, ViewOptionComesFromTheHostAndGoesBackAfterTheMenu) {
  FakeHost host;
  host.storedView = 2;
  RhythmPattern p118;
  ASSERT_TRUE(p118.LoadById(118));
  host.song = {p118};
  PatternBankBar bar(host, nullptr, listeners);
  EXPECT_EQ(bar.viewOption(), 2);
  EXPECT_EQ(bar.list()->item(0)->text().toStdString(), p118.GetDescription(2));

  // The menu chooses "Te&xture" by the keyboard; the option is stored once the menu has closed.
  bool chosen = false;
  int polls = 0;
  // Held in a std::function so that the lambda can schedule itself again by name. It has to be
  // started before the context menu event is sent, because that call does not return until the
  // menu has closed.
  std::function<void()> poll = [&] {
    // Stops after 100 turns of 20 ms, about two seconds, so the timer does not go on forever.
    if (++polls > 100) return;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The top menu has the list as its parent and the submenu does not, which tells the two stages
    // apart. One turn opens the submenu; a later turn finds it as the active popup and presses
    // Return on the texture entry.
    if (menu && menu->parentWidget() == bar.list()) {
      for (QAction* a : menu->actions())
        if (a->menu()) menu->setActiveAction(a);  // opens "&View by"
    } else if (menu) {
      for (QAction* a : menu->actions())
        if (a->data().toInt() == PatternBankBar::kViewByTexture) menu->setActiveAction(a);
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &key);
      chosen = true;
      return;
    }
    QTimer::singleShot(20, poll);
  };
  QTimer::singleShot(20, poll);
  bar.show();
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), bar.list()->viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(bar.list()->viewport(), &e);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(bar.viewOption(), 3);
  EXPECT_EQ(host.storedView, 3);
  EXPECT_EQ(bar.list()->item(0)->text().toStdString(), p118.GetDescription(3));

  // An unknown stored option falls back to the name.
  host.storedView = 77;
  PatternBankBar other(host, nullptr, listeners);
  // The value 77 read from the host matches no view, so the new bar starts on option 0.
  EXPECT_EQ(other.viewOption(), 0);
}

// The colour at a point of a row painted by the list's delegate.
struct PaintedRow {
  QImage image;
  QColor at(int x) const { return image.pixelColor(x, image.height() / 2); }
};

// Paints one row into an image with a palette of clearly different colours, so a single pixel
// tells which colour the delegate used. The black background belongs to none of them and shows up
// any part left unpainted.
PaintedRow paintRow(QListWidget& list, int row, bool selected, bool focused, int width) {
  QStyleOptionViewItem option;
  option.initFrom(list.viewport());
  // The delegate looks at the option's widget for the focus. A null widget gives the unfocused
  // case without taking the focus away from the list.
  option.widget = focused ? &list : nullptr;
  option.rect = QRect(0, 0, width, 18);
  option.font = list.font();
  option.state = QStyle::State_Enabled;
  if (selected) option.state |= QStyle::State_Selected;
  QPalette pal;
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
  pal.setColor(QPalette::Button, QColor(0, 200, 0));
  option.palette = pal;
  PaintedRow out{QImage(width, 18, QImage::Format_RGB32)};
  out.image.fill(Qt::black);
  QPainter p(&out.image);
  list.itemDelegate()->paint(&p, option, list.model()->index(row, 0));
  return out;
}

TEST_F(BankBar, RowsHighlightTheirTextOnly) {
  FakeHost host;
  RhythmPattern a, b;
  a.SetName("Ab");
  // Sixty wide letters cannot fit in the 120 pixels used for this row below.
  b.SetName(std::string(60, 'W'));
  host.song = {a, b};
  PatternBankBar bar(host, nullptr, listeners);
  QListWidget& list = *bar.list();
  // The delegate asks the view whether it has the focus.
  bar.show();
  bar.activateWindow();
  list.setFocus();
  QApplication::processEvents();
  // Without real focus the focused cases would come out in the button colour, so the test stops
  // here if the window system did not grant it.
  ASSERT_TRUE(list.hasFocus());
  struct Case {
    bool selected, focused;
    QColor nearText, past;
  };
  const QColor red(200, 0, 0), green(0, 200, 0), white(Qt::white);
  const Case cases[] = {
      {true, true, red, white}, {true, false, green, white}, {false, true, white, white}, {false, false, white, white}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.focused);
    // The short name: highlight as wide as the text plus 4, the rest of the row the window colour.
    const PaintedRow row = paintRow(list, 0, c.selected, c.focused, 200);
    // Pixel 1 lies within the highlight of "Ab" and pixel 190 far beyond it. A selected row is red
    // with focus and green without; an unselected row is white at both points.
    EXPECT_EQ(row.at(1), c.nearText);
    EXPECT_EQ(row.at(190), c.past);
  }
  // A name wider than the row: the highlight covers the whole row.
  EXPECT_EQ(paintRow(list, 1, true, true, 120).at(118), red);
}

TEST_F(BankBar, DockedBarDrawsItsGripAndFillsTheDockHeight) {
  FakeHost host;
  QMainWindow frame;
  frame.setCentralWidget(new QWidget);
  // The bar is a local with the frame as its parent, so it must be declared after the frame: it is
  // then destroyed first and leaves the frame's children, and the frame does not try to delete it.
  PatternBankBar bar(host, &frame, listeners);
  frame.addDockWidget(Qt::RightDockWidgetArea, &bar);
  frame.resize(500, 420);
  frame.show();
  QApplication::processEvents();
  QWidget* body = bar.widget();
  EXPECT_GT(bar.height(), 350);  // the whole right side
  // The list starts below the grip and the combo and leaves 4 pixels at the bottom. In a body 400
  // high it runs from 32 for 364 pixels and ends at 396.
  EXPECT_EQ(bar.list()->geometry(), QRect(2, 32, body->width() - 4, body->height() - 36));
  EXPECT_EQ(bar.combo()->width(), body->width() - 4);
  const QImage docked = body->grab().toImage();
  const QColor face = body->palette().color(QPalette::Button);
  // Two raised lines, 3 pixels apart, with the face between them.
  EXPECT_NE(docked.pixelColor(body->width() / 2, 2), face);
  EXPECT_NE(docked.pixelColor(body->width() / 2, 5), face);
  EXPECT_EQ(docked.pixelColor(body->width() / 2, 3), face);

  bar.setFloating(true);
  // Asks for far less than the minimum; the body must still keep the floating size in both
  // directions.
  bar.resize(10, 10);
  QApplication::processEvents();
  EXPECT_GE(body->width(), PatternBankBar::kMinFloatingSize);
  EXPECT_GE(body->height(), PatternBankBar::kMinFloatingSize);
  // The height at which the first grip line was found when docked now shows the plain face: a
  // floating bar draws no grip.
  EXPECT_EQ(body->grab().toImage().pixelColor(body->width() / 2, 2), face);
}

TEST_F(BankBar, OnlyHidingTheBarItselfTellsTheHost) {
  FakeHost host;
  QWidget frame;
  PatternBankBar bar(host, &frame, listeners);
  frame.show();
  QApplication::processEvents();
  // Qt also sends a hide event to a child when its parent is hidden, so the bar must tell that
  // apart from being hidden itself. The host is told about the second case, at the end of the
  // test.
  frame.hide();  // with its frame
  EXPECT_EQ(host.hidden, 0);
  frame.show();
  bar.hide();
  EXPECT_EQ(host.hidden, 1);
}

}  // namespace
}  // namespace zk::accomp::test
