/*
 * Reads a query into memory in one go and writes changes back one row at a time. open() builds the
 * SQL from source, filter and sort, translates it, binds the values, and copies the whole result
 * into one array of cells plus one byte buffer, so no statement stays in use afterwards. Reads and
 * finds work on that copy through the current position. addNew() or edit() must come before
 * setValue(), and update() then sends the collected values to the database. Changes need a table
 * name and a hidden row id column; sources without them are read-only. Row storage of destroyed
 * recordsets is passed on through a shared pool with its own mutex.
 */
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>

#include "zk/db/db.h"

namespace zk::db {
namespace {

// Alias of the row id column that sqlText() puts into a statement. open() finds the column again
// by this name and columnIndex() hides it from callers.
constexpr const char* kRowid = "zk_rowid";
// Rows that open() makes room for once a second row arrives; passing this number is also the sign
// of a long result that may take spare storage.
constexpr std::size_t kFirstBatch = 256;
// At most two sets of row storage wait for reuse, each between 64 KiB and 32 MiB; a recordset keeps
// its own room across opens unless it is above that and mostly unused.
constexpr std::size_t kSpareMin = 64u << 10, kSpareMax = 32u << 20, kSpareSets = 2;

// The cast matters: std::tolower is undefined for negative values, which plain char gives for
// bytes above 127 where char is signed.
char low(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return low(x) == low(y); });
}

// Column names: ASCII letters compared without case, inline (a lookup per cell read).
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[Patterns].[PName]" -> "PName": the bare column name.
std::string_view bareName(std::string_view n) {
  // The closing bracket goes first, so the backward search stops at the opening one.
  // "StyleKind.StyleID" gives "StyleID", and a name with neither dot nor bracket comes back whole.
  if (!n.empty() && n.back() == ']') n.remove_suffix(1);
  for (std::size_t i = n.size(); i > 0; --i)  // a plain loop: names are short, read once per cell
    if (n[i - 1] == '.' || n[i - 1] == '[') return n.substr(i);
  return n;
}

// Table and column names are joined into SQL text because they cannot be bound as values, so this
// test stands before each such use. An empty name fails.
bool isIdentifier(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Position of a top-level keyword (outside quotes, brackets and parentheses), npos when absent.
std::size_t topLevel(std::string_view s, std::string_view word, std::string_view second = {}) {
  // Depth counts parentheses, so in "SELECT (SELECT 1) FROM T" the inner SELECT is passed over and
  // FROM is found at 18. The characters on both sides of a match are checked too: ORDER is not
  // found inside "REORDER".
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      char q = c;
      // A doubled quote inside a literal ends it here and starts another at the next character, so
      // 'it''s' is still skipped as a whole.
      for (++i; i < s.size() && s[i] != q; ++i) {}
    } else if (c == '[') {
      while (i < s.size() && s[i] != ']') ++i;
    } else if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (depth == 0 && (i == 0 || !(std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_')) &&
             i + word.size() <= s.size() && iequals(s.substr(i, word.size()), word) &&
             (i + word.size() == s.size() ||
              !(std::isalnum(static_cast<unsigned char>(s[i + word.size()])) || s[i + word.size()] == '_'))) {
      if (second.empty()) return i;
      std::size_t j = i + word.size();
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      // Any run of blanks may stand between the two words, and the position returned is that of
      // the first one, where callers cut the text.
      if (j + second.size() <= s.size() && iequals(s.substr(j, second.size()), second)) return i;
    }
  }
  return std::string_view::npos;
}

// The '?' of a text outside quotes and brackets.
std::size_t placeholders(std::string_view s) {
  // Used by open() to tell how many of the source's values belong before the filter's. A '?'
  // inside 'a?c' or [a?c] is text and is not counted.
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\'' || c == '"') {
      for (++i; i < s.size() && s[i] != c; ++i) {}
    } else if (c == '[') {
      while (i < s.size() && s[i] != ']') ++i;
    } else if (c == '?') {
      ++n;
    }
  }
  return n;
}

// Size held against kMaxValueBytes by setValue(); integers and NULL count as 8.
std::size_t valueBytes(const Value& v) {
  if (auto s = std::get_if<std::string>(&v)) return s->size();
  if (auto b = std::get_if<Blob>(&v)) return b->size();
  return 8;
}

