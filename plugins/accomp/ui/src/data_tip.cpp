/*
 * Shows a chord name in a small tip window once the pointer has rested on a spot of the owner
 * widget. Create() ties the tip to its owner, SetChord() records the chord and screen point and
 * starts a timer, and the tip appears if the cursor is still there when the timer fires. While
 * visible it holds the mouse grab, so it hides itself when the pointer leaves and passes button
 * events on to the owner. File-level state tracks the tip on display and the key filter that all
 * live tips share.
 */
#include "zk/accomp/ui/data_tip.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace zk::accomp::ui {

namespace {

// Stands for the thread's keyboard hook: any key hides the current tip and goes on.
class KeyWatcher : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    // ShortcutOverride is sent ahead of the key press, so a key that ends up as a shortcut hides
    // the tip too.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::ShortcutOverride)
      if (TFXDataTip* tip = TFXDataTip::Current()) tip->Hide();
    return false;
  }
};

// The first tip to be built installs the key watcher and the last one destroyed removes it.
int g_liveTips = 0;
KeyWatcher* g_watcher = nullptr;
// A QPointer turns null when its tip is destroyed, so Current() can't return a dangling pointer.
QPointer<TFXDataTip> g_current;
const QSize kDefaultOffset(10, 5);

// Plain text when the chart's drawing is not given.
class TextPainter : public IChordSymbolPainter {
 public:
  QSize MeasureChordName(QPainter& p, const Chord& c) override {
    return p.fontMetrics().size(Qt::TextSingleLine, text(c));
  }
  void DrawChordName(QPainter& p, QPoint bottomLeft, int width, const Chord& c) override {
    p.drawText(QRect(bottomLeft.x(), 0, width, bottomLeft.y()), Qt::AlignLeft | Qt::AlignBottom, text(c));
  }
  static QString text(const Chord& c) {
    if (!c.root.HasLetter()) return QStringLiteral("N.C.");  // letters outside 0..6 show no note
    return QString::fromStdString(c.GetRootText() + c.GetTypeText());
  }
};
TextPainter g_textPainter;

}  // namespace

// Returns a reference, so assigning to it replaces the cursor source for all tips.
std::function<QPoint()>& TFXDataTip::CursorPos() {
  static std::function<QPoint()> f = [] { return QCursor::pos(); };
  return f;
}

int& TFXDataTip::ShowDelayMs() {
  static int delay = kShowDelayMs;
  return delay;
}

TFXDataTip* TFXDataTip::Current() { return g_current.data(); }
int TFXDataTip::LiveTips() { return g_liveTips; }

TFXDataTip::TFXDataTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), offset_(kDefaultOffset) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Without tracking, moves would arrive just while a button is held, and leaving the tip would go
  // unnoticed.
  setMouseTracking(true);
  if (g_liveTips++ == 0 && qApp) {
    g_watcher = new KeyWatcher;
    qApp->installEventFilter(g_watcher);
  }
}

TFXDataTip::~TFXDataTip() {
  timer_.stop();
  if (--g_liveTips == 0 && g_watcher) {
    if (qApp) qApp->removeEventFilter(g_watcher);
    delete g_watcher;
    g_watcher = nullptr;
  }
}

// Until this has been called with a non-null parent, showing and hiding do nothing. The parent is
// a reference for coordinates and events; it doesn't become the Qt parent.
bool TFXDataTip::Create(QWidget* parent) {
  owner_ = parent;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
  setPalette(pal);
  setAutoFillBackground(true);
  setGeometry(0, 0, 10, 10);
  created_ = parent != nullptr;
  return created_;
}

void TFXDataTip::SetChord(QPoint point, QSize offset, const Chord& chord) {
  if (!enabled_ || !owner_ || !owner_->rect().contains(point)) return;
  const QPoint screen = owner_->mapToGlobal(point);
  // Repeated calls for the same point neither restart the timer nor replace the chord. This also
  // keeps a hidden tip from returning until the pointer has been elsewhere.
  if (screen == pointer_) return;
  pointer_ = screen;
  offset_ = offset;
  chord_ = std::make_unique<Chord>(chord);
  // Each new point restarts the delay, so a moving pointer keeps postponing the tip.
  timer_.start(ShowDelayMs(), this);
}

void TFXDataTip::timerEvent(QTimerEvent* e) {
  if (e->timerId() == timer_.timerId()) OnShowTimer();
}

void TFXDataTip::OnShowTimer() {
  // QBasicTimer repeats until stopped; stopping it makes this a single shot.
  timer_.stop();
  if (CursorPos()() == pointer_) show_();
}

void TFXDataTip::show_() {
  if (!created_ || !enabled_ || !chord_) return;
  if (TFXDataTip* other = Current(); other && other != this) other->Hide();
  QSize size;
  {
    // Measuring needs a painter, and none is active outside paintEvent, so a throwaway pixmap
    // supplies one with the same font.
    QPixmap probe(1, 1);
    QPainter p(&probe);
    p.setFont(font());
    size = (painter_ ? painter_ : &g_textPainter)->MeasureChordName(p, *chord_);
  }
  QRect r(pointer_, size);
  // For pointer (100, 200), text 40x16 and offset (10, 5), padding gives 48x20 at (96, 198), and
  // the shift moves it to (106, 203).
  r.adjust(-4, -2, 4, 2);
  r.translate(offset_.width(), offset_.height());
  setGeometry(r);
  shown_ = r;
  show();
  raise();
  // The grab comes after show(), as Qt lets only visible widgets grab the mouse. It brings in
  // moves outside the tip, which mouseMoveEvent needs.
  grabMouse();
  g_current = this;
  update();
}

void TFXDataTip::Hide() {
  if (!created_) return;
  hide();
  timer_.stop();
  if (QWidget::mouseGrabber() == this) releaseMouse();
  // Hiding a tip that isn't the current one must leave the record of the current one alone.
  if (g_current == this) g_current = nullptr;
}

void TFXDataTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
  p.setPen(palette().color(QPalette::ToolTipText));
  p.setFont(font());
  if (chord_)
    (painter_ ? painter_ : &g_textPainter)->DrawChordName(p, QPoint(2, height() - 2), shown_.width(), *chord_);
  p.setPen(palette().color(QPalette::ToolTipText));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFXDataTip::forward(QMouseEvent* e) {
  // Hiding first releases the grab, so the owner can take the mouse while handling the event.
  Hide();
  if (!owner_) return;
  const QPointF global = e->globalPosition();
  const QPointF local = owner_->mapFromGlobal(global);
  // The position was relative to the tip, so a copy is built in the owner's coordinates. sendEvent
  // finishes before returning, so a stack object is enough.
  QMouseEvent copy(e->type(), local, local, global, e->button(), e->buttons(), e->modifiers());
  QCoreApplication::sendEvent(owner_, &copy);
}

void TFXDataTip::mousePressEvent(QMouseEvent* e) { forward(e); }
void TFXDataTip::mouseReleaseEvent(QMouseEvent* e) { forward(e); }
void TFXDataTip::mouseDoubleClickEvent(QMouseEvent* e) { forward(e); }

void TFXDataTip::mouseMoveEvent(QMouseEvent* e) {
  if (!shown_.contains(e->globalPosition().toPoint())) Hide();
}

void TFXDataTip::wheelEvent(QWheelEvent* e) {
  Hide();
  QWidget::wheelEvent(e);
}

}  // namespace zk::accomp::ui
