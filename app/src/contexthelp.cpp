/*
 * Looks up help texts by number and pops them up when F1 is pressed in the application.
 * setHelpContext stores a number on a widget; the application-wide event filter finds it again
 * through helpContextOf and issues two commands in order, 13 to remember the mouse position and 8
 * to show the text there.
 */
#include "contexthelp.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>
#include <QWhatsThis>
#include <QWidget>
#include <map>

namespace zk::app {

namespace {

const std::map<int, const char*>& table() {
  static const std::map<int, const char*> t = {
#include "helptexts_table.inc"
  };
  return t;
}

QPointer<ContextHelp> g_help;

}  // namespace

QString helpText(int context) {
  auto it = table().find(context);
  if (it == table().end()) return {};
  QString s = QString::fromUtf8(it->second);
  s.replace("\r\n", "\n");
  return s;
}

void setHelpContext(QWidget* w, int context) {
  if (!w) return;
  w->setProperty("helpContext", context);
  w->setWhatsThis(helpText(context));
}

int helpContextOf(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    bool ok = false;
    int c = w->property("helpContext").toInt(&ok);
    // A widget without the property leaves ok false, and 0 counts as no context, so both send the
    // search on to the parent.
    if (ok && c) return c;
  }
  return 0;
}

ContextHelp* ContextHelp::install() {
  if (!g_help) {
    g_help = new ContextHelp;
    g_help->setParent(qApp);
    qApp->installEventFilter(g_help);
  }
  return g_help;
}

void ContextHelp::remove() {
  if (g_help) {
    qApp->removeEventFilter(g_help);
    delete g_help.data();
  }
}

bool ContextHelp::applicationHelp(int command, quint32 data) {
  if (command == 13) {
    // Narrowing each half to a signed 16 bits keeps positions left of or above the primary screen:
    // x = -5 is packed as 0xFFFB and read back as -5.
    point_ = QPoint(static_cast<qint16>(data & 0xFFFF), static_cast<qint16>(data >> 16));
    return true;
  }
  if (command == 8) {
    showPopup(static_cast<int>(data));
    return true;
  }
  return false;
}

bool ContextHelp::showPopup(int context) {
  if (context < kFirstHelpContext || context > kLastHelpContext) return false;
  QString text = helpText(context);
  if (text.isEmpty()) return false;
  lastShown_ = text;
  QWhatsThis::showText(point_, text);
  return true;
}

bool ContextHelp::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1 &&
      static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
    // The control that has the key, else the one under the mouse.
    int c = helpContextOf(qobject_cast<QWidget*>(o));
    if (!c) c = helpContextOf(QApplication::widgetAt(QCursor::pos()));
    if (c) {
      QPoint p = QCursor::pos();
      applicationHelp(13, static_cast<quint32>(p.x() & 0xFFFF) | (static_cast<quint32>(p.y() & 0xFFFF) << 16));
      applicationHelp(8, static_cast<quint32>(c));
      return true;
    }
  }
  return QObject::eventFilter(o, e);
}

}  // namespace zk::app
