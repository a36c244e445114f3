/*
 * Turns BMP and JPEG bytes into a Picture and back. LoadPicture reads a file and DecodePicture
 * chooses the decoder by the first two bytes. The BMP half parses and writes headers by hand; the
 * JPEG half drives libjpeg, whose error callbacks jump back into decodeJpegInto or encodeJpegInto.
 * These return false, and DecodeJpeg or EncodeJpeg then throws PictureError with the message left
 * in the JpegErrorManager.
 */
#include "zk/pictomusic/image_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include "zk/bytes.h"
#include "zk/files.h"

namespace zk::pic {

// ---------------------------------------------------------------- BMP

namespace {

// Cuts one channel out of a pixel and scales it to 0..255 with rounding. Mask 0x07E0 gives shift 5
// and bits 6, so a field value of 32 becomes (32 * 255 + 31) / 63 = 130.
struct MaskChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit MaskChannel(std::uint32_t m = 0) : mask(m) {
    // A zero mask has no set bit to stop the first loop, which would shift past the width of the
    // type.
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    while (shift + bits < 32 && ((m >> (shift + bits)) & 1u)) ++bits;
  }
  int value(std::uint32_t px) const {
    if (!mask || bits == 0) return 0;
    const std::uint32_t v = (px & mask) >> shift;
    // Shifting a 32-bit 1 by 32 is undefined, so a full-width mask gets its maximum directly. Such
    // wide fields are also why the product below is 64-bit.
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    return static_cast<int>((static_cast<std::uint64_t>(v) * 255u + max / 2) / max);
  }
};

}  // namespace

Picture DecodeBmp(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  const std::uint8_t* d = data.data();
  // 26 bytes are the 14-byte file header plus the shortest info header of 12, enough for the reads
  // up to d + 25. The 14 + hdr check covers the fields of longer headers.
  if (n < 26 || d[0] != 'B' || d[1] != 'M') throw PictureError("Not a BMP file");
  const std::uint32_t offBits = load_u32le(d + 10);
  const std::uint32_t hdr = load_u32le(d + 14);
  if (hdr < 12 || hdr > 1024 || 14ull + hdr > n) throw PictureError("Bad BMP header");
  std::int64_t w = 0, h = 0;
  int bpp = 0;
  std::uint32_t compression = 0, clrUsed = 0;
  // The 12-byte header has 16-bit sizes at other offsets and palette entries of three bytes
  // instead of four.
  const bool core = hdr < 40;
  if (core) {
    if (hdr != 12) throw PictureError("Bad BMP header");
    w = load_u16le(d + 18);
    h = static_cast<std::int16_t>(load_u16le(d + 20));
    bpp = load_u16le(d + 24);
  } else {
    w = static_cast<std::int32_t>(load_u32le(d + 18));
    h = static_cast<std::int32_t>(load_u32le(d + 22));
    bpp = load_u16le(d + 28);
    compression = load_u32le(d + 30);
    clrUsed = load_u32le(d + 46);
  }
  const bool topDown = h < 0;
  // A negative height marks rows stored from the top down. In 64 bits even the lowest 32-bit value
  // can be negated without overflow.
  if (topDown) h = -h;
  if (w <= 0 || h <= 0) throw PictureError("The BMP picture has no pixels");
  if (w > kMaxPictureSide || h > kMaxPictureSide) throw PictureError("The BMP picture is too large");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw PictureError("Unsupported BMP colour depth " + std::to_string(bpp));
  const bool bitfields = compression == 3 || compression == 6;
  if (compression != 0 && !(bitfields && (bpp == 16 || bpp == 32)))
    throw PictureError("Compressed BMP files are not supported");

  // Colour masks for 16 and 32 bits.
  std::uint32_t masks[3] = {0, 0, 0};
  // Layouts for files without masks of their own: five bits a channel at 16 bits, a byte a channel
  // at 32.
  if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  std::size_t paletteAt = 14 + hdr;
  if (bitfields) {
    // Headers of 52 bytes or more contain the masks, at offset 54; with shorter ones they follow
    // the header.
    const std::size_t at = hdr >= 52 ? 14 + 40 : 14 + hdr;
    if (at + 12 > n) throw PictureError("Bad BMP header");
    for (int i = 0; i < 3; ++i) masks[i] = load_u32le(d + at + 4 * i);
    if (hdr == 40) paletteAt += compression == 6 ? 16 : 12;
  }

  const int depth = bpp == 16 ? 16 : bpp;
  // So far the sizes are mere claims of the header, so they are checked before pixel memory is
  // allocated for them.
  checkPictureSize(static_cast<int>(w), static_cast<int>(h), depth);
  Picture pic(static_cast<int>(w), static_cast<int>(h), depth);

  if (bpp <= 8) {
    const std::size_t maxEntries = std::size_t{1} << bpp;
    // A count of 0 means the full table, and one beyond what the depth can address is cut. The
    // palette still gets 2^bpp entries, so no pixel index falls outside it.
    const std::size_t entries = (clrUsed == 0 || clrUsed > maxEntries) ? maxEntries : clrUsed;
    const std::size_t entrySize = core ? 3 : 4;
    pic.palette.assign(maxEntries, 0);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = paletteAt + i * entrySize;
      if (at + 3 > n) break;  // a short palette leaves black entries
      pic.palette[i] = rgb(d[at + 2], d[at + 1], d[at]);
    }
  }

  // Rows are padded to four bytes: 5 pixels at 24 bits take 120 bits, so srcStride is 16 and
  // rowBytes 15.
  const std::size_t srcStride = ((static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  const std::size_t rowBytes = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 7) / 8;
  // The last row may lack its padding.
  const std::size_t needed = srcStride * static_cast<std::size_t>(h - 1) + rowBytes;
  // The first test keeps the unsigned n - offBits from wrapping around.
  if (offBits > n || n - offBits < needed) throw PictureError("The BMP file is truncated");
  const MaskChannel mr(masks[0]), mg(masks[1]), mb(masks[2]);
  for (std::int64_t y = 0; y < h; ++y) {
    const std::int64_t srcRow = topDown ? y : h - 1 - y;
    const std::uint8_t* src = d + offBits + static_cast<std::size_t>(srcRow) * srcStride;
    std::uint8_t* dst = pic.row(static_cast<int>(y));
    if (bpp <= 8 || bpp == 24) {
      std::memcpy(dst, src, rowBytes);
    } else if (bpp == 32 && !bitfields) {
      // Without masks the fourth byte carries no colour, so it is set to 0 instead of taking over
      // what the file has there.
      for (std::int64_t x = 0; x < w; ++x) {
        std::memcpy(dst + 4 * x, src + 4 * x, 3);
        dst[4 * x + 3] = 0;
      }
    } else {
      // 16-bit pixels come here even without masks in the file: the default is 5-5-5, while
      // EncodeBmp declares a picture's 16-bit rows as 5-6-5.
      for (std::int64_t x = 0; x < w; ++x) {
        const std::uint32_t px = bpp == 16 ? load_u16le(src + 2 * x) : load_u32le(src + 4 * x);
        pic.setPixel(static_cast<int>(x), static_cast<int>(y), rgb(mr.value(px), mg.value(px), mb.value(px)));
      }
    }
  }
  return pic;
}

