// The menu bar and the window hook chain.
#include "zk/accomp/ui/menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <map>

namespace zk::accomp::ui {

// ---- the hook chain

class HookRouter final : public QObject {
 public:
  // The router is created on first use and never deleted, so a hook destroyed late in shutdown can
  // still reach it.
  static HookRouter& Instance() {
    static HookRouter* r = new HookRouter;
    return *r;
  }
  // Maps a window to its newest hook; older hooks follow through next_. A window has an entry just
  // as long as it has a hook.
  std::map<const QWidget*, CSubclassWnd*> first;

  bool eventFilter(QObject* watched, QEvent* e) override {
    auto it = first.find(static_cast<QWidget*>(watched));
    if (it == first.end() || !it->second) return false;
    // The newest hook sees the event first and decides whether older ones do. A true result keeps
    // the event from the window.
    return it->second->WindowProc(watched, e);
  }

  // Runs when a window dies before its hooks. Clearing window_ makes each hook's later unhook
  // return at once instead of touching the dead widget.
  void Destroyed(QObject* o) {
    auto it = first.find(static_cast<QWidget*>(o));
    if (it == first.end()) return;
    for (CSubclassWnd* h = it->second; h;) {
      // The successor is read before next_ is cleared, or the walk would stop after one hook.
      CSubclassWnd* n = h->next_;
      h->window_ = nullptr;
      h->next_ = nullptr;
      h = n;
    }
    first.erase(it);
  }
};

// Leaving the chain here keeps the router from calling a destroyed hook.
CSubclassWnd::~CSubclassWnd() { unhook(); }

CSubclassWnd* CSubclassWnd::FirstHook(const QWidget* window) {
  auto& m = HookRouter::Instance().first;
  auto it = m.find(window);
  return it == m.end() ? nullptr : it->second;
}

// Puts this hook at the head of the window's chain. Null just unhooks and still counts as success.
bool CSubclassWnd::HookWindow(QWidget* window) {
  if (!window) {
    unhook();
    return true;
  }
  // A hook has a single next_, so it can be in one chain only and must leave the old one first.
  unhook();
  HookRouter& r = HookRouter::Instance();
  auto it = r.first.find(window);
  next_ = it == r.first.end() ? nullptr : it->second;
  // The filter and the destroyed connection are set up once per window, by its first hook; later
  // hooks share them.
  if (!next_) {
    window->installEventFilter(&r);
    QObject::connect(window, &QObject::destroyed, &r, [&r](QObject* o) { r.Destroyed(o); });
  }
  r.first[window] = this;
  window_ = window;
  return true;
}

// A head with a successor hands over its place, and the last hook also removes the filter and
// connection. Otherwise the predecessor is linked past this one: with C, B, A in the chain,
// removing B makes C point to A. Calling it while unhooked does nothing.
void CSubclassWnd::unhook() {
  if (!window_) return;
  HookRouter& r = HookRouter::Instance();
  auto it = r.first.find(window_);
  if (it != r.first.end()) {
    if (it->second == this) {
      if (next_) {
        it->second = next_;
      } else {
        r.first.erase(it);
        window_->removeEventFilter(&r);
        QObject::disconnect(window_, &QObject::destroyed, &r, nullptr);
      }
    } else {
      for (CSubclassWnd* h = it->second; h; h = h->next_)
        if (h->next_ == this) {
          h->next_ = next_;
          break;
        }
    }
  }
  window_ = nullptr;
  next_ = nullptr;
}

// Stores the event so that Default can pass it on without arguments. The old values are restored
// because a handler can run a nested event loop that enters the same hook again.
bool CSubclassWnd::WindowProc(QObject* watched, QEvent* e) {
  QObject* savedObject = current_;
  QEvent* savedEvent = currentEvent_;
  current_ = watched;
  currentEvent_ = e;
  const bool handled = Default();
  current_ = savedObject;
  currentEvent_ = savedEvent;
  return handled;
}

// Hands the stored event to the next older hook. At the end of the chain false lets Qt deliver it
// to the window as usual.
bool CSubclassWnd::Default() {
  if (next_ && currentEvent_) return next_->WindowProc(current_, currentEvent_);
  return false;
}

// ---- the menu bar's hook on the frame: menu font renewal

class CMenuBar::FrameHook final : public CSubclassWnd {
 public:
  explicit FrameHook(CMenuBar* bar) : bar_(bar) {}

