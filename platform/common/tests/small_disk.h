#pragma once
// A small tmpfs mounted on a fresh folder for the length of a test, to fill up on purpose. Mounting
// needs privileges: without them ok() is false and the test skips.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "zk/files.h"

namespace zk::testing {

class SmallDisk {
 public:
  explicit SmallDisk(unsigned kib) {
    path_ = std::filesystem::temp_directory_path() / ("zk-small-disk-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(path_);
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }
  // Gives the file system a new size, or makes it read-only; its files stay.
  bool resize(unsigned kib, bool readOnly = false) {
    const std::string options = "size=" + std::to_string(kib) + "k";
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace zk::testing
