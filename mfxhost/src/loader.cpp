/*
 * Looks up plug-in classes in the registry, checks their module files, opens them and obtains COM
 * objects from their factories. The main path is create: classInfo finds the module's path, load
 * checks and opens it or takes it from modules_, and factoryOf asks it for a class factory.
 * Filters, pages and lookup by name build on that path, while registering and unregistering go
 * through callExport, which opens a module briefly and leaves modules_ alone. Failures come back
 * as null or false with a sentence in error.
 */
#include "zk/mfxhost/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "zk/reg/registry.h"

namespace zk::mfxhost {

using DllGetClassObjectFn = com::HRESULT (*)(com::REFCLSID, com::REFIID, void**);
using DllVoidFn = com::HRESULT (*)();

// Owns one dlopen handle. The two function pointers lead into the mapped library, so they are
// valid only while a shared_ptr keeps this object alive.
class PluginModule {
 public:
  std::string path;
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllVoidFn canUnloadNow = nullptr;
  ~PluginModule() {
    if (handle) dlclose(handle);
  }
};

namespace {

// The cast keeps the bit pattern of a negative code, so -2147467259 prints as 0x80004005. Ten
// characters and the terminator fit in buf.
std::string hex(com::HRESULT h) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(h));
  return buf;
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 could give.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

void* openModule(const std::string& path, std::string& error) {
  // Clears an older error, so that the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes an unresolved function fail here with a message instead of at its first call.
  // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    error = "The module \"" + path + "\" does not load: " + (why ? why : "unknown reason") + ".";
  }
  return h;
}

// Group- or other-writable, or "" when neither.
std::string writableBy(mode_t mode) {
  // The case of both bits has to come first, since either single test would also match it.
  if ((mode & S_IWGRP) && (mode & S_IWOTH)) return "its group and by others";
  if (mode & S_IWGRP) return "its group";
  if (mode & S_IWOTH) return "others";
  return {};
}

}  // namespace

// Returns an empty string when the path passes, otherwise a phrase without capital or full stop,
// because load and callExport set it inside a sentence of their own. The tests on the text come
// before those that touch the disk.
std::string modulePathProblem(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  if (!p.is_absolute())
    return "the module path \"" + path + "\" is not absolute (register the module again by its full path)";
  // Works on the text alone: "/opt/a/../b.so" becomes "/opt/b.so", differs from what was given and
  // is refused.
  const fs::path normal = p.lexically_normal();
  if (normal != p || !p.has_filename())
    return "the module path \"" + path + "\" is not in normal form (it should read \"" + normal.string() + "\")";
  struct stat st {};
  // stat follows links, so the type and mode tested below are those of the file a link leads to.
  if (::stat(path.c_str(), &st) != 0) return "the module \"" + path + "\" does not exist";
  if (!S_ISREG(st.st_mode)) return "the module \"" + path + "\" is not a regular file";
  if (auto who = writableBy(st.st_mode); !who.empty())
    return "the module \"" + path + "\" is refused: it may be changed by " + who +
           " (it is writable by them), and changing it would run their code here";
  // The folders the file is found through: the one named, and the real one behind links.
  std::error_code ec;
  // With "/usr/lib/a.so" linked to "/opt/x/a.so", the loop tests both /usr/lib and /opt/x. If the
  // path cannot be resolved, ec is set and the second entry is empty, which the loop skips.
  fs::path real = fs::canonical(p, ec);
  for (const fs::path& dir : {p.parent_path(), ec ? fs::path() : real.parent_path()}) {
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0) continue;
    if (auto who = writableBy(st.st_mode); !who.empty())
      return "the module \"" + path + "\" is refused: its folder \"" + dir.string() + "\" may be changed by " + who +
             " (it is writable by them), so the module could be replaced";
  }
  return {};
}

// False means the class key does not exist, and then both outputs stay as they were. A key without
// a name or module path still gives true with empty strings, so callers test modulePath
// themselves.
bool classInfo(const com::CLSID& clsid, std::string& name, std::string& modulePath) {
  auto& reg = reg::Registry::instance();
  std::string key = "CLSID\\" + clsid.toString();
  if (!reg.keyExists(reg::Root::ClassesRoot, key)) return false;
  name = reg.getString(reg::Root::ClassesRoot, key, "").value_or("");
  modulePath = reg.getString(reg::Root::ClassesRoot, key + "\\InprocServer32", "").value_or("");
  return true;
}

