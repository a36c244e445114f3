/*
 * Shows messages as Qt dialogs and turns the button pressed into an Answer. Plain messages use
 * QMessageBox, while those with a check box use a dialog laid out by hand in dialog units. On the
 * GUI thread a call blocks until the user answers. From another thread a plain notice is queued
 * and answered Ok at once, and a question gets its default answer without a box.
 */
#include "zk/ui/qt_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <vector>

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
    case Buttons::SaveDiscardCancel: buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel; break;
  }
  QMessageBox box(icon, QString::fromStdString(m.title), QString::fromStdString(m.text), buttons, parent);
  if (m.buttons == Buttons::SaveDiscardCancel) box.setDefaultButton(QMessageBox::Cancel);  // Enter loses nothing
  switch (box.exec()) {
    // Save and Discard answer as Yes and No, so callers handle both button sets alike.
    case QMessageBox::Yes:
    case QMessageBox::Save: return Answer::Yes;
    case QMessageBox::No:
    case QMessageBox::Discard: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default:
      // An OK press arrives here, as its code has no case of its own; the two sets with an OK
      // button answer Ok.
      return m.buttons == Buttons::Ok ? Answer::Ok : (m.buttons == Buttons::OkCancel ? Answer::Ok : Answer::Cancel);
  }
}

// Dialog units of the dialog's font: a horizontal unit is a quarter of the average letter width,
// a vertical one an eighth of the character height.
struct Units {
  int x, y;
  // Adding half the divisor rounds to the nearest pixel: with x = 7, 7 units give (49 + 2) / 4 =
  // 12.
  int px(int du) const { return (du * x + 2) / 4; }
  int py(int du) const { return (du * y + 4) / 8; }
  // Converts both edges and subtracts, so rectangles that share an edge in units share it in
  // pixels. The width can then differ by one from px(w): with x = 6, l = 7 and w = 113 it is 180 -
  // 11 = 169, while px(113) is 170.
  QRect rect(int l, int t, int w, int h) const { return QRect(px(l), py(t), px(l + w) - px(l), py(t + h) - py(t)); }
};

Units unitsOf(const QFont& font) {
  QFontMetrics fm(font);
  int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The string has 52 letters, so w / 26 is twice the average width, and adding 1 before halving
  // rounds it: w = 390 gives (15 + 1) / 2 = 8.
  return {(w / 26 + 1) / 2, fm.height()};
}

// Button codes start at kDialogAnswerBase, which tells them apart from the code of a dialog that
// was closed. An Answer numbered above No would fall outside the range and count as a close. A
// closed box with only OK gives Cancel, not Ok.
Answer checkBoxAnswer(int code, Buttons buttons) {
  if (code >= kDialogAnswerBase && code <= kDialogAnswerBase + static_cast<int>(Answer::No))
    return static_cast<Answer>(code - kDialogAnswerBase);
  // Closed without a button: Cancel where offered, else the safe answer.
  switch (buttons) {
    case Buttons::YesNo: return Answer::No;
    default: return Answer::Cancel;
  }
}

Answer showCheckBoxBox(QWidget* parent, const Message& m, bool& checked) {
  QDialog* dlg = createCheckBoxDialog(m, parent);
  int code = dlg->exec();
  // The state has to be read before the dialog is deleted, as the box is its child. It is reported
  // whichever button ended the dialog.
  auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("checkBox"));
  checked = box ? box->isChecked() : false;
  delete dlg;
  return checkBoxAnswer(code, m.buttons);
}

}  // namespace

// Touched on the GUI thread only; queued messages hold it, so it outlives the sink if need be.
struct QtMessageSink::Shared {
  // Becomes null when the widget is destroyed, so a box queued before that opens without a parent.
  QPointer<QWidget> parent;
};

QtMessageSink::QtMessageSink(QWidget* parent) : shared_(std::make_shared<Shared>()) { shared_->parent = parent; }

QtMessageSink::~QtMessageSink() = default;

void QtMessageSink::setParent(QWidget* parent) { shared_->parent = parent; }

