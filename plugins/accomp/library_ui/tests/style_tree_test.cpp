// The styles tree control: the filled items, the caption, the selected style, the menu and keys
// with a browser stand-in, and the style chooser combo over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include "../../library/tests/library_fixture.h"
#include "zk/accomp/library_ui/style_tree.h"

namespace zk::accomp {
namespace {

void key(QWidget* w, int k) {
  QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Style rows have kind -1 or a style id and carry their text in the data as well; for grouping
// rows and captions that text stays empty. Every node starts expanded.
StyleTreeNode node(const std::string& text, std::int32_t kind, std::int32_t styleId,
                   std::vector<StyleTreeNode> children = {}, bool bold = false) {
  StyleTreeNode n;
  n.text = text;
  n.data.kind = kind;
  n.data.styleId = styleId;
  n.data.text = kind == -1 || styleId ? text : "";
  n.bold = bold;
  n.expanded = true;
  n.children = std::move(children);
  return n;
}

// Caption; "6/8" over two styles of the fixture library ("Folk Strum" with two kinds); more.
std::vector<StyleTreeNode> nodes() {
  // "Folk Strum" has id 0 itself and its two children carry id 1, whereas "Plain" and "Empty" hold
  // their own ids. Both ways of finding a style are thus covered.
  return {node("<All Styles, by Meter>", -3, 0,
               {node("6/8", 0, 0,
                     {node("Folk Strum", -1, 0, {node("Pop", 6, 1), node("Rock", 6, 1)}, true),
                      node("Plain", -1, 2, {}, true)}),
                node("<any>", 0, 0, {node("Empty", -1, 3, {}, true)})}),
          node("MORE STYLES...", -3, 0, {}, true)};
}

// Records the ids it is asked to edit and only counts refreshes, so the tree keeps its items after
// a command. Setting ok to false plays a cancelled dialog.
struct Browser : StyleBrowser {
  std::vector<std::int32_t> edited;
  int refreshes = 0;
  bool ok = true;
  bool EditStyleProperties(std::int32_t id) override {
    edited.push_back(id);
    return ok;
  }
  void RefreshStyles() override { ++refreshes; }
};

struct MenuTree : StyleTreeCtrl {
  int answer = 0;
  QStringList shown;
  // Answers at once with the preset command instead of waiting for a user. The texts are appended
  // on every call, so shown equals one menu only after the first.
  int ExecMenu(QMenu& menu, const QPoint&) override {
    for (QAction* a : menu.actions()) shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return answer;
  }
};

struct StyleTreeTest : test::PatternLibrary {
  MenuTree tree;
  Browser browser;
  ui::RecordingMessageSink messages;
  ui::MessageSink* previous = nullptr;
  void SetUp() override {
    PatternLibrary::SetUp();
    // The sink lives in this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previous = ui::setMessageSink(&messages);
    tree.resize(300, 400);
    tree.SetNodes(nodes());
  }
  void TearDown() override {
    ui::setMessageSink(previous);
    PatternLibrary::TearDown();
  }
  QTreeWidgetItem* find(const QString& text) {
    // Without MatchRecursive only the top-level items would be searched. If a text occurs more
    // than once, the first match counts.
    auto found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // The condition is joined directly to the table name and must begin with a space.
  int count(const std::string& where) {
    db::Recordset rs(db, "SELECT Count(*) AS V FROM Styles" + where);
    rs.open();
    return static_cast<int>(rs.getLong("V"));
  }
  int styles() { return count(""); }
};

TEST_F(StyleTreeTest, ItemsCarryTheirDataAndTheCaptionStaysOpen) {
  QTreeWidgetItem* caption = tree.topLevelItem(0);
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->isExpanded());
  EXPECT_TRUE(find("Plain")->font(0).bold());
  EXPECT_FALSE(find("6/8")->font(0).bold());
  EXPECT_EQ(StyleTreeCtrl::ItemData(find("Plain"))->styleId, 2);
  tree.collapseItem(caption);
  EXPECT_TRUE(caption->isExpanded());
  // Only the caption refuses to close; a group below it collapses as usual.
  tree.collapseItem(find("6/8"));
  EXPECT_FALSE(find("6/8")->isExpanded());
}

TEST_F(StyleTreeTest, SelectedStyleIdFollowsFirstChildren) {
  struct Case {
    const char* item;
    std::int32_t id;
  } cases[] = {{"<All Styles, by Meter>", 1}, {"6/8", 1}, {"Folk Strum", 1}, {"Plain", 2}, {"MORE STYLES...", -1}};
  for (const auto& c : cases) {
    tree.setCurrentItem(find(c.item));
    EXPECT_EQ(tree.GetSelectedStyleId(), c.id) << c.item;
  }
  tree.setCurrentItem(nullptr);
  EXPECT_EQ(tree.GetSelectedStyleId(), -1);
}

TEST_F(StyleTreeTest, TheQueryFindsItsPathAgain) {
  StyleQuery q;
  tree.setCurrentItem(find("Plain"));
  q.SetPathFromTree(tree, tree.currentItem());
  EXPECT_EQ(q.selectedStyleId, 2);
  // The query remembers a path and not an item, so it can find the row again after the tree has
  // been filled anew.
  tree.setCurrentItem(nullptr);
  tree.SetNodes(nodes());
  q.SelectStoredPath(tree);
  EXPECT_EQ(tree.currentItem(), find("Plain"));
}

TEST_F(StyleTreeTest, DeleteAsksAboutTheStyleItDeletes) {
  // Nothing selected: no question.
  tree.setCurrentItem(nullptr);
  key(&tree, Qt::Key_Delete);
  EXPECT_TRUE(messages.messages().empty());

  // On a grouping item the first style below it is meant, and named.
  tree.SetBrowser(&browser);
  tree.setCurrentItem(find("<any>"));
  // The answer has to be queued before the key, because the question is asked and answered while
  // the event is being sent.
  messages.queueAnswer(ui::Answer::No);
  key(&tree, Qt::Key_Delete);
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].text, "Are you sure you want to delete style 'Empty'?");
  EXPECT_EQ(messages.messages()[0].title, "Confirm Style Delete");
  EXPECT_EQ(styles(), 3);
  EXPECT_EQ(browser.refreshes, 0);

