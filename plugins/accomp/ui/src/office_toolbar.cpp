// The flat toolbar and its wrap rule.
#include "zk/accomp/ui/office_toolbar.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace zk::accomp::ui {

namespace {
constexpr int kSeparatorWidth = 8;
// Stands in for an unlimited width: it keeps a docked horizontal bar on one row, and it is the
// upper bound of the width search in SizeToolButtons.
constexpr int kWidest = 32767;
}  // namespace

// An item that ends its row loses its width when it is a separator, or a drop-down not shown on
// vertical bars, but keeps its height. That lets a separator close a row without widening it.
QSize ToolButtonSize(const ToolButtonInfo& b, bool showDropDownWhenVertical) {
  QSize s(b.width, b.height);
  if (b.wrap && (b.separator || (b.dropDown && !showDropDownWhenVertical))) s.setWidth(0);
  return s;
}

// Walks the items with the same row rule as ToolButtonRects, so the two must change together or
// the pane's size stops matching its buttons. Hidden items take no space, and a wrap flag on one
// has no effect here.
QSize ToolButtonListSize(const std::vector<ToolButtonInfo>& buttons, bool showDropDownWhenVertical) {
  int x = 0, y = 0, rowHeight = 0, w = 0, h = 0;
  for (const ToolButtonInfo& b : buttons) {
    if (b.hidden) continue;
    const QSize s = ToolButtonSize(b, showDropDownWhenVertical);
    rowHeight = std::max(rowHeight, s.height());
    w = std::max(w, x + s.width());
    h = std::max(h, y + s.height());
    x += s.width();
    if (b.wrap) {
      x = 0;
      // A separator that ends a row also leaves a blank band of its own height. With 22-pixel
      // items, button, wrapped separator, button puts the second button at y = 44 and makes the
      // total height 66.
      y += rowHeight + (b.separator ? s.height() : 0);
      rowHeight = 0;
    }
  }
  return {w, h};
}

// Fills rows greedily and marks the last item of each row in wrap, discarding earlier flags. The
// result is one plus the number of flags set. An item wider than the width still gets placed,
// alone if need be, because a row cannot break before its first item.
int WrapToolButtons(std::vector<ToolButtonInfo>& buttons, int width) {
  for (ToolButtonInfo& b : buttons) b.wrap = false;
  const int n = static_cast<int>(buttons.size());
  int x = 0;
  for (int i = 0; i < n; ++i) {
    if (buttons[i].hidden) continue;
    const int dx = buttons[i].width;
    if (x + dx > width) {
      int end = -1;
      // Prefer to break at the nearest separator in the current row, the overflowing item
      // included. With width 60 and widths 23, 23, separator 8, 23, the last button would reach
      // 77, so the separator at index 2 gets the flag.
      for (int j = i; j >= 0 && !buttons[j].wrap; --j) {
        const ToolButtonInfo& b = buttons[j];
        if (b.separator && b.command == 0 && !b.hidden) {
          end = j;
          break;
        }
      }
      if (end < 0) {
        // Without a separator, break after the nearest visible button before i. Stopping at an
        // earlier wrap keeps the search inside this row, so no item is flagged twice and the loop
        // ends.
        for (int j = i - 1; j >= 0 && !buttons[j].wrap; --j) {
          const ToolButtonInfo& b = buttons[j];
          if (b.hidden || (b.separator && b.command != 0)) continue;
          end = j;
          break;
        }
      }
      if (end >= 0) {
        buttons[end].wrap = true;
        x = 0;
        // The loop's increment resumes at the item after the break, so items between the break and
        // the old i are measured again on the new row.
        i = end;
        continue;
      }
    }
    x += dx;
  }
  int rows = 1;
  for (const ToolButtonInfo& b : buttons) rows += b.wrap ? 1 : 0;
  return rows;
}

