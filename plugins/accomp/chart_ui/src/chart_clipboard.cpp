// The chart view's clipboard commands, drop target, selection drag data and menus.
#include "zk/accomp/chart_ui/chart_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart_ui/chart_view_input.h"
#include "zk/accomp/app/app.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/streams.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace {

const QString kSong = QString::fromLatin1(shared::kSvSongMime);
const QString kPatterns = QString::fromLatin1(shared::kSvPatternMime);
const QString kSmf = QString::fromLatin1(shared::kStandardMidiFileMime);

bool offers(const QMimeData* d, const QString& format) { return d && d->hasFormat(format); }

// A dragged file list names a MIDI file when one of its local names ends in "mid".
QString firstMidiFile(const QMimeData* d) {
  if (!d || !d->hasUrls()) return {};
  for (const QUrl& url : d->urls()) {
    const QString name = url.toLocalFile();
    if (name.left(260).endsWith(QLatin1String("mid"), Qt::CaseSensitive)) return name;
  }
  return {};
}

// Larger files are no chord charts.
constexpr qint64 kMaxDroppedMidiFile = 16 * 1024 * 1024;

void dropRefused(const QString& path, const char* why) {
  zk::ui::warning(kAppName, "The chords of " + path.toStdString() + " could not be imported: " + why);
}

}  // namespace

ChartClipboard::ChartClipboard(ChartView& view, ChartEditHandler* edit)
    : view_(view), edit_(edit), menus_(std::make_unique<ChartMenus>(*this)) {}

ChartClipboard::~ChartClipboard() = default;

// ---- writing the selection

std::vector<PatternList::iterator> ChartClipboard::selectedIterators() {
  CChordChart& chart = view_.GetChart();
  std::vector<PatternList::iterator> out;
  for (ChartPos start : view_.selectedParts) {
    auto it = chart.FindPatternAt(start);
    if (it != chart.PatternsEnd() && it->pos == start) out.push_back(it);
  }
  return out;
}

std::vector<std::uint8_t> ChartClipboard::writeSelection() {
  CChordChart& chart = view_.GetChart();
  if (view_.rhythmMode) {
    std::vector<PatternStartRef> refs;
    for (auto it : selectedIterators()) refs.push_back(PatternStartRef{it, it->pos});
    std::vector<TickPatternRef> list;
    MakeTickPatternRefList(chart, list, refs);
    return WritePatternForm(list);
  }
  if (!view_.selectionActive) {
    const ChartPos cursor = view_.GetCursorPos();
    chart.Selection().assign(1, ChordEvent{chart.GetChordAt(cursor), cursor});
  }
  TickChordList list;
  chart.MakeTickChordList(list, std::vector<ChordEvent>(chart.Selection().begin(), chart.Selection().end()));
  return WriteSongForm(list);
}

bool ChartClipboard::writeSelectionSmf(std::vector<std::uint8_t>& out) {
  if (view_.rhythmMode) return false;
  CChordChart& chart = view_.GetChart();
  if (!view_.selectionActive) {
    const ChartPos cursor = view_.GetCursorPos();
    chart.Selection().assign(1, ChordEvent{chart.GetChordAt(cursor), cursor});
  }
  TickChordList list;
  chart.MakeTickChordList(list, std::vector<ChordEvent>(chart.Selection().begin(), chart.Selection().end()));
  if (ChartOwner* owner = chart.GetOwner())
    for (auto& t : list) owner->VoiceChord(t.chord);
  ByteArrayStream s(out);
  const bool ok = chart.ExportChordsAsMidi(s, list);
  if (!view_.selectionActive) chart.Selection().clear();
  return ok;
}

// The copy offers the MIDI file first.
QMimeData* ChartClipboard::SelectionData() {
  const std::vector<std::uint8_t> form = writeSelection();
  std::vector<std::uint8_t> smf;
  if (!writeSelectionSmf(smf)) smf.clear();
  return shared::MakeMimeData(view_.rhythmMode ? kPatterns : kSong, form, smf, shared::SmfPlace::BeforeForm);
}

