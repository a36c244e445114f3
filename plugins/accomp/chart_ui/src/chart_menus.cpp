// The chart view's chord, bass and context menus with their live preview and keys.
#include "zk/accomp/chart_ui/chart_menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/ui/standard_commands.h"

namespace zk::accomp {

namespace {

constexpr int kCheckWidth = 13;      // the menu check-mark width at 96 dots per inch
constexpr int kMenuItemHeight = 19;  // the menu bar height at 96 dots per inch
const char* const kKindProperty = "zkKind";
const char* const kRootProperty = "zkRoot";
const char* const kDefaultProperty = "zkDefault";
const char* const kTextIndexProperty = "zkTextIndex";

// Strips every '&', so "Set Di&vision..." appears as "Set Division..." and the item gets no
// mnemonic. Chord-type rows bypass this helper to keep theirs.
QString plain(const char* text) { return QString::fromUtf8(text).remove(QLatin1Char('&')); }

// A null widget or a menu without the property counts as Plain. The style and the event filter
// rely on this to leave such menus to Qt's normal handling.
ChordMenuKind kindOf(const QWidget* menu) {
  const QVariant v = menu ? menu->property(kKindProperty) : QVariant();
  return v.isValid() ? static_cast<ChordMenuKind>(v.toInt()) : ChordMenuKind::Plain;
}

void setKind(QMenu* menu, ChordMenuKind kind) { menu->setProperty(kKindProperty, static_cast<int>(kind)); }

// A null action and an action without data both give 0, the value that track() and its callers
// read as "nothing chosen", so no real command may use 0.
int idOf(const QAction* a) { return a ? a->data().toInt() : 0; }

// Looks at the first character only, so a longer text that begins with A to G passes too. Callers
// that need a two-character note name test the size themselves.
bool isNoteText(const QString& t) { return !t.isEmpty() && t[0] >= QLatin1Char('A') && t[0] <= QLatin1Char('G'); }

bool isBasic(std::int16_t type) { return ChordTypeTable::Row(type).basic != 0; }

// Removes a bass that adds nothing, such as C over C, and a bass on a type that is not basic. The
// bass octave becomes unknown in either case, so an octave from the former chord is not carried
// over.
void dropBassUnlessBasic(Chord& r) {
  if (r.bass.PitchClass() == r.root.PitchClass() || !isBasic(r.type)) r.bass.letter = kNoLetter;
  r.bass.octave = Chord::kOctaveUnknown;
}

// Texts of owner-drawn items, shared for the process; entries are never removed.
std::vector<QString>& ownerDrawTexts() {
  static std::vector<QString> texts;
  return texts;
}

// QAction hands out its font by value, so the changed copy has to be set back.
void setBold(QAction* a, bool bold) {
  QFont f = a->font();
  f.setBold(bold);
  a->setFont(f);
}

QAction* addCommand(QMenu* menu, int id, const char* text) {
  QAction* a = menu->addAction(plain(text));
  a->setData(id);
  return a;
}

QMenu* addPopup(QMenu* menu, const char* title) {
  auto* sub = new QMenu(plain(title), menu);
  menu->addMenu(sub);
  return sub;
}

// Searches depth first. An action that has a popup is never returned itself, only searched inside,
// so an id stops being findable once its item is given a submenu.
QAction* findAction(QMenu* menu, int id) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* inner = findAction(a->menu(), id)) return inner;
    } else if (!a->isSeparator() && idOf(a) == id) {
      return a;
    }
  }
  return nullptr;
}

// An id the menu does not contain is ignored silently.
void enable(QMenu* menu, int id, bool on) {
  if (QAction* a = findAction(menu, id)) a->setEnabled(on);
}

}  // namespace

// ---- style

ChordMenuStyle::ChordMenuStyle() : QProxyStyle() {}

// Measures a shortened form of the text: "maj7" is measured as "ma7" and "None" as "No". A blank
// or empty text gets 4 pixels. A note name gets 26 more, because drawControl() keeps a check width
// free on both sides of it.
int ChordMenuStyle::ItemTextWidth(const QString& text, const QFontMetrics& metrics) {
  QString t = text;
  t.remove(QLatin1Char('&'));
  t.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('j'));
  if (t.isEmpty() || t[0] == QLatin1Char(' ')) return 4;
  if (t == QLatin1String("None")) t = QStringLiteral("No");
  int w = metrics.horizontalAdvance(t);
  if (isNoteText(t)) w += 2 * kCheckWidth;
  return w;
}

int ChordMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  if (kindOf(widget) != ChordMenuKind::Plain && (metric == PM_MenuHMargin || metric == PM_MenuVMargin)) return 1;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

// Row height is fixed at 19 whatever the font. A note name such as "Bb" ends up as its text
// advance plus 26 from ItemTextWidth() plus another 26 here.
QSize ChordMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const {
  const ChordMenuKind kind = kindOf(widget);
  const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (type != CT_MenuItem || kind == ChordMenuKind::Plain || !mi)
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  if (mi->menuItemType == QStyleOptionMenuItem::Separator) return QSize(10, 6);
  // Measured in bold even for normal items, because marking a default turns its text bold and it
  // must still fit in the column.
  QFont bold = mi->font;
  bold.setBold(true);
  const int w = ItemTextWidth(mi->text, QFontMetrics(bold));
  int width = w + 2 * kCheckWidth;
  // These 26 pixels are the right part of the row, the same width that the mouse release test in
  // eventFilter() leaves to the popup.
  if (kind == ChordMenuKind::ChordTypes) width += 2 * kCheckWidth;  // column 2 of the row
  return QSize(width, kMenuItemHeight);
}