// The order is file header, info header, masks at 16 bits, palette, pixels. Pixels start at 14 +
// 40 + 16 * 4 = 118 for 4 bits and at 66 for 16 bits.
std::vector<std::uint8_t> EncodeBmp(const Picture& p) {
  if (p.empty()) throw PictureError("The picture has no pixels");
  const int bpp = p.depth;
  const std::size_t stride = ((static_cast<std::size_t>(p.width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
  const std::size_t paletteEntries = bpp <= 8 ? (std::size_t{1} << bpp) : 0;
  const std::size_t hdr = 40, masks = bpp == 16 ? 12 : 0;
  const std::size_t off = 14 + hdr + masks + paletteEntries * 4;
  const std::size_t total = off + stride * static_cast<std::size_t>(p.height);
  // The zero fill matters: row padding, reserved fields and the fourth byte of palette entries are
  // not written later.
  Bytes out(total, 0);
  std::uint8_t* d = out.data();
  d[0] = 'B';
  d[1] = 'M';
  store_u32le(d + 2, static_cast<std::uint32_t>(total));
  store_u32le(d + 10, static_cast<std::uint32_t>(off));
  store_u32le(d + 14, static_cast<std::uint32_t>(hdr));
  store_u32le(d + 18, static_cast<std::uint32_t>(p.width));
  store_u32le(d + 22, static_cast<std::uint32_t>(p.height));
  store_u16le(d + 26, 1);
  store_u16le(d + 28, static_cast<std::uint16_t>(bpp));
  // A plain 16-bit BMP is read as 5-5-5, so the 5-6-5 rows need the value 3 and the masks written
  // below.
  store_u32le(d + 30, bpp == 16 ? 3u : 0u);
  store_u32le(d + 34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(p.height)));
  store_u32le(d + 38, 2835);
  store_u32le(d + 42, 2835);
  store_u32le(d + 46, static_cast<std::uint32_t>(paletteEntries));
  if (bpp == 16) {
    store_u32le(d + 54, 0xF800);
    store_u32le(d + 58, 0x07E0);
    store_u32le(d + 62, 0x001F);
  }
  for (std::size_t i = 0; i < paletteEntries; ++i) {
    const Colour c = i < p.palette.size() ? p.palette[i] : 0;
    std::uint8_t* e = d + 14 + hdr + masks + 4 * i;
    e[0] = static_cast<std::uint8_t>(blueOf(c));
    e[1] = static_cast<std::uint8_t>(greenOf(c));
    e[2] = static_cast<std::uint8_t>(redOf(c));
  }
  const std::size_t rowBytes = p.stride();
  // A positive height means the bottom row comes first, so row 0 goes to the end of the file.
  for (int y = 0; y < p.height; ++y)
    std::memcpy(d + off + static_cast<std::size_t>(p.height - 1 - y) * stride, p.row(y), rowBytes);
  return out;
}

// ---------------------------------------------------------------- JPEG

namespace {

// libjpeg reports errors through error_exit, which must not return: it jumps back to the
// decoder's setjmp. No object with a destructor lives between setjmp and the jump.
struct JpegErrorManager {
  // Must stay the first member: the callbacks get a pointer to it and cast that back to the whole
  // struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // Written before the jump. The struct belongs to DecodeJpeg or EncodeJpeg, so the text outlives
  // the function that failed.
  char message[JMSG_LENGTH_MAX];
  int scans;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Left alone, libjpeg would carry on past the end and fill the missing part with made-up content.
// Other warnings are ignored, so a slightly damaged file still decodes.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  // A premature end of the data is an error here, not a warning.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "The JPEG file is truncated");
    std::longjmp(err->jump, 1);
  }
}

// Takes the place of the default handler, which prints to stderr.
void jpegQuiet(j_common_ptr) {}

constexpr int kMaxJpegScans = 1000;

// A progressive file can hold very many small scans, and working through them takes time out of
// proportion to its size. libjpeg calls this as it works, so the limit can stop it midway.
void jpegProgress(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
      std::snprintf(err->message, sizeof err->message, "The JPEG file has too many scans");
      std::longjmp(err->jump, 1);
    }
  }
}

