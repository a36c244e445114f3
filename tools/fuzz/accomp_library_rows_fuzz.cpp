// Library rows from a damaged or hostile pair of files: LastIDs counters, labels, memberships and
// user patterns made from the input, then id allocation, the label menu, label names, the label
// toggle and the free-name proposal. Errors must be reported, never crash or break the rules.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zk/accomp/library/library_ops.h"
#include "zk/db/db.h"
#include "zk/ui/messages.h"

namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Quiet : zk::ui::MessageSink {
  zk::ui::Answer show(const zk::ui::Message&) override { return zk::ui::Answer::No; }
};

// Starts from no file, so the schema's tables cannot collide with those of an earlier build.
void build(const fs::path& file, const std::string& schema) {
  fs::remove(file);
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  // COMMIT is appended directly, so the schema text must end with a complete statement. Any
  // failing statement stops the batch and aborts, because no input could be run without the
  // tables.
  const std::string sql = "PRAGMA application_id=" + std::to_string(zk::db::kApplicationId) +
                          "; PRAGMA user_version=" + std::to_string(zk::db::kUserVersion) + "; BEGIN;" + schema +
                          "COMMIT;";
  if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(raw);
}

// Both files from their schemas, opened once for the whole run; the rows are replaced per input.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("zk_rows_fuzz_" + std::to_string(::getpid()));
  zk::db::Database db;
  Quiet quiet;
  Fixture() {
    fs::create_directories(dir);
    const fs::path data = fs::path(ZK_SOURCE_DIR) / "data/accomp/db";
    build(dir / "StylesLite.db", text(data / "styles_schema.sql"));
    build(dir / "UserBanks.db", text(data / "userbanks_schema.sql"));
    // The styles file is opened first and becomes SQLite's main database; the user banks are
    // attached to it as user. The statements in run() rely on these two prefixes.
    db.open(dir / "StylesLite.db", zk::db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    // The files are thrown away at exit, so waiting for the disk on each write would only slow the
    // run.
    db.execute({"PRAGMA main.synchronous=OFF"});
    db.execute({"PRAGMA user.synchronous=OFF"});
    // The library calls in run() take no database argument; they work on the one registered here.
    zk::accomp::SetLibraryDatabases(&db, nullptr);
    zk::ui::setMessageSink(&quiet);
  }
  ~Fixture() {
    // The library lets go of the database before it is closed, and the folder is removed only
    // after that.
    zk::accomp::SetLibraryDatabases(nullptr, nullptr);
    db.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  // Past the end it yields 0 and does not advance, so a short input still gives defined values for
  // every later draw.
  std::uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Favours values near limits over evenly spread ones: 100000 to 100007, 99990 to 100009, 0 down
  // to -255, and the top three 32-bit values. The last case builds 40 bits, high byte first, so
  // bytes 1, 0, 0, 0, 0 give 4294967296, which no longer fits an int32.
  std::int64_t number() {
    switch (byte() % 6) {
      case 0: return byte();
      case 1: return 100000 + byte() % 8;
      case 2: return 99990 + byte() % 20;
      case 3: return -static_cast<std::int64_t>(byte());
      case 4: return INT32_MAX - byte() % 3;
      default: {
        std::int64_t v = 0;
        for (int i = 0; i < 5; ++i) v = v << 8 | byte();
        return v;
      }
    }
  }
  // One first byte in eight gives an empty value in place of a number, and so does an exhausted
  // input.
  zk::db::Value value() {
    if (byte() % 8 == 0) return {};
    return zk::db::Value(number());
  }
  // At most 11 bytes, fewer if the input ends. They are taken raw, so zero bytes and invalid UTF-8
  // can occur.
  std::string str() {
    std::string s;
    for (int len = byte() % 12; len > 0 && n; --len) s += static_cast<char>(byte());
    return s;
  }
};

// The last entry differs from the first only in letter case.
const char* const kTables[] = {"[Patterns]", "[Labels]", "[Meters]", "[Styles]", "[patterns]"};

void run(zk::db::Database& db, Input in) {
  using namespace zk::accomp;
  using zk::db::Value;
  // The files stay open between inputs, so rows of the previous input must go first or a result
  // would depend on it.
  for (const char* t : {"main.LastIDs", "user.LastIDs", "user.Labels", "user.PatternLabel", "user.Patterns",
                        "main.Meters", "main.Styles"})
    db.execute({std::string("DELETE FROM ") + t});
  std::vector<std::int32_t> ids;
  for (int rows = 0; rows < 200 && !in.empty(); ++rows) {
    // The try is inside the loop, so a row the database rejects costs only itself and the
    // following rows are still inserted.
    try {
      switch (in.byte() % 6) {
        case 0:
          db.execute({"INSERT OR IGNORE INTO main.LastIDs VALUES (?, ?)", {Value(kTables[in.byte() % 5]), in.value()}});
          break;
        case 1:
          db.execute({"INSERT OR IGNORE INTO user.LastIDs VALUES (?, ?)", {Value(kTables[in.byte() % 5]), in.value()}});
          break;
        case 2: db.execute({"INSERT OR IGNORE INTO user.Labels VALUES (?, ?)", {in.value(), Value(in.str())}}); break;
        case 3: {
          Value p = in.value();
          // The id is noted before the insert, so it stays in the list even if the row is ignored
          // or refused. It is narrowed to 32 bits: 4294967301 is stored in the table but listed as
          // 5.
          if (auto v = std::get_if<std::int64_t>(&p)) ids.push_back(static_cast<std::int32_t>(*v));
          db.execute({"INSERT OR IGNORE INTO user.PatternLabel VALUES (?, ?)", {p, in.value()}});
          break;
        }
        case 4:
          db.execute({"INSERT OR IGNORE INTO user.Patterns VALUES (?, ?, NULL)",
                      {Value(100000 + in.byte() % 64), Value(in.str())}});
          break;
        default: db.execute({"INSERT OR IGNORE INTO main.Meters VALUES (?, ?)", {in.value(), Value(in.str())}}); break;
      }
    } catch (const zk::db::Error&) {}
  }
  // Ids: the ranges hold whatever the counters say.
  for (int k = 0; k < 5; ++k) {
    // Even indexes ask for a user id and odd ones for a factory id.
    bool user = k % 2 == 0;
    const char* table = kTables[k];
    try {
      std::int32_t id = IdAllocator(table, user);
      if (id < 1) std::abort();
      if (std::string(table) == "[Patterns]" && (user ? id < kFirstUserPatternId : id > kLastFactoryPatternId))
        std::abort();
    } catch (const zk::db::Error&) {}
  }
  PatternSelection list;
  for (std::size_t i = 0; i < ids.size() && i < 40; ++i) {
    list.items.push_back({ids[i], {}});
    // The selection holds indexes into items, not ids: ids 4, 7 and 10 select 0 and 2.
    if (ids[i] % 2 == 0) list.selected.push_back(static_cast<int>(i));
  }
  LabelMenuModel menu;
  FillLabelMenu(menu, list);
  if (menu.size() > static_cast<std::size_t>(kMaxLabelMenuItems)) std::abort();
  for (auto& item : list.items) (void)GetPatternLabels(item.patternId);
  if (!menu.empty()) {
    // The modulo needs a menu that is not empty, which the condition above ensures.
    std::int32_t label = menu[in.byte() % menu.size()].labelId;
    ToggleLabel(label, list);
    // All selected patterns carry the label, or none does.
    std::set<std::int64_t> carriers;
    zk::db::Recordset rs(db, "SELECT PatternID FROM PatternLabel");
    rs.setFilter("LabelID=?", {Value(std::int64_t{label})});
    // If the rows cannot be read, the run ends for this input and the name proposal below is not
    // reached.
    try {
      for (rs.open(); !rs.isEOF(); rs.moveNext())
        if (!rs.isNull("PatternID")) carriers.insert(rs.getLong("PatternID"));
    } catch (const zk::db::Error&) { return; }
    std::size_t carrying = 0;
    // One id can be listed and selected more than once. The set counts it once, so carrying can be
    // compared with the number of distinct patterns.
    std::set<std::int32_t> selected;
    for (int i : list.selected) selected.insert(list.items[i].patternId);
    for (auto id : selected) carrying += carriers.count(id);
    // With patterns 4 and 10 selected, 0 or 2 carriers pass and 1 aborts. Menu entries whose id is
    // not positive are exempt.
    if (label > 0 && carrying != 0 && carrying != selected.size()) std::abort();
  }
  // Up to 11 input bytes and 255 nines, so 266 bytes at most.
  std::string name = in.str() + std::string(in.byte(), '9');
  // The callback answers true when the name is taken. The name is bound as a parameter, so quotes
  // in it cannot alter the statement.
  std::string proposal = ProposeFreeName(name, [&](const std::string& n) {
    zk::db::Recordset r(db);
    r.setSource(zk::db::Sql("SELECT PName FROM LabeledPatterns WHERE PName = ?", {Value(n)}));
    r.open();
    return !r.isEOF();
  });
  // The limit counts bytes, not characters.
  if (proposal.size() > kMaxNameBytes || proposal.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Building the two files is slow, so it happens once, on the first input; the destructor removes
  // them at exit.
  static Fixture fixture;
  run(fixture.db, Input{data, size});
  return 0;
}