// Chooses the wrap flags and returns the size they give. For a vertical bar, length limits the
// height and the width is searched; otherwise length limits the width, and the search looks for
// the narrowest layout with no more rows.
QSize SizeToolButtons(std::vector<ToolButtonInfo>& buttons, int length, bool vertical) {
  if (vertical) {
    int lo = 0, hi = kWidest;
    WrapToolButtons(buttons, lo);
    if (ToolButtonListSize(buttons).height() <= length) return ToolButtonListSize(buttons);
    // Here lo is a width whose layout is too tall, while hi moves down to widths that fit. Each
    // probe overwrites the flags, so hi must be wrapped again after the loop.
    while (hi - lo > 1) {
      const int mid = lo + (hi - lo) / 2;
      WrapToolButtons(buttons, mid);
      const int h = ToolButtonListSize(buttons).height();
      if (h == length) return ToolButtonListSize(buttons);
      if (h > length) lo = mid;
      else hi = mid;
    }
    WrapToolButtons(buttons, hi);
    return ToolButtonListSize(buttons);
  }
  const int target = WrapToolButtons(buttons, length);
  int lo = 0, hi = std::max(0, length);
  for (;;) {
    const int mid = lo + (hi - lo) / 2;
    // The midpoint equals lo once the bounds are at most 1 apart, which also covers a length of
    // zero or less. The flags may come from a rejected probe, so hi is applied once more.
    if (mid == lo) {
      WrapToolButtons(buttons, hi);
      break;
    }
    if (WrapToolButtons(buttons, mid) > target) lo = mid;
    else hi = mid;
  }
  const QSize size = ToolButtonListSize(buttons);
  // Wrap again at the width the rows really take, since a separator ending a row counts as zero
  // wide in the measured size.
  WrapToolButtons(buttons, size.width());
  return ToolButtonListSize(buttons);
}

// Returns one rectangle per item, in the same order, so indexes match the input. Hidden items keep
// a null rectangle, and a wrapped separator gets an empty one.
std::vector<QRect> ToolButtonRects(const std::vector<ToolButtonInfo>& buttons) {
  std::vector<QRect> rects(buttons.size());
  int x = 0, y = 0, rowHeight = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ToolButtonInfo& b = buttons[i];
    if (b.hidden) continue;
    const QSize s = ToolButtonSize(b);
    rects[i] = QRect(x, y, s.width(), s.height());
    rowHeight = std::max(rowHeight, s.height());
    x += s.width();
    if (b.wrap) {
      x = 0;
      y += rowHeight + (b.separator ? s.height() : 0);
      rowHeight = 0;
    }
  }
  return rects;
}

// ---- the buttons' pane

class ToolButtonPane final : public QWidget {
 public:
  explicit ToolButtonPane(QWidget* parent) : QWidget(parent) {}

  struct Item {
    QWidget* widget = nullptr;  // a QToolButton, or a separator line
    int command = 0;
    bool separator = false;
  };
  std::vector<Item> items;

  // Describes the items for the layout functions, index for index. Separators report command 0,
  // which WrapToolButtons requires before it breaks a row at one. The wrap flags are not filled in
  // here.
  std::vector<ToolButtonInfo> Infos() const {
    std::vector<ToolButtonInfo> v;
    for (const Item& it : items) {
      ToolButtonInfo b;
      b.separator = it.separator;
      b.command = it.separator ? 0 : it.command;
      const QSize s = it.separator ? QSize(kSeparatorWidth, buttonHeight()) : it.widget->sizeHint();
      b.width = s.width();
      b.height = std::max(s.height(), buttonHeight());
      // isHidden() alone is not enough: Qt also reports it for a child newly added to a visible
      // parent, until Place shows it. A button therefore counts as hidden only when the zkHidden
      // property is set too.
      b.hidden = it.widget->isHidden() && !it.separator && it.widget->property("zkHidden").toBool();
      v.push_back(b);
    }
    return v;
  }
  // The tallest button sets the height of each item, so rows are even; 22 applies while there are
  // no buttons.
  int buttonHeight() const {
    int h = 0;
    for (const Item& it : items)
      if (!it.separator) h = std::max(h, it.widget->sizeHint().height());
    return h ? h : 22;
  }
  // Expects infos from Infos(), unchanged in order and already wrapped, because it pairs them with
  // items by index. A separator hidden at a row end can return on a later layout, since Infos
  // ignores its hidden state.
  void Place(const std::vector<ToolButtonInfo>& infos) {
    const std::vector<QRect> rects = ToolButtonRects(infos);
    for (std::size_t i = 0; i < items.size(); ++i) {
      QRect r = rects[i];
      if (items[i].separator && infos[i].wrap) r = QRect();  // a row end shows no line
      items[i].widget->setGeometry(r);
      items[i].widget->setVisible(!r.isEmpty() && !infos[i].hidden);
    }
    const QSize s = ToolButtonListSize(infos);
    // An empty bar measures 0 by 0; the pane still keeps one pixel each way.
    setFixedSize(s.expandedTo(QSize(1, 1)));
  }
};

