#pragma once
// The accompaniment module's application object: its settings, folders, help document, the two
// library databases, the presets file, the live cores and the parameter pages. Made once per
// process on first use (PluginApp::Instance); tests make their own over private folders.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/core/texts.h"
#include "zk/reg/registry.h"
#include "zk/shared/settings.h"

namespace zk::db {
class Database;
}

namespace zk::accomp {

inline constexpr const char* kProfileKey = "Zentrik\\Strumvale Lite CW";
inline constexpr const char* kProfileName = "2";
inline constexpr const char* kDataFolderName = "SvlCWLite";
// Under HKEY_LOCAL_MACHINE, value "StylesDB".
inline constexpr const char* kInstallKey = "Software\\Zentrik\\Strumvale 2 Lite CW\\2.04";
inline constexpr const char* kHelpFileName = "SVCWsl.html";

// WinHelp's commands that the module answers.
inline constexpr std::uint32_t HELP_CONTEXT = 0x0001;
inline constexpr std::uint32_t HELP_QUIT = 0x0002;
inline constexpr std::uint32_t HELP_CONTENTS = 0x0003;
inline constexpr std::uint32_t HELP_FINDER = 0x000B;
inline constexpr std::uint32_t kFirstHelpContext = 0x10000;
inline constexpr std::uint32_t kLastHelpContext = 0x10013;
// The anchor of a context id in the help document ("ctx10005").
std::string HelpAnchor(std::uint32_t contextId);

// What a live core hears of global changes.
class CoreInstance {
 public:
  virtual void NotifyParamsChanged(std::int32_t value) = 0;

 protected:
  ~CoreInstance() = default;
};

// The live cores, in the order they were added, under the application's instance-list lock.
class CoreInstanceList {
 public:
  void Add(CoreInstance* core);
  void Remove(CoreInstance* core);  // nothing when absent
  std::size_t Count() const;
  // Calls every core under the lock, in list order.
  void ForEach(const std::function<void(CoreInstance&)>& f) const;
  // Under one hold of the lock: f on every listed core, then core appended.
  void AddAfter(CoreInstance* core, const std::function<void(CoreInstance&)>& f);
  // Under one hold of the lock: core removed, then whenEmpty when none is left.
  void RemoveThen(CoreInstance* core, const std::function<void()>& whenEmpty);

 private:
  mutable std::mutex mutex_;
  std::vector<CoreInstance*> cores_;
};

// The parameter pages of the plug-in's window: their names and dialog ids. The windows themselves
// are made by the module layer (`zk/accomp/module/page_factory.h`).
class ParameterPageProvider {
 public:
  virtual ~ParameterPageProvider() = default;
  virtual std::int32_t GetPageCount() const;
  virtual const char* GetPageName(std::int32_t index) const;
  virtual std::int32_t GetPageDialogId(std::int32_t index) const;
};

// Where the application looks for its files.
struct AppPaths {
  std::filesystem::path libraryDir;   // the folder of the plug-in library
  std::filesystem::path dataHome;     // $XDG_DATA_HOME, else ~/.local/share; empty: none
  reg::Registry* registry = nullptr;  // nullptr: Registry::instance()
  // The default: the module's own folder and the environment.
  static AppPaths Default();
};

class PluginApp : public SettingsStore {
 public:
  explicit PluginApp(AppPaths paths);
  ~PluginApp() override;

  // The module's application, made on first use (the newest live PluginApp when one exists).
  static PluginApp& Instance();
  // The newest live PluginApp, or null.
  static PluginApp* Current();
  // The module's condition for unloading, run when no object or lock remains: closes the
  // databases and answers true.
  static bool MayUnloadModule();

  // SettingsStore
  void BroadcastToInstances(std::int32_t value) override;
  std::int32_t GetProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue) override;
  void WriteProfileInt(std::string_view section, std::string_view key, std::int32_t value) override;
  std::filesystem::path GetModuleFolder() override { return moduleFolder_; }

  reg::Profile& Profile() { return settings_.profile(); }
  // "Software\Zentrik\Strumvale Lite CW\2" below HKEY_CURRENT_USER.
  std::string GetProfileKeyPath() const { return settings_.profile().keyPath(); }
  const std::filesystem::path& UserDataFolder() const { return userDataFolder_; }
  const std::filesystem::path& StylesDbPath() const { return stylesDbPath_; }
  const std::filesystem::path& UserBanksDbPath() const { return userBanksDbPath_; }
  const std::filesystem::path& HelpFilePath() const { return helpFile_; }
  std::filesystem::path ChordBanksFolder() const { return moduleFolder_ / "ChordBanks"; }
  // The plug-in's private temporary folder; empty when there is none.
  const std::filesystem::path& TempFolder() const { return tempFolder_; }
  // A new MIDI file of its own for one drag or export, in the private temporary folder; the
  // caller removes it when done. Empty when none can be made.
  static std::filesystem::path MakeTempMidiFile();
  std::string GetDefaultDBName() const { return {}; }
  // The host's project files.
  std::string GetHostProjectExtension() const;
  // Hands a file to the host to open as its song (queued; the host asks the user); false when no
  // host in the process takes files.
  bool OpenDocumentFile(const std::string& name);

  // Opens both databases unless they are open: the styles file with the user file attached
  // (its label tables), and the user file on a connection of its own. A file that is not ours, is
  // damaged or lacks a table fails the whole attempt with a warning naming it; a later call tries
  // again. Nothing is written. The failure goes to report when one is given.
  bool OpenDatabases(const std::function<void(const std::string&)>& report = {});
  void CloseDatabases();
  bool DatabasesOpen() const;
  // The open connections (null while closed). The application keeps them until CloseDatabases.
  db::Database* StylesDatabase();
  db::Database* UserBanksDatabase();

  AppPresetStore& Presets() { return *presets_; }
  // Reads "Presets.vqp" from the module folder and remembers the store's change count.
  bool LoadPresets();
  // After a change: keeps the old file as "Presets.bak" when there is none, writes "Presets.vqp"
  // atomically and remembers the count only when that worked. True when nothing had to be written.
  bool SavePresetsIfChanged();

  CoreInstanceList& Cores() { return cores_; }

 private:
  void initFolders();
  std::filesystem::path checkedPath(const std::optional<std::string>& value, const std::filesystem::path& fallback,
                                    const std::string& what);

  AppPaths paths_;
  shared::Settings settings_;
  std::filesystem::path moduleFolder_;
  std::filesystem::path userDataFolder_;
  std::filesystem::path stylesDbPath_;
  std::filesystem::path userBanksDbPath_;
  std::filesystem::path helpFile_;
  std::filesystem::path tempFolder_;
  std::unique_ptr<AppPresetStore> presets_;
  std::int32_t presetsSavedCount_ = 0;
  std::mutex presetsMutex_;

  mutable std::mutex dbMutex_;
  std::unique_ptr<db::Database> styles_;
  std::unique_ptr<db::Database> userBanks_;

  CoreInstanceList cores_;
};

}  // namespace zk::accomp