// The table of "SELECT <list without parentheses> FROM [T]" (blanks around the words, brackets
// optional), else empty. Read from both ends: the long texts of joins are refused at their first
// parenthesis.
std::string simpleSelectTable(std::string_view s) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Any parenthesis may mean a function, an aggregate or a subquery, so the text is refused before
  // any closer look.
  if (s.find_first_of("()") != std::string_view::npos) return {};
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  if (e - b < 6 || !iequals(s.substr(b, 6), "SELECT")) return {};
  b += 6;
  while (e > b && blank(s[e - 1])) --e;
  if (e > b && s[e - 1] == ']') --e;
  std::size_t nameEnd = e;
  while (e > b && word(s[e - 1])) --e;
  // The text must end in a name. "WHERE PatternID=7" ends in a digit and is refused here; "FROM
  // Patterns, Styles" passes this step but fails below, since a comma and not FROM stands before
  // the last name.
  if (e == nameEnd || std::isdigit(static_cast<unsigned char>(s[e]))) return {};
  std::string name(s.substr(e, nameEnd - e));
  if (e > b && s[e - 1] == '[') --e;
  std::size_t blanks = e;
  while (e > b && blank(s[e - 1])) --e;
  // At least one blank must part FROM from the name, so "FROM[Patterns]" is refused although
  // SQLite can read it. The effect is a read-only recordset, not an error.
  if (e == blanks || e - b < 4 || !iequals(s.substr(e - 4, 4), "FROM")) return {};
  e -= 4;
  // Between SELECT and FROM: a blank, any list, a blank.
  if (e - b < 2 || !blank(s[b]) || !blank(s[e - 1])) return {};
  // For "SELECT Name FROM [Styles]" this is "Styles", without brackets.
  return name;
}

// Whether an unqualified name resolves to a view (temp, then main, then the user file): a view
// has no rowid to change rows by, though some SQLite builds still answer one.
bool namesView(sqlite3* db, const std::string& name) {
  // The first schema that knows the name decides, so a temp view hides a table of the same name in
  // main.
  for (const char* schema : {"temp", "main", "user"}) {
    // sqlite3_db_filename gives null for a schema that is not attached, and the user file is
    // optional.
    if (!sqlite3_db_filename(db, schema) && std::string_view(schema) == "user") continue;
    std::string q =
        std::string("SELECT type FROM ") +
        (std::string_view(schema) == "temp" ? "sqlite_temp_master" : std::string(schema) + ".sqlite_master") +
        " WHERE name=? COLLATE NOCASE AND type IN ('table','view')";
    sqlite3_stmt* st = nullptr;
    // A schema that cannot be read is passed over. A name found nowhere ends as false, and
    // preparing the real statement then reports the problem.
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      continue;
    }
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::string type;
    if (sqlite3_step(st) == SQLITE_ROW) type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (!type.empty()) return type == "view";
  }
  return false;
}

// SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes during the call, so
// the value need not outlive the binding.
int bindValue(sqlite3_stmt* st, int i, const Value& v) {
  if (auto p = std::get_if<std::int64_t>(&v)) return sqlite3_bind_int64(st, i, *p);
  if (auto s = std::get_if<std::string>(&v))
    return sqlite3_bind_text64(st, i, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (auto b = std::get_if<Blob>(&v)) return sqlite3_bind_blob64(st, i, b->data(), b->size(), SQLITE_TRANSIENT);
  return sqlite3_bind_null(st, i);
}

// Takes the connection's latest message, so it has to run before another SQLite call on the same
// connection replaces it.
[[noreturn]] void fail(sqlite3* db, int rc) { throw Error(sqlite3_errmsg(db), rc); }

// Equality for finds: text without case, everything else exactly. Different kinds do not match, so
// the integer 1 is not found in a column holding the text "1".
bool sameValue(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (auto s = std::get_if<std::string>(&a)) return iequals(*s, std::get<std::string>(b));
  return a == b;
}

}  // namespace

Recordset::Recordset(Database& db, std::string source) : db_(db), source_(std::move(source)) {}

// Takes effect at the next open. The values belong to the '?' of the fragment in order, and an
// empty fragment removes the filter.
void Recordset::setFilter(std::string fragment, std::vector<Value> values) {
  filter_ = std::move(fragment);
  filterValues_ = std::move(values);
}

