// The "Rhythm Library" page over a small library: the grouping it hands the query, its restore from
// the query, the group-by menu, the pattern fill, stepping, the memo, "MORE STYLES...", the strip
// and the audition source it leaves behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include "../../library/tests/library_fixture.h"
#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library_ui/pat_lib_form.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/library_ui/style_properties.h"
#include "zk/accomp/library_ui/style_tree.h"
#include "zk/accomp/ui/library_form_flag.h"
#include "zk/shared/tree_combo.h"

namespace zk::accomp::test {
namespace {

// Opens the library page against a recording host and a small database, then checks the query, the
// pattern rows, the memo and the strip that result. The page publishes its pattern, query
// included, into the host's library field, and most checks read it back from there. Choosing a
// style merely starts a fill that advances by timer ticks, so tests pump it with fill() before
// looking at rows. The group-by menu and message boxes are replaced by a callback and a recorder,
// so nothing waits for input.
class PlainSet final : public CParamSet {
 public:
  PlainSet() : CParamSet(CParamRegistry::Instance(), nullptr) { ResetAll(); }

 protected:
  void OnParamChanged(std::int32_t) override {}
};

// Records what the page asks of its host. The guitar, the displays and the strip core are null, so
// the page has to work without them.
struct FakeHost : PatLibHost {
  PlainSet set;
  RhythmPattern library;
  std::int32_t source = 0;
  int publishes = 0, restarts = 0;
  CPatLibForm* form = nullptr;
  std::vector<std::int32_t> placed;
  bool hasChart = true;

  CParamSet& Params() override { return set; }
  const ui::IGuitarCurves* Guitar() const override { return nullptr; }
  ui::DisplaySlots* Displays() override { return nullptr; }
  void RealTimeInput(std::uint8_t, std::uint8_t, std::uint8_t) override {}
  RhythmPattern LibraryPattern() override { return library; }
  // The copy kept here is what LibraryPattern() hands back next. The counter also shows a publish
  // that leaves the content as it was, which comparing patterns would miss.
  void PublishLibraryPattern(const RhythmPattern& p) override {
    library = p;
    ++publishes;
  }
  std::int32_t AuditionSource() override { return source; }
  // Calls back into the page so that its strip shows the new source at once. The pointer is null
  // before a page registers and after it closes, hence the check.
  void SetAuditionSource(std::int32_t s) override {
    source = s;
    if (form) form->RefreshStripState();
  }
  void RestartHostPlayback() override { ++restarts; }
  void SetLibraryForm(CPatLibForm* f) override { form = f; }
  PatternStripCore* StripCore() override { return nullptr; }
  // Keeps the id alone, which is enough to tell which pattern was placed and how often. With
  // hasChart false the call fails and records nothing.
  bool SetPatternAtCursor(const RhythmPattern& p) override {
    if (!hasChart) return false;
    placed.push_back(p.GetPatternId());
    return true;
  }
};

class TestForm : public CPatLibForm {
 public:
  using CPatLibForm::CPatLibForm;
  // Receives the menu as the page built it and returns the chosen command id. The default returns
  // 0, which stands for a menu closed without a choice.
  std::function<int(QMenu&)> menu = [](QMenu&) { return 0; };

