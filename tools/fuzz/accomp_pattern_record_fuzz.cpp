// Pattern records from outside (songs, chart files, the clipboard), inline and by reference
// against a styles file built from the factory seed: a record that reads is written and read
// again to the same pattern.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zk/accomp/library/rhythm_pattern.h"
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
  zk::ui::Answer show(const zk::ui::Message&) override { return zk::ui::Answer::Ok; }
};

// The factory library in a private file, opened once for the whole run.
struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("zk_record_fuzz_" + std::to_string(::getpid()));
  zk::db::Database db;
  Quiet quiet;
  Fixture() {
    fs::create_directories(dir);
    const fs::path file = dir / "StylesLite.db";
    fs::remove(file);
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    const fs::path data = fs::path(ZK_SOURCE_DIR) / "data/accomp/db";
    const std::string sql = "PRAGMA application_id=" + std::to_string(zk::db::kApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(zk::db::kUserVersion) + "; BEGIN;" +
                            text(data / "styles_schema.sql") + text(data / "styles.seed.sql") + "COMMIT;";
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(raw);
    db.open(file, zk::db::Database::Kind::Styles);
    zk::accomp::SetLibraryDatabases(&db, nullptr);
    zk::ui::setMessageSink(&quiet);
  }
  ~Fixture() {
    zk::accomp::SetLibraryDatabases(nullptr, nullptr);
    db.close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  using namespace zk::accomp;
  std::vector<std::uint8_t> bytes(data, data + size);
  ByteArrayStream in(bytes);
  RhythmPattern p;
  p.Read(in);
  if (StreamFailed(in)) return 0;  // a refused or cut record
  (void)p.GetDescription(0);
  (void)p.GetDescription(3);
  (void)p.GetFullName();

  std::vector<std::uint8_t> out;
  ByteArrayStream w(out);
  if (!p.Write(w)) std::abort();
  ByteArrayStream r(out);
  RhythmPattern again;
  again.Read(r);
  if (StreamFailed(r) || r.remaining() != 0) std::abort();
  // A stored length of -1 read inline is made up from the notes.
  if (again.GetPatternId() != p.GetPatternId() || (p.length != -1 && again.length != p.length) ||
      again.velocityOffset != p.velocityOffset || !(again.query == p.query))
    std::abort();
  // Notes travel inline for user and unsaved patterns; a library id is read from the library.
  // Files leave out the mixer controllers.
  const auto kept = std::count_if(p.notes.events().begin(), p.notes.events().end(), [](const NoteListEntry& e) {
    const int c = e.event.data1;
    return e.event.kind != zk::mfx::MfxController || !(c == 0 || c == 7 || c == 10 || c == 32 || c == 39 || c == 42);
  });
  if (p.IsUserPattern() && static_cast<std::ptrdiff_t>(again.notes.events().size()) != kept) std::abort();
  std::string name = p.GetPatternName();  // files carry names with '_' for ' ' and '-'
  std::replace(name.begin(), name.end(), ' ', '_');
  std::replace(name.begin(), name.end(), '-', '_');
  if (p.IsUserPattern() && !again.notes.IsEmpty() && again.GetPatternName() != name) std::abort();
  return 0;
}