// Named parameters are kept by name and looked up without case when open() binds them; setting one
// again replaces its value.
void Recordset::setParameter(const std::string& name, Value v) { params_[name] = std::move(v); }

// Decides which table changes go to; an empty result means read-only. An explicitly set table
// wins. Otherwise "[Name]" counts when it is not a saved query, and a plain SELECT of one table
// counts by its text. Views are ruled out last, since they have no row id.
std::string Recordset::resolvedEditTable() const {
  if (!editTable_.empty()) return editTable_;
  std::string_view s = source_;
  std::string name;
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') {
    name = s.substr(1, s.size() - 2);
    if (db_.query(name)) return {};
  } else {
    name = simpleSelectTable(s);
  }
  if (isIdentifier(name)) {
    // open() already holds this lock when it gets here through sqlText(), so the lock has to be
    // one that a thread may take twice.
    auto hold = db_.lock();
    if (namesView(db_.handle(), name)) return {};
  }
  return name;
}

// Gives the statement before filter and sort, with the row id column added where the source can be
// changed. "SELECT Name FROM Styles" becomes "SELECT Styles.rowid AS zk_rowid, Name FROM Styles".
std::string Recordset::sqlText() const {
  std::string_view s = source_;
  std::string base;
  std::string table = resolvedEditTable();
  if (!isIdentifier(table) && !table.empty()) throw Error("Not a table name: " + table);
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') {
    std::string name(s.substr(1, s.size() - 2));
    // A saved query's text is used as it stands, with no row id column added.
    if (auto q = db_.query(name)) base = *q;
    else if (table.empty() && isIdentifier(name)) base = "SELECT * FROM " + name;  // a view
    else base = "SELECT " + table + ".rowid AS " + kRowid + ", * FROM " + table;
  } else {
    base = source_;
    if (!table.empty()) {
      auto sel = topLevel(base, "SELECT");
      if (sel != std::string::npos) base.insert(sel + 6, " " + table + ".rowid AS " + kRowid + ",");
    }
  }
  return base;
}

