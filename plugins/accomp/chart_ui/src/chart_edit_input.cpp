// The chart editor's keyboard and mouse handling.
#include <Qt>
#include <algorithm>
#include <cstdlib>

#include "zk/accomp/chart_ui/chart_edit.h"
#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/accomp/voicing/chord_types.h"

namespace zk::accomp {

namespace {
// Stands for "none" in ctrlClickPos and resizedPattern, and goes to ShowPatternAt when no part is
// to be shown. The handlers test for it with IsValidPos.
constexpr ChartPos kNoPos{-1, -1};
// Width in pixels of the strip along each window edge where a resize drag makes the view scroll.
constexpr int kDragScrollInset = 11;

// Pitch classes by letter (C..B) and accidental (flat, natural, sharp).
constexpr int kRootTable[7][3] = {{0, 0, 1}, {1, 2, 3}, {3, 4, 4}, {5, 5, 6}, {6, 7, 8}, {8, 9, 10}, {10, 11, 11}};

int letterOfKey(int key) {
  switch (key) {
    case Qt::Key_C: return 0;
    case Qt::Key_D: return 1;
    case Qt::Key_E: return 2;
    case Qt::Key_F: return 3;
    case Qt::Key_G: return 4;
    case Qt::Key_A: return 5;
    case Qt::Key_B: return 6;
    default: return -1;
  }
}
}  // namespace

// Returns -1 for a letter outside 0..6 and clamps the accidental, so the table index stays within
// 0..2. G sharp is letter 4, accidental 1: row {6, 7, 8}, column 2, result 8. C and F have no
// lower entry for flat, nor E and B a higher one for sharp, so those give the natural.
int RootPitchClass(int letter, int accidental) {
  if (letter < 0 || letter > 6) return -1;
  return kRootTable[letter][std::clamp(accidental, -1, 1) + 1];
}

// Falls back to 240 without a core or when the core reports zero or less, so callers get a
// positive resolution.
std::int32_t ChartEditor::TicksPerQuarter() const {
  const std::int32_t tpq = core_ ? core_->TicksPerQuarter() : 240;
  return tpq > 0 ? tpq : 240;
}

// ---------------------------------------------------------------- keys

bool ChartEditor::OnKeyDown(const ChartKey& k) {
  // Keys are tried in two rounds: the first switch runs even when the chart is locked, the second
  // is skipped then. Chord popups are not opened here; popupKeyState is set and OnKeyUp opens
  // them. The result tells the caller whether the key was used.
  CChordChart& c = Chart();
  const ChartPos cur = c.GetCursor();
  // Auto-repeat is filtered key by key: held arrows keep moving, while audition and plus/minus act
  // on the first press alone.
  const bool first = !k.repeat;
  bool moved = false;
  auto audition = [&](int index, int state) {
    if (core_) core_->SendAuditionCommand(index, state);
  };
  bool handled = true;
  switch (k.key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      const bool back = k.shift || k.key == Qt::Key_Backtab;
      if (rhythmMode) {
        back ? SelectPrevPart() : SelectNextPart();
      } else {
        MoveCursorTo(back ? c.GetPrevChordPos(cur) : c.GetNextChordPos(cur));
        if (IsAuditionEnabled(2)) audition(-1, -1);
      }
      // Returning here skips the Shift test at the end, so Shift+Tab steps backward without also
      // locating the song.
      return true;
    }
    case Qt::Key_Menu:
      window_->CloseRenameEdit();
      renameOpen = false;
      window_->DisableDataTip();
      if (menuTracking || locked || resizeMode) return true;
      if (!rhythmMode) {
        window_->ShowContextMenu(cur);
      } else if (const RhythmPattern* p = GetCurrentPartPattern()) {
        // The pattern's start point is in chart coordinates; subtracting the scroll offset gives
        // the client point that HitTest and the menu take.
        const ChartPoint at{p->startPoint.x - window_->ScrollPos().x, p->startPoint.y - window_->ScrollPos().y};
        window_->ShowRhythmContextMenu(at, window_->HitTest(at));
      }
      return true;
    case Qt::Key_Right:
    case Qt::Key_Left:
      if (k.ctrl) {
        MoveCursorTo(k.key == Qt::Key_Right ? c.GetNextChordPos(cur) : c.GetPrevChordPos(cur));
        if (IsAuditionEnabled(2)) audition(-1, -1);
      } else if (k.key == Qt::Key_Left) {
        // Left from the very first slot wraps to the last one, and Right past the last valid slot
        // wraps to the first.
        MoveCursorTo(cur == ChartPos(0, 0) ? c.GetLastPos() : c.StepBackward(cur, 1));
      } else {
        const ChartPos next = c.StepForward(cur, 1);
        MoveCursorTo(c.IsValidPos(next) ? next : ChartPos(0, 0));
      }
      moved = true;
      break;
    case Qt::Key_Home:
      MoveCursorTo(c.GetFirstChordPos());
      moved = true;
      break;
    case Qt::Key_End:
      MoveCursorTo(c.GetLastChordPos());
      moved = true;
      break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const ChartPoint pt = c.GetSlotPoint(cur), scroll = window_->ScrollPos();
      // Moves by one staff plus its rhythm band, in pixels, and lets HitTest find the slot there.
      // With the slot at y 300, scroll 100, staff height 80 and band 40, Up tests y 80 and Down y
      // 320. Up is held at 1 or more so that the tested point stays below the window's top edge.
      const int step = c.GetStaffHeight(c.GetStaffOfMeasure(cur.measure)) + bandHeight;
      int y = pt.y - scroll.y + (k.key == Qt::Key_Up ? -step : step);
      if (k.key == Qt::Key_Up) y = std::max(y, 1);
      MoveCursorTo(window_->HitTest({pt.x - scroll.x, y}));
      if (k.ctrl && IsAuditionEnabled(2)) audition(-1, -1);
      moved = true;
      break;
    }
    case Qt::Key_F2:
      if (c.IsChordStart(cur) && c.GetChordAt(cur).IsUserChord()) StartUserChordRename(cur);
      return true;
    case Qt::Key_P:
      if (first) audition(-1, -1);
      return true;
    case Qt::Key_O:
      if (first) {
        // True means this press started nothing: there is no earlier chord to step to, or the
        // cursor is on a no-chord. OnKeyUp reads the flag and then leaves the cursor and the
        // audition alone. Otherwise the cursor steps back one chord here and forward again on
        // release.
        auditionKeyHeld = cur == c.GetFirstChordPos() || c.GetChordAt(cur).IsNoChord();
        if (!auditionKeyHeld) {
          MoveCursorTo(c.GetPrevChordPos(cur));
          audition(-1, 1);
        }
      }
      return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
      // Relies on Qt numbering the digit keys consecutively: Key_1 gives index 0 and Key_6 gives
      // 5.
      if (first) audition(k.key - Qt::Key_1, -1);
      return true;
    default: handled = false;
  }

  if (!handled && !locked) {
    handled = true;
    const int letter = letterOfKey(k.key);
    if (letter >= 0) {
      // State 2 marks a popup asked for by a letter. The root is stored now as the menu default,
      // and the popup itself waits for the key release.
      popupKeyState = 2;
      openOnDefault = true;
      // Shift alters the letter in the direction of the current spelling. With sharpNames off,
      // Shift+D is D flat, pitch class 1; with it on, D sharp, pitch class 3.
      const int acc = k.shift ? (sharpNames ? 1 : -1) : 0;
      menuDefaultIndex = static_cast<std::int16_t>(RootPitchClass(letter, acc));
      window_->MarkChordMenuDefault(menuDefaultIndex);
    } else {
      switch (k.key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
          // Enter with a valid current part goes to the pattern properties; Shift+Enter asks for
          // the chord popup even then.
          if (k.shift) {
            popupKeyState = 1;
          } else if (c.IsValidPos(currentPart)) {
            if (core_) core_->FocusPatternProperties();
          } else {
            popupKeyState = 1;
            openOnDefault = true;
          }
          break;
        case Qt::Key_F5: OnRefreshVoicing(); break;
        case Qt::Key_Delete: rhythmMode ? window_->DeleteParts() : window_->DeleteSelection(); break;
        case Qt::Key_Backspace:
          if (rhythmMode) {
            window_->DeleteParts();
          } else {
            // The target must be worked out before the deletion, which can change where chords
            // start. From a chord's start the cursor goes to the previous chord, from inside a
            // chord to that chord's start.
            const ChartPos q = c.IsChordStart(cur) ? c.GetPrevChordPos(cur) : c.GetChordStartPos(cur);
            window_->DeleteSelection();
            MoveCursorTo(q);
            moved = true;
          }
          break;
        case Qt::Key_Plus:
        case Qt::Key_Minus: {
          // A repeated press counts as handled but changes nothing, so holding the key does not
          // run through several steps.
          if (!first) break;
          const bool up = k.key == Qt::Key_Plus;
          // The main keyboard's "+" needs Shift: only Ctrl transposes there.
          const bool transpose = k.ctrl || (k.shift && k.keypad);
          if (!transpose) {
            if (c.IsChordStart(cur) && showPositionNote) StepPositionNote(up ? 2 : 1, cur);
          } else {
            TransposeAt(cur, up ? 1 : -1);
            RefreshPositionLayout(true);
          }
          break;
        }
        case Qt::Key_PageUp:
          window_->ScrollPage(-1);
          moved = true;
          break;
        case Qt::Key_PageDown:
          window_->ScrollPage(1);
          moved = true;
          break;
        default: handled = false;
      }
    }
  }

  // Shift with a moving key also takes the song position along, unless the song is playing. The
  // cursor is read again because cur still holds the place before the move.
  if (moved && k.shift && core_ && !core_->IsPlaying())
    core_->LocateSong(c.PosToTicks(c.GetCursor(), TicksPerQuarter()));
  return handled || moved;
}

