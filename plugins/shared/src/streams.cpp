/*
 * Moves bytes through one counted interface onto memory buffers, files or COM streams. Write and
 * Read turn away counts of zero or less, hand over to the doWrite or doRead of the concrete
 * stream, and set a failed flag when fewer bytes moved than asked. The integer helpers sit on top
 * and use little-endian order. DiskFile and MemoryFile sit below and throw FileError; CUniDiskFile
 * turns those exceptions into short counts and the failed flag, while CUniFile lets them through.
 */
#include "zk/shared/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>
#include <utility>

#include "zk/bytes.h"
#include "zk/files.h"

namespace zk::shared {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The counters saturate rather than wrap.
std::int32_t addSaturated(std::int32_t total, std::int32_t n) { return n > kMax - total ? kMax : total + n; }

std::string errnoText() { return std::strerror(errno); }

}  // namespace

// Neither Write nor Read clears failed_, so a caller can run a series of transfers and test once
// at the end. A count of zero or less is no failure.
std::int32_t CUniStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::int32_t put = doWrite(buffer, count);
  if (put < count) failed_ = true;
  return put;
}

std::int32_t CUniStream::Read(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::int32_t got = doRead(buffer, count);
  if (got < count) failed_ = true;
  return got;
}

// The base stream stores nothing and only counts, so writing to it measures how large the output
// would be.
std::int32_t CUniStream::doWrite(const void*, std::int32_t count) {
  if (count <= 0) return 0;
  written_ = addSaturated(written_, count);
  return count;
}

// Claims a full read but leaves the buffer untouched; the integer readers zero their arrays first,
// so they yield 0 here.
std::int32_t CUniStream::doRead(void*, std::int32_t count) {
  if (count <= 0) return 0;
  read_ = addSaturated(read_, count);
  return count;
}

bool writeInt32(CUniStream& s, std::int32_t v) {
  std::uint8_t b[4];
  store_u32le(b, static_cast<std::uint32_t>(v));
  return s.Write(b, 4) == 4;
}

bool writeInt16(CUniStream& s, std::int16_t v) {
  std::uint8_t b[2];
  store_u16le(b, static_cast<std::uint16_t>(v));
  return s.Write(b, 2) == 2;
}

// On a short read v keeps its old value, unlike operator>>, which sets it to 0.
bool readInt32(CUniStream& s, std::int32_t& v) {
  std::uint8_t b[4] = {};
  if (s.Read(b, 4) != 4) return false;
  v = static_cast<std::int32_t>(load_u32le(b));
  return true;
}

bool readInt16(CUniStream& s, std::int16_t& v) {
  std::uint8_t b[2] = {};
  if (s.Read(b, 2) != 2) return false;
  v = static_cast<std::int16_t>(load_u16le(b));
  return true;
}

// A short read wipes the whole buffer, including the bytes that did arrive, so the caller never
// sees half a value.
bool readExact(CUniStream& s, void* buffer, std::int32_t n) {
  if (n <= 0) return true;
  if (s.Read(buffer, n) == n) return true;
  std::memset(buffer, 0, static_cast<std::size_t>(n));
  return false;
}

// The result is dropped to allow chaining; a short write still shows in the stream's failed flag.
CUniStream& operator<<(CUniStream& s, std::int32_t v) {
  writeInt32(s, v);
  return s;
}

CUniStream& operator<<(CUniStream& s, std::int16_t v) {
  writeInt16(s, v);
  return s;
}

CUniStream& operator>>(CUniStream& s, std::int32_t& v) {
  std::uint8_t b[4] = {};
  readExact(s, b, 4);
  v = static_cast<std::int32_t>(load_u32le(b));
  return s;
}

CUniStream& operator>>(CUniStream& s, std::int16_t& v) {
  std::uint8_t b[2] = {};
  readExact(s, b, 2);
  v = static_cast<std::int16_t>(load_u16le(b));
  return s;
}

// ---- byte container

template <class Bytes, BufferWrite Mode>
std::int32_t CUniBuffer<Bytes, Mode>::doWrite(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  if constexpr (Mode == BufferWrite::CutTail) {
    // CutTail drops what lies after the position before writing: with 10 bytes, position 4 and 2
    // bytes written, 6 remain, where Overwrite would leave 10.
    if (pos_ < bytes_.size()) bytes_.resize(pos_);
  }
  const std::size_t end = pos_ + static_cast<std::size_t>(count);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ = end;
  return count;
}

template <class Bytes, BufferWrite Mode>
std::int32_t CUniBuffer<Bytes, Mode>::doRead(void* buffer, std::int32_t count) {
  // The position test also keeps the subtraction below from wrapping when pos_ lies past the end.
  if (count <= 0 || pos_ >= bytes_.size()) return 0;
  const std::size_t take = std::min(static_cast<std::size_t>(count), bytes_.size() - pos_);
  std::memcpy(buffer, bytes_.data() + pos_, take);
  pos_ += take;
  return static_cast<std::int32_t>(take);
}

// The member templates are defined in this source file, so other sources can link only against the
// variants instantiated here.
template class CUniBuffer<std::vector<std::uint8_t>, BufferWrite::Overwrite>;
template class CUniBuffer<std::string, BufferWrite::CutTail>;

// ---- disk file

DiskFile::~DiskFile() {
  // Calls the system directly because close() can throw, and an exception leaving a destructor
  // would end the program.
  if (fd_ >= 0) ::close(fd_);
}

void DiskFile::open(const std::filesystem::path& path, Mode) {
  // An earlier file is closed first; if that throws, the new one is not opened.
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, "Cannot open file (" + errnoText() + ")");
  fd_ = fd;
  path_ = path;
}

