/*
 * Makes a plug-in's filter and page available to a host through COM and maintains their registry
 * entries. getClassObject picks the create function by class id and wraps it in a factory, whose
 * CreateInstance builds the object. Filters and pages count themselves in the module counters and
 * LockServer adds its locks; canUnloadNow agrees only when both are zero and the plug-in has no
 * objection. Registration records each step before writing it, so a failure can be rolled back,
 * and unregistration deletes the same class and host keys.
 */
#include "zk/frame/server.h"

#include <dlfcn.h>

#include <new>
#include <optional>
#include <vector>

namespace zk::frame {

using namespace com;

namespace module {
namespace {
// Counts filters and pages. A class factory does not count itself, so a client that keeps only a
// factory holds the library with LockServer.
std::atomic<std::int32_t> g_objects{0};
std::atomic<std::int32_t> g_locks{0};
}  // namespace
void objectCreated() { InterlockedIncrement(g_objects); }
void objectDestroyed() { InterlockedDecrement(g_objects); }
void lockServer(bool lock) {
  if (lock) InterlockedIncrement(g_locks);
  else InterlockedDecrement(g_locks);
}
std::int32_t liveObjects() { return g_objects.load(); }
std::int32_t locks() { return g_locks.load(); }
}  // namespace module

std::filesystem::path modulePath() {
  Dl_info info{};
  // Asks the loader which image contains this function, which gives the library this code is
  // linked into, not the host program. Unlike most calls, dladdr returns 0 on failure; the path is
  // then empty.
  if (::dladdr(reinterpret_cast<void*>(&modulePath), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto p = std::filesystem::absolute(info.dli_fname, ec);
  // If no absolute path can be formed, the loader's own name is better than none.
  return ec ? std::filesystem::path(info.dli_fname) : p.lexically_normal();
}

std::filesystem::path moduleDir() { return modulePath().parent_path(); }

namespace {

// One factory class for both kinds; they differ only in what CreateInstance makes.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(IUnknown* (*create)()) : create_(create) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // getClassObject passes a null out pointer on to here, so its caller gets this code too.
    if (!out) return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(refs_)); }
  ULONG Release() override {
    std::int32_t n = InterlockedDecrement(refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* obj = nullptr;
    try {
      obj = create_ ? create_() : nullptr;
    } catch (...) { obj = nullptr; }
    if (!obj) return E_OUTOFMEMORY;
    // The create function hands over one reference. A successful query adds the caller's, and the
    // release below drops the first; when the query fails, that release destroys the object.
    HRESULT hr = obj->QueryInterface(iid, out);
    obj->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    module::lockServer(lock != 0);
    return S_OK;
  }

 private:
  // Private, so a factory can end only through Release.
  ~ClassFactory() = default;
  // Starts with its creator's reference, which getClassObject drops after the query; if the query
  // failed, the factory is deleted there.
  std::atomic<std::int32_t> refs_{1};
  IUnknown* (*create_)();
};

}  // namespace

HRESULT getClassObject(const PluginDescriptor& d, REFCLSID clsid, REFIID iid, void** out) {
  if (out) *out = nullptr;
  IUnknown* (*create)() = nullptr;
  if (clsid == d.filterClsid) create = d.createFilter;
  else if (clsid == d.pageClsid) create = d.createPage;
  else return CLASS_E_CLASSNOTAVAILABLE;
  // The exported C function calls this directly, so a failed allocation has to come back as a
  // result and not as an exception.
  auto* f = new (std::nothrow) ClassFactory(create);
  if (!f) return E_OUTOFMEMORY;
  // The factory's own answer, also to a null out pointer.
  HRESULT hr = f->QueryInterface(iid, out);
  f->Release();
  return hr;
}

HRESULT canUnloadNow(const PluginDescriptor& d) {
  if (module::liveObjects() != 0 || module::locks() != 0) return S_FALSE;
  // The plug-in's own check is optional and can only hold the library longer, never release it
  // early.
  if (d.mayUnload && !d.mayUnload()) return S_FALSE;
  return S_OK;
}

std::string clsidToString(const CLSID& id) { return id.toString(); }

reg::Status setRegistryKeyValue(reg::Root root, std::string_view key, std::string_view subkey, const char* value) {
  std::string path(key);
  if (!subkey.empty()) {
    path += '\\';
    path += subkey;
  }
  auto& r = reg::Registry::instance();
  // A null value asks for the key alone; otherwise the text becomes the key's default value.
  if (!value) return r.createKey(root, path);
  return r.setString(root, path, "", value);
}

// Works depth first, emptying each subkey before deleting the key itself. For a key that is
// missing, the result is whatever deleteKey reports.
reg::Status deleteRegistryTree(reg::Root root, std::string_view key) {
  auto& r = reg::Registry::instance();
  std::string path(key);
  std::string sub;
  // Always the first subkey: deleting it moves the next one to index 0.
  while (r.enumKey(root, path, 0, sub) == reg::Status::Ok) {
    reg::Status s = deleteRegistryTree(root, path + "\\" + sub);
    // Must stop here: a subkey that could not be deleted stays at index 0, and the loop would
    // fetch it forever.
    if (s != reg::Status::Ok) return s;
  }
  return r.deleteKey(root, path);
}

namespace {

// A key that is already gone counts as removed, so unregistering twice succeeds.
bool removed(reg::Status s) { return s == reg::Status::Ok || s == reg::Status::NotFound; }

// What a registration changes, so that a registration that fails halfway can take it back.
class RegistrationUndo {
 public:
  // Call before root\path is created or its default value set.
  void before(reg::Root root, const std::string& path) {
    auto& r = reg::Registry::instance();
    // The first key on the way that is missing is made with everything below it.
    for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
      // Tests each prefix from the root down. For A\B\C with only A present, A passes and A\B is
      // recorded as created; undoing it removes C as well. On the last turn end is npos, and the
      // prefix is the whole path.
      std::string key = path.substr(0, end);
      if (!r.keyExists(root, key)) {
        steps_.push_back(Step{root, std::move(key), true, std::nullopt});
        return;
      }
      if (end == std::string::npos) break;
    }
    // The whole key exists, so only its default value is at stake; an empty optional means it had
    // none, and undo then deletes the one written.
    steps_.push_back(Step{root, path, false, r.getValue(root, path, "")});
  }
  // Best effort, newest first.
  void undo() {
    auto& r = reg::Registry::instance();
    // Later steps can lie below keys that earlier steps created, so children are restored before
    // their parents.
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
      if (it->created) deleteRegistryTree(it->root, it->path);
      else if (it->oldDefault) r.setValue(it->root, it->path, "", *it->oldDefault);
      else r.deleteValue(it->root, it->path, "");
    }
    steps_.clear();
  }

