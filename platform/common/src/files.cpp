/*
 * Reads whole files and replaces files so that a reader of the target name sees the old content or
 * the complete new one. Writes go through AtomicFileWriter: its constructor opens a temporary
 * beside the resolved target, writes fill it, and commit() syncs, closes and renames it. Until
 * that rename succeeds the destructor deletes the temporary, so callers can simply let an
 * exception pass. Reads are checked against a byte limit both before and during reading. System
 * call failures become FileError with the errno text, so errno must survive until the message is
 * built.
 */
#include "zk/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace zk {
namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

// Ten characters from a 36-character set, from a generator each thread seeds for itself, so no
// lock is needed. The tag only makes a clash unlikely; callers rely on O_EXCL to detect one.
std::string randomTag() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 10; ++i) s += digits[gen() % 36];
  return s;
}

// write() may take fewer bytes than asked, so the loop advances by what was taken until n is 0. A
// signal that interrupts it before any byte is written is simply retried.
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

// Where a write to path lands: path itself, or the file its chain of symbolic links ends at
// (which need not exist yet).
fs::path resolveLinks(const fs::path& path) {
  fs::path p = path;
  // Up to 40 links are followed; a 41st throws, which also ends a chain that loops back on itself.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) throw FileError(path, "Cannot write (too many levels of symbolic links)");
    std::error_code ec;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) throw FileError(path, "Cannot read the symbolic link (" + ec.message() + ")");
    // A relative link counts from the folder holding the link, not the working folder: /a/x
    // pointing to ../b/f becomes /a/../b/f.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
}

// Syncing the file does not cover its folder entry, so the rename needs this to survive a power
// loss. An empty dir comes from a bare file name and means the working folder.
void syncFolder(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; a folder that cannot be synced leaves it in place
  ::close(fd);
}

}  // namespace

// The temporary goes in the folder of the resolved file, not of the link, because rename() works
// only within one file system.
AtomicFileWriter::AtomicFileWriter(fs::path target) : target_(std::move(target)) {
  dest_ = resolveLinks(target_);
  fs::path dir = dest_.parent_path();
  if (dir.empty()) dir = ".";
  struct stat old {};
  const bool replacing = ::stat(dest_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    std::string name = ".";
    name.append(dest_.filename().string()).append(".").append(randomTag()).append(".tmp");
    temp_ = dir / name;
    // When replacing, the temporary starts as 0600 so nobody else can open it before the old mode
    // is applied below. A new file gets 0666 less the umask.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
    // Only a name clash is worth another tag; any other error would repeat.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) throw FileError(target_, "Cannot create file (" + errnoText() + ")");
  if (replacing) {
    // The new file takes the place of the old one with its permissions, and its owner and group
    // where this user may give them.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    // Runs after fchown, which can clear mode bits. The destructor does not run when a constructor
    // throws, so this branch closes and unlinks by itself, and keeps errno from being overwritten
    // by those calls.
    if (::fchmod(fd_, old.st_mode & 0777) != 0) {
      const int err = errno;
      ::close(fd_);
      ::unlink(temp_.c_str());
      errno = err;
      throw FileError(target_, "Cannot set the file mode (" + errnoText() + ")");
    }
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void AtomicFileWriter::setMode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode & 0777)) != 0)
    throw FileError(target_, "Cannot set the file mode (" + errnoText() + ")");
}

void AtomicFileWriter::write(std::span<const std::uint8_t> data) { writeAll(fd_, data.data(), data.size(), target_); }
void AtomicFileWriter::write(std::string_view text) {
  writeAll(fd_, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), target_);
}

