// The attribute list editor's control states and results, and the pattern name dialog, over
// copies of the built library files.
#include <gtest/gtest.h>

#include <functional>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QTimer>

#include "../../library/tests/library_fixture.h"
#include "zk/accomp/library_ui/library_dialogs.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/library/library_ops.h"
#include "zk/accomp/library/pattern_bank.h"

namespace zk::accomp::test {
namespace {

// Calls the dialogs' slots and controls directly and compares three things: the result code, the
// list entries and the rows in the database. The fixture starts from two labels, Gig and Home, and
// sets the id counter so that added ids are predictable. Message boxes go to a sink, which
// supplies queued answers and keeps the texts shown. Temporary triggers make single statements
// fail, to show that the list follows the database and not the other way round. The pattern name
// dialog needs no database and is driven by timers inside its modal loop.
class AttributeDialog : public PatternLibraryWithMessages {
 protected:
  void SetUp() override {
    PatternLibraryWithMessages::SetUp();
    // With the counter at 3, the next label added gets id 3, which the result checks rely on. The
    // base SetUp has to run first, as it provides the database.
    db.execute({"UPDATE user.LastIDs SET LastID=3 WHERE TableName='[Labels]'"});
  }
  QListWidgetItem* item(AttributeListDlg& d, const QString& text) {
    auto found = d.list()->findItems(text, Qt::MatchExactly);
    // Null for a missing entry, so tests can check absence as well as presence.
    return found.isEmpty() ? nullptr : found.front();
  }
  std::int64_t labels() {
    db::Recordset rs(db, "SELECT Count(*) AS N FROM Labels");
    rs.open();
    return rs.getLong("N");
  }
};

TEST_F(AttributeDialog, TextsOfTheAttribute) {
  AttributeListDlg meters(0);
  EXPECT_EQ(meters.windowTitle(), "Meters");
  EXPECT_EQ(meters.addButton()->text(), "Add Meter");
  EXPECT_EQ(meters.edit()->text(), "New Meter");
  // The doubled ampersand is Qt's escape: the button shows "Add & OK" and gets no shortcut key
  // from it.
  EXPECT_EQ(meters.okButton()->text(), "Add && OK");
  EXPECT_NE(item(meters, "6/8"), nullptr);
  AttributeListDlg patches(9);
  EXPECT_EQ(patches.windowTitle(), "Patches");
  AttributeListDlg banks(7);
  EXPECT_EQ(banks.windowTitle(), "Banks");
  EXPECT_EQ(banks.list()->count(), 2);
}

TEST_F(AttributeDialog, ControlStates) {
  struct Case {
    const char* select;  // entry chosen first, or null
    const char* text;    // then typed
    bool okEnabled;
    const char* okText;
    bool add, rename, del;
  } cases[] = {
      {nullptr, "", false, "OK", false, false, false},
      {nullptr, "Festival", true, "Add && OK", true, false, false},
      {nullptr, "Gig", true, "OK", false, false, true},
      {"Home", "", false, "OK", false, true, true},  // Rename then does nothing
      {"Home", "Festival", true, "Add && OK", true, true, true},
      {"Home", "Gig", true, "OK", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.select ? c.select : "-") + " / " + c.text);
    AttributeListDlg d(7);
    // Select first, type second: the typed text may move the selection, as in the Home / Gig case.
    if (c.select) d.list()->setCurrentItem(item(d, c.select));
    d.edit()->setText(c.text);
    EXPECT_EQ(d.okButton()->isEnabled(), c.okEnabled);
    EXPECT_EQ(d.okButton()->text(), c.okText);
    EXPECT_EQ(d.addButton()->isEnabled(), c.add);
    EXPECT_EQ(d.renameButton()->isEnabled(), c.rename);
    EXPECT_EQ(d.deleteButton()->isEnabled(), c.del);
    if (std::string(c.text) == "Gig") EXPECT_EQ(d.list()->currentItem()->text(), "Gig");
  }
}

TEST_F(AttributeDialog, ResultsOfOkAddAndCancel) {
  {
    AttributeListDlg d(7);
    d.edit()->setText("Home");
    d.accept();
    // An existing name yields its id, 2 for Home, and adds no row.
    EXPECT_EQ(d.result(), 2);
    EXPECT_EQ(labels(), 2);
  }
  {
    AttributeListDlg d(7);
    d.edit()->setText("Festival");
    d.accept();
    EXPECT_EQ(d.result(), 3);
    EXPECT_EQ(labels(), 3);
  }
  {
    AttributeListDlg d(7);
    d.edit()->clear();
    d.onAdd();  // the default text
    EXPECT_NE(item(d, "New Bank"), nullptr);
    // Cancel cannot undo the added bank, so the result is -2, telling the caller that the list
    // changed; -1 below means nothing did.
    d.reject();
    EXPECT_EQ(d.result(), -2);
  }
  {
    AttributeListDlg d(7);
    d.reject();
    EXPECT_EQ(d.result(), -1);
  }
  {
    AttributeListDlg d(7);
    d.edit()->clear();
    d.accept();  // empty: stays open
    EXPECT_EQ(d.result(), -1);
  }
}

TEST_F(AttributeDialog, RenameAndDeleteChangeTheListOnlyAfterTheDatabase) {
  AttributeListDlg d(7);
  d.list()->setCurrentItem(item(d, "Home"));
  d.edit()->setText("House");
  d.onRename();
  EXPECT_NE(item(d, "House"), nullptr);
  // The result already reports the change while the dialog is still open.
  EXPECT_EQ(d.result(), -2);
  {
    db::Recordset rs(db, "SELECT Label FROM Labels WHERE LabelID=2");
    rs.open();
    EXPECT_EQ(rs.getText("Label"), "House");
  }
  // A failing delete keeps the entry.
  db.execute({"CREATE TEMP TRIGGER keep BEFORE DELETE ON Labels BEGIN SELECT RAISE(ABORT, 'injected'); END"});
  d.list()->setCurrentItem(item(d, "Gig"));
  // The answer must be queued before the call that asks the question.
  sink.queueAnswer(ui::Answer::Yes);
  d.onDelete();
  // The question comes first, then at least one message about the failed delete.
  ASSERT_GE(sink.texts().size(), 2u);
  EXPECT_EQ(sink.texts()[0], "Are you sure you want to delete \"Gig\" Bank?");
  EXPECT_NE(item(d, "Gig"), nullptr);
  db.execute({"DROP TRIGGER temp.keep"});
  sink.queueAnswer(ui::Answer::Yes);
  d.onDelete();
  EXPECT_EQ(item(d, "Gig"), nullptr);
  EXPECT_TRUE(d.edit()->text().isEmpty());
  EXPECT_EQ(labels(), 1);
  // OK with a new text whose row cannot be added: no id, no entry, still open.
  db.execute({"CREATE TEMP TRIGGER noadd BEFORE INSERT ON Labels BEGIN SELECT RAISE(ABORT, 'injected'); END"});
  AttributeListDlg e(7);
  e.edit()->setText("Festival");
  e.accept();
  EXPECT_EQ(e.result(), -1);
  EXPECT_EQ(item(e, "Festival"), nullptr);
}

// A bank name longer than the bank box reads is refused aloud by every step that names a bank,
// and the dialog stays open; the longest one is taken.
TEST_F(AttributeDialog, BankNamesLongerThanTheBankBoxReadsAreRefusedAloud) {
  const QString longest(kMaxBankNameLength, QLatin1Char('a'));
  const QString over = longest + QLatin1Char('b');
  const std::function<void(AttributeListDlg&)> steps[] = {
      [](AttributeListDlg& d) { d.onAdd(); },
      [](AttributeListDlg& d) { d.accept(); },
      [&](AttributeListDlg& d) {
        d.list()->setCurrentItem(item(d, "Home"));
        // Typed again after selecting, because Rename needs both a chosen entry and the new text.
        d.edit()->setText(over);
        d.onRename();
      },
  };
  for (const auto& step : steps) {
    // Cleared for each step, so the single message counted below belongs to this step.
    sink.clear();
    AttributeListDlg d(7);
    d.edit()->setText(over);
    step(d);
    EXPECT_EQ(labels(), 2);
    EXPECT_NE(item(d, "Home"), nullptr);
    EXPECT_EQ(d.result(), -1);
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].title, kAppName);
    EXPECT_EQ(sink.messages()[0].text, "Please enter a name of at most 20 characters.");
  }
  sink.clear();
  AttributeListDlg d(7);
  d.edit()->setText(longest);
  d.accept();
  // Two original labels plus this one, at exactly the longest length.
  EXPECT_EQ(labels(), 3);
  EXPECT_TRUE(sink.messages().empty());
}

TEST(PatternNameDialogTest, ShowsTheProposalSelectedAndReturnsTheText) {
  PatternNameDialog d("New Pattern Name");
  d.text = "Strum8";
  EXPECT_EQ(d.windowTitle(), "New Pattern Name");
  EXPECT_EQ(d.edit()->objectName(), "40181");
  // A zero timer fires once exec() runs its event loop, so the lambda sees the opened dialog and
  // can close it; without it exec() would block.
  QTimer::singleShot(0, &d, [&] {
    EXPECT_EQ(d.edit()->selectedText(), "Strum8");
    d.edit()->setText("my new-pat");
    d.accept();
  });
  // accept() of QDialog does not copy; the OK button does.
  d.exec();
  QTimer::singleShot(0, &d, [&] {
    d.edit()->setText("Ballad1");
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(d.text, "Ballad1");
}

}  // namespace
}  // namespace zk::accomp::test