 protected:
  int ExecGroupByMenu(QMenu& m, const QPoint&) override { return menu(m); }
};

// Depth-first search with its own stack. Items are taken from the back, so of two top-level items
// the second and its children are searched before the first; a condition that fits several items
// does not give the topmost one.
QTreeWidgetItem* findItem(QTreeWidget* tree, const std::function<bool(QTreeWidgetItem*)>& match) {
  std::vector<QTreeWidgetItem*> todo;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) todo.push_back(tree->topLevelItem(i));
  while (!todo.empty()) {
    QTreeWidgetItem* item = todo.back();
    todo.pop_back();
    if (match(item)) return item;
    for (int i = 0; i < item->childCount(); ++i) todo.push_back(item->child(i));
  }
  return nullptr;
}

class PatLibFormTest : public PatternLibrary {
 protected:
  // The base fixture goes first because the inserts need its database. The displaced sink is kept
  // so that TearDown can put it back.
  void SetUp() override {
    PatternLibrary::SetUp();
    previous = zk::ui::setMessageSink(&messages);
    // Style 4 with an ampersand and a demo song; style 2 has none.
    db.execute({"INSERT INTO Songs(SongID, SongName) VALUES (7, 'Night Ride')"});
    db.execute(
        {"INSERT INTO Styles(StyleID, Name, SongID, Tempo, Comment) VALUES (4, 'Rock & Roll', 7, 120, 'Loud.')"});
    db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, 4, 'Drive', ?, 1)",
                {db::Value(std::int64_t{130}), db::Value(patternData(4, 240))}});
  }
  // Undoes SetUp in reverse. The form goes first because closing it still calls the host, and the
  // recorder is unhooked before it is destroyed along with the fixture.
  void TearDown() override {
    form.reset();
    zk::ui::setMessageSink(previous);
    PatternLibrary::TearDown();
  }
  // The assignment builds the new form before it destroys an old one, so a test that opens twice
  // calls form.reset() in between to keep the two from overlapping.
  TestForm& open() {
    form = std::make_unique<TestForm>(kPageRhythmLibrary, host);
    form->Create(0);
    form->OnInitialUpdate();
    return *form;
  }
  // Stops after 100 ticks, so a fill that never ends shows up as a failed check and not as a
  // hanging test.
  void fill() {
    for (int i = 0; i < 100 && form->IsFilling(); ++i) form->OnFillTimer();
  }
  StyleTreeCtrl* tree() { return StyleTreeOf(*form->StyleCombo()); }
  QTreeWidgetItem* styleItem(std::int32_t styleId) {
    return findItem(tree(), [&](QTreeWidgetItem* i) {
      const StyleTreeItem* d = StyleTreeCtrl::ItemData(i);
      return d && d->kind == -1 && d->styleId == styleId;
    });
  }
  // A style chosen in the tree, its patterns filled.
  void chooseStyle(std::int32_t styleId) {
    QTreeWidgetItem* item = styleItem(styleId);
    // A fatal assertion leaves this helper but not the test that called it. It also keeps a null
    // item from reaching SetCurSel.
    ASSERT_NE(item, nullptr) << styleId;
    form->StyleCombo()->SetCurSel(item);
    fill();
  }
  std::vector<QString> rowIds() {
    std::vector<QString> ids = form->PatternCombo()->columnTexts(0);
    return ids;
  }

  FakeHost host;
  MessageRecorder messages;
  zk::ui::MessageSink* previous = nullptr;
  std::unique_ptr<TestForm> form;
};

// The expected order is the filters that are set, then the chosen groupings, then the fixed levels
// 0, 2, 1, 4. In these cases n counts the levels before the fixed ones, and depth is n less one
// when there is a grouping and n itself otherwise: three filters and one grouping give n = 4 and
// depth = 3.
TEST(CompactStyleGrouping, FiltersAndGroupingsComeBeforeTheFixedLevels) {
  constexpr std::int32_t A = AnyValue;
  struct Case {
    std::array<std::int32_t, 4> filters;  // meter, feel, texture, tempo
    std::int32_t first, second;
    // The two lists run in parallel: a filter level carries its value in choices, and the other
    // levels carry AnyValue.
    std::vector<std::int32_t> attributes, choices;
    std::int32_t n, depth;
  } cases[] = {
      {{A, A, A, A}, -1, -1, {0, 2, 1, 4}, {A, A, A, A}, 0, 0},
      {{5, A, A, A}, -1, -1, {0, 0, 2, 1, 4}, {5, A, A, A, A}, 1, 1},
      {{A, A, A, A}, 6, 1, {6, 1, 0, 2, 1, 4}, {A, A, A, A, A, A}, 2, 1},
      {{A, 3, 2, 9}, 4, -1, {1, 2, 3, 4, 0, 2, 1, 4}, {3, 2, 9, A, A, A, A, A}, 4, 3},
      {{A, A, A, A}, -1, 9, {9, 0, 2, 1, 4}, {A, A, A, A, A}, 1, 0},
  };
  for (const auto& c : cases) {
    const StyleGrouping g = CompactStyleGrouping(c.filters, c.first, c.second);
    EXPECT_EQ(g.attributes, c.attributes) << c.first << " " << c.second;
    EXPECT_EQ(g.choices, c.choices);
    EXPECT_EQ(g.n, c.n);
    EXPECT_EQ(g.depth, c.depth);
  }
}