 protected:
  bool WindowProc(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationFontChange) bar_->renewMenuFont();
    // The event goes on after the font is renewed, so older hooks and the frame still get it.
    return CSubclassWnd::WindowProc(watched, e);
  }

 private:
  CMenuBar* bar_;
};

// ---- CMenuBar

CMenuBar::CMenuBar(QWidget* frame, QWidget* parent)
    : COfficeToolBar(QStringLiteral("Menu Bar"), 41802, parent),
      frame_(frame),
      hook_(std::make_unique<FrameHook>(this)) {
  if (frame) hook_->HookWindow(frame);
  // The font must be set once here, since no change event need have arrived yet.
  renewMenuFont();
}

CMenuBar::~CMenuBar() {
  // The hook goes first, so no frame event can call renewMenuFont on a half-destroyed bar.
  hook_->HookWindow(nullptr);
  delete menu_;
}

QFont CMenuBar::MenuFont() const { return QApplication::font("QMenu"); }

void CMenuBar::renewMenuFont() { setFont(MenuFont()); }

// Swaps the menu and rebuilds the buttons. The former menu is returned undeleted and is then the
// caller's; the bar deletes just the one it holds at its end. Null leaves the bar empty.
QMenu* CMenuBar::LoadMenu(QMenu* menu) {
  QMenu* previous = menu_;
  menu_ = menu;
  RemoveAllButtons();
  strings_.clear();
  stringIndex_.clear();
  if (!menu) return previous;
  int i = 0;
  for (QAction* a : menu->actions()) {
    const QString text = a->text().left(63);
    // An action without text, such as a plain separator, gets no button but still uses up an
    // index. File, separator, Edit gives the menu indices 0 and 2.
    if (text.isEmpty()) {
      ++i;
      continue;
    }
    // Equal captions share one entry: File, Edit, File gives the string indices 0, 1, 0.
    int index = static_cast<int>(strings_.indexOf(text));
    if (index < 0) {
      strings_.push_back(text);
      index = static_cast<int>(strings_.size()) - 1;
    }
    QToolButton* b = AddButton(i, QIcon(), text, false);
    b->setProperty("zkMenuIndex", i);
    stringIndex_.push_back(index);
    ++i;
  }
  Relayout();
  return previous;
}

int CMenuBar::StringIndex(int button) const {
  return button >= 0 && button < static_cast<int>(stringIndex_.size()) ? stringIndex_[static_cast<std::size_t>(button)]
                                                                       : -1;
}

void CMenuBar::setHot(int button) {
  for (int i = 0; i < ButtonCount(); ++i)
    if (QToolButton* b = Button(i)) {
      const bool hot = i == button;
      // Setting a style sheet restyles the button, so buttons whose state stays the same are
      // skipped.
      if (b->property("zkHot").toBool() == hot) continue;
      b->setProperty("zkHot", hot);
      b->setStyleSheet(hot ? QStringLiteral("QToolButton { border: 1px solid palette(dark); }") : QString());
    }
  hotItem_ = button;
}

void CMenuBar::setTrackingState(TrackingState s, int button) {
  // A call with the current state is ignored even if the button differs; moving the highlight
  // within a state goes through setHot.
  if (s == state_) return;
  state_ = s;
  if (s == kNone) {
    setHot(-1);
    return;
  }
  setHot(button);
  if (s == kPopup) {
    escapePressed_ = false;
    processRight_ = processLeft_ = true;
    popupTracking_ = button;
  }
}

// Gives the popup's top left corner in global coordinates, on the side away from the docked edge.
// For a bottom bar it gives the button's top and sets above, leaving the caller to subtract the
// popup's height.
QPoint CMenuBar::PopupPoint(int button, bool* above) const {
  QToolButton* b = Button(button);
  if (above) *above = false;
  if (!b) return {};
  const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
  Qt::ToolBarArea area = Qt::TopToolBarArea;
  if (auto* mw = qobject_cast<QMainWindow*>(parentWidget()); mw && !isFloating())
    area = mw->toolBarArea(const_cast<CMenuBar*>(this));
  if (isFloating()) area = Qt::TopToolBarArea;
  switch (area) {
    case Qt::LeftToolBarArea: return r.topRight() + QPoint(1, 0);
    case Qt::RightToolBarArea: return r.topLeft();
    case Qt::BottomToolBarArea:
      if (above) *above = true;
      return r.topLeft();
    default: return r.bottomLeft() + QPoint(0, 1);
  }
}

