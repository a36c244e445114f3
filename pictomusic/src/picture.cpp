/*
 * Stores a picture as packed rows of bytes and reads or writes single pixels at six colour depths.
 * The size check runs before the pixel buffer is allocated, and both pixel accessors find their
 * bytes from the same depth and stride. Depths up to 8 hold palette indices, so a write picks the
 * nearest palette colour and a read looks the index up again. Large buffers come from a different
 * allocator, which ties each release to the size first asked for.
 */
#include "zk/pictomusic/picture.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <new>

#include "zk/bytes.h"

namespace zk::pic {

namespace {

bool validDepth(int d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

int colourDistance(Colour a, Colour b) {
  const int dr = redOf(a) - redOf(b), dg = greenOf(a) - greenOf(b), db = blueOf(a) - blueOf(b);
  return dr * dr + dg * dg + db * db;
}

int nearestIndex(const std::vector<Colour>& palette, Colour c) {
  int best = 0, bestD = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int d = colourDistance(palette[i], c);
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace

void checkPictureSize(int w, int h, int bitsPerPixel) {
  if (!validDepth(bitsPerPixel)) throw PictureError("Unsupported colour depth " + std::to_string(bitsPerPixel));
  if (w <= 0 || h <= 0) throw PictureError("The picture has no pixels");
  // Limiting both sides first also bounds the byte count computed below.
  if (w > kMaxPictureSide || h > kMaxPictureSide)
    throw PictureError("The picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  const std::size_t bytes = Picture::strideFor(w, bitsPerPixel) * static_cast<std::size_t>(h);
  if (bytes > kMaxPictureBytes) throw PictureError("The picture needs too much memory");
}

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocatePixelBytes(std::size_t bytes) {
  if (bytes < 2 * kHugePage) return ::operator new(bytes);
  // aligned_alloc wants a multiple of the alignment, so 5 MiB is rounded up to 6 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (!p) throw std::bad_alloc();
  ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint; refused, the buffer has normal pages
  return p;
}

// bytes must be the size given to allocatePixelBytes, since it alone tells which allocator the
// block came from.
void freePixelBytes(void* p, std::size_t bytes) noexcept {
  if (bytes < 2 * kHugePage) ::operator delete(p);
  else std::free(p);
}

Picture::Picture(int w, int h, int bitsPerPixel) {
  checkPictureSize(w, h, bitsPerPixel);
  width = w;
  height = h;
  depth = bitsPerPixel;
  pixels.assign(stride() * static_cast<std::size_t>(h), 0);
  if (depth <= 8) {
    // At depths 4 and 8 the palette starts all black; until it is filled, setPixel stores index 0
    // for any colour.
    palette.assign(std::size_t{1} << depth, 0);
    if (depth == 1) palette[1] = 0xFFFFFF;
  }
}

std::size_t Picture::strideFor(int w, int bitsPerPixel) {
  if (w <= 0) return 0;
  // Rows are rounded up to whole bytes and no further: 5 pixels at 4 bits are 20 bits, so 3 bytes.
  return (static_cast<std::size_t>(w) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

Colour Picture::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const std::uint8_t* r = row(y);
  switch (depth) {
    case 32:
    case 24: {
      const std::uint8_t* p = r + static_cast<std::size_t>(x) * static_cast<std::size_t>(depth / 8);
      return rgb(p[2], p[1], p[0]);
    }
    case 16: {
      const unsigned v = load_u16le(r + static_cast<std::size_t>(x) * 2);
      const int r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
      // The top bits are repeated at the bottom so that full intensity stays full: 31 becomes 248
      // | 7 = 255.
      return rgb((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2));
    }
    default: {
      const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
      // The leftmost pixel sits in the highest bits: at depth 1, x = 10 is in byte 1 with a shift
      // of 5.
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      const unsigned idx = (r[bit / 8] >> shift) & ((1u << depth) - 1u);
      return idx < palette.size() ? palette[idx] & 0xFFFFFF : 0;
    }
  }
}

void Picture::setPixel(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  std::uint8_t* r = row(y);
  switch (depth) {
    case 32:
    case 24: {
      std::uint8_t* p = r + static_cast<std::size_t>(x) * static_cast<std::size_t>(depth / 8);
      p[0] = static_cast<std::uint8_t>(blueOf(c));
      p[1] = static_cast<std::uint8_t>(greenOf(c));
      p[2] = static_cast<std::uint8_t>(redOf(c));
      if (depth == 32) p[3] = 0;
      return;
    }
    case 16: {
      // The low bits are lost here, so a green of 128 is stored as 32 and reads back as 130.
      const unsigned v = (static_cast<unsigned>(redOf(c) >> 3) << 11) | (static_cast<unsigned>(greenOf(c) >> 2) << 5) |
                         static_cast<unsigned>(blueOf(c) >> 3);
      store_u16le(r + static_cast<std::size_t>(x) * 2, static_cast<std::uint16_t>(v));
      return;
    }
    default: {
      const unsigned idx = palette.empty() ? 0u : static_cast<unsigned>(nearestIndex(palette, c));
      const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(depth);
      const int shift = 8 - depth - static_cast<int>(bit % 8);
      // The mask limits the write to this pixel's bits; its neighbours in the same byte stay as
      // they were.
      const unsigned mask = ((1u << depth) - 1u) << shift;
      std::uint8_t& b = r[bit / 8];
      b = static_cast<std::uint8_t>((b & ~mask) | ((idx << shift) & mask));
      return;
    }
  }
}

}  // namespace zk::pic
