// The frame around the chart view, as a user meets it: Clear Chart is one undoable step, the
// keyboard bar follows the chart cursor and clears its chord, played notes mark the keyboard,
// Pattern Properties opens from a placed pattern and follows undo and redo, the play mark follows
// the transport, and the chart and song files refuse what they cannot read.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "connected_core.h"
#include "core_fixture.h"
#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/accomp/library_ui/pattern_property_bar.h"
#include "zk/accomp/core/streams.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/mini_kbd_bar.h"
#include "zk/files.h"
#include "zk/mfxhost/services.h"

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;

namespace {

Chord Major(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  return c;
}

class FrameChart : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    filter = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
    ASSERT_EQ(filter->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
    page = new CFilterPropertyPage;
    com::IUnknown* objects[] = {filter->unknown()};
    ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
    host.resize(1000, 760);
    auto* pageParent = new QWidget(&host);
    host.show();
    com::RECT r{0, 0, 300, 200};
    ASSERT_EQ(page->Activate(pageParent, &r, 0), com::S_OK);
    frame = qobject_cast<accomp::ui::CChildFrame*>(FrameRecords().back().frame.data());
    ASSERT_NE(frame, nullptr);
    view = frame->findChild<ChartView*>("ChartView");
    ASSERT_NE(view, nullptr);
    settle();
  }
  void TearDown() override {
    page->Deactivate();
    page->Release();
    // The frame's host goes on the next turn of the event loop after the frame; run that turn
    // while its core is still connected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    filter->Disconnect();
    filter = {};
    AppFixture::TearDown();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  CChordChart& chart() { return view->GetChart(); }
  std::vector<std::uint8_t> stream() {
    std::vector<std::uint8_t> b;
    ByteArrayStream s(b);
    chart().Save(s);
    chart().SavePatterns(s);
    return b;
  }
  // Plays a chord in at a position, as a MIDI keyboard would.
  void chordAt(ChartPos p, int letter) {
    chart().SetCursor(p, false);
    view->PostToView(CoreMessage::MidiChord, 0, 0, Major(letter));
    settle();
  }
  // A point inside the rhythm band of a measure, right of its start.
  QPoint bandPoint(int measure, int dx = 6) {
    view->Render();
    const MeterRect r = chart().GetMeasureRect(measure);
    return QPoint(r.left + dx, (r.top + r.bottom) / 2) - view->ScrollPos();
  }

  com::ComPtr<CAccompFilter> filter;
  CFilterPropertyPage* page = nullptr;
  QWidget host;
  accomp::ui::CChildFrame* frame = nullptr;
  ChartView* view = nullptr;
};

TEST_F(FrameChart, ClearChartIsOneUndoableStepThatKeepsTheHistory) {
  const auto empty = stream();
  chordAt(ChartPos(1, 0), 3);
  chordAt(ChartPos(2, 0), 4);
  const auto written = stream();
  ASSERT_EQ(view->undo.UndoCount(), 2u);

  frame->OnCommand(33001);
  settle();
  EXPECT_NE(stream(), written);
  EXPECT_FALSE(chart().IsChordStart(ChartPos(2, 0)));
  ASSERT_EQ(view->undo.UndoCount(), 3u);
  EXPECT_TRUE(frame->UpdateCommandState(57643).enabled);

  frame->OnCommand(57643);  // Undo: the chart comes back, the earlier steps stay undoable
  settle();
  EXPECT_EQ(stream(), written);
  frame->OnCommand(57643);
  frame->OnCommand(57643);
  settle();
  EXPECT_EQ(stream(), empty);
  frame->OnCommand(57644);
  frame->OnCommand(57644);
  frame->OnCommand(57644);  // Redo clears it again
  settle();
  EXPECT_FALSE(chart().IsChordStart(ChartPos(2, 0)));
}

TEST_F(FrameChart, KeyboardBarShowsTheChordAtTheCursorAndClearsIt) {
  accomp::ui::CMiniKBDBar* kbd = frame->KeyboardBar();
  ASSERT_NE(kbd, nullptr);
  chordAt(ChartPos(1, 0), 1);  // D
  chordAt(ChartPos(3, 0), 4);  // G
  view->setFocus();
  std::vector<int> shownAtD;
  for (const ChartPos at : {ChartPos(1, 0), ChartPos(3, 0), ChartPos(1, 0)}) {
    chart().SetCursor(at, true);
    settle();
    const Chord chord = chart().GetChordAt(at);
    ASSERT_GT(chord.notes.count, 0);
    std::vector<int> expected;
    for (int i = 0; i < std::min<int>(chord.notes.count, 6); ++i) expected.push_back(chord.notes.keys[std::size_t(i)]);
    EXPECT_EQ(kbd->Highlights(), expected) << at.measure;
    if (at.measure == 1) shownAtD = kbd->Highlights();
    if (at.measure == 3) EXPECT_NE(kbd->Highlights(), shownAtD);
  }

  // "C" puts No Chord at the cursor, as one undoable step.
  QAbstractButton* clear = kbd->ButtonOf(40140);
  ASSERT_NE(clear, nullptr);
  const std::size_t before = view->undo.UndoCount();
  QTest::mouseClick(clear, Qt::LeftButton);
  settle();
  EXPECT_TRUE(chart().GetChordAt(ChartPos(1, 0)).IsNoChord());
  EXPECT_EQ(view->undo.UndoCount(), before + 1);
  EXPECT_TRUE(kbd->Highlights().empty());
}

TEST_F(FrameChart, PlayedNotesMarkTheKeyboard) {
  accomp::ui::CMiniKBDBar* kbd = frame->KeyboardBar();
  ASSERT_NE(kbd, nullptr);
  if (!kbd->isVisible()) frame->OnCommand(41803);
  settle();
  ASSERT_TRUE(kbd->isVisible());
  filter->Core().PostUiEvent(0x00503C03u);  // an output note: key 60, velocity 80
  settle();
  ASSERT_EQ(kbd->Playing().size(), 1u);
  EXPECT_EQ(kbd->Playing()[0].note, 60);
  EXPECT_TRUE(kbd->TimerRunning());
}

TEST_F(FrameChart, PatternPropertiesOpenFromAPlacedPattern) {
  const auto patterns = test_support::FactoryPatterns(1);
  ASSERT_FALSE(patterns.empty());
  chart().SetPatternAt(ChartPos(0, 0), patterns[0]);
  chart().SetPatternAt(ChartPos(4, 0), patterns[0]);
  auto* bar = frame->findChild<CPatternPropertyBar*>();
  ASSERT_NE(bar, nullptr);
  bar->hide();
  settle();

  // A double click on the pattern, the way the mouse delivers it (the first click selects it).
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, bandPoint(0));
  settle();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(view->currentPart, ChartPos(0, 0));

