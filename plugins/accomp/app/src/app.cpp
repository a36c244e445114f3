/*
 * Keeps the plug-in's process-wide state: where its files live, the two open databases, the
 * presets and the list of running cores. The constructor settles the folders first, because the
 * demo songs and the presets take their paths from them. The databases stay closed until
 * OpenDatabases runs, and CloseDatabases takes them away again. The database pair, the presets and
 * the core list each have their own mutex, while the current application is published through an
 * atomic pointer.
 */
#include "zk/accomp/app/app.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <system_error>

#include "zk/accomp/app/core_utils.h"
#include "zk/accomp/library/demo_songs.h"
#include "zk/accomp/app/host_link.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/accomp/core/param_pages.h"
#include "zk/db/db.h"
#include "zk/files.h"
#include "zk/seed.h"
#include "zk/frame/server.h"
#include "zk/shared/host_integration.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStylesFile = "StylesLite.db";
constexpr const char* kUserBanksFile = "UserBanks.db";
constexpr const char* kTemplateFile = "UserBanksTemplate.db";
constexpr const char* kPresetsFile = "Presets.vqp";
constexpr const char* kPresetsBackup = "Presets.bak";
// Longest path accepted from the settings, in bytes; checkedPath still takes one of exactly this
// size.
constexpr std::size_t kMaxPathBytes = 4096;

// The tables each file must hold.
constexpr const char* kStylesTables[] = {"Meters",   "Feels",     "Textures",    "Volumes",    "Collections",
                                         "Kinds",    "Patches",   "TempoGroups", "Songs",      "Styles",
                                         "Patterns", "StyleKind", "StylePatch",  "StyleLabel", "LastIDs"};
constexpr const char* kUserTables[] = {"Patterns", "Labels", "PatternLabel", "LastIDs"};

// What Current and Instance answer. The constructor sets it, and the destructor clears it if it
// still names the dying object.
std::atomic<PluginApp*> g_current{nullptr};

// Write access counts too, because the presets and their backup are written into the chosen
// folder. A file that cannot be queried counts as absent.
bool holdsData(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kStylesFile, ec) && fs::is_regular_file(dir / kTemplateFile, ec) &&
         ::access(dir.c_str(), W_OK) == 0;
}

}  // namespace

// Pads to at least five upper-case hex digits: 0x1A2B gives "ctx01A2B". A full 32-bit value takes
// eight digits, so 11 characters and the terminator fit the buffer.
std::string HelpAnchor(std::uint32_t contextId) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "ctx%05X", contextId);
  return buf;
}

// ---- CoreInstanceList

void CoreInstanceList::Add(CoreInstance* core) {
  std::lock_guard lock(mutex_);
  cores_.push_back(core);
}

// A core that is not in the list is ignored.
void CoreInstanceList::Remove(CoreInstance* core) {
  std::lock_guard lock(mutex_);
  auto it = std::find(cores_.begin(), cores_.end(), core);
  if (it != cores_.end()) cores_.erase(it);
}

std::size_t CoreInstanceList::Count() const {
  std::lock_guard lock(mutex_);
  return cores_.size();
}

// f runs with the list locked, so other threads cannot add or remove a core until the walk ends.
void CoreInstanceList::ForEach(const std::function<void(CoreInstance&)>& f) const {
  std::lock_guard lock(mutex_);
  for (CoreInstance* c : cores_) f(*c);
}

// f sees the cores that were there before, not the new one. The walk and the insertion share one
// lock, so no other thread's core can slip in between. If f throws, the core is not added.
void CoreInstanceList::AddAfter(CoreInstance* core, const std::function<void(CoreInstance&)>& f) {
  std::lock_guard lock(mutex_);
  for (CoreInstance* c : cores_) f(*c);
  cores_.push_back(core);
}

// whenEmpty runs under the same lock as the removal, so another thread cannot add a core before it
// has finished. It also runs when the core was not listed but the list is empty.
void CoreInstanceList::RemoveThen(CoreInstance* core, const std::function<void()>& whenEmpty) {
  std::lock_guard lock(mutex_);
  auto it = std::find(cores_.begin(), cores_.end(), core);
  if (it != cores_.end()) cores_.erase(it);
  if (cores_.empty() && whenEmpty) whenEmpty();
}