// Paints the whole item for the marked menus and passes other elements and plain menus to the base
// style. The painter state is saved once, so each return after that point must restore it.
void ChordMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  const ChordMenuKind kind = kindOf(widget);
  const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (element != CE_MenuItem || kind == ChordMenuKind::Plain || !mi) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  painter->save();
  QRect r = mi->rect;
  // A disabled item under the cursor keeps the menu's own background, since highlighting needs
  // both states.
  const bool highlighted = (mi->state & State_Selected) && (mi->state & State_Enabled);
  const QColor menuColour = mi->palette.color(QPalette::Window);
  const QColor textColour = !(mi->state & State_Enabled) ? mi->palette.color(QPalette::Disabled, QPalette::WindowText)
                            : highlighted                ? mi->palette.color(QPalette::HighlightedText)
                                                         : mi->palette.color(QPalette::WindowText);
  painter->fillRect(r, highlighted ? mi->palette.color(QPalette::Highlight) : menuColour);
  if (mi->menuItemType == QStyleOptionMenuItem::Separator) {
    painter->setPen(mi->palette.color(QPalette::Mid));
    painter->drawLine(r.left() + 2, r.center().y(), r.right() - 2, r.center().y());
    painter->restore();
    return;
  }
  // markDefault() shows a default through the bold font rather than Qt's default action, so the
  // font is what identifies it here.
  const bool isDefault = mi->font.bold() || mi->menuItemType == QStyleOptionMenuItem::DefaultItem;
  const QString text = mi->text;
  QFont font = mi->font;
  font.setBold(isDefault);
  painter->setFont(font);
  painter->setPen(QPen(textColour, 1));
  int align = Qt::AlignLeft;
  const int h = r.height();
  if (kind != ChordMenuKind::ChordTypes) {
    // Root and bass menus are drawn like a piano keyboard. With an item 50 pixels wide and 19
    // high, the black key starts 20 pixels from the left, and the line dividing the two white keys
    // lies 9 pixels below the top.
    if (text.size() == 2 && isNoteText(text)) {
      // A black key on the right 60 percent of the item.
      const int x = r.left() + r.width() * 2 / 5;
      const int mid = r.top() + h / 2;
      if (!highlighted) painter->fillRect(QRect(x, r.top(), r.right() - x + 1, h - 1), QColor(144, 144, 144));
      painter->drawLine(r.left(), mid, x, mid);
      painter->drawLine(x, r.top(), x, r.bottom() - 1);
      painter->drawLine(x, r.top(), r.right(), r.top());
      painter->drawLine(x, r.bottom() - 1, r.right(), r.bottom() - 1);
      align = Qt::AlignRight;
    } else if (text == QLatin1String("E")) {
      painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
      // E and F have no black key between them, so a line closes E at the bottom. At height 19 the
      // E text moves up 2 pixels and the F text down 3. Only the text moves, because the
      // background is already painted.
      r.translate(0, -(h / 5 - 1));
    } else if (text == QLatin1String("F")) {
      r.translate(0, h / 5);
    }
  }
  QRect textRect = r;
  textRect.setLeft(textRect.left() + kCheckWidth);
  if (isNoteText(text) || mi->menuItemType == QStyleOptionMenuItem::SubMenu)
    textRect.setRight(textRect.right() - kCheckWidth);
  // Bold text of two visible characters is shifted 3 pixels to the right; a mnemonic sign does not
  // count as a character.
  if (isDefault && QString(text).remove(QLatin1Char('&')).size() == 2) textRect.translate(3, 0);
  painter->drawText(textRect, align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, text);
  if (mi->menuItemType == QStyleOptionMenuItem::SubMenu) {
    // The arrow of the item's popup (for a chord-type row: its column 2).
    QStyleOption arrow = *option;
    // Uses the item's own rectangle, not r, which may have been shifted for the text of E or F.
    arrow.rect = QRect(mi->rect.right() - kCheckWidth, mi->rect.top(), kCheckWidth, mi->rect.height());
    arrow.palette.setColor(QPalette::ButtonText, textColour);
    arrow.palette.setColor(QPalette::WindowText, textColour);
    proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
  }
  painter->restore();
}

// ---- menus

ChartMenus::ChartMenus(ChartMenuHost& host) : host_(host), style_(std::make_unique<ChordMenuStyle>()) {}

ChartMenus::~ChartMenus() = default;

namespace {
// Call this after the actions have been added, since it indexes just those present. Equal texts
// share one index, and texts are cut to 99 characters before the lookup.
void makeOwnerDrawn(QMenu* menu, ChordMenuKind kind, QStyle* style) {
  setKind(menu, kind);
  // QWidget::setStyle() does not take ownership, so the style must outlive each menu it is set on.
  menu->setStyle(style);
  auto& texts = ownerDrawTexts();
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const QString t = a->text().left(99);
    auto it = std::find(texts.begin(), texts.end(), t);
    if (it == texts.end()) it = texts.insert(texts.end(), t);
    a->setProperty(kTextIndexProperty, static_cast<int>(it - texts.begin()));
  }
}
}  // namespace

