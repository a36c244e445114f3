// The full pattern library page over a copy of the built library files with a small library of
// its own and a stand-in core.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSlider>
#include <QCheckBox>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../library/tests/library_fixture.h"
#include "zk/accomp/library_ui/pat_lib_full_form.h"
#include "zk/accomp/core/streams.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"

namespace zk::accomp::test {
namespace {

// Drives the full library page through its controls and handlers, then reads the outcome from the
// widgets, the host's library pattern and the database rows. open() gives the page a FakeHost to
// own and keeps a raw pointer, so host is valid only as long as that form lives. Choosing a style
// starts a fill that advances by timer ticks, and finishFill() completes it before rows are
// selected. Message answers and pattern names are queued beforehand, because the page asks for
// them in the middle of an operation.
struct FakeHost : PatLibFullHost {
  RhythmPattern library;
  std::int32_t audition = -1;
  int restarts = 0;
  std::int32_t beats = 3, beatValue = 4;
  RhythmPattern GetLibraryPattern() override { return library; }
  void SetLibraryPattern(const RhythmPattern& p) override { library = p; }
  void SetAuditionSource(std::int32_t s) override { audition = s; }
  void RestartHostPlayback() override { ++restarts; }
  void WriteLibraryPatternSmf(CUniStream& s) override { library.notes.WriteSmfWithMeter(s, beats, beatValue, 120); }
  void GetHostMeter(std::int32_t& n, std::int32_t& d) override { n = beats, d = beatValue; }
};

class TestForm : public CPatLibFullForm {
 public:
  using CPatLibFullForm::CPatLibFullForm;
  // Used up from the front, one entry for each question about a name.
  std::deque<std::optional<std::string>> names;  // nullopt: Cancel
  std::vector<std::string> asked;
  QByteArray dragged;