// Completes what OnKeyDown began: with no popup pending it ends the held audition or opens the
// bass popup, otherwise it opens the pending chord popup.
bool ChartEditor::OnKeyUp(const ChartKey& k) {
  CChordChart& c = Chart();
  const ChartPos cur = c.GetCursor();
  if (popupKeyState == 0) {
    if (k.key == Qt::Key_O) {
      if (!auditionKeyHeld && core_) {
        // Mirrors the press: state 0 goes out while the cursor is still on the earlier chord, then
        // the cursor returns to the following chord, which is auditioned in turn.
        core_->SendAuditionCommand(-1, 0);
        MoveCursorTo(c.GetNextChordPos(c.GetCursor()));
        core_->SendAuditionCommand(-1, -1);
      }
      return true;
    }
    if (k.key == Qt::Key_Backslash) {
      const Chord chord = c.GetChordAt(cur);
      // The bass popup needs an ordinary chord, neither user-defined nor a no-chord, whose type
      // has a nonzero basic entry in the table.
      if (!chord.IsUserChord() && !chord.IsNoChord() && ChordTypeTable::Row(chord.type).basic != 0)
        window_->ShowBassPopup(cur);
      return true;
    }
    return false;
  }
  // After Enter the default is kept just when the cursor is at the start of a chord that is not a
  // user chord. After a letter key it stands as set, since the letter itself chose the default.
  if (popupKeyState == 1) openOnDefault = openOnDefault && c.IsChordStart(cur) && !c.GetChordAt(cur).IsUserChord();
  // OnMouseMove measures drag distance from this point, so it is brought up to date with the
  // pointer before the popup opens.
  mouseDownPoint = window_->PointerPos();
  const bool byKey = popupKeyState == 2;
  // Cleared before the popup opens, so a further key release is not taken as a second request.
  popupKeyState = 0;
  window_->ShowChordPopup(cur, byKey);
  return true;
}