bool ChartClipboard::SelectionForms(SelectionDragForms& forms) {
  const std::vector<std::uint8_t> form = writeSelection();
  if (form.empty()) return false;
  forms.formMime = (view_.rhythmMode ? kPatterns : kSong).toStdString();
  forms.form = shared::ToByteArray(form);
  std::vector<std::uint8_t> smf;
  if (writeSelectionSmf(smf)) forms.smf = shared::ToByteArray(smf);
  return true;
}

// ---- commands

void ChartClipboard::Copy() {
  if (view_.locked) return;
  QApplication::clipboard()->setMimeData(SelectionData());
}

void ChartClipboard::Cut() {
  if (view_.locked) return;
  Copy();
  DeleteSelection();
}

void ChartClipboard::Paste() {
  if (view_.locked) return;
  const QMimeData* d = QApplication::clipboard()->mimeData();
  if (offers(d, kSong)) PasteChords(shared::ByteSpan(d->data(kSong)), view_.GetCursorPos(), false);
  else if (offers(d, kPatterns)) PastePatterns(shared::ByteSpan(d->data(kPatterns)), view_.playPos);
  else if (offers(d, kSmf)) PasteChords(shared::ByteSpan(d->data(kSmf)), view_.GetCursorPos(), true);
}

bool ChartClipboard::readChords(std::span<const std::uint8_t> data, bool fromMidi, TickChordList& out) {
  if (!fromMidi) return ReadSongForm(data, out);
  shared::MemoryFile file(std::vector<std::uint8_t>(data.begin(), data.end()));
  return view_.GetChart().ImportUserChords(file, out);
}

void ChartClipboard::pasteChordsInto(const TickChordList& chords, ChartPos pos, ChordListUndoAction& action) {
  CChordChart& chart = view_.GetChart();
  PasteChordList(chart, chords, pos, action);
  view_.SetCursorUnlessPlaying(pos);
  if (chart.Selection().size() < 2) {
    view_.selectionActive = false;
    chart.Selection().clear();
  } else {
    view_.selectionActive = true;
  }
}

bool ChartClipboard::PasteChords(std::span<const std::uint8_t> data, ChartPos pos, bool fromMidi) {
  TickChordList chords;
  if (!readChords(data, fromMidi, chords) || !view_.GetChart().IsValidPos(pos)) return false;
  auto action = std::make_unique<InsertChordsAction>(&view_.GetChart());
  pasteChordsInto(chords, pos, *action);
  view_.RecordEdit(std::move(action), true, false);
  return true;
}

void ChartClipboard::pastePatternsInto(const TickPatternList& patterns, ChartPos pos, ChangePatternAction& action) {
  view_.ClearPatternSelection(false);
  const ChartPos last = PastePatternList(view_.GetChart(), patterns, pos, action, view_.selectedParts);
  view_.rhythmMode = true;
  if (last.IsValid()) view_.SelectPart(last);
}

bool ChartClipboard::PastePatterns(std::span<const std::uint8_t> data, ChartPos pos) {
  CChordChart& chart = view_.GetChart();
  if (!chart.IsValidPos(pos)) return false;
  TickPatternList patterns;
  if (!ReadPatternForm(data, patterns)) return false;
  auto action = std::make_unique<ChangePatternAction>(&chart, &view_.UndoLink());
  action->select = true;
  pastePatternsInto(patterns, pos, *action);
  view_.RecordEdit(std::move(action), false, true);
  return true;
}

bool ChartClipboard::MoveChords(std::span<const std::uint8_t> data, ChartPos pos) {
  TickChordList chords;
  if (!readChords(data, false, chords) || !view_.GetChart().IsValidPos(pos)) return false;
  auto action = std::make_unique<ReplaceChordsAction>(&view_.GetChart());
  deleteChords(*action);
  pasteChordsInto(chords, pos, *action);
  view_.RecordEdit(std::move(action), true, false);
  return true;
}

bool ChartClipboard::MovePatterns(std::span<const std::uint8_t> data, ChartPos pos) {
  CChordChart& chart = view_.GetChart();
  if (!chart.IsValidPos(pos)) return false;
  TickPatternList patterns;
  if (!ReadPatternForm(data, patterns)) return false;
  auto action = std::make_unique<ChangePatternAction>(&chart, &view_.UndoLink());
  action->select = true;
  action->SaveRemoved(view_.selectedParts);
  auto iterators = selectedIterators();
  chart.RemovePatterns(iterators);
  view_.selectedParts.clear();
  view_.currentPart = ChartPos(-1, -1);
  pastePatternsInto(patterns, pos, *action);
  view_.RecordEdit(std::move(action), false, true);
  return true;
}

