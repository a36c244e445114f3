#pragma once
// The engine's picture: what the scans read and the picture operations change.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zk::pic {

// A 24-bit RGB colour: red in the low byte, green in the middle byte, blue in the high byte.
using Colour = std::uint32_t;
constexpr Colour rgb(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int redOf(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }

// Limits every decoder and constructor enforces.
constexpr int kMaxPictureSide = 20000;
constexpr std::size_t kMaxPictureBytes = 400u * 1024u * 1024u;

// Thrown for pictures that cannot be decoded or made (text says why).
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Pixel storage: resize leaves new bytes as they are (a decoder writes every one), and a large
// buffer asks the system for huge pages, so that filling it takes few page faults.
void* allocatePixelBytes(std::size_t bytes);
void freePixelBytes(void* p, std::size_t bytes) noexcept;

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocatePixelBytes(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { freePixelBytes(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};
using PixelBuffer = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Pixel layout by depth (bits per pixel), rows top-down, each row `stride()` bytes, no padding:
//   32: B, G, R, 0 per pixel      24: B, G, R per pixel
//   16: 5-6-5 little-endian word (red in the top bits)
//   8, 4, 1: palette indices, the leftmost pixel in the high bits of a byte.
struct Picture {
  int width = 0;
  int height = 0;
  int depth = 24;               // 1, 4, 8, 16, 24 or 32
  std::vector<Colour> palette;  // depth <= 8: 2^depth entries (fewer allowed; missing read as black)
  PixelBuffer pixels;

  Picture() = default;
  // A black picture; throws PictureError for a zero, negative or too large size or a bad depth.
  Picture(int w, int h, int bitsPerPixel = 24);

  bool empty() const { return width <= 0 || height <= 0; }
  std::size_t stride() const { return strideFor(width, depth); }
  static std::size_t strideFor(int w, int bitsPerPixel);

  // The colour at (x, y); black outside the picture.
  Colour pixel(int x, int y) const;
  // Sets (x, y) to the colour (nearest palette entry for paletted depths); ignored outside.
  void setPixel(int x, int y, Colour c);

  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }

  bool operator==(const Picture&) const = default;
};

// Throws PictureError unless w x h at the depth is a size the engine accepts.
void checkPictureSize(int w, int h, int bitsPerPixel);

}  // namespace zk::pic
