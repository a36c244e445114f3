#pragma once
// A temporary registry for one test: ZENTRIK_REGISTRY points at a fresh file while the fixture lives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zk/files.h"

namespace zk::mfxhost::testing {

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zk::privateTempDir() / ("mfxhost-test-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    registry_ = dir_ / "registry.reg";
    ::setenv("ZENTRIK_REGISTRY", registry_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTRIK_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

  std::filesystem::path dir_;
  std::filesystem::path registry_;
};

}  // namespace zk::mfxhost::testing
