/*
 * Binds the chart editor's command ids to menu texts and to editor calls. CreateChartActions turns
 * the rows of one static table into actions, a triggered action hands its id to the caller's run
 * function, and RunChartCommand maps an id to a ChartEditor call. UpdateChartActions reads the id
 * back from the action and sets its state from a rule function. The id is the link between these
 * steps, so a new menu command needs both a table row and a case in the switch.
 */
#include "zk/accomp/chart_ui/chart_commands.h"

namespace zk::accomp {

using namespace chart_cmd;

// Built on first use and then shared, so the reference and pointers to its rows stay valid between
// calls. Row order is also the order of the list CreateChartActions returns.
const std::vector<ChartCommandText>& ChartCommandTexts() {
  static const std::vector<ChartCommandText> table = {
      {kSongLength, "Son&g length...", "Set total number of measures in song", false},
      {kInsertMeasures, "M&easures...", "Insert measures into current position", false},
      {kDeleteMeasures, "M&easures...", "Delete measures from current position", false},
      {kMeasuresInStaff, "Meas&ures in staff...", "Set number of measures in staff(s)", false},
      {kInsertMeterChange, "&Meter change...", "Insert meter change into current measure", false},
      {kDeleteMeterChange, "&Meter change...", "Delete meter change from current measure", false},
      {kSetDivision, "Set Di&vision...", "Set measure division for Chord changes", false},
      {kInsertPartChange, "&Part change", "Insert part change into current measure", false},
      {kDeletePartChange, "&Part change", "Delete part change from current measure", false},
      {kLayout, "&Layout...", "Layout settings", false},
      {kSplitPattern, "&Split pattern", "", false},
      {kPatternProperties, "&Properties", "", false},
      {kTranspose, "&Transpose...", "Transpose chord(s)", false},
      {kEnharmonic, "&Enharmonic", "Enharmonic change", false},
      {kRespellRoot, "root note", "Enharmonic change of Root note in Chord", false},
      {kRespellBass, "bass note", "Enharmonic change of Bass note in Chord", false},
      {kRespellPosition, "position note", "Enharmonic change of Position note in User Chord", false},
      {kNoChord, "&No Chord (NC)", "Insert No Chord to current position", false},
      {kSmoothToPartEnd, "to the part end",
       "Smooth chord melodic position to the end of current part (only menu chords)", false},
      {kSmoothToSongEnd, "to the song end", "Smooth chord melodic position to the end of song (only menu chords)",
       false},
      {kSmoothSelection, "in selection", "Smooth chord melodic position of selected chords (only menu chords)", false},
      {kRefreshVoicing, "refresh", "Recalculate voicing/position for all chords (only menu chords)", false},
      {kRenameUserChord, "&Rename User Chord", "Rename User Chord", false},
      {kSharps, "&Sharps", "", true},
      {kFlats, "&Flats", "", true},
      {kShowPositionNote, "Show &position note", "", true},
      {kLockChart, "&Lock chart", "", true},
  };
  return table;
}

// The result points into the static table; an id without a row, such as kFocusChart, gives null.
const ChartCommandText* FindChartCommand(int id) {
  for (const auto& c : ChartCommandTexts())
    if (c.id == id) return &c;
  return nullptr;
}

// True means the id has a case here, even if the editor then declines to act, for instance because
// the chart is locked.
bool RunChartCommand(ChartEditor& e, int id) {
  switch (id) {
    case kSongLength: e.OnSongLength(); return true;
    case kInsertMeasures: e.OnInsertMeasures(); return true;
    case kDeleteMeasures: e.OnDeleteMeasures(); return true;
    case kMeasuresInStaff: e.OnMeasuresInStaff(); return true;
    case kInsertMeterChange: e.OnInsertMeterChange(); return true;
    case kDeleteMeterChange: e.OnDeleteMeterChange(); return true;
    case kSetDivision: e.OnSetDivision(); return true;
    case kInsertPartChange:
    case kDeletePartChange: e.OnTogglePartChange(); return true;
    case kLayout: e.OnLayout(); return true;
    // SplitPatternAt moves the position it is given to the split point, so it gets a copy and
    // menuPos keeps its value.
    case kSplitPattern: {
      ChartPos p = e.menuPos;
      e.SplitPatternAt(p);
      return true;
    }
    case kPatternProperties: e.ShowPatternProperties(e.menuPos); return true;
    case kTranspose: e.OnTranspose(); return true;
    case kEnharmonic: e.OnEnharmonic(); return true;
    // The argument picks the note to respell: 0 root, 1 bass, 2 position note.
    case kRespellRoot: e.RespellNoteAt(0); return true;
    case kRespellBass: e.RespellNoteAt(1); return true;
    case kRespellPosition: e.RespellNoteAt(2); return true;
    case kNoChord: e.OnNoChord(); return true;
    case kSmoothToPartEnd: e.OnSmoothToPartEnd(); return true;
    case kSmoothToSongEnd: e.OnSmoothToSongEnd(); return true;
    case kSmoothSelection: e.OnSmoothSelection(); return true;
    case kRefreshVoicing: e.OnRefreshVoicing(); return true;
    case kRenameUserChord: e.StartUserChordRename(e.Target()); return true;
    case kSharps: e.OnSharps(); return true;
    case kFlats: e.OnFlats(); return true;
    case kShowPositionNote: e.OnTogglePositionNote(); return true;
    case kLockChart: e.OnToggleLock(); return true;
    case kFocusChart: e.FocusChart(); return true;
    case kFocusRhythmTrack: e.FocusRhythmTrack(); return true;
    default: return false;
  }
}

// The actions belong to parent, which is also the context of the connections, so they end when it
// is destroyed.
QList<QAction*> CreateChartActions(QObject* parent, std::function<void(int)> run) {
  QList<QAction*> out;
  for (const auto& c : ChartCommandTexts()) {
    auto* a = new QAction(QString::fromUtf8(c.menuText), parent);
    a->setData(c.id);
    a->setCheckable(c.checkable);
    if (*c.statusText) a->setStatusTip(QString::fromUtf8(c.statusText));
    // Captures by value because the lambda outlives this call; with an empty run the action does
    // nothing.
    QObject::connect(a, &QAction::triggered, parent, [run, id = c.id] {
      if (run) run(id);
    });
    out.push_back(a);
  }
  return out;
}

// Gives 0 for a null action and for one that carries no number.
int ChartActionId(const QAction* a) { return a ? a->data().toInt() : 0; }

// The rule must be callable, since it is invoked without a check. setChecked emits toggled and not
// triggered, so a refresh does not run the command.
void UpdateChartActions(const QList<QAction*>& actions, const std::function<CommandRule(int)>& rule) {
  for (QAction* a : actions) {
    const CommandRule r = rule(ChartActionId(a));
    a->setEnabled(r.enabled);
    if (a->isCheckable()) a->setChecked(r.checked);
  }
}

}  // namespace zk::accomp