 protected:
  // The suggested name is recorded before the queue is looked at, so an unexpected question still
  // counts in asked. An empty queue acts like Cancel, and on Cancel the caller's name stays
  // untouched.
  bool AskPatternName(std::string& name) override {
    asked.push_back(name);
    if (names.empty()) return false;
    const std::optional<std::string> answer = names.front();
    names.pop_front();
    if (!answer) return false;
    name = *answer;
    return true;
  }
  // Keeps the bytes in place of running a drag, which would wait for the mouse. The override takes
  // over the data object, so it has to delete it.
  void RunPatternDrag(QMimeData* data) override {
    dragged = data->data(shared::kSvPatternMime);
    delete data;
  }
};

QStringList labels(const PatternListCtrl& l) {
  QStringList out;
  for (int i = 0; i < l.topLevelItemCount(); ++i) out << l.topLevelItem(i)->text(0);
  return out;
}

class FullForm : public PatternLibrary {
 protected:
  void SetUp() override {
    PatternLibrary::SetUp();
    previous = ui::setMessageSink(&sink);
    // Style 1 already holds patterns 117 and 118. With these two it has four, numbered 1 to 4, and
    // the tests below count on 5 being the next number.
    db.execute(
        {"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (119, 1, 'Third', ?, 3), "
         "(122, 1, 'Fourth', ?, 4)",
         {db::Value(patternData(4, 240)), db::Value(patternData(2, 480))}});
  }
  // Destroying the form destroys the host with it, so the host pointer must not be used again
  // before the next open().
  void TearDown() override {
    form.reset();
    ui::setMessageSink(previous);
    PatternLibrary::TearDown();
  }
  // The library pattern is in the host before OnInitialUpdate runs, because the page restores its
  // rows from that pattern's query. A repeated open() points host at the new object first; the
  // assignment to form then destroys the old form and its host.
  TestForm& open(RhythmPattern library = {}) {
    auto h = std::make_unique<FakeHost>();
    host = h.get();
    host->library = std::move(library);
    form = std::make_unique<TestForm>(std::move(h));
    form->OnInitialUpdate();
    finishFill();
    return *form;
  }
  // The guard of 1000 ticks turns an endless fill into a failed check.
  void finishFill() {
    for (int guard = 0; form->IsFilling() && guard < 1000; ++guard) form->OnFillTimer();
  }
  // Looks at an item, then at its children, then at the next sibling, so the first hit in display
  // order wins. A null start means the top level. Items without data are not matched, but their
  // children are still searched.
  QTreeWidgetItem* styleNode(std::int32_t styleId, QTreeWidgetItem* from = nullptr) {
    StyleTreeCtrl* t = form->stylesTree();
    const int n = from ? from->childCount() : t->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
      QTreeWidgetItem* it = from ? from->child(i) : t->topLevelItem(i);
      if (const StyleTreeItem* d = StyleTreeCtrl::ItemData(it); d && d->styleId == styleId) return it;
      if (QTreeWidgetItem* found = styleNode(styleId, it)) return found;
    }
    return nullptr;
  }
  void chooseStyle(std::int32_t styleId) {
    QTreeWidgetItem* it = styleNode(styleId);
    ASSERT_NE(it, nullptr) << styleId;
    form->stylesTree()->setCurrentItem(it);
    finishFill();
  }
  // Being a set, it counts a style listed under several groups once and ignores the order. Items
  // without a positive style id, such as group rows, are passed over but still walked into.
  std::set<std::string> listedStyles() {
    std::set<std::string> out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
      // The name without its attributes.
      if (const StyleTreeItem* d = StyleTreeCtrl::ItemData(it); d && d->styleId > 0)
        out.insert(it->text(0).section(QStringLiteral(" ["), 0, 0).toStdString());
      for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
    };
    for (int i = 0; i < form->stylesTree()->topLevelItemCount(); ++i) walk(form->stylesTree()->topLevelItem(i));
    return out;
  }
  // Clearing first makes the selection exactly these rows. The indexes must be rows already filled
  // in, since topLevelItem returns null past the end.
  void selectRows(std::initializer_list<int> rows) {
    PatternListCtrl* l = form->patternList();
    l->clearSelection();
    for (int r : rows) l->topLevelItem(r)->setSelected(true);
  }
  // The statement has to name its result column N. Whatever that column holds is returned, which
  // need not be a count.
  std::int64_t count(const std::string& sql) {
    db::Recordset rs(db, sql);
    rs.open();
    return rs.getLong("N");
  }
  std::string text(const std::string& sql, std::vector<db::Value> values = {}) {
    db::Recordset rs(db);
    rs.setSource(db::Sql(sql, std::move(values)));
    rs.open();
    return rs.isEOF() ? "<none>" : rs.getText("T");
  }
  // A library pattern with notes and a name, in no database.
  static RhythmPattern loose(const std::string& name) {
    RhythmPattern p;
    db::Blob b = patternData(3, 240);
    ByteArrayStream s(b);
    p.notes.LoadSmf(s, name.c_str());
    // The length follows from the notes, so it is brought up to date after they are loaded.
    p.UpdateLength();
    return p;
  }

  ui::RecordingMessageSink sink;
  ui::MessageSink* previous = nullptr;
  FakeHost* host = nullptr;
  std::unique_ptr<TestForm> form;
};