// Builds three levels: roots, chord-type rows, and a column-2 popup for rows that have one. The
// type ids repeat under each root, so the root command is stored as a property on both lower
// levels, where OnMenuSelect() reads it back.
QMenu* ChartMenus::BuildChordMenu(bool sharps, QWidget* parent) {
  auto* notes = new QMenu(QStringLiteral("Notes"), parent);
  const auto rows = ChordMenuRowTable();
  for (int p = 0; p < kChordMenuRootCount; ++p) {
    auto* types = new QMenu(QString::fromUtf8(ChordMenuRootTexts(sharps)[static_cast<std::size_t>(p)]), notes);
    const std::int32_t root = ChordMenuRootCommand(sharps, p);
    types->setProperty(kRootProperty, root);
    for (const ChordMenuRow& row : rows) {
      // The rows keep their mnemonics (m 7 j b s a d), underlined as the keys that choose them.
      const QString rowText = QString::fromUtf8(row.column1.text);
      if (!row.HasPopup()) {
        types->addAction(rowText)->setData(row.column1.id);
        continue;
      }
      auto* column2 = new QMenu(QStringLiteral(" "), types);
      column2->setProperty(kRootProperty, root);
      for (const ChordMenuItem& item : row.popupItems) addCommand(column2, item.id, item.text);
      makeOwnerDrawn(column2, ChordMenuKind::Column2, style_.get());
      // addMenu() returns the popup's own action. Giving it the row's text and id makes one item
      // that both names a column-1 type and opens column 2. Qt does not trigger such an item on a
      // click or Enter, so eventFilter() and OnMenuKey() execute it.
      QAction* a = types->addMenu(column2);
      a->setText(rowText);
      a->setData(row.column1.id);
    }
    makeOwnerDrawn(types, ChordMenuKind::ChordTypes, style_.get());
    QAction* a = notes->addMenu(types);
    a->setData(root);
  }
  makeOwnerDrawn(notes, ChordMenuKind::Roots, style_.get());
  return notes;
}

// Callers pick the default by position: pitch classes 0 to 11, then index 12 when the chord has no
// bass letter. The item table must keep that order and length.
QMenu* ChartMenus::BuildBassMenu(bool sharps, QWidget* parent) {
  auto* bass = new QMenu(QStringLiteral("Bass"), parent);
  for (const ChordMenuItem& item : BassMenuItems(sharps)) addCommand(bass, item.id, item.text);
  makeOwnerDrawn(bass, ChordMenuKind::Bass, style_.get());
  return bass;
}

// The preview has already written the new chord into the chart, so the chosen chord is read from
// there and compared with the saved menuChord. Choosing the same chord again adds no undo entry
// and does not count as a change.
void ChartMenus::recordChosenChord(CChordChart& chart, ChartPos pos) {
  const Chord current = chart.GetChordAt(pos);
  if (current.IsEqual(menuChord)) return;
  auto a = std::make_unique<ReplaceChordsAction>(&chart);
  a->AddSecondChord(menuChord, pos);
  a->AddChord(current, pos);
  host_.MenuUndo().AddUndo(std::move(a));
  host_.CountChange();
}

// The slot and rhythm-track menus both start with the edit commands.
static QMenu* newEditMenu(QWidget* parent) {
  auto* m = new QMenu(QStringLiteral("Properties"), parent);
  addCommand(m, kCmdCut, "Cut");
  addCommand(m, kCmdCopy, "Copy");
  addCommand(m, kCmdPaste, "Paste");
  addCommand(m, kCmdDeleteItem, "Delete");
  m->addSeparator();
  addCommand(m, kCmdUndo, "Undo");
  addCommand(m, kCmdRedo, "Redo");
  m->addSeparator();
  return m;
}

// Items start enabled; ShowContextMenu() sets their state by id afterwards. It also turns "/Bass"
// and, without a selection, "Enharmonic" into popups, so both are plain commands here.
QMenu* ChartMenus::BuildContextMenu(QWidget* parent) {
  QMenu* m = newEditMenu(parent);
  QMenu* insert = addPopup(m, "&Insert");
  addCommand(insert, 40014, "&Meter change...");
  addCommand(insert, 40013, "&Part change");
  addCommand(insert, 40005, "M&easures...");
  addCommand(insert, 40011, "&No Chord (NC)");
  QMenu* remove = addPopup(m, "&Delete");
  addCommand(remove, 40016, "&Meter change...");
  addCommand(remove, 40015, "&Part change");
  addCommand(remove, 40006, "M&easures...");
  m->addSeparator();
  addCommand(m, 40003, "Set Di&vision...");
  addCommand(m, 40008, "Meas&ures in staff...");
  addCommand(m, 40002, "Son&g length...");
  addCommand(m, 40004, "&Layout...");
  m->addSeparator();
  QMenu* smooth = addPopup(m, "&Smooth position");
  addCommand(smooth, 40030, "to the part end");
  addCommand(smooth, 40031, "to the song end");
  addCommand(smooth, 40032, "in selection");
  addCommand(smooth, 40033, "refresh");
  m->addSeparator();
  addCommand(m, 40034, "/&Bass");
  m->addSeparator();
  addCommand(m, 40009, "&Transpose...");
  addCommand(m, 40010, "&Enharmonic");
  addCommand(m, 40007, "&Rename User Chord");
  return m;
}