TEST_F(PatLibFormTest, OpensAuditioningTheLibraryAndRestoresTheQuery) {
  // A query a previous page left: filters off with feel 901 kept, grouped by kind, then feel.
  const std::int32_t attrs[] = {1, 6, 1, 0, 2, 1, 4};
  const std::int32_t choices[] = {901, AnyValue, AnyValue, AnyValue, AnyValue, AnyValue, AnyValue};
  // Feel 901 and the groupings 6 and 1 are the three levels before the fixed four, so n is 3 and
  // depth, with groupings present, is 2.
  host.library.query.SetGrouping("Folk", 3, 2, attrs, choices, 7, true);
  host.library.query.patternId = 118;
  // Checked before opening, so that the flag seen below comes from this form and not from one left
  // by another test.
  ASSERT_FALSE(ui::LibraryFormExists());

  TestForm& f = open();
  EXPECT_TRUE(CPatLibForm::Exists());
  EXPECT_EQ(host.source, 1);
  EXPECT_EQ(host.form, &f);
  EXPECT_TRUE(f.Strip()->IsActive());
  EXPECT_FALSE(f.FilterSwitch()->isChecked());
  EXPECT_FALSE(f.FilterCombo(CPatLibForm::kFeelCombo)->isEnabled());
  EXPECT_FALSE(f.NameFilter()->isEnabled());
  // The combo is disabled yet still holds 901: a switched-off filter stays visible although it is
  // not applied.
  EXPECT_EQ(f.FilterCombo(CPatLibForm::kFeelCombo)->currentData().toInt(), 901);
  EXPECT_EQ(f.FilterCombo(CPatLibForm::kMeterCombo)->currentIndex(), 0);
  EXPECT_EQ(f.FilterCombo(CPatLibForm::kMeterCombo)->currentText(), "any");
  EXPECT_EQ(f.FirstGrouping(), 6);
  EXPECT_EQ(f.SecondGrouping(), 1);
  EXPECT_EQ(f.NameFilter()->text(), "Folk");
  EXPECT_EQ(f.CurrentPatternId(), 118);

  // The fill puts the kept pattern in first and selects it.
  f.StyleCombo()->SetCurSel(styleItem(1));
  fill();
  EXPECT_EQ(f.CurrentPatternId(), 118);
  EXPECT_EQ(f.PatternCombo()->GetColumnText(0), "118");
  // The kept pattern is put in first, but the counter goes by its place in the finished list 117,
  // 118, where it is the second row.
  EXPECT_EQ(f.Counter()->text(), "#2 of 2");
  EXPECT_EQ(host.library.GetPatternId(), 118);
  EXPECT_EQ(host.library.query.patternId, 118);

  form.reset();
  EXPECT_FALSE(ui::LibraryFormExists());
}

TEST_F(PatLibFormTest, NoFiltersAndNoGroupingsLeaveOnlyTheFixedLevels) {
  TestForm& f = open();
  ASSERT_EQ(f.FirstGrouping(), -1);
  ASSERT_EQ(f.SecondGrouping(), -1);
  const StyleQuery& q = host.library.query;
  // G = D = 0: the styles level first, nothing expanded, meter, texture, feel, volume below it.
  EXPECT_EQ(q.styleLevel, 0);
  EXPECT_EQ(q.expandLevel, 0);
  for (std::int32_t v : q.filterValue) EXPECT_EQ(v, AnyValue);
  EXPECT_FALSE(q.filtersOff);
  EXPECT_EQ(q.nameFilter, "");
}

