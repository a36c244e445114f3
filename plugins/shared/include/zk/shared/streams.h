#pragma once
// The plug-ins' byte stream family: a counting base that stores nothing (it measures a saved size),
// adapters over a byte container, a file object, a disk file and a COM stream, and the integer
// readers and writers the stored formats use. Adapters return the bytes really moved and leave the
// base's counters alone. Every stream keeps a failed flag: a read or write that moves fewer bytes
// than asked raises it, and it stays up until cleared.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zk/com/stream.h"

namespace zk::shared {

class CUniStream {
 public:
  CUniStream() = default;
  virtual ~CUniStream() = default;
  CUniStream(const CUniStream&) = delete;
  CUniStream& operator=(const CUniStream&) = delete;

  // Answer the bytes moved (0 for a count of 0 or less).
  std::int32_t Write(const void* buffer, std::int32_t count);
  std::int32_t Read(void* buffer, std::int32_t count);
  virtual void Close() {}

  bool failed() const { return failed_; }
  void setFailed() { failed_ = true; }
  void clearFailed() { failed_ = false; }

  // Bytes left to read when the stream can tell, else -1. Readers bound stored lengths and counts
  // by it.
  virtual std::int64_t remaining() const { return -1; }

  std::int32_t bytesWritten() const { return written_; }
  std::int32_t bytesRead() const { return read_; }

 protected:
  // Base: counts count, stores nothing, answers count (0 for a negative count).
  virtual std::int32_t doWrite(const void* buffer, std::int32_t count);
  // Base: counts count, fills nothing, answers count.
  virtual std::int32_t doRead(void* buffer, std::int32_t count);

 private:
  std::int32_t written_ = 0;
  std::int32_t read_ = 0;
  bool failed_ = false;
};

// Little-endian integers through Write and Read; true when every byte moved. A short read leaves
// the value untouched.
bool writeInt32(CUniStream& s, std::int32_t v);
bool writeInt16(CUniStream& s, std::int16_t v);
bool readInt32(CUniStream& s, std::int32_t& v);
bool readInt16(CUniStream& s, std::int16_t& v);

// Exactly n bytes; on a short read the buffer is zeroed and false answered.
bool readExact(CUniStream& s, void* buffer, std::int32_t n);

// The same integers as operators, for formats that read on after a short read: it gives 0.
CUniStream& operator<<(CUniStream& s, std::int32_t v);
CUniStream& operator<<(CUniStream& s, std::int16_t v);
CUniStream& operator>>(CUniStream& s, std::int32_t& v);
CUniStream& operator>>(CUniStream& s, std::int16_t& v);

// How a write lands in a byte container: over the bytes at the position, or after cutting them.
enum class BufferWrite { Overwrite, CutTail };

// Over a byte container it does not own (std::vector<std::uint8_t> or std::string), from position
// 0. Writing grows the container; reading stops at its end.
template <class Bytes, BufferWrite Mode>
class CUniBuffer final : public CUniStream {
 public:
  explicit CUniBuffer(Bytes& bytes) : bytes_(bytes) {}
  std::size_t position() const { return pos_; }
  std::int64_t remaining() const override {
    return pos_ < bytes_.size() ? static_cast<std::int64_t>(bytes_.size() - pos_) : 0;
  }

 protected:
  std::int32_t doWrite(const void* buffer, std::int32_t count) override;
  std::int32_t doRead(void* buffer, std::int32_t count) override;

 private:
  Bytes& bytes_;
  std::size_t pos_ = 0;
};

using CUniBytes = CUniBuffer<std::vector<std::uint8_t>, BufferWrite::Overwrite>;
using CUniString = CUniBuffer<std::string, BufferWrite::CutTail>;
extern template class CUniBuffer<std::vector<std::uint8_t>, BufferWrite::Overwrite>;
extern template class CUniBuffer<std::string, BufferWrite::CutTail>;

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
  // The size of the file opened, whatever its path names now. Throws zk::FileError.
  std::uint64_t size() const;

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
  void Close() override;
  File* file() const { return file_; }

 protected:
  std::int32_t doWrite(const void* buffer, std::int32_t count) override;
  std::int32_t doRead(void* buffer, std::int32_t count) override;

 private:
  File* file_;
};

// A disk file the stream opens for reading and owns. A file that cannot be opened or read moves 0
// bytes and fails the stream; nothing throws. Writing is refused (files are written whole through
// zk::writeFileAtomic).
class CUniDiskFile final : public CUniStream {
 public:
  explicit CUniDiskFile(const std::filesystem::path& path);
  ~CUniDiskFile() override;
  bool isOpen() const { return file_ && file_->isOpen(); }
  void Close() override;
  std::int64_t remaining() const override;

 protected:
  std::int32_t doWrite(const void* buffer, std::int32_t count) override;
  std::int32_t doRead(void* buffer, std::int32_t count) override;

 private:
  std::unique_ptr<DiskFile> file_;
  std::uint64_t size_ = 0;
  std::uint64_t consumed_ = 0;
};

// Over a COM stream; holds no reference of its own. A read asks again after a partial answer until
// the count is met, the stream answers nothing or fails.
class CUniIStream : public CUniStream {
 public:
  explicit CUniIStream(com::IStream* stream) : stream_(stream) {}
  com::IStream* stream() const { return stream_; }
  // The code of the COM stream's last failed call, S_OK while none failed.
  com::HRESULT lastError() const { return lastError_; }

 protected:
  std::int32_t doWrite(const void* buffer, std::int32_t count) override;
  std::int32_t doRead(void* buffer, std::int32_t count) override;

 private:
  com::IStream* stream_;
  com::HRESULT lastError_ = com::S_OK;
};

}  // namespace zk::shared