// Later writes overwrite from pos on; to append again, seek back to size() first.
void AtomicFileWriter::seek(std::uint64_t pos) {
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0)
    throw FileError(target_, "Cannot seek (" + errnoText() + ")");
}
std::uint64_t AtomicFileWriter::tell() const {
  off_t p = ::lseek(fd_, 0, SEEK_CUR);
  return p < 0 ? 0 : static_cast<std::uint64_t>(p);
}
std::uint64_t AtomicFileWriter::size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The order matters: the data must be on disk before the rename, or a crash could leave the target
// name on incomplete content. A second call after success does nothing.
void AtomicFileWriter::commit() {
  if (committed_) return;
  if (::fsync(fd_) != 0) throw FileError(target_, "Cannot write (" + errnoText() + ")");
  if (::close(fd_) != 0) {
    // The descriptor is given up even when close fails; closing the number again in the destructor
    // could hit a file opened since.
    fd_ = -1;
    throw FileError(target_, "Cannot write (" + errnoText() + ")");
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), dest_.c_str()) != 0)
    throw FileError(target_, "Cannot replace file (" + errnoText() + ")");
  // Set only after the rename, so each earlier failure leaves the temporary for the destructor to
  // remove.
  committed_ = true;
  syncFolder(dest_.parent_path());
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

namespace {

// Reads a whole regular file into a byte container, refusing more than maxBytes.
template <class Out>
Out readWhole(const fs::path& path, std::uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(path, "Cannot open file (" + errnoText() + ")");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "Not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    throw FileError(path, "File too large");
  }
  // Read straight into the result; a file that grew meanwhile is read on in pieces.
  Out out;
  // Sized from fstat once the limit has been checked, so an oversized file is refused before
  // memory is taken for it.
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t used = 0;
  char more[65536];
  for (;;) {
    // With a size of 100 and a file that grew to 150, the first 100 bytes land in out, the next 50
    // go through more and are appended.
    const bool inPlace = used < out.size();
    ssize_t r = inPlace ? ::read(fd, out.data() + used, out.size() - used) : ::read(fd, more, sizeof more);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw FileError(path, "Cannot read file (" + errnoText() + ")");
    }
    if (r == 0) break;
    // Checked again on every read, since the file can grow past the limit after fstat.
    if (used + static_cast<std::uint64_t>(r) > maxBytes) {
      ::close(fd);
      throw FileError(path, "File too large");
    }
    if (!inPlace) out.insert(out.end(), more, more + r);
    used += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // Drops the unfilled tail when the file shrank while being read.
  out.resize(used);
  return out;
}

}  // namespace

Bytes readFile(const fs::path& path, std::uint64_t maxBytes) { return readWhole<Bytes>(path, maxBytes); }

std::string readTextFile(const fs::path& path, std::uint64_t maxBytes) {
  return readWhole<std::string>(path, maxBytes);
}

void copyFileAtomic(const fs::path& src, const fs::path& dst) {
  const int fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(src, "Cannot open file (" + errnoText() + ")");
  // Closes the source on every way out, including a throw from the writer.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw FileError(src, "Not a regular file");
  // Copied in pieces, so a file of any size is copied without holding it in memory.
  AtomicFileWriter w(dst);
  // Replaces the mode the writer took from dst, before any content is written.
  w.setMode(st.st_mode & 0777);
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw FileError(src, "Cannot read file (" + errnoText() + ")");
    }
    if (r == 0) break;
    w.write(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(r)));
  }
  w.commit();
}

bool backupFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    throw FileError(path, "Cannot open file (" + errnoText() + ")");
  }
  if (!S_ISREG(st.st_mode)) return false;
  fs::path bak = path;
  // Appends to the whole name, so song.mid gives song.mid.bak.
  bak += ".bak";
  copyFileAtomic(path, bak);
  return true;
}

fs::path homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 is used then. The pw_dir string lies in
  // buf, and the returned path copies it.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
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
  // An existing folder is accepted here and must pass the checks below.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
    throw FileError(base, "Cannot create folder (" + errnoText() + ")");
  struct stat st {};
  // lstat does not follow links, so a symbolic link under this name is refused. Type and owner are
  // settled before chmod, which would follow a link.
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    throw FileError(base, "Temporary folder is not private");
  // A folder found as 0755 has group and other bits (055) and is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0)
    throw FileError(base, "Temporary folder is not private");
  return base;
}

// The file is created and closed, which reserves its name; deleting it is left to the caller.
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