std::size_t DiskFile::read(void* buffer, std::size_t n) {
  if (fd_ < 0) throw FileError(path_, "Cannot read a closed file");
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  // The system may deliver less than asked, so reading goes on until n bytes or the end of the
  // file. A short result therefore means the end was reached.
  while (done < n) {
    ssize_t r = ::read(fd_, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw FileError(path_, "Cannot read (" + errnoText() + ")");
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return done;
}

std::uint64_t DiskFile::size() const {
  if (fd_ < 0) throw FileError(path_, "Cannot measure a closed file");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw FileError(path_, "Cannot measure (" + errnoText() + ")");
  return static_cast<std::uint64_t>(st.st_size);
}

void DiskFile::write(const void*, std::size_t) { throw FileError(path_, "Cannot write a file opened for reading"); }

void DiskFile::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  // Cleared before the system call, so that after a throw the destructor does not close the same
  // number again, which might by then belong to another file.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileError(path_, "Cannot close (" + errnoText() + ")");
}

// ---- memory file

std::size_t MemoryFile::read(void* buffer, std::size_t n) {
  if (!open_ || pos_ >= data_.size()) return 0;
  std::size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

void MemoryFile::write(const void* buffer, std::size_t n) {
  if (!open_) throw FileError({}, "Cannot write a closed memory file");
  if (n == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  // Splits the data at the current end: with size 10, position 8 and n = 5, 2 bytes overwrite and
  // 3 are appended. This relies on pos_ never exceeding the size.
  const std::size_t inside = std::min(n, data_.size() - pos_);
  if (inside) std::memcpy(data_.data() + pos_, p, inside);
  data_.insert(data_.end(), p + inside, p + n);
  pos_ += n;
}

void MemoryFile::truncate(std::size_t n) {
  if (n < data_.size()) data_.resize(n);
  // Pulls the position back to the new end, which write() needs for its subtraction.
  if (pos_ > data_.size()) pos_ = data_.size();
}

std::vector<std::uint8_t> MemoryFile::take() {
  pos_ = 0;
  return std::exchange(data_, {});
}

// ---- adapters

std::int32_t CUniFile::doWrite(const void* buffer, std::int32_t count) {
  if (!file_ || count <= 0) return 0;
  file_->write(buffer, static_cast<std::size_t>(count));
  return count;
}

std::int32_t CUniFile::doRead(void* buffer, std::int32_t count) {
  if (!file_ || count <= 0) return 0;
  return static_cast<std::int32_t>(file_->read(buffer, static_cast<std::size_t>(count)));
}

void CUniFile::Close() {
  if (file_) file_->close();
}

CUniDiskFile::CUniDiskFile(const std::filesystem::path& path) {
  // No exception leaves the constructor: a file that cannot be opened or measured leaves file_
  // empty and the failed flag set.
  try {
    file_ = std::make_unique<DiskFile>(path);
    size_ = file_->size();
  } catch (...) {
    file_.reset();
    setFailed();
  }
}

CUniDiskFile::~CUniDiskFile() { Close(); }

// Writing always moves nothing, so Write flags a failure for a positive count.
std::int32_t CUniDiskFile::doWrite(const void*, std::int32_t) { return 0; }

std::int32_t CUniDiskFile::doRead(void* buffer, std::int32_t count) {
  if (!isOpen() || count <= 0) return 0;
  try {
    const std::size_t got = file_->read(buffer, static_cast<std::size_t>(count));
    // Reached only when the read did not throw; after an exception consumed_ stays as it was and
    // the caller gets 0.
    consumed_ += got;
    return static_cast<std::int32_t>(got);
  } catch (...) { return 0; }
}

std::int64_t CUniDiskFile::remaining() const {
  if (!isOpen()) return 0;
  // The size was measured once at opening, so a file that grew since could give more than that;
  // the result then stays at 0.
  return static_cast<std::int64_t>(size_ > consumed_ ? size_ - consumed_ : 0);
}

void CUniDiskFile::Close() {
  if (!isOpen()) return;
  try {
    file_->close();
  } catch (...) { setFailed(); }
}

namespace {

// Marks a count the stream never filled in; no request can reach it, since asked fits in 31 bits.
constexpr com::ULONG kUnset = std::numeric_limits<com::ULONG>::max();

// What a COM stream reports moved: its own count, else all on success and nothing on failure.
std::int32_t movedCount(com::HRESULT hr, com::ULONG done, std::int32_t asked) {
  if (done == kUnset) return com::SUCCEEDED(hr) ? asked : 0;
  // A reported count above the request is cut to it, so 12 for asked = 8 gives 8 and doRead cannot
  // step past its buffer.
  return done > static_cast<com::ULONG>(asked) ? asked : static_cast<std::int32_t>(done);
}

}  // namespace

std::int32_t CUniIStream::doWrite(const void* buffer, std::int32_t count) {
  if (!stream_ || count <= 0) return 0;
  com::ULONG done = kUnset;
  const com::HRESULT hr = stream_->Write(buffer, static_cast<com::ULONG>(count), &done);
  if (com::FAILED(hr)) lastError_ = hr;
  return movedCount(hr, done, count);
}

std::int32_t CUniIStream::doRead(void* buffer, std::int32_t count) {
  if (!stream_ || count <= 0) return 0;
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::int32_t got = 0;
  while (got < count) {
    const std::int32_t ask = count - got;
    com::ULONG done = kUnset;
    const com::HRESULT hr = stream_->Read(p + got, static_cast<com::ULONG>(ask), &done);
    const std::int32_t moved = movedCount(hr, done, ask);
    // Added before the failure test, so bytes delivered along with an error still count.
    got += moved;
    if (com::FAILED(hr)) lastError_ = hr;
    if (com::FAILED(hr) || moved == 0) break;
  }
  return got;
}

}  // namespace zk::shared