// One row of CMYK samples to BGR. Files with an Adobe marker store the inks inverted (255 is no
// ink), the others store them plainly. grayscale keeps the luminance only.
void cmykRowToBgr(const JSAMPLE* src, std::uint8_t* dst, int w, bool adobe, bool grayscale) {
  for (int x = 0; x < w; ++x, src += 4, dst += 3) {
    int c = src[0], m = src[1], y = src[2], k = src[3];
    // Plain inks 0, 255, 255, 0 become 255, 0, 0, 255, which gives r = 255 and g = b = 0. With
    // grayscale this red becomes (299 * 255 + 500) / 1000 = 76.
    if (!adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Now 255 means no ink: each channel is what the ink and the black let through.
    const int r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (y * k + 127) / 255;
    if (grayscale) {
      dst[0] = dst[1] = dst[2] = static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
    } else {
      dst[0] = static_cast<std::uint8_t>(b);
      dst[1] = static_cast<std::uint8_t>(g);
      dst[2] = static_cast<std::uint8_t>(r);
    }
  }
}

// Decodes into `out` (already empty); returns false with err.message set on failure.
bool decodeJpegInto(std::span<const std::uint8_t> data, bool grayscale, Picture& out, JpegErrorManager& err) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress;
  // Cleared before setjmp, so that jpeg_destroy_decompress finds a null memory manager and does
  // nothing if creation itself fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  // jpeg_std_error fills in the defaults, so the handlers are replaced after it, yet before the
  // create call, which can already report an error.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.emit_message = jpegEmitMessage;
  err.pub.output_message = jpegQuiet;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPictureBytes);
  // Has to follow jpeg_create_decompress, which clears the struct except for a few fields such as
  // err.
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  // libjpeg reads from data without copying it, so the bytes must stay valid until decoding ends.
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg turns YCCK into CMYK but neither into RGB: four-channel files are converted below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Belongs between jpeg_read_header, which sets a default here, and jpeg_start_decompress, which
  // fixes the output format.
  cinfo.out_color_space = cmyk ? JCS_CMYK : grayscale ? JCS_GRAYSCALE : JCS_RGB;
  // Tested before jpeg_start_decompress allocates its working memory. No jump happens on this
  // path, so it destroys cinfo itself.
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxPictureSide ||
      cinfo.image_height > kMaxPictureSide ||
      Picture::strideFor(static_cast<int>(cinfo.image_width), 24) * cinfo.image_height > kMaxPictureBytes) {
    std::snprintf(err.message, sizeof err.message, "The JPEG picture size %u x %u is not accepted", cinfo.image_width,
                  cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  const int comps = cinfo.output_components;
  // Allocated by the caller's picture; a bad_alloc here cannot happen past the size cap above.
  out.width = w;
  out.height = h;
  out.depth = 24;
  out.palette.clear();
  out.pixels.clear();
  out.pixels.resize(out.stride() * static_cast<std::size_t>(h));  // every byte is written below
  // Three- and one-channel rows are decoded straight into the picture's row and rearranged there;
  // four-channel rows go through a line of their own.
  JSAMPARRAY line = comps == 4 ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                            static_cast<JDIMENSION>(w * comps), 1)
                               : nullptr;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.stride();
    // A picture row is sized for three bytes a pixel, so four samples a pixel need the separate
    // line.
    if (comps == 4) {
      jpeg_read_scanlines(&cinfo, line, 1);
      cmykRowToBgr(line[0], dst, w, cinfo.saw_Adobe_marker, grayscale);
      continue;
    }
    JSAMPROW row = dst;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (comps == 1) {
      // Going forwards, x = 0 would overwrite the samples of x = 1 and x = 2 before they are read.
      for (int x = w - 1; x >= 0; --x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = dst[x];  // from the end
    } else {
      for (int x = 0; x < w; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);  // RGB to BGR
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Collects output in a fixed buffer and appends it to out. For a result of 20000 bytes destEmpty
// adds 16384 and destTerm the last 3616. pub comes first for the same kind of cast as in
// JpegErrorManager.
struct JpegDestination {
  jpeg_destination_mgr pub;
  std::vector<std::uint8_t>* out;
  std::uint8_t buffer[16384];
};

void destInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegDestination*>(c->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

// libjpeg expects the whole buffer to be taken here, whatever free_in_buffer says. Returning FALSE
// would suspend the compressor.
boolean destEmpty(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegDestination*>(c->dest);
  d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof d->buffer);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
  return TRUE;
}

// Runs from jpeg_finish_compress; without that call the tail of the data would be lost.
void destTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<JpegDestination*>(c->dest);
  d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof d->buffer - d->pub.free_in_buffer));
}