  // The rhythm track's context menu: Properties.
  bar->hide();
  settle();
  bool chosen = false;
  QTimer::singleShot(50, [&] {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!m) return;
    for (QAction* a : m->actions())
      if (a->text() == "Properties") m->setActiveAction(a);
    chosen = true;
    QTest::keyClick(m, Qt::Key_Return);
  });
  const QPoint at = bandPoint(4);
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
  settle();
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(view->currentPart, ChartPos(4, 0));
}

// File > Import Chart and File > Load Song refuse an empty or damaged file aloud and keep the
// song and its history; a chart read replaces the song as one step Undo takes back.
TEST_F(FrameChart, ImportAndLoadSongRefuseWhatTheyCannotReadAndImportIsOneStep) {
  namespace fs = std::filesystem;
  const fs::path dir = tmp.path();
  chordAt(ChartPos(1, 0), 3);
  chordAt(ChartPos(2, 0), 4);
  ASSERT_TRUE(filter->Core().ExportChart(dir / "good.cht"));
  ASSERT_TRUE(filter->Core().SaveSong(dir / "good.svl"));
  frame->OnCommand(57643);  // the chord at measure 2 only in the files
  settle();
  const auto before = stream();
  const std::size_t steps = view->undo.UndoCount();
  for (const char* name : {"good.cht", "good.svl"}) {
    auto half = readFile(dir / name);
    half.resize(half.size() / 2);
    writeFileAtomic(dir / ("cut." + fs::path(name).extension().string().substr(1)), half);
  }
  writeFileAtomic(dir / "empty.cht", std::string_view());
  writeFileAtomic(dir / "empty.svl", std::string_view());

  QString chosen;
  frame->fileDialog = [&](bool, const QString&, const QString&) { return chosen; };
  struct Case {
    const char* file;
    int command;
    std::string text;  // the message, or how it begins
  } cases[] = {
      {"empty.cht", 33002, "The chart " + (dir / "empty.cht").string() + " could not be read."},
      {"cut.cht", 33002, "The chart " + (dir / "cut.cht").string() + " could not be read."},
      {"empty.svl", 33004, "The song " + (dir / "empty.svl").string() + " could not be read: it is empty."},
      {"cut.svl", 33004, "The song " + (dir / "cut.svl").string() + " could not be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    messages.clear();
    chosen = QString::fromStdString((dir / c.file).string());
    frame->OnCommand(c.command);
    settle();
    EXPECT_EQ(stream(), before);
    EXPECT_EQ(view->undo.UndoCount(), steps);
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].title, kAppName);
    const std::string text = messages.messages()[0].text;
    if (c.text.back() == '.') {
      EXPECT_EQ(text, c.text);
    } else {  // and the reason
      EXPECT_EQ(text.substr(0, c.text.size()), c.text);
      EXPECT_GT(text.size(), c.text.size() + 1) << text;
    }
  }

  messages.clear();
  chosen = QString::fromStdString((dir / "good.cht").string());
  frame->OnCommand(33002);
  settle();
  EXPECT_TRUE(messages.messages().empty());
  EXPECT_TRUE(chart().IsChordStart(ChartPos(2, 0)));
  ASSERT_EQ(view->undo.UndoCount(), steps + 1);
  const auto imported = stream();
  frame->OnCommand(57643);
  settle();
  EXPECT_EQ(stream(), before);
  frame->OnCommand(57644);
  settle();
  EXPECT_EQ(stream(), imported);
}