void ChartClipboard::deleteChords(ChordListUndoAction& action) {
  CChordChart& chart = view_.GetChart();
  if (view_.selectionActive) {
    const std::vector<ChordEvent> selected(chart.Selection().begin(), chart.Selection().end());
    action.AddChords(selected);
    for (const auto& e : selected) chart.ClearChordAt(e.pos);
    chart.Selection().clear();
    view_.selectionActive = false;
  } else {
    const ChartPos pos = chart.IsValidPos(view_.menuPos) ? view_.menuPos : view_.GetCursorPos();
    action.AddChord(chart.GetChordAt(pos), pos);
    if (!chart.IsChordStart(pos)) action.insertedNoChord = true;
    chart.ClearChordAt(pos);
  }
}

void ChartClipboard::DeleteSelection() {
  if (view_.rhythmMode) {
    DeleteParts();
    return;
  }
  auto action = std::make_unique<DeleteChordsAction>(&view_.GetChart());
  deleteChords(*action);
  view_.RecordEdit(std::move(action), true, false);
}

void ChartClipboard::DeleteParts() {
  CChordChart& chart = view_.GetChart();
  auto iterators = selectedIterators();
  if (iterators.empty() || (iterators.size() == 1 && iterators.front()->pattern.notes.IsEmpty())) return;
  std::vector<PatternEvent> copies;
  for (auto it : iterators) copies.push_back(*it);
  auto action = std::make_unique<ChangePatternAction>(&chart, &view_.UndoLink());
  action->deleteMode = true;
  action->select = true;
  action->SavePlaced(copies);
  chart.RemovePatterns(iterators);
  view_.selectedParts.clear();
  view_.currentPart = ChartPos(-1, -1);
  view_.RecordEdit(std::move(action), false, true);
  view_.SelectNoPart();
}

void ChartClipboard::SelectAll() {
  if (view_.locked) return;
  if (!view_.hasFocus()) view_.setFocus();
  CChordChart& chart = view_.GetChart();
  if (!view_.rhythmMode) {
    auto& sel = chart.Selection();
    sel.clear();
    for (auto it = chart.GetFirstChord(); it != chart.ChordsEnd(); ++it) sel.push_back(*it);
    if (!sel.empty() && chart.IsValidPos(sel.front().pos)) view_.SetCursorUnlessPlaying(sel.front().pos);
    view_.selectionActive = true;
  } else {
    view_.ClearPatternSelection(false);
    for (const auto& e : chart.Patterns()) view_.selectedParts.push_back(e.pos);
    view_.selectionActive = false;
    view_.rhythmMode = true;
  }
  view_.viewport()->update();
}

bool ChartClipboard::Command(ChartView&, int id) {
  switch (id) {
    case kCmdCopy: Copy(); return true;
    case kCmdCut: Cut(); return true;
    case kCmdPaste: Paste(); return true;
    case kCmdDelete:
    case kCmdDeleteItem: DeleteSelection(); return true;
    case kCmdSelectAll: SelectAll(); return true;
    default: return false;
  }
}

bool ChartClipboard::UpdateCommand(ChartView&, int id, CommandState& state) {
  switch (id) {
    case kCmdCopy:
    case kCmdCut:
    case kCmdDelete:
    case kCmdDeleteItem:
    case kCmdSelectAll: state.enabled = true; return true;
    case kCmdPaste: {
      const QMimeData* d = QApplication::clipboard()->mimeData();
      state.enabled = !view_.locked && (offers(d, kSong) || offers(d, kPatterns) || offers(d, kSmf));
      return true;
    }
    default: return false;
  }
}

// ---- drop target

