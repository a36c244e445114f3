#pragma once
// Evenor's about box, credits and logo: the shared ones with Evenor's picture and credits.
#include "zk/shared/about_dlg.h"

namespace zk::evenor {

using shared::drawLogo;
using shared::kAboutHeight;
using shared::kAboutWidth;
using shared::kLogoHeight;
using shared::kLogoWidth;

const shared::AboutContent& aboutContent();

class CAboutDlg : public shared::CAboutDlg {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr) : shared::CAboutDlg(aboutContent(), parent) {}
};

class CreditsDlg : public shared::CreditsDlg {
 public:
  explicit CreditsDlg(QWidget* parent = nullptr) : shared::CreditsDlg(aboutContent(), parent) {}
};

}  // namespace zk::evenor
