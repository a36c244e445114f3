// The chart view with a song on it: accomp_chart_screenshots OUTPUT_FOLDER writes chart_view.png
// (staffs, full and cut chord symbols, position notes with ledger lines, part marks, meters, the
// rhythm band with factory pattern strips, the cursor and the red play mark) and
// chart_view_empty.png (a new chart: "Rhythm track" in the first band).
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"
#include "zk/shots.h"

namespace {

using namespace zk::accomp;

int typeWithSuffix(std::string_view suffix) {
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (ChordTypeTable::Row(i).Suffix() == suffix) return i;
  return 0;
}

Chord chord(int letter, int accidental, std::string_view suffix, int positionLetter, int octave) {
  Chord c;
  c.root.Set(letter, accidental);
  c.type = static_cast<std::int16_t>(typeWithSuffix(suffix));
  c.position.Set(positionLetter, 0);
  c.position.octave = static_cast<std::int16_t>(octave);
  return c;
}

std::vector<RhythmPattern> factoryPatterns() {
  std::vector<RhythmPattern> out;
  const zk::shots::ScratchDir dir("zk_chart_shots_");
  dir.copy(std::filesystem::path(ZK_BINARY_DIR) / "bin/StylesLite.db");
  try {
    zk::db::Database db;
    db.open(dir / "StylesLite.db", zk::db::Database::Kind::Styles);
    CPatternsRecordSet rs(db);
    rs.recordset().setSort("Styles.StyleID, Patterns.Number");
    rs.Open();
    for (; !rs.IsEOF() && out.size() < 3; rs.MoveNext()) {
      if (rs.patternIdNull) continue;
      RhythmPattern p;
      if (p.LoadFromDb(rs.patternId, &rs, false)) out.push_back(std::move(p));
    }
  } catch (const zk::db::Error& e) { std::fprintf(stderr, "%s\n", e.what()); }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  const auto patterns = factoryPatterns();

  {
    ChordChartDoc doc;
    ChartView view(&doc);
    view.resize(720, 300);
    view.show();
    view.OnInitialUpdate();
    tool.save(view.Render(), "chart_view_empty.png");
  }

  // Every chord type offered, so the stacked suffixes show as table chords.
  std::vector<std::int16_t> all;
  for (int i = 0; i < ChordTypeTable::kCount; ++i) all.push_back(static_cast<std::int16_t>(i));
  SetChordMenuTypes(all);
  ChordChartDoc doc;
  CChordChart& chart = doc.GetChart();
  chart.SetLength(16);
  chart.ChangeMeter(0, Meter(4, 4, 8), -1);
  chart.ChangeMeter(8, Meter(12, 8, 12), -1);
  chart.ChangeMeter(12, Meter(3, 4, 6), -1);
  chart.AddPartMark(0);
  chart.AddPartMark(4);
  chart.AddPartMark(8);
  chart.SetLayoutStyle(1);  // A, B, C
  chart.SetChord(ChartPos(0, 0), chord(0, 0, " ", 4, 5));
  chart.SetChord(ChartPos(1, 0), chord(3, 1, "m.7", 0, 6));
  chart.SetChord(ChartPos(1, 4), chord(6, -1, ".7[b5/b9]", 5, 5));
  chart.SetChord(ChartPos(1, 5), chord(4, 0, ".7", 1, 5));         // cuts the chord before it
  chart.SetChord(ChartPos(2, 0), chord(0, 0, ".7[#5/#9]", 0, 7));  // ledger lines above
  Chord slash = chord(0, 0, " ", 2, 5);
  slash.bass.Set(2, 0);
  chart.SetChord(ChartPos(3, 0), slash);
  chart.SetChord(ChartPos(4, 0), chord(1, 0, "m.7", 1, 4));  // ledger lines below
  chart.SetChord(ChartPos(5, 4), chord(4, -1, ".6,9", 3, 5));
  Chord user = chord(0, 0, " ", 4, 5);
  user.SetUserChord();
  user.SetName("user3");
  chart.SetChord(ChartPos(6, 0), user);
  Chord none;
  none.root.Set(7, 0);
  chart.SetChord(ChartPos(7, 0), none);
  chart.SetChord(ChartPos(8, 0), chord(5, 0, "m", 5, 5));
  chart.SetChord(ChartPos(12, 0), chord(4, 0, " ", 6, 5));
  int m = 0;
  for (const auto& p : patterns) {
    RhythmPattern placed = p;
    if (placed.length <= 0) placed.UpdateLength();
    chart.SetPatternAt(ChartPos(m, 0), placed);
    m += 4;
  }
  chart.SetCursor(ChartPos(5, 4), false);
  ChartView view(&doc);
  view.resize(720, 330);
  view.show();
  view.OnInitialUpdate();
  view.PostToView(CoreMessage::SetBbCursor, 2, 4);
  QCoreApplication::processEvents();
  view.Render();  // lays out every staff; the strips' handles need the band rectangles
  tool.save(view.Render(), "chart_view.png");
  return tool.rc();
}
