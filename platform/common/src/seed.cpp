/*
 * Copies a source tree into a destination while keeping what the user already has there. One walk
 * serves two modes: filling in absent files and folders, or just replacing files that look like
 * failed copies. A one-time seeding is built in a sibling folder and renamed into place, so a
 * half-filled folder doesn't appear under the final name; once that name exists, later calls only
 * mend it.
 */
#include "zk/seed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "zk/files.h"

namespace fs = std::filesystem;

namespace zk {

// Uses lstat, so a link at dst, like a folder, is not taken for a damaged copy. An empty dst is
// damaged only if src has content; a non-empty one, if its first byte can't be read.
bool isDamagedCopy(const fs::path& src, const fs::path& dst) {
  struct stat d {
  }, s{};
  if (::lstat(dst.c_str(), &d) != 0 || !S_ISREG(d.st_mode)) return false;
  if (d.st_size == 0) return ::stat(src.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_size > 0;
  const int fd = ::open(dst.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char byte = 0;
  const bool readable = ::read(fd, &byte, 1) == 1;
  ::close(fd);
  return !readable;
}

namespace {

// missing: also copies files dst lacks (else only damaged ones are copied again).
SeedResult seed(const fs::path& src, const fs::path& dst, bool missing) {
  SeedResult result;
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return {"Cannot create the folder " + dst.string() + " (" + ec.message() + ")"};
  if (!fs::is_directory(src, ec)) return result;
  auto copy = [&](const fs::path& from, const fs::path& to) {
    std::error_code e;
    // symlink_status counts a dangling link as existing, so the link is left alone.
    const bool exists = fs::exists(fs::symlink_status(to, e));
    if (exists ? !isDamagedCopy(from, to) : !missing) return true;
    try {
      copyFileAtomic(from, to);
      return true;
    } catch (const FileError& err) {
      result.error = err.what();
      return false;
    }
  };
  // Entry 10000 still passes; entry 10001 finds the budget at 0 and fails the seeding.
  int budget = 10000;
  auto it = fs::recursive_directory_iterator(src, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (budget-- <= 0) {
      result.error = "Cannot read " + src.string() + " (more than 10000 entries)";
      break;
    }
    fs::path rel = fs::relative(it->path(), src, ec);
    if (ec) break;
    const fs::path target = dst / rel;
    // Tested before is_directory, which follows links and would make a folder in dst for a linked
    // one.
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
      if (it->is_regular_file(ec) && !copy(it->path(), target)) break;
    } else if (it->is_directory(ec)) {
      if (!missing) continue;
      fs::create_directories(target, ec);
      if (ec) {
        result.error = "Cannot create the folder " + target.string() + " (" + ec.message() + ")";
        break;
      }
    } else if (it->is_regular_file(ec) && !copy(it->path(), target)) {
      break;
    }
    ec.clear();
  }
  // A failed copy or folder has already set its own, more exact error; this covers the walk
  // itself.
  if (ec && result.ok()) result.error = "Cannot read " + src.string() + " (" + ec.message() + ")";
  return result;
}

}  // namespace

SeedResult seedFolder(const fs::path& src, const fs::path& dst) { return seed(src, dst, true); }

SeedResult seedFolderOnce(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dst, ec))) return seed(src, dst, false);
  static std::atomic<unsigned> counter{0};
  // Sharing dst's parent lets the rename work without copying; the process id and counter keep
  // concurrent seedings apart.
  fs::path temp = dst;
  temp.replace_filename("." + dst.filename().string() + ".seeding-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1)));
  SeedResult result = seed(src, temp, true);
  if (result.ok()) {
    fs::rename(temp, dst, ec);
    // Another process seeded it meanwhile: theirs stays.
    if (ec && !fs::is_directory(dst)) result.error = "Cannot rename " + temp.string() + " (" + ec.message() + ")";
  }
  // After a successful rename there is nothing here; otherwise this drops the partial copy.
  fs::remove_all(temp, ec);
  return result;
}

fs::path userDataFolder(std::string_view name) {
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') base = x;
  else if (fs::path home = homeDir(); !home.empty()) base = home / ".local" / "share";
  else return {};
  return base / "zentrik" / name;
}

fs::path firstFolder(std::initializer_list<fs::path> candidates) {
  std::error_code ec;
  for (const fs::path& p : candidates)
    if (!p.empty() && fs::is_directory(p, ec)) return p;
  return {};
}

}  // namespace zk