// The vectors come from EncodeJpeg, because a longjmp into this frame must not skip their
// destructors. rowBuf needs 3 * width bytes.
bool encodeJpegInto(const Picture& p, int quality, std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& rowBuf,
                    JpegErrorManager& err) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  JpegDestination dest;
  dest.out = &out;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.output_message = jpegQuiet;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = destInit;
  dest.pub.empty_output_buffer = destEmpty;
  dest.pub.term_destination = destTerm;
  cinfo.dest = &dest.pub;
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space and resets the quality settings, so it has to stand between the two.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      // pixel yields a colour for paletted depths too, so the picture needs no conversion
      // beforehand.
      const Colour c = p.pixel(x, y);
      rowBuf[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(redOf(c));
      rowBuf[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(greenOf(c));
      rowBuf[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(blueOf(c));
    }
    JSAMPROW row = rowBuf.data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> data, bool grayscale) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) throw PictureError("Not a JPEG file");
  Picture out;
  // The exception is thrown from here, once libjpeg is cleaned up, and not from the callbacks,
  // which run beneath libjpeg's C frames.
  JpegErrorManager err{};
  if (!decodeJpegInto(data, grayscale, out, err))
    throw PictureError(std::string("Cannot read the JPEG picture: ") + err.message);
  return out;
}

// The content decides, not the file name. grayscale reaches the JPEG decoder alone; a BMP keeps
// its colours.
Picture DecodePicture(std::span<const std::uint8_t> data, bool grayscale) {
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data);
  if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, grayscale);
  throw PictureError("The file is neither a BMP nor a JPEG picture");
}

Picture LoadPicture(const std::filesystem::path& path, bool grayscale) {
  const Bytes bytes = readFile(path, kMaxPictureBytes);
  return DecodePicture(bytes, grayscale);
}

std::vector<std::uint8_t> EncodeJpeg(const Picture& p, int quality) {
  if (p.empty()) throw PictureError("The picture has no pixels");
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> rowBuf(static_cast<std::size_t>(p.width) * 3);
  JpegErrorManager err{};
  if (!encodeJpegInto(p, quality, out, rowBuf, err))
    throw PictureError(std::string("Cannot write the JPEG picture: ") + err.message);
  return out;
}

}  // namespace zk::pic