TEST_F(FullForm, OpeningRestoresTheRowsFromTheQueryAndAuditionsTheLibraryPattern) {
  RhythmPattern p;
  // One level of each sort: attribute 4 with AnyValue groups, attribute 2 with SortChoice sorts,
  // and attribute 0 with 901 filters.
  const std::int32_t attributes[] = {4, 2, 0}, choices[] = {AnyValue, SortChoice, 901};
  p.query.SetGrouping("Fo", 1, 0, attributes, choices, 3, false);
  const StyleQuery before = p.query;
  TestForm& f = open(p);

  EXPECT_EQ(host->audition, kAuditionLibrary);
  EXPECT_EQ(f.styleNameEdit()->text(), "Fo");
  // Three levels are spread over five rows: row 1 stays empty between the grouping and the sort,
  // and row 4 is unused. An empty row has index -1 and no choice text.
  const std::pair<int, QString> rows[] = {{4, "<group by>"}, {-1, ""}, {2, "<sort by>"}, {0, "6/8"}, {-1, ""}};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(f.attributeCombo(r)->currentIndex(), rows[r].first) << r;
    EXPECT_EQ(f.choiceCombo(r)->currentText(), rows[r].second) << r;
  }
  // One entry more than there are attributes, for the choice of no attribute.
  EXPECT_EQ(f.attributeCombo(0)->count(), kAttributeCount + 1);
  // Reading the rows back builds the same query.
  EXPECT_EQ(host->library.query.groupOrder, before.groupOrder);
  EXPECT_EQ(host->library.query.sortOrder, before.sortOrder);
  EXPECT_EQ(host->library.query.filterValue, before.filterValue);
  EXPECT_EQ(host->library.query.styleLevel, before.styleLevel);
  // Plain and Empty have no meter and would pass the filter on 901, so it is the name text "Fo"
  // that leaves them out.
  EXPECT_EQ(listedStyles(), std::set<std::string>{"Folk Strum"});
  // Style renames are refused.
  QTreeWidgetItem* style = styleNode(1);
  f.stylesTree()->editItem(style);
  // Editing an item would put a line edit inside the tree, so finding none means that no edit
  // began.
  EXPECT_EQ(f.stylesTree()->findChild<QLineEdit*>(), nullptr);
}

TEST_F(FullForm, RowsFilterGroupAndAnEmptyRowAddsNothing) {
  // A fourth style gives the meter filter something to exclude. The subquery picks some meter
  // other than 901, so the test does not depend on the ids in the library.
  db.execute(
      {"INSERT INTO Styles(StyleID, Name, MeterID, Tempo) VALUES (4, 'Other Meter', "
       "(SELECT Min(MeterID) FROM Meters WHERE MeterID<>901), 90)"});
  TestForm& f = open();
  f.attributeCombo(0)->setCurrentIndex(0);  // Meter
  // The control id tells the handler which row changed: the first combo's id plus the row number.
  f.OnRowComboChanged(CPatLibFullForm::kFirstAttributeCombo);
  EXPECT_EQ(f.choiceCombo(0)->currentText(), "<group by>");
  f.attributeCombo(1)->setCurrentIndex(CPatLibFullForm::kNoAttribute);
  f.OnRowComboChanged(CPatLibFullForm::kFirstAttributeCombo + 1);
  EXPECT_EQ(f.choiceCombo(1)->count(), 0);
  const StyleQuery withEmptyRow = host->library.query;
  // An empty row comes in two forms, the entry for no attribute and no selection at all. Both have
  // to give the same query.
  f.attributeCombo(1)->setCurrentIndex(-1);
  f.OnRowComboChanged(CPatLibFullForm::kFirstChoiceCombo + 1);
  EXPECT_EQ(host->library.query.groupOrder, withEmptyRow.groupOrder);
  EXPECT_EQ(host->library.query.sortOrder, withEmptyRow.sortOrder);
  EXPECT_EQ(host->library.query.filterValue, withEmptyRow.filterValue);
  EXPECT_EQ(listedStyles(), (std::set<std::string>{"Folk Strum", "Plain", "Empty", "Other Meter"}));

  // A meter value filters (styles without a meter pass); Reset groups again.
  f.choiceCombo(0)->setCurrentIndex(f.choiceCombo(0)->findData(901));
  f.OnRowComboChanged(CPatLibFullForm::kFirstChoiceCombo);
  EXPECT_EQ(host->library.query.filterValue[0], 901);
  EXPECT_EQ(listedStyles(), (std::set<std::string>{"Folk Strum", "Plain", "Empty"}));
  f.OnReset();
  EXPECT_EQ(f.choiceCombo(0)->currentText(), "<group by>");
  EXPECT_EQ(host->library.query.filterValue[0], AnyValue);
  EXPECT_EQ(listedStyles().size(), 4u);
}

