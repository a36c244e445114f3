// Any bytes as one of the plug-in's library files, opened the way a new filter opens them: the
// bytes are the styles file (built with ZK_FUZZ_USER_BANKS: the user-banks file) of an application
// over private folders, the other file a good copy. Opening fails with one warning and leaves both
// closed, or succeeds; an open library answers the tempo and meter lookups and loads its first
// patterns without harm.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zk/accomp/app/app.h"
#include "zk/accomp/app/core_utils.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"
#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/ui/messages.h"

namespace {

namespace fs = std::filesystem;
using namespace zk;
using namespace zk::accomp;

#ifdef ZK_FUZZ_USER_BANKS
constexpr bool kUserBanks = true;
#else
constexpr bool kUserBanks = false;
#endif

void check(bool ok) {
  if (!ok) std::abort();
}

struct Rig {
  fs::path dir, input;
  std::unique_ptr<reg::Registry> registry;
  ui::RecordingMessageSink messages;
  std::unique_ptr<ui::ScopedMessageSink> scoped;
  std::unique_ptr<PluginApp> app;

  Rig() {
    dir = privateTempDir() / ("accomp-db-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "lib" / kDataFolderName);
    const fs::path shipped = fs::path(ZK_BINARY_DIR) / "bin";
    const fs::path styles = dir / "StylesLite.db", user = dir / "UserBanks.db";
    fs::copy_file(shipped / "StylesLite.db", styles);
    fs::copy_file(shipped / "UserBanksTemplate.db", user);
    input = dir / "input.db";
    registry = std::make_unique<reg::Registry>(dir / "registry.reg");
    registry->setString(reg::Root::LocalMachine, kInstallKey, "StylesDB", (kUserBanks ? styles : input).string());
    const std::string profileKey = reg::Profile(kProfileKey, kProfileName, registry.get()).keyPath();
    registry->setString(reg::Root::CurrentUser, profileKey + "\\General", "UserBanksDB",
                        (kUserBanks ? input : user).string());
    scoped = std::make_unique<ui::ScopedMessageSink>(messages);
    AppPaths paths;
    paths.libraryDir = dir / "lib";
    paths.dataHome = dir / "data";
    paths.registry = registry.get();
    app = std::make_unique<PluginApp>(paths);
    check((kUserBanks ? app->UserBanksDbPath() : app->StylesDbPath()) == input);
  }
  ~Rig() {
    app.reset();
    scoped.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// The first few pattern ids of a file, as the library lists them.
std::vector<std::int32_t> firstPatterns(db::Database& database) {
  std::vector<std::int32_t> ids;
  try {
    db::Recordset rs(database, "SELECT PatternID FROM Patterns ORDER BY PatternID LIMIT 3");
    rs.open();
    for (; !rs.isEOF(); rs.moveNext()) ids.push_back(rs.getLong("PatternID"));
  } catch (const db::Error&) {
    // A table of the wrong shape: nothing to load.
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Rig& r = rig();
  r.app->CloseDatabases();
  // A journal left by an earlier input would be read with this one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::remove(fs::path(r.input.string() + suffix), ec);
  }
  writeFileAtomic(r.input, std::span<const std::uint8_t>(data, size));
  r.messages.clear();

  if (!r.app->OpenDatabases()) {
    check(!r.app->DatabasesOpen());
    check(r.app->StylesDatabase() == nullptr && r.app->UserBanksDatabase() == nullptr);
    check(r.messages.messages().size() == 1);
    return 0;
  }
  db::Database* styles = r.app->StylesDatabase();
  db::Database* user = r.app->UserBanksDatabase();
  check(styles && user);
  // What a new filter asks of the library once it is open.
  (void)LookupTempoGroup(*styles, 120);
  (void)LookupMeterId(*styles, 4, 4);
  (void)LookupMeterId(*styles, 3, 4);
  for (std::int32_t id : firstPatterns(kUserBanks ? *user : *styles)) {
    RhythmPattern p;
    (void)p.LoadById(id);
  }
  r.app->CloseDatabases();
  return 0;
}