// The window shows what the chart holds at its part after undo and redo, also when it was hidden
// and shown again: the velocity offset and the pattern.
TEST_F(FrameChart, PatternPropertiesFollowUndoAndRedo) {
  const auto patterns = test_support::FactoryPatterns(2);
  ASSERT_EQ(patterns.size(), 2u);
  chart().SetPatternAt(ChartPos(0, 0), patterns[0]);
  auto* bar = frame->findChild<CPatternPropertyBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, bandPoint(0));
  settle();
  ASSERT_TRUE(bar->isVisible());
  ASSERT_EQ(bar->patternId(), patterns[0].GetPatternId());
  auto shows = [&](int offset, std::int32_t id) {
    QTest::qWait(3 * CPatternPropertyBar::kStripInterval);
    EXPECT_EQ(bar->velocityEdit()->text(), QString::number(offset));
    EXPECT_EQ(bar->slider()->value(), -offset);
    EXPECT_EQ(bar->patternId(), id);
  };

  bar->velocityEdit()->setText(QStringLiteral("30"));
  bar->ApplyVelocity(0);
  settle();
  EXPECT_EQ(chart().FindPatternAt(ChartPos(0, 0))->pattern.velocityOffset, 30);
  frame->OnCommand(57643);
  settle();
  shows(0, patterns[0].GetPatternId());
  bar->hide();
  filter->Core().FocusPatternProperties();
  settle();
  shows(0, patterns[0].GetPatternId());
  frame->OnCommand(57644);
  settle();
  shows(30, patterns[0].GetPatternId());

  ChartEditingOf(*view)->Edit([&](ChartEditor& e) { e.ReplaceCurrentPartPattern(patterns[1]); });
  settle();
  frame->OnCommand(57643);
  settle();
  shows(30, patterns[0].GetPatternId());
  frame->OnCommand(57644);
  settle();
  shows(patterns[1].velocityOffset, patterns[1].GetPatternId());
}

// A click on the pattern already chosen keeps it in Pattern Properties, also after another
// source was heard and the chart had the focus.
TEST_F(FrameChart, ClickingTheChosenPatternAgainKeepsItShown) {
  const auto patterns = test_support::FactoryPatterns(1);
  ASSERT_FALSE(patterns.empty());
  chart().SetPatternAt(ChartPos(0, 0), patterns[0]);
  auto* bar = frame->findChild<CPatternPropertyBar*>();
  ASSERT_NE(bar, nullptr);
  QWidget* hint = bar->control(CPatternPropertyBar::kHint);
  auto click = [&] {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, bandPoint(0));
    settle();
  };
  click();
  ASSERT_EQ(bar->patternId(), patterns[0].GetPatternId());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) filter->Core().SetAuditionSource(1);
    if (round == 2) {
      filter->Core().SetAuditionSource(1);
      frame->ChartPane()->FocusChart();
    }
    click();
    EXPECT_EQ(bar->patternId(), patterns[0].GetPatternId());
    EXPECT_FALSE(hint->isVisibleTo(bar));
  }
}

TEST_F(FrameChart, TheFollowTimerRunsWhileTheTransportPlays) {
  // The core's start and stop notices reach the chart view, whose timer moves the play mark.
  EXPECT_EQ(view->followTimer, 0);
  filter->Core().OnStart(0);
  settle();
  EXPECT_NE(view->followTimer, 0);
  filter->Core().OnStop();
  settle();
  EXPECT_EQ(view->followTimer, 0);
}

}  // namespace
