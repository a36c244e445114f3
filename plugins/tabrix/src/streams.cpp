/*
 * Two byte streams: one over a string that can be read and written, and one over a disk file that
 * can only be read. The file stream keeps exceptions in: a failure shows as a count of 0 or a
 * cleared good_.
 */
#include "zk/tabrix/streams.h"

#include <algorithm>
#include <cstring>

namespace zk::tabrix {

std::int32_t CUniString::Write(const void* buffer, std::int32_t count) {
  if (count < 0) count = 0;
  // Writing before the end cuts off what follows: "XY" at position 2 of "abcdef" leaves "abXY".
  if (pos_ < text_.size()) text_.resize(pos_);
  text_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  pos_ = text_.size();
  return count;
}

std::int32_t CUniString::Read(void* buffer, std::int32_t count) {
  if (count <= 0 || pos_ >= text_.size()) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), text_.size() - pos_);
  std::memcpy(buffer, text_.data() + pos_, n);
  pos_ += n;
  return static_cast<std::int32_t>(n);
}

FileStream::FileStream(const std::filesystem::path& path, Mode) {
  try {
    file_ = std::make_unique<shared::DiskFile>(path);
  } catch (...) {
    file_.reset();
    good_ = false;
  }
}

FileStream::~FileStream() { Close(); }

std::int32_t FileStream::Write(const void*, std::int32_t count) {
  // A write of nothing is no failure; any larger count clears good_.
  if (count > 0) good_ = false;
  return 0;
}

std::int32_t FileStream::Read(void* buffer, std::int32_t count) {
  if (!isOpen() || count <= 0) return 0;
  try {
    return static_cast<std::int32_t>(file_->read(buffer, static_cast<std::size_t>(count)));
  } catch (...) { return 0; }
}

void FileStream::Close() {
  if (!isOpen()) return;
  try {
    file_->close();
  } catch (...) { good_ = false; }
}

}  // namespace zk::tabrix