// ---- ParameterPageProvider

namespace {
struct PageRow {
  const char* name;
  std::int32_t dialogId;
};
// The order of the rows is the page index that the host-facing methods use; the page count follows
// the table.
constexpr PageRow kPages[] = {{"Main", kPageMain},
                              {"Rhythm Library", kPageRhythmLibrary},
                              {"Arpeggiation/Voices", kPageVoices},
                              {"Velocity", kPageVelocity},
                              {"Chart settings", kPageChart}};
}  // namespace

std::int32_t ParameterPageProvider::GetPageCount() const { return static_cast<std::int32_t>(std::size(kPages)); }
// The index goes straight into the table, so the caller keeps it from 0 to GetPageCount() - 1. The
// same holds for GetPageDialogId.
const char* ParameterPageProvider::GetPageName(std::int32_t index) const { return kPages[index].name; }
std::int32_t ParameterPageProvider::GetPageDialogId(std::int32_t index) const { return kPages[index].dialogId; }

// ---- PluginApp

AppPaths AppPaths::Default() {
  AppPaths p;
  p.libraryDir = frame::moduleDir();
  // A relative or empty XDG_DATA_HOME is passed over for the home folder. With neither, dataHome
  // stays empty and initFolders works without a per-user folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') p.dataHome = x;
  else if (fs::path home = homeDir(); !home.empty()) p.dataHome = home / ".local" / "share";
  return p;
}

// settings_ takes the registry from the member paths_, since the parameter has already been moved
// from.
PluginApp::PluginApp(AppPaths paths) : paths_(std::move(paths)), settings_(kProfileKey, kProfileName, paths_.registry) {
  // Set before the remaining steps, so that an Instance() call made during them finds this object
  // instead of re-entering the initialisation of the static one.
  g_current.store(this);
  initFolders();
  // Demo songs: looked up in the module folder, copied into the private temporary folder, handed
  // to the host through its integration.
  DemoSongHost demo;
  demo.moduleFolder = moduleFolder_;
  demo.extension = GetHostProjectExtension();
  demo.tempFolder = tempFolder_;
  SetDemoSongHost(std::move(demo));
  presets_ = std::make_unique<AppPresetStore>(this);
  // The store must exist by now. A failed load does not stop construction.
  LoadPresets();
}

PluginApp::~PluginApp() {
  CloseDatabases();
  PluginApp* self = this;
  // If a newer application has become current, the pointer differs from self and is left alone.
  g_current.compare_exchange_strong(self, nullptr);
}

PluginApp* PluginApp::Current() { return g_current.load(); }

// An application that someone else constructed takes precedence; the static one is built on the
// first call that finds none.
PluginApp& PluginApp::Instance() {
  if (PluginApp* c = g_current.load()) return *c;
  static PluginApp app(AppPaths::Default());
  return app;
}

// Closes the databases before agreeing to the unload, so pointers obtained from StylesDatabase or
// UserBanksDatabase must no longer be used.
bool PluginApp::MayUnloadModule() {
  if (PluginApp* app = g_current.load()) app->CloseDatabases();
  return true;
}

fs::path PluginApp::checkedPath(const std::optional<std::string>& value, const fs::path& fallback,
                                const std::string& what) {
  if (!value) return fallback;
  std::error_code ec;
  // An unset value falls back silently, but one that is empty, too long or a directory is
  // reported. A path to a file that does not exist passes, since later steps deal with that.
  if (value->empty() || value->size() > kMaxPathBytes || fs::is_directory(*value, ec)) {
    ui::warning(kAppName, "The " + what + " path \"" + *value +
                              "\" in the settings does not name a file; the default is used: " + fallback.string() +
                              ".");
    return fallback;
  }
  return fs::path(*value);
}

