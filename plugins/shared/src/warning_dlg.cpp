/*
 * Shows a warning with an OK button and, if a key is given, a check box that keeps it from coming
 * back. The choice is read from the profile on construction and written after OK and on
 * destruction.
 */
#include "zk/shared/warning_dlg.h"

#include "zk/ui/messages.h"

namespace zk::shared {

namespace {
constexpr const char* kSection = "Warnings";
constexpr const char* kCheckText = "Don't show this message again";
}  // namespace

CWarningDlg::CWarningDlg(std::string text, std::string key, reg::Profile profile, std::string title)
    : text_(std::move(text)), key_(std::move(key)), profile_(std::move(profile)), title_(std::move(title)) {
  // The profile holds 1 for show and 0 for hide; a missing entry reads as 1, so the warning
  // appears.
  if (!key_.empty()) dontShow_ = profile_.getInt(kSection, key_, 1) == 0;
}

CWarningDlg::CWarningDlg(TextTable texts, int stringId, std::string key, reg::Profile profile, std::string title)
    : CWarningDlg(loadText(texts, stringId), std::move(key), std::move(profile), std::move(title)) {}

CWarningDlg::~CWarningDlg() { store(); }

void CWarningDlg::Remember(reg::Profile& profile, const std::string& key, bool dontShow) {
  if (!key.empty()) profile.writeInt(kSection, key, dontShow ? 0 : 1);
}

void CWarningDlg::store() { Remember(profile_, key_, dontShow_); }

int CWarningDlg::showWindow(bool& checked) {
  ui::Message m{ui::MessageKind::Warning, title_, text_, ui::Buttons::Ok};
  if (!key_.empty()) m.checkBox = ui::CheckBox{kCheckText, checked};
  return ui::show(m, &checked) == ui::Answer::Ok ? IDOK : IDCANCEL;
}

int CWarningDlg::DoModal() {
  // A suppressed warning counts as confirmed.
  if (dontShow_) return IDOK;
  bool checked = dontShow_;
  // Without OK, the tick is dropped and the old choice stands.
  if (showWindow(checked) != IDOK) return IDCANCEL;
  if (!key_.empty()) {
    dontShow_ = checked;
    store();
  }
  return IDOK;
}

}  // namespace zk::shared
