#pragma once
// Retrying statements another process keeps busy for longer than one busy wait.
#include <sqlite3.h>

#include "zk/db/db.h"

namespace zk::db {

// Calls f until it does not fail with SQLITE_BUSY, at most Transaction::kBeginAttempts times; the
// last failure, or any other, is thrown.
template <class F>
void retryWhileBusy(F f) {
  for (int attempt = 1;; ++attempt) {
    try {
      f();
      return;
    } catch (const Error& e) {
      if ((e.code() & 0xFF) != SQLITE_BUSY || attempt == Transaction::kBeginAttempts) throw;
    }
  }
}

}  // namespace zk::db
