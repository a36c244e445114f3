#include "zk/seed.h"

#include <cstdlib>
#include <system_error>

#include "zk/files.h"

namespace fs = std::filesystem;

namespace zk {

void seedFolder(const fs::path& src, const fs::path& dst) {
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (!fs::is_directory(src, ec)) return;
  int budget = 10000;
  for (auto it = fs::recursive_directory_iterator(src, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator() && budget-- > 0; it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), src, ec);
    if (ec) break;
    const fs::path target = dst / rel;
    if (it->is_symlink(ec)) {
      it.disable_recursion_pending();
      if (it->is_regular_file(ec) && !fs::exists(target, ec)) fs::copy_file(it->path(), target, ec);
    } else if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
    } else if (it->is_regular_file(ec) && !fs::exists(fs::symlink_status(target, ec))) {
      fs::copy_file(it->path(), target, ec);
    }
    ec.clear();
  }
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
