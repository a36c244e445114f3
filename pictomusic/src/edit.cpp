/*
 * Edits pictures in memory: resizing, negative, brightness and colour depth. Smooth resizing works
 * on 24- or 32-bit pixels: resamplePlan computes weights and applyTaps sums them, while other
 * depths are widened to 32 bits first and brought back by convertTo. For paletted output
 * NearestColour picks an index and setIndex packs it into the row. ResizeBitmap turns PictureError
 * and bad_alloc into false, whereas GrayscaleFromFile and SaveImageAsJpeg throw PictureError.
 */
#include "zk/pictomusic/edit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "zk/files.h"
#include "zk/pictomusic/image_io.h"
#include "zk/ui/messages.h"

namespace zk::pic {

namespace {

// Sums carry the rounding error of the weights; a result this close below an integer is that integer.
constexpr long double kTruncSlack = 1e-6L;

struct Tap {
  int index;
  long double weight;  // covered part x s
};

// For every target sample, the source samples it covers and their weights.
std::vector<std::vector<Tap>> resamplePlan(int n, int m) {
  // With 3 samples into 2, r is 1.5 and s is 2/3: target 0 takes 2/3 of sample 0 and 1/3 of sample
  // 1, target 1 takes 1/3 of sample 1 and 2/3 of sample 2. The weights of a target add up to 1,
  // since it covers r units times s.
  std::vector<std::vector<Tap>> plan(static_cast<std::size_t>(m));
  const long double r = static_cast<long double>(n) / m;
  const long double s = static_cast<long double>(m) / n;
  for (int k = 0; k < m; ++k) {
    const long double start = k * r, end = (k + 1) * r;
    // Rounding can push the last end just above n, so index n is let through. Callers therefore
    // pass a buffer with one extra slot that repeats the last sample.
    for (int i = static_cast<int>(std::floor(start)); i < end && i <= n; ++i) {
      const long double covered = std::min<long double>(end, i + 1) - std::max<long double>(start, i);
      if (covered > 0) plan[static_cast<std::size_t>(k)].push_back({i, covered * s});
    }
  }
  return plan;
}

// Truncates rather than rounds: 10, 20, 30 shrunk to two samples give 13.33 and 26.67, returned as
// 13 and 26.
int applyTaps(const std::vector<Tap>& taps, const int* buffer) {
  long double sum = 0;
  for (const Tap& t : taps) sum += buffer[t.index] * t.weight;
  return std::clamp(static_cast<int>(std::trunc(sum + kTruncSlack)), 0, 255);
}

// Area-averaging passes over a 24- or 32-bit picture, every byte a channel of its own.
Picture resampleDirect(const Picture& src, int w, int h) {
  const int bpp = src.depth / 8;
  Picture cur = src;
  // Width goes first and height works on its result; a pass that would change nothing is skipped.
  if (w != cur.width) {
    Picture out(w, cur.height, src.depth);
    const auto plan = resamplePlan(cur.width, w);
    std::vector<int> buf(static_cast<std::size_t>(cur.width) + 1);
    for (int y = 0; y < cur.height; ++y) {
      const std::uint8_t* src = cur.row(y);
      std::uint8_t* dst = out.row(y);
      for (int c = 0; c < bpp; ++c) {
        for (int x = 0; x < cur.width; ++x) buf[static_cast<std::size_t>(x)] = src[x * bpp + c];
        buf.back() = buf[buf.size() - 2];
        for (int k = 0; k < w; ++k)
          dst[k * bpp + c] = static_cast<std::uint8_t>(applyTaps(plan[static_cast<std::size_t>(k)], buf.data()));
      }
    }
    cur = std::move(out);
  }
  if (h != cur.height) {
    Picture out(cur.width, h, src.depth);
    const auto plan = resamplePlan(cur.height, h);
    std::vector<int> buf(static_cast<std::size_t>(cur.height) + 1);
    const std::size_t inStride = cur.stride(), outStride = out.stride();
    for (int x = 0; x < cur.width; ++x) {
      for (int c = 0; c < bpp; ++c) {
        const std::uint8_t* src = cur.pixels.data() + static_cast<std::size_t>(x * bpp + c);
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(x * bpp + c);
        for (int y = 0; y < cur.height; ++y)
          buf[static_cast<std::size_t>(y)] = src[static_cast<std::size_t>(y) * inStride];
        buf.back() = buf[buf.size() - 2];
        for (int k = 0; k < h; ++k)
          dst[static_cast<std::size_t>(k) * outStride] =
              static_cast<std::uint8_t>(applyTaps(plan[static_cast<std::size_t>(k)], buf.data()));
      }
    }
    cur = std::move(out);
  }
  return cur;
}

// Nearest palette entry by squared RGB distance: a direct-mapped cache in front of a full memo.
class NearestColour {
 public:
  // Keeps a reference, so the palette must outlive this object and stay unchanged, or the answers
  // in memo_ go stale.
  explicit NearestColour(const std::vector<Colour>& palette) : palette_(palette), cache_(kSlots, kEmpty) {}
  std::uint8_t operator()(Colour c) {
    c &= 0xFFFFFF;
    // The top 16 bits of the product pick one of 65536 slots. Colours that share a slot evict one
    // another but stay in memo_, so a clash costs a lookup and no new search.
    std::uint32_t& slot = cache_[(c * 2654435761u) >> (32 - kSlotBits)];
    if ((slot & 0xFFFFFF) == c && slot != kEmpty) return static_cast<std::uint8_t>(slot >> 24);
    std::uint8_t index;
    if (auto it = memo_.find(c); it != memo_.end()) {
      index = it->second;
    } else {
      index = search(c);
      memo_.emplace(c, index);
    }
    slot = c | (static_cast<std::uint32_t>(index) << 24);
    return index;
  }