// Lists broken entries too, with the reason in problem; an empty problem means the checks passed.
// No module is opened here.
std::vector<InstalledFilter> listInstalledFilters() {
  std::vector<InstalledFilter> out;
  auto& reg = reg::Registry::instance();
  for (const std::string& sub : reg.subkeys(reg::Root::LocalMachine, kFiltersKey)) {
    InstalledFilter f;
    f.idText = sub;
    auto id = com::Guid::parse(sub);
    if (!id) {
      f.problem = "not a class id";
      out.push_back(std::move(f));
      continue;
    }
    f.clsid = *id;
    // classInfo also fills the name and path, so it must run first. The empty path is caught
    // separately, as modulePathProblem would call it "not absolute".
    if (!classInfo(f.clsid, f.name, f.modulePath)) f.problem = "its class is not registered";
    else if (f.modulePath.empty()) f.problem = "no module path";
    else f.problem = modulePathProblem(f.modulePath);
    out.push_back(std::move(f));
  }
  return out;
}

PluginLoader::PluginLoader() = default;

PluginLoader::~PluginLoader() = default;  // modules close as their last holder goes

// Modules are kept under their exact path text. One already in modules_ is returned without
// testing its file again.
std::shared_ptr<PluginModule> PluginLoader::load(const std::string& path, std::string& error) {
  auto it = modules_.find(path);
  if (it != modules_.end()) return it->second;
  if (std::string problem = modulePathProblem(path); !problem.empty()) {
    error = "The module cannot be loaded: " + problem + ".";
    return nullptr;
  }
  void* h = openModule(path, error);
  if (!h) return nullptr;
  auto m = std::make_shared<PluginModule>();
  m->path = path;
  // From here m owns the handle, so the early return below closes the library through the
  // destructor.
  m->handle = h;
  m->getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  // This export is optional: without it the pointer is null and unloadUnused leaves the module
  // loaded.
  m->canUnloadNow = reinterpret_cast<DllVoidFn>(dlsym(h, "DllCanUnloadNow"));
  if (!m->getClassObject) {
    error = "The module \"" + path + "\" lacks the export DllGetClassObject.";
    return nullptr;
  }
  modules_[path] = m;
  return m;
}

namespace {
com::ComPtr<com::IClassFactory> factoryOf(PluginModule& m, const com::CLSID& clsid, std::string& error) {
  com::ComPtr<com::IClassFactory> factory;
  com::HRESULT h = m.getClassObject(clsid, com::IID_IClassFactory, factory.putVoid());
  // A success code with a null pointer counts as a refusal too, so the message may show a code
  // such as 0x00000000.
  if (com::FAILED(h) || !factory) {
    error = "The module \"" + m.path + "\" refuses the class id " + clsid.toString() + " (" + hex(h) + ").";
    return nullptr;
  }
  return factory;
}
}  // namespace

// Goes as far as the class factory and creates no object. The module it loaded stays in modules_
// afterwards.
bool PluginLoader::checkClass(const com::CLSID& clsid, std::string& error) {
  std::string name, path;
  if (!classInfo(clsid, name, path) || path.empty()) {
    error = "The class " + clsid.toString() + " is not registered with a module.";
    return false;
  }
  auto m = load(path, error);
  return m && factoryOf(*m, clsid, error);
}

com::ComPtr<com::IUnknown> PluginLoader::create(const com::CLSID& clsid, const com::IID& iid, std::string& error) {
  std::string name, path;
  if (!classInfo(clsid, name, path)) {
    error = "The class " + clsid.toString() + " is not registered.";
    return nullptr;
  }
  if (path.empty()) {
    error = "The class " + clsid.toString() + " names no module.";
    return nullptr;
  }
  // m is declared before factory, so the factory is released first, while its code is still
  // mapped. The object returned holds no share of the module; modules_ does.
  auto m = load(path, error);
  if (!m) return nullptr;
  auto factory = factoryOf(*m, clsid, error);
  if (!factory) return nullptr;
  com::ComPtr<com::IUnknown> obj;
  // The null first argument means that the object is not aggregated into another.
  com::HRESULT h = factory->CreateInstance(nullptr, iid, obj.putVoid());
  if (com::FAILED(h) || !obj) {
    error = "The module \"" + path + "\" could not create " + (name.empty() ? clsid.toString() : "\"" + name + "\"") +
            " (" + hex(h) + ").";
    return nullptr;
  }
  return obj;
}

