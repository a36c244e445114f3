#include "zk/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace zk {
namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

std::string randomTag() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 10; ++i) s += digits[gen() % 36];
  return s;
}

void writeAll(int fd, const std::uint8_t* p, std::size_t n, const fs::path& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, "Cannot write (" + errnoText() + ")");
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(fs::path target) : target_(std::move(target)) {
  fs::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    std::string name = ".";
    name.append(target_.filename().string()).append(".").append(randomTag()).append(".tmp");
    temp_ = dir / name;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw FileError(target_, "Cannot create file (" + errnoText() + ")");
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFileWriter::write(std::span<const std::uint8_t> data) { writeAll(fd_, data.data(), data.size(), target_); }
void AtomicFileWriter::write(std::string_view text) {
  writeAll(fd_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), target_);
}

void AtomicFileWriter::seek(std::uint64_t pos) {
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) throw FileError(target_, "Cannot seek (" + errnoText() + ")");
}
std::uint64_t AtomicFileWriter::tell() const {
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  return p < 0 ? 0 : static_cast<std::uint64_t>(p);
}
std::uint64_t AtomicFileWriter::size() const {
  struct stat st{};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void AtomicFileWriter::commit() {
  if (committed_) return;
  if (::fsync(fd_) != 0) throw FileError(target_, "Cannot write (" + errnoText() + ")");
  if (::close(fd_) != 0) {
    fd_ = -1;
    throw FileError(target_, "Cannot write (" + errnoText() + ")");
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw FileError(target_, "Cannot replace file (" + errnoText() + ")");
  committed_ = true;
}

void writeFileAtomic(const fs::path& path, std::span<const std::uint8_t> data) {
  AtomicFileWriter w(path);
  w.write(data);
  w.commit();
}

void writeFileAtomic(const fs::path& path, std::string_view text) {
  AtomicFileWriter w(path);
  w.write(text);
  w.commit();
}

Bytes readFile(const fs::path& path, std::uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, "Cannot open file (" + errnoText() + ")");
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "Not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    throw FileError(path, "File too large");
  }
  Bytes out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw FileError(path, "Cannot read file (" + errnoText() + ")");
    }
    if (r == 0) break;
    if (out.size() + static_cast<std::size_t>(r) > maxBytes) {
      ::close(fd);
      throw FileError(path, "File too large");
    }
    out.insert(out.end(), buf, buf + r);
  }
  ::close(fd);
  return out;
}

std::string readTextFile(const fs::path& path, std::uint64_t maxBytes) {
  Bytes b = readFile(path, maxBytes);
  return std::string(b.begin(), b.end());
}

bool backupFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  fs::path bak = path;
  bak += ".bak";
  Bytes data = readFile(path, ~0ull);
  writeFileAtomic(bak, data);
  return true;
}

fs::path privateTempDir() {
  fs::path base;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && fs::is_directory(rt)) {
    base = fs::path(rt) / "zentrik";
  } else {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    base = tmp / ("zentrik-" + std::to_string(::getuid()));
  }
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(base, "Cannot create folder (" + errnoText() + ")");
  struct stat st{};
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw FileError(base, "Temporary folder is not private");
  if ((st.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0)
    throw FileError(base, "Temporary folder is not private");
  return base;
}

fs::path makePrivateTempFile(std::string_view prefix, std::string_view suffix) {
  fs::path dir = privateTempDir();
  for (int attempt = 0; attempt < 32; ++attempt) {
    fs::path p = dir / (std::string(prefix) + randomTag() + std::string(suffix));
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return p;
    }
    if (errno != EEXIST) throw FileError(p, "Cannot create file (" + errnoText() + ")");
  }
  throw FileError(dir, "Cannot create a temporary file");
}

}  // namespace zk
