#pragma once
// The frame's pictures, drawn in code: the main toolbar's button images, the keyboard bar's mark
// glyphs and button bitmaps, and the about picture.
#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <span>

namespace zk::accomp::ui {

inline constexpr int kAboutPictureWidth = 459;
inline constexpr int kAboutPictureHeight = 345;

// 16 x 16 image of a main toolbar button (40018, 40019, 40027, 40025, 40024, 40029, 41803, 41804,
// 41807); a null pixmap for other ids.
QPixmap ToolbarImage(int command);
// Bitmap 1217: the mark glyphs, 5 x 7 each, the top mark at x 15, its copy for black keys at 39,
// the bass mark at 57 and its copy at 69. Black ink on white (for AND) in the first two, white on
// black in the copies.
QImage MarkGlyphs();
// Bitmaps 1226 (clear, up), 1227 (clear, down), 1228 (play, up), 1229 (play, down).
QPixmap KbdButtonBitmap(int id);
// The about picture (bitmap 142).
QPixmap AboutPicture();
// The "Intro" sound, a RIFF wave compiled into the module.
std::span<const std::uint8_t> IntroWave();

}  // namespace zk::accomp::ui
