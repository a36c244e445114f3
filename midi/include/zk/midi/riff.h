#pragma once
// A bounded walker over RIFF files: descends into chunks by name, never past the end of the
// enclosing chunk or of the file.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zk::midi {

class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::filesystem::path& p) : std::runtime_error("Unable to open " + p.string()) {}
};
class EFCreateError : public std::runtime_error {
 public:
  explicit EFCreateError(const std::filesystem::path& p) : std::runtime_error("Unable to create " + p.string()) {}
};

// File modes: creation, or access bits combined with sharing bits (sharing is advisory here).
inline constexpr std::uint16_t fmCreate = 0xFFFF;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

// Descend flags.
inline constexpr std::uint32_t kFindChunk = 0x0010;
inline constexpr std::uint32_t kFindRiff = 0x0020;
inline constexpr std::uint32_t kFindList = 0x0040;

class TRiffChunkInfo {
 public:
  // name: four characters or empty, else std::runtime_error "RIFF Chunk ID must be four characters long".
  explicit TRiffChunkInfo(std::string_view name);

  std::string Name;
  std::uint32_t Id = 0;        // chunk identifier (four characters, little-endian)
  std::uint32_t Size = 0;      // data size
  std::uint32_t FormType = 0;  // RIFF and LIST chunks
  std::uint64_t DataOffset = 0;
  std::uint32_t Flags = 0;
};

class TRiffStream {
 public:
  // Throws EFCreateError (mode fmCreate) or EFOpenError.
  TRiffStream(const std::filesystem::path& fileName, std::uint16_t mode);
  virtual ~TRiffStream();
  TRiffStream(const TRiffStream&) = delete;
  TRiffStream& operator=(const TRiffStream&) = delete;

  // Bytes transferred; an error counts as 0.
  std::size_t Read(void* buffer, std::size_t count);
  std::size_t Write(const void* buffer, std::size_t count);
  // origin 1 = current, 2 = end, anything else = beginning. Returns the new position.
  std::int64_t Seek(std::int64_t offset, int origin);

  // Enters the next chunk called name (kFindRiff / kFindList: a RIFF / LIST chunk of that form type;
  // kFindChunk: a chunk with that identifier; no flag: the next chunk) inside the chunk entered last,
  // or inside the file. Leaves the position at the chunk's data (after the form type).
  // Throws std::runtime_error "Unable to descend into <name>".
  const TRiffChunkInfo& Descend(std::string_view name, std::uint32_t flags);
  // The chunk entered last, or nullptr.
  const TRiffChunkInfo* Current() const { return chunks_.empty() ? nullptr : chunks_.back().get(); }

 private:
  int fd_ = -1;
  std::vector<std::unique_ptr<TRiffChunkInfo>> chunks_;
};

// The name under which the MIDI data opens RIFF files.
class TRiffFileStream : public TRiffStream {
 public:
  using TRiffStream::TRiffStream;
};

}  // namespace zk::midi