TEST_F(FullForm, TheStyleLevelSliderDragsTheExpandLevelAlong) {
  TestForm& f = open();
  f.styleLevelSlider()->setValue(2);
  // Set after the style level, because moving that one overwrites the expand level.
  f.expandLevelSlider()->setValue(1);
  EXPECT_EQ(f.StyleLevel(), 2);
  EXPECT_EQ(f.ExpandLevel(), 1);  // alone: only the expand level
  struct Case {
    int style, expand, slider;
  };
  // The expand level follows one below the style level: 5 gives 4, and 0 gives -1. The slider
  // cannot show -1 and rests at 0, so the true level has to be read from ExpandLevel().
  for (const Case c : {Case{5, 4, 4}, Case{7, 6, 6}, Case{0, -1, 0}}) {
    f.styleLevelSlider()->setValue(c.style);
    EXPECT_EQ(f.StyleLevel(), c.style);
    EXPECT_EQ(f.ExpandLevel(), c.expand) << c.style;  // not held inside the slider's range
    EXPECT_EQ(f.expandLevelSlider()->value(), c.slider) << c.style;
  }
}

TEST_F(FullForm, ChoosingStylesFillsTheListInSlicesAndAPatternAuditions) {
  // Style 3 has no patterns of its own, so these 120 are its whole list. Their data is NULL, so
  // filling the list must not depend on it.
  for (int i = 0; i < 120; ++i)
    db.execute(
        {"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, 3, ?, NULL, ?)",
         {db::Value(std::int64_t{1000 + i}), db::Value("P" + std::to_string(i)), db::Value(std::int64_t{i + 1})}});
  TestForm& f = open();
  f.stylesTree()->setCurrentItem(styleNode(3));
  EXPECT_EQ(f.ChosenStyleId(), 3);
  // The list grows by 50 a tick: 120 rows come as 50, 50 and 20, and the short last slice also
  // ends the fill, so no fourth tick is needed.
  for (int expected : {50, 100, 120}) {
    ASSERT_TRUE(f.IsFilling());
    f.OnFillTimer();
    EXPECT_EQ(f.patternList()->topLevelItemCount(), expected);
  }
  EXPECT_FALSE(f.IsFilling());
  EXPECT_EQ(f.patternCountLabel()->text(), "120 pats:");

  chooseStyle(1);
  EXPECT_EQ(labels(*f.patternList()), (QStringList{"S01_(Basic)", "S02_(Push)", "S03_(Third)", "S04_(Fourth)"}));
  const int restarts = host->restarts;
  selectRows({1});
  EXPECT_EQ(host->library.GetPatternId(), 118);
  // This label joins the row's number to the style name, whereas the list shows the same pattern
  // under its own name as S02_(Push).
  EXPECT_EQ(f.patternNameLabel()->text(), "S02_Folk Strum");
  EXPECT_EQ(host->restarts, restarts + 1);
  f.bypassBox()->click();
  EXPECT_EQ(host->audition, kAuditionSong);
  f.bypassBox()->click();
  EXPECT_EQ(host->audition, kAuditionLibrary);

  // A drag from the list carries the library pattern.
  f.show();
  QWidget* viewport = f.patternList()->viewport();
  const QPoint at = f.patternList()->visualItemRect(f.patternList()->topLevelItem(1)).center();
  // Ten pixels beyond Qt's drag distance, so that the movement counts as a drag and not as an
  // unsteady click.
  const QPoint to = at + QPoint(QApplication::startDragDistance() + 10, 0);
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);  // dragging
  QApplication::sendEvent(viewport, &move);  // far enough
  ASSERT_GE(f.dragged.size(), 6);
  db::Blob bytes(f.dragged.begin(), f.dragged.end());
  ByteArrayStream s(bytes);
  std::int16_t n = 0;
  // A 16-bit number, 1 for this single pattern, stands before the pattern in the stream and has to
  // be read off first.
  s >> n;
  RhythmPattern read;
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(read.Read(s));
  EXPECT_EQ(read.GetPatternId(), 118);
}