// ---------------------------------------------------------------- mouse

bool ChartEditor::IsInRhythmBand(ChartPoint client) {
  CChordChart& c = Chart();
  const ChartPos p = window_->HitTest(client);
  if (!c.IsValidPos(p)) return false;
  const ChartPoint g = c.GetSlotPoint(p);
  const int top = g.y - window_->ScrollPos().y + c.GetStaffSpaceAbove(c.GetStaffOfMeasure(p.measure)) + 12;
  return top < client.y && client.y < top + bandHeight;
}

// Packs two directions into one code: the low byte is horizontal, the high byte vertical, with 0
// for left or top, 1 for right or bottom and 0xFF for no movement. In a 400 by 300 window, (5,
// 295) gives 0 | 1 << 8 = 256 and (200, 5) gives 255. Points outside the window or away from its
// edges give -1.
int ChartEditor::GetDragScrollCode(ChartPoint pt) {
  const ChartPoint size = window_->ClientSize();
  if (pt.x < 0 || pt.y < 0 || pt.x >= size.x || pt.y >= size.y) return -1;
  int h = 0xFF, v = 0xFF;
  if (pt.x < kDragScrollInset) h = 0;
  if (pt.x >= size.x - kDragScrollInset) h = 1;
  if (pt.y < kDragScrollInset) v = 0;
  if (pt.y >= size.y - kDragScrollInset) v = 1;
  if (h == 0xFF && v == 0xFF) return -1;
  return h | (v << 8);
}

