// Charts from outside, drawn and edited: the chart view paints offscreen and hit-tests a grid of
// points, every chord symbol paints, and one recorded edit of each undo record kind undoes and
// redoes without harm; the exact kinds restore the stream byte for byte.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/chart_ui/chord_symbol.h"

namespace {

using namespace zk::accomp;
using Bytes = std::vector<std::uint8_t>;

class NoLibrary : public PatternResolver {
 public:
  bool Resolve(std::int32_t, RhythmPattern&) override { return false; }
};

class NoView : public UndoViewLink {
 public:
  // Hands out the member itself, so a record that changes the selection changes parts. The view
  // must outlive the records that point to it.
  std::vector<ChartPos>& SelectedParts() override { return parts; }
  void SelectNoPart() override {}
  std::vector<ChartPos> parts;
};

Bytes save(CChordChart& c) {
  Bytes b;
  ByteArrayStream s(b);
  c.Save(s);
  c.SavePatterns(s);
  return b;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// Records the edit, then undoes and redoes it; exact: the streams before and after come back.
template <class R, class Edit>
void roundTrip(CChordChart& chart, std::unique_ptr<R> record, Edit edit, bool exact) {
  // A fresh history for each call holds just this record, so Undo and Redo can only act on the
  // edit made here.
  UndoHistory history(100);
  const Bytes before = save(chart);
  // The edit fills the record while it changes the chart, so it has to run before the record is
  // moved into the history. Inexact kinds still run both directions, but their streams are not
  // compared.
  edit(*record);
  history.AddUndo(std::move(record));
  const Bytes after = save(chart);
  history.Undo();
  if (exact) check(save(chart) == before);
  history.Redo();
  if (exact) check(save(chart) == after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  // Qt allows one application object per process and keeps referring to argc and argv, hence the
  // statics. The platform variable is read during construction, so it is set first.
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
  SetMissingPatternsNotice([] {});
  Bytes bytes(data, data + size);
  ByteArrayStream in(bytes);
  NoLibrary resolver;
  ChordChartDoc doc;
  CChordChart& chart = doc.GetChart();
  if (!chart.Load(in)) return 0;
  // The result is ignored on purpose: if the pattern part fails to read, whatever the chart then
  // holds is still drawn and edited.
  chart.LoadPatterns(in, &resolver);

  {
    // The view lives in its own block, so it is gone before the edits below change the chart.
    ChartView view(&doc);
    view.resize(640, 400);
    view.OnInitialUpdate();
    check(!view.Render().isNull());
    const int length = chart.GetLength();
    // The grid starts at -10 and ends at x 656 and y 404, beyond the 640 by 400 view on all sides,
    // so points outside must also give a valid position. The flag alternates from point to point
    // like a checkerboard.
    for (int y = -10; y < 420; y += 23)
      for (int x = -10; x < 660; x += 37) {
        const ChartPos p = view.HitTest(QPoint(x, y), (x + y) % 2 == 0);
        // The maximum keeps slot 0 acceptable even for a measure that reports no divisions.
        check(p.IsValid() && p.measure < length && p.slot < std::max(1, chart.GetMeasureDivisions(p.measure)));
      }
  }

  QImage image(400, 60, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    int n = 0;
    for (const auto& e : chart.Chords()) {
      // Caps the painting at 200 chords so that a long chart does not slow the run.
      if (++n > 200) break;
      const QRect r = DrawChordName(p, 10, 40, 60, e.chord);
      check(r.left() == 10 && r.height() == 19);
      check(MeasureChordName(e.chord).height() == 19);
    }
  }

  // Both positions are taken once, before the edits. Each round trip ends with Redo, so every edit
  // works on the chart its predecessors left; the steps that change length come after the last use
  // of these. A last measure of 7 gives mid measure 3, and a one-measure chart gives 0.
  const ChartPos last = chart.GetLastPos();
  const ChartPos mid(last.measure / 2, 0);
  roundTrip(
      chart, std::make_unique<ChangePartAction>(&chart),
      [&](ChangePartAction& r) {
        // The old state is read and recorded before the toggle, since afterwards it would be the
        // opposite.
        const bool had = chart.HasPartMarkAt(mid);
        r.Set(mid.measure, had);
        had ? chart.RemovePartMark(mid.measure) : chart.AddPartMark(mid.measure);
      },
      true);
  roundTrip(
      chart, std::make_unique<InsertChordsAction>(&chart),
      [&](InsertChordsAction& r) {
        Chord c;
        c.root.Set(4, 1);
        // A chord that begins at mid is about to be overwritten, so it goes into the record first.
        if (chart.IsChordStart(mid)) r.AddSecondChord(chart.GetChordAt(mid), mid);
        r.AddChord(c, mid);
        chart.SetChord(mid, c);
      },
      false);
  roundTrip(
      chart, std::make_unique<DeleteChordsAction>(&chart),
      [&](DeleteChordsAction& r) {
        r.AddChord(chart.GetChordAt(last), last);
        // Has to be asked before the clear, which removes any chord start at this position.
        r.insertedNoChord = !chart.IsChordStart(last);
        chart.ClearChordAt(last);
      },
      false);
  roundTrip(
      chart, std::make_unique<ReplaceChordsAction>(&chart),
      [&](ReplaceChordsAction& r) {
        r.AddChord(chart.GetChordAt(ChartPos(0, 0)), ChartPos(0, 0));
        r.AddChord(chart.GetChordAt(ChartPos(0, 0)), mid);
        // The record makes the change itself, so Redo runs here and again from the history. When
        // mid is (0, 0), the record holds the same position twice.
        r.Redo();
      },
      false);
  NoView view;
  roundTrip(
      chart, std::make_unique<ChangePatternAction>(&chart, &view),
      [&](ChangePatternAction& r) {
        const PatternEvent e{RhythmPattern(), mid};
        r.SavePlaced({e});
        chart.SetPatternAt(e.pos, e.pattern);
      },
      false);
  // front() needs at least one pattern, and the chart may have none.
  if (!chart.Patterns().empty()) {
    roundTrip(
        chart, std::make_unique<ChangePatternLengthAction>(&chart, &view),
        [&](ChangePatternLengthAction& r) {
          r.SaveBefore(chart.Patterns().front());
          r.lengthAfter = 240;
          r.Redo();
        },
        false);
  }
  roundTrip(
      chart, std::make_unique<ChangeMeterAction>(&chart),
      [&](ChangeMeterAction& r) {
        // The old meters must be saved before the change and the new ones after it; swapping the
        // calls would record the wrong side.
        r.SaveOldMeters();
        chart.ChangeMeter(mid.measure, Meter(3, 4, 6), -1);
        r.SaveNewMeters();
      },
      false);
  roundTrip(
      chart, std::make_unique<ChangeStaffsAction>(&chart),
      [&](ChangeStaffsAction& r) {
        r.SaveBefore(0, chart.GetStaffCount());
        chart.SetMeasuresPerStaff(0, 3);
        // The staff count is read again because a new number of measures per staff can change it.
        r.SaveAfter(0, chart.GetStaffCount());
      },
      true);
  roundTrip(
      chart, std::make_unique<ChangeBarsAction>(&chart),
      [&](ChangeBarsAction& r) {
        const int len = chart.GetLength();
        // A one-measure chart is left alone, but its unfilled record still enters the history, so
        // Undo and Redo also run on an empty record. With 9 measures, measure 4 is deleted.
        if (len < 2) return;
        r.SaveState(len / 2, 1, false, -1, -1);
        chart.DeleteMeasures(len / 2, 1);
      },
      false);
  roundTrip(
      chart, std::make_unique<ClearChartAction>(&chart),
      [&](ClearChartAction& r) {
        // Clearing comes last because it would leave the other edits an empty chart to work on.
        r.SaveState();
        chart.Clear();
      },
      true);
  return 0;
}