TEST_F(FullForm, AddingAnExistingIdAsksFirst) {
  struct Case {
    ui::Answer answer;
    bool sameRow;
  };
  for (const Case c : {Case{ui::Answer::Yes, true}, Case{ui::Answer::No, false}}) {
    SCOPED_TRACE(c.sameRow);
    TestForm& f = open();
    chooseStyle(1);
    selectRows({0});  // pattern 117 "Basic", id text "117"
    sink.clear();
    sink.queueAnswer(c.answer);
    const auto before = count("SELECT Count(*) AS N FROM Patterns WHERE StyleID=1");
    f.AddPattern();
    ASSERT_FALSE(sink.texts().empty());
    EXPECT_EQ(sink.texts().front(), "Pattern 'Basic' (ID 117) already exists.\nAre you sure you want overwrite it?");
    // After Yes the library still has id 117 and style 1 keeps its four rows. After No a fifth row
    // is added and the library pattern takes the new row's id.
    const std::int32_t id = host->library.GetPatternId();
    EXPECT_EQ(id == 117, c.sameRow);
    EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE StyleID=1"), before + (c.sameRow ? 0 : 1));
    // An overwrite keeps the row's name.
    EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE PatternID=?", {db::Value(std::int64_t{id})}),
              c.sameRow ? "Basic" : "S01_Folk Strum");
    RhythmPattern stored;
    ASSERT_TRUE(stored.LoadById(id));
    EXPECT_EQ(stored.notes.events().size(), 6u);
    // The style's patterns are numbered 1 to 4, so the added one gets 5.
    if (!c.sameRow) { EXPECT_EQ(stored.number, 5); }
    finishFill();
    EXPECT_EQ(f.patternList()->topLevelItemCount(), before + (c.sameRow ? 0 : 1));
    // Rebuilds the database and the form so that the second answer starts from the same four rows.
    // The reference f is dead from here on.
    TearDown();
    SetUp();
  }
}