void ChartEditor::OnLeftDown(const ChartMouse& m) {
  CChordChart& c = Chart();
  if (renameOpen) {
    window_->CloseRenameEdit();
    renameOpen = false;
  }
  window_->DisableDataTip();
  const ChartPoint scroll = window_->ScrollPos();
  // OnMouseMove turned this mode on while hovering, so a press here begins a resize and never
  // reaches the selection code.
  if (resizeMode) {
    auto it = c.PatternFromPoint({m.point.x + scroll.x, m.point.y + scroll.y});
    resizedPattern = kNoPos;
    if (it != c.PatternsEnd() && !it->pattern.notes.IsEmpty()) {
      resizedPattern = it->pos;
      // The undo action records the pattern before the drag; OnLeftUp adds the state after it and
      // hands it to the history. An empty pattern gets no action and cannot be resized.
      resizeAction = std::make_unique<ChangePatternLengthAction>(&c, undoLink_);
      resizeAction->SaveBefore(*it);
    }
    window_->CaptureMouse(true);
    window_->Invalidate();
    return;
  }
  ChartPos p = window_->HitTest(m.point);
  if (IsInRhythmBand(m.point)) {
    // True means empty band space was hit; returning leaves leftButtonDown unset, so no drag can
    // start from there.
    if (ClickRhythmTrack(m, p)) return;
  } else if (c.IsValidPos(p)) {
    const ChartPoint slot = c.GetSlotPoint(p);
    // A press less than 8 pixels above or below the slot's own y locates the song and leaves
    // cursor and selection untouched.
    if (std::abs(m.point.y - (slot.y - scroll.y)) < 8) {
      if (core_) core_->LocateSong(c.PosToTicks(p, TicksPerQuarter()));
      return;
    }
    rhythmMode = false;
    if (!selectedParts.empty()) {
      ClearPatternSelection(true);
      window_->Invalidate();
      window_->Update();
    }
    const ChartPos cur = c.GetCursor();
    if (m.shift && c.IsChordStart(p)) {
      if (p != cur) {
        // Tells OnLeftUp that this very click made the selection; without it the release would
        // clear the range again.
        selectionByClick = true;
        // The range runs from the cursor to the clicked chord in either direction, both ends
        // included.
        const ChartPos lo = std::min(p, cur), hi = std::max(p, cur);
        auto& sel = c.Selection();
        sel.clear();
        for (const auto& e : c.Chords())
          if (e.pos >= lo && e.pos <= hi) sel.push_back(e);
        selectionActive = true;
        SetCursorUnlessPlaying(p);
        window_->Invalidate();
      }
    } else if (m.ctrl && c.IsChordStart(p)) {
      // The toggle waits for the release, or for the start of a drag, because a drag must keep an
      // already selected chord selected.
      ctrlClickPos = p;
    } else {
      MoveCursorTo(p);
      if (IsAuditionEnabled(1) && c.IsChordStart(p) && c.GetCursor() == p && core_) core_->SendAuditionCommand(-1, -1);
    }
  }
  mouseDownPoint = m.point;
  leftButtonDown = true;
}

