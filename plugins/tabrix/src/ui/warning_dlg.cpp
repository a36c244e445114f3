/*
 * Shows a warning, with an optional tick box, without making the caller wait for the answer.
 * showWindow copies the text, key and profile into a task for the window thread and returns IDOK;
 * the task builds the dialog with Create, and accepting it stores the state of the box through the
 * base class. Without a QApplication or an interactive message sink, the base class handles the
 * whole call instead.
 */
#include "zk/tabrix/ui/warning_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "zk/frame/window_thread.h"
#include "zk/tabrix/ids.h"
#include "zk/tabrix/ui/kit.h"
#include "zk/ui/messages.h"

namespace zk::tabrix::ui {

QDialog* WarningDlg::Create(const QString& text, bool offerBox, bool checked, QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setObjectName(idName(5020));
  dlg->setWindowTitle(QString::fromUtf8(kAppName));
  dlg->setFont(templateFont());
  dlg->setFixedSize(templateSize(216, 146));

  auto* label = new QLabel(text, dlg);
  label->setObjectName(idName(5021));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(templateRect(7, 4, 202, 120));

  auto* ok = new QPushButton(QStringLiteral("OK"), dlg);
  ok->setObjectName(idName(1));
  ok->setGeometry(templateRect(159, 126, 50, 14));
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);

  auto* box = new QCheckBox(QStringLiteral("Don't show this message again"), dlg);
  box->setObjectName(idName(5022));
  box->setChecked(checked);
  // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
  // requires.
  QRect r = templateRect(7, 130, 113, 10);
  // The template's size, or what the text needs, up to the OK button.
  r.setWidth(std::clamp(box->sizeHint().width(), r.width(), std::max(r.width(), ok->x() - r.x() - 4)));
  r.setHeight(std::max(r.height(), box->sizeHint().height()));
  box->setGeometry(r);
  box->setVisible(offerBox);
  return dlg;
}

// On the posted path, checked gives the box its first state and is not written back; the user's
// choice goes to the profile.
int WarningDlg::showWindow(bool& checked) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app || !zk::ui::messageSink().interactive()) return CWarningDlg::showWindow(checked);
  const QString text = QString::fromStdString(this->text());
  const bool offerBox = !key().empty();
  // Opened later on the window thread, from this thread too: the caller may be inside a host call.
  frame::postToWindowThread([text, offerBox, checked, profile = profile(), key = key()]() mutable {
    QDialog* dlg = Create(text, offerBox, checked);
    // The dialog has no parent here, so closing it has to free it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto* box = dlg->findChild<QCheckBox*>(idName(5022));
    // Closing the window without OK rejects the dialog, so this doesn't run and the stored choice
    // stays as it was.
    QObject::connect(dlg, &QDialog::accepted, dlg, [box, profile, key]() mutable {
      if (box) CWarningDlg::Remember(profile, key, box->isChecked());
    });
    dlg->open();
  });
  return shared::IDOK;
}

}  // namespace zk::tabrix::ui