TEST_F(FullForm, AClashingNameAsksUntilAFreeNameAnOverwriteOrCancel) {
  struct Case {
    std::vector<ui::Answer> answers;
    std::deque<std::optional<std::string>> names;
    std::string storedAs;  // the row's name; "" nothing stored
    bool overwrote;
  };
  // The first case refuses to overwrite Push, offers S01_(Basic), which clashes as well, refuses
  // again and then gives Fresh, which is free. The second refuses and cancels the name. The third
  // accepts the overwrite, so it is never asked for a name.
  const Case cases[] = {
      {{ui::Answer::No, ui::Answer::No}, {"S01_(Basic)", "Fresh"}, "Fresh", false},
      {{ui::Answer::No}, {std::nullopt}, "", false},
      {{ui::Answer::Yes}, {}, "Push", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedAs);
    // The pattern is named in the form of a list label, and the clash has to be found although the
    // row stores just "Push".
    TestForm& f = open(loose("S02_(Push)"));
    chooseStyle(1);
    sink.clear();
    for (ui::Answer a : c.answers) sink.queueAnswer(a);
    f.names = c.names;
    const auto before = count("SELECT Count(*) AS N FROM Patterns");
    f.AddPattern();
    int overwriteQuestions = 0;
    // Each message with this phrase adds one. The total must equal the number of queued answers,
    // so that none is left over or missing.
    for (const auto& t : sink.texts()) overwriteQuestions += t.find("already exists. Overwrite?") != std::string::npos;
    EXPECT_EQ(overwriteQuestions, static_cast<int>(c.answers.size()));
    EXPECT_EQ(f.asked.size(), c.names.size());
    // A stored pattern starts a refill of the list; a cancelled one leaves the list as it is.
    EXPECT_EQ(f.IsFilling(), !c.storedAs.empty());
    if (c.storedAs.empty()) {
      EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns"), before);
      // A negative id means that the library pattern still belongs to no row.
      EXPECT_LT(host->library.GetPatternId(), 0);
    } else {
      EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns"), before + (c.overwrote ? 0 : 1));
      EXPECT_EQ(host->library.GetPatternId() == 118, c.overwrote);
      EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE PatternID=?",
                     {db::Value(std::int64_t{host->library.GetPatternId()})}),
                c.storedAs);
      // A newly typed name goes into the library pattern's notes as well as into the row. An
      // overwrite leaves the library pattern's label alone, while the row keeps "Push".
      EXPECT_EQ(host->library.notes.GetName(), c.overwrote ? "S02_(Push)" : c.storedAs);
      RhythmPattern stored;
      ASSERT_TRUE(stored.LoadById(host->library.GetPatternId()));
      // loose() builds three events, so the stored data came from the library pattern.
      EXPECT_EQ(stored.notes.events().size(), 3u);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(FullForm, AddingWithoutAChosenStyleAsksForOne) {
  TestForm& f = open(loose("Loose"));
  EXPECT_EQ(f.ChosenStyleId(), -1);  // the caption
  const auto before = count("SELECT Count(*) AS N FROM Patterns");
  f.AddPattern();
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Please select Style in the Style Tree before adding patterns!"});
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns"), before);
  EXPECT_FALSE(f.IsFilling());
}

TEST_F(FullForm, AddingKeepsWhatItCannotPlace) {
  // An existing id overwritten without a chosen style: the row stays in its style.
  TestForm& f = open();
  EXPECT_EQ(f.ChosenStyleId(), -1);
  const QStringList listed = labels(*f.patternList());
  // Looked up by its label, because no style is chosen and the test does not rely on where the row
  // stands. The list holds patterns at this point even so.
  selectRows({static_cast<int>(listed.indexOf("S01_(Basic)"))});
  ASSERT_EQ(host->library.GetPatternId(), 117);
  sink.queueAnswer(ui::Answer::Yes);
  f.AddPattern();
  // The column called N is the style id here, so the 1 means style 1 and not one row.
  EXPECT_EQ(count("SELECT StyleID AS N FROM Patterns WHERE PatternID=117"), 1);

  // An id text that no row has: a new row, without the question.
  RhythmPattern p = loose("Stray");
  p.notes.SetIdText("4242");
  // This destroys the form behind f and its host, so what follows goes through g and the new host.
  TestForm& g = open(p);
  chooseStyle(2);
  sink.clear();
  g.AddPattern();
  EXPECT_TRUE(sink.texts().empty());
  EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE StyleID=2 AND PatternID=?",
                 {db::Value(std::int64_t{host->library.GetPatternId()})}),
            "Stray");
  // The unknown id is not taken over: the new row gets an id of its own, and 4242 still names no
  // row.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE PatternID=4242"), 0);
}

TEST_F(FullForm, TypedLabelsRenumberAndRename) {
  struct Case {
    const char* typed;
    std::int64_t number;
    const char* name;
    const char* label;
  };
  // The cases run on one row without a reset, so each starts from what the one before left. S08
  // brings no name and Samba stays. A refused number takes the name down with it: after
  // S123456_(Big) the row is still number 8, named x.
  const Case cases[] = {
      {"S07_(Samba)", 7, "Samba", "S07_(Samba)"},
      {"S08", 8, "Samba", "S08_(Samba)"},    // the number only
      {"S00_(x)", 8, "x", "S08_(x)"},        // 0 keeps the number
      {"", 8, "x", "S08_(x)"},               // an empty label keeps the old one
      {"S123456_(Big)", 8, "x", "S08_(x)"},  // refused: beyond the largest number
      {"S09_(O'Brien \"q\")", 9, "O'Brien \"q\"", "S09_(O'Brien \"q\")"},
  };
  TestForm& f = open();
  chooseStyle(1);
  QTreeWidgetItem* item = f.patternList()->topLevelItem(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    f.OnPatternEndLabelEdit(0, QString::fromUtf8(c.typed));
    EXPECT_EQ(count("SELECT Number AS N FROM Patterns WHERE PatternID=117"), c.number);
    // The last name holds both kinds of quote, which must reach the row unchanged and not end the
    // SQL text early.
    EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE PatternID=117"), c.name);
    EXPECT_EQ(item->text(0), QString::fromUtf8(c.label));
  }
  // The list's editor reaches the same step.
  QLineEdit editor;
  editor.setText("S05_(Edited)");
  // Index (1, 0) is the second row, pattern 118. The delegate has to hand the text to the rename
  // step, so that the database changes and not just the item.
  f.patternList()->itemDelegate()->setModelData(&editor, f.patternList()->model(),
                                                f.patternList()->model()->index(1, 0));
  EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE PatternID=118"), "Edited");
  EXPECT_EQ(f.patternList()->topLevelItem(1)->text(0), "S05_(Edited)");
}