// Selects parts for a click at p and may move p to the part that becomes current. Returns true for
// empty band space and false otherwise, so that the caller goes on to prepare a drag.
bool ChartEditor::ClickRhythmTrack(const ChartMouse& m, ChartPos& p) {
  CChordChart& c = Chart();
  if (core_ && !core_->IsAuditionSource(0)) {
    core_->SetAuditionSource(0);
    // A click on the current part keeps it shown: the steps below return without showing it.
    const auto clicked = c.FindPatternAt(p);
    // The end test comes first because two failed lookups would compare equal and pass for a click
    // on the current part.
    const bool onCurrent =
        clicked != c.PatternsEnd() && c.IsValidPos(currentPart) && clicked == c.FindPatternAt(currentPart);
    core_->ShowPatternAt(rhythmMode || onCurrent ? currentPart : kNoPos);
  }
  // Chords and parts are not selected together: working in the band drops the chord selection.
  c.Selection().clear();
  selectionActive = false;
  rhythmMode = true;
  auto it = c.FindPatternAt(p);
  if (it == c.PatternsEnd()) {
    ClearPatternSelection(false);
    while (p.slot > 0 && c.FindPatternAt(p) == c.PatternsEnd()) --p.slot;
    if (c.FindPatternAt(p) != c.PatternsEnd()) ++p.slot;
    SelectNoPart();
    window_->Invalidate();
    window_->Update();
    return true;
  }
  const bool isSelected = std::find(selectedParts.begin(), selectedParts.end(), it->pos) != selectedParts.end();
  if (it->pattern.notes.IsEmpty()) {
    if (it->pos == currentPart) return false;
  } else if (m.alt) {
    // Alt+click sets the pattern's end to the clicked slot: a start at tick 480 and a click at
    // tick 1440 give length 960. The old length is saved first for undo.
    auto a = std::make_unique<ChangePatternLengthAction>(&c, undoLink_);
    a->SaveBefore(*it);
    // At the pattern's start the end moves one slot on, but never past the song's last slot.
    if (p == it->pos && p != c.GetLastPos()) p = c.StepForward(p, 1);
    {
      // The lock covers just the length change. If it cannot be had, the pattern stays as it was
      // and the undo action is dropped without reaching the history.
      ChartWriteLock w(c.Lock());
      if (!w) return false;
      it->pattern.length = c.PosToTicks240(p) - c.PosToTicks240(it->pos);
    }
    a->SaveAfter(*it);
    history_->AddUndo(std::move(a));
    c.Normalize();
  } else if (it->pos == currentPart && selectedParts.size() == 1) {
    return false;
  } else if (m.ctrl) {
    ctrlClickPos = p;
  } else if (!m.shift || selectedParts.empty()) {
    // A press on a part that is already selected keeps the whole group, so it can be dragged;
    // OnLeftUp narrows it to that part if no drag follows.
    if (!isSelected) {
      // Copied before the selection is cleared, then used for p too, so that SelectPart gets the
      // pattern's start and not the slot clicked inside it.
      const ChartPos start = it->pos;
      ClearPatternSelection(false);
      selectedParts.push_back(start);
      rhythmMode = true;
      selectionByClick = true;
      p = start;
    }
  } else {
    // Shift extends from the first selected part to the clicked one, both included, and the
    // earlier end becomes current. If the first selected part no longer resolves to a pattern, the
    // range shrinks to the clicked one.
    auto firstIt = c.FindPatternAt(selectedParts.front());
    ChartPos a = firstIt != c.PatternsEnd() ? firstIt->pos : it->pos, b = it->pos;
    if (a > p) std::swap(a, b);
    const ChartPos lo = std::min(a, b), hi = std::max(a, b);
    p = lo;
    ClearPatternSelection(false);
    for (const auto& e : c.Patterns())
      if (e.pos >= lo && e.pos <= hi) selectedParts.push_back(e.pos);
    rhythmMode = true;
    selectionByClick = true;
  }
  SelectPart(p);
  window_->Invalidate();
  window_->Update();
  return false;
}