bool ChartClipboard::DragEnter(ChartView&, QDragEnterEvent& e) {
  const QMimeData* d = e.mimeData();
  if (d && d->hasUrls() && !view_.locked) {
    for (const QUrl& url : d->urls()) {
      const QString name = url.toLocalFile().left(260);
      if (name.endsWith(QLatin1String("mid"), Qt::CaseSensitive)) {
        view_.fileDragOver = true;
        break;
      }
    }
    if (view_.fileDragOver) {
      e.setDropAction(Qt::CopyAction);
      e.accept();
    } else {
      e.ignore();
    }
    return true;
  }
  // Taken so that the moves come; each move decides.
  if (offers(d, kSong) || offers(d, kPatterns) || offers(d, kSmf)) {
    e.acceptProposedAction();
    return true;
  }
  e.ignore();
  return true;
}

bool ChartClipboard::DragMove(ChartView&, QDragMoveEvent& e) {
  const QMimeData* d = e.mimeData();
  const bool s = offers(d, kSong), p = offers(d, kPatterns), m = offers(d, kSmf), f = view_.fileDragOver;
  enum { None, Chord, Rhythm } target = None;
  if ((f || s || p || m) && !view_.locked) target = view_.showRhythmTrack && p ? Rhythm : Chord;
  if (target == Chord && !s && m) target = view_.showRhythmTrack ? Rhythm : None;
  if (target == Rhythm && !p && m && !f) target = None;
  const QRect old = view_.dragRect;
  if (target == None) {
    view_.dragRect = QRect();
    if (!old.isNull()) view_.viewport()->update();
    e.ignore();
    return true;
  }
  const QPoint point = e.position().toPoint();
  CChordChart& chart = view_.GetChart();
  const QPoint scroll = view_.ScrollPos();
  const int staff = chart.StaffFromY(point.y() + scroll.y());
  QRect r;
  if (target == Rhythm) {
    const ChartPos pos = view_.HitTest(QPoint(point.x(), std::max(point.y() - 26, 0)), true);
    const QPoint g = view_.GetSlotPoint(pos) - scroll;
    int top = g.y() + 12;
    if (view_.showPositionNote) top += chart.GetStaffSpaceAbove(staff);
    r = QRect(QPoint(g.x() - 4, top), QPoint(g.x() - 2, top + view_.bandHeight));
  } else {
    const ChartPos pos = view_.HitTest(point, true);
    const QPoint g = view_.GetSlotPoint(pos) - scroll;
    const int bottom = g.y() - chart.GetStaffSpaceBelow(staff) - 10;
    r = QRect(QPoint(g.x() - 4, bottom - 18), QPoint(g.x() - 2, bottom));
  }
  view_.dragRect = r.translated(scroll);  // kept in chart coordinates for the paint hook
  if (old != view_.dragRect) view_.viewport()->update();
  const bool ctrl = e.modifiers() & Qt::ControlModifier;
  const bool ours = e.source() == &view_ || e.source() == view_.viewport();
  e.setDropAction(ctrl ? Qt::CopyAction : ours ? Qt::MoveAction : Qt::CopyAction);
  e.accept();
  return true;
}

bool ChartClipboard::DragLeave(ChartView&, QDragLeaveEvent&) {
  view_.fileDragOver = false;
  if (!view_.dragRect.isNull()) {
    view_.dragRect = QRect();
    view_.viewport()->update();
  }
  return true;
}

bool ChartClipboard::Drop(ChartView&, QDropEvent& e) {
  auto clear = [&] {
    if (!view_.dragRect.isNull()) view_.viewport()->update();
    view_.dragRect = QRect();
  };
  if (view_.locked) {
    clear();
    e.ignore();
    return true;
  }
  const QMimeData* d = e.mimeData();
  const bool s = offers(d, kSong), p = offers(d, kPatterns);
  if (view_.fileDragOver && !s && !p) {
    // A dropped MIDI file: its chords come in as user chords, as a pasted MIDI file's do.
    clear();
    view_.fileDragOver = false;
    e.setDropAction(Qt::CopyAction);
    e.accept();
    DropMidiFile(firstMidiFile(d), view_.HitTest(e.position().toPoint(), true));
    return true;
  }
  if (!s && !p) {
    clear();
    e.ignore();
    return true;
  }
  const QPoint point = e.position().toPoint();
  const bool ours = e.source() == &view_ || e.source() == view_.viewport();
  const bool move = e.dropAction() == Qt::MoveAction && ours && !(e.modifiers() & Qt::ControlModifier);
  if (s) {
    const ChartPos pos = view_.HitTest(point, true);
    const QByteArray bytes = d->data(kSong);
    move ? MoveChords(shared::ByteSpan(bytes), pos) : PasteChords(shared::ByteSpan(bytes), pos, false);
  } else {
    const ChartPos pos = view_.HitTest(QPoint(point.x(), std::max(point.y() - 26, 0)), true);
    const QByteArray bytes = d->data(kPatterns);
    move ? MovePatterns(shared::ByteSpan(bytes), pos) : PastePatterns(shared::ByteSpan(bytes), pos);
  }
  clear();
  e.setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
  e.accept();
  return true;
}

