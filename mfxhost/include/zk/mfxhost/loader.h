#pragma once
// Finding, loading and unloading plug-in modules. Installed filters are the subkeys of the host key
// HKLM "Software\Cakewalk Music Software\MIDI Filters"; each class's display name and module path are
// under HKCR "CLSID\{id}" and its "InprocServer32" subkey. Modules are loaded with dlopen(RTLD_LOCAL)
// and unloaded when the host holds nothing of them and DllCanUnloadNow answers S_OK.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zk/com/guid.h"
#include "zk/com/proppage.h"
#include "zk/com/unknown.h"
#include "zk/mfx/mfx.h"

namespace zk::mfxhost {

inline constexpr const char* kFiltersKey = "Software\\Cakewalk Music Software\\MIDI Filters";

struct InstalledFilter {
  std::string idText;      // the subkey name as found
  com::CLSID clsid;        // GUID_NULL when idText is not a class id
  std::string name;        // display name ("" when the class key is missing)
  std::string modulePath;  // "" when missing
  std::string problem;     // why it cannot be used, "" when it looks usable
};

// Reads the registry (Registry::instance(), which follows $ZENTRIK_REGISTRY).
std::vector<InstalledFilter> listInstalledFilters();

// Why a module path may not be loaded, "" when it may: it must be absolute and in normal form
// (registration writes such paths; a bare name would be looked up along the library search
// path), name an existing regular file, and neither the file nor its folder may be writable by
// the group or by others (anyone who can change it would run code in the host). Listing,
// loading and registering all go through this one check.
std::string modulePathProblem(const std::string& path);
// Display name and module path of any class (filters and pages); false when the class key is missing.
bool classInfo(const com::CLSID& clsid, std::string& name, std::string& modulePath);

class PluginModule;

// Loads modules on demand and keeps them while anything made from them is alive.
class PluginLoader {
 public:
  PluginLoader();
  ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // A new object of class clsid answering iid (the module path comes from the registry).
  // On failure returns null and sets error to a message naming the module and the cause.
  com::ComPtr<com::IUnknown> create(const com::CLSID& clsid, const com::IID& iid, std::string& error);
  com::ComPtr<mfx::IMfxEventFilter> createFilter(const com::CLSID& clsid, std::string& error);
  com::ComPtr<com::IPropertyPage> createPage(const com::CLSID& clsid, std::string& error);
  // Filter by display name (exact, else without regard to case) or by class id text.
  com::ComPtr<mfx::IMfxEventFilter> createFilterByName(const std::string& nameOrId, std::string& error,
                                                       com::CLSID* clsidOut = nullptr);

  // A class made in this process, found before the registry (tests: filters with behaviour of their own).
  using LocalFactory = std::function<com::ComPtr<mfx::IMfxEventFilter>()>;
  void addLocalClass(const com::CLSID& clsid, LocalFactory make) { local_[clsid.toString()] = std::move(make); }

  // Loads the class's module and asks it for the class factory, without making an object.
  bool checkClass(const com::CLSID& clsid, std::string& error);

  // Unloads every module that DllCanUnloadNow lets go. Returns how many were unloaded.
  int unloadUnused();
  int loadedModules() const;

  // Calls DllRegisterServer / DllUnregisterServer of a module file.
  static bool registerModule(const std::string& path, std::string& error);
  static bool unregisterModule(const std::string& path, std::string& error);

 private:
  std::shared_ptr<PluginModule> load(const std::string& path, std::string& error);
  std::map<std::string, std::shared_ptr<PluginModule>> modules_;
  std::map<std::string, LocalFactory> local_;  // by class id text
};

}  // namespace zk::mfxhost
