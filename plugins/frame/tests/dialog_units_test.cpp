/*
 * Checks that dialog units become pixels with halves rounded up, and that base units measured from
 * a font grow with its size.
 */
#include <gtest/gtest.h>

#include <QFont>

#include "zk/frame/dialog_units.h"

using namespace zk::frame;

TEST(DialogUnits, ConvertsWithRounding) {
  DialogBaseUnits b{6, 13};
  EXPECT_EQ(dialogUnitsToPixelsX(4, b), 6);
  EXPECT_EQ(dialogUnitsToPixelsX(3, b), 5);  // 4.5 rounds up
  EXPECT_EQ(dialogUnitsToPixelsY(8, b), 13);
  EXPECT_EQ(dialogUnitsToPixelsY(100, b), 163);  // 162.5 rounds up
  // Across, 7 * 6 / 4 = 10.5 gives 11; down, 7 * 13 / 8 = 11.375 gives 11.
  EXPECT_EQ(dialogRect(7, 7, 50, 14, b), QRect(11, 11, 75, 23));
  EXPECT_EQ(dialogSize(200, 100, b), QSize(300, 163));
}

TEST(DialogUnits, BaseUnitsFollowTheFont) {
  QFont small("Sans", 8), large("Sans", 16);
  DialogBaseUnits s = dialogBaseUnits(small), l = dialogBaseUnits(large);
  EXPECT_GT(s.x, 0);
  EXPECT_GT(s.y, 0);
  EXPECT_GT(l.x, s.x);
  EXPECT_GT(l.y, s.y);
  DialogBaseUnits app = dialogBaseUnits();
  EXPECT_GT(app.x, 0);
}
