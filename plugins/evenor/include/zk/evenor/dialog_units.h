#pragma once
// Dialog units to pixels for a dialog font (4 horizontal units per average character width,
// 8 vertical units per character height).
#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace zk::evenor {

inline QRect dluToPixels(const QFont& font, const QRect& du) {
  const QFontMetrics fm(font);
  const int baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseY = fm.height();
  auto x = [&](int v) { return (v * baseX + 2) / 4; };
  auto y = [&](int v) { return (v * baseY + 4) / 8; };
  return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

}  // namespace zk::evenor
