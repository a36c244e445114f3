#include "zk/ui/qt_messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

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

Answer QtMessageSink::show(const Message& m) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return Answer::Cancel;
  if (QThread::currentThread() == app->thread()) return showBox(parent_, m);
  Answer result = Answer::Cancel;
  QPointer<QWidget> parent = parent_;
  QMetaObject::invokeMethod(
      app, [&] { result = showBox(parent.data(), m); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace zk::ui
