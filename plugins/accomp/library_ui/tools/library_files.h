#pragma once
// The library screenshot programs' files: copies of the built styles file and, when asked, of the
// user banks template as UserBanks.db in a scratch folder, opened (the user file attached) and set as
// the library's databases while the holder lives. Needs ZK_BINARY_DIR.
#include <filesystem>
#include <string>

#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"
#include "zk/shots.h"

namespace zk::accomp {

class LibraryShotFiles {
 public:
  enum Files { kStylesOnly, kWithUserBanks };

  // Throws zk::db::Error when a file does not open.
  LibraryShotFiles(const std::string& prefix, Files files) : dir_(prefix) {
    const std::filesystem::path bin = std::filesystem::path(ZK_BINARY_DIR) / "bin";
    dir_.copy(bin / "StylesLite.db");
    db_.open(dir_ / "StylesLite.db", db::Database::Kind::Styles);
    if (files == kWithUserBanks) db_.attachUser(dir_.copy(bin / "UserBanksTemplate.db", "UserBanks.db"));
    SetLibraryDatabases(&db_, nullptr);
  }
  ~LibraryShotFiles() { SetLibraryDatabases(nullptr, nullptr); }
  LibraryShotFiles(const LibraryShotFiles&) = delete;
  LibraryShotFiles& operator=(const LibraryShotFiles&) = delete;

  db::Database& db() { return db_; }

 private:
  zk::shots::ScratchDir dir_;  // outlives the open files
  db::Database db_;
};

}  // namespace zk::accomp