void PluginApp::initFolders() {
  std::error_code ec;
  // The module folder: the data folder beside the library when it holds the data and may be
  // written, else a per-user copy seeded from it.
  const fs::path beside = paths_.libraryDir / kDataFolderName;
  if (!paths_.dataHome.empty()) {
    userDataFolder_ = paths_.dataHome / "zentrik" / kDataFolderName;
    fs::create_directories(userDataFolder_, ec);
    // An empty userDataFolder_ tells the code below that there is no per-user folder.
    if (ec) userDataFolder_.clear();
  }
  // Without a per-user folder the installed one is used even if it lacks the data or cannot be
  // written.
  if (holdsData(beside) || userDataFolder_.empty()) {
    moduleFolder_ = beside;
  } else {
    moduleFolder_ = userDataFolder_;
    if (fs::is_directory(beside, ec)) {
      // A user folder that already held the library stays in use when a file cannot be mended.
      const bool held = holdsData(userDataFolder_);
      // held is read before this call, because a copy that fails half-way could itself have put
      // files there.
      const SeedResult seeded = seedFolder(beside, moduleFolder_);
      if (!seeded.ok() && held) {
        ui::warning(kAppName,
                    "Some of the library could not be copied to " + moduleFolder_.string() + ": " + seeded.error + ".");
      } else if (!seeded.ok()) {
        ui::warning(kAppName, "The library could not be copied to " + moduleFolder_.string() + ": " + seeded.error +
                                  ".\nThe installed library in " + beside.string() + " is used.");
        moduleFolder_ = beside;
      }
    }
  }

  reg::Registry& r = paths_.registry ? *paths_.registry : reg::Registry::instance();
  stylesDbPath_ = checkedPath(r.getString(reg::Root::LocalMachine, kInstallKey, "StylesDB"),
                              moduleFolder_ / kStylesFile, "styles database");

  // With no per-user folder and no usable setting the path stays empty, and OpenDatabases reports
  // that no user banks database is set.
  const fs::path defaultUser = userDataFolder_.empty() ? fs::path() : userDataFolder_ / kUserBanksFile;
  std::optional<std::string> userSetting =
      r.getString(reg::Root::CurrentUser, settings_.profile().keyPath() + "\\General", "UserBanksDB");
  userBanksDbPath_ = checkedPath(userSetting, defaultUser, "user banks database");
  // Made from the template when missing, or empty (a copy that failed before holds no banks). A
  // file with anything in it may hold the user's banks: never replaced, OpenDatabases reports it.
  if (!userBanksDbPath_.empty()) {
    // symlink_status does not follow links, so a link whose target is gone counts as present and
    // is not overwritten.
    const bool missing = !fs::exists(fs::symlink_status(userBanksDbPath_, ec));
    // A failed size query yields a huge value rather than 0, so a file that cannot be measured is
    // treated as holding data.
    const bool empty =
        !missing && fs::is_regular_file(userBanksDbPath_, ec) && fs::file_size(userBanksDbPath_, ec) == 0;
    if (missing || empty) {
      // Without a template OpenDatabases tells of the missing file.
      const fs::path templateFile = moduleFolder_ / kTemplateFile;
      try {
        if (fs::is_regular_file(templateFile, ec)) copyFileAtomic(templateFile, userBanksDbPath_);
      } catch (const FileError& e) {
        ui::warning(kAppName, std::string("The user banks database could not be made: ") + e.what() + ".");
      }
    }
  }

  helpFile_ = moduleFolder_ / kHelpFileName;
  fs::create_directories(moduleFolder_ / "ChordBanks", ec);

  try {
    const fs::path temp = privateTempDir() / kDataFolderName;
    fs::create_directories(temp, ec);
    // Stays empty unless the folder exists, so a set tempFolder_ was usable at start-up.
    if (!ec) tempFolder_ = temp;
  } catch (const FileError&) {
    // No private temporary folder.
  }
}

// An empty path tells the caller that no file could be made.
fs::path PluginApp::MakeTempMidiFile() {
  try {
    return makePrivateTempFile("SvlCWLite-", ".mid");
  } catch (const FileError&) { return {}; }
}

void PluginApp::BroadcastToInstances(std::int32_t value) {
  cores_.ForEach([value](CoreInstance& c) { c.NotifyParamsChanged(value); });
}