 private:
  static constexpr int kSlotBits = 16;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // An empty slot. White at index 255 looks the same and is simply searched again.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  // On equal distance the lower index wins. The largest distance, 3 * 255 * 255 = 195075, is below
  // the start value, so an entry is found unless the palette is empty, which gives 0.
  std::uint8_t search(Colour c) const {
    int best = 0, bestD = 1 << 30;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const int dr = redOf(c) - redOf(palette_[i]), dg = greenOf(c) - greenOf(palette_[i]),
                db = blueOf(c) - blueOf(palette_[i]);
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestD) {
        bestD = d;
        best = static_cast<int>(i);
      }
    }
    return static_cast<std::uint8_t>(best);
  }

  const std::vector<Colour>& palette_;
  std::vector<std::uint32_t> cache_;
  std::unordered_map<Colour, std::uint8_t> memo_;  // every colour searched once
};

// Pixels are packed from the high bits down: at depth 4, x = 3 starts at bit 12, which is byte 1
// with shift 0 and mask 0x0F. Neighbours in the same byte keep their bits.
void setIndex(Picture& p, int x, int y, unsigned idx) {
  const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(p.depth);
  const int shift = 8 - p.depth - static_cast<int>(bit % 8);
  const unsigned mask = ((1u << p.depth) - 1u) << shift;
  std::uint8_t& b = p.row(y)[bit / 8];
  b = static_cast<std::uint8_t>((b & ~mask) | ((idx << shift) & mask));
}

// The picture at `depth`, paletted depths mapped to the nearest entry of `palette`.
Picture convertTo(const Picture& src, int depth, const std::vector<Colour>& palette) {
  Picture out(src.width, src.height, depth);
  if (depth <= 8) {
    out.palette = palette;
    // A short palette is filled up with black, a long one is cut. This has to precede
    // NearestColour, which searches this very vector and must return an index that fits in depth
    // bits.
    out.palette.resize(std::size_t{1} << depth, 0);
    NearestColour nearest(out.palette);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) setIndex(out, x, y, nearest(src.pixel(x, y)));
  } else {
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) out.setPixel(x, y, src.pixel(x, y));
  }
  return out;
}

}  // namespace

// An empty source or a count below 1 gives an empty result. Results are held to 0..255, whatever
// the range of the input.
std::vector<int> ResampleSamples(std::span<const int> source, int targetCount) {
  if (source.empty() || targetCount <= 0) return {};
  std::vector<int> buf(source.begin(), source.end());
  buf.push_back(buf.back());
  const auto plan = resamplePlan(static_cast<int>(source.size()), targetCount);
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(targetCount));
  for (const auto& taps : plan) out.push_back(applyTaps(taps, buf.data()));
  return out;
}

