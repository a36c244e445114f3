#include <sqlite3.h>

#include "retry.h"
#include "zk/db/db.h"

namespace zk::db {

Transaction::Transaction(Database& db) : db_(db) {
  if (!db.isOpen()) throw Error("No database is open");
  own_ = !db.inTransaction();
  if (!own_) return;
  // Another process may hold the write lock for longer than one busy wait.
  retryWhileBusy([&] { db_.execute({"BEGIN IMMEDIATE"}); });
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

}  // namespace zk::db
