/*
 * Chooses one font family the first time it is needed and builds fonts of a given size and weight
 * from it. The result is cached, so changes to the file list count only before the first lookup.
 */
#include "zk/shared/dialog_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace zk::shared {

std::vector<QString>& TahomaFontFiles() {
  static std::vector<QString> files{QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                                    QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
  return files;
}

QString TahomaFamily() {
  static const QString family = [] {
    QString found;
    for (const QString& file : TahomaFontFiles()) {
      if (!QFile::exists(file)) continue;
      const int id = QFontDatabase::addApplicationFont(file);
      const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
      // The loop goes on after the first hit so that the later files are registered too, but only
      // the first family name is kept.
      if (found.isEmpty() && !families.isEmpty()) found = families.front();
    }
    if (found.isEmpty() && QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) found = QStringLiteral("Tahoma");
    return found.isEmpty() ? QStringLiteral("DejaVu Sans") : found;
  }();
  return family;
}

QFont TahomaFont(double pointSize, int weight) {
  QFont f(TahomaFamily());
  f.setPointSizeF(pointSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace zk::shared