// Applies the pending Ctrl+click. With keep set, as at the start of a drag, an item already
// selected stays selected; otherwise it is taken out.
void ChartEditor::ToggleCtrlClick(bool inBand, bool keep) {
  CChordChart& c = Chart();
  selectionByClick = true;
  if (!inBand) {
    ClearPatternSelection(true);
    auto& sel = c.Selection();
    auto add = [&](ChartPos p) {
      if (!c.IsChordSelected(p)) sel.push_back(ChordEvent{c.GetChordAt(p), p});
    };
    if (!c.IsChordSelected(ctrlClickPos)) {
      const ChartPos cur = c.GetCursor();
      // With no selection yet, the chord at the cursor joins first: cursor on chord A and
      // Ctrl+click on B selects both.
      if (!selectionActive && cur != ctrlClickPos && c.IsChordStart(cur)) {
        add(cur);
        selectionActive = true;
      }
      add(ctrlClickPos);
    } else if (!keep) {
      sel.erase(c.FindSelectedChord(ctrlClickPos));
    }
    // One remaining chord is shown by the cursor alone. Taking B out of {A, B} moves the cursor to
    // A and then empties the list, so the position must be read before the clear.
    SetCursorUnlessPlaying(sel.size() == 1 ? sel.front().pos : ctrlClickPos);
    selectionActive = sel.size() > 1;
    if (sel.size() <= 1) sel.clear();
  } else {
    c.Selection().clear();
    selectionActive = false;
    auto it = c.FindPatternAt(ctrlClickPos);
    if (it != c.PatternsEnd()) {
      const ChartPos start = it->pos;
      auto at = std::find(selectedParts.begin(), selectedParts.end(), start);
      if (at == selectedParts.end()) {
        selectedParts.push_back(start);
        SelectPart(start);
      } else if (!keep && selectedParts.size() > 1) {
        selectedParts.erase(at);
      }
    }
  }
  // Ends the pending state, so the release after a drag does not toggle the same item again.
  ctrlClickPos = kNoPos;
  window_->Invalidate();
}

void ChartEditor::ResizeDraggedPattern(ChartPoint point, ChartPos patternStart, bool snap) {
  CChordChart& c = Chart();
  const ChartPos p = window_->HitTest({point.x, std::max(point.y - 26, 0)});
  const ChartPoint scroll = window_->ScrollPos();
  auto it = c.FindPatternAt(patternStart);
  // Does nothing unless a pattern starts exactly at patternStart; one that merely covers the
  // position is not resized.
  if (it == c.PatternsEnd() || it->pos != patternStart) return;
  c.ResizePattern(p, {point.x + scroll.x, point.y + scroll.y}, it, snap);
  window_->Invalidate();
}