// Opens popups one after another. exec blocks while OnMenuInput may store a neighbour in
// nextPopup_ and close the popup; the loop then opens that one, and -1 ends it.
void CMenuBar::TrackPopup(int button) {
  while (button >= 0) {
    nextPopup_ = -1;
    QToolButton* b = Button(button);
    QAction* top = nullptr;
    if (menu_) {
      const int index = b ? b->property("zkMenuIndex").toInt() : -1;
      const auto acts = menu_->actions();
      if (index >= 0 && index < acts.size()) top = acts[index];
    }
    QMenu* popup = top ? top->menu() : nullptr;
    if (!b || !popup) break;
    b->setDown(true);
    state_ = kPopup;
    setHot(button);
    escapePressed_ = false;
    processRight_ = processLeft_ = true;
    popupTracking_ = button;
    trackedMenu_ = popup;
    if (beforePopup) beforePopup(button, popup);
    bool above = false;
    QPoint at = PopupPoint(button, &above);
    // The height is taken after beforePopup, so items changed there count. A button top at 700 and
    // a height of 120 put the popup at 580.
    if (above) at.ry() -= popup->sizeHint().height();
    // Popups and submenus get the input while open, not the bar, so the filter has to sit on the
    // application.
    qApp->installEventFilter(this);
    lastMouse_ = QPoint(-1, -1);
    QPointer<CMenuBar> self(this);
    QAction* chosen = popup->exec(at);
    // Code run during exec may delete the bar, after which no member can be touched.
    if (!self) return;
    qApp->removeEventFilter(this);
    trackedMenu_ = nullptr;
    // The button is looked up again because the bar may have been rebuilt while the popup was
    // open.
    if (QToolButton* again = Button(button)) again->setDown(false);
    // Escape keeps the keyboard mode with this button hot.
    state_ = escapePressed_ ? kButton : kNone;
    setHot(escapePressed_ ? button : -1);
    popupTracking_ = -1;
    // The command is reported after the tracking state is reset, so its handler finds the bar out
    // of popup mode.
    if (chosen && chosen->data().isValid() && commandChosen) commandChosen(chosen->data().toInt());
    button = nextPopup_;
  }
}

void CMenuBar::switchPopup(int button) {
  if (button == popupTracking_) return;
  // Set before closing, since TrackPopup reads it as soon as exec returns.
  nextPopup_ = button;
  if (trackedMenu_) {
    // Closes the open popup and its submenus.
    for (QWidget* w = QApplication::activePopupWidget(); w; w = QApplication::activePopupWidget()) {
      w->close();
      if (w == trackedMenu_) break;
    }
  }
}

void CMenuBar::OnButtonPressed(int index, Qt::KeyboardModifiers) {
  if (!isValid(index)) return;
  if (QToolButton* b = Button(index)) b->setDown(false);
  TrackPopup(index);
}

void CMenuBar::mousePressEvent(QMouseEvent* e) {
  const int hit = HitTest(e->position().toPoint());
  if (e->button() == Qt::LeftButton && isValid(hit)) {
    TrackPopup(hit);
    return;
  }
  COfficeToolBar::mousePressEvent(e);
}

void CMenuBar::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (state_ == kButton) {
    const int hit = HitTest(pos);
    // A move event can arrive without a change of position; ignoring it keeps a resting mouse from
    // taking the highlight back from the arrow keys.
    if (isValid(hit) && pos != lastMouse_) setHot(hit);
  }
  lastMouse_ = pos;
  COfficeToolBar::mouseMoveEvent(e);
}

bool CMenuBar::eventFilter(QObject* watched, QEvent* e) {
  if (state_ == kPopup && trackedMenu_ && qobject_cast<QMenu*>(watched)) {
    if (OnMenuInput(watched, e)) return true;
  }
  return COfficeToolBar::eventFilter(watched, e);
}

