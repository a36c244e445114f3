// Chart editing: accomp_chart_edit_screenshots OUTPUT_FOLDER writes the eight number dialogs
// (chart_dialog_<template>.png), the rename edit over a user chord (chart_rename_edit.png), the
// view with a chord selection (chart_chord_selection.png) and with a part selection and its
// length handle (chart_part_selection.png).
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <memory>

#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/shots.h"

namespace {

using namespace zk::accomp;

// Fills a sample chart and saves pictures of its dialogs and editing states. The dialogs are shown
// and saved first, then a single document and view serve the remaining three pictures. Those steps
// share the view's state, so each one sets its cursor or selection, lets Qt process events, saves,
// and undoes what the next picture must not show.
Chord chord(int letter, int accidental, std::string_view suffix) {
  Chord c;
  c.root.Set(letter, accidental);
  // The loop does not stop at a match, so the last row with this suffix wins; an unknown suffix
  // leaves the default type without any message.
  for (int i = 0; i < ChordTypeTable::kCount; ++i)
    if (ChordTypeTable::Row(i).Suffix() == suffix) c.type = static_cast<std::int16_t>(i);
  c.position.Set(letter, 0);
  c.position.octave = 5;
  return c;
}

// A pattern whose notes fill one 4/4 bar.
RhythmPattern onePattern() {
  std::vector<std::uint8_t> file = {'M',  'T',  'h',  'd',  0,    0,   0,    6,    0,    1,    0,    2,
                                    0,    240,  'M',  'T',  'r',  'k', 0,    0,    0,    4,    0x00, 0xFF,
                                    0x2F, 0x00, 'M',  'T',  'r',  'k', 0,    0,    0,    13,   0x00, 0x90,
                                    60,   0x64, 0x87, 0x40, 0x80, 60,  0x00, 0x00, 0xFF, 0x2F, 0x00};
  RhythmPattern p;
  ByteArrayStream s(file);
  p.notes.LoadSmf(s, "Strum");
  // Loading fills only the notes member, so the pattern's own length is set separately.
  p.length = 1920;
  return p;
}

void fill(CChordChart& chart) {
  chart.SetLength(12);
  chart.SetChord(ChartPos(0, 0), chord(0, 0, " "));
  chart.SetChord(ChartPos(0, 2), chord(5, 0, "m"));
  chart.SetChord(ChartPos(1, 0), chord(3, 0, " "));
  chart.SetChord(ChartPos(1, 2), chord(4, 0, ".7"));
  chart.SetChord(ChartPos(2, 0), chord(4, 1, "m.7"));
  Chord user = chord(0, 0, " ");
  user.SetUserChord();
  user.SetName("user3");
  // MIDI notes 60, 64 and 67 are a C major triad, given explicitly because a user chord is not
  // described by a table suffix.
  user.notes.Add(60);
  user.notes.Add(64);
  user.notes.Add(67);
  chart.SetChord(ChartPos(3, 0), user);
  // These starts at measures 0, 2 and 4 become the parts; the last picture selects the first two
  // by the same positions.
  chart.SetPatternAt(ChartPos(0, 0), onePattern());
  chart.SetPatternAt(ChartPos(2, 0), onePattern());
  chart.SetPatternAt(ChartPos(4, 0), onePattern());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

  {
    // The order matters: the casts below pick entries 4, 5 and 6 by index, and the ids array names
    // the files in the same order.
    std::unique_ptr<ChartDialog> dialogs[] = {
        std::make_unique<MeterDlg>(),      std::make_unique<MeasureDivisionDlg>(),
        std::make_unique<BankNameDlg>(),   std::make_unique<StaffMeasuresDlg>(),
        std::make_unique<SongLengthDlg>(), std::make_unique<MeasureCountDlg>(),
        std::make_unique<LayoutDlg>(),     std::make_unique<TransposeDlg>(),
    };
    static_cast<SongLengthDlg*>(dialogs[4].get())->length = 40;
    static_cast<MeasureCountDlg*>(dialogs[5].get())->insert = false;
    auto* layout = static_cast<LayoutDlg*>(dialogs[6].get());
    layout->partNumbering = 1;
    layout->measureNumbering = 0;
    // Paired with dialogs by index, so MeterDlg at 0 is saved as chart_dialog_200.png.
    const int ids[] = {200, 232, 223, 201, 202, 204, 203, 205};
    for (int i = 0; i < 8; ++i) {
      dialogs[i]->Prepare();
      dialogs[i]->show();
      // Lets the pending show, layout and paint events run before the picture is taken.
      QCoreApplication::processEvents();
      tool.save(*dialogs[i], QString("chart_dialog_%1.png").arg(ids[i]));
    }
  }

  // Declared before the view, which keeps a pointer to it, so the document is destroyed last.
  ChordChartDoc doc;
  fill(doc.GetChart());
  ChartView view(&doc);
  view.resize(640, 260);
  view.show();
  view.OnInitialUpdate();
  ChartEditHandler* handler = InstallChartEditing(view);
  view.Render();
  CChordChart& chart = doc.GetChart();

  // The rename edit over the user chord.
  chart.SetCursor(ChartPos(3, 0), false);
  view.Render();
  handler->Edit([](ChartEditor& e) { e.StartUserChordRename(ChartPos(3, 0)); });
  QCoreApplication::processEvents();
  tool.save(view, "chart_rename_edit.png");
  // The edit may be absent, hence the check. Closing it here keeps it out of the selection
  // pictures.
  if (InPlaceEdit* e = handler->RenameEdit()) e->close();
  QCoreApplication::processEvents();

  // Three chords selected by Shift+click.
  chart.SetCursor(ChartPos(0, 2), false);
  view.Render();
  // Both ends are included, which takes the chords at (0, 2), (1, 0) and (1, 2) from the filled
  // chart.
  for (const auto& e : chart.Chords())
    if (e.pos >= ChartPos(0, 2) && e.pos <= ChartPos(1, 2)) chart.Selection().push_back(e);
  view.selectionActive = true;
  view.viewport()->update();
  QCoreApplication::processEvents();
  tool.save(view, "chart_chord_selection.png");
  // The list and the view's flag are separate state, so both are reset before parts are selected.
  chart.Selection().clear();
  view.selectionActive = false;

  // Two parts selected, the second current.
  view.selectedParts = {ChartPos(0, 0), ChartPos(2, 0)};
  view.currentPart = ChartPos(2, 0);
  view.rhythmMode = true;
  view.Render();
  view.viewport()->update();
  QCoreApplication::processEvents();
  tool.save(view, "chart_part_selection.png");

  return tool.rc();
}
