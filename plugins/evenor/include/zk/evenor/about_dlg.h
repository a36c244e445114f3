#pragma once
// The about box (one drawn picture over the whole dialog), the credits dialog and the logo.
#include <QDialog>
#include <QPixmap>

namespace zk::evenor {

inline constexpr int kAboutWidth = 459;
inline constexpr int kAboutHeight = 317;
inline constexpr int kLogoWidth = 76;
inline constexpr int kLogoHeight = 21;

QPixmap drawLogo();
QPixmap drawAboutPicture();

// Ends (result 0) on any key press or left-button press.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap picture_;
};

class CreditsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CreditsDlg(QWidget* parent = nullptr);
};

}  // namespace zk::evenor
