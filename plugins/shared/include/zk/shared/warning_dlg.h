#pragma once
// A warning the user can switch off: it shows its text with a "Don't show this message again"
// box and remembers the choice under "Warnings"/key in the plug-in's profile (0 = do not show;
// a missing value counts as 1). With an empty key the box is not offered and nothing is stored.
#include <string>

#include "zk/reg/registry.h"
#include "zk/shared/text_table.h"

namespace zk::shared {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CWarningDlg {
 public:
  // title: the application's name ("Zentrik Cyclet").
  CWarningDlg(std::string text, std::string key, reg::Profile profile, std::string title);
  CWarningDlg(TextTable texts, int stringId, std::string key, reg::Profile profile, std::string title);
  // Stores the choice once more (the starting state when the box was cancelled).
  virtual ~CWarningDlg();
  CWarningDlg(const CWarningDlg&) = delete;
  CWarningDlg& operator=(const CWarningDlg&) = delete;

  // IDOK at once when switched off; else shows the warning through the message seam and answers
  // IDOK or IDCANCEL. OK stores the box's state.
  int DoModal();

  bool dontShow() const { return dontShow_; }
  const std::string& text() const { return text_; }
  const std::string& key() const { return key_; }
  const reg::Profile& profile() const { return profile_; }

  // Writes the choice under "Warnings"/key (nothing for an empty key).
  static void Remember(reg::Profile& profile, const std::string& key, bool dontShow);

 protected:
  // Shows the warning with its box set to checked; answers IDOK or IDCANCEL and leaves the box's
  // final state in checked. By default through the message seam; a plug-in with a warning
  // window of its own shows that.
  virtual int showWindow(bool& checked);

 private:
  void store();

  std::string text_;
  std::string key_;
  reg::Profile profile_;
  std::string title_;
  bool dontShow_ = false;
};

}  // namespace zk::shared
