#pragma once
// Builds state streams byte by byte, as the format lays them out (little-endian words, strings as a
// length and their bytes).
#include <cstdint>
#include <string>

namespace zk::tabrix::test {

class Bytes {
 public:
  Bytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s_ += static_cast<char>(v >> (8 * i));
    return *this;
  }
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& u16(std::uint16_t v) {
    s_ += static_cast<char>(v);
    s_ += static_cast<char>(v >> 8);
    return *this;
  }
  Bytes& text(const std::string& t) {
    u32(static_cast<std::uint32_t>(t.size()));
    s_ += t;
    return *this;
  }
  Bytes& text16(const std::string& t) {
    u16(static_cast<std::uint16_t>(t.size()));
    s_ += t;
    return *this;
  }
  Bytes& raw(const std::string& t) {
    s_ += t;
    return *this;
  }
  Bytes& slice(const std::string& set, const std::string& name, std::uint32_t mute, std::int32_t vel,
               std::int32_t key) {
    return u32(1).text(set).text(name).u32(mute).i32(vel).i32(key);
  }
  // A drum map record: identity but for the pairs given.
  Bytes& drumMap(const std::string& name, std::initializer_list<std::pair<int, int>> changes = {}) {
    u32(1).text(name);
    std::string map(128, '\0');
    for (int k = 0; k < 128; ++k) map[static_cast<std::size_t>(k)] = static_cast<char>(k);
    for (auto [k, v] : changes) map[static_cast<std::size_t>(k)] = static_cast<char>(v);
    s_ += map;
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

}  // namespace zk::tabrix::test