bool ChartClipboard::DropMidiFile(const QString& path, ChartPos pos) {
  if (path.isEmpty() || view_.locked) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    dropRefused(path, "the file cannot be opened.");
    return false;
  }
  if (file.size() > kMaxDroppedMidiFile) {
    dropRefused(path, "the file is too large for a MIDI file of chords.");
    return false;
  }
  const QByteArray bytes = file.read(kMaxDroppedMidiFile + 1);
  if (bytes.size() > kMaxDroppedMidiFile) {
    dropRefused(path, "the file is too large for a MIDI file of chords.");
    return false;
  }
  if (!view_.GetChart().IsValidPos(pos)) pos = view_.GetCursorPos();
  if (!PasteChords(shared::ByteSpan(bytes), pos, true)) {
    dropRefused(path, "it is no Standard MIDI File with notes.");
    return false;
  }
  return true;
}

void ChartClipboard::Paint(ChartView&, QPainter& p) {
  if (view_.dragRect.isNull()) return;
  p.save();
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(view_.dragRect);
  p.restore();
}

// ---- the menus' view

QWidget* ChartClipboard::MenuParent() { return view_.viewport(); }
CChordChart& ChartClipboard::MenuChart() { return view_.GetChart(); }
UndoHistory& ChartClipboard::MenuUndo() { return view_.undo; }
bool ChartClipboard::SharpNames() const { return view_.sharpNames; }
bool ChartClipboard::ShowPositionNote() const { return view_.showPositionNote; }
bool ChartClipboard::SelectionActive() const { return view_.selectionActive; }
bool ChartClipboard::Locked() const { return view_.locked; }

QPoint ChartClipboard::SlotScreenPoint(ChartPos pos) {
  return view_.viewport()->mapToGlobal(view_.GetSlotPoint(pos) - view_.ScrollPos());
}

QRect ChartClipboard::ChordScreenBox(ChartPos pos) {
  QRect box = view_.GetChordBox(pos).adjusted(0, 1, 0, -1).translated(-view_.ScrollPos());
  return QRect(view_.viewport()->mapToGlobal(box.topLeft()), box.size());
}

void ChartClipboard::MoveCursorTo(ChartPos pos) {
  if (edit_) edit_->Edit([pos](ChartEditor& e) { e.MoveCursorTo(pos); });
  else view_.GetChart().SetCursor(pos, false);
  view_.viewport()->update();
}

void ChartClipboard::ShowChordStatus(ChartPos pos, bool locate) {
  if (edit_) edit_->Edit([pos, locate](ChartEditor& e) { e.ShowChordStatus(pos, locate); });
}

void ChartClipboard::RefreshPositionLayout(bool resetSpacing) {
  if (edit_) edit_->Edit([resetSpacing](ChartEditor& e) { e.RefreshPositionLayout(resetSpacing); });
  else view_.GetChart().UpdateAllStaffSpacing();
}

void ChartClipboard::UpdateScrollSizes() { view_.UpdateScrollSizes(); }
void ChartClipboard::InvalidateView() { view_.viewport()->update(); }

void ChartClipboard::CountChange() {
  if (ChordChartDoc* doc = view_.GetDocument()) doc->IncrementChangeCount();
}

void ChartClipboard::PostChangeChords() { view_.PostToFrame(CoreMessage::ChangeChords); }

void ChartClipboard::ShowStatusPrompt(const std::string& text) {
  if (edit_) edit_->Edit([&text](ChartEditor& e) { e.Window().ShowStatusPrompt(text); });
}

void ChartClipboard::ResetStatusPrompt() { ShowStatusPrompt(std::string()); }

