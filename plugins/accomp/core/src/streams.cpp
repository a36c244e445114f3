/*
 * Moves bytes between callers and a file through one fixed-size buffer, in a single direction
 * chosen at construction. Storing collects bytes and hands full buffers to an atomic writer;
 * loading refills the buffer when it runs dry. CUniArchive adapts this to the 32-bit stream
 * interface. A storing archive has to be closed explicitly, because Close() writes the last
 * partial buffer and commits the file.
 */
#include "zk/accomp/core/streams.h"

#include <algorithm>
#include <cstring>

#include "zk/bytes.h"
#include "zk/files.h"

namespace zk::accomp {

// ---- archive

struct Archive::Impl {
  std::unique_ptr<AtomicFileWriter> writer;  // storing
  shared::DiskFile file;                     // loading
  std::vector<std::uint8_t> buffer;
  std::size_t start = 0, end = 0;  // loading: unread bytes of the buffer
  bool closed = false;
};

Archive::Archive(const std::filesystem::path& path, Mode mode) : impl_(std::make_unique<Impl>()), mode_(mode) {
  impl_->buffer.reserve(kBufferSize);
  if (mode == Mode::Store) {
    impl_->writer = std::make_unique<AtomicFileWriter>(path);
  } else {
    impl_->file.open(path, shared::DiskFile::Mode::Read);
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : n;
    // Loading fills the buffer through data(), so it needs its full size now. Storing uses size()
    // as the fill level and reserves only.
    impl_->buffer.resize(kBufferSize);
  }
}

Archive::~Archive() = default;

void Archive::Write(const void* data, std::size_t n) {
  if (mode_ != Mode::Store || impl_->closed) throw FileError({}, "Archive is not open for storing");
  auto& b = impl_->buffer;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // A full buffer is flushed at once below, so there is room here and each pass makes progress.
    const std::size_t take = std::min(n, kBufferSize - b.size());
    b.insert(b.end(), p, p + take);
    p += take;
    n -= take;
    if (b.size() == kBufferSize) {
      impl_->writer->write(b);
      b.clear();
    }
  }
}

std::size_t Archive::Read(void* buffer, std::size_t n) {
  if (mode_ != Mode::Load || impl_->closed) throw FileError({}, "Archive is not open for loading");
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    if (impl_->start == impl_->end) {
      impl_->start = 0;
      impl_->end = impl_->file.read(impl_->buffer.data(), kBufferSize);
      // End of file gives a short count, not an exception.
      if (impl_->end == 0) break;
    }
    const std::size_t take = std::min(n - done, impl_->end - impl_->start);
    std::memcpy(out + done, impl_->buffer.data() + impl_->start, take);
    impl_->start += take;
    done += take;
  }
  consumed_ += done;
  return done;
}

void Archive::Close() {
  if (impl_->closed) return;
  // Set before the final write, so a second Close() does nothing even if that write throws.
  impl_->closed = true;
  if (mode_ == Mode::Store) {
    if (!impl_->buffer.empty()) impl_->writer->write(impl_->buffer);
    impl_->buffer.clear();
    impl_->writer->commit();
  } else {
    impl_->file.close();
  }
}

std::int32_t CUniArchive::doWrite(const void* data, std::int32_t n) {
  if (n <= 0) return 0;
  archive_->Write(data, static_cast<std::size_t>(n));
  return n;
}

std::int32_t CUniArchive::doRead(void* buffer, std::int32_t n) {
  if (n <= 0) return 0;
  return static_cast<std::int32_t>(archive_->Read(buffer, static_cast<std::size_t>(n)));
}

void CUniArchive::Close() { archive_->Close(); }

std::int64_t CUniArchive::remaining() const {
  // -1 means there is no remaining count while storing.
  if (archive_->mode() != Archive::Mode::Load) return -1;
  return static_cast<std::int64_t>(archive_->remaining());
}

}  // namespace zk::accomp