void ChartEditor::OnLeftUp(const ChartMouse& m) {
  CChordChart& c = Chart();
  window_->DisableDataTip();
  if (resizeMode) {
    window_->StopDragScroll();
    if (resizeAction) {
      auto it = c.FindPatternAt(resizedPattern);
      if (it != c.PatternsEnd()) resizeAction->SaveAfter(*it);
      // The move leaves resizeAction empty, so a later release in this mode adds no second undo
      // entry.
      history_->AddUndo(std::move(resizeAction));
    }
    resizedPattern = kNoPos;
    window_->CaptureMouse(false);
    // Asks for a fresh mouse move: with resizedPattern now cleared, OnMouseMove decides again
    // whether the pointer is over a resize spot.
    window_->PostMouseMove();
    return;
  }
  const ChartPos p = window_->HitTest(m.point);
  const bool band = IsInRhythmBand(m.point);
  if (c.IsValidPos(ctrlClickPos)) {
    ToggleCtrlClick(band, false);
  } else if (!doubleClicked || locked) {
    // A chord selection from before this click is cleared on release, not on press, which leaves
    // it available for dragging. One made by this click, or a release in the band, is left alone.
    if (!selectionActive || selectionByClick || band) {
      if (!selectedParts.empty() && !selectionByClick && band) {
        auto it = c.FindPatternAt(p);
        if (it != c.PatternsEnd() && it == c.FindPatternAt(currentPart)) {
          if (it->pattern.notes.IsEmpty() && selectedParts.size() == 1) {
            ClearPatternSelection(true);
          } else {
            // A plain click on the current part of a group ends by selecting that part alone.
            selectedParts.assign(1, it->pos);
          }
          rhythmMode = true;
          window_->Invalidate();
        }
      }
    } else {
      c.Selection().clear();
      selectionActive = false;
      window_->Invalidate();
    }
  } else {
    if (!band && c.IsValidPos(p)) {
      const Chord chord = c.GetChordAt(p);
      const bool start = c.IsChordStart(p);
      if (start && chord.IsUserChord()) {
        const ChordRect r = c.GetChordRect(p);
        const ChartPoint scroll = window_->ScrollPos();
        const int x = m.point.x + scroll.x, y = m.point.y + scroll.y;
        // A user chord has two targets: its root cell opens the popup and the rest of its
        // rectangle starts a rename. With the left edge at 100 and a root width of 20, x 110 gives
        // the popup and x 130 the rename.
        const int rootRight = r.left + RootCellWidth(chord).width();
        if (x >= rootRight && x < r.right && y >= r.top && y < r.bottom) {
          StartUserChordRename(p);
        } else {
          window_->ShowChordPopup(p, false);
        }
      } else {
        openOnDefault = start && !chord.IsUserChord();
        window_->ShowChordPopup(p, false);
      }
    }
    doubleClicked = false;
  }
  leftButtonDown = false;
  selectionByClick = false;
}

void ChartEditor::OnDoubleClick(const ChartMouse& m) {
  CChordChart& c = Chart();
  if (IsInRhythmBand(m.point)) {
    const ChartPos p = window_->HitTest(m.point);
    auto it = c.FindPatternAt(p);
    bool focus = false;
    if (it == c.PatternsEnd() && c.IsValidPos(p)) {
      RhythmPattern pattern;
      // A double click on empty band space creates a pattern one measure long, using the meter of
      // the measure it starts in.
      pattern.length = c.GetMeasureMeter(p.measure).GetMeasureTicks();
      if (core_) pattern.query = core_->GetStyleQuery();
      pattern.SetPatternId(0);
      c.SetPatternAt(p, pattern);
      rhythmMode = true;
      currentPart = p;
      if (core_) core_->ShowPatternAt(p);
      selectedParts.clear();
      // Looked up again because the earlier search found nothing; the selection takes the position
      // from the stored pattern.
      auto placed = c.FindPatternAt(p);
      if (placed != c.PatternsEnd()) selectedParts.push_back(placed->pos);
      window_->Invalidate();
      window_->Update();
      focus = true;
    } else if (it != c.PatternsEnd()) {
      // The first click of the double click has usually made it the current part already.
      if (it->pos != currentPart) {
        const ChartPos start = it->pos;
        ClearPatternSelection(false);
        SelectPart(start);
        selectedParts.assign(1, start);
      }
      focus = true;
    }
    if (focus && core_) {
      core_->SetAuditionSource(0);
      core_->FocusPatternProperties();
    }
  }
  // The popup or rename waits for the release that follows, where OnLeftUp reads and resets this
  // flag.
  doubleClicked = true;
}

