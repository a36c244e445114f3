#pragma once
// The plug-in's own warning window: dialog 5020, caption the application's name, the text (5021),
// "Don't show this message again" (5022, hidden for a warning without a key) and OK (1), laid out
// in the template font. Shown only where the message seam shows windows to a user; elsewhere the
// warning goes through the seam as every other message does.
#include <QDialog>
#include <QString>

#include "zk/shared/warning_dlg.h"

namespace zk::tabrix::ui {

class WarningDlg : public shared::CWarningDlg {
 public:
  using CWarningDlg::CWarningDlg;

  // The window of a warning, not shown. exec() answers QDialog::Accepted for OK.
  static QDialog* Create(const QString& text, bool offerBox, bool checked, QWidget* parent = nullptr);

 protected:
  // From any thread: the window opens later on the GUI thread without the caller waiting (the caller
  // may be inside a host call); its OK remembers the box there, and the caller gets IDOK at once.
  int showWindow(bool& checked) override;
};

}  // namespace zk::tabrix::ui