void Recordset::open() {
  // Done first, so an open that fails further down leaves the recordset closed and empty and not
  // showing its former rows.
  close();
  // The connection's lock held once for the whole read, and while a statement is in use.
  auto hold = db_.lock();
  if (!db_.isOpen()) throw Error("No database is open");
  if (source_.empty()) throw Error("The recordset has no source.");
  std::string base = sqlText();
  // Filter and sort appended at the top level of the statement.
  // The source's values around the filter's, in the order of their '?'.
  std::vector<Value> values = sourceValues_;
  if (!filter_.empty()) {
    // npos is the largest size_t, so a clause that is absent cannot win the minimum. The filter
    // has to go before the earliest of these clauses.
    std::size_t end =
        std::min({topLevel(base, "GROUP", "BY"), topLevel(base, "HAVING"), topLevel(base, "ORDER", "BY")});
    if (end == std::string::npos) end = base.size();
    std::size_t where = topLevel(base, "WHERE");
    // Taken off before the '?' are counted, so that only those standing before the filter count.
    // With the source "WHERE a=? GROUP BY b HAVING c>?", its values 1 and 9 and a filter value 5,
    // the order becomes 1, 5, 9.
    std::string tail = base.substr(end);
    base.resize(end);
    // Capped at the number of values given, so the insert position stays inside the vector when
    // the source has more '?' than values; translateJet() then throws over the mismatch.
    std::size_t head = std::min(placeholders(base), values.size());
    values.insert(values.begin() + static_cast<long>(head), filterValues_.begin(), filterValues_.end());
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (where != std::string::npos) {
      // Parentheses keep an OR on either side from taking in the other condition: "WHERE a OR b"
      // with the filter "c" becomes "WHERE ( a OR b) AND (c)".
      base.insert(where + 5, " (");
      base += ") AND (" + filter_ + ")";
    } else {
      base += " WHERE " + filter_;
    }
    if (!tail.empty()) base += " " + tail;
  }
  // A set sort takes the place of the source's ORDER BY together with everything after it.
  if (!sort_.empty()) {
    std::size_t order = topLevel(base, "ORDER", "BY");
    if (order != std::string::npos) base.resize(order);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    base += " ORDER BY " + sort_;
  }
  // Translation can turn double-quoted literals into further '?', so from here on t.values is the
  // list to bind and t.text the key for kept statements.
  Sql t = translateJet(base, std::move(values));
  sqlite3* db = db_.handle();
  // The statement kept from an earlier open of the same text, else a fresh one; kept again after a
  // complete read.
  struct Lease {
    // Declared after the lock and the translated text, the lease is destroyed before both: the
    // statement is handed back under the lock and while key still refers to a living string. An
    // exception leaves keep false, and the statement is finalized.
    Database& owner;
    const std::string& key;
    sqlite3_stmt* st;
    bool keep = false;
    ~Lease() {
      if (st && keep) owner.keepStatement(key, st);
      else sqlite3_finalize(st);
    }
  } st{db_, t.text, db_.takeStatement(t.text)};
  int rc = SQLITE_OK;
  if (!st.st) {
    rc = sqlite3_prepare_v2(db, t.text.c_str(), -1, &st.st, nullptr);
    if (rc != SQLITE_OK && base.find(kRowid) != std::string::npos &&
        (source_.front() == '[' || std::string_view(sqlite3_errmsg(db)).find("rowid") != std::string_view::npos)) {
      // A view has no rowid: read it without (it cannot be changed).
      sqlite3_finalize(st.st);
      st.st = nullptr;
      // The marker must be spelled exactly as sqlText() inserts it. The statement prepared without
      // it is still kept under t.text, so the next open of this source gets it directly and skips
      // the failed attempt.
      std::string text = t.text, marker = std::string(" ") + resolvedEditTable() + ".rowid AS " + kRowid + ",";
      auto p = text.find(marker);
      if (p != std::string::npos) text.erase(p, marker.size());
      rc = sqlite3_prepare_v2(db, text.c_str(), -1, &st.st, nullptr);
    }
    if (rc != SQLITE_OK) fail(db, rc);
  }
  // Counts through t.values for the unnamed '?' alone; named parameters in between do not use one
  // up.
  std::size_t positional = 0;
  for (int k = 1; k <= sqlite3_bind_parameter_count(st.st); ++k) {
    const char* name = sqlite3_bind_parameter_name(st.st, k);
    if (!name || name[0] == '?') {
      if (positional < t.values.size()) rc = bindValue(st.st, k, t.values[positional++]);
    } else {
      // The first character of the name is its prefix, such as ':' or '@', and is skipped for the
      // lookup. A name without a value is an error and does not read as NULL.
      auto it = std::find_if(params_.begin(), params_.end(), [&](auto& p) { return iequals(p.first, name + 1); });
      if (it == params_.end()) throw Error(std::string("No value for the parameter ") + (name + 1));
      rc = bindValue(st.st, k, it->second);
    }
    if (rc != SQLITE_OK) fail(db, rc);
  }
  // Columns named after the first step: a kept statement is compiled again there when the schema
  // changed meanwhile.
  rc = sqlite3_step(st.st);
  int n = sqlite3_column_count(st.st);
  std::vector<std::string> columns;
  int rowidColumn = -1;
  for (int c = 0; c < n; ++c) {
    columns.emplace_back(sqlite3_column_name(st.st, c));
    // The column stays in the list because cells are addressed by row times column count;
    // columnIndex() leaves it out of lookups by name.
    if (columns.back() == kRowid) rowidColumn = c;
  }
  // Cells in one array, their bytes in one buffer: no allocation per cell. Both keep their room
  // from the last open (close() only empties them) or take the room a closed recordset left.
  std::vector<Cell>& cells = cells_;
  std::string& bytes = bytes_;
  try {
    std::size_t count = 0;
    auto append = [&](const void* p, std::size_t size, Cell::Kind kind) {
      if (size > kMaxValueBytes) throw Error("A value of the query is larger than 16 MiB.");
      if (bytes.size() >= kMaxBytesOffset) throw Error("The query returns more than 256 MiB.");
      // The offset is the buffer's size before the append, so it must be read first. Texts "ab"
      // and "cde" stored in turn get offset 0 with size 2 and offset 2 with size 3.
      cells.push_back(Cell::bytes(kind, bytes.size(), size));
      // An empty blob can come from SQLite as a null pointer, so nothing is appended for it; the
      // cell still records an empty value and not NULL.
      if (size) bytes.append(static_cast<const char*>(p), size);
    };
    // Integers that fit are held in the cell itself; wider ones go to the buffer as eight raw
    // bytes, which intOf() reads back.
    auto integer = [&](std::int64_t n) {
      if (Cell::fits(n)) cells.push_back(Cell::integer(n));
      else append(&n, sizeof n, Cell::WideInteger);
    };
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st.st)) {
      if (count++ >= kMaxRows) throw Error("The query returns more than " + std::to_string(kMaxRows) + " rows.");
      // Waiting for the second row spares one-row results the reserve. If the first row took 20
      // bytes, 5120 are reserved for the batch.
      if (count == 2) {
        // Room for a first batch of rows like the first one.
        cells.reserve(static_cast<std::size_t>(n) * kFirstBatch);
        bytes.reserve(std::min(bytes.size() * kFirstBatch, kMaxResultBytes));
      } else if (count == kFirstBatch + 1) {
        takeSpareStorage(cells, bytes);  // a long result: the room a closed recordset left
      }
      for (int c = 0; c < n; ++c) {
        sqlite3_value* v = sqlite3_column_value(st.st, c);
        switch (sqlite3_value_type(v)) {
          case SQLITE_INTEGER: integer(sqlite3_value_int64(v)); break;
          case SQLITE_FLOAT: {
            double d = sqlite3_value_double(v);
            // Reals are cut toward zero, so 2.75 becomes 2 and -2.75 becomes -2. The bounds lie
            // just inside the 64-bit range, outside which the cast is undefined; larger numbers
            // such as 1e19 are kept as text.
            if (d >= -9.2e18 && d <= 9.2e18) {
              integer(static_cast<std::int64_t>(d));
            } else {
              std::string text = std::to_string(d);
              append(text.data(), text.size(), Cell::Text);
            }
            break;
          }
          case SQLITE_TEXT: {
            // The text is fetched in a statement of its own before its length is asked for:
            // sqlite3_value_text may convert the value, and the length must be that of the UTF-8
            // form.
            const void* p = sqlite3_value_text(v);
            append(p, static_cast<std::size_t>(sqlite3_value_bytes(v)), Cell::Text);
            break;
          }
          case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(v);
            append(p, static_cast<std::size_t>(sqlite3_value_bytes(v)), Cell::Binary);
            break;
          }
          default: cells.push_back(Cell{}); break;
        }
      }
      // Integers and NULLs count 8 bytes each, as before.
      if (bytes.size() + cells.size() * 8 > kMaxResultBytes) throw Error("The query returns more than 256 MiB.");
    }
    // The loop also ends on an error in mid-read, such as a busy or damaged file; a partial result
    // is not passed off as a complete one.
    if (rc != SQLITE_DONE) fail(db, rc);
  } catch (...) {
    // The rows were written straight into the members, so they have to be emptied here. Their room
    // stays for the next open.
    cells.clear();
    bytes.clear();
    throw;
  }
  st.keep = true;
  std::size_t used = cells.size() * sizeof(Cell) + bytes.size(),
              room = cells.capacity() * sizeof(Cell) + bytes.capacity();
  // Example: with 40 MiB of room, 5 MiB in use gives the rest back, while 12 MiB in use, more than
  // a quarter, keeps it.
  if (room > kSpareMax && used < room / 4) {
    cells.shrink_to_fit();
    bytes.shrink_to_fit();
  }
  // Set after the last step that reports a query error, so columns and the open flag describe a
  // complete result. Position 0 of an empty result is already its end.
  columns_ = std::move(columns);
  rowidColumn_ = rowidColumn;
  pos_ = 0;
  open_ = true;
}