class SeparatorLine final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Centres a two-pixel groove: in a width of 8, dark falls on column 3 and light on column 4.
    const int x = width() / 2 - 1;
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(x, 2, x, height() - 3);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(x + 1, 2, x + 1, height() - 3);
  }
};

// ---- COfficeToolBar

COfficeToolBar::COfficeToolBar(const QString& title, int controlId, QWidget* parent)
    : QToolBar(title, parent), controlId_(controlId), pane_(new ToolButtonPane(this)) {
  // QMainWindow's saved state identifies toolbars by object name, so the name must be stable and
  // unique per bar.
  setObjectName(QStringLiteral("bar%1").arg(controlId));
  setMovable(true);
  setFloatable(true);
  addWidget(pane_);
  // Docking side and floating state select the wrap rule in Relayout, so a change of either needs
  // a new layout.
  connect(this, &QToolBar::orientationChanged, this, [this] { Relayout(); });
  connect(this, &QToolBar::topLevelChanged, this, [this] { Relayout(); });
  setMouseTracking(true);
}

COfficeToolBar::~COfficeToolBar() = default;

QToolButton* COfficeToolBar::AddButton(int command, const QIcon& icon, const QString& text, bool checkable) {
  auto* b = new QToolButton(pane_);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setToolTip(text);
  } else {
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  b->setCheckable(checkable);
  // The command is kept twice: the click and hover handlers read this property, while
  // ButtonForCommand and CommandAt read the item. Both must hold the same value.
  b->setProperty("zkCommand", command);
  b->installEventFilter(this);
  b->setMouseTracking(true);
  const int index = static_cast<int>(pane_->items.size());
  pane_->items.push_back({b, command, false});
  connect(b, &QToolButton::pressed, this, [this, b] {
    // Find the index again: buttons may have been rebuilt.
    for (std::size_t i = 0; i < pane_->items.size(); ++i)
      if (pane_->items[i].widget == b) OnButtonPressed(static_cast<int>(i), QApplication::keyboardModifiers());
  });
  connect(b, &QToolButton::clicked, this, [this, b] {
    // Merges the modifiers of the last mouse press or release, recorded in eventFilter, with those
    // held now, so a key released just before the signal still counts.
    Q_EMIT buttonClicked(b->property("zkCommand").toInt(), lastModifiers_ | QApplication::keyboardModifiers());
  });
  (void)index;
  Relayout();
  return b;
}

void COfficeToolBar::OnButtonPressed(int, Qt::KeyboardModifiers) {}

void COfficeToolBar::AddSeparator() {
  auto* s = new SeparatorLine(pane_);
  pane_->items.push_back({s, 0, true});
  Relayout();
}

void COfficeToolBar::RemoveAllButtons() {
  for (auto& it : pane_->items) delete it.widget;
  // Clear before Relayout, which would otherwise ask deleted widgets for their size hints.
  pane_->items.clear();
  Relayout();
}

// Separators occupy indexes as well, so nullptr means either a separator or an index out of range.
QToolButton* COfficeToolBar::Button(int index) const {
  if (index < 0 || index >= ButtonCount()) return nullptr;
  const auto& it = pane_->items[static_cast<std::size_t>(index)];
  return it.separator ? nullptr : static_cast<QToolButton*>(it.widget);
}

QToolButton* COfficeToolBar::ButtonForCommand(int command) const {
  for (const auto& it : pane_->items)
    if (!it.separator && it.command == command) return static_cast<QToolButton*>(it.widget);
  return nullptr;
}

int COfficeToolBar::ButtonCount() const { return static_cast<int>(pane_->items.size()); }