QMenu* ChartMenus::BuildRhythmContextMenu(QWidget* parent) {
  QMenu* m = newEditMenu(parent);
  addCommand(m, 40017, "&Split pattern");
  addCommand(m, 40051, "&Properties");
  addCommand(m, 40052, "Rhythm &Library");
  return m;
}

// ---- defaults

QAction* ChartMenus::DefaultAction(QMenu* menu) {
  // The default is the first action carrying the property, not QMenu's built-in default action. A
  // null menu has none.
  if (!menu) return nullptr;
  for (QAction* a : menu->actions())
    if (a->property(kDefaultProperty).toBool()) return a;
  return nullptr;
}

namespace {
// Clears the former default first, so a menu has at most one.
void markDefault(QMenu* menu, QAction* a) {
  for (QAction* other : menu->actions())
    if (other != a && other->property(kDefaultProperty).toBool()) {
      other->setProperty(kDefaultProperty, false);
      setBold(other, false);
    }
  a->setProperty(kDefaultProperty, true);
  setBold(a, true);
}
// The index counts separators as well. Out-of-range values, including the -1 used for "no root",
// give null.
QAction* actionAt(QMenu* menu, int index) {
  const auto list = menu->actions();
  return index >= 0 && index < list.size() ? list[index] : nullptr;
}
}  // namespace

// Follows the chain of defaults downwards: root, then row, then column-2 item. A popup that does
// not belong to a default is not visited.
void ChartMenus::ClearMenuDefaults(QMenu* menu) {
  QAction* d = DefaultAction(menu);
  if (!d) return;
  d->setProperty(kDefaultProperty, false);
  setBold(d, false);
  if (d->menu()) ClearMenuDefaults(d->menu());
}

// Returns the id of the marked type, 0 if the type, root or row is not found, and -1 if marking
// stopped at the row without an exact item. Levels already marked stay marked when a deeper one is
// missing.
int ChartMenus::MarkChordMenuDefault(QMenu* notes, int root, std::int16_t type) {
  const ChordTypeMenuEntry* e = FindChordTypeMenuEntry(type);
  if (!e || !notes) return 0;
  QAction* rootItem = actionAt(notes, root);
  if (!rootItem || !rootItem->menu()) return 0;
  markDefault(notes, rootItem);
  QMenu* types = rootItem->menu();
  // A row stands for both of its columns.
  QAction* rowItem = actionAt(types, e->level1 % kChordMenuRows);
  if (!rowItem) return 0;
  markDefault(types, rowItem);
  if (e->level2 < 0) return -1;
  if (!rowItem->menu()) return idOf(rowItem);
  QAction* inner = actionAt(rowItem->menu(), e->level2);
  if (!inner) return -1;
  markDefault(rowItem->menu(), inner);
  return idOf(inner);
}

// ---- tracking

void ChartMenus::watch(QMenu* menu) {
  // Recurses through the popups that exist now, so the menu tree must be complete before track()
  // calls this. A popup attached later would get neither key handling nor previews.
  menu->installEventFilter(this);
  QObject::connect(menu, &QMenu::hovered, this, [this, menu](QAction* a) { OnMenuSelect(menu, a); });
  if (kindOf(menu) == ChordMenuKind::ChordTypes) {
    // Remembers the root of the type menu last opened, which OnMenuSelect() falls back on when the
    // hovered menu has no root property.
    QObject::connect(menu, &QMenu::aboutToShow, this,
                     [this, menu] { menuRoot = menu->property(kRootProperty).toInt(); });
  }
  for (QAction* a : menu->actions())
    if (a->menu()) watch(a->menu());
}

// Runs the menu in a nested event loop and returns the chosen id, or 0 if it was dismissed. An id
// set by finish() wins over the action from exec(), because finish() closes the menus without
// triggering an action.
int ChartMenus::track(QMenu* menu, QPoint at, const QRect& /*exclude*/) {
  result_ = 0;
  watch(menu);
  host_.MenuStateChanged(*this);
  QAction* chosen = menu->exec(at);
  if (result_ == 0 && chosen) result_ = idOf(chosen);
  menuTracking = false;
  host_.MenuStateChanged(*this);
  return result_;
}

