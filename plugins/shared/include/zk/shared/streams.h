#pragma once
// The plug-ins' byte stream: a counting base that stores nothing (it measures a saved size), and
// adapters over a file object and a COM stream. Adapters return the bytes really moved and leave
// the base's counters alone.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "zk/com/stream.h"

namespace zk::shared {

class CUniStream {
 public:
  CUniStream() = default;
  virtual ~CUniStream() = default;
  CUniStream(const CUniStream&) = delete;
  CUniStream& operator=(const CUniStream&) = delete;

  // Base: counts count, stores nothing, answers count (0 for a negative count).
  virtual std::int32_t Write(const void* buffer, std::int32_t count);
  // Base: counts count, fills nothing, answers count.
  virtual std::int32_t Read(void* buffer, std::int32_t count);
  virtual void Close() {}

  std::int32_t bytesWritten() const { return written_; }
  std::int32_t bytesRead() const { return read_; }

 private:
  std::int32_t written_ = 0;
  std::int32_t read_ = 0;
};

// Little-endian integers through Write and Read; true when every byte moved. A short read leaves
// the value untouched.
bool writeInt32(CUniStream& s, std::int32_t v);
bool writeInt16(CUniStream& s, std::int16_t v);
bool readInt32(CUniStream& s, std::int32_t& v);
bool readInt16(CUniStream& s, std::int16_t& v);

// A file object a CUniFile wraps: a disk file or a growable memory file. Failures of a disk file
// throw zk::FileError; reads answer the bytes that came (fewer only at the end).
class File {
 public:
  virtual ~File() = default;
  virtual std::size_t read(void* buffer, std::size_t n) = 0;
  virtual void write(const void* buffer, std::size_t n) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
};

// A disk file opened for reading. Files are written whole through zk::writeFileAtomic, so a
// crash or a second writer never leaves a half-written file; write() throws.
class DiskFile final : public File {
 public:
  enum class Mode { Read };
  DiskFile() = default;
  explicit DiskFile(const std::filesystem::path& path, Mode mode = Mode::Read) { open(path, mode); }
  ~DiskFile() override;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  // Throws zk::FileError when the file cannot be opened.
  void open(const std::filesystem::path& path, Mode mode = Mode::Read);
  std::size_t read(void* buffer, std::size_t n) override;
  void write(const void* buffer, std::size_t n) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Bytes in memory with a read/write position; writing past the end grows it.
class MemoryFile final : public File {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

  std::size_t read(void* buffer, std::size_t n) override;
  void write(const void* buffer, std::size_t n) override;
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }

  const std::vector<std::uint8_t>& data() const { return data_; }
  std::size_t size() const { return data_.size(); }
  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  // Cuts the data at n bytes (the position follows when it was beyond).
  void truncate(std::size_t n);
  std::vector<std::uint8_t> take();

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool open_ = true;
};

// Over a file object it does not own: destroying the stream leaves the file open.
class CUniFile : public CUniStream {
 public:
  explicit CUniFile(File* file) : file_(file) {}
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  void Close() override;
  File* file() const { return file_; }

 private:
  File* file_;
};

// Over a COM stream; holds no reference of its own.
class CUniIStream : public CUniStream {
 public:
  explicit CUniIStream(com::IStream* stream) : stream_(stream) {}
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Read(void* buffer, std::int32_t count) override;
  com::IStream* stream() const { return stream_; }

 private:
  com::IStream* stream_;
};

}  // namespace zk::shared