Recordset::~Recordset() { keepSpareStorage(cells_, bytes_); }

// Storage shared by all recordsets of the process, whatever their connection, hence a mutex apart
// from the database lock.
struct Recordset::Spare {
  std::mutex mutex;
  std::vector<std::pair<std::vector<Cell>, std::string>> sets;
  // Never destroyed: recordsets of static objects may close after it would be.
  static Spare& get() {
    static Spare* spare = new Spare;
    return *spare;
  }
};

// Moves the rows read so far into the largest spare set when that has more room.
void Recordset::takeSpareStorage(std::vector<Cell>& cells, std::string& bytes) {
  Spare& spare = Spare::get();
  std::lock_guard lock(spare.mutex);
  if (spare.sets.empty()) return;
  auto largest = std::max_element(spare.sets.begin(), spare.sets.end(),
                                  [](auto& a, auto& b) { return a.first.capacity() < b.first.capacity(); });
  // Room is compared by cells alone. A spare set that is not larger would cost a copy and gain
  // nothing.
  if (largest->first.capacity() <= cells.capacity()) return;
  // assign() copies into the room the spare set already has, and the swap then hands that room to
  // the recordset. The slot is left with the recordset's former storage, emptied, and goes away
  // below if that is too small to be worth keeping.
  largest->first.assign(cells.begin(), cells.end());
  largest->second.assign(bytes);
  cells.swap(largest->first);
  bytes.swap(largest->second);
  largest->first.clear();
  largest->second.clear();
  if (largest->first.capacity() * sizeof(Cell) + largest->second.capacity() < kSpareMin) spare.sets.erase(largest);
}