// The id is stored before the popups close, since hiding the outermost one ends exec() in track().
// Popups are hidden one by one, from the active one outwards, until none is left.
void ChartMenus::finish(int id) {
  result_ = id;
  while (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
}

void ChartMenus::activateDefault(QMenu* menu) {
  QAction* d = DefaultAction(menu);
  if (!d) return;
  // Selecting the default shows it; the preview that selection would cause is skipped.
  if (!d->menu()) openOnDefault = false;
  // PreviewChord() clears this flag when it skips a preview. It is also reset below, in case the
  // selection caused no preview, so that the user's next hover is not swallowed.
  previewSkip = d->menu() ? 2 : 1;
  menu->setActiveAction(d);
  previewSkip = 0;
}

// Returning true keeps the event from the menu; false lets Qt handle it as usual.
bool ChartMenus::eventFilter(QObject* watched, QEvent* event) {
  auto* menu = qobject_cast<QMenu*>(watched);
  if (!menu) return false;
  switch (event->type()) {
    case QEvent::Show:
      // The default opens once the menu is the active popup: a submenu opened before would sit
      // under it, and keys and the mouse would go to the menu instead of the submenu.
      if (openOnDefault) {
        // The menu may be closed or deleted before the timer fires, hence the guarded pointer and
        // the visibility test.
        QPointer<QMenu> shown(menu);
        QTimer::singleShot(0, this, [this, shown] {
          if (shown && shown->isVisible()) activateDefault(shown);
        });
      }
      if (onMenuShown) {
        QPointer<QMenu> shown(menu);
        QTimer::singleShot(0, this, [this, shown] {
          if (shown && shown->isVisible() && onMenuShown) onMenuShown(shown);
        });
      }
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(event);
      return OnMenuKey(menu, k->key(), k->modifiers(), k->text(), event->type() == QEvent::KeyPress, k->isAutoRepeat());
    }
    case QEvent::MouseButtonRelease: {
      // The left part of a chord-type row executes its column-1 type; its right part holds the
      // row's column-2 popup.
      if (kindOf(menu) != ChordMenuKind::ChordTypes) return false;
      auto* m = static_cast<QMouseEvent*>(event);
      QAction* a = menu->actionAt(m->position().toPoint());
      if (!a || !a->menu() || !a->isEnabled()) return false;
      const QRect g = menu->actionGeometry(a);
      // For a row whose right edge is at 100, a release left of x = 74 chooses column 1. Further
      // right, the event goes on to Qt, which handles the popup.
      if (m->position().x() < g.right() - 2 * kCheckWidth) {
        finish(idOf(a));
        return true;
      }
      return false;
    }
    default: return false;
  }
}

// Returns true when the key is consumed. The view's own keys come first and also consume their
// releases, so Qt's menu does not act on half of a key stroke. Releases of other keys are passed
// on.
bool ChartMenus::OnMenuKey(QMenu* menu, int key, Qt::KeyboardModifiers modifiers, const QString& text, bool press,
                           bool autoRepeat) {
  CChordChart& chart = host_.MenuChart();
  const bool atMenuChord = chart.GetCursor() == menuPos && chart.IsChordStart(menuPos);
  // The view's keys while a menu is tracked.
  if (key == Qt::Key_O) {
    // Holding O auditions the previous chord and releasing it returns to the menu's chord. A
    // release without a recorded press does nothing, and auto-repeat does not start the audition
    // again.
    if (!press) {
      if (!auditionKeyHeld_) return true;
      auditionKeyHeld_ = false;
      host_.SendAuditionCommand(-1, 0);
      host_.MoveCursorTo(menuPos);
      host_.SendAuditionCommand(-1, -1);
    } else if (!autoRepeat) {
      auditionKeyHeld_ = true;
      host_.MoveCursorTo(chart.GetPrevChordPos(menuPos));
      host_.SendAuditionCommand(-1, 1);
    }
    return true;
  }
  if (key == Qt::Key_P) {
    if (press && !autoRepeat && chart.GetCursor() == menuPos) host_.SendAuditionCommand(-1, -1);
    return true;
  }
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && (modifiers & Qt::ControlModifier)) {
    if (press && !autoRepeat) StepCursorToChord(key == Qt::Key_Left);
    return true;
  }
  if (!press) return false;
  // Enter on a chord-type row executes its column-1 type (its column-2 popup opens with Right).
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && kindOf(menu) == ChordMenuKind::ChordTypes) {
    // A row without a popup is left to Qt, which can trigger it normally.
    QAction* a = menu->activeAction();
    if (a && a->menu() && a->isEnabled()) {
      finish(idOf(a));
      return true;
    }
    return false;
  }
  // The type menu's own characters, also while a row's column-2 popup has the keyboard.
  QMenu* types = kindOf(menu) == ChordMenuKind::Column2 ? qobject_cast<QMenu*>(menu->parentWidget()) : menu;
  // BuildChordMenu() makes each column-2 popup a child of its type menu, so the parent leads back
  // to the rows.
  if (types && kindOf(types) == ChordMenuKind::ChordTypes && text.size() == 1) {
    const int row = ChordMenuRowForKey(text[0].unicode());
    if (row >= 0) {
      // The row is selected (and previewed), then executed.
      if (QAction* a = actionAt(types, row)) OnMenuSelect(types, a);
      // Selecting comes first because the id only reports that a type was chosen. The chord itself
      // is what the preview left in the chart, and ShowChordPopup() reads it there after the menu
      // closes.
      finish(ChordMenuRowTable()[static_cast<std::size_t>(row)].column1.id);
      return true;
    }
    // Other letters (upper case too) must not reach the menu's own mnemonic matching.
    if (text[0].isLetter()) return true;
  }
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both step backwards.
    StepCursorToChord(key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier));
    return true;
  }
  if (text.size() == 1 && text[0] >= QLatin1Char('1') && text[0] <= QLatin1Char('6')) {
    // The digit becomes a zero-based index, so '3' sends 2. If the cursor has been stepped away
    // from the menu's chord, the key is still consumed but nothing sounds.
    if (atMenuChord) host_.SendAuditionCommand(text[0].unicode() - '1', -1);
    return true;
  }
  if (text == QLatin1String("+") || text == QLatin1String("-")) {
    if (!host_.ShowPositionNote()) return false;
    if (atMenuChord) {
      host_.StepPositionNote(text == QLatin1String("+"));
      const Chord c = chart.GetChordAt(menuPos);
      // Later previews are voiced from the position just chosen. No Chord and single notes are
      // left out, so the previous reference stays in force for them.
      if (!c.IsNoChord() && c.type != ChordTypeTable::kSingleNote) voicingReference = c;
    }
    return true;
  }
  return false;
}