TEST_F(FullForm, ARenameThatFailsHalfWayChangesNothing) {
  TestForm& f = open();
  chooseStyle(1);
  QTreeWidgetItem* item = f.patternList()->topLevelItem(0);
  const QString old = item->text(0);
  // A shared file whose rules refuse the new name after the number has been written.
  db.execute({"CREATE TRIGGER NoRename BEFORE UPDATE OF PName ON Patterns BEGIN SELECT RAISE(ABORT, 'locked'); END"});
  sink.clear();
  f.OnPatternEndLabelEdit(0, QStringLiteral("S07_(Samba)"));
  EXPECT_FALSE(sink.texts().empty());  // reported
  // Number 7 was written before the trigger stopped the name, so finding 1 again shows that the
  // two updates are undone together.
  EXPECT_EQ(count("SELECT Number AS N FROM Patterns WHERE PatternID=117"), 1);
  EXPECT_EQ(text("SELECT PName AS T FROM Patterns WHERE PatternID=117"), "Basic");
  EXPECT_EQ(item->text(0), old);
}

TEST_F(FullForm, DeletingAsksOnceAndDeletesEverySelectedPattern) {
  TestForm& f = open();
  chooseStyle(1);
  selectRows({0});
  sink.queueAnswer(ui::Answer::No);
  f.DeletePatterns();
  EXPECT_EQ(sink.messages().back().title, "Confirm Pattern Delete");
  EXPECT_EQ(sink.texts().back(), "Are you sure you want to delete pattern 'S01_(Basic)'?");
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE StyleID=1"), 4);

  selectRows({1, 2});
  sink.clear();
  // One answer for two patterns: a second question would find the queue empty.
  sink.queueAnswer(ui::Answer::Yes);
  f.DeletePatterns();
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Are you sure you want to delete selected patterns?"});
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE PatternID IN (118, 119)"), 0);
  finishFill();
  EXPECT_EQ(labels(*f.patternList()), (QStringList{"S01_(Basic)", "S04_(Fourth)"}));
  // The item before the last deleted one is chosen.
  ASSERT_NE(f.patternList()->currentItem(), nullptr);
  // Rows 1 and 2 were deleted, so the row before the last deleted one is 2 - 1 = 1. In the
  // shortened list that place belongs to S04_(Fourth), pattern 122.
  EXPECT_EQ(f.patternList()->indexOfTopLevelItem(f.patternList()->currentItem()), 1);
  EXPECT_EQ(host->library.GetPatternId(), 122);
}

