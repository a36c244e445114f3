#pragma once
// The accompaniment plug-in's byte streams: the shared stream family (whose short reads give zeros
// through the operators and raise the stream's failed flag), plus an archive over a buffered file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "zk/shared/registry_stream.h"
#include "zk/shared/streams.h"

namespace zk::accomp {

using shared::CUniFile;
using shared::CUniIStream;
using shared::CUniRegistry;
using shared::CUniStream;
using ByteArrayStream = shared::CUniBytes;

inline bool StreamFailed(const CUniStream& s) { return s.failed(); }
inline void MarkStreamFailed(CUniStream& s) { s.setFailed(); }
inline bool ReadExact(CUniStream& s, void* buffer, std::int32_t n) { return shared::readExact(s, buffer, n); }
// How many bytes are left to read, when the stream knows; -1 when it cannot tell.
inline std::int64_t StreamRemaining(const CUniStream& s) { return s.remaining(); }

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

class CUniArchive : public CUniStream {
 public:
  explicit CUniArchive(Archive* archive) : archive_(archive) {}
  void Close() override;
  Archive* archive() const { return archive_; }
  // Bytes left in a loading archive; -1 for one storing.
  std::int64_t remaining() const override;

 protected:
  std::int32_t doWrite(const void* data, std::int32_t n) override;  // n (the archive throws)
  std::int32_t doRead(void* buffer, std::int32_t n) override;

 private:
  Archive* archive_;
};

}  // namespace zk::accomp