// Moves the cursor but not menuPos, so the menu still edits its original slot while the user
// listens to the neighbouring chords.
void ChartMenus::StepCursorToChord(bool backward) {
  CChordChart& chart = host_.MenuChart();
  const ChartPos cursor = chart.GetCursor();
  host_.MoveCursorTo(backward ? chart.GetPrevChordPos(cursor) : chart.GetNextChordPos(cursor));
  if (host_.IsAuditionEnabled(3)) host_.SendAuditionCommand(-1, -1);
}

// ---- selection and preview

void ChartMenus::OnMenuSelect(QMenu* menu, QAction* action) {
  lastMenuItem = idOf(action);
  if (!action) return;
  CChordChart& chart = host_.MenuChart();
  // Undoes a bass preview when the selection moves to something that is not a bass note. During
  // the chord menu it does nothing, because there the last previewed chord has to stay.
  auto restore = [&] {
    if (noteMenuTracking || !chart.IsChordStart(menuPos)) return;
    if (!chart.GetChordAt(menuPos).bass.IsEqual(menuChord.bass)) PreviewChord(menuChord);
  };
  int id = idOf(action);
  if (action->isSeparator()) {
    restore();
    host_.ShowStatusPrompt(" ");
    return;
  }
  if (action->menu()) {
    restore();
    // There is no return here: root items and chord-type rows have popups too, and they must still
    // reach the preview below.
    host_.ShowStatusPrompt(" ");
  } else if (IsChordTypeCommand(id) || (id >= kRootCommandFirst && id <= kRootCommandNoNote)) {
    // previewed below
  } else {
    if ((id >= 40000 && id <= 40100) || (id >= kCmdEditFirst && id <= kCmdEditLast)) {
      restore();
      host_.ShowStatusPrompt(action->statusTip().toStdString());
    }
    return;
  }
  Chord r;
  if (chart.IsChordStart(menuPos)) r.bass = chart.GetChordAt(menuPos).bass;
  if (id >= kRootCommandFirst && id <= kRootCommandNoNote) {
    // The same id range serves two menus. In the chord menu it changes the root and keeps the
    // original type, so hovering D over C minor gives D minor. Otherwise it changes the bass, so G
    // over C gives C/G, and C drops the bass again.
    if (noteMenuTracking) {
      r.root.RootFromCommand(id);
      r.type = menuChord.type;
    } else {
      r = chart.GetChordAt(menuPos);
      r.bass.RootFromCommand(id);
    }
    dropBassUnlessBasic(r);
  } else if (IsChordTypeCommand(id)) {
    const QVariant root = menu->property(kRootProperty);
    // The hovered menu's own root is preferred, so column-2 items resolve to the root they were
    // built under.
    r.SetFromMenuIds(root.isValid() ? root.toInt() : menuRoot, id);
    if (!isBasic(r.type)) r.bass.letter = kNoLetter;
    r.bass.octave = Chord::kOctaveUnknown;
  } else {
    return;
  }
  PreviewChord(r);
}

// Writes the chord straight into the chart without an undo entry; the Show functions record it or
// put the old one back later. An invalid position, such as the cleared menuPos, or an unchanged
// chord ends it early.
void ChartMenus::PreviewChord(const Chord& given) {
  CChordChart& chart = host_.MenuChart();
  if (!chart.IsValidPos(menuPos)) return;
  Chord r = given;
  if (r.IsEqual(chart.GetChordAt(menuPos))) return;
  if (previewSkip) {
    previewSkip = 0;
    return;
  }
  // A single note gives no voicing to continue from, so the reference returns to the original
  // chord.
  if (r.type == ChordTypeTable::kSingleNote) voicingReference = menuChord;
  // Voices from a fixed reference rather than from the last preview, so the result does not depend
  // on which items the mouse passed over.
  if (ChartOwner* owner = chart.GetOwner()) owner->VoiceChordAfter(r, voicingReference);
  chart.SetChord(menuPos, r);
  host_.InvalidateView();
  if (chart.GetCursor() == menuPos) host_.ShowChordStatus(menuPos, true);
}

// ---- the popups