  messages.queueAnswer(ui::Answer::Yes);
  // The grouping row is still current after No, so the same key asks about style 3 again and now
  // deletes it.
  key(&tree, Qt::Key_Delete);
  EXPECT_EQ(styles(), 2);
  EXPECT_EQ(count(" WHERE StyleID=3"), 0);
  EXPECT_EQ(browser.refreshes, 1);
}

TEST_F(StyleTreeTest, MenuCommandsUnderABrowserOnly) {
  // The point is taken once and stays valid because no command in this test refills the tree.
  const QPoint at = tree.visualItemRect(find("Plain")).center();
  auto rightClick = [&](int answer) {
    tree.answer = answer;
    QMouseEvent e(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                  Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &e);
  };
  // Starting on another row proves that the right click itself moves the selection before the menu
  // opens.
  tree.setCurrentItem(find("6/8"));
  rightClick(kCmdStyleProperties);
  EXPECT_EQ(tree.currentItem(), find("Plain"));  // the item under the pointer is selected
  EXPECT_EQ(tree.shown,
            (QStringList{"&New Style", "D&uplicate Style", "&Delete Style", "&Rename Style", "-", "&Properties..."}));
  EXPECT_TRUE(browser.edited.empty());  // no browser: nothing

  tree.SetBrowser(&browser);
  rightClick(kCmdStyleProperties);
  rightClick(kCmdNewStyle);
  browser.ok = false;
  key(&tree, Qt::Key_Insert);
  // Properties passes the id of "Plain", while a new style is announced by id 0, from the menu as
  // well as from the Insert key. Only the first two calls succeed, hence two refreshes.
  EXPECT_EQ(browser.edited, (std::vector<std::int32_t>{2, 0, 0}));
  EXPECT_EQ(browser.refreshes, 2);  // not after Cancel

  browser.ok = true;
  browser.edited.clear();
  rightClick(kCmdDuplicateStyle);
  ASSERT_EQ(browser.edited.size(), 1u);
  // The fixture's ids end at 3, so a larger id shows that the copy was opened for editing and not
  // its source.
  EXPECT_GT(browser.edited[0], 3);
  EXPECT_EQ(styles(), 4);

  // Properties of a caption with no style below: nothing.
  browser.edited.clear();
  tree.setCurrentItem(find("MORE STYLES..."));
  // The command is run directly, since a right click at the stored point would select "Plain"
  // first.
  tree.RunCommand(kCmdStyleProperties);
  EXPECT_TRUE(browser.edited.empty());
}

TEST_F(StyleTreeTest, F2EditsTheLabel) {
  tree.show();
  tree.setCurrentItem(find("Plain"));
  key(&tree, Qt::Key_F2);
  // Either sign of an open editor will do: the tree reports one for the item, or a line edit
  // exists somewhere below the tree.
  EXPECT_TRUE(tree.isPersistentEditorOpen(find("Plain")) || tree.findChild<QLineEdit*>() != nullptr);
}

TEST_F(StyleTreeTest, StyleChooserOverTheTree) {
  QWidget dialog;
  // The combo is declared after its parent and so is destroyed first, which takes it out of the
  // parent's children before the dialog goes.
  auto combo = MakeStyleTreeCombo(&dialog);
  StyleTreeCtrl* list = StyleTreeOf(*combo);
  ASSERT_NE(list, nullptr);
  list->SetNodes(nodes());
  std::vector<int> codes;
  QObject::connect(combo.get(), &shared::CTreeCombo::notify, [&](int c) { codes.push_back(c); });
  // A path below the caption begins with the separator and is found again; the box shows it
  // without the separator.
  QTreeWidgetItem* plain = combo->SelectString(QStringLiteral("\\6/8\\Plain"));
  // Backslashes part the levels, so the slash in "6/8" belongs to the name. The caption itself is
  // not part of the path.
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(StyleTreeCtrl::ItemData(plain)->styleId, 2);
  EXPECT_EQ(combo->GetWindowText(), QStringLiteral("6/8\\Plain"));
  // The tree's Delete key works in the open list.
  combo->ShowDropDown(true);
  messages.queueAnswer(ui::Answer::Yes);
  // This tree has no browser, and the style is deleted all the same; a browser is needed only for
  // the refresh afterwards.
  key(list, Qt::Key_Delete);
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(styles(), 2);
  // Escape puts the saved path back.
  key(list, Qt::Key_Down);
  key(list, Qt::Key_Escape);
  EXPECT_EQ(combo->GetWindowText(), QStringLiteral("6/8\\Plain"));
  // Escape must report the cancel exactly once, however many other codes came before it.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), int(shared::CBN_SELENDCANCEL)), 1);
}

}  // namespace
}  // namespace zk::accomp
