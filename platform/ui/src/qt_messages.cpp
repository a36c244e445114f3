#include "zk/ui/qt_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <cassert>
#include <cstdio>

namespace zk::ui {
namespace {

Answer showBox(QWidget* parent, const Message& m) {
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (m.kind) {
    case MessageKind::Information: icon = QMessageBox::Information; break;
    case MessageKind::Warning: icon = QMessageBox::Warning; break;
    case MessageKind::Error: icon = QMessageBox::Critical; break;
    case MessageKind::Question: icon = QMessageBox::Question; break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (m.buttons) {
    case Buttons::Ok: buttons = QMessageBox::Ok; break;
    case Buttons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case Buttons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case Buttons::YesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
  }
  QMessageBox box(icon, QString::fromStdString(m.title), QString::fromStdString(m.text), buttons, parent);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return m.buttons == Buttons::Ok ? Answer::Ok : (m.buttons == Buttons::OkCancel ? Answer::Ok : Answer::Cancel);
  }
}

}  // namespace

// Touched on the GUI thread only; queued messages hold it, so it outlives the sink if need be.
struct QtMessageSink::Shared {
  QPointer<QWidget> parent;
};

QtMessageSink::QtMessageSink(QWidget* parent) : shared_(std::make_shared<Shared>()) { shared_->parent = parent; }

QtMessageSink::~QtMessageSink() = default;

void QtMessageSink::setParent(QWidget* parent) { shared_->parent = parent; }

Answer QtMessageSink::show(const Message& m) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return Answer::Cancel;
  if (QThread::currentThread() == app->thread()) return showBox(shared_->parent.data(), m);

  // Another thread: queue the box and go on. Waiting for the GUI thread here deadlocks a worker
  // that holds a lock the GUI thread is waiting for.
  const bool asks = m.kind == MessageKind::Question || m.buttons != Buttons::Ok;
  assert(!asks && "a question asked off the GUI thread");
  if (asks) {
    const Answer a = defaultAnswer(m.buttons);
    std::fprintf(stderr, "%s: %s (asked off the GUI thread; answered %s)\n", m.title.c_str(), m.text.c_str(),
                 a == Answer::No ? "No" : a == Answer::Cancel ? "Cancel" : "Ok");
    return a;
  }
  QMetaObject::invokeMethod(
      app, [shared = shared_, m] { showBox(shared->parent.data(), m); }, Qt::QueuedConnection);
  return Answer::Ok;
}

}  // namespace zk::ui
