// The toolbar's wrap rule and sizes, and its gripper side.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include "zk/accomp/ui/office_toolbar.h"

namespace zk::accomp::ui {
namespace {

// A row of buttons: widths, 0 for a separator (8 wide), negative for an embedded control's
// placeholder (a separator with a command).
std::vector<ToolButtonInfo> row(std::initializer_list<int> widths) {
  std::vector<ToolButtonInfo> v;
  for (int w : widths) {
    ToolButtonInfo b;
    b.height = 22;
    if (w == 0) {
      b.separator = true;
      b.width = 8;
    } else if (w < 0) {
      b.separator = true;
      b.command = 900;
      b.width = -w;
    } else {
      b.width = w;
      b.command = 1;
    }
    v.push_back(b);
  }
  return v;
}

std::vector<int> ends(const std::vector<ToolButtonInfo>& v) {
  std::vector<int> e;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i].wrap) e.push_back(static_cast<int>(i));
  return e;
}

TEST(ToolbarWrap, RowsBreakAtSeparatorsFirst) {
  struct Case {
    std::vector<ToolButtonInfo> buttons;
    int width;
    int rows;
    std::vector<int> rowEnds;
    QSize size;
  };
  const Case cases[] = {
      // Everything fits.
      {row({23, 23, 0, 23, 23}), 32767, 1, {}, {100, 22}},
      // Too narrow: the separator ends the row, and as a row end it counts 0 wide.
      {row({23, 23, 0, 23, 23}), 60, 2, {2}, {46, 44 + 22}},
      // No separator before the overflow: the button before it ends the row.
      {row({40, 40, 40}), 90, 2, {1}, {80, 44}},
      // Width 0: every button alone (the tallest layout).
      {row({30, 30, 30}), 0, 3, {0, 1}, {30, 66}},
      // The menu bar's text buttons of different widths.
      {row({31, 33, 41, 75, 70, 56, 37}), 150, 3, {2, 4}, {145, 66}},
      // An embedded control's placeholder never ends a row.
      {row({30, -50, 30}), 70, 2, {0}, {80, 44}},
      // A separator after the row start is found looking back from the overflowing button.
      {row({20, 0, 20, 20, 20}), 60, 2, {1}, {60, 44 + 22}},
  };
  for (const Case& c : cases) {
    auto v = c.buttons;
    EXPECT_EQ(WrapToolButtons(v, c.width), c.rows) << c.width;
    EXPECT_EQ(ends(v), c.rowEnds) << c.width;
    EXPECT_EQ(ToolButtonListSize(v), c.size) << c.width;
  }
}

TEST(ToolbarWrap, HiddenButtonsTakeNoPlace) {
  auto v = row({30, 30, 30});
  v[1].hidden = true;
  EXPECT_EQ(WrapToolButtons(v, 65), 1);
  EXPECT_EQ(ToolButtonListSize(v), QSize(60, 22));
  EXPECT_TRUE(ToolButtonRects(v)[1].isNull());
}

TEST(ToolbarWrap, SizingSearchesTheNarrowestLayout) {
  // Horizontal: 150 pixels give two rows; the narrowest width with two rows is taken.
  auto v = row({40, 40, 0, 40, 40});
  const QSize s = SizeToolButtons(v, 150, false);
  EXPECT_EQ(ends(v), (std::vector<int>{2}));
  EXPECT_EQ(s, QSize(80, 66));
  // Vertical: a height of 22 keeps one row; 66 allows the two-row layout.
  auto w = row({40, 40, 0, 40, 40});
  EXPECT_EQ(SizeToolButtons(w, 22, true).height(), 22);
  EXPECT_EQ(SizeToolButtons(w, 66, true).height(), 66);
  // Taller than the tallest layout: every button alone.
  auto x = row({40, 40, 40});
  EXPECT_EQ(SizeToolButtons(x, 1000, true), QSize(40, 66));
}

TEST(ToolbarWrap, DockedVerticalBarStacksItsButtons) {
  QMainWindow w;
  auto* bar = new COfficeToolBar("Main toolbar", 41805, &w);
  for (int i = 0; i < 3; ++i) bar->AddButton(100 + i, QIcon(), QStringLiteral("B%1").arg(i), false);
  bar->AddSeparator();
  bar->AddButton(200, QIcon(), "C", false);
  w.addToolBar(Qt::TopToolBarArea, bar);
  w.show();
  QTest::qWait(10);
  EXPECT_EQ(bar->Button(0)->y(), bar->Button(2)->y());
  w.addToolBar(Qt::LeftToolBarArea, bar);
  QTest::qWait(10);
  EXPECT_LT(bar->Button(0)->y(), bar->Button(1)->y());
  EXPECT_EQ(bar->Button(0)->x(), bar->Button(1)->x());
  EXPECT_EQ(bar->HitTest(bar->Button(1)->geometry().center() + bar->Button(1)->parentWidget()->pos()), 1);
}

}  // namespace
}  // namespace zk::accomp::ui
