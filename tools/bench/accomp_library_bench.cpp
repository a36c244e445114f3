// Styles and patterns queries of the largest tree node on a synthetic library of 20,000 patterns;
// reading pattern files and filling the pattern list; the styles tree fill and the loop folder
// refresh of the tree combo.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "zk/accomp/library/pattern_recordsets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/library/style_query.h"
#include "zk/accomp/library/style_tree_fill.h"
#include "zk/shared/tree_combo.h"

namespace {

using namespace zk;

// A two-bar pattern of 40 events (20 strokes, each with its note-off) as a file.
db::Blob twoBarPattern() {
  accomp::PatternNoteList l;
  // Strokes start 96 ticks apart and last 80, so each ends before the next begins; the last runs
  // from 1824 to 1904.
  for (int i = 0; i < 20; ++i) {
    accomp::NoteListEntry e;
    e.tick = i * 96;
    e.event.kind = mfx::MfxNote;
    // Every fourth stroke has key 8; the others alternate by parity, so strokes 0 to 3 get 8, 18,
    // 17, 18.
    e.event.data1 = static_cast<std::uint8_t>(i % 4 == 0 ? 8 : 17 + i % 2);
    e.event.data2 = 100;
    e.event.duration = 80;
    l.InsertEvent(e);
  }
  db::Blob b;
  accomp::ByteArrayStream s(b);
  l.WriteSmf(s);
  return b;
}

// Works on private copies of the database files, so the ones in the build folder stay unchanged.
// The shipped styles and patterns are replaced by 1,000 styles with 20 patterns each.
struct Library {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "zk_accomp_library_bench";
  db::Database db;
  Library() {
    // The folder name is fixed, so leftovers of an interrupted run must go before the files are
    // copied in.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto bin = std::filesystem::path(ZK_BINARY_DIR) / "bin";
    std::filesystem::copy_file(bin / "StylesLite.db", dir / "StylesLite.db");
    std::filesystem::copy_file(bin / "UserBanksTemplate.db", dir / "UserBanks.db");
    db.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    // One transaction around all the deletes and inserts; otherwise SQLite would commit each of
    // the 20,000 pattern rows by itself.
    db.execute({"BEGIN"});
    // Styles is emptied last because Patterns rows refer to it by StyleID.
    for (const char* t : {"Patterns", "StyleKind", "StylePatch", "StyleLabel", "Styles"})
      db.execute({std::string("DELETE FROM main.") + t});
    // Remainders spread the attribute values evenly. Style 7 gets meter 2, feel, texture and
    // volume 2, and tempo 67.
    for (int s = 1; s <= 1000; ++s) {
      db.execute(
          {"INSERT INTO Styles(StyleID, Name, MeterID, FeelID, TextureID, VolumeID, CollectionID, Tempo) "
           "VALUES (?, ?, ?, ?, ?, ?, 1, ?)",
           {db::Value(std::int64_t{s}), db::Value("Style " + std::to_string(s)), db::Value(std::int64_t{s % 6 + 1}),
            db::Value(std::int64_t{s % 3 + 1}), db::Value(std::int64_t{s % 3 + 1}), db::Value(std::int64_t{s % 3 + 1}),
            db::Value(std::int64_t{60 + s % 120})}});
      // One kind per style, from 1 to 8, so this table adds no second row for a style.
      db.execute(
          {"INSERT INTO StyleKind VALUES (?, ?)", {db::Value(std::int64_t{s}), db::Value(std::int64_t{s % 8 + 1})}});
    }
    const db::Blob data = twoBarPattern();
    // Patterns 1 to 20 go to style 1, 21 to 40 to style 2, and 20,000 to style 1000. Number runs
    // from 1 to 19 and is 0 for each style's twentieth pattern.
    for (int p = 1; p <= 20000; ++p)
      db.execute({"INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number) VALUES (?, ?, ?, ?, ?)",
                  {db::Value(std::int64_t{p}), db::Value(std::int64_t{(p - 1) / 20 + 1}),
                   db::Value("Pattern " + std::to_string(p)), db::Value(data), db::Value(std::int64_t{p % 20})}});
    db.execute({"COMMIT"});
  }
  ~Library() {
    // The database is closed before its files are deleted.
    db.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Filled on first use, so a run filtered to benchmarks that don't need the database never pays for
// building it.
Library& library() {
  static Library lib;
  return lib;
}

// Groups by attributes 0 and 6, which styleRows() fills with meter and kind. AnyValue at both
// levels leaves the query unnarrowed by either one.
accomp::StyleQuery grouped() {
  accomp::StyleQuery q;
  std::int32_t a[] = {0, 6}, c[] = {accomp::AnyValue, accomp::AnyValue};
  q.SetGrouping("", 2, 2, a, c, 2, false);
  return q;
}

// Reads one column from every row, so the walk includes fetching a value and not just moving the
// cursor. The sum is handed to DoNotOptimize to keep the compiler from dropping the reads.
void readAll(db::Recordset& rs, benchmark::State& state) {
  std::int64_t sum = 0;
  for (rs.moveFirst(); !rs.isEOF(); rs.moveNext()) sum += rs.getLong("StyleID");
  benchmark::DoNotOptimize(sum);
  state.counters["rows"] = static_cast<double>(rs.recordCount());
}

void BM_StylesSql(benchmark::State& state) {
  auto& lib = library();
  accomp::StyleQuery q = grouped();
  for (auto _ : state) {
    // A new recordset each time: building the SQL text, opening and reading are all timed.
    db::Recordset rs(lib.db);
    rs.setSource(q.BuildStylesSql());
    rs.open();
    readAll(rs, state);
  }
}
BENCHMARK(BM_StylesSql)->Unit(benchmark::kMillisecond);

void BM_PatternsSqlOfTheRoot(benchmark::State& state) {
  auto& lib = library();
  accomp::StyleQuery q = grouped();
  for (auto _ : state) {
    db::Recordset rs(lib.db);
    rs.setSource(q.BuildPatternsSql());
    rs.open();
    readAll(rs, state);
  }
}
BENCHMARK(BM_PatternsSqlOfTheRoot)->Unit(benchmark::kMillisecond);

// The same list read again by one recordset, as the library form does on every new selection.
void BM_PatternsSqlOfTheRootRequery(benchmark::State& state) {
  auto& lib = library();
  db::Recordset rs(lib.db);
  // The statement is set once and requery() alone runs it, the first time too, so building the SQL
  // text is left out of the time.
  rs.setSource(grouped().BuildPatternsSql());
  for (auto _ : state) {
    rs.requery();
    readAll(rs, state);
  }
}
BENCHMARK(BM_PatternsSqlOfTheRootRequery)->Unit(benchmark::kMillisecond);

// The same statement stepped by SQLite alone, nothing copied: the floor under the layer.
void BM_PatternsSqlSqliteOnly(benchmark::State& state) {
  auto& lib = library();
  // Translated once ahead of the loop, which then times only the lock, prepare, steps and
  // finalize.
  db::Sql sql = db::translateJet(grouped().BuildPatternsSql().text);
  for (auto _ : state) {
    // The raw handle is used below, so the database's own lock is held for the whole iteration.
    auto hold = lib.db.lock();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(lib.db.handle(), sql.text.c_str(), -1, &st, nullptr);
    std::int64_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) bytes += sqlite3_column_bytes(st, 18);
    // Ends the statement while the lock is still held; an unfinalized one would stay open on the
    // shared connection.
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PatternsSqlSqliteOnly)->Unit(benchmark::kMillisecond);

// Items per second: at least 100,000.
void BM_LoadSmfTwoBars40Events(benchmark::State& state) {
  const db::Blob file = twoBarPattern();
  accomp::PatternNoteList l;
  for (auto _ : state) {
    // The stream takes a blob it may write to, so each pass gets its own copy; the copying is
    // included in the time.
    db::Blob copy = file;
    accomp::ByteArrayStream s(copy);
    benchmark::DoNotOptimize(l.LoadSmf(s));
  }
  // An item is one whole file, not one event: 100,000 items per second means 10 microseconds per
  // file.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadSmfTwoBars40Events);

// A list without a window: it reports fixed widths and counts rows, so filling it costs the
// reading and formatting but no drawing. The texts go to DoNotOptimize so that making them is not
// optimized away.
struct NullList : accomp::PatternRowList {
  void SetVisible(bool) override {}
  void DeleteAllItems() override { items = 0; }
  void DeleteAllColumns() override {}
  int ClientWidth() const override { return 600; }
  int VerticalScrollBarWidth() const override { return 16; }
  void AddColumn(const std::string&, int) override {}
  void SaveColumnWidths() override {}
  void RestoreColumnWidths() override {}
  int AddItem(const std::string& text, std::int32_t) override {
    benchmark::DoNotOptimize(text.data());
    // Returns the new row's index, counting from 0, and leaves items as the number of rows.
    return items++;
  }
  void SetItemText(int, int, const std::string& text) override { benchmark::DoNotOptimize(text.data()); }
  int items = 0;
};

// One timer slice of the pattern list: 50 rows, each loading its pattern file. Under 5 ms.
void BM_FillListRows50(benchmark::State& state) {
  auto& lib = library();
  // Set before the recordset opens and cleared after the loop, also when an iteration reports an
  // error, so the setting does not reach other benchmarks.
  accomp::SetLibraryDatabases(&lib.db, nullptr);
  accomp::CPatternsRecordSet rs(lib.db);  // the default statement, styles 7 to 9: 60 patterns
  // The two values fill the placeholders in order. BETWEEN includes both ends: three styles of 20
  // patterns give 60 rows, enough for the 50 asked for.
  rs.SetFilter("Styles.StyleID BETWEEN ? AND ?", {db::Value(std::int64_t{7}), db::Value(std::int64_t{9})});
  rs.Open();
  NullList list;
  for (auto _ : state) {
    // Every iteration must fill from the first row; from a later one, fewer than 50 of the 60
    // could remain.
    rs.MoveFirst();
    // The check below compares the total count, so it has to start from zero.
    list.items = 0;
    rs.FillListRows(list, 50);
    if (list.items != 50) state.SkipWithError("fewer rows than asked");
  }
  accomp::SetLibraryDatabases(nullptr, nullptr);
}
BENCHMARK(BM_FillListRows50)->Unit(benchmark::kMillisecond);

// ---- styles tree fill and folder refresh

// 2,000 styles of 3 kinds and 2 patches each, in the order of a query grouped by meter and kind.
std::vector<accomp::StyleRow> styleRows() {
  std::vector<accomp::StyleRow> rows;
  rows.reserve(12000);
  // 4 meters, 3 kinds, 500 styles and 2 patches make 12,000 rows. The loop order is the sort
  // order: meter outermost, then kind, then style.
  for (int meter = 1; meter <= 4; ++meter)
    for (int kind = 1; kind <= 3; ++kind)
      for (int s = 0; s < 500; ++s)
        for (int patch = 1; patch <= 2; ++patch) {
          accomp::StyleRow r;
          // Each meter has its own 500 ids: meter 2 starts at 501 and meter 4 ends at 2000. A
          // style therefore comes back under each kind and patch, six rows in all.
          r.styleId = (meter - 1) * 500 + s + 1;
          r.name = "Style " + std::to_string(r.styleId);
          // Every attribute first gets the same id and name; the lines below then overwrite meter,
          // kind and patch.
          r.ids.fill(1);
          for (auto& n : r.names) n = "Value";
          r.ids[0] = meter;
          r.names[0] = std::to_string(meter + 1) + "/4";
          r.ids[6] = kind;
          r.names[6] = "Kind " + std::to_string(kind);
          r.ids[9] = patch;
          r.names[9] = "Patch " + std::to_string(patch);
          rows.push_back(std::move(r));
        }
  return rows;
}

void BM_StyleTreeFill2000Styles(benchmark::State& state) {
  const auto rows = styleRows();
  accomp::StyleQuery q;
  // The order and the levels have to agree with each other and with the rows: attribute 0 is level
  // 1 and attribute 6 level 2, just as styleRows() nests them.
  q.groupOrder = {0, 6, -1};
  q.groupLevel[0] = 1;
  q.groupLevel[6] = 2;
  q.styleLevel = 2;
  q.expandLevel = 1;
  q.joinFlags = 1 | 2 | 4;
  for (auto _ : state) {
    // The tree is made and destroyed within the iteration, so both are timed.
    auto tree = accomp::StyleTreeFill(rows, q, accomp::kBrowserAttributeMask);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_StyleTreeFill2000Styles)->Unit(benchmark::kMillisecond);

// 5,000 loop files in 200 folders, nothing changed between refreshes.
void BM_FolderRefreshUnchanged(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "zk_accomp_library_bench_loops";
  std::filesystem::remove_all(root);
  for (int f = 0; f < 200; ++f) {
    // Twenty folders to a set: folder 0 lies in set0, folder 199 in set9.
    const auto folder = root / ("set" + std::to_string(f / 20)) / ("folder" + std::to_string(f));
    std::filesystem::create_directories(folder);
    // The temporary stream closes its file at the end of the statement, so all 5,000 files are
    // complete before the combo sees them.
    for (int i = 0; i < 25; ++i) std::ofstream(folder / ("loop" + std::to_string(i) + ".tbl")) << "x";
  }
  shared::CTreeCombo combo(QString::fromStdString(root.string()), QStringLiteral(".tbl"));
  for (auto _ : state) combo.Refresh();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_FolderRefreshUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

// A main of its own rather than BENCHMARK_MAIN, because Qt needs a QApplication before any widget
// is made.
int main(int argc, char** argv) {
  // Lets the benchmark run without a display but keeps a platform the caller chose. It must come
  // before QApplication, which reads the variable when constructed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Takes Qt's options out of argv first and Initialize() then takes the benchmark's, so whatever
  // is left is unknown and ends the run with 1.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