void ChartMenus::ShowChordPopup(ChartPos pos, bool keepDefaults) {
  // track() runs a nested event loop, so this can be called again while a menu is open.
  if (menuTracking) return;
  CChordChart& chart = host_.MenuChart();
  if (!chart.IsValidPos(pos)) return;
  // 1.
  host_.MoveCursorTo(pos);
  menuPos = pos;
  menuHadChord = chart.IsChordStart(pos);
  menuChord = chart.GetChordAt(pos);
  voicingReference = menuChord;
  // On an empty slot the saved chord is the one running on from before. Its type is reset to 0, so
  // hovering a root previews that root with type 0.
  if (!menuHadChord) menuChord.type = 0;
  std::unique_ptr<QMenu> notes(BuildChordMenu(host_.SharpNames(), host_.MenuParent()));
  // 2.
  if (!keepDefaults) {
    // With -1 no root is marked. The index is kept for a later call with keepDefaults, where it is
    // range-checked because a bass popup stores its own index here too.
    menuDefaultIndex = menuChord.IsNoChord() ? -1 : menuChord.root.PitchClass();
    if (!menuChord.IsUserChord() && !menuChord.IsNoChord())
      MarkChordMenuDefault(notes.get(), menuDefaultIndex, menuChord.type);
  } else if (menuDefaultIndex >= 0 && menuDefaultIndex < kChordMenuRootCount) {
    markDefault(notes.get(), notes->actions()[menuDefaultIndex]);
  }
  // 3. Beside the slot, clamped into the view.
  QPoint at = host_.SlotScreenPoint(pos) + QPoint(8, 0);
  if (QWidget* w = host_.MenuParent()) {
    const QRect screen(w->mapToGlobal(QPoint(0, 0)), w->size());
    // This is the view's rectangle in global coordinates, not the monitor's.
    at.setX(std::clamp(at.x(), screen.left(), screen.right()));
    at.setY(std::clamp(at.y(), screen.top(), screen.bottom()));
  }
  // 4.
  menuTracking = true;
  noteMenuTracking = true;
  const int id = track(notes.get(), at, host_.ChordScreenBox(pos));
  noteMenuTracking = false;
  menuTracking = false;
  openOnDefault = false;
  // From here on the local pos is used; the invalid menuPos stops further previews.
  menuPos = ChartPos(-1, -1);
  host_.MenuStateChanged(*this);
  ClearMenuDefaults(notes.get());
  // 5.
  const Chord c = chart.GetChordAt(pos);
  // 6.
  if (IsChordTypeCommand(id) && c.type != ChordTypeTable::kSingleNote) {
    // The chord chosen is the one that was there (or, on an empty slot, the one running on).
    if (c.IsEqual(menuChord) && (menuHadChord || !chart.IsChordStart(pos))) return;
    // A slot that held a chord is recorded as a replacement with both chords, an empty one as an
    // insertion, so that undo can bring back either state.
    if (menuHadChord) {
      auto a = std::make_unique<ReplaceChordsAction>(&chart);
      a->AddSecondChord(menuChord, pos);
      a->AddChord(c, pos);
      host_.MenuUndo().AddUndo(std::move(a));
    } else {
      auto a = std::make_unique<InsertChordsAction>(&chart);
      a->AddChord(c, pos);
      host_.MenuUndo().AddUndo(std::move(a));
    }
    host_.CountChange();
    host_.PostChangeChords();
    return;
  }
  // 7.
  if (menuHadChord) {
    // Reached when the menu was dismissed or the chart was left with a single note. The old chord
    // is written back, or the chord that the preview put on an empty slot is removed.
    chart.SetChord(pos, menuChord);
    host_.CountChange();
  } else {
    if (chart.IsChordStart(pos)) chart.ClearChordAt(pos);
    host_.ResetStatusPrompt();
  }
  host_.RefreshPositionLayout(true);
  host_.ShowChordStatus(pos, true);
}

void ChartMenus::ShowBassPopup(ChartPos pos) {
  CChordChart& chart = host_.MenuChart();
  if (menuTracking || !chart.IsChordStart(pos)) return;
  // 1.
  menuPos = pos;
  menuChord = chart.GetChordAt(pos);
  // 2.
  std::unique_ptr<QMenu> bass(BuildBassMenu(host_.SharpNames(), host_.MenuParent()));
  // Index 12 is the item after the twelve pitch classes and stands for a chord without a bass
  // letter.
  menuDefaultIndex = menuChord.bass.HasLetter() ? menuChord.bass.PitchClass() : 12;
  markDefault(bass.get(), bass->actions()[menuDefaultIndex]);
  // 3.
  menuTracking = true;
  // Makes the menu select its default once shown, so the keyboard starts from the current bass.
  // activateDefault() clears the flag when it reaches an item without a popup.
  openOnDefault = true;
  const int id = track(bass.get(), host_.SlotScreenPoint(pos) + QPoint(8, 0), host_.ChordScreenBox(pos));
  menuTracking = false;
  openOnDefault = false;
  // 4.
  if (id != 0) {
    recordChosenChord(chart, pos);
  } else {
    chart.SetChord(pos, menuChord);
    host_.PostChangeChords();
  }
  // 5.
  chart.UpdateStaffSpacing(menuPos);
  host_.InvalidateView();
  // Cleared only now, because the spacing update above still needs the position.
  menuPos = ChartPos(-1, -1);
  host_.MenuStateChanged(*this);
  host_.ShowChordStatus(pos, true);
}

