#pragma once
// The in-process server every plug-in is built on: its descriptor, the module counters, the
// class factories, registration and the four exports (compiled into each plug-in from exports.cpp).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "zk/com/unknown.h"
#include "zk/reg/registry.h"

namespace zk::frame {

using com::HRESULT;

// What a plug-in tells the frame about itself.
struct PluginDescriptor {
  com::CLSID filterClsid;
  com::CLSID pageClsid;
  const char* filterName;  // "Zentrik Evenor"
  const char* pageName;    // "Zentrik Evenor Property Page"
  // A new object with a count of 1, or nullptr when it cannot be made. createPage answers the
  // page's IPropertyPage part.
  com::IUnknown* (*createFilter)();
  com::IUnknown* (*createPage)();
  // An extra condition of the plug-in for unloading (nullptr: none).
  bool (*mayUnload)() = nullptr;
};

// Defined by each plug-in, once.
const PluginDescriptor& pluginDescriptor();

// Where the host finds installed MIDI effects (under HKEY_LOCAL_MACHINE).
inline constexpr std::string_view kHostFiltersKey = "Software\\Cakewalk Music Software\\MIDI Filters";

// Module-wide counters. Live objects are filters and pages; locks come from LockServer.
namespace module {
void objectCreated();
void objectDestroyed();
void lockServer(bool lock);
std::int32_t liveObjects();
std::int32_t locks();

// One module lock for as long as it lives. Whatever hands code of the module to Qt for later (a
// queued call, a timer) holds one, so a host that asks DllCanUnloadNow meanwhile hears no; the
// plug-in library is also linked never to be unmapped (zk_add_plugin).
class Lock {
 public:
  Lock() { lockServer(true); }
  ~Lock() { lockServer(false); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};
}  // namespace module

// The full path of the module file holding this code (the plug-in library), and its folder.
std::filesystem::path modulePath();
std::filesystem::path moduleDir();

// The frame's parts of the exports. A null out pointer gets the factory's answer, E_INVALIDARG.
HRESULT getClassObject(const PluginDescriptor& d, com::REFCLSID clsid, com::REFIID iid, void** out);
HRESULT canUnloadNow(const PluginDescriptor& d);
// Errors: SELFREG_E_CLASS when a key or value could not be written or deleted. A registration
// that fails takes back what it wrote (keys it made are deleted, values it replaced restored).
HRESULT registerServer(const PluginDescriptor& d, const std::filesystem::path& module);
HRESULT unregisterServer(const PluginDescriptor& d);

// Registry helpers of the registration.
std::string clsidToString(const com::CLSID& id);
// Creates root\key[\subkey]; with a value, sets its default value (REG_SZ).
reg::Status setRegistryKeyValue(reg::Root root, std::string_view key, std::string_view subkey, const char* value);
// Deletes the key and every subkey, depth first; stops at the first failure and answers it.
// NotFound when the key does not exist.
reg::Status deleteRegistryTree(reg::Root root, std::string_view key);

}  // namespace zk::frame

// The exports of every plug-in library.
extern "C" {
zk::com::HRESULT DllGetClassObject(const zk::com::CLSID& clsid, const zk::com::IID& iid, void** out);
zk::com::HRESULT DllCanUnloadNow();
zk::com::HRESULT DllRegisterServer();
zk::com::HRESULT DllUnregisterServer();
}

namespace zk::frame {
// Function types for dlsym.
using DllGetClassObjectFn = com::HRESULT (*)(const com::CLSID&, const com::IID&, void**);
using DllCanUnloadNowFn = com::HRESULT (*)();
using DllRegisterServerFn = com::HRESULT (*)();
using DllUnregisterServerFn = com::HRESULT (*)();
}  // namespace zk::frame
