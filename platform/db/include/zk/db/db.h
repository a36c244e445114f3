#pragma once
// The library databases: SQLite files opened through a small recordset layer. Rows are read whole
// at open/requery, so no statement stays active and no lock is held between calls.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zk::db {

// Every failure of the layer, with the SQLite message (or the layer's own).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Shows the error's text as a warning through the message seam.
void reportDbError(const Error& e);

using Blob = std::vector<std::uint8_t>;
using Value = std::variant<std::monostate, std::int64_t, std::string, Blob>;  // monostate = NULL

// A statement text with its values bound to '?' in order.
struct Sql {
  Sql() = default;
  Sql(std::string t, std::vector<Value> v = {}) : text(std::move(t)), values(std::move(v)) {}  // NOLINT
  std::string text;
  std::vector<Value> values;
};

// Limits of the layer.
inline constexpr std::size_t kMaxValueBytes = 16u << 20;
inline constexpr std::size_t kMaxRows = 200000;
inline constexpr std::size_t kMaxResultBytes = 256u << 20;
inline constexpr int kBusyTimeoutMs = 2000;
// The files we build carry this application id and user_version 1.
inline constexpr std::int32_t kApplicationId = 0x5A4B4C42;  // "ZKLB"
inline constexpr int kUserVersion = 1;

// Jet's dialect in SQLite terms: IsNull(x) -> (x IS NULL); double-quoted strings -> bound values,
// with LIKE "*t*" -> LIKE ? ESCAPE '\' (the * and ? wildcards translated, %, _ and \ escaped);
// " DESC" dropped inside GROUP BY. Values already bound ('?') keep their places.
Sql translateJet(std::string_view text, std::vector<Value> values = {});
// Jet's Str$: a blank before a non-negative number.
std::string jetStr(double v);
std::string jetStr(std::int64_t v);
// A user's text for LIKE ? ESCAPE '\': the text's own %, _ and \ escaped, inside % ... %.
std::string likeContains(std::string_view text);

class Database {
 public:
  enum class Kind { Styles, UserBanks };
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens one of our files read-write. A file that is not ours (not SQLite, another application
  // id, a newer user_version) is refused with an Error naming it. The user-banks file runs in WAL.
  void open(const std::filesystem::path& path, Kind kind);
  // Attaches the user-banks file as schema "user": its tables resolve unqualified where the
  // main file lacks them.
  void attachUser(const std::filesystem::path& path);
  void close();
  bool isOpen() const { return db_ != nullptr; }
  // The connection runs without SQLite's own mutex: whoever calls SQLite on handle() holds lock()
  // for the call and for the life of any statement it prepares (the layer's own calls do).
  using Lock = std::unique_lock<std::recursive_mutex>;
  Lock lock() const { return Lock(mutex_); }
  sqlite3* handle() const { return db_; }
  const std::filesystem::path& path() const { return path_; }

  // Runs a statement (Jet text translated), answers the rows changed.
  int execute(const Sql& sql);
  // Prepares and finalizes a Jet text; throws on an error. Used to check fixed texts.
  void prepare(std::string_view jetText);

  // Parameter queries opened as "[name]": SQL with :Name parameters.
  void defineQuery(const std::string& name, const std::string& sql);
  const std::string* query(const std::string& name) const;

  // Sets up a fresh connection the way the layer wants it (limits, security, functions).
  static void configure(sqlite3* db);

  // True while a transaction of this connection is open.
  bool inTransaction() const;

 private:
  static void checkOurs(const std::filesystem::path& path);
  void checkHeaderValues(const std::string& schema, const std::filesystem::path& path);
  // Prepared statements of recordsets, kept reset between opens and keyed by their text. Called
  // under lock().
  sqlite3_stmt* takeStatement(const std::string& text);
  void keepStatement(const std::string& text, sqlite3_stmt* st);
  void finalizeStatements();

  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
  std::map<std::string, std::string> queries_;  // keys lower case
  bool allowAttach_ = false;
  mutable std::recursive_mutex mutex_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;  // most recent first
  friend class Recordset;
  friend int authorize(void*, int, const char*, const char*, const char*, const char*);
};

// One transaction of a connection, rolled back unless committed. Joins the transaction already
// running on the connection, if any: then neither Commit nor the destructor ends it. Begins with
// BEGIN IMMEDIATE, tried again while another process holds the write lock.
class Transaction {
 public:
  static constexpr int kBeginAttempts = 5;
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  // False for a joined transaction, and after Commit.
  bool owns() const { return own_; }

 private:
  Database& db_;
  bool own_ = false;
};

// Reads a database file on a read-only connection of its own, before the layer opens it (and may
// switch its journal). Throws an Error naming the file ("The <kind> <path> ...") when it cannot be
// opened, is not a database, is damaged, or lacks one of the tables.
void checkFile(const std::filesystem::path& path, std::string_view kind, std::span<const char* const> tables);

// A recordset over "[Table]", "[Query]" or a SELECT; columns named unqualified, case-insensitive.
class Recordset {
 public:
  explicit Recordset(Database& db, std::string source = {});
  Recordset(const Recordset&) = default;
  Recordset(Recordset&&) noexcept = default;
  ~Recordset();  // leaves its row storage for the next recordset
  void setSource(std::string source) {
    source_ = std::move(source);
    sourceValues_.clear();
  }
  // A SELECT with values for its own '?'.
  void setSource(Sql source) {
    source_ = std::move(source.text);
    sourceValues_ = std::move(source.values);
  }
  // A WHERE fragment in Jet form with '?' for each value.
  void setFilter(std::string fragment, std::vector<Value> values = {});
  void setSort(std::string sort) { sort_ = std::move(sort); }
  void setParameter(const std::string& name, Value v);
  // The table an editing SELECT changes (found by itself for "SELECT ... FROM T").
  void setEditTable(std::string table) { editTable_ = std::move(table); }