void Recordset::keepSpareStorage(std::vector<Cell>& cells, std::string& bytes) {
  std::size_t size = cells.capacity() * sizeof(Cell) + bytes.capacity();
  // Small storage is cheap to allocate again and very large storage would hold memory for nothing;
  // both are freed with their owner.
  if (size < kSpareMin || size > kSpareMax) return;
  Spare& spare = Spare::get();
  std::lock_guard lock(spare.mutex);
  if (spare.sets.size() >= kSpareSets) {
    auto smallest = std::min_element(spare.sets.begin(), spare.sets.end(),
                                     [](auto& a, auto& b) { return a.first.capacity() < b.first.capacity(); });
    // With the pool full, the new set must have more cell room than the smallest one to replace
    // it.
    if (smallest->first.capacity() >= cells.capacity()) return;
    spare.sets.erase(smallest);
  }
  cells.clear();
  bytes.clear();
  // Moving carries the allocated room along, which is the purpose here, since both containers are
  // empty by now.
  spare.sets.emplace_back(std::move(cells), std::move(bytes));
}

// Emptying keeps the allocated room for the next open. Source, filter, sort and parameters are
// untouched, so the same query can be opened again.
void Recordset::close() {
  open_ = false;
  cells_.clear();
  bytes_.clear();
  columns_.clear();
  rowidColumn_ = -1;
  pos_ = 0;
  noMatch_ = justDeleted_ = false;
  mode_ = Mode::None;
  pending_.clear();
}

void Recordset::moveNext() {
  // After remove() the following row has slid into the current position. With rows 7 and 8 and 7
  // removed, the position already shows 8, so this first move just clears the flag.
  if (justDeleted_) {
    justDeleted_ = false;
    return;
  }
  // Stops one past the last row, which is the end position; further calls change nothing.
  if (pos_ < recordCount()) ++pos_;
}

// Accepts "Name", "[Name]" and "Table.Name" alike. When a join yields two columns of one name, the
// first is taken. Gives -1 for an unknown name and for the hidden row id.
int Recordset::columnIndex(std::string_view name) const {
  name = bareName(name);
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (static_cast<int>(c) != rowidColumn_ && sameName(columns_[c], name)) return static_cast<int>(c);
  return -1;
}

// The reference points into the cell array, so it is good until the rows are next opened, closed
// or removed.
const Recordset::Cell& Recordset::cell(std::string_view column) const {
  int c = columnIndex(column);
  if (c < 0) throw Error("No column named " + std::string(column) + ".");
  if (pos_ < 0 || pos_ >= recordCount()) throw Error("No current record.");
  return at(pos_, c);
}

std::int64_t Recordset::intOf(const Cell& c) const {
  if (c.kind() != Cell::WideInteger) return c.inlineInteger();
  std::int64_t n = 0;
  // The eight bytes can start at any offset in the buffer, so they are copied out and not read
  // through an integer pointer.
  std::memcpy(&n, bytes_.data() + c.offset(), sizeof n);
  return n;
}

