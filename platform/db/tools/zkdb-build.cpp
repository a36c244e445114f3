// zkdb-build OUT.db SQL... : builds a library database from schema and seed files. The file is
// written beside OUT under a temporary name and renamed into place only when it is complete.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zk/db/db.h"

namespace fs = std::filesystem;

// Runs all statements in sql and stops at the first error, which is printed with where as its
// label.
static bool exec(sqlite3* db, const std::string& sql, const std::string& where) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "zkdb-build: %s: %s\n", where.c_str(), err ? err : "error");
    sqlite3_free(err);
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zkdb-build OUT.db SCHEMA.sql [SEED.sql...]\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::path tmp = out;
  // Appends to the whole name, so lib.db becomes lib.db.tmp in the same directory.
  tmp += ".tmp";
  std::error_code ec;
  // A leftover file would be opened with its old tables, since the create flag doesn't empty an
  // existing one.
  fs::remove(tmp, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "zkdb-build: cannot create %s\n", tmp.c_str());
    sqlite3_close(db);
    return 1;
  }
  zk::db::Database::configure(db);
  // BEGIN puts all the SQL files into one transaction, so they must not contain a BEGIN or COMMIT
  // of their own.
  bool ok = exec(db,
                 "PRAGMA application_id=" + std::to_string(zk::db::kApplicationId) +
                     "; PRAGMA user_version=" + std::to_string(zk::db::kUserVersion) + "; BEGIN",
                 "header");
  // Files run in argument order, so the schema has to come before the seeds that fill it.
  for (int i = 2; ok && i < argc; ++i) {
    std::ifstream f(argv[i]);
    if (!f) {
      std::fprintf(stderr, "zkdb-build: cannot read %s\n", argv[i]);
      ok = false;
      break;
    }
    std::stringstream text;
    text << f.rdbuf();
    ok = exec(db, text.str(), argv[i]);
  }
  ok = ok && exec(db, "COMMIT", "commit");
  if (ok) {
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
         sqlite3_step(st) == SQLITE_ROW &&
         std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
    sqlite3_finalize(st);
    if (!ok) std::fprintf(stderr, "zkdb-build: integrity check of %s failed\n", tmp.c_str());
  }
  // VACUUM can't run inside a transaction, so it follows the COMMIT.
  ok = ok && exec(db, "VACUUM", "vacuum");
  sqlite3_close(db);
  if (ok) {
    fs::rename(tmp, out, ec);
    if (ec) {
      std::fprintf(stderr, "zkdb-build: cannot rename to %s: %s\n", out.c_str(), ec.message().c_str());
      ok = false;
    }
  }
  // After a failure the temporary file goes, and an earlier OUT stays as it was.
  if (!ok) fs::remove(tmp, ec);
  return ok ? 0 : 1;
}
