/*
 * Implements the two streams and the reference counting, interface lookup and copying they share.
 * Both follow one pattern: the optional count is zeroed first, arguments are checked next, and the
 * count is then set to what was really moved, so callers can rely on it after a failure too.
 * MemoryStream keeps its own position beside a vector, while FileStream leaves the position to the
 * kernel's descriptor. Seeks in both go through seekTarget and copies through copyStream, which
 * only uses the IStream interface and so works between any two streams.
 */
#include "zk/com/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace zk::com {

namespace {

// New position from a seek request, or nullopt when it would fall before 0 or overflow.
bool seekTarget(std::uint64_t current, std::uint64_t size, std::int64_t move, DWORD origin, std::uint64_t& result) {
  std::int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(current); break;
    case STREAM_SEEK_END: base = static_cast<std::int64_t>(size); break;
    default: return false;
  }
  // The builtin catches signed overflow, which would otherwise be undefined. With size 6, a move
  // of -2 from the end gives 4; a move of -7 gives -1 and is refused. Positions past the end are
  // allowed.
  std::int64_t target;
  if (__builtin_add_overflow(base, move, &target) || target < 0) return false;
  result = static_cast<std::uint64_t>(target);
  return true;
}

}  // namespace

HRESULT copyStream(IStream* from, IStream* to, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) {
  if (!to) return STG_E_INVALIDPOINTER;
  std::uint8_t buf[8192];
  std::uint64_t totalRead = 0, totalWritten = 0;
  HRESULT result = S_OK;
  while (totalRead < n) {
    // Caps each round at the buffer size: n = 10000 asks for 8192 bytes, then 1808.
    ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(sizeof buf, n - totalRead));
    ULONG got = 0;
    result = from->Read(buf, want, &got);
    // Zero bytes read means the source has ended, which is a success even when fewer than n bytes
    // were copied.
    if (FAILED(result) || got == 0) break;
    // Counted before the write, so after a failed write the read total can exceed the written one;
    // the source position has already moved on.
    totalRead += got;
    ULONG put = 0;
    result = to->Write(buf, got, &put);
    totalWritten += put;
    if (FAILED(result)) break;
    // A target may report success yet take fewer bytes; stopping here keeps the rest of the block
    // from being silently lost.
    if (put < got) {
      result = STG_E_MEDIUMFULL;
      break;
    }
  }
  if (read) *read = totalRead;
  if (written) *written = totalWritten;
  return FAILED(result) ? result : S_OK;
}

// ---- StreamBase

HRESULT StreamBase::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
    *out = static_cast<IStream*>(this);
    // The caller receives its own reference and must balance it with Release.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG StreamBase::AddRef() { return static_cast<ULONG>(InterlockedIncrement(refs_)); }

ULONG StreamBase::Release() {
  // The result is kept in a local because refs_ no longer exists after the delete. Only the caller
  // that brings the count to zero deletes.
  std::int32_t n = InterlockedDecrement(refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT StreamBase::CopyTo(IStream* target, std::uint64_t n, std::uint64_t* read, std::uint64_t* written) {
  return copyStream(this, target, n, read, written);
}
// Writes go straight to the vector or the descriptor, so no pending changes are held here to
// discard.
HRESULT StreamBase::Revert() { return S_OK; }
HRESULT StreamBase::LockRegion(std::uint64_t, std::uint64_t, DWORD) { return STG_E_INVALIDFUNCTION; }
HRESULT StreamBase::UnlockRegion(std::uint64_t, std::uint64_t, DWORD) { return STG_E_INVALIDFUNCTION; }

// ---- MemoryStream

MemoryStream::MemoryStream(std::vector<std::uint8_t> initial, std::uint64_t maxSize)
    : data_(std::move(initial)), max_(maxSize) {}

MemoryStream* MemoryStream::create(std::vector<std::uint8_t> initial, std::uint64_t maxSize) {
  // Returns null when the object itself cannot be allocated; otherwise the caller owns the initial
  // reference.
  return new (std::nothrow) MemoryStream(std::move(initial), maxSize);
}

HRESULT MemoryStream::Read(void* buffer, ULONG n, ULONG* done) {
  if (done) *done = 0;
  if (!buffer && n) return STG_E_INVALIDPOINTER;
  // A seek or a shrinking SetSize can leave pos_ beyond the data; the test keeps the unsigned
  // subtraction from wrapping and makes such a read return 0 bytes.
  std::uint64_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
  ULONG k = static_cast<ULONG>(std::min<std::uint64_t>(avail, n));
  if (k) std::memcpy(buffer, data_.data() + pos_, k);
  pos_ += k;
  if (done) *done = k;
  return S_OK;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG n, ULONG* done) {
  if (done) *done = 0;
  if (!buffer && n) return STG_E_INVALIDPOINTER;
  if (n == 0) return S_OK;
  // Testing pos_ first keeps max_ - pos_ from wrapping, and comparing against the difference
  // avoids overflow in pos_ + n. With a limit of 8 and position 6, writing 3 bytes fails because 3
  // > 2, and nothing is stored.
  if (pos_ > max_ || n > max_ - pos_) return STG_E_MEDIUMFULL;
  std::uint64_t end = pos_ + n;
  try {
    // Writing past the end fills the gap with zeros: size 4, position 6 and 2 bytes give size 8
    // with bytes 4 and 5 zero.
    if (end > data_.size()) data_.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) { return STG_E_MEDIUMFULL; }
  std::memcpy(data_.data() + pos_, buffer, n);
  pos_ = end;
  if (done) *done = n;
  return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) {
  std::uint64_t target;
  // Checked ahead of seekTarget so that an unknown origin gets a different error from a bad
  // position. A failed seek leaves pos_ as it was.
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  if (!seekTarget(pos_, data_.size(), move, origin, target)) return STG_E_SEEKERROR;
  pos_ = target;
  if (newPosition) *newPosition = pos_;
  return S_OK;
}

HRESULT MemoryStream::SetSize(std::uint64_t size) {
  if (size > max_) return STG_E_MEDIUMFULL;
  try {
    // Growth adds zero bytes. The position stays put even when the data shrinks below it.
    data_.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) { return STG_E_MEDIUMFULL; }
  return S_OK;
}

HRESULT MemoryStream::Commit(DWORD) { return S_OK; }

HRESULT MemoryStream::Stat(StatStg* out, DWORD) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = StatStg{};
  out->size = data_.size();
  return S_OK;
}

HRESULT MemoryStream::Clone(IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  MemoryStream* c = nullptr;
  try {
    // Copying data_ into the argument can throw, while create itself returns null on failure; both
    // end as E_OUTOFMEMORY. The clone has its own bytes and position, so later writes to one
    // stream do not show in the other.
    c = create(data_, max_);
  } catch (const std::bad_alloc&) {}
  if (!c) return E_OUTOFMEMORY;
  c->pos_ = pos_;
  *out = c;
  return S_OK;
}

// ---- FileStream

FileStream* FileStream::open(const std::filesystem::path& path, Mode mode, HRESULT* result) {
  int flags = O_CLOEXEC;
  // Read needs an existing file, Write empties or creates it, and ReadWrite creates it if needed
  // but keeps existing content.
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    // errno is read before any other call can change it. Every failure except a missing file is
    // reported as access denied.
    if (result) *result = (errno == ENOENT) ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
    return nullptr;
  }
  // From here the object owns the descriptor and its destructor closes it; if allocation fails
  // there is no owner, so it is closed by hand.
  FileStream* s = new (std::nothrow) FileStream(fd, mode);
  if (!s) {
    ::close(fd);
    if (result) *result = E_OUTOFMEMORY;
    return nullptr;
  }
  if (result) *result = S_OK;
  return s;
}