Value Recordset::valueOf(const Cell& c) const {
  // The types are 0 for NULL, 1 for both integer forms, 2 for text and 3 for binary.
  switch (c.type()) {
    case 1: return intOf(c);
    case 2: return std::string(bytesOf(c));
    case 3: {
      auto b = bytesOf(c);
      return Blob(reinterpret_cast<const std::uint8_t*>(b.data()),
                  reinterpret_cast<const std::uint8_t*>(b.data()) + b.size());
    }
    default: return {};
  }
}

// A changed cell's bytes go to the end of the buffer; the old ones stay unused.
void Recordset::store(Cell& c, const Value& v) {
  std::int64_t n = 0;
  std::string_view b;
  Cell::Kind kind = Cell::Null;
  if (auto p = std::get_if<std::int64_t>(&v)) {
    if (Cell::fits(*p)) {
      c = Cell::integer(*p);
      return;
    }
    n = *p;
    // This view refers to the local n, as the later ones refer to v; both live until the append at
    // the end.
    b = std::string_view(reinterpret_cast<const char*>(&n), sizeof n);
    kind = Cell::WideInteger;
  } else if (auto s = std::get_if<std::string>(&v)) {
    kind = Cell::Text;
    b = *s;
  } else if (auto bl = std::get_if<Blob>(&v)) {
    kind = Cell::Binary;
    b = std::string_view(reinterpret_cast<const char*>(bl->data()), bl->size());
  } else {
    c = Cell{};
    return;
  }
  if (bytes_.size() >= kMaxBytesOffset) throw Error("The recordset holds too many changed values.");
  c = Cell::bytes(kind, bytes_.size(), b.size());
  bytes_.append(b);
}

Value Recordset::value(std::string_view column) const { return valueOf(cell(column)); }
bool Recordset::isNull(std::string_view column) const { return cell(column).type() == 0; }

// NULL reads as 0, so a caller that must tell them apart asks isNull() first. Text is parsed as a
// number, and a result outside 32 bits throws and is not cut down.
std::int32_t Recordset::getLong(std::string_view column) const {
  const Cell& v = cell(column);
  std::int64_t n = 0;
  if (v.type() == 1) n = intOf(v);
  else if (v.type() == 2) {
    try {
      std::size_t used = 0;
      // std::stoll throws one kind of exception for text that is no number and another for one too
      // large; both end as the same error naming the column.
      n = std::stoll(std::string(bytesOf(v)), &used);
    } catch (const std::exception&) { throw Error("The column " + std::string(column) + " holds no number."); }
  } else if (v.type() == 3) throw Error("The column " + std::string(column) + " holds no number.");
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
    throw Error("The number in the column " + std::string(column) + " is out of range.");
  return static_cast<std::int32_t>(n);
}

// NULL reads as an empty string, integers in decimal, and binary values as their bytes unchanged.
std::string Recordset::getText(std::string_view column) const {
  const Cell& v = cell(column);
  if (v.type() == 2 || v.type() == 3) return std::string(bytesOf(v));
  if (v.type() == 1) return std::to_string(intOf(v));
  return {};
}

// Text is given as its bytes and NULL as an empty blob, but an integer has no byte form here and
// throws.
Blob Recordset::getBinary(std::string_view column) const {
  const Cell& v = cell(column);
  if (v.type() == 2 || v.type() == 3) {
    auto b = bytesOf(v);
    return Blob(b.begin(), b.end());
  }
  if (v.type() == 0) return {};
  throw Error("The column " + std::string(column) + " holds no bytes.");
}

bool Recordset::findFrom(long start, std::string_view column, const Value& v) {
  int c = columnIndex(column);
  if (c < 0) throw Error("No column named " + std::string(column) + ".");
  // The find settles the position anew, so the next moveNext() must really advance.
  justDeleted_ = false;
  for (long r = std::max(0L, start); r < recordCount(); ++r) {
    if (sameValue(valueOf(at(r, c)), v)) {
      pos_ = r;
      noMatch_ = false;
      return true;
    }
  }
  // On a miss the current row stays where it was; noMatch_ and the result are the signs of it.
  noMatch_ = true;
  return false;
}

bool Recordset::findFirst(std::string_view column, const Value& v) { return findFrom(0, column, v); }
// Starting one past the current row lets repeated calls walk through all matches.
bool Recordset::findNext(std::string_view column, const Value& v) { return findFrom(pos_ + 1, column, v); }