void ChartMenus::ShowContextMenu(ChartPos pos) {
  CChordChart& chart = host_.MenuChart();
  if (menuTracking || !chart.IsValidPos(pos)) return;
  // 1.
  host_.MoveCursorTo(pos);
  menuPos = pos;
  menuChord = chart.GetChordAt(pos);
  voicingReference = menuChord;
  std::unique_ptr<QMenu> m(BuildContextMenu(host_.MenuParent()));
  // 2.
  const bool real = chart.IsChordStart(pos) && !menuChord.IsNoChord();
  const Chord& c = menuChord;
  const bool table = !c.IsUserChord();
  enable(m.get(), 40009, real);
  enable(m.get(), kCmdDeleteItem, real);
  enable(m.get(), 40030, real);
  enable(m.get(), 40031, real);
  enable(m.get(), 40010,
         real && (c.root.accidental != 0 || c.bass.accidental != 0 || (c.IsUserChord() && c.position.accidental != 0)));
  enable(m.get(), kCmdUndo, host_.MenuUndo().CanUndo());
  enable(m.get(), kCmdRedo, host_.MenuUndo().CanRedo());
  enable(m.get(), kCmdPaste, host_.ClipboardOffersSong());
  // The same condition under which dropBassUnlessBasic() keeps a bass; on other types a chosen
  // bass would be dropped at once.
  enable(m.get(), 40034, real && table && isBasic(c.type));
  enable(m.get(), 40007, real && c.IsUserChord());
  enable(m.get(), 40032, host_.SelectionActive());
  // Part marks are looked up at the start of the measure, whatever slot was clicked, so exactly
  // one of inserting and deleting a part change is enabled.
  const bool partMark = chart.HasPartMarkAt(ChartPos(pos.measure, 0));
  enable(m.get(), 40013, !partMark);
  enable(m.get(), 40015, partMark);
  enable(m.get(), 40016, pos.measure > 0 && chart.StartsNewMeter(pos.measure));
  // 3. "/Bass" opens the bass popup; "Enharmonic" opens menu 131 without a selection.
  if (QAction* bassItem = findAction(m.get(), 40034)) {
    QMenu* bass = BuildBassMenu(host_.SharpNames(), m.get());
    bass->setTitle(bassItem->text());
    const int d = c.bass.HasLetter() ? c.bass.PitchClass() : 12;
    markDefault(bass, bass->actions()[d]);
    // Attach this before track(), so that watch() reaches the popup and hovering previews the
    // bass. After this, findAction() no longer finds 40034, so its enabled state had to be set
    // above.
    bassItem->setMenu(bass);
  }
  // With a selection, "Enharmonic" stays a single command. Without one, the user picks which note
  // to respell, and notes without an accidental are disabled.
  if (!host_.SelectionActive()) {
    if (QAction* enh = findAction(m.get(), 40010)) {
      auto* sub = new QMenu(enh->text(), m.get());
      addCommand(sub, 40041, "root note")->setEnabled(c.root.accidental != 0);
      addCommand(sub, 40043, "bass note")->setEnabled(c.bass.accidental != 0);
      addCommand(sub, 40042, "position note")->setEnabled(c.position.accidental != 0 && c.IsUserChord());
      enh->setMenu(sub);
    }
  }
  // 4.
  menuTracking = true;
  const int id = track(m.get(), host_.SlotScreenPoint(pos) + QPoint(8, 0), host_.ChordScreenBox(pos));
  menuTracking = false;
  // 5. - 7.
  if (id >= kRootCommandFirst && id <= kRootCommandNoNote) {
    // A root command can only come from the attached bass popup. Its chord is already in the
    // chart, so just the undo entry is needed.
    recordChosenChord(chart, pos);
  } else if (id != 0) {
    host_.MenuStateChanged(*this);
    host_.RunMenuCommand(id, pos);
  } else if (real) {
    // Puts back the chord from before any bass preview. An empty slot is skipped, since writing
    // the running chord there would create a new chord start.
    chart.SetChord(pos, menuChord);
    host_.PostChangeChords();
  }
  // 8.
  chart.UpdateStaffSpacing(menuPos);
  host_.UpdateScrollSizes();
  menuPos = ChartPos(-1, -1);
  host_.MenuStateChanged(*this);
  if (id != 40007) {
    host_.InvalidateView();
    host_.MoveCursorTo(chart.GetCursor());
  }
}

void ChartMenus::ShowRhythmContextMenu(QPoint clientPoint, ChartPos pos) {
  CChordChart& chart = host_.MenuChart();
  if (menuTracking) return;
  menuPos = pos;
  std::unique_ptr<QMenu> m(BuildRhythmContextMenu(host_.MenuParent()));
  auto it = chart.FindPatternAt(pos);
  // The end test must come first, because a position without a pattern gives no element to read.
  const bool hasNotes = it != chart.PatternsEnd() && !it->pattern.notes.IsEmpty();
  enable(m.get(), kCmdUndo, host_.MenuUndo().CanUndo());
  enable(m.get(), kCmdRedo, host_.MenuUndo().CanRedo());
  enable(m.get(), kCmdPaste, host_.ClipboardOffersPatterns());
  enable(m.get(), kCmdDeleteItem, hasNotes);
  enable(m.get(), 40017, hasNotes);
  QWidget* parent = host_.MenuParent();
  // The click arrives in view coordinates, while exec() expects global ones.
  const QPoint at = parent ? parent->mapToGlobal(clientPoint) : clientPoint;
  menuTracking = true;
  const int id = track(m.get(), at, QRect());
  menuTracking = false;
  if (id != 0) {
    host_.MenuStateChanged(*this);
    host_.RunMenuCommand(id, pos);
  }
  menuPos = ChartPos(-1, -1);
  host_.MenuStateChanged(*this);
  host_.InvalidateView();
}

}  // namespace zk::accomp
