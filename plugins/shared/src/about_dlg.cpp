/*
 * Paints the product's about picture in code and shows it in a frameless dialog, with a second,
 * plain dialog for the credits. drawAboutPicture composes the background, the optional artwork,
 * the logo from drawLogo and the texts into one pixmap. CAboutDlg has this done once in its
 * constructor, and each paint event then only copies the result. Both dialogs take their texts
 * from an AboutContent and the version from the build's version string.
 */
#include "zk/shared/about_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zentrik_version.h"

namespace zk::shared {

namespace {
const QColor kInk(0x1d, 0x2b, 0x53);
const QColor kAccent(0xe8, 0x8a, 0x1a);
}  // namespace

QPixmap drawLogo() {
  QPixmap pm(kLogoWidth, kLogoHeight);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawRoundedRect(QRectF(0.5, 0.5, kLogoWidth - 1, kLogoHeight - 1), 4, 4);
  QPainterPath z;
  z.moveTo(4, 5);
  z.lineTo(15, 5);
  z.lineTo(7, 16);
  z.lineTo(16, 16);
  p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this the open path would also be filled, with the ink brush still set from the plate.
  p.setBrush(Qt::NoBrush);
  p.drawPath(z);
  QFont f(QStringLiteral("Sans Serif"));
  f.setPixelSize(11);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  p.setFont(f);
  p.setPen(Qt::white);
  // The Z's stroke reaches about x = 17 (16 plus half the pen width of 2.2), so the text starts
  // clear of it at 19.
  p.drawText(QRect(19, 0, kLogoWidth - 21, kLogoHeight), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ZENTRIK"));
  return pm;
}

QPixmap drawAboutPicture(const AboutContent& content) {
  QPixmap pm(kAboutWidth, kAboutHeight);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kAboutHeight);
  sky.setColorAt(0, QColor(0x24, 0x3b, 0x6e));
  sky.setColorAt(1, QColor(0x0d, 0x14, 0x2a));
  p.fillRect(pm.rect(), sky);

  // Drawn before the logo and texts, so these stay on top where they overlap. Save and restore
  // keep the callback's pen, font or transform changes from leaking into them.
  if (content.artwork) {
    p.save();
    content.artwork(p, QRectF(30, 150, kAboutWidth - 60, 90));
    p.restore();
  }

  p.drawPixmap(24, 22,
               drawLogo().scaled(kLogoWidth * 2, kLogoHeight * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));

  QFont title(QStringLiteral("Sans Serif"));
  title.setPixelSize(40);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(24, 78, kAboutWidth - 48, 50), Qt::AlignLeft | Qt::AlignVCenter, content.product);

  QFont small(QStringLiteral("Sans Serif"));
  small.setPixelSize(14);
  p.setFont(small);
  p.setPen(QColor(0xd0, 0xd8, 0xea));
  p.drawText(QRect(26, 124, kAboutWidth - 52, 22), Qt::AlignLeft | Qt::AlignVCenter, content.subtitle);

  small.setPixelSize(11);
  // The painter holds its own copy of the font, so the new size counts only once it is set again.
  p.setFont(small);
  p.drawText(QRect(26, kAboutHeight - 52, kAboutWidth - 52, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Version %1").arg(QStringLiteral(ZK_VERSION_STRING)));
  p.drawText(QRect(26, kAboutHeight - 34, kAboutWidth - 52, 18), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Press any key or click to close"));
  return pm;
}

CAboutDlg::CAboutDlg(const AboutContent& content, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), picture_(drawAboutPicture(content)) {
  setObjectName(QStringLiteral("aboutDlg"));
  setFixedSize(kAboutWidth, kAboutHeight);
}

// The window has no frame to close it by, so every key ends it, with result 0.
void CAboutDlg::keyPressEvent(QKeyEvent*) { done(0); }

void CAboutDlg::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) done(0);
}

void CAboutDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, picture_);
}

CreditsDlg::CreditsDlg(const AboutContent& content, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("creditsDlg"));
  setWindowTitle(content.creditsTitle);
  auto* layout = new QVBoxLayout(this);
  // Both values go into one arg call, so a "%2" inside the product name is not taken for the
  // version's place.
  layout->addWidget(new QLabel(
      QStringLiteral("Zentrik %1, version %2").arg(content.product, QStringLiteral(ZK_VERSION_STRING)), this));
  for (const QString& line : content.credits) layout->addWidget(new QLabel(line, this));
}

}  // namespace zk::shared