FileStream::~FileStream() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT FileStream::Read(void* buffer, ULONG n, ULONG* done) {
  if (done) *done = 0;
  if (!buffer && n) return STG_E_INVALIDPOINTER;
  // The mode is tested before the length, so even a read of 0 bytes is refused on a write-only
  // stream.
  if (mode_ == Mode::Write) return STG_E_ACCESSDENIED;
  ULONG total = 0;
  auto* p = static_cast<std::uint8_t*>(buffer);
  // read may return less than asked before the end of the file, so the loop continues until n
  // bytes or a 0 result. An interrupted call is simply repeated.
  while (total < n) {
    ssize_t r = ::read(fd_, p + total, n - total);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return STG_E_READFAULT;
    }
    if (r == 0) break;
    total += static_cast<ULONG>(r);
  }
  if (done) *done = total;
  return S_OK;
}

HRESULT FileStream::Write(const void* buffer, ULONG n, ULONG* done) {
  if (done) *done = 0;
  if (!buffer && n) return STG_E_INVALIDPOINTER;
  if (mode_ == Mode::Read) return STG_E_ACCESSDENIED;
  ULONG total = 0;
  auto* p = static_cast<const std::uint8_t*>(buffer);
  // Partial writes continue from where they stopped; on an error *done tells how many bytes had
  // already gone out.
  while (total < n) {
    ssize_t r = ::write(fd_, p + total, n - total);
    if (r < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    total += static_cast<ULONG>(r);
  }
  if (done) *done = total;
  return S_OK;
}

HRESULT FileStream::Seek(std::int64_t move, DWORD origin, std::uint64_t* newPosition) {
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return STG_E_SEEKERROR;
  // Moving by 0 only queries the current position; it fails on descriptors that cannot seek, such
  // as pipes.
  off_t cur = ::lseek(fd_, 0, SEEK_CUR);
  if (cur < 0) return STG_E_SEEKERROR;
  std::uint64_t target;
  // The target is worked out here rather than by lseek so that the rules match MemoryStream. The
  // second test reads target only after seekTarget has set it, and guards the cast to off_t below.
  if (!seekTarget(std::uint64_t(cur), std::uint64_t(st.st_size), move, origin, target) ||
      target > std::uint64_t(std::numeric_limits<off_t>::max()))
    return STG_E_SEEKERROR;
  if (::lseek(fd_, off_t(target), SEEK_SET) < 0) return STG_E_SEEKERROR;
  if (newPosition) *newPosition = target;
  return S_OK;
}

HRESULT FileStream::SetSize(std::uint64_t size) {
  if (mode_ == Mode::Read) return STG_E_ACCESSDENIED;
  // The range test comes first because a larger value would not fit the signed off_t. The file
  // position is not moved.
  if (size > std::uint64_t(std::numeric_limits<off_t>::max()) || ::ftruncate(fd_, off_t(size)) != 0)
    return STG_E_MEDIUMFULL;
  return S_OK;
}

HRESULT FileStream::Commit(DWORD) {
  // fsync waits until the system has written the data out; a read-only stream has nothing to
  // flush.
  if (mode_ != Mode::Read && ::fsync(fd_) != 0) return STG_E_WRITEFAULT;
  return S_OK;
}

HRESULT FileStream::Stat(StatStg* out, DWORD) {
  if (!out) return STG_E_INVALIDPOINTER;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return STG_E_ACCESSDENIED;
  *out = StatStg{};
  out->size = std::uint64_t(st.st_size);
  out->mode = mode_ == Mode::Read ? 0 : (mode_ == Mode::Write ? 1 : 2);
  return S_OK;
}

HRESULT FileStream::Clone(IStream** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

}  // namespace zk::com