com::ComPtr<mfx::IMfxEventFilter> PluginLoader::createFilter(const com::CLSID& clsid, std::string& error) {
  // Factories in local_ take precedence, and for them neither registry nor module is consulted.
  if (auto it = local_.find(clsid.toString()); it != local_.end()) return it->second();
  auto u = create(clsid, mfx::IID_IMfxEventFilter, error);
  // create asked for this very interface, so the address is already right and passes through void*
  // unchanged. detach and attach hand over the single reference, and a null stays null.
  return com::ComPtr<mfx::IMfxEventFilter>::attach(static_cast<mfx::IMfxEventFilter*>(static_cast<void*>(u.detach())));
}

com::ComPtr<com::IPropertyPage> PluginLoader::createPage(const com::CLSID& clsid, std::string& error) {
  auto u = create(clsid, com::IID_IPropertyPage, error);
  return com::ComPtr<com::IPropertyPage>::attach(static_cast<com::IPropertyPage*>(static_cast<void*>(u.detach())));
}

// An exact id or name wins over a match that ignores case. With "ECHO" and "Echo" installed in
// that order, "Echo" finds the second and "echo" the first.
com::ComPtr<mfx::IMfxEventFilter> PluginLoader::createFilterByName(const std::string& nameOrId, std::string& error,
                                                                   com::CLSID* clsidOut) {
  auto all = listInstalledFilters();
  // Points into all, which therefore must not change while found is in use.
  const InstalledFilter* found = nullptr;
  auto id = com::Guid::parse(nameOrId);
  for (const auto& f : all)
    if ((id && f.clsid == *id) || f.name == nameOrId) {
      found = &f;
      break;
    }
  if (!found)
    for (const auto& f : all)
      if (lower(f.name) == lower(nameOrId)) {
        found = &f;
        break;
      }
  if (!found) {
    error = "No installed filter is named \"" + nameOrId + "\".";
    return nullptr;
  }
  // Set before the filter is created, so the caller learns the id even if creation fails.
  if (clsidOut) *clsidOut = found->clsid;
  return createFilter(found->clsid, error);
}

int PluginLoader::unloadUnused() {
  int n = 0;
  for (auto it = modules_.begin(); it != modules_.end();) {
    auto& m = it->second;
    // Compared with S_OK itself, because S_FALSE, the answer of a module still in use, is a
    // success code as well.
    if (m->canUnloadNow && m->canUnloadNow() == com::S_OK) {
      // This gives up the map's share; the library closes here unless someone else holds the
      // module. m is a dangling reference from then on.
      it = modules_.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

int PluginLoader::loadedModules() const { return static_cast<int>(modules_.size()); }

namespace {
// Makes the path absolute and normal first, so "./a.so" in /opt passes modulePathProblem as
// "/opt/a.so". If the module is already loaded, dlopen only raises its count and dlclose lowers it
// again.
bool callExport(const std::string& path, const char* exportName, std::string& error) {
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) abs = path;
  if (std::string problem = modulePathProblem(abs); !problem.empty()) {
    error = "The module cannot be used: " + problem + ".";
    return false;
  }
  void* h = openModule(abs, error);
  if (!h) return false;
  auto fn = reinterpret_cast<DllVoidFn>(dlsym(h, exportName));
  if (!fn) {
    error = "The module \"" + abs + "\" lacks the export " + exportName + ".";
    dlclose(h);
    return false;
  }
  com::HRESULT r = fn();
  dlclose(h);
  if (com::FAILED(r)) {
    error = std::string(exportName) + " of \"" + abs + "\" failed (" + hex(r) + ").";
    return false;
  }
  return true;
}
}  // namespace

bool PluginLoader::registerModule(const std::string& path, std::string& error) {
  return callExport(path, "DllRegisterServer", error);
}

bool PluginLoader::unregisterModule(const std::string& path, std::string& error) {
  return callExport(path, "DllUnregisterServer", error);
}

}  // namespace zk::mfxhost