// Needs no current row and no row id column; whether the source has a table to insert into is
// checked in update().
void Recordset::addNew() {
  mode_ = Mode::Add;
  pending_.clear();
}

void Recordset::edit() {
  if (pos_ < 0 || pos_ >= recordCount()) throw Error("No current record.");
  // Without the hidden row id, update() could not tell which row of the table to change.
  if (rowidColumn_ < 0) throw Error("The recordset cannot be changed.");
  mode_ = Mode::Edit;
  pending_.clear();
}

void Recordset::setValue(std::string_view column, Value v) {
  if (mode_ == Mode::None) throw Error("Call addNew or edit first.");
  std::string name(bareName(column));
  // The name becomes part of the SQL text in update(), while the value is bound.
  if (!isIdentifier(name)) throw Error("Not a column name: " + std::string(column));
  if (valueBytes(v) > kMaxValueBytes) throw Error("A value is larger than 16 MiB.");
  // Written integers are held to the 32 bits that getLong() can read back. A throw here leaves the
  // values collected so far as they were.
  if (auto p = std::get_if<std::int64_t>(&v); p && (*p < INT32_MIN || *p > INT32_MAX))
    throw Error("The number for the column " + name + " is out of range.");
  // A column set twice keeps its last value, so it appears once in the statement.
  for (auto& [n, old] : pending_)
    if (iequals(n, name)) {
      old = std::move(v);
      return;
    }
  pending_.emplace_back(name, std::move(v));
}

void Recordset::update() {
  if (mode_ == Mode::None) throw Error("Call addNew or edit first.");
  std::string table = resolvedEditTable();
  if (table.empty() || !isIdentifier(table)) throw Error("The recordset cannot be changed.");
  Sql sql;
  if (mode_ == Mode::Add) {
    if (pending_.empty()) {
      // A row with no value set still needs valid SQL, as an empty column list is not allowed.
      sql.text = "INSERT INTO " + table + " DEFAULT VALUES";
    } else {
      // Names, marks and values grow in step. PatternID and StyleID give "(PatternID, StyleID)
      // VALUES (?, ?)" with the two values in that order.
      std::string names, marks;
      for (auto& [n, v] : pending_) {
        names += (names.empty() ? "" : ", ") + n;
        marks += marks.empty() ? "?" : ", ?";
        sql.values.push_back(v);
      }
      sql.text = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
  } else {
    if (!pending_.empty()) {
      sql.text = "UPDATE " + table + " SET ";
      bool first = true;
      for (auto& [n, v] : pending_) {
        sql.text += (first ? "" : ", ") + n + "=?";
        sql.values.push_back(v);
        first = false;
      }
      sql.text += " WHERE rowid=?";
      // Bound last, to match the final '?'. It is read from the row current now, so the position
      // must not move between edit() and update().
      sql.values.push_back(valueOf(at(pos_, rowidColumn_)));
    }
  }
  // Runs before anything in memory changes: if the database refuses, the rows, the mode and the
  // collected values stay as they were. An edit with nothing set sends no statement.
  if (!sql.text.empty()) db_.execute(sql);
  // An edited row is brought up to date in memory, while an added one shows after the next open.
  // Columns that are not part of the result are skipped.
  if (mode_ == Mode::Edit)
    for (auto& [n, v] : pending_)
      if (int c = columnIndex(n); c >= 0) store(at(pos_, c), v);
  mode_ = Mode::None;
  pending_.clear();
}

void Recordset::remove() {
  if (pos_ < 0 || pos_ >= recordCount()) throw Error("No current record.");
  std::string table = resolvedEditTable();
  if (rowidColumn_ < 0 || table.empty()) throw Error("The recordset cannot be changed.");
  // The row leaves the table first, so a refused delete leaves the copy in memory whole.
  db_.execute(Sql{"DELETE FROM " + table + " WHERE rowid=?", {valueOf(at(pos_, rowidColumn_))}});
  // A row's cells lie side by side: with 4 columns, row 2 is cells 8 to 11. The rows after it move
  // up by one, and the removed bytes stay in the buffer unused.
  auto first = cells_.begin() + static_cast<long>(static_cast<std::size_t>(pos_) * columns_.size());
  cells_.erase(first, first + static_cast<long>(columns_.size()));
  justDeleted_ = true;
}

}  // namespace zk::db
