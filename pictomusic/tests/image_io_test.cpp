/*
 * Checks reading and writing of BMP and JPEG pictures, both from memory and through temporary
 * files. Pictures are built pixel by pixel, encoded and decoded again; BMP results must match
 * exactly, while JPEG results get a small tolerance because the format is lossy. Damaged inputs
 * are made by patching single header fields of a good file, so that one check at a time is
 * reached. Four-channel JPEGs are written with libjpeg directly, since they need settings that the
 * encoder used elsewhere here is not given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "zk/bytes.h"
#include "zk/files.h"
#include "zk/pictomusic/edit.h"
#include "zk/pictomusic/image_io.h"

using namespace zk::pic;

namespace {

Picture sample(int w, int h, int depth) {
  Picture p(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.setPixel(x, y, rgb(x * 40, y * 60, (x + y) * 20));
  // Drawing in 24 bit and converting afterwards leaves just the colours the target depth can hold.
  // The round-trip test can therefore compare exactly with this picture, even at 1 bit.
  return ConvertDepth(p, depth);
}

// Returns the PictureError text, or an empty string when decoding succeeds. Other exception types
// pass through and fail the calling test.
std::string errorOf(std::span<const std::uint8_t> bytes) {
  try {
    DecodePicture(bytes);
  } catch (const PictureError& e) { return e.what(); }
  return "";
}

// A 16 x 16 four-channel JPEG of one colour, written by libjpeg as CMYK or YCCK. With an Adobe
// marker the inks are stored inverted, as print software writes them.
std::vector<std::uint8_t> fourChannelJpeg(J_COLOR_SPACE stored, bool adobe, int c, int m, int y, int k) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be set before jpeg_create_compress, which already reports its own
  // errors through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself and grows it as needed. The
  // caller owns that memory afterwards.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  // This has to follow jpeg_set_defaults, which picks a stored colour space of its own from
  // in_color_space.
  jpeg_set_colorspace(&cinfo, stored);
  // jpeg_set_colorspace switches the Adobe marker on for CMYK and YCCK, so the flag must be set
  // after it or the plain case would carry the marker too.
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row;
  for (int x = 0; x < 16; ++x)
    for (int v : {c, m, y, k}) row.push_back(static_cast<JSAMPLE>(adobe ? 255 - v : v));
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row is handed over
  // 16 times.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The pointer and size are final once jpeg_finish_compress has run, and jpeg_destroy_compress
  // does not release this buffer, so copying here is still valid.
  std::vector<std::uint8_t> out(mem, mem + size);
  // libjpeg obtained the buffer with malloc, so it goes back through free and not delete.
  std::free(mem);
  return out;
}

}  // namespace

TEST(Bmp, RoundTripsEveryDepth) {
  // Five pixels make rows of 1, 3, 5, 10 and 15 bytes for the first five depths, so each of them
  // needs padding to a multiple of 4; 32 bit gives 20 and needs none.
  for (int depth : {1, 4, 8, 16, 24, 32}) {
    const Picture p = sample(5, 3, depth);
    const Picture q = DecodeBmp(EncodeBmp(p));
    EXPECT_EQ(q.depth, depth);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(q.pixel(x, y), p.pixel(x, y)) << depth << " " << x << "," << y;
  }
}

TEST(Bmp, ReadsABottomUpFileWithPaddingAnd555) {
  // 2 x 2, 24 bit, rows padded to 8 bytes, bottom row first.
  zk::Bytes f;
  zk::put_text(f, "BM");
  // 54 bytes of headers (14 + 40) plus two rows of 8 bytes.
  zk::put_u32le(f, 54 + 16);
  zk::put_u32le(f, 0);
  zk::put_u32le(f, 54);
  zk::put_u32le(f, 40);
  zk::put_u32le(f, 2);
  zk::put_u32le(f, 2);
  zk::put_u16le(f, 1);
  zk::put_u16le(f, 24);
  // Six zero fields fill bytes 30 to 53, starting with the compression field, where 0 means
  // uncompressed.
  for (int i = 0; i < 6; ++i) zk::put_u32le(f, 0);
  const std::uint8_t rows[] = {0,   0, 255, 0,   255, 0,   0, 0,   // bottom: red, green
                               255, 0, 0,   255, 255, 255, 0, 0};  // top: blue, white
  f.insert(f.end(), std::begin(rows), std::end(rows));
  const Picture p = DecodeBmp(f);
  EXPECT_EQ(p.pixel(0, 0), rgb(0, 0, 255));
  EXPECT_EQ(p.pixel(1, 0), rgb(255, 255, 255));
  // The first row in the file is the bottom one, so its red pixel is found at y = 1.
  EXPECT_EQ(p.pixel(0, 1), rgb(255, 0, 0));
  EXPECT_EQ(p.pixel(1, 1), rgb(0, 255, 0));

  // The same header as a 16-bit 5-5-5 file of one row.
  zk::Bytes g(f.begin(), f.begin() + 54);
  // Offset 28 holds the bits per pixel and offset 22 the height. The size field still says 70
  // although the new file has 58 bytes, and the decoder has to accept that.
  zk::store_u16le(g.data() + 28, 16);
  zk::store_u32le(g.data() + 22, 1);
  zk::put_u16le(g, 0x7C00);  // red
  zk::put_u16le(g, 0x001F);  // blue
  const Picture q = DecodeBmp(g);
  // A full 5-bit channel, 31, must widen to 255; a plain shift by 3 would stop at 248.
  EXPECT_EQ(q.pixel(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(q.pixel(1, 0), rgb(0, 0, 255));
}

TEST(Bmp, BadFilesGiveClearErrors) {
  const zk::Bytes good = EncodeBmp(sample(4, 4, 24));
  EXPECT_NE(errorOf(zk::Bytes(good.begin(), good.begin() + 20)), "");
  zk::Bytes truncated(good.begin(), good.end() - 10);
  EXPECT_EQ(errorOf(truncated), "The BMP file is truncated");
  zk::Bytes badHeader = good;
  // Offset 14 is the info header's own size, 18 the width and 30 the compression; the cases below
  // patch these in turn.
  zk::store_u32le(badHeader.data() + 14, 7);
  EXPECT_EQ(errorOf(badHeader), "Bad BMP header");
  zk::Bytes zero = good;
  zk::store_u32le(zero.data() + 18, 0);
  EXPECT_EQ(errorOf(zero), "The BMP picture has no pixels");
  zk::Bytes huge = good;
  zk::store_u32le(huge.data() + 18, 30000);
  // The pixel data is also far too short for this width, so the message shows that the size limit
  // is tested before the length of the data.
  EXPECT_EQ(errorOf(huge), "The BMP picture is too large");
  zk::Bytes rle = good;
  zk::store_u32le(rle.data() + 30, 1);
  EXPECT_EQ(errorOf(rle), "Compressed BMP files are not supported");
  EXPECT_EQ(errorOf(zk::Bytes{'x', 'y', 'z'}), "The file is neither a BMP nor a JPEG picture");
  EXPECT_THROW(Picture(20001, 1), PictureError);
  EXPECT_THROW(Picture(20000, 20000, 32), PictureError);  // 1.6 GB
}

TEST(Jpeg, ColourAndGreyDecoding) {
  Picture p(16, 16, 24);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) p.setPixel(x, y, rgb(200, 40, 40));
  const auto bytes = EncodeJpeg(p);
  const Picture c = DecodeJpeg(bytes);
  EXPECT_EQ(c.width, 16);
  EXPECT_NEAR(redOf(c.pixel(5, 5)), 200, 6);
  EXPECT_NEAR(greenOf(c.pixel(5, 5)), 40, 6);
  const Picture g = DecodeJpeg(bytes, true);
  const Colour gc = g.pixel(5, 5);
  EXPECT_EQ(redOf(gc), greenOf(gc));
  EXPECT_EQ(greenOf(gc), blueOf(gc));
  // The weights give 59.8 + 23.48 + 4.56 = 87.84 for this colour.
  EXPECT_NEAR(redOf(gc), 0.299 * 200 + 0.587 * 40 + 0.114 * 40, 6);
}

// Every pixel lands where it belongs, in colour and in grey, for a small picture and for one whose
// pixels take a buffer of their own size class.
TEST(Jpeg, EveryPixelIsDecodedInPlace) {
  for (const auto& [w, h] : {std::pair{48, 32}, std::pair{1400, 1100}}) {
    Picture p(w, h, 24);
    auto channel = [](int v, int n) { return v * 255 / (n - 1); };
    // Red rises and green falls from left to right, while blue rises downwards, so a shifted,
    // mirrored or swapped pixel changes at least one channel clearly.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.setPixel(x, y, rgb(channel(x, w), 255 - channel(x, w), channel(y, h)));
    const auto bytes = EncodeJpeg(p, 100);
    const Picture c = DecodeJpeg(bytes);
    const Picture g = DecodeJpeg(bytes, true);
    ASSERT_EQ(c.width, w);
    ASSERT_EQ(g.height, h);
    int worst = 0, worstGrey = 0;
    // Rows are sampled to save time. Height 1100 steps by 56; height 32 steps by 2, with a single
    // step after rows where y % 7 is 6, giving 0, 2, 4, 6, 7, 9 and so covering even and odd rows.
    for (int y = 0; y < h; y += (y % 7 == 6 ? 1 : h / 20 + 1))
      for (int x = 0; x < w; ++x) {
        const Colour want = p.pixel(x, y), got = c.pixel(x, y), grey = g.pixel(x, y);
        worst = std::max({worst, std::abs(redOf(got) - redOf(want)), std::abs(greenOf(got) - greenOf(want)),
                          std::abs(blueOf(got) - blueOf(want))});
        const double luma = 0.299 * redOf(want) + 0.587 * greenOf(want) + 0.114 * blueOf(want);
        worstGrey = std::max(worstGrey, static_cast<int>(std::abs(redOf(grey) - luma)));
        ASSERT_EQ(redOf(grey), greenOf(grey));
        ASSERT_EQ(greenOf(grey), blueOf(grey));
      }
    EXPECT_LE(worst, 8) << w << " x " << h;
    EXPECT_LE(worstGrey, 8) << w << " x " << h;
  }
}

TEST(Jpeg, BadFilesGiveClearErrors) {
  const auto bytes = EncodeJpeg(sample(32, 32, 24));
  const std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  EXPECT_NE(errorOf(half).find("truncated"), std::string::npos);
  EXPECT_NE(errorOf(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3}), "");
  // The frame header claims 60000 x 60000.
  auto huge = bytes;
  // FF C0 starts the baseline frame header: two marker bytes, two of length and one of precision
  // come before the height at +5 and the width at +7. The bound i + 8 keeps the last patched byte
  // inside the file.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      zk::store_u16be(huge.data() + i + 5, 60000);
      zk::store_u16be(huge.data() + i + 7, 60000);
      break;
    }
  }
  EXPECT_NE(errorOf(huge).find("not accepted"), std::string::npos);
}

TEST(Jpeg, SaveCutsToTheImageControl) {
  const auto path = zk::makePrivateTempFile("cut", ".jpg");
  SaveImageAsJpeg(sample(300, 120, 24), path);
  const Picture back = LoadPicture(path);
  // The width is cut to 200, while the height of 120 is already within the limit and stays.
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.height, 120);
  const auto grey = GrayscaleFromFile(path, 50, 30);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->width, 50);
  EXPECT_EQ(grey->height, 30);
  const Colour c = grey->pixel(10, 10);
  EXPECT_TRUE(redOf(c) == greenOf(c) && greenOf(c) == blueOf(c));
  // Only JPEG files are loaded again.
  const auto bmp = zk::makePrivateTempFile("picture", ".bmp");
  zk::writeFileAtomic(bmp, EncodeBmp(sample(4, 4, 24)));
  EXPECT_FALSE(GrayscaleFromFile(bmp, 4, 4));
  std::filesystem::remove(path);
  std::filesystem::remove(bmp);
}

TEST(Jpeg, FourChannelFilesAreConvertedToRgb) {
  // Inks (c, m, y, k) and the colour they print.
  const struct {
    // The expected colours follow (255 - ink) * (255 - k) / 255. In the last row green is 127 *
    // 191 / 255 = 95 and red is 255 * 191 / 255 = 191.
    int c, m, y, k;
    int r, g, b;
  } inks[] = {
      {0, 255, 255, 0, 255, 0, 0},    // red
      {255, 0, 255, 0, 0, 255, 0},    // green
      {0, 0, 0, 0, 255, 255, 255},    // paper
      {0, 0, 0, 255, 0, 0, 0},        // black
      {0, 128, 255, 64, 191, 95, 0},  // orange under some black
  };
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    for (bool adobe : {true, false}) {
      if (stored == JCS_YCCK && !adobe) continue;  // YCCK is only told by the Adobe marker
      for (const auto& i : inks) {
        const auto bytes = fourChannelJpeg(stored, adobe, i.c, i.m, i.y, i.k);
        SCOPED_TRACE(testing::Message() << (stored == JCS_YCCK ? "YCCK" : "CMYK") << (adobe ? " Adobe " : " plain ")
                                        << i.c << "," << i.m << "," << i.y << "," << i.k);
        const Picture p = DecodePicture(bytes);
        ASSERT_EQ(p.width, 16);
        ASSERT_EQ(p.depth, 24);
        const Colour c = p.pixel(7, 9);
        EXPECT_NEAR(redOf(c), i.r, 6);
        EXPECT_NEAR(greenOf(c), i.g, 6);
        EXPECT_NEAR(blueOf(c), i.b, 6);
        const Colour g = DecodePicture(bytes, true).pixel(7, 9);
        EXPECT_EQ(redOf(g), greenOf(g));
        EXPECT_EQ(greenOf(g), blueOf(g));
        EXPECT_NEAR(redOf(g), 0.299 * i.r + 0.587 * i.g + 0.114 * i.b, 6);
      }
    }
  }
}

TEST(Pictures, AreDecodedByContentWhateverTheirName) {
  const Picture p = sample(4, 3, 24);
  const auto bmpAsJpg = zk::makePrivateTempFile("bitmap", ".jpg");
  const auto jpgAsBmp = zk::makePrivateTempFile("photo", ".bmp");
  const auto bare = zk::makePrivateTempFile("photo", "");
  zk::writeFileAtomic(bmpAsJpg, EncodeBmp(p));
  zk::writeFileAtomic(jpgAsBmp, EncodeJpeg(p, 100));
  zk::writeFileAtomic(bare, EncodeJpeg(p, 100));
  // BMP is lossless, so a pixel can be compared exactly; for the two JPEG files the size is enough
  // to show that they were decoded.
  EXPECT_EQ(LoadPicture(bmpAsJpg).pixel(3, 2), p.pixel(3, 2));
  EXPECT_EQ(LoadPicture(jpgAsBmp).width, 4);
  EXPECT_EQ(LoadPicture(bare).height, 3);
  for (const auto& f : {bmpAsJpg, jpgAsBmp, bare}) std::filesystem::remove(f);
}
