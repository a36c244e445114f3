#pragma once
// The about box every plug-in shows from its logo (one drawn picture over the whole dialog), the
// credits dialog (Ctrl+Shift+Alt on the logo) and the logo itself. Each plug-in gives its own
// name, line, artwork and credits.
#include <QDialog>
#include <QPixmap>
#include <QStringList>
#include <functional>

class QPainter;

namespace zk::shared {

inline constexpr int kAboutWidth = 459;
inline constexpr int kAboutHeight = 317;
inline constexpr int kLogoWidth = 76;
inline constexpr int kLogoHeight = 21;

struct AboutContent {
  QString product;   // "Cyclet"
  QString subtitle;  // one line under the name
  // The plug-in's own drawing in the picture's middle band.
  std::function<void(QPainter&, const QRectF&)> artwork;
  QString creditsTitle;  // "About Cyclet plug-in"
  QStringList credits;   // lines after "Zentrik <product>, version <v>"
};

QPixmap drawLogo();
QPixmap drawAboutPicture(const AboutContent& content);

// Ends (result 0) on any key press or left-button press.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(const AboutContent& content, QWidget* parent = nullptr);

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
  explicit CreditsDlg(const AboutContent& content, QWidget* parent = nullptr);
};

}  // namespace zk::shared
