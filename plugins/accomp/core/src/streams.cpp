#include "zk/accomp/core/streams.h"

#include <algorithm>
#include <cstring>

#include "zk/bytes.h"
#include "zk/files.h"

namespace zk::accomp {

bool StreamFailed(const CUniStream& s) {
  const auto* f = dynamic_cast<const StreamFailure*>(&s);
  return f && f->failed();
}

void MarkStreamFailed(CUniStream& s) {
  if (auto* f = dynamic_cast<StreamFailure*>(&s)) f->setFailed();
}

bool ReadExact(CUniStream& s, void* buffer, std::int32_t n) {
  if (n <= 0) return true;
  const std::int32_t got = s.Read(buffer, n);
  if (got == n) return true;
  std::memset(buffer, 0, static_cast<std::size_t>(n));
  MarkStreamFailed(s);
  return false;
}

CUniStream& operator<<(CUniStream& s, std::int32_t v) {
  std::uint8_t b[4] = {};
  store_u32le(b, static_cast<std::uint32_t>(v));
  s.Write(b, 4);
  return s;
}

CUniStream& operator<<(CUniStream& s, std::int16_t v) {
  std::uint8_t b[2] = {};
  store_u16le(b, static_cast<std::uint16_t>(v));
  s.Write(b, 2);
  return s;
}

CUniStream& operator>>(CUniStream& s, std::int32_t& v) {
  std::uint8_t b[4] = {};
  ReadExact(s, b, 4);
  v = static_cast<std::int32_t>(load_u32le(b));
  return s;
}

CUniStream& operator>>(CUniStream& s, std::int16_t& v) {
  std::uint8_t b[2] = {};
  ReadExact(s, b, 2);
  v = static_cast<std::int16_t>(load_u16le(b));
  return s;
}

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
    impl_->buffer.resize(kBufferSize);
  }
}

Archive::~Archive() = default;

void Archive::Write(const void* data, std::size_t n) {
  if (mode_ != Mode::Store || impl_->closed) throw FileError({}, "Archive is not open for storing");
  auto& b = impl_->buffer;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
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
  impl_->closed = true;
  if (mode_ == Mode::Store) {
    if (!impl_->buffer.empty()) impl_->writer->write(impl_->buffer);
    impl_->buffer.clear();
    impl_->writer->commit();
  } else {
    impl_->file.close();
  }
}

std::int32_t CUniArchive::Write(const void* data, std::int32_t n) {
  if (n <= 0) return 0;
  archive_->Write(data, static_cast<std::size_t>(n));
  return n;
}

std::int32_t CUniArchive::Read(void* buffer, std::int32_t n) {
  if (n <= 0) return 0;
  const auto got = static_cast<std::int32_t>(archive_->Read(buffer, static_cast<std::size_t>(n)));
  if (got < n) setFailed();
  return got;
}

void CUniArchive::Close() { archive_->Close(); }

// ---- byte array

std::int32_t ByteArrayStream::Write(const void* data, std::int32_t n) {
  if (n <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::size_t end = pos_ + static_cast<std::size_t>(n);
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + pos_, p, static_cast<std::size_t>(n));
  pos_ = end;
  return n;
}

std::int32_t ByteArrayStream::Read(void* buffer, std::int32_t n) {
  if (n <= 0) return 0;
  const std::size_t take = std::min(static_cast<std::size_t>(n), remaining());
  if (take) std::memcpy(buffer, bytes_.data() + pos_, take);
  pos_ += take;
  if (take < static_cast<std::size_t>(n)) setFailed();
  return static_cast<std::int32_t>(take);
}

std::int32_t CUniIStream::Read(void* buffer, std::int32_t n) {
  const std::int32_t got = shared::CUniIStream::Read(buffer, n);
  if (n > 0 && got < n) setFailed();
  return got;
}

std::int32_t CUniRegistry::Read(void* buffer, std::int32_t n) {
  const std::int32_t got = shared::CUniRegistry::Read(buffer, n);
  if (n > 0 && got < n) setFailed();
  return got;
}

std::int64_t StreamRemaining(const CUniStream& s) {
  if (const auto* b = dynamic_cast<const ByteArrayStream*>(&s)) return static_cast<std::int64_t>(b->remaining());
  if (const auto* a = dynamic_cast<const CUniArchive*>(&s); a && a->archive()->mode() == Archive::Mode::Load)
    return static_cast<std::int64_t>(a->archive()->remaining());
  if (const auto* r = dynamic_cast<const shared::CUniRegistry*>(&s)) {
    const auto& m = r->memory();
    return static_cast<std::int64_t>(m.size() - std::min(m.position(), m.size()));
  }
  return -1;
}

}  // namespace zk::accomp