  void open();
  void requery() { open(); }
  void close();
  bool isOpen() const { return open_; }
  std::string sqlText() const;  // the SQLite text open() runs

  bool isEOF() const { return pos_ >= recordCount(); }
  bool isBOF() const { return pos_ < 0 || recordCount() == 0; }
  long recordCount() const { return columns_.empty() ? 0 : static_cast<long>(cells_.size() / columns_.size()); }
  void moveFirst() { pos_ = 0; }
  void moveLast() { pos_ = recordCount() - 1; }
  void moveNext();
  void movePrev() {
    if (pos_ >= 0) --pos_;
  }

  int columnIndex(std::string_view name) const;  // -1 when absent
  bool hasColumn(std::string_view name) const { return columnIndex(name) >= 0; }
  bool isNull(std::string_view column) const;
  std::int32_t getLong(std::string_view column) const;  // NULL reads 0
  std::string getText(std::string_view column) const;   // NULL reads empty
  Blob getBinary(std::string_view column) const;
  Value value(std::string_view column) const;

  bool findFirst(std::string_view column, const Value& v);
  bool findNext(std::string_view column, const Value& v);
  bool noMatch() const { return noMatch_; }

  void addNew();
  void edit();
  void setValue(std::string_view column, Value v);
  void setLong(std::string_view column, std::int64_t v) { setValue(column, Value(v)); }
  void setText(std::string_view column, std::string v) { setValue(column, Value(std::move(v))); }
  void setBinary(std::string_view column, Blob v) { setValue(column, Value(std::move(v))); }
  void setNull(std::string_view column) { setValue(column, Value()); }
  void update();
  void cancelUpdate() {
    mode_ = Mode::None;
    pending_.clear();
  }
  void remove();

 private:
  enum class Mode { None, Add, Edit };
  // A cell in one word: its kind in the low 3 bits, above them an integer within 60 bits, or the
  // size (25 bits) and offset (36 bits) of its bytes in bytes_. Wider integers keep their 8 bytes there.
  struct Cell {
    enum Kind : std::uint8_t { Null, Integer, Text, Binary, WideInteger };
    std::uint64_t word = 0;
    Kind kind() const { return static_cast<Kind>(word & 7); }
    std::uint8_t type() const { return kind() == WideInteger ? Integer : kind(); }  // the Value index
    std::size_t size() const { return static_cast<std::size_t>(word >> 3 & ((std::uint64_t{1} << 25) - 1)); }
    std::size_t offset() const { return static_cast<std::size_t>(word >> 28); }
    static bool fits(std::int64_t n) { return n >= -(std::int64_t{1} << 60) && n < (std::int64_t{1} << 60); }
    static Cell integer(std::int64_t n) { return {Integer | static_cast<std::uint64_t>(n) << 3}; }
    static Cell bytes(Kind k, std::size_t offset, std::size_t size) {
      return {k | std::uint64_t{size} << 3 | std::uint64_t{offset} << 28};
    }
    std::int64_t inlineInteger() const { return static_cast<std::int64_t>(word) >> 3; }
  };
  static constexpr std::size_t kMaxBytesOffset = std::size_t{1} << 36;
  const Cell& cell(std::string_view column) const;
  Value valueOf(const Cell& c) const;
  std::string_view bytesOf(const Cell& c) const { return {bytes_.data() + c.offset(), c.size()}; }
  std::int64_t intOf(const Cell& c) const;
  void store(Cell& c, const Value& v);
  bool findFrom(long start, std::string_view column, const Value& v);
  // Row storage of closed recordsets, reused so that large results do not fault in fresh memory.
  struct Spare;
  static void takeSpareStorage(std::vector<Cell>& cells, std::string& bytes);
  static void keepSpareStorage(std::vector<Cell>& cells, std::string& bytes);
  std::string resolvedEditTable() const;

  Database& db_;
  std::string source_, filter_, sort_, editTable_;
  std::vector<Value> sourceValues_, filterValues_;
  std::map<std::string, Value> params_;
  std::vector<std::string> columns_;
  std::vector<Cell> cells_;  // rows one after another
  std::string bytes_;        // every text and blob of the rows, appended
  Cell& at(long row, int column) { return cells_[static_cast<std::size_t>(row) * columns_.size() + column]; }
  const Cell& at(long row, int column) const {
    return cells_[static_cast<std::size_t>(row) * columns_.size() + column];
  }
  int rowidColumn_ = -1;
  long pos_ = 0;
  bool open_ = false, noMatch_ = false, justDeleted_ = false;
  Mode mode_ = Mode::None;
  std::vector<std::pair<std::string, Value>> pending_;
};

}  // namespace zk::db
