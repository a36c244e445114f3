#include <sqlite3.h>

#include "zk/db/db.h"

namespace zk::db {

bool Database::inTransaction() const {
  auto hold = lock();
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

Transaction::Transaction(Database& db) : db_(db) {
  if (!db.isOpen()) throw Error("No database is open");
  own_ = !db.inTransaction();
  if (!own_) return;
  // Another process may hold the write lock for longer than one busy wait.
  for (int attempt = 1;; ++attempt) {
    try {
      db_.execute({"BEGIN IMMEDIATE"});
      return;
    } catch (const Error& e) {
      if ((e.code() & 0xFF) != SQLITE_BUSY || attempt == kBeginAttempts) throw;
    }
  }
}

Transaction::~Transaction() {
  if (!own_) return;
  auto hold = db_.lock();
  if (db_.inTransaction()) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  if (own_) db_.execute({"COMMIT"});
  own_ = false;
}

// ---- file check

void checkFile(const std::filesystem::path& path, std::string_view kind, std::span<const char* const> tables) {
  const std::string named = "The " + std::string(kind) + " " + path.string();
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* h;
    ~Closer() { sqlite3_close_v2(h); }
  } closer{h};
  if (rc != SQLITE_OK)
    throw Error(named + " cannot be opened (" + (h ? sqlite3_errmsg(h) : sqlite3_errstr(rc)) + ").", rc);
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(h, "PRAGMA quick_check(1)", -1, &st, nullptr);
  std::string result;
  if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    result = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW)
    throw Error(
        named + ((rc & 0xFF) == SQLITE_CORRUPT ? " is damaged (" : " cannot be read (") + sqlite3_errmsg(h) + ").", rc);
  if (result != "ok") throw Error(named + " is damaged (" + result + ").", SQLITE_CORRUPT);
  for (const char* table : tables) {
    st = nullptr;
    rc = sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                            -1, &st, nullptr);
    std::int64_t n = 0;
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) throw Error(named + " cannot be read (" + sqlite3_errmsg(h) + ").", rc);
    if (n == 0) throw Error(named + " lacks the table \"" + table + "\".", SQLITE_ERROR);
  }
}

}  // namespace zk::db