// With stretch single pixels are picked, otherwise areas are averaged. The new picture is built
// apart and assigned last, so a false return leaves the old one as it was.
bool ResizeBitmap(Picture& picture, int width, int height, bool stretch) {
  if (picture.empty()) return false;
  try {
    checkPictureSize(width, height, picture.depth);
    if (width == picture.width && height == picture.height) return true;
    if (stretch) {
      Picture out(width, height, picture.depth);
      out.palette = picture.palette;
      for (int y = 0; y < height; ++y) {
        // Rounds down: 4 rows to 2 takes rows 0 and 2, 2 rows to 4 takes 0, 0, 1, 1. The 64-bit
        // product keeps large sizes from overflowing.
        const int sy = static_cast<int>(static_cast<long long>(y) * picture.height / height);
        for (int x = 0; x < width; ++x) {
          const int sx = static_cast<int>(static_cast<long long>(x) * picture.width / width);
          if (picture.depth <= 8) {
            const std::size_t bit = static_cast<std::size_t>(sx) * static_cast<std::size_t>(picture.depth);
            const int shift = 8 - picture.depth - static_cast<int>(bit % 8);
            setIndex(out, x, y, (picture.row(sy)[bit / 8] >> shift) & ((1u << picture.depth) - 1u));
          } else {
            out.setPixel(x, y, picture.pixel(sx, sy));
          }
        }
      }
      picture = std::move(out);
      return true;
    }
    if (picture.depth == 24 || picture.depth == 32) {
      picture = resampleDirect(picture, width, height);
    } else {
      // Indices cannot be averaged, so they become 32-bit colours first. The averages are then
      // mapped to the picture's own palette, not to the fixed one.
      Picture wide = resampleDirect(ConvertDepth(picture, 32), width, height);
      picture = picture.depth == 16 ? convertTo(wide, 16, {}) : convertTo(wide, picture.depth, picture.palette);
    }
    return true;
  } catch (const PictureError&) { return false; } catch (const std::bad_alloc&) {
    return false;
  }
}

// Small pictures lose 5 percent, rounded down: 200 x 100 gives 190 x 95. Others get a longer side
// of 200: 800 x 600 gives 200 x 150. A side can drop to 0, as with 1000 x 2, and Shrink then
// returns false.
Size ShrinkSize(int w, int h) {
  if (w <= 200 && h <= 200) return {w * 95 / 100, h * 95 / 100};
  if (w >= h) return {200, static_cast<int>(static_cast<long long>(h) * 200 / w)};
  return {static_cast<int>(static_cast<long long>(w) * 200 / h), 200};
}

bool Shrink(Picture& picture, bool resample) {
  const Size s = ShrinkSize(picture.width, picture.height);
  if (s.width <= 0 || s.height <= 0) return false;
  return ResizeBitmap(picture, s.width, s.height, !resample);
}

// Covers the top left width x height pixels; larger values are cut to the picture and negative
// ones count as 0.
void Negative(Picture& picture, int width, int height) {
  const int w = std::clamp(width, 0, picture.width), h = std::clamp(height, 0, picture.height);
  if (w == 0 || h == 0) return;
  if (picture.depth <= 8) {
    if (w == picture.width && h == picture.height) {
      for (Colour& c : picture.palette) c = ~c & 0xFFFFFF;
      return;
    }
    // The rest of the picture uses the same palette, so the entries stay and pixels move to the
    // entry nearest their complement. This can lose detail: in the 4-bit fixed palette grey 192
    // has the complement 63 and becomes black, and a second call makes it white.
    NearestColour nearest(picture.palette);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) setIndex(picture, x, y, nearest(~picture.pixel(x, y) & 0xFFFFFF));
    return;
  }
  const int bpp = picture.depth / 8;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* r = picture.row(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < std::min(bpp, 3); ++c) r[x * bpp + c] = static_cast<std::uint8_t>(~r[x * bpp + c]);
    if (bpp == 2)
      for (int x = 0; x < w; ++x) r[x * 2 + 1] = static_cast<std::uint8_t>(~r[x * 2 + 1]);
  }
}