int COfficeToolBar::CommandAt(int index) const {
  if (index < 0 || index >= ButtonCount()) return 0;
  return pane_->items[static_cast<std::size_t>(index)].command;
}

// Takes bar coordinates and returns an item index, not a command. The gripper, gaps, separators
// and hidden buttons all give -1.
int COfficeToolBar::HitTest(const QPoint& barPos) const {
  if (!rect().contains(barPos)) return -1;
  const QPoint p = pane_->mapFrom(this, barPos);
  for (std::size_t i = 0; i < pane_->items.size(); ++i) {
    const auto& it = pane_->items[i];
    if (!it.separator && it.widget->isVisible() && it.widget->geometry().contains(p)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<ToolButtonInfo> COfficeToolBar::Layout() const { return pane_->Infos(); }

bool COfficeToolBar::IsDocked() const { return !isFloating() && !isWindow(); }

// Must run after each change to the items. A floating bar is fitted to floatingWidth_, a docked
// horizontal one stays on one row, and a docked vertical one uses width 0, which breaks after each
// visible item that has a width.
void COfficeToolBar::Relayout() {
  std::vector<ToolButtonInfo> infos = pane_->Infos();
  if (isFloating()) SizeToolButtons(infos, floatingWidth_, false);
  else if (orientation() == Qt::Horizontal) WrapToolButtons(infos, kWidest);
  else WrapToolButtons(infos, 0);
  pane_->Place(infos);
  adjustSize();
}

// Takes a command, or -1 for none, and returns whether the prompt changed. promptId_ suppresses
// repeats, so the callback runs once per change.
bool COfficeToolBar::SetStatusText(int hit) {
  if (hit == -1) {
    if (promptId_ == -1) return false;
    promptId_ = -1;
    if (statusPrompt) statusPrompt(QStringLiteral("For Help, press F1"), false);
    return true;
  }
  if (promptId_ == hit) return false;
  promptId_ = hit;
  QString text = promptText ? promptText(hit) : QString();
  // The cut to 256 characters comes first, then only the first line is kept: "Play\nStart" shows
  // as "Play".
  text = text.left(256).section(QLatin1Char('\n'), 0, 0);
  if (statusPrompt) statusPrompt(text, true);
  return true;
}

bool COfficeToolBar::eventFilter(QObject* watched, QEvent* e) {
  if (auto* b = qobject_cast<QToolButton*>(watched)) {
    if (e->type() == QEvent::Enter) SetStatusText(b->property("zkCommand").toInt());
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)
      lastModifiers_ = static_cast<QMouseEvent*>(e)->modifiers();
  }
  return QToolBar::eventFilter(watched, e);
}

bool COfficeToolBar::event(QEvent* e) {
  // Leaving a single button does not reset the prompt; it stays until another button is entered or
  // the pointer leaves the bar.
  if (e->type() == QEvent::Leave) SetStatusText(-1);
  return QToolBar::event(e);
}

void COfficeToolBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor face = palette().color(QPalette::Button);
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  p.fillRect(rect(), face);
  if (isFloating()) return;
  QRect r = rect();
  // One-pixel borders: light at the top and left, shadow at the right and bottom.
  p.setPen(shadow);
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  // Light is drawn after shadow, so the top-right and bottom-left corner pixels, shared by both,
  // end up light.
  p.setPen(light);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  r.adjust(1, 1, -1, -1);
  // The gripper: two raised lines across the bar's start.
  QRect g;
  if (orientation() == Qt::Horizontal) g = QRect(r.left() + 2, r.top() + 2, 3, r.height() - 4);
  else g = QRect(r.left() + 2, r.top() + 2, r.width() - 4, 3);
  for (int k = 0; k < 2; ++k) {
    p.setPen(light);
    p.drawLine(g.topLeft(), g.topRight());
    p.drawLine(g.topLeft(), g.bottomLeft());
    p.setPen(shadow);
    p.drawLine(g.bottomLeft(), g.bottomRight());
    p.drawLine(g.topRight(), g.bottomRight());
    g.translate(orientation() == Qt::Horizontal ? QPoint(3, 0) : QPoint(0, 3));
  }
}

}  // namespace zk::accomp::ui
