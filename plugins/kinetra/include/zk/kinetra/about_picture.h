#pragma once
// The velocity plug-in's about picture (459 x 317, closes on a key or a left click) and its logo.
#include "zk/shared/about_dlg.h"

namespace zk::kinetra {

inline constexpr int kAboutWidth = shared::kAboutWidth;
inline constexpr int kAboutHeight = shared::kAboutHeight;

const shared::AboutContent& aboutContent();
inline QPixmap DrawLogo() { return shared::drawLogo(); }

class AboutPicture : public shared::CAboutDlg {
 public:
  explicit AboutPicture(QWidget* parent = nullptr) : shared::CAboutDlg(aboutContent(), parent) {}
};

}  // namespace zk::kinetra