bool CMenuBar::OnMenuInput(QObject* receiver, QEvent* e) {
  auto* menu = qobject_cast<QMenu*>(receiver);
  switch (e->type()) {
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      if (menu) {
        QAction* active = menu->activeAction();
        // Right belongs to QMenu when the active item has a submenu, and Left when the key comes
        // from inside one. Otherwise they move to the neighbouring popup.
        processRight_ = !(active && active->menu());
        processLeft_ = menu == trackedMenu_;
      }
      if (k->key() == Qt::Key_Left && processLeft_) {
        switchPopup(prev(popupTracking_));
        return true;
      }
      if (k->key() == Qt::Key_Right && processRight_) {
        switchPopup(next(popupTracking_));
        return true;
      }
      // In a submenu Escape closes that level only, so it counts just for the top popup. QMenu
      // still gets the key and does the closing.
      if (k->key() == Qt::Key_Escape && menu == trackedMenu_) escapePressed_ = true;
      return false;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint pos = mapFromGlobal(m->globalPosition().toPoint());
      if (pos != lastMouse_) {
        lastMouse_ = pos;
        const int hit = HitTest(pos);
        if (isValid(hit) && hit != popupTracking_) switchPopup(hit);
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint pos = mapFromGlobal(m->globalPosition().toPoint());
      // A click on the open popup's own button closes it. The press is swallowed so that it can't
      // open the popup again.
      if (m->button() == Qt::LeftButton && HitTest(pos) == popupTracking_ && popupTracking_ >= 0) {
        switchPopup(-1);
        nextPopup_ = -1;
        return true;
      }
      return false;
    }
    default: return false;
  }
}

int CMenuBar::mapMnemonic(QChar c) const {
  const QChar lower = c.toLower();
  for (int i = 0; i < ButtonCount(); ++i) {
    QToolButton* b = Button(i);
    if (!b) continue;
    const QString t = b->text();
    const qsizetype amp = t.indexOf(QLatin1Char('&'));
    // Compares the character after the first ampersand, ignoring case, so "&File" answers to f.
    // The first match wins.
    if (amp >= 0 && amp + 1 < t.size() && t[amp + 1].toLower() == lower) return i;
  }
  return -1;
}

bool CMenuBar::TranslateFrameMessage(QObject* receiver, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      auto* w = qobject_cast<QWidget*>(receiver);
      if (w && (w == this || isAncestorOf(w))) return false;
      // A click outside the bar ends keyboard mode but is passed on, so it still works where it
      // lands.
      if (state_ != kNone) setTrackingState(kNone);
      return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: break;
    default: return false;
  }
  auto* k = static_cast<QKeyEvent*>(e);
  const bool press = e->type() == QEvent::KeyPress;
  const Qt::KeyboardModifiers mods = k->modifiers();
  const bool alt = mods & Qt::AltModifier;
  const int key = k->key();
  if (key == Qt::Key_Alt ||
      (key == Qt::Key_F10 && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))) {
    if (press) {
      // Alt and bare F10 act on release. Alt+F sets altOther_, so letting go of Alt afterwards
      // doesn't toggle keyboard mode.
      if (!k->isAutoRepeat()) altOther_ = false;
      return true;
    }
    if (k->isAutoRepeat()) return true;
    if (!altOther_) {
      if (state_ == kNone) setTrackingState(kButton, 0);
      else setTrackingState(kNone);
    }
    return true;
  }
  if (!press) return false;
  if (alt) altOther_ = true;
  if (state_ == kButton) {
    switch (key) {
      case Qt::Key_Escape: setTrackingState(kNone); return true;
      case Qt::Key_Space:
      case Qt::Key_Up:
      case Qt::Key_Down: {
        // Copied first, because leaving keyboard mode sets hotItem_ to -1.
        const int b = hotItem_;
        setTrackingState(kNone);
        TrackPopup(b);
        return true;
      }
      case Qt::Key_Left: setHot(prev(hotItem_)); return true;
      case Qt::Key_Right: setHot(next(hotItem_)); return true;
      default: break;
    }
  }
  const QString text = k->text();
  const QChar c = text.isEmpty() ? QChar() : text[0];
  const bool letterOrDigit = (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
  if (letterOrDigit && (alt || state_ == kButton)) {
    // The character comes from the key code, as the event's text may be empty or altered with Alt.
    // Key_C gives 'a' + 2, which is c.
    const QChar ch =
        (key >= Qt::Key_A && key <= Qt::Key_Z) ? QChar('a' + (key - Qt::Key_A)) : QChar('0' + (key - Qt::Key_0));
    const int b = mapMnemonic(ch);
    (void)c;
    if (b >= 0) {
      setTrackingState(kNone);
      TrackPopup(b);
      return true;
    }
    // In keyboard mode an unmatched letter beeps and is swallowed. With Alt it falls through and
    // reaches the receiver.
    if (state_ == kButton && !alt) {
      if (beep) beep();
      else QApplication::beep();
      return true;
    }
  }
  if (state_ != kNone) setTrackingState(kNone);
  return false;
}

}  // namespace zk::accomp::ui
