/*
 * Picks the folder the program works in by trying candidates in a fixed order: the caller's
 * override, an environment variable, the executable's own folder, and last a per-user folder
 * seeded from installed data. The first two are created when needed and returned without a check
 * for the data layout. Only the per-user branch can report a problem or throw for want of a home
 * folder.
 */
#include "appdir.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "zk/files.h"
#include "zk/seed.h"

namespace fs = std::filesystem;

#ifndef ZK_INSTALL_DATADIR
#define ZK_INSTALL_DATADIR "/usr/local/share/zentrik"
#endif

namespace zk::app {

fs::path executableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current directory stands in; a failure there too gives an
  // empty path, not an exception.
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

bool holdsDataLayout(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "scales.qvx", ec) && fs::is_directory(dir / "Banks", ec) &&
         ::access(dir.c_str(), W_OK) == 0;
}

fs::path resolveAppDir(const fs::path& override, std::string* problem) {
  std::error_code ec;
  if (!override.empty()) {
    fs::create_directories(override, ec);
    return fs::absolute(override, ec);
  }
  if (const char* env = std::getenv("ZK_APPDIR"); env && *env) {
    fs::create_directories(env, ec);
    return fs::absolute(env, ec);
  }
  fs::path exeDir = executableDir();
  if (holdsDataLayout(exeDir)) return exeDir;

  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (fs::path home = zk::homeDir(); !home.empty()) base = home / ".local" / "share";
  else  // never a folder other users share
    throw std::runtime_error(
        "There is no data folder: there is no home folder ($HOME is not set and the user account names none). "
        "Set HOME, XDG_DATA_HOME or ZK_APPDIR.");
  fs::path user = base / "zentrik";
  // Installed data beside the executable (a relocatable install) or at the configured prefix.
  for (const fs::path& src : {exeDir / ".." / "share" / "zentrik", fs::path(ZK_INSTALL_DATADIR), exeDir})
    if (fs::is_regular_file(src / "scales.qvx", ec)) {
      // Asked before seedFolder runs, since the copying could itself change the answer.
      const bool held = holdsDataLayout(user);
      const zk::SeedResult seeded = zk::seedFolder(src, user);
      if (seeded.ok()) break;
      if (held) {  // the user's data stays in use
        if (problem)
          *problem = "Some of the program's data could not be copied to " + user.string() + ": " + seeded.error + ".";
        return user;
      }
      if (problem)
        *problem = "The program's data could not be copied to " + user.string() + ": " + seeded.error +
                   ".\nThe installed data in " + src.string() + " is used; changes to it may not be saved.";
      return src;
    }
  // Reached after a successful seeding, or when no source has scales.qvx; in that second case the
  // folder may lack the data layout.
  fs::create_directories(user, ec);
  return user;
}

}  // namespace zk::app