TEST_F(FullForm, ADroppedMidiFileBecomesTheLibraryPattern) {
  TestForm& f = open();
  chooseStyle(2);
  const db::Blob smf = patternData(5, 120);
  // Makes a new data object for each drop; the caller owns it.
  auto smfMime = [&] { return shared::MakeMimeData(shared::kStandardMidiFileMime, smf); };

  // Beside the list: the library pattern only, in the host's meter.
  std::unique_ptr<QMimeData> beside(smfMime());
  const auto before = count("SELECT Count(*) AS N FROM Patterns");
  // The point lies outside the list. The position decides whether the import is also stored, so
  // the row count stays the same although style 2 is chosen.
  ASSERT_TRUE(f.ImportDroppedMidi(beside.get(), QPoint(2, 2)));
  EXPECT_EQ(host->library.notes.events().size(), 5u);
  EXPECT_TRUE(host->library.notes.GetMeter().IsEqual(Meter(3, 4, 4)));
  EXPECT_LT(host->library.GetPatternId(), 0);
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns"), before);

  // Onto the list (a real drop event): also added to the chosen style.
  std::unique_ptr<QMimeData> onto(smfMime());
  const QPoint onList = f.patternList()->geometry().center();
  QDragMoveEvent over(onList, Qt::CopyAction | Qt::MoveAction, onto.get(), Qt::LeftButton, Qt::NoModifier);
  // Widgets declare event() as protected, while it is public in QObject. Calling through the base
  // still reaches the page's own handlers, because the method is virtual.
  static_cast<QObject&>(f).event(&over);
  EXPECT_TRUE(over.isAccepted());
  // Copy and move are both offered, and the page settles on copy, so the source of the drag is not
  // asked to remove anything.
  EXPECT_EQ(over.dropAction(), Qt::CopyAction);
  QDropEvent drop(QPointF(onList), Qt::CopyAction, onto.get(), Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject&>(f).event(&drop);
  EXPECT_TRUE(drop.isAccepted());
  // Style 2 had two patterns, and the drop adds the third. The positive id below shows that the
  // library pattern now belongs to a row.
  EXPECT_EQ(count("SELECT Count(*) AS N FROM Patterns WHERE StyleID=2"), 3);
  EXPECT_GT(host->library.GetPatternId(), 0);

  // A damaged file is refused and changes nothing.
  const std::int32_t id = host->library.GetPatternId();
  const auto path = dir / "broken.MID";
  std::ofstream(path, std::ios::binary) << "MThd\0\0\0\6garbage";
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
  sink.clear();
  EXPECT_FALSE(f.ImportDroppedMidi(&file, QPoint(2, 2)));
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"\"broken.MID\" is not a Standard MIDI File."});
  EXPECT_EQ(host->library.GetPatternId(), id);

  // What the page takes at all.
  QMimeData two, text, none;
  two.setUrls({QUrl::fromLocalFile("/tmp/a.mid"), QUrl::fromLocalFile("/tmp/b.mid")});
  text.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
  // The check goes by the file's name, upper case included, and not by its content: broken.MID
  // passes here although importing it failed.
  EXPECT_TRUE(CPatLibFullForm::CanImport(&file));
  // Either file alone has an accepted extension, so the pair is refused for being two.
  EXPECT_FALSE(CPatLibFullForm::CanImport(&two));
  EXPECT_FALSE(CPatLibFullForm::CanImport(&text));
  EXPECT_FALSE(CPatLibFullForm::CanImport(&none));
}

TEST_F(FullForm, ADroppedPipeIsRefusedWithoutWaitingForAWriter) {
  TestForm& f = open();
  const auto path = dir / "pipe.mid";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe for reading waits for a writer: a late one frees the test if the page waits.
  std::atomic<bool> returned{false}, rescued{false};
  // Waits a second first, so that a page that returns at once is done before the thread steps in,
  // then tries again every 20 ms until the import has returned.
  std::thread rescue([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    while (!returned) {
      // A non-blocking open for writing fails as long as nobody has the pipe open for reading.
      // Success therefore means that the page is holding the pipe, and this open also releases a
      // reader that was waiting.
      if (const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        rescued = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
  sink.clear();
  const bool imported = f.ImportDroppedMidi(&file, QPoint(2, 2));
  // Set before the join, because the thread's loop ends on this flag alone.
  returned = true;
  rescue.join();
  EXPECT_FALSE(imported);
  // Still false, so the thread never found the page holding the pipe open.
  EXPECT_FALSE(rescued);
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"\"pipe.mid\" cannot be read."});
}

}  // namespace
}  // namespace zk::accomp::test
