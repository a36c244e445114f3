#pragma once
// The chart view's popup menus: the chord popup (a piano-like root list, each root opening its
// chord-type rows), the bass popup, the slot context menu and the rhythm-track context menu.
// The chord and bass popups preview live: the chord under the menu changes while the user moves
// through the items, and is committed as one undo record or rolled back when the menu closes.
#include <QPointer>
#include <QProxyStyle>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zk/accomp/chart/chart_undo.h"
#include "zk/accomp/chart/chord_menus.h"

class QAction;
class QMenu;
class QWidget;

namespace zk::accomp {

// The context menus' Delete entry, for the selected chords or patterns.
inline constexpr int kCmdDeleteItem = 40012;

// What the menus need of the chart view.
class ChartMenuHost {
 public:
  virtual ~ChartMenuHost() = default;
  virtual QWidget* MenuParent() = 0;
  virtual CChordChart& MenuChart() = 0;
  virtual UndoHistory& MenuUndo() = 0;
  virtual bool SharpNames() const = 0;
  virtual bool ShowPositionNote() const = 0;
  virtual bool SelectionActive() const = 0;
  virtual bool Locked() const = 0;
  // The slot point and the chord box of a position, in screen coordinates.
  virtual QPoint SlotScreenPoint(ChartPos pos) = 0;
  virtual QRect ChordScreenBox(ChartPos pos) = 0;
  virtual void MoveCursorTo(ChartPos pos) = 0;
  virtual void ShowChordStatus(ChartPos pos, bool locate) = 0;
  virtual void RefreshPositionLayout(bool resetSpacing) = 0;
  virtual void UpdateScrollSizes() {}
  virtual void InvalidateView() = 0;
  virtual void CountChange() = 0;
  virtual void PostChangeChords() = 0;
  virtual void ShowStatusPrompt(const std::string& text) = 0;
  virtual void ResetStatusPrompt() = 0;
  virtual void SendAuditionCommand(int index, int state) = 0;
  virtual bool IsAuditionEnabled(int kind) const = 0;
  // '+' / '-' in a menu: raise or lower the chord's melodic position with an undo record.
  virtual void StepPositionNote(bool raise) = 0;
  // The clipboard offers the song form (slot menu) or the pattern form (rhythm menu).
  virtual bool ClipboardOffersSong() const = 0;
  virtual bool ClipboardOffersPatterns() const = 0;
  // A context-menu command that belongs to another part of the view (clipboard, undo, structure,
  // chord edits). Runs while the menu position is still set.
  virtual void RunMenuCommand(int id, ChartPos pos) = 0;
  // The menu fields changed (tracking began or ended, a command is about to run).
  virtual void MenuStateChanged(const class ChartMenus&) {}
};

// Draws the owner-drawn chord and bass menus: the piano-like root and bass lists, the chord-type
// rows across both columns, bold default items, and their sizes.
class ChordMenuStyle : public QProxyStyle {
 public:
  ChordMenuStyle();
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
  // The width an item's text measures at (its own rules: "None" as "No", no "(", ")" or "j",
  // blank texts 4 pixels, note names widened by two check-mark widths).
  static int ItemTextWidth(const QString& text, const QFontMetrics& metrics);
};

// Menu item kinds as the menus mark them (property "zkKind" of a menu).
enum class ChordMenuKind { Roots, ChordTypes, Column2, Bass, Plain };

class ChartMenus : public QObject {
 public:
  explicit ChartMenus(ChartMenuHost& host);
  ~ChartMenus() override;

  // Tracks the chord popup at a position with live preview; commits or rolls back.
  void ShowChordPopup(ChartPos pos, bool keepDefaults);
  // Tracks the bass popup for the chord that starts at a position.
  void ShowBassPopup(ChartPos pos);
  // Tracks menu 135 for a slot and runs the chosen command.
  void ShowContextMenu(ChartPos pos);
  // Tracks menu 143 for the rhythm track at a client point and runs the chosen command.
  void ShowRhythmContextMenu(QPoint clientPoint, ChartPos pos);

  // Menus as they are built for tracking (screenshots and tests build them alone).
  QMenu* BuildChordMenu(bool sharps, QWidget* parent);
  QMenu* BuildBassMenu(bool sharps, QWidget* parent);
  QMenu* BuildContextMenu(QWidget* parent);
  QMenu* BuildRhythmContextMenu(QWidget* parent);

  // Marks the root item, the type's row and the item inside its column-2 popup as defaults;
  // answers the id of the marked command item, -1, or 0 when the type is not offered.
  int MarkChordMenuDefault(QMenu* notes, int root, std::int16_t type);
  static void ClearMenuDefaults(QMenu* menu);
  static QAction* DefaultAction(QMenu* menu);

  // The menu-selection handler: an item was hovered (null: the menu closes).
  void OnMenuSelect(QMenu* menu, QAction* action);
  void PreviewChord(const Chord& r);
  // Keys while a menu is tracked; true when the key was taken.
  bool OnMenuKey(QMenu* menu, int key, Qt::KeyboardModifiers modifiers, const QString& text, bool press,
                 bool autoRepeat);
  void StepCursorToChord(bool backward);

  // Called with each menu as it is shown while tracking (tests drive the menus through it).
  std::function<void(QMenu*)> onMenuShown;

  // The view's menu fields.
  ChartPos menuPos{-1, -1};
  Chord menuChord;
  bool menuHadChord = false;
  Chord voicingReference;
  bool menuTracking = false;
  bool noteMenuTracking = false;
  bool openOnDefault = false;
  int previewSkip = 0;
  int lastMenuItem = 0;
  int menuDefaultIndex = -1;
  std::int32_t menuRoot = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The chosen chord replaces the one at pos as one undo record; the same chord records nothing.
  void recordChosenChord(CChordChart& chart, ChartPos pos);
  int track(QMenu* menu, QPoint at, const QRect& exclude);
  void watch(QMenu* menu);
  void finish(int id);
  void activateDefault(QMenu* menu);

  ChartMenuHost& host_;
  std::unique_ptr<ChordMenuStyle> style_;
  int result_ = 0;
  bool auditionKeyHeld_ = false;
};

// Whether a command id is a chord-type command.
inline bool IsChordTypeCommand(std::int32_t id) { return id >= kChordTypeIdFirst && id <= kChordTypeIdLast; }

}  // namespace zk::accomp