// Builds the dialog without running it; the caller runs and deletes it. Object names are how
// callers find the text, the box and the buttons afterwards.
QDialog* createCheckBoxDialog(const Message& m, QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setWindowTitle(QString::fromStdString(m.title));
  // All positions below come from this font's units, so the layout grows with the font.
  const Units u = unitsOf(dlg->font());
  dlg->setFixedSize(u.px(216), u.py(146));

  auto* text = new QLabel(QString::fromStdString(m.text), dlg);
  text->setObjectName(QStringLiteral("text"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setGeometry(u.rect(7, 4, 202, 120));

  if (m.checkBox) {
    auto* box = new QCheckBox(QString::fromStdString(m.checkBox->text), dlg);
    box->setObjectName(QStringLiteral("checkBox"));
    box->setChecked(m.checkBox->checked);
    QRect r = u.rect(7, 130, 113, 10);
    // The template's width, or what the text needs up to the buttons.
    r.setWidth(std::min(std::max(r.width(), box->sizeHint().width()), u.px(150)));
    // Makes the row taller when the style's check box needs more than 10 units.
    r.setHeight(std::max(r.height(), box->sizeHint().height()));
    box->setGeometry(r);
  }

  struct ButtonDef {
    Answer answer;
    const char* name;
    QString label;
  };
  std::vector<ButtonDef> defs;  // left to right
  switch (m.buttons) {
    case Buttons::Ok: defs = {{Answer::Ok, "ok", QStringLiteral("OK")}}; break;
    case Buttons::OkCancel:
      defs = {{Answer::Ok, "ok", QStringLiteral("OK")}, {Answer::Cancel, "cancel", QStringLiteral("Cancel")}};
      break;
    case Buttons::YesNo:
      defs = {{Answer::Yes, "yes", QStringLiteral("&Yes")}, {Answer::No, "no", QStringLiteral("&No")}};
      break;
    case Buttons::YesNoCancel:
      defs = {{Answer::Yes, "yes", QStringLiteral("&Yes")},
              {Answer::No, "no", QStringLiteral("&No")},
              {Answer::Cancel, "cancel", QStringLiteral("Cancel")}};
      break;
    case Buttons::SaveDiscardCancel:
      defs = {{Answer::Yes, "yes", QStringLiteral("&Save")},
              {Answer::No, "no", QStringLiteral("&Discard")},
              {Answer::Cancel, "cancel", QStringLiteral("Cancel")}};
      break;
  }
  const int n = static_cast<int>(defs.size());
  for (int i = 0; i < n; ++i) {
    auto* b = new QPushButton(defs[i].label, dlg);
    b->setObjectName(QString::fromLatin1(defs[i].name));
    // The last button stays at 159 and each earlier one sits 54 units further left, 50 for its
    // width and 4 for the gap. Three buttons start at 51, 105 and 159.
    b->setGeometry(u.rect(159 - 54 * (n - 1 - i), 126, 50, 14));
    // Enter goes to Cancel in the save set and to the first button in the others.
    if (m.buttons == Buttons::SaveDiscardCancel ? defs[i].answer == Answer::Cancel : i == 0) b->setDefault(true);
    const int code = kDialogAnswerBase + static_cast<int>(defs[i].answer);
    // The code is captured by value because defs is gone by the time of a click.
    QObject::connect(b, &QPushButton::clicked, dlg, [dlg, code] { dlg->done(code); });
  }
  return dlg;
}

Answer QtMessageSink::showChecked(const Message& m, bool& checked) {
  // Set before the early returns, so the caller gets a defined state on every path.
  checked = m.checkBox && m.checkBox->checked;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return Answer::Cancel;
  if (!m.checkBox) return show(m);
  if (QThread::currentThread() != app->thread()) {
    // Nobody waits off the GUI thread for the box: its text goes as a plain message and the box
    // keeps its starting state.
    Message plain = m;
    plain.checkBox.reset();
    return show(plain);
  }
  return showCheckBoxBox(shared_->parent.data(), m, checked);
}

Answer QtMessageSink::show(const Message& m) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return Answer::Cancel;
  if (QThread::currentThread() == app->thread()) return showBox(shared_->parent.data(), m);

  // Another thread: queue the box and go on. Waiting for the GUI thread here deadlocks a worker
  // that holds a lock the GUI thread is waiting for.
  const bool asks = m.kind == MessageKind::Question || m.buttons != Buttons::Ok;
  // The text joined with && shows up in the failure output; with NDEBUG the code goes on to the
  // default answer.
  assert(!asks && "a question asked off the GUI thread");
  if (asks) {
    const Answer a = defaultAnswer(m.buttons);
    std::fprintf(stderr, "%s: %s (asked off the GUI thread; answered %s)\n", m.title.c_str(), m.text.c_str(),
                 a == Answer::No       ? "No"
                 : a == Answer::Cancel ? "Cancel"
                                       : "Ok");
    return a;
  }
  // The lambda holds its own copy of the message and a share of the parent holder, since the
  // caller's message and the sink may both be gone when it runs.
  QMetaObject::invokeMethod(
      app, [shared = shared_, m] { showBox(shared->parent.data(), m); }, Qt::QueuedConnection);
  return Answer::Ok;
}

void QtMessageSink::setBusy(bool on) {
  // The cast also gives null when there is no application, which the next line relies on. A
  // program without a GUI application has no cursor to set.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  // Qt stacks override cursors, so each call with true needs one with false.
  if (on) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
}

}  // namespace zk::ui
