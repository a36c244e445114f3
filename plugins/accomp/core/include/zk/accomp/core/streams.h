#pragma once
// The accompaniment plug-in's byte streams: the shared counting base and adapters, plus an
// archive over a buffered file, a byte array, and the integer operators its formats use.
// Every adapter of this plug-in keeps a failed flag: a short read sets it and yields zeros.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "zk/shared/registry_stream.h"
#include "zk/shared/streams.h"

namespace zk::accomp {

using shared::CUniStream;

// A flag a stream raises when a read came short; it stays up until cleared.
class StreamFailure {
 public:
  virtual ~StreamFailure() = default;
  bool failed() const { return failed_; }
  void setFailed() { failed_ = true; }
  void clearFailed() { failed_ = false; }

 private:
  bool failed_ = false;
};

// The flag of a stream of this plug-in; a plain counting stream never fails.
bool StreamFailed(const CUniStream& s);
void MarkStreamFailed(CUniStream& s);

// Exactly n bytes; on a short read the buffer is zeroed, the flag is set and false answered.
bool ReadExact(CUniStream& s, void* buffer, std::int32_t n);

// Little-endian integers. A short read gives 0 and sets the stream's flag.
CUniStream& operator<<(CUniStream& s, std::int32_t v);
CUniStream& operator<<(CUniStream& s, std::int16_t v);
CUniStream& operator>>(CUniStream& s, std::int32_t& v);
CUniStream& operator>>(CUniStream& s, std::int16_t& v);

// A file with a 4096-byte buffer, opened for storing (written in full to a temporary file beside
// the target and renamed over it by Close) or for loading. Failures throw zk::FileError.
class Archive {
 public:
  enum class Mode { Store, Load };
  static constexpr std::size_t kBufferSize = 4096;

  // Store: nothing touches the target until Close. Load: throws when the file cannot be opened.
  Archive(const std::filesystem::path& path, Mode mode);
  ~Archive();  // an archive not closed drops what it stored
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  Mode mode() const { return mode_; }
  void Write(const void* data, std::size_t n);
  // Answers the bytes read (fewer only at the end of the file).
  std::size_t Read(void* buffer, std::size_t n);
  // Store: flushes and renames into place. Idempotent.
  void Close();
  // Size of a loading archive's file.
  std::uint64_t fileSize() const { return size_; }
  std::uint64_t remaining() const { return size_ > consumed_ ? size_ - consumed_ : 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Mode mode_;
  std::uint64_t size_ = 0;
  std::uint64_t consumed_ = 0;
};

class CUniArchive : public CUniStream, public StreamFailure {
 public:
  explicit CUniArchive(Archive* archive) : archive_(archive) {}
  std::int32_t Write(const void* data, std::int32_t n) override;  // n (the archive throws)
  std::int32_t Read(void* buffer, std::int32_t n) override;
  void Close() override;
  Archive* archive() const { return archive_; }

 private:
  Archive* archive_;
};

// Over a byte array it does not own, from position 0. Writing grows the array; reading stops at
// its end and answers the bytes copied.
class ByteArrayStream : public CUniStream, public StreamFailure {
 public:
  explicit ByteArrayStream(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::int32_t Write(const void* data, std::int32_t n) override;
  std::int32_t Read(void* buffer, std::int32_t n) override;
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

class CUniIStream : public shared::CUniIStream, public StreamFailure {
 public:
  using shared::CUniIStream::CUniIStream;
  std::int32_t Read(void* buffer, std::int32_t n) override;
};

class CUniRegistry : public shared::CUniRegistry, public StreamFailure {
 public:
  using shared::CUniRegistry::CUniRegistry;
  std::int32_t Read(void* buffer, std::int32_t n) override;
};

// Over a file object the caller owns: Close closes the file, the destructor leaves it open.
class CUniFile : public shared::CUniFile, public StreamFailure {
 public:
  using shared::CUniFile::CUniFile;
};

// How many bytes are left to read, when the stream knows; -1 when it cannot tell. Readers bound
// stored lengths and counts by it.
std::int64_t StreamRemaining(const CUniStream& s);

}  // namespace zk::accomp
