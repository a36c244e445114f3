#pragma once
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "zk/db/db.h"

namespace zk::db::test {

inline std::filesystem::path builtFile(const char* name) { return std::filesystem::path(ZK_BINARY_DIR) / "bin" / name; }

// Fresh copies of both built files in a folder of their own, without the factory styles.
class DbFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("zkdb_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    styles = dir / "StylesLite.db";
    user = dir / "UserBanks.db";
    std::filesystem::copy_file(builtFile("StylesLite.db"), styles);
    std::filesystem::copy_file(builtFile("UserBanksTemplate.db"), user);
    // The tests bring their own styles: the factory library's rows go.
    Database db;
    db.open(styles, Database::Kind::Styles);
    for (const char* t : {"Patterns", "StyleKind", "StylePatch", "StyleLabel", "Styles", "Songs"})
      db.execute({std::string("DELETE FROM ") + t});
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir, styles, user;
};

}  // namespace zk::db::test
