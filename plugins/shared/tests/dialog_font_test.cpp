// The dialog face: Wine's Tahoma when Debian's fonts-wine is installed, really used for text.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>

#include "zk/shared/dialog_font.h"

using namespace zk::shared;

TEST(DialogFont, TahomaIsTheInstalledMetricFace) {
  const bool wine = QFile::exists(TahomaFontFiles().front());
  const QString family = TahomaFamily();
  if (wine) EXPECT_EQ(family, "Tahoma");
  else EXPECT_TRUE(family == "Tahoma" || family == "DejaVu Sans") << family.toStdString();
  // The face drawn is the one asked for, not a substitute.
  const QFont normal = TahomaFont(8.3);
  EXPECT_EQ(QFontInfo(normal).family(), family);
  EXPECT_DOUBLE_EQ(normal.pointSizeF(), 8.3);
  const QFont bold = TahomaFont(8.3, QFont::Bold);
  EXPECT_EQ(QFontInfo(bold).family(), family);
  EXPECT_EQ(QFontInfo(bold).weight(), QFont::Bold);
  EXPECT_GT(QFontMetrics(bold).horizontalAdvance("Pattern"), QFontMetrics(normal).horizontalAdvance("Pattern"));
}