TEST_F(PatLibFormTest, GroupByMenuListsTheGroupableAttributesAndNoGroupingKeepsTheSecond) {
  const std::int32_t attrs[] = {6, 1, 0, 2, 1, 4};
  const std::int32_t choices[] = {AnyValue, AnyValue, AnyValue, AnyValue, AnyValue, AnyValue};
  host.library.query.SetGrouping("", 2, 1, attrs, choices, 6, false);
  TestForm& f = open();
  ASSERT_EQ(f.FirstGrouping(), 6);
  ASSERT_EQ(f.SecondGrouping(), 1);

  QStringList texts, checked;
  f.menu = [&](QMenu& m) {
    for (QAction* a : m.actions()) {
      if (a->isSeparator()) continue;
      texts << a->text();
      if (a->isChecked()) checked << a->text();
    }
    EXPECT_EQ(m.defaultAction()->text(), "Group by");
    // The offset from kGroupByBase is the attribute number itself, so + 4 makes attribute 4 the
    // first grouping.
    return CPatLibForm::kGroupByBase + 4;
  };
  f.OnGroupByButton();
  EXPECT_EQ(texts, (QStringList{"Group by", "Meter", "Feel", "Texture", "Volume", "Kind", "Patch", "No grouping"}));
  // The menu ticks the first grouping, attribute 6 at that moment. The second one, Feel, is set as
  // well but gets no tick.
  EXPECT_EQ(checked, QStringList{"Kind"});
  EXPECT_EQ(f.FirstGrouping(), 4);
  EXPECT_EQ(host.library.query.groupOrder.front(), 4);

  f.menu = [](QMenu&) { return CPatLibForm::kGroupByNone; };
  f.OnGroupByButton();
  EXPECT_EQ(f.FirstGrouping(), -1);
  EXPECT_EQ(f.SecondGrouping(), 1);
  // The second grouping moves to the front of the query's order, yet the page still holds it as
  // the second and reports no first.
  EXPECT_EQ(host.library.query.groupOrder.front(), 1);

  // Nothing chosen: nothing changes.
  const StyleQuery before = host.library.query;
  f.menu = [](QMenu&) { return 0; };
  f.OnGroupByButton();
  EXPECT_EQ(host.library.query, before);
}

TEST_F(PatLibFormTest, FillsInSlicesAndStepsWrapAround) {
  TestForm& f = open();
  QTreeWidgetItem* item = styleItem(1);
  ASSERT_NE(item, nullptr);
  f.StyleCombo()->SetCurSel(item);
  ASSERT_TRUE(f.IsFilling());
  EXPECT_EQ(f.Counter()->text(), "");
  f.OnFillTimer();
  // Both rows arrive with the first tick. fill() then runs until the page reports the end, whether
  // or not that takes another tick.
  EXPECT_EQ(f.RowsFilled(), 2);
  fill();
  EXPECT_FALSE(f.IsFilling());
  // No kept pattern: the first row becomes the current one.
  EXPECT_EQ(rowIds(), (std::vector<QString>{"117", "118"}));
  EXPECT_EQ(f.CurrentPatternId(), 117);
  EXPECT_EQ(host.library.GetPatternId(), 117);

  struct Step {
    int from, direction, to;
  } steps[] = {{-1, 1, 0}, {-1, -1, 1}, {-1, 0, 1}, {1, 1, 0}, {0, -1, 1}, {1, -1, 0}, {0, 0, 0}};
  // With two rows, a step from no row (-1) goes forwards to row 0 and backwards to row 1, and a
  // step of 0 also lands on row 1. From a real row it wraps: row 1 plus 1 gives row 0, and row 0
  // minus 1 gives row 1.
  for (const auto& s : steps) {
    f.PatternCombo()->setCurrentIndex(s.from);
    f.StepPattern(s.direction);
    EXPECT_EQ(f.PatternCombo()->currentIndex(), s.to) << s.from << " " << s.direction;
    EXPECT_EQ(f.CurrentPatternId(), s.to == 0 ? 117 : 118);
    EXPECT_EQ(f.Counter()->text(), QStringLiteral("#%1 of 2").arg(s.to + 1));
  }
  // Playback restarts only while the page's pattern is the one auditioned.
  EXPECT_GT(host.restarts, 0);
  const int restarts = host.restarts;
  // Written straight to the field, without the setter's callback, so the page has to ask the host
  // for the source when it steps.
  host.source = 2;
  f.StepPattern(1);
  EXPECT_EQ(host.restarts, restarts);
}

