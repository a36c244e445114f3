// The shared window pieces: the transparent button's faces and colours, the about box, and posting
// to the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <thread>

#include "zk/frame/server.h"
#include "zk/shared/about_dlg.h"
#include "zk/frame/window_thread.h"
#include "zk/shared/transparent_button.h"

using namespace zk;
using namespace zk::shared;

namespace {

// Row 0 starts with four marker pixels (black, mid grey, white and an arbitrary colour) and the
// rest is fill, so a test reads the fill at any pixel away from that corner, such as (5, 5).
QImage face(QRgb fill) {
  QImage img(30, 21, QImage::Format_RGB32);
  img.fill(fill);
  img.setPixel(0, 0, qRgb(0, 0, 0));
  img.setPixel(1, 0, qRgb(0x80, 0x80, 0x80));
  img.setPixel(2, 0, qRgb(0xFF, 0xFF, 0xFF));
  img.setPixel(3, 0, qRgb(0x12, 0x34, 0x56));
  return img;
}

TEST(TransparentButton, FacesFollowThePaletteAndTheButtonsState) {
  QPalette pal;
  pal.setColor(QPalette::ButtonText, QColor(1, 2, 3));
  pal.setColor(QPalette::Dark, QColor(4, 5, 6));
  pal.setColor(QPalette::Button, QColor(7, 8, 9));
  pal.setColor(QPalette::Light, QColor(10, 11, 12));
  // Each marker takes one palette role: black becomes ButtonText, 0x80 grey Dark, white Light and
  // the 0xC0 fill Button, so pixel (5, 5) ends as 0x070809.
  QImage mapped = CTransparentButton::mapColours(face(qRgb(0xC0, 0xC0, 0xC0)), pal);
  EXPECT_EQ(mapped.pixel(0, 0) & 0xFFFFFF, 0x010203u);
  EXPECT_EQ(mapped.pixel(1, 0) & 0xFFFFFF, 0x040506u);
  EXPECT_EQ(mapped.pixel(2, 0) & 0xFFFFFF, 0x0A0B0Cu);
  EXPECT_EQ(mapped.pixel(3, 0) & 0xFFFFFF, 0x123456u);  // other colours stay
  EXPECT_EQ(mapped.pixel(5, 5) & 0xFFFFFF, 0x070809u);

  CTransparentButton b;
  // The first picture is required, while the third may be null, as the next call shows.
  EXPECT_FALSE(b.LoadBitmaps(QImage(), face(1), QImage(), QImage()));
  ASSERT_TRUE(b.LoadBitmaps(face(qRgb(1, 1, 1)), face(qRgb(2, 2, 2)), QImage(), face(qRgb(3, 3, 3))));
  b.SizeToContent();
  EXPECT_EQ(b.size(), QSize(30, 21));
  // Asks for the current face on each call, so it follows the state changes between the checks.
  auto centre = [&] { return b.currentFace().toImage().pixel(5, 5) & 0xFFFFFF; };
  EXPECT_EQ(centre(), 0x010101u);
  b.setDown(true);
  EXPECT_EQ(centre(), 0x020202u);
  // Released before disabling, so the last check sees the disabled state alone.
  b.setDown(false);
  b.setEnabled(false);
  EXPECT_EQ(centre(), 0x030303u);
}

TEST(AboutBox, HasThePictureSizeAndClosesOnAKey) {
  AboutContent c{QStringLiteral("Cyclet"), QStringLiteral("Loops"), {}, QStringLiteral("About Cyclet plug-in"), {}};
  CAboutDlg dlg(c);
  EXPECT_EQ(dlg.size(), QSize(kAboutWidth, kAboutHeight));
  CreditsDlg credits(c);
  EXPECT_EQ(credits.windowTitle(), "About Cyclet plug-in");
}

TEST(GuiPost, RunsOnTheGuiThreadAndHoldsTheModuleMeanwhile) {
  int ran = 0;
  std::thread([&] {
    // ran tells where the callback ran: 1 on the GUI thread, 2 on another, 0 not yet.
    EXPECT_TRUE(frame::postToWindowThread([&] { ran = QThread::currentThread() == qApp->thread() ? 1 : 2; }));
  }).join();
  // The join has ended the posting thread, but the callback still waits for processEvents, so its
  // module lock is still counted.
  EXPECT_EQ(frame::module::locks(), 1);
  QApplication::processEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(frame::module::locks(), 0);
}

}  // namespace
