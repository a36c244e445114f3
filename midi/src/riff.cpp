/*
 * Opens a regular file through POSIX calls and finds RIFF chunks in it. Descend searches from the
 * current file position up to the end of the current chunk, or of the file if there is none, then
 * moves the position to the contents of the match and adds it to chunks_. Read, Write and Seek
 * share that position, so they also decide where the next search begins. Opening and searching
 * report failure by exceptions, reading and writing by a count of 0.
 */
#include "zk/midi/riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zk/bytes.h"

namespace zk::midi {

namespace {

std::uint32_t fourcc(std::string_view s) {
  std::uint8_t b[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < 4 && i < s.size(); ++i) b[i] = static_cast<std::uint8_t>(s[i]);
  // The first character lands in the lowest byte, as in ids loaded from the file, so the two
  // compare directly: "data" gives 0x61746164. Short names are filled up with zeros.
  return zk::load_u32le(b);
}

std::string fourccText(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

bool readAt(int fd, std::uint64_t pos, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // pread leaves the file position alone, so a search that finds nothing does not move the
    // stream.
    ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(pos + done));
    if (r < 0 && errno == EINTR) continue;
    // The file ending before n bytes counts as failure too.
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

TRiffChunkInfo::TRiffChunkInfo(std::string_view name) {
  if (!name.empty() && name.size() != 4) throw std::runtime_error("RIFF Chunk ID must be four characters long");
  Name = std::string(name);
  // These two names denote kinds of container and go to FormType; Descend overwrites both fields
  // on a match.
  if (name == "LIST" || name == "RIFF") FormType = fourcc(name);
  else if (!name.empty()) Id = fourcc(name);
}

TRiffStream::TRiffStream(const std::filesystem::path& fileName, std::uint16_t mode) {
  if (mode == fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) throw EFCreateError(fileName);
  } else {
    // Only the low two bits choose the access here; the sharing bits have no effect.
    const int access = (mode & 3) == 1 ? O_WRONLY : (mode & 3) == 2 ? O_RDWR : O_RDONLY;
    // Non-blocking open, so that a FIFO under the name cannot hang the caller; refused below.
    fd_ = ::open(fileName.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw EFOpenError(fileName);
  }
  struct stat st {};
  // Tests the opened descriptor, not the path, so the answer is about this very file. It is closed
  // by hand because the destructor does not run when a constructor throws.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (mode == fmCreate) throw EFCreateError(fileName);
    throw EFOpenError(fileName);
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

TRiffStream::~TRiffStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TRiffStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::read(fd_, out + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    // An error gives 0 even after some bytes have arrived, while a short count means the end of
    // the file; callers compare the result with count.
    if (r < 0) return 0;
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::size_t TRiffStream::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    ssize_t r = ::write(fd_, in + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::int64_t TRiffStream::Seek(std::int64_t offset, int origin) {
  // Any origin other than 1 or 2 counts from the start.
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

const TRiffChunkInfo& TRiffStream::Descend(std::string_view name, std::uint32_t flags) {
  auto info = std::make_unique<TRiffChunkInfo>(name);
  const std::string failure = "Unable to descend into " + std::string(name);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw std::runtime_error(failure);
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t end = fileSize;
  // Keeps the search inside the parent, so chunks that follow it are not taken for its children.
  if (const TRiffChunkInfo* parent = Current()) end = std::min(end, parent->DataOffset + parent->Size);
  const off_t here = ::lseek(fd_, 0, SEEK_CUR);
  if (here < 0) throw std::runtime_error(failure);
  std::uint64_t pos = static_cast<std::uint64_t>(here);
  const std::uint32_t wanted = fourcc(name);

  // Every step moves on by at least the 8 header bytes, and no chunk may reach past the end.
  while (pos + 8 <= end) {
    std::uint8_t head[8];
    if (!readAt(fd_, pos, head, 8)) break;
    const std::uint32_t id = zk::load_u32le(head);
    const std::uint32_t size = zk::load_u32le(head + 4);
    const std::uint64_t data = pos + 8;
    // The loop condition ensures data <= end, so the subtraction cannot wrap.
    if (size > end - data) break;
    const bool container = id == fourcc("RIFF") || id == fourcc("LIST");
    std::uint32_t form = 0;
    if (container) {
      std::uint8_t f[4];
      if (size < 4 || !readAt(fd_, data, f, 4)) break;
      form = zk::load_u32le(f);
    }
    bool match;
    // The first flag that is set decides, in this order; without any, the next chunk matches
    // whatever its id.
    if (flags & kFindRiff) match = id == fourcc("RIFF") && form == wanted;
    else if (flags & kFindList) match = id == fourcc("LIST") && form == wanted;
    else if (flags & kFindChunk) match = id == wanted;
    else match = true;
    if (match) {
      info->Id = id;
      info->Size = size;
      info->FormType = form;
      info->DataOffset = data;
      info->Flags = flags;
      info->Name = fourccText(container ? form : id);
      // In a container the position skips the form type and lands on the first child: for a RIFF
      // chunk at offset 0, DataOffset is 8 and the position 12. Size still includes those four
      // bytes.
      if (::lseek(fd_, static_cast<off_t>(data + (container ? 4 : 0)), SEEK_SET) < 0) break;
      chunks_.push_back(std::move(info));
      return *chunks_.back();
    }
    // Chunks of odd size are followed by a fill byte: with 5 bytes of data at 108, the next header
    // is at 114.
    pos = data + size + (size & 1);
  }
  throw std::runtime_error(failure);
}

}  // namespace zk::midi