TEST_F(PatLibFormTest, MemoShowsTheStyleWithItsAmpersandAndTheDemoSong) {
  TestForm& f = open();
  chooseStyle(4);
  EXPECT_EQ(f.CurrentPatternId(), 130);
  EXPECT_EQ(f.MemoLabel()->text(), "Memo: Rock && Roll");
  EXPECT_EQ(f.MemoLabel()->buddy(), f.Memo());  // so the label shows "&&" as "&"
  EXPECT_EQ(f.Memo()->toPlainText(), "Loud.");
  EXPECT_EQ(f.DemoSong()->currentSong(), 7);
  EXPECT_EQ(f.DemoSong()->text(), "Night Ride");

  chooseStyle(2);
  ASSERT_GE(f.PatternCombo()->currentIndex(), 0);
  EXPECT_EQ(f.MemoLabel()->text(), "Memo: Plain");
  // Style 2 has no demo song, so song 7 of the style before must not linger. Song id 0 goes with
  // the placeholder text.
  EXPECT_EQ(f.DemoSong()->currentSong(), 0);
  EXPECT_EQ(f.DemoSong()->text(), "<no demo song>");

  // No row: no pattern, an empty memo.
  f.PatternCombo()->setCurrentIndex(-1);
  f.OnPatternChanged();
  EXPECT_EQ(f.CurrentPatternId(), -1);
  EXPECT_EQ(f.MemoLabel()->text(), "Memo:");
  EXPECT_EQ(f.Memo()->toPlainText(), "");
  // Without a current row the counter drops the position and gives the number of rows alone.
  EXPECT_EQ(f.Counter()->text(), "2");
}

TEST_F(PatLibFormTest, ANameWithNoMatchEmptiesTheMemoTheStripAndTheDemoSong) {
  TestForm& f = open();
  chooseStyle(4);
  ASSERT_EQ(f.DemoSong()->currentSong(), 7);
  ASSERT_TRUE(f.Strip()->ShowsPattern());

  // Makes sure the filters are on, because the name filter is disabled while they are off.
  f.FilterSwitch()->setChecked(true);
  f.NameFilter()->setText(QStringLiteral("no such style"));
  f.OnNameFilterChanged();
  fill();
  EXPECT_EQ(f.PatternCombo()->count(), 0);
  EXPECT_EQ(f.CurrentPatternId(), -1);
  EXPECT_EQ(f.MemoLabel()->text(), "Memo:");
  EXPECT_EQ(f.Memo()->toPlainText(), "");
  EXPECT_EQ(f.DemoSong()->currentSong(), 0);
  EXPECT_EQ(f.DemoSong()->text(), "<no demo song>");
  EXPECT_FALSE(f.Strip()->ShowsPattern());

  // A match again brings them back.
  f.NameFilter()->setText(QString());
  f.OnNameFilterChanged();
  fill();
  chooseStyle(4);
  EXPECT_EQ(f.Memo()->toPlainText(), "Loud.");
  EXPECT_EQ(f.DemoSong()->currentSong(), 7);
  EXPECT_TRUE(f.Strip()->ShowsPattern());
}

