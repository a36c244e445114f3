// Helpers for the plug-ins' end-to-end tests: run the stand-in host (MFXHOST_PROGRAM) in a
// private directory with a registry of its own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zk/files.h"
#include "zk/mfxhost/smf.h"

extern char** environ;

namespace zk::render_support {

// Runs the host with `args` and returns its exit status (-1 if it did not exit). With `errors`
// given, its error output goes to that file.
inline int run(const std::vector<std::string>& args, const std::filesystem::path& errors = {}) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(MFXHOST_PROGRAM));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, MFXHOST_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes "<name>-render-<pid>" in the private temporary directory and points the host's registry
// at registry.reg inside it.
inline std::filesystem::path makeRenderDir(const std::string& name) {
  const std::filesystem::path dir = privateTempDir() / (name + "-render-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
  return dir;
}

inline void removeRenderDir(const std::filesystem::path& dir) {
  ::unsetenv("ZENTRIK_REGISTRY");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

inline void writeSong(const std::filesystem::path& file, const mfxhost::SmfFile& song) {
  Bytes b;
  mfxhost::writeSmf(song, b);
  writeFileAtomic(file, b);
}

}  // namespace zk::render_support
