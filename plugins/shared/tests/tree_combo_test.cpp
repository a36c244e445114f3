// The tree combo on its own: paths, navigation, opening and closing, the folder listing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "zk/shared/tree_combo.h"

namespace zk::shared {
namespace {

namespace fs = std::filesystem;

// sendEvent delivers the key before it returns, so a test can check the result on the next line.
// Only the press is sent, without a release.
void key(QWidget* w, int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent e(QEvent::KeyPress, k, m, text);
  QApplication::sendEvent(w, &e);
}

// The delta is the vertical wheel angle, where 120 is one notch and a negative value turns towards
// the user.
void wheel(QWidget* w, int delta) {
  QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// Several passes are made because handling one event can post another.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Runs the event loop until the condition holds or the time is up. The condition is tested once
// more at the end, so a change that arrives with the last events still counts.
bool waitFor(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// A dialog with a placeholder combo between two edits; records the combo's notifications.
struct Host {
  QWidget dialog;
  QLineEdit* before = new QLineEdit(&dialog);
  // The combo takes this widget's place during attach and the dialog then has no QComboBox child
  // left, so the pointer must not be used afterwards.
  QComboBox* placeholder = new QComboBox(&dialog);
  QLineEdit* after = new QLineEdit(&dialog);
  std::vector<int> codes;
  Host() {
    dialog.resize(400, 200);
    before->setGeometry(0, 0, 50, 20);
    // The object name is how CreateFromCombo finds the control by its number. The geometry and the
    // droppedHeight property give the new combo its place and the size of its list.
    placeholder->setObjectName(QStringLiteral("4012"));
    placeholder->setGeometry(60, 10, 240, 22);
    placeholder->setProperty("droppedHeight", 150);
    after->setGeometry(310, 0, 50, 20);
  }
  // A failed assertion only leaves this function, before the connection is made. The lambda keeps
  // a pointer to this host, so the host must outlive the combo's notifications.
  void attach(CTreeCombo& c) {
    ASSERT_TRUE(c.CreateFromCombo(4012, &dialog));
    QObject::connect(&c, &CTreeCombo::notify, [this](int code) { codes.push_back(code); });
    dialog.show();
  }
  int count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

// ---------------------------------------------------------------- styles variant

struct StylesTree : ::testing::Test {
  Host host;
  // Declared after the host so that it is destroyed first, while the dialog and the list of codes
  // still exist.
  CTreeCombo combo;
  void SetUp() override {
    host.attach(combo);
    // The caption root, then two more top-level items.
    combo.AddString(QStringLiteral("All Styles"));
    // A leading separator places the path below the first top-level item, and missing parents are
    // created on the way. The result is All Styles with Pop (Ballad, Dance) and Rock below it,
    // then Favourites with Mine.
    combo.AddString(QStringLiteral("\\Pop\\Ballad"));
    combo.AddString(QStringLiteral("\\Pop\\Dance"));
    combo.AddString(QStringLiteral("\\Rock"));
    combo.AddString(QStringLiteral("Favourites"));
    combo.AddString(QStringLiteral("Favourites\\Mine"));
    // Drops whatever the filling notified, so that each test counts from zero.
    host.codes.clear();
  }
};

TEST_F(StylesTree, TakesThePlaceholdersPlace) {
  EXPECT_EQ(combo.controlId(), 4012);
  EXPECT_EQ(combo.geometry(), QRect(60, 10, 240, 22));
  EXPECT_EQ(combo.GetDroppedWidth(), 240);
  EXPECT_EQ(combo.GetDroppedHeight(), 150);
  // The placeholder must be gone, or two controls would lie on the same spot.
  EXPECT_EQ(host.dialog.findChildren<QComboBox*>().size(), 0);
  CTreeCombo other;
  // A number without a matching control makes the creation fail and return false.
  EXPECT_FALSE(other.CreateFromCombo(9999, &host.dialog));
}

TEST_F(StylesTree, PathsBelowTheCaptionBeginWithTheSeparator) {
  CTreeCombo::Item ballad = combo.FindString(QStringLiteral("\\Pop\\Ballad"));
  ASSERT_NE(ballad, nullptr);
  EXPECT_EQ(ballad->text(0), QStringLiteral("Ballad"));
  EXPECT_EQ(combo.GetItemPath(ballad), QStringLiteral("\\Pop\\Ballad"));
  EXPECT_EQ(combo.GetItemPath(combo.tree()->topLevelItem(0)), QStringLiteral("All Styles"));
  EXPECT_EQ(combo.GetItemPath(combo.FindString(QStringLiteral("Favourites\\Mine"))),
            QStringLiteral("Favourites\\Mine"));
  // Exact match in this variant; an existing path adds nothing.
  EXPECT_EQ(combo.FindString(QStringLiteral("\\pop\\ballad")), nullptr);
  // A duplicate and an empty path both return null, so null does not lead to the existing item.
  // FindString does that.
  EXPECT_EQ(combo.AddString(QStringLiteral("\\Pop\\Ballad")), nullptr);
  EXPECT_EQ(combo.AddString(QString()), nullptr);
  QString text;
  // A null item gives -1 and a valid one gives 0, here and in SetItemData.
  EXPECT_EQ(combo.GetLBText(nullptr, text), -1);
  EXPECT_EQ(combo.GetLBText(ballad, text), 0);
  // The box shows them without it.
  combo.SelectString(QStringLiteral("\\Pop\\Ballad"));
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Pop\\Ballad"));
  EXPECT_EQ(combo.SetItemData(ballad, 77), 0);
  EXPECT_EQ(combo.GetItemData(ballad), 77u);
  EXPECT_EQ(combo.SetItemData(nullptr, 1), -1);
}

// With the list closed, Up and Down move between siblings in this variant. Up from Favourites
// therefore reaches All Styles and not Rock, which stands just above it in the expanded tree. Left
// goes to the parent.
TEST_F(StylesTree, EditKeysNavigate) {
  CTreeCombo::Item favourites = combo.FindString(QStringLiteral("Favourites"));
  combo.SetCurSel(favourites);
  key(combo.edit(), Qt::Key_Home);
  EXPECT_EQ(combo.GetCurSel(), combo.tree()->topLevelItem(0));
  // Down on the last top-level item goes to its first child; on the last child nothing happens.
  combo.SetCurSel(favourites);
  key(combo.edit(), Qt::Key_Down);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Favourites\\Mine"));
  key(combo.edit(), Qt::Key_Down);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Favourites\\Mine"));
  key(combo.edit(), Qt::Key_Left);
  EXPECT_EQ(combo.GetCurSel(), favourites);
  key(combo.edit(), Qt::Key_Up);
  EXPECT_EQ(combo.GetCurSel(), combo.tree()->topLevelItem(0));
  // Typing changes nothing.
  key(combo.edit(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("All Styles"));
  EXPECT_EQ(host.count(CBN_SELCHANGE), 6);
}

TEST_F(StylesTree, OpenBrowseAcceptAndCancel) {
  combo.SelectString(QStringLiteral("\\Pop\\Ballad"));
  host.codes.clear();
  // Enter in the box opens the list.
  key(combo.edit(), Qt::Key_Return);
  settle();
  ASSERT_TRUE(combo.tree()->isVisible());
  EXPECT_EQ(combo.GetDroppedState(), 1);
  EXPECT_EQ(host.count(CBN_DROPDOWN), 1);
  // Each arrow step is a selection change before the accept.
  host.codes.clear();
  // In the open list the arrows follow the visible rows. Selecting Ballad has opened Pop, so the
  // two steps go to Dance and then out of the folder to Rock.
  key(combo.tree(), Qt::Key_Down);
  key(combo.tree(), Qt::Key_Down);
  key(combo.tree(), Qt::Key_Return);
  // Closing may add further codes after the accept, so only a minimum is required. The assertion
  // also protects the three index accesses below.
  ASSERT_GE(host.codes.size(), 3u);
  EXPECT_EQ(host.codes[0], CBN_SELCHANGE);
  EXPECT_EQ(host.codes[1], CBN_SELCHANGE);
  EXPECT_EQ(host.codes[2], CBN_SELENDOK);
  EXPECT_FALSE(combo.tree()->isVisible());
  EXPECT_EQ(combo.GetDroppedState(), 0);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Rock"));

  // Escape restores the selection saved on opening.
  combo.ShowDropDown(true);
  // Pop is still expanded from the first opening, so the row above Rock is Dance. The step moves
  // the selection away from Rock, without which the restore could not be seen.
  key(combo.tree(), Qt::Key_Up);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Pop\\Dance"));
  host.codes.clear();
  key(combo.tree(), Qt::Key_Escape);
  EXPECT_EQ(host.count(CBN_SELENDCANCEL), 1);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Rock"));
  EXPECT_FALSE(combo.tree()->isVisible());
  EXPECT_EQ(combo.dropList()->state, 0);
}

TEST_F(StylesTree, ClosingElsewhereRestoresWhileArmed) {
  combo.SelectString(QStringLiteral("\\Rock"));
  // When the list hides, the combo looks at the cursor position to tell a click on its own button
  // from a click elsewhere. This point is near the corner of the 400 by 200 dialog, well away from
  // the combo, so the close counts as a cancel.
  QCursor::setPos(host.dialog.mapToGlobal(QPoint(390, 190)));
  combo.ShowDropDown(true);
  key(combo.tree(), Qt::Key_Up);
  host.codes.clear();
  combo.tree()->hide();  // an outside click closes the pop-up
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Rock"));
  EXPECT_EQ(host.count(CBN_KILLFOCUS), 1);
  EXPECT_EQ(host.count(CBN_SELENDOK), 0);
  EXPECT_EQ(combo.GetDroppedState(), 0);
}

// The counterpart of the test before: the same hide, but with the cursor over the button, keeps
// the browsed item. The button click must not open the list again either, which is why the
// drop-down count has to stay zero.
TEST_F(StylesTree, ClickOnTheButtonWhileOpenTakesTheItemAndCloses) {
  combo.SelectString(QStringLiteral("\\Rock"));
  combo.ShowDropDown(true);
  // Nothing has expanded Pop here, so the row above Rock is Pop itself and not Dance.
  key(combo.tree(), Qt::Key_Up);
  host.codes.clear();
  QCursor::setPos(combo.button()->mapToGlobal(QPoint(2, 2)));
  // Some platforms ignore setPos. The cursor would then lie elsewhere and the hide would take the
  // restoring path, so the test would fail without saying anything about the combo.
  if (!QRect(combo.button()->mapToGlobal(QPoint(0, 0)), combo.button()->size()).contains(QCursor::pos()))
    GTEST_SKIP() << "the platform does not move the cursor";
  combo.tree()->hide();
  // A reopening could be posted for later, so pending events are handled before the counts are
  // checked.
  settle();
  EXPECT_EQ(host.count(CBN_SELENDOK), 1);
  EXPECT_EQ(host.count(CBN_DROPDOWN), 0);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Pop"));
  EXPECT_EQ(combo.GetDroppedState(), 0);
}

// Tab accepts like Enter and then moves the focus along the dialog's chain. The combo has to hold
// the placeholder's position in that chain, between the two edits, for both directions to arrive
// correctly.
TEST_F(StylesTree, TabTakesTheItemAndMovesOn) {
  combo.SelectString(QStringLiteral("\\Rock"));
  combo.ShowDropDown(true);
  key(combo.tree(), Qt::Key_Up);
  host.codes.clear();
  key(combo.tree(), Qt::Key_Tab);
  EXPECT_EQ(host.count(CBN_SELENDOK), 1);
  // The dialog's own focusWidget is asked because it is known even when the window is not active.
  EXPECT_EQ(host.dialog.focusWidget(), host.after);
  combo.ShowDropDown(true);
  key(combo.tree(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(host.dialog.focusWidget(), host.before);
}

TEST_F(StylesTree, WheelStepsWholeNotches) {
  combo.SetCurSel(combo.tree()->topLevelItem(0));
  // One unit short of a notch must not move the selection.
  wheel(&combo, -119);
  EXPECT_EQ(combo.GetCurSel(), combo.tree()->topLevelItem(0));
  wheel(&combo, -120);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Favourites"));
  // Towards the end fewer steps are taken: the last top-level item goes on to its first child.
  wheel(&combo, -600);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Favourites\\Mine"));
  // Mine has no sibling before it, and the wheel does not climb to the parent.
  wheel(&combo, 120);
  EXPECT_EQ(combo.GetWindowText(), QStringLiteral("Favourites\\Mine"));
}

TEST_F(StylesTree, DeletingTheSelectionMovesTheBox) {
  CTreeCombo::Item rock = combo.SelectString(QStringLiteral("\\Rock"));
  host.codes.clear();
  // The item is destroyed here, so the pointer must not be used again. The box has to move on to
  // something else and may not keep showing the deleted name.
  EXPECT_EQ(combo.DeleteString(rock), 0);
  EXPECT_NE(combo.GetWindowText(), QStringLiteral("Rock"));
  EXPECT_EQ(combo.DeleteString(nullptr), -1);
  // Selecting a path that is not there returns null and also empties the box, so a failed
  // selection is not neutral.
  EXPECT_EQ(combo.SelectString(QStringLiteral("\\Rock")), nullptr);
  EXPECT_EQ(combo.GetWindowText(), QString());
}

TEST_F(StylesTree, ListOpensAboveOrLeftWithoutRoom) {
  const QRect box(combo.mapToGlobal(QPoint(0, 0)), combo.size());
  combo.setScreenSizeForTest(QSize(4000, 4000));
  // With plenty of room the list starts directly below the box and has its width of 240 and height
  // of 150.
  EXPECT_EQ(combo.GetDroppedControlRect(), QRect(box.left(), box.top() + box.height(), 240, 150));
  // Only 100 pixels remain below and to the right, too few for either dimension. The list then
  // ends at the top edge of the box and lines up with its right edge.
  combo.setScreenSizeForTest(QSize(box.left() + 100, box.top() + box.height() + 100));
  EXPECT_EQ(combo.GetDroppedControlRect(), QRect(box.left() + box.width() - 240, box.top() - 150, 240, 150));
}

TEST_F(StylesTree, TheListIsWideEnoughForItsLongestEntry) {
  combo.setScreenSizeForTest(QSize(4000, 4000));
  const QString name = QStringLiteral("Country Waltz with a long name (3/4, Brushes, Finger picked)");
  combo.AddString(QStringLiteral("All Styles\\") + name);
  // Expanding makes the long entry a visible row before the width is measured.
  combo.tree()->expandAll();
  const QRect r = combo.GetDroppedControlRect();
  EXPECT_GT(r.width(), 240);
  // The entry lies one level below its root, so one indentation is added to the width of its text.
  EXPECT_GE(r.width(), combo.tree()->fontMetrics().horizontalAdvance(name) + combo.tree()->indentation());
  // Never wider than the screen.
  combo.setScreenSizeForTest(QSize(300, 4000));
  EXPECT_LE(combo.GetDroppedControlRect().width(), 300);
}

// ---------------------------------------------------------------- folder variant

struct FolderTree : ::testing::Test {
  fs::path root;
  Host host;
  // Created only in make, so that a test can add files to the folder before the first listing.
  std::unique_ptr<CTreeCombo> combo;
  void SetUp() override {
    // The process id and the test name keep parallel runs apart. Leftovers under the same name are
    // removed before the folder is filled.
    root = fs::temp_directory_path() / ("tree_combo_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "Funk" / "Slow");
    fs::create_directories(root / "Empty");
    touch("loop01.tbl");
    touch("loop03.tbl");
    touch("Upper.TBL");
    touch("notes.txt");
    touch("Funk/groove.tbl");
    touch("Funk/Slow/drag.tbl");
    touch("zeta.tbl");
  }
  void TearDown() override {
    // The combo follows changes on disk, so it goes before its folder is deleted.
    combo.reset();
    fs::remove_all(root);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when this
  // returns. The parent folder must already exist.
  void touch(const std::string& rel) { std::ofstream(root / rel) << "x"; }
  void make() {
    combo = std::make_unique<CTreeCombo>(QString::fromStdString(root.string()), QStringLiteral(".tbl"));
    host.attach(*combo);
  }
  QStringList topTexts() const {
    QStringList t;
    for (int i = 0; i < combo->tree()->topLevelItemCount(); ++i) t << combo->tree()->topLevelItem(i)->text(0);
    return t;
  }
};

TEST_F(FolderTree, ListsFoldersAndLoopFilesSorted) {
  make();
  // Empty folders are listed; another extension, or another case of it, is not.
  EXPECT_EQ(topTexts(), (QStringList{"Empty", "Funk", "loop01", "loop03", "zeta"}));
  EXPECT_EQ(combo->FindString(QStringLiteral("funk/slow/DRAG")), nullptr);  // names match exactly
  CTreeCombo::Item drag = combo->FindString(QStringLiteral("Funk/Slow/drag"));
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(combo->GetItemPath(drag), QStringLiteral("Funk/Slow/drag"));
  // The item data tells the kinds apart: 1 for a file, 0 for a folder.
  EXPECT_EQ(combo->GetItemData(drag), 1u);
  EXPECT_EQ(combo->GetItemData(combo->FindString(QStringLiteral("Funk"))), 0u);
}

TEST_F(FolderTree, NewLoopNamesAndPaths) {
  make();
  const QString r = QString::fromStdString(root.string()) + QLatin1Char('/');
  // With nothing selected, the proposed name is the first free number in the root. Files loop01
  // and loop03 exist, so it is loop02.
  EXPECT_EQ(combo->GetSelectedName(), QStringLiteral("loop02"));
  EXPECT_EQ(combo->GetNewFilePath(), r + QStringLiteral("loop02.tbl"));
  // The root path ends with a slash, while the path of a folder below it does not, as the Funk
  // check further down shows. Code that joins a file name has to allow for both.
  EXPECT_EQ(combo->GetSelectedFolderPath(), r);
  combo->SetCurSel(combo->FindString(QStringLiteral("Empty")));
  EXPECT_FALSE(combo->IsFileSelected());
  // A selected folder gives no name of its own, so a new one is proposed. Empty holds no files and
  // numbering starts at 01.
  EXPECT_EQ(combo->GetSelectedName(), QStringLiteral("loop01"));
  EXPECT_EQ(combo->GetNewFilePath(), r + QStringLiteral("Empty/loop01.tbl"));
  EXPECT_EQ(combo->GetSelectedFilePath(), r + QStringLiteral("Empty"));
  combo->SetCurSel(combo->FindString(QStringLiteral("Funk/groove")));
  EXPECT_TRUE(combo->IsFileSelected());
  EXPECT_EQ(combo->GetSelectedName(), QStringLiteral("groove"));
  EXPECT_EQ(combo->GetSelectedFolderPath(), r + QStringLiteral("Funk"));
  EXPECT_EQ(combo->GetSelectedFilePath(), r + QStringLiteral("Funk/groove.tbl"));
  // With a file selected, the new file goes into that file's folder and not under its name.
  EXPECT_EQ(combo->GetNewFilePath(), r + QStringLiteral("Funk/loop01.tbl"));
  combo->SetCurSel(combo->FindString(QStringLiteral("zeta")));
  EXPECT_EQ(combo->GetSelectedFolderPath(), r);
}

TEST_F(FolderTree, AddFileByFullPath) {
  make();
  const QString r = QString::fromStdString(root.string()) + QLatin1Char('/');
  // Null stands for two cases: a path outside the root, and a file that is already listed.
  EXPECT_EQ(combo->AddFileByFullPath(QStringLiteral("/elsewhere/x.tbl")), nullptr);
  EXPECT_EQ(combo->AddFileByFullPath(r + QStringLiteral("Funk/groove.tbl")), nullptr);
  // The file is never created on disk here, so the item comes from the path alone. The missing
  // folders New and Deep are added as folder items on the way.
  CTreeCombo::Item added = combo->AddFileByFullPath(r + QStringLiteral("New/Deep/beat.tbl"));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(combo->GetItemPath(added), QStringLiteral("New/Deep/beat"));
  EXPECT_EQ(combo->GetItemData(added), 1u);
  EXPECT_EQ(combo->GetItemData(added->parent()), 0u);
}

TEST_F(FolderTree, DownSkipsFoldersAcrossSubFolders) {
  make();
  // Pre-order: Empty, Funk, Funk/groove, Funk/Slow, Funk/Slow/drag, loop01, loop03, zeta.
  combo->SetCurSel(combo->FindString(QStringLiteral("Empty")));
  QStringList seen;
  for (int i = 0; i < 6; ++i) {
    key(combo->edit(), Qt::Key_Down);
    seen << combo->GetWindowText();
  }
  // Down stops only on files and enters sub-folders, so Funk and Funk/Slow are passed over. The
  // sixth press finds no later file and stays on zeta.
  EXPECT_EQ(seen, (QStringList{"Funk/groove", "Funk/Slow/drag", "loop01", "loop03", "zeta", "zeta"}));
  key(combo->edit(), Qt::Key_Up);
  key(combo->edit(), Qt::Key_Up);
  key(combo->edit(), Qt::Key_Up);
  EXPECT_EQ(combo->GetWindowText(), QStringLiteral("Funk/Slow/drag"));
  // Only one file comes before drag, so the first notch reaches groove and the other two change
  // nothing.
  wheel(combo.get(), 360);  // three notches away from the user: back, fewer at the start
  EXPECT_EQ(combo->GetWindowText(), QStringLiteral("Funk/groove"));
}

// Keys the combo has no use for must reach the dialog, from the edit as well as from the open
// list. The filter takes S as a shortcut would be taken, and lets Delete pass on unhandled.
TEST_F(FolderTree, KeysItDoesNotUseGoToTheOwner) {
  make();
  struct Owner : QObject {
    std::vector<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::KeyPress) return false;
      const int k = static_cast<QKeyEvent*>(e)->key();
      keys.push_back(k);
      if (k == Qt::Key_S) {
        e->accept();
        return true;
      }
      return false;
    }
  } owner;
  host.dialog.installEventFilter(&owner);
  key(combo->edit(), Qt::Key_Delete);
  combo->ShowDropDown(true);
  key(combo->tree(), Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
  // Comparing the whole list also shows that no key arrives twice on its way through the parents.
  EXPECT_EQ(owner.keys, (std::vector<int>{Qt::Key_Delete, Qt::Key_S}));
  host.dialog.removeEventFilter(&owner);
}

TEST_F(FolderTree, FollowsTheDisk) {
  make();
  combo->SetCurSel(combo->FindString(QStringLiteral("loop03")));
  fs::remove(root / "loop01.tbl");
  fs::create_directories(root / "Latin");
  std::ofstream(root / "Latin" / "samba.tbl") << "x";
  // News from the disk arrives through the event loop, so the test has to run it while it waits.
  // The two changes are awaited separately because they need not show up in the same update.
  ASSERT_TRUE(waitFor([&] { return combo->FindString(QStringLiteral("Latin/samba")) != nullptr; }));
  EXPECT_TRUE(waitFor([&] { return combo->FindString(QStringLiteral("loop01")) == nullptr; }));
  // Untouched items keep their selection.
  EXPECT_EQ(combo->GetWindowText(), QStringLiteral("loop03"));
  // A file that became a folder is replaced.
  fs::remove(root / "zeta.tbl");
  fs::create_directories(root / "zeta.tbl");
  // Refresh lists the folder at once, so no waiting is needed. A folder keeps its full name, which
  // is why zeta.tbl is found while zeta is gone.
  combo->Refresh();
  EXPECT_EQ(combo->FindString(QStringLiteral("zeta")), nullptr);
  EXPECT_NE(combo->FindString(QStringLiteral("zeta.tbl")), nullptr);
}

TEST_F(FolderTree, NamesDifferingInCaseStayApart) {
  touch("Loop01.tbl");
  touch("LOOP02.tbl");
  make();
  const QStringList top = topTexts();
  // The five usual entries plus the two added here.
  EXPECT_EQ(top.size(), 7);
  EXPECT_TRUE(top.contains("loop01") && top.contains("Loop01") && top.contains("LOOP02"))
      << top.join(",").toStdString();
  EXPECT_NE(combo->FindString(QStringLiteral("Loop01")), combo->FindString(QStringLiteral("loop01")));
  // The root matches exactly too; a new loop name still avoids every case of a name.
  QString other = QString::fromStdString(root.string()) + QStringLiteral("/x.tbl");
  // Changes the case of the first character after the leading slash, so the path differs from the
  // root in nothing else.
  other[1] = other[1].isUpper() ? other[1].toLower() : other[1].toUpper();
  EXPECT_EQ(combo->AddFileByFullPath(other), nullptr);
  // Numbers 01 and 03 are taken, and LOOP02 blocks 02 although its case differs, so the first free
  // name is loop04.
  EXPECT_EQ(combo->GetSelectedName(), QStringLiteral("loop04"));
}

TEST_F(FolderTree, LinkedFoldersAreListedNotEntered) {
  // This link leads back to the root that contains it, so following it would never end.
  fs::create_directory_symlink(root, root / "Funk" / "back");
  fs::create_directory_symlink(root / "Funk", root / "Again");
  make();
  CTreeCombo::Item back = combo->FindString(QStringLiteral("Funk/back"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->childCount(), 0);
  CTreeCombo::Item again = combo->FindString(QStringLiteral("Again"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->childCount(), 0);
  // A refresh walks the folders again and must stop at the links as the first listing did.
  combo->Refresh();
  EXPECT_EQ(combo->FindString(QStringLiteral("Funk/back"))->childCount(), 0);
}

TEST_F(FolderTree, AnyBytesInNames) {
  touch("two\nlines.tbl");
  // The separator between folders is the slash in this variant, so a backslash is an ordinary
  // character and the name stays one item.
  touch("back\\slash.tbl");
  // These bytes are not valid UTF-8, so the name cannot be converted to text and back unchanged.
  touch(std::string("bad\xff\xfe.tbl"));
  fs::create_directories(root / "deep");
  fs::path deep = root / "deep";
  for (int i = 0; i < 40; ++i) deep /= "d";
  fs::create_directories(deep);
  make();
  EXPECT_NE(combo->FindString(QStringLiteral("two\nlines")), nullptr);
  EXPECT_NE(combo->FindString(QStringLiteral("back\\slash")), nullptr);
  int depth = 0;
  // Each level holds a single folder, so following the first child measures the depth. There are
  // 40 levels below deep on disk, and the listing has to stop before reaching them all.
  for (CTreeCombo::Item i = combo->FindString(QStringLiteral("deep")); i && i->childCount() > 0; i = i->child(0))
    ++depth;
  EXPECT_LE(depth, 33);
  combo->Refresh();  // a name that does not decode is mended again, nothing more
  EXPECT_NE(combo->FindString(QStringLiteral("zeta")), nullptr);
}

// The working directory belongs to the whole process, so even a brief change during a listing
// could break relative paths in other threads. A second thread polls it while the combo lists and
// refreshes repeatedly.
TEST_F(FolderTree, RefreshNeverChangesTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  std::atomic<bool> stop{false}, changed{false};
  std::thread watch([&] {
    while (!stop) {
      // The overload with an error code does not throw, since an exception leaving the thread
      // would end the process.
      std::error_code ec;
      if (fs::current_path(ec) != before) changed = true;
    }
  });
  make();
  for (int i = 0; i < 20; ++i) {
    // The names run from loop10 to loop29, so finding loop29 at the end shows that the last
    // refresh took effect.
    touch("loop" + std::to_string(10 + i) + ".tbl");
    combo->Refresh();
  }
  stop = true;
  watch.join();
  EXPECT_FALSE(changed);
  EXPECT_NE(combo->FindString(QStringLiteral("loop29")), nullptr);
}

}  // namespace
}  // namespace zk::shared