TEST_F(PatLibFormTest, MoreStylesExplainsAndChangesNeitherQueryNorList) {
  TestForm& f = open();
  chooseStyle(1);
  const StyleQuery before = host.library.query;
  // A publish of an unchanged pattern would escape the comparison of queries, so the number of
  // publishes is compared too.
  const int publishes = host.publishes;
  const auto rows = rowIds();
  QTreeWidgetItem* more = findItem(tree(), [](QTreeWidgetItem* i) {
    const StyleTreeItem* d = StyleTreeCtrl::ItemData(i);
    return d && d->kind == -3 && d->value == 1;
  });
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(0), "MORE STYLES...");
  f.StyleCombo()->SetCurSel(more);
  EXPECT_FALSE(f.IsFilling());
  // If the click had started a fill after all, pumping it here would make the change visible in
  // the rows.
  fill();
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0],
            "Further style sets are installed as a styles database; the registry value StylesDB of the plug-in names "
            "its file.");
  EXPECT_EQ(host.library.query, before);
  EXPECT_EQ(host.publishes, publishes);
  EXPECT_EQ(rowIds(), rows);
  EXPECT_EQ(f.StyleCombo()->GetCurSel(), tree()->topLevelItem(0));
}

TEST_F(PatLibFormTest, StripClicksAuditionAndDoubleClicksPlaceThePattern) {
  TestForm& f = open();
  // Goes through the host's setter, which makes the page refresh; otherwise the strip would still
  // show itself as active.
  host.SetAuditionSource(kAuditionProperties);
  EXPECT_FALSE(f.Strip()->IsActive());
  f.OnStripClicked();
  EXPECT_EQ(host.source, kAuditionLibrary);
  EXPECT_TRUE(f.Strip()->IsActive());

  chooseStyle(1);
  f.OnStripDoubleClicked();
  EXPECT_EQ(host.placed, std::vector<std::int32_t>{117});
  f.PatternCombo()->setCurrentIndex(-1);
  f.OnStripDoubleClicked();
  // Still one entry: without a current row a double click has no pattern to place.
  EXPECT_EQ(host.placed.size(), 1u);

  // Arrow keys on the strip move the row, and the pattern follows.
  f.PatternCombo()->setCurrentIndex(0);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(f.Strip(), &down);
  EXPECT_EQ(f.PatternCombo()->currentIndex(), 1);
  EXPECT_EQ(host.library.GetPatternId(), 118);
  // The arrow key stops at the last row, unlike StepPattern, which would go on from row 1 to row
  // 0.
  QApplication::sendEvent(f.Strip(), &down);
  EXPECT_EQ(f.PatternCombo()->currentIndex(), 1);
  QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
  QApplication::sendEvent(f.Strip(), &home);
  EXPECT_EQ(host.library.GetPatternId(), 117);
}

TEST_F(PatLibFormTest, ClosingGivesTheAuditionBackToTheSong) {
  // Closing hands playback back to the song from either source, the page's own pattern or the
  // properties.
  for (std::int32_t source : {kAuditionLibrary, kAuditionProperties}) {
    open();
    host.SetAuditionSource(source);
    form.reset();
    EXPECT_EQ(host.source, kAuditionSong) << source;
    EXPECT_EQ(host.form, nullptr);
  }
}

TEST_F(PatLibFormTest, ADatabaseErrorStopsTheFillAndIsReported) {
  TestForm& f = open();
  f.StyleCombo()->SetCurSel(styleItem(1));
  ASSERT_TRUE(f.IsFilling());
  // Dropped after the fill has begun but before its first tick, so the error arises inside the
  // timer handler and not while the style is being chosen.
  db.execute({"DROP TABLE main.Patterns"});
  f.OnFillTimer();
  EXPECT_FALSE(f.IsFilling());
  ASSERT_FALSE(messages.texts.empty());
  EXPECT_EQ(f.PatternCombo()->count(), 0);
}

}  // namespace
}  // namespace zk::accomp::test