// The tables are built once and live until the program ends, so the returned reference stays
// valid.
const std::vector<Colour>& FixedPalette(int depth) {
  // Where no conversion rule is given we map to fixed palettes by nearest colour:
  // 8 bit a 6x6x6 colour cube plus 40 greys, 4 bit the 16 standard VGA colours, 1 bit black and white.
  static const std::vector<Colour> k8 = [] {
    // Red runs fastest, so a cube colour has the index 36 * b + 6 * g + r; pure red is at 5.
    std::vector<Colour> p;
    for (int b = 0; b < 6; ++b)
      for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 6; ++r) p.push_back(rgb(r * 51, g * 51, b * 51));
    // The ramp runs from 6 to 248, as the cube already has 0 and 255.
    for (int i = 1; i <= 40; ++i) {
      const int v = i * 255 / 41;
      p.push_back(rgb(v, v, v));
    }
    return p;
  }();
  static const std::vector<Colour> k4 = {rgb(0, 0, 0),       rgb(128, 0, 0),   rgb(0, 128, 0),   rgb(128, 128, 0),
                                         rgb(0, 0, 128),     rgb(128, 0, 128), rgb(0, 128, 128), rgb(192, 192, 192),
                                         rgb(128, 128, 128), rgb(255, 0, 0),   rgb(0, 255, 0),   rgb(255, 255, 0),
                                         rgb(0, 0, 255),     rgb(255, 0, 255), rgb(0, 255, 255), rgb(255, 255, 255)};
  static const std::vector<Colour> k1 = {rgb(0, 0, 0), rgb(255, 255, 255)};
  static const std::vector<Colour> none;
  switch (depth) {
    case 8: return k8;
    case 4: return k4;
    case 1: return k1;
    default: return none;
  }
}

// A picture already at this depth is copied with its own palette.
Picture ConvertDepth(const Picture& picture, int depth) {
  if (picture.depth == depth) return picture;
  return convertTo(picture, depth, FixedPalette(depth));
}

// Goes one step down and returns the depth reached. At 1 bit the picture stays as it is.
int ReduceDepth(Picture& picture) {
  int next = picture.depth;
  switch (picture.depth) {
    case 32: next = 24; break;
    case 24: next = 16; break;
    case 16: next = 8; break;
    case 8: next = 4; break;
    case 4: next = 1; break;
    default: return picture.depth;
  }
  picture = ConvertDepth(picture, next);
  return next;
}

// The result has 24 bits whatever the source depth, since a shifted colour need not be in the
// palette.
Picture Brightness(const Picture& picture, int v) {
  if (picture.empty()) return Picture{};
  Picture out(picture.width, picture.height, 24);
  v = std::clamp(v, -255, 255);
  std::uint8_t table[256];
  // With v = 50 a value of 230 becomes 255 instead of wrapping to 24.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(std::clamp(i + v, 0, 255));
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* r = out.row(y);
    for (int x = 0; x < picture.width; ++x) {
      const Colour c = picture.pixel(x, y);
      r[3 * x] = table[blueOf(c)];
      r[3 * x + 1] = table[greenOf(c)];
      r[3 * x + 2] = table[redOf(c)];
    }
  }
  return out;
}

// Returns nullopt when the name has no ".JP" anywhere, in upper or lower case; a failed resize
// throws instead. A width or height of 0 or less keeps the size of the file.
std::optional<Picture> GrayscaleFromFile(const std::filesystem::path& path, int width, int height) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.find(".JP") == std::string::npos) return std::nullopt;
  Picture grey = LoadPicture(path, true);
  if (width > 0 && height > 0 && !ResizeBitmap(grey, width, height, false))
    throw PictureError("The grey picture cannot be resized");
  return grey;
}

bool ApplyPreset(Picture& picture, int presetWidth, int presetHeight, int imageEffect) {
  if (presetWidth == 0 || presetHeight == 0) {
    ui::information("Preset", "There are no preset values.");
    return false;
  }
  if (!ResizeBitmap(picture, presetWidth, presetHeight, false)) return false;
  // Brightness returns 24 bits, so a nonzero effect also changes the depth.
  if (imageEffect != 0) picture = Brightness(picture, imageEffect);
  return true;
}

// Cuts instead of scaling: 1200 x 300 with a limit of 500 keeps the left 500 x 300 pixels.
void SaveImageAsJpeg(const Picture& picture, const std::filesystem::path& path, int limit) {
  if (picture.empty()) throw PictureError("The picture has no pixels");
  const int w = std::min(picture.width, limit), h = std::min(picture.height, limit);
  Picture cut(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) cut.setPixel(x, y, picture.pixel(x, y));
  // Encoding ends before the file is written, so an encoder error leaves the path untouched.
  const std::vector<std::uint8_t> bytes = EncodeJpeg(cut);
  writeFileAtomic(path, bytes);
}

}  // namespace zk::pic
