#pragma once
// Reading and writing pictures: BMP (our own reader and writer) and JPEG (libjpeg).
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "zk/pictomusic/picture.h"

namespace zk::pic {

// Uncompressed (and bit-field) BMP of 1, 4, 8, 16, 24 or 32 bits per pixel. Paletted files keep
// their depth and palette; 16-bit files become 5-6-5. Throws PictureError.
Picture DecodeBmp(std::span<const std::uint8_t> data);
// A JPEG file as a 24-bit picture; grayscale decodes the luminance only (three equal channels).
// Throws PictureError (also for a truncated file).
Picture DecodeJpeg(std::span<const std::uint8_t> data, bool grayscale = false);
// By content: "BM" is a BMP, FF D8 a JPEG.
Picture DecodePicture(std::span<const std::uint8_t> data, bool grayscale = false);
// Reads a file (at most kMaxPictureBytes) and decodes it. Throws PictureError or zk::FileError.
Picture LoadPicture(const std::filesystem::path& path, bool grayscale = false);

// A bottom-up BMP of the picture's depth (16-bit pictures as 5-6-5 bit fields).
std::vector<std::uint8_t> EncodeBmp(const Picture& picture);
// A baseline JPEG of the picture (any depth) at the given quality.
std::vector<std::uint8_t> EncodeJpeg(const Picture& picture, int quality = 75);

}  // namespace zk::pic