std::int32_t PluginApp::GetProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue) {
  return settings_.profile().getInt(section, key, defaultValue);
}

void PluginApp::WriteProfileInt(std::string_view section, std::string_view key, std::int32_t value) {
  settings_.profile().writeInt(section, key, value);
}

std::string PluginApp::GetHostProjectExtension() const { return HostProjectExtension(); }

// True means the request was handed to the host; whether the document opened is not known here.
bool PluginApp::OpenDocumentFile(const std::string& name) {
  mfx::IHostIntegration* host = shared::HostIntegrationV2();
  if (!host || name.empty()) return false;
  host->openDocument(name);
  return true;
}

// Opens both databases or neither: they are built in locals and moved into the members once every
// step has succeeded. The user banks file is attached to the styles connection and also opened on
// its own.
bool PluginApp::OpenDatabases(const std::function<void(const std::string&)>& report) {
  std::lock_guard lock(dbMutex_);
  if (styles_ && userBanks_) return true;
  try {
    if (stylesDbPath_.empty()) throw db::Error("No styles database is set.");
    if (userBanksDbPath_.empty()) throw db::Error("No user banks database is set.");
    db::checkFile(stylesDbPath_, "styles database", kStylesTables);
    db::checkFile(userBanksDbPath_, "user banks database", kUserTables);
    auto styles = std::make_unique<db::Database>();
    styles->open(stylesDbPath_, db::Database::Kind::Styles);
    styles->attachUser(userBanksDbPath_);
    auto user = std::make_unique<db::Database>();
    user->open(userBanksDbPath_, db::Database::Kind::UserBanks);
    styles_ = std::move(styles);
    userBanks_ = std::move(user);
    SetLibraryDatabases(styles_.get(), userBanks_.get());  // the rhythm patterns load from them
    return true;
  } catch (const db::Error& e) {
    // Runs with dbMutex_ still held, so other threads asking for a database wait until the report
    // returns.
    if (report) report(e.what());
    else ReportDbError(&e);
    return false;
  }
}

void PluginApp::CloseDatabases() {
  std::lock_guard lock(dbMutex_);
  // The library lets go of its pointers before the objects behind them are destroyed.
  SetLibraryDatabases(nullptr, nullptr);
  styles_.reset();
  userBanks_.reset();
}

bool PluginApp::DatabasesOpen() const {
  std::lock_guard lock(dbMutex_);
  return styles_ && userBanks_;
}

// The lock covers reading the pointer, not its use: the database stays owned here and lives until
// CloseDatabases. Null while closed.
db::Database* PluginApp::StylesDatabase() {
  std::lock_guard lock(dbMutex_);
  return styles_.get();
}

db::Database* PluginApp::UserBanksDatabase() {
  std::lock_guard lock(dbMutex_);
  return userBanks_.get();
}

bool PluginApp::LoadPresets() {
  std::lock_guard lock(presetsMutex_);
  const bool ok = presets_->Load(moduleFolder_ / kPresetsFile);
  // Taken after loading, so changes counted by the load itself do not look unsaved.
  presetsSavedCount_ = presets_->GetChangeCount();
  return ok;
}

// Compares change counts: with 7 remembered and 7 now, nothing is written; with 9 now, the old
// file is backed up, the presets are saved and 9 is remembered.
bool PluginApp::SavePresetsIfChanged() {
  std::lock_guard lock(presetsMutex_);
  const std::int32_t count = presets_->GetChangeCount();
  if (count == presetsSavedCount_) return true;
  const fs::path file = moduleFolder_ / kPresetsFile;
  std::error_code ec;
  // The backup holds the file as it was before this rewrite; one that cannot be written whole
  // leaves the last one.
  if (fs::is_regular_file(file, ec)) {
    try {
      copyFileAtomic(file, moduleFolder_ / kPresetsBackup);
    } catch (const FileError&) {}
  }
  // The remembered count stays as it was, so the next call tries again.
  if (!presets_->Save(file)) return false;
  presetsSavedCount_ = count;
  return true;
}

}  // namespace zk::accomp
