// Chord bank files.
#include "zk/accomp/chart/chord_bank.h"

#include <algorithm>

#include "zk/accomp/core/streams.h"
#include "zk/files.h"

namespace zk::accomp {

namespace fs = std::filesystem;

namespace {
// A bank of 32767 chords of the longest int form stays far below this.
constexpr std::uint64_t kMaxBankFile = 16u << 20;
}  // namespace

// Chords past kMaxChordBankChords are dropped without notice, so the count fits the 16-bit field
// written after the format. ReadChordBank expects the same order: format, count, then the chords
// one after another.
std::vector<std::uint8_t> WriteChordBank(const std::vector<Chord>& chords) {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  const std::size_t n = std::min<std::size_t>(chords.size(), kMaxChordBankChords);
  s << kChordBankFormat << static_cast<std::int16_t>(n);
  for (std::size_t i = 0; i < n; ++i) chords[i].Save(s);
  return bytes;
}

// The chords gather in a local list and out is replaced only after the last one has loaded, so a
// false return leaves the caller's chords as they were. Bytes after the last counted chord are
// ignored.
bool ReadChordBank(std::span<const std::uint8_t> data, std::vector<Chord>& out) {
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  ByteArrayStream s(bytes);
  std::int32_t format = 0;
  std::int16_t count = -1;
  s >> format >> count;
  if (StreamFailed(s) || count < 0) return false;
  std::vector<Chord> read;
  for (int i = 0; i < count; ++i) {
    Chord c;
    if (!c.Load(s, static_cast<std::int16_t>(format)) || StreamFailed(s)) return false;
    read.push_back(std::move(c));
  }
  out = std::move(read);
  return true;
}

bool LoadChordBankFile(const fs::path& path, std::vector<Chord>& out) {
  try {
    const Bytes data = readFile(path, kMaxBankFile);
    return ReadChordBank(data, out);
  } catch (const FileError&) { return false; }
}

void SaveChordBankFile(const fs::path& path, const std::vector<Chord>& chords) {
  writeFileAtomic(path, WriteChordBank(chords));
}

bool IsValidChordBankName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    // Where char is signed, the bytes of a UTF-8 name are negative and would pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(ch);
    return ch == '/' || u < 0x20 || u == 0x7F;
  });
}

fs::path ChordBankPath(const fs::path& folder, std::string_view name) {
  // The extension is appended rather than replaced, so a name with a dot such as Blues 1.2 keeps
  // its last part. ListChordBanks gets it back with stem(), which strips just the final extension.
  return folder / fs::path(std::string(name) + kChordBankExtension);
}

std::vector<std::string> ListChordBanks(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error from opening or advancing ends the walk without an exception: a missing folder gives
  // an empty list, and a later failure keeps the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != kChordBankExtension) continue;
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string name = p.stem().string();
    if (IsValidChordBankName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zk::accomp
