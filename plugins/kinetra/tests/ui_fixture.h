#pragma once
// A private registry per test and a manual millisecond clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "zk/kinetra/velocity_filter.h"

namespace zk::kinetra::test {

struct UiTest : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("kinetra_ui_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    ::setenv("ZENTRIK_REGISTRY", (dir / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTRIK_REGISTRY");
    std::filesystem::remove_all(dir);
  }
};

// A filter released when the test ends.
struct FilterRef {
  VelocityFilter* f = new VelocityFilter;
  ~FilterRef() { f->Release(); }
  VelocityFilter* operator->() const { return f; }
};

}  // namespace zk::kinetra::test
