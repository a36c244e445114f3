/*
 * Converts integers, text and MIDI variable-length quantities to and from bytes by shifting, so
 * the results do not depend on the host's byte order. The put functions grow a vector, while the
 * store and load functions work on bare pointers and leave the length to the caller. ByteReader
 * does that length check and then uses the same loads. Its short-read flag is never cleared by
 * later reads, so a parser can make a run of reads and test shortRead once at the end.
 */
#pragma once
// Byte-order helpers. Writers append to a byte vector; ByteReader reads from a bounded span and
// reports a short read instead of reading past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

using Bytes = std::vector<std::uint8_t>;

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
// Low byte first: 0x1234 is appended as 0x34, 0x12.
inline void put_u16le(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u16be(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_u32le(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_u32be(Bytes& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put_bytes(Bytes& out, std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
inline void put_text(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Fixed-position stores and loads into caller-owned buffers of known size.
inline void store_u16le(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void store_u32le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void store_u16be(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}
inline void store_u32be(std::uint8_t* p, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, which puts the most significant byte at p[0].
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * (3 - i)));
}
inline std::uint16_t load_u16le(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t load_u32le(const std::uint8_t* p) {
  // Each byte is widened to unsigned first; shifting a promoted int left by 24 could reach its
  // sign bit.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint16_t load_u16be(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t load_u32be(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

// Bounded reader. Every read checks what remains; a failed read leaves the output untouched,
// sets the short-read flag and consumes nothing.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  // Cannot wrap, because every method that moves pos_ keeps it at or below the data size.
  std::size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  bool shortRead() const { return short_; }

  bool seek(std::size_t pos) {
    // The size itself is a valid target and leaves the reader at the end.
    if (pos > data_.size()) {
      short_ = true;
      return false;
    }
    pos_ = pos;
    return true;
  }
  bool skip(std::size_t n) {
    if (n > remaining()) {
      short_ = true;
      return false;
    }
    pos_ += n;
    return true;
  }
  bool u8(std::uint8_t& v) {
    if (!need(1)) return false;
    v = data_[pos_++];
    return true;
  }
  bool u16le(std::uint16_t& v) {
    return fixed(2, v, [](const std::uint8_t* p) { return load_u16le(p); });
  }
  bool u16be(std::uint16_t& v) {
    return fixed(2, v, [](const std::uint8_t* p) { return load_u16be(p); });
  }
  bool u32le(std::uint32_t& v) {
    return fixed(4, v, [](const std::uint8_t* p) { return load_u32le(p); });
  }
  bool u32be(std::uint32_t& v) {
    return fixed(4, v, [](const std::uint8_t* p) { return load_u32be(p); });
  }
  bool i16le(std::int16_t& v) {
    std::uint16_t u;
    if (!u16le(u)) return false;
    // Reuses the unsigned read and reinterprets the bits as two's complement: bytes 0xFE 0xFF give
    // 0xFFFE, which becomes -2.
    v = static_cast<std::int16_t>(u);
    return true;
  }
  bool i32le(std::int32_t& v) {
    std::uint32_t u;
    if (!u32le(u)) return false;
    v = static_cast<std::int32_t>(u);
    return true;
  }
  // A view of the next n bytes (valid while the underlying data lives).
  bool view(std::size_t n, std::span<const std::uint8_t>& out) {
    if (!need(n)) return false;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // Copies the bytes, so unlike a view the string outlives the underlying data. They are taken as
  // they are, zeros included.
  bool text(std::size_t n, std::string& out) {
    std::span<const std::uint8_t> v;
    if (!view(n, v)) return false;
    out.assign(v.begin(), v.end());
    return true;
  }
  // A MIDI variable-length quantity: at most 4 bytes, at most 0x0FFFFFFF.
  bool varLen(std::uint32_t& v) {
    // Each byte adds seven bits and its high bit says that more follow: 0x81 0x00 gives (1 << 7) |
    // 0 = 128. The loop advances a local p, so pos_ and v change only once a final byte is found.
    std::uint32_t value = 0;
    std::size_t p = pos_;
    for (int i = 0; i < 4; ++i) {
      if (p >= data_.size()) {
        short_ = true;
        return false;
      }
      std::uint8_t b = data_[p++];
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) {
        pos_ = p;
        v = value;
        return true;
      }
    }
    short_ = true;  // longer than four bytes: not a valid quantity
    return false;
  }

 private:
  bool need(std::size_t n) {
    // Comparing with what remains, rather than adding n to pos_, keeps a huge n from overflowing
    // past the check.
    if (n > remaining()) {
      short_ = true;
      return false;
    }
    return true;
  }
  // Shared body of the fixed-width reads; n must equal the number of bytes load touches, since
  // only n bytes are checked before it gets the bare pointer.
  template <class T, class F>
  bool fixed(std::size_t n, T& v, F load) {
    if (!need(n)) return false;
    v = static_cast<T>(load(data_.data() + pos_));
    pos_ += n;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool short_ = false;
};

// Writes a MIDI variable-length quantity (value must be 0..0x0FFFFFFF). Returns the bytes written.
inline int put_varlen(Bytes& out, std::uint32_t v) {
  // The groups of seven bits come out lowest first, so they are collected here and appended in
  // reverse. 128 yields 0x00 and then 0x81, written as 0x81 0x00; only the last byte written has a
  // clear high bit.
  std::uint8_t tmp[4];
  int n = 0;
  tmp[n++] = std::uint8_t(v & 0x7F);
  while ((v >>= 7) != 0 && n < 4) tmp[n++] = std::uint8_t((v & 0x7F) | 0x80);
  for (int i = n - 1; i >= 0; --i) out.push_back(tmp[i]);
  return n;
}
// Uses the same loop condition as put_varlen, so both agree on the length: 127 takes 1 byte, 128
// takes 2. Zero still takes one byte. Change the two together.
inline int varlen_size(std::uint32_t v) {
  int n = 1;
  while ((v >>= 7) != 0 && n < 4) ++n;
  return n;
}

}  // namespace zk
