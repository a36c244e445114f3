#pragma once
// The plug-in's application is made once per process, on its first use, and keeps the data folder
// it found then: one folder serves every test of a program. A fixture calls Make from
// SetUpTestSuite and Remove from TearDownTestSuite.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "zk/files.h"

namespace zk::accomp::testing {

class ProgramDataHome {
 public:
  static void Make(const std::string& name) {
    dir_ = zk::privateTempDir() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  static void Remove() {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  inline static std::filesystem::path dir_;
};

}  // namespace zk::accomp::testing