void ChartClipboard::SendAuditionCommand(int index, int state) {
  if (edit_)
    edit_->Edit([=](ChartEditor& e) {
      if (ChartCoreLink* core = e.Core()) core->SendAuditionCommand(index, state);
    });
}

bool ChartClipboard::IsAuditionEnabled(int kind) const {
  bool on = false;
  if (edit_) edit_->Edit([&](ChartEditor& e) { on = e.IsAuditionEnabled(kind); });
  return on;
}

void ChartClipboard::StepPositionNote(bool raise) {
  const ChartPos pos = menus_->menuPos;
  if (edit_) edit_->Edit([pos, raise](ChartEditor& e) { e.StepPositionNote(raise ? 2 : 1, pos); });
}

bool ChartClipboard::ClipboardOffersSong() const { return offers(QApplication::clipboard()->mimeData(), kSong); }

bool ChartClipboard::ClipboardOffersPatterns() const {
  return offers(QApplication::clipboard()->mimeData(), kPatterns);
}

void ChartClipboard::RunMenuCommand(int id, ChartPos) { view_.OnCommand(id); }

void ChartClipboard::MenuStateChanged(const ChartMenus& m) {
  view_.menuPos = m.menuPos;
  view_.menuTracking = m.menuTracking;
  view_.noteMenuTracking = m.noteMenuTracking;
  view_.menuChord = m.menuChord;
  view_.menuHadChord = m.menuHadChord;
  view_.voicingReference = m.voicingReference;
  view_.openOnDefault = m.openOnDefault;
  view_.previewSkip = static_cast<std::int16_t>(m.previewSkip);
  view_.lastMenuItem = m.lastMenuItem;
  view_.menuDefaultIndex = static_cast<std::int16_t>(m.menuDefaultIndex);
  view_.menuRoot = m.menuRoot;
  view_.viewport()->update();
}

void ChartClipboard::PullMenuState() {
  menus_->openOnDefault = view_.openOnDefault;
  menus_->menuDefaultIndex = view_.menuDefaultIndex;
  menus_->previewSkip = view_.previewSkip;
}

ChartClipboard* InstallChartClipboard(ChartView& view, ChartEditHandler* edit) {
  auto handler = std::make_unique<ChartClipboard>(view, edit);
  ChartClipboard* c = handler.get();
  view.AddHandler(std::move(handler));
  if (edit) {
    // The editor opens the popups and deletes from inside its own edits: its state goes out to the
    // view first, and what the view holds afterwards comes back into it.
    auto around = [c, edit](const std::function<void(ChartClipboard&)>& f) {
      edit->PushState();
      f(*c);
      edit->Edit([](ChartEditor&) {});
    };
    edit->showChordPopup = [around](ChartView&, ChartPos pos, bool byKey) {
      around([&](ChartClipboard& cb) {
        cb.PullMenuState();
        cb.Menus().ShowChordPopup(pos, byKey);
      });
    };
    edit->showBassPopup = [around](ChartView&, ChartPos pos) {
      around([&](ChartClipboard& cb) { cb.Menus().ShowBassPopup(pos); });
    };
    edit->showContextMenu = [around](ChartView&, ChartPos pos) {
      around([&](ChartClipboard& cb) { cb.Menus().ShowContextMenu(pos); });
    };
    edit->showRhythmContextMenu = [around](ChartView&, QPoint at, ChartPos pos) {
      around([&](ChartClipboard& cb) { cb.Menus().ShowRhythmContextMenu(at, pos); });
    };
    edit->markChordMenuDefault = [edit](ChartView& v, int index) {
      v.menuDefaultIndex = static_cast<std::int16_t>(index);
      edit->Editor().menuDefaultIndex = static_cast<std::int16_t>(index);
    };
    edit->deleteSelection = [around](ChartView&) { around([](ChartClipboard& cb) { cb.DeleteSelection(); }); };
    edit->deleteParts = [around](ChartView&) { around([](ChartClipboard& cb) { cb.DeleteParts(); }); };
    edit->selectionDragForms = [c](ChartView&, bool, SelectionDragForms& forms) { return c->SelectionForms(forms); };
  }
  return c;
}

}  // namespace zk::accomp