void ChartEditor::OnRightUp(const ChartMouse& m) {
  if (renameOpen) {
    window_->CloseRenameEdit();
    renameOpen = false;
  }
  window_->DisableDataTip();
  if (menuTracking || locked || resizeMode) return;
  const ChartPos p = window_->HitTest(m.point);
  if (!IsInRhythmBand(m.point)) {
    window_->ShowContextMenu(p);
  } else {
    // Set before the menu opens, so the play position is already at the clicked slot while the
    // menu is in use.
    SetPlayPosition(p);
    window_->ShowRhythmContextMenu(m.point, p);
  }
}

void ChartEditor::OnMouseMove(const ChartMouse& m) {
  CChordChart& c = Chart();
  const ChartPoint scroll = window_->ScrollPos();
  if (resizeMode) {
    const int code = GetDragScrollCode(m.point);
    if (code >= 0 && c.IsValidPos(resizedPattern)) window_->StartDragScroll(code);
    else window_->StopDragScroll();
    if (c.IsValidPos(resizedPattern)) ResizeDraggedPattern(m.point, resizedPattern, !m.ctrl);
  }
  // Hovering switches resize mode on and off while no pattern is being resized. During a drag the
  // mode holds, even if the pointer leaves the pattern's resize spot.
  if (!c.IsValidPos(resizedPattern)) {
    const bool over = c.PatternFromPoint({m.point.x + scroll.x, m.point.y + scroll.y}) != c.PatternsEnd();
    resizeMode = over;
    window_->SetSizeCursor(over);
  }
  const int d = window_->DragDistance();
  if (std::abs(m.point.x - mouseDownPoint.x) > d || std::abs(m.point.y - mouseDownPoint.y) > d) {
    if (m.left && leftButtonDown && !locked) {
      const bool playing = core_ && core_->IsPlaying();
      // The drag's origin is judged at the point of the press, not where the pointer is now.
      // Chords cannot be dragged during playback, while parts in the band can.
      const bool fromChord = c.IsChordStart(window_->HitTest(mouseDownPoint)) && !playing;
      if (fromChord || IsInRhythmBand(mouseDownPoint)) {
        // A pending Ctrl+click is applied first, so the item under the press is part of what is
        // dragged.
        if (c.IsValidPos(ctrlClickPos)) ToggleCtrlClick(IsInRhythmBand(m.point), true);
        window_->StartSelectionDrag(rhythmMode);
      }
    }
    // Cleared even if no drag started, so one press leads to at most one attempt.
    leftButtonDown = false;
    selectionByClick = false;
  }
  // The full symbol of a chord drawn cut short.
  const ChartPos p = window_->HitTest(m.point);
  if (c.IsChordStart(p)) {
    const ChordRect r = c.GetChordRect(p);
    if (r.right - r.left < MeasureChordName(c.GetChordAt(p)).width()) window_->ShowDataTip(m.point, p);
  }
}

void ChartEditor::FocusChart() {
  window_->TakeFocus();
  ClearPatternSelection(true);
  window_->Invalidate();
}

// Acts as a click without modifiers on the first selected part in rhythm mode, else on the play
// position, else on the first slot. True means there was no pattern at that place.
bool ChartEditor::FocusRhythmTrack() {
  window_->TakeFocus();
  ChartPos p = playPos;
  if (rhythmMode && !selectedParts.empty()) p = selectedParts.front();
  if (!Chart().IsValidPos(p)) p = ChartPos(0, 0);
  return ClickRhythmTrack(ChartMouse{}, p);
}

void ChartEditor::OnDragScrollTimer(int code, bool ctrl) {
  window_->ScrollByCode(code);
  // Scrolling moves the chart under a resting pointer, so the pattern's end is worked out again
  // without waiting for a mouse move.
  if (Chart().IsValidPos(resizedPattern)) ResizeDraggedPattern(window_->PointerPos(), resizedPattern, !ctrl);
}

}  // namespace zk::accomp
