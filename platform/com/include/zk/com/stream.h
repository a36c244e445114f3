#pragma once
// IStream with the usual slot order, and two streams of ours: one over memory, one over a file.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "zk/com/unknown.h"

namespace zk::com {

inline constexpr IID IID_ISequentialStream =
    makeGuid(0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D});
inline constexpr IID IID_IStream = makeGuid(0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});

enum : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum : DWORD { STGTY_STREAM = 2 };

struct StatStg {
  DWORD type = STGTY_STREAM;
  std::uint64_t size = 0;
  DWORD mode = 0;
};

class ISequentialStream : public IUnknown {
 public:
  // Reads up to n bytes; *done (optional) gets the count, which is below n only at the end (S_OK).
  virtual HRESULT Read(void* buffer, ULONG n, ULONG* done) = 0;
  virtual HRESULT Write(const void* buffer, ULONG n, ULONG* done) = 0;

 protected:
  ~ISequentialStream() = default;
};

class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t n, DWORD type) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t n, DWORD type) = 0;
  virtual HRESULT Stat(StatStg* out, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;

 protected:
  ~IStream() = default;
};

// What both streams of ours share: one count, the interfaces answered, copying, no region locks.
class StreamBase : public IStream {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) override;
  HRESULT Revert() override;
  HRESULT LockRegion(std::uint64_t offset, std::uint64_t n, DWORD type) override;
  HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t n, DWORD type) override;

 protected:
  StreamBase() = default;
  virtual ~StreamBase() = default;

 private:
  std::atomic<std::int32_t> refs_{1};
};

// A growable stream over a byte vector. Writes beyond maxSize fail with STG_E_MEDIUMFULL.
class MemoryStream final : public StreamBase {
 public:
  // New stream with a count of 1.
  static MemoryStream* create(std::vector<std::uint8_t> initial = {}, std::uint64_t maxSize = 64ull << 20);

  HRESULT Read(void* buffer, ULONG n, ULONG* done) override;
  HRESULT Write(const void* buffer, ULONG n, ULONG* done) override;
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Stat(StatStg* out, DWORD flags) override;
  HRESULT Clone(IStream** out) override;

  const std::vector<std::uint8_t>& data() const { return data_; }
  std::uint64_t position() const { return pos_; }

 private:
  MemoryStream(std::vector<std::uint8_t> initial, std::uint64_t maxSize);
  ~MemoryStream() override = default;

  std::vector<std::uint8_t> data_;
  std::uint64_t pos_ = 0;
  std::uint64_t max_;
};

// A stream over a file opened for reading or for (truncating) writing.
class FileStream final : public StreamBase {
 public:
  enum class Mode { Read, Write, ReadWrite };
  // New stream with a count of 1, or the failure in *result (STG_E_FILENOTFOUND, STG_E_ACCESSDENIED).
  static FileStream* open(const std::filesystem::path& path, Mode mode, HRESULT* result = nullptr);

  HRESULT Read(void* buffer, ULONG n, ULONG* done) override;
  HRESULT Write(const void* buffer, ULONG n, ULONG* done) override;
  HRESULT Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) override;
  HRESULT SetSize(std::uint64_t size) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Stat(StatStg* out, DWORD flags) override;
  HRESULT Clone(IStream** out) override;

 private:
  explicit FileStream(int fd, Mode mode) : fd_(fd), mode_(mode) {}
  ~FileStream() override;

  int fd_;
  Mode mode_;
};

// Copies through a bounded buffer; shared by both streams' CopyTo.
HRESULT copyStream(IStream* from, IStream* to, std::uint64_t n, std::uint64_t* read, std::uint64_t* written);

}  // namespace zk::com
