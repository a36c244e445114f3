#pragma once
// The drum-loop plug-in's own streams: a string with a position, and a file that reads and
// writes nothing when it cannot be opened (short reads leave values at their defaults).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "zk/shared/streams.h"

namespace zk::tabrix {

// A stream over a byte string it does not own. Writing first cuts the string at the position.
class CUniString : public shared::CUniStream {
 public:
  explicit CUniString(std::string& text) : text_(text) {}
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::size_t position() const { return pos_; }

 private:
  std::string& text_;
  std::size_t pos_ = 0;
};

// A disk file read as a stream. A file that cannot be opened or read moves 0 bytes; files are
// written whole through zk::writeFileAtomic, never through a stream.
class FileStream : public shared::CUniStream {
 public:
  enum class Mode { Read };
  FileStream(const std::filesystem::path& path, Mode mode);
  ~FileStream() override;
  bool isOpen() const { return file_ && file_->isOpen(); }
  // False when the file could not be opened or closed, or a write was tried.
  bool good() const { return good_; }
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  void Close() override;

 private:
  std::unique_ptr<shared::DiskFile> file_;
  bool good_ = true;
};

}  // namespace zk::tabrix
