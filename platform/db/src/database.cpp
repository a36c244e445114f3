/*
 * Owns one SQLite connection and everything that must be settled before SQL runs on it. Opening
 * goes from a look at the raw file header, through connection limits and an authorizer, to the ids
 * stored in the database; a failure on the way closes the connection again. Only then can a second
 * file be attached or Jet statements be run, each translated first and its values bound by
 * position. A small cache of prepared statements belongs to the connection and ends with it. The
 * connection has no mutex of SQLite's, so the recursive lock guards it. The stand-alone file check
 * uses a separate read-only connection.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "retry.h"
#include "zk/db/db.h"
#include "zk/ui/messages.h"

namespace zk::db {

void reportDbError(const Error& e) { ui::warning("Database", e.what()); }

namespace {

// SQL face of jetStr. The numeric type is asked for, so text that looks like a number counts as
// one: '12' gives " 12". NULL stays NULL, and other text or a blob fails the statement.
void strFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_numeric_type(argv[0])) {
    case SQLITE_INTEGER: {
      std::string s = jetStr(static_cast<std::int64_t>(sqlite3_value_int64(argv[0])));
      // SQLITE_TRANSIENT makes SQLite copy the text at once, because s is gone when the case ends.
      sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case SQLITE_FLOAT: {
      std::string s = jetStr(sqlite3_value_double(argv[0]));
      sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case SQLITE_NULL: sqlite3_result_null(ctx); break;
    default: sqlite3_result_error(ctx, "Str$ needs a number", -1); break;
  }
}

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // may have.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Done and row are ordinary results of a step, so they pass along with OK. The message is the
// connection's latest one, so call this before another SQLite call replaces it.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
}

}  // namespace

// SQLite asks this while it compiles a statement. ATTACH and DETACH are denied unless allowAttach_
// is set, which attachUser does just around its own two statements; SQL arriving through execute
// cannot add or drop a file.
int authorize(void* user, int action, const char*, const char*, const char*, const char*) {
  auto* self = static_cast<Database*>(user);
  if ((action == SQLITE_ATTACH || action == SQLITE_DETACH) && !self->allowAttach_) return SQLITE_DENY;
  return SQLITE_OK;
}

Database::~Database() { close(); }

void Database::configure(sqlite3* db) {
  int off = 0, on = 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, on, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, off, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, off, nullptr);
  // With both DQS settings off, SQLite does not take a double-quoted word for a string. Jet texts
  // rely on translateJet having turned such strings into bound values.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, off, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, off, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaxValueBytes));
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 2);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Sorts up to the main cache size run in memory, in one growing block (not a block per row, as
  // with temp_store=MEMORY); larger ones go to a temporary file.
  sqlite3_exec(db, "PRAGMA main.cache_size=-32768", nullptr, nullptr, nullptr);
  // Innocuous lets views and triggers call Str$ although the schema is untrusted; deterministic
  // lets SQLite reuse a result for the same argument.
  sqlite3_create_function_v2(db, "Str$", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, strFunction,
                             nullptr, nullptr, nullptr);
}

void Database::checkOurs(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("Cannot open the database file " + path.string() + ".", SQLITE_CANTOPEN);
  char head[16] = {};
  f.read(head, sizeof head);
  // The literal has 15 characters and its closing zero byte, which makes up the 16-byte magic of
  // an SQLite file. A shorter file, an empty one included, fails on gcount.
  if (f.gcount() != 16 || std::memcmp(head, "SQLite format 3", 16) != 0)
    throw Error("The file " + path.string() + " is not a library database.", SQLITE_NOTADB);
}

void Database::checkHeaderValues(const std::string& schema, const std::filesystem::path& path) {
  auto pragma = [&](const char* name) {
    sqlite3_stmt* st = nullptr;
    std::string q = "PRAGMA " + schema + "." + name;
    check(db_, sqlite3_prepare_v2(db_, q.c_str(), -1, &st, nullptr), path.string().c_str());
    int rc = sqlite3_step(st);
    std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    check(db_, rc, path.string().c_str());
    return v;
  };
  if (pragma("application_id") != kApplicationId)
    throw Error("The file " + path.string() + " is not a library database.", SQLITE_NOTADB);
  auto version = pragma("user_version");
  // With kUserVersion at 1 just version 1 passes: 0, SQLite's default for a file that never set
  // it, is refused as well as 2.
  if (version > kUserVersion || version < 1)
    throw Error(
        "The library database " + path.string() + " was made by another version (" + std::to_string(version) + ").",
        SQLITE_NOTADB);
}

void Database::open(const std::filesystem::path& path, Kind kind) {
  auto hold = lock();
  // Closing first also drops the cached statements and named queries of the previous file. close()
  // takes the lock again, which the recursive mutex allows.
  close();
  checkOurs(path);
  sqlite3* db = nullptr;
  // No mutex of SQLite's (it would be entered on every column read): the connection is ours to lock.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand back a connection even when opening fails. Its message is copied before the
    // close that frees it.
    std::string msg = "Cannot open the database file " + path.string() + ": " + (db ? sqlite3_errmsg(db) : "");
    sqlite3_close(db);
    throw Error(msg, rc);
  }
  // From here the members own the connection, so the catch below can clean up with close().
  db_ = db;
  path_ = path;
  configure(db_);
  sqlite3_set_authorizer(db_, authorize, this);
  try {
    // Reading the header and switching to WAL can both meet another process's lock, so they run
    // together as one retried step. The ids are checked before the journal mode is changed, so a
    // foreign file is not altered.
    retryWhileBusy([&] {
      checkHeaderValues("main", path);
      if (kind == Kind::UserBanks)
        check(db_, sqlite3_exec(db_, "PRAGMA main.journal_mode=WAL", nullptr, nullptr, nullptr), "WAL");
    });
    // The library is read far more than written: its pages are read in place, not copied into the
    // page cache on every pass over a large pattern list.
    if (kind == Kind::Styles) sqlite3_exec(db_, "PRAGMA main.mmap_size=268435456", nullptr, nullptr, nullptr);
  } catch (...) {
    close();
    throw;
  }
  if (kind == Kind::Styles) {
    // The IS NOT NULL test inside is needed: NOT IN against a list holding a NULL is never true,
    // so one empty KindID would leave the result without rows. The same holds for PatchID below.
    defineQuery("StyleNotMyKinds",
                "SELECT Kinds.KindID, Kinds.Kind FROM Kinds WHERE Kinds.KindID NOT IN (SELECT StyleKind.KindID FROM "
                "StyleKind WHERE StyleKind.StyleID=:MyStyleID AND StyleKind.KindID IS NOT NULL) ORDER BY Kinds.Kind");
    defineQuery("StyleNotMyPatches",
                "SELECT Patches.PatchID, Patches.Patch FROM Patches WHERE Patches.PatchID NOT IN (SELECT "
                "StylePatch.PatchID FROM StylePatch WHERE StylePatch.StyleID=:MyStyleID AND StylePatch.PatchID IS NOT "
                "NULL) ORDER BY Patches.Patch");
  }
}

void Database::attachUser(const std::filesystem::path& path) {
  auto hold = lock();
  if (!db_) throw Error("No database is open");
  checkOurs(path);
  retryWhileBusy([&] {
    sqlite3_stmt* st = nullptr;
    // Set for compiling and running the ATTACH, and cleared before check can throw, so that an
    // error does not leave attaching allowed.
    allowAttach_ = true;
    int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS user", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      std::string p = path.string();
      sqlite3_bind_text(st, 1, p.c_str(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    allowAttach_ = false;
    check(db_, rc, ("Cannot attach " + path.string()).c_str());
    try {
      checkHeaderValues("user", path);
      check(db_, sqlite3_exec(db_, "PRAGMA user.journal_mode=WAL", nullptr, nullptr, nullptr), "WAL");
    } catch (...) {
      // Detaching frees the schema name "user"; otherwise a further attempt would fail because the
      // name is in use.
      allowAttach_ = true;
      sqlite3_exec(db_, "DETACH DATABASE user", nullptr, nullptr, nullptr);
      allowAttach_ = false;
      throw;
    }
  });
}

namespace {
constexpr std::size_t kKeptStatements = 16;
}

// Hands the statement over: it leaves the list, so two recordsets with the same text cannot step
// one statement. The caller then gives it back through keepStatement or finalizes it. Null means
// it has to be prepared.
sqlite3_stmt* Database::takeStatement(const std::string& text) {
  for (auto it = statements_.begin(); it != statements_.end(); ++it)
    if (it->first == text) {
      sqlite3_stmt* st = it->second;
      statements_.erase(it);
      return st;
    }
  return nullptr;
}

void Database::keepStatement(const std::string& text, sqlite3_stmt* st) {
  // The reset ends the statement's read, and with it any lock it held; clearing the bindings
  // releases the bound values, which a reset alone keeps.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  sqlite3_stmt* dropped = nullptr;
  auto same = std::find_if(statements_.begin(), statements_.end(), [&](auto& e) { return e.first == text; });
  if (same != statements_.end()) {
    dropped = st;  // another recordset kept the same text meanwhile
  } else {
    // The list is full at 16, so the entry at the back, kept longest ago, makes room.
    if (statements_.size() >= kKeptStatements) {
      dropped = statements_.back().second;
      statements_.pop_back();
    }
    statements_.emplace(statements_.begin(), text, st);
  }
  // Finalizing null does nothing, which covers the case where nothing was dropped.
  sqlite3_finalize(dropped);
}

void Database::finalizeStatements() {
  for (auto& e : statements_) sqlite3_finalize(e.second);
  statements_.clear();
}

bool Database::inTransaction() const {
  auto hold = lock();
  // SQLite switches autocommit off between BEGIN and the end of the transaction.
  return db_ && sqlite3_get_autocommit(db_) == 0;
}

void Database::close() {
  auto hold = lock();
  // Statements go before their connection: sqlite3_close_v2 would otherwise keep it alive until
  // the last one is finalized.
  finalizeStatements();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  queries_.clear();
}

int Database::execute(const Sql& sql) {
  auto hold = lock();
  if (!db_) throw Error("No database is open");
  Sql t = translateJet(sql.text, sql.values);
  sqlite3_stmt* st = nullptr;
  check(db_, sqlite3_prepare_v2(db_, t.text.c_str(), -1, &st, nullptr), "Statement");
  int rc = SQLITE_OK;
  for (std::size_t k = 0; k < t.values.size() && rc == SQLITE_OK; ++k) {
    const Value& v = t.values[k];
    // SQLite numbers parameters from 1, the vector from 0.
    int i = static_cast<int>(k + 1);
    if (auto p = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st, i, *p);
    else if (auto s = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text64(st, i, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto b = std::get_if<Blob>(&v)) rc = sqlite3_bind_blob64(st, i, b->data(), b->size(), SQLITE_TRANSIENT);
    else rc = sqlite3_bind_null(st, i);
  }
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
  // Finalized before check so that a failed statement is released too. Rows it returned were
  // stepped over and discarded.
  sqlite3_finalize(st);
  check(db_, rc, "Statement");
  return sqlite3_changes(db_);
}

void Database::prepare(std::string_view jetText) {
  auto hold = lock();
  if (!db_) throw Error("No database is open");
  Sql t = translateJet(jetText);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, t.text.c_str(), -1, &st, nullptr);
  sqlite3_finalize(st);
  check(db_, rc, t.text.c_str());
}

void Database::defineQuery(const std::string& name, const std::string& sql) { queries_[lower(name)] = sql; }

const std::string* Database::query(const std::string& name) const {
  auto it = queries_.find(lower(name));
  return it == queries_.end() ? nullptr : &it->second;
}

// ---- file check

void checkFile(const std::filesystem::path& path, std::string_view kind, std::span<const char* const> tables) {
  const std::string named = "The " + std::string(kind) + " " + path.string();
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  // Closes the connection on every way out, the throws below included. It also covers a failed
  // open, since closing null does nothing.
  struct Closer {
    sqlite3* h;
    ~Closer() { sqlite3_close_v2(h); }
  } closer{h};
  if (rc != SQLITE_OK)
    throw Error(named + " cannot be opened (" + (h ? sqlite3_errmsg(h) : sqlite3_errstr(rc)) + ").", rc);
  // An outside file: the same limits and distrust of its schema as the layer's own connections.
  Database::configure(h);
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(h, "PRAGMA quick_check(1)", -1, &st, nullptr);
  std::string result;
  // quick_check answers "ok" or a description of the first problem, so a row alone does not mean
  // the file is sound.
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
      // SQLITE_STATIC avoids a copy; the name outlives the statement, which is finalized in the
      // same pass.
      sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
      rc = sqlite3_step(st);
      if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    // count(*) yields one row even when nothing matches, so any other result is a read failure and
    // not a missing table.
    if (rc != SQLITE_ROW) throw Error(named + " cannot be read (" + sqlite3_errmsg(h) + ").", rc);
    if (n == 0) throw Error(named + " lacks the table \"" + table + "\".", SQLITE_ERROR);
  }
}

}  // namespace zk::db