 private:
  struct Step {
    reg::Root root;
    std::string path;
    bool created;                          // the key did not exist: delete it
    std::optional<reg::Value> oldDefault;  // else its default value before
  };
  std::vector<Step> steps_;
};

}  // namespace

HRESULT registerServer(const PluginDescriptor& d, const std::filesystem::path& module) {
  // Must outlive the steps below, which keep pointers into this string.
  const std::string path = module.string();
  const std::string filterKey = "CLSID\\" + clsidToString(d.filterClsid);
  const std::string pageKey = "CLSID\\" + clsidToString(d.pageClsid);
  const struct {
    reg::Root root;
    std::string key;
    const char* value;
  } steps[] = {
      {reg::Root::ClassesRoot, filterKey, d.filterName},
      {reg::Root::ClassesRoot, filterKey + "\\InprocServer32", path.c_str()},
      {reg::Root::ClassesRoot, pageKey, d.pageName},
      {reg::Root::ClassesRoot, pageKey + "\\InprocServer32", path.c_str()},
      {reg::Root::LocalMachine, std::string(kHostFiltersKey) + "\\" + clsidToString(d.filterClsid), nullptr},
  };
  // All or nothing: a failed step takes back what the steps before it wrote.
  RegistrationUndo undo;
  for (const auto& step : steps) {
    // Has to come before the write, or a new key would look like an old one. The failing step is
    // recorded too, so anything it half created is also taken back.
    undo.before(step.root, step.key);
    if (setRegistryKeyValue(step.root, step.key, {}, step.value) != reg::Status::Ok) {
      undo.undo();
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT unregisterServer(const PluginDescriptor& d) {
  bool ok = removed(deleteRegistryTree(reg::Root::ClassesRoot, "CLSID\\" + clsidToString(d.filterClsid)));
  // The deletion stands left of && so that it runs even when an earlier one failed; ok only
  // collects the result.
  ok = removed(deleteRegistryTree(reg::Root::ClassesRoot, "CLSID\\" + clsidToString(d.pageClsid))) && ok;
  ok = removed(deleteRegistryTree(reg::Root::LocalMachine,
                                  std::string(kHostFiltersKey) + "\\" + clsidToString(d.filterClsid))) &&
       ok;
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace zk::frame
