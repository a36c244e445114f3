// The frame as a host sees it: the test plug-in loaded with dlopen and driven through its exports.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "testplugin/probe.h"
#include "zk/com/com.h"
#include "zk/files.h"
#include "zk/frame/server.h"
#include "zk/mfx/mfx.h"
#include "zk/reg/registry.h"

using namespace zk::com;
using namespace zk::frame;
using zk::testplugin::CLSID_TestFilter;
using zk::testplugin::CLSID_TestPage;
using zk::testplugin::IID_ITestProbe;
using zk::testplugin::ITestProbe;
namespace fs = std::filesystem;

namespace {

// Holds the loaded library and its four exports. They stay null if dlopen fails, which is why
// SetUp checks the handle before it calls through them.
struct Plugin {
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  DllRegisterServerFn registerServer = nullptr;
  DllUnregisterServerFn unregisterServer = nullptr;
};

// The static local is filled on the first call and the library is never closed. All tests in the
// process therefore share one loaded module, with its object count, lock count and test switches;
// whatever a test leaves behind reaches the next one.
const Plugin& plugin() {
  static Plugin p = [] {
    Plugin q;
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first use, and RTLD_LOCAL
    // keeps the plug-in's symbols out of the lookup for libraries loaded later.
    q.handle = ::dlopen(ZK_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!q.handle) return q;
    q.getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(q.handle, "DllGetClassObject"));
    q.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(q.handle, "DllCanUnloadNow"));
    q.registerServer = reinterpret_cast<DllRegisterServerFn>(::dlsym(q.handle, "DllRegisterServer"));
    q.unregisterServer = reinterpret_cast<DllUnregisterServerFn>(::dlsym(q.handle, "DllUnregisterServer"));
    return q;
  }();
  return p;
}

class FrameTest : public ::testing::Test {
 protected:
  // Gives each test a fresh directory and a registry file inside it, so no test sees another's
  // registrations. mkdtemp replaces the X's in place, so it needs a writable string, and dir_ is
  // set only once the real name is known.
  void SetUp() override {
    std::string tmpl = (zk::privateTempDir() / "frametest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::setenv("ZENTRIK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ASSERT_NE(plugin().handle, nullptr) << ::dlerror();
    ASSERT_NE(plugin().getClassObject, nullptr);
    ASSERT_EQ(plugin().canUnloadNow(), S_OK) << "an earlier test left objects alive";
  }
  // Runs after the test body has returned and its local ComPtrs have let go, so S_FALSE here means
  // a leaked reference or a LockServer(1) without its LockServer(0).
  void TearDown() override {
    EXPECT_EQ(plugin().canUnloadNow(), S_OK) << "objects or locks left alive";
    ::unsetenv("ZENTRIK_REGISTRY");
    std::error_code ec;
    // The error_code overload reports failure instead of throwing, so a failed cleanup does not
    // fail the test.
    fs::remove_all(dir_, ec);
  }

  // EXPECT is used here and in the two helpers below because gtest's ASSERT macros work only in
  // functions that return void.
  ComPtr<IClassFactory> factory(REFCLSID clsid) {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(plugin().getClassObject(clsid, IID_IClassFactory, f.putVoid()), S_OK);
    return f;
  }
  // The factory is a temporary that is released at the end of the statement, so the returned
  // pointer holds the filter's only reference. The reference counts expected in the tests start
  // from that 1.
  ComPtr<zk::mfx::IMfxEventFilter> newFilter() {
    ComPtr<zk::mfx::IMfxEventFilter> p;
    EXPECT_EQ(factory(CLSID_TestFilter)->CreateInstance(nullptr, zk::mfx::IID_IMfxEventFilter, p.putVoid()), S_OK);
    return p;
  }
  ComPtr<IPropertyPage> newPage() {
    ComPtr<IPropertyPage> p;
    EXPECT_EQ(factory(CLSID_TestPage)->CreateInstance(nullptr, IID_IPropertyPage, p.putVoid()), S_OK);
    return p;
  }
  // Asks the object for its probe interface. Used as a temporary, the extra reference is gone at
  // the end of the statement and the object's count is unchanged.
  static ComPtr<ITestProbe> probe(IUnknown* o) { return queryInterface<ITestProbe>(o, IID_ITestProbe); }

  fs::path dir_;
};

}  // namespace

TEST_F(FrameTest, ClassObjectsAnswerOnlyTheirClassesAndInterfaces) {
  const CLSID unknownClass = makeGuid(0x25B99B50, 0x57D5, 0x44F8, {0x81, 0x1C, 0x27, 0x88, 0xD9, 0x3E, 0x9A, 0xEE});
  struct Case {
    CLSID clsid;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {unknownClass, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {CLSID_TestFilter, IID_IPersist, E_NOINTERFACE},  // the refused factory goes at once
      {CLSID_TestPage, IID_IPropertyPage, E_NOINTERFACE},
      {CLSID_TestFilter, IID_IUnknown, S_OK},
      {CLSID_TestPage, IID_IClassFactory, S_OK},
  };
  for (const auto& c : cases) {
    // A non-null start value shows that a refusal itself writes null to the out pointer, and does
    // not merely leave it alone.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(plugin().getClassObject(c.clsid, c.iid, &out), c.expected) << c.clsid.toString();
    if (c.expected == S_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 0u);  // the caller held the only reference
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // A null out pointer is refused with E_INVALIDARG both by the export and by the factory's own
  // QueryInterface.
  EXPECT_EQ(plugin().getClassObject(CLSID_TestFilter, IID_IClassFactory, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory(CLSID_TestPage)->QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
}

TEST_F(FrameTest, CreateInstanceRefusesAggregationAndDropsRefusedObjects) {
  auto filters = factory(CLSID_TestFilter);
  auto pages = factory(CLSID_TestPage);
  void* out = reinterpret_cast<void*>(0x1);
  // Any non-null outer object asks for aggregation; the factory passes itself because it is at
  // hand.
  EXPECT_EQ(filters->CreateInstance(filters.get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pages->CreateInstance(pages.get(), IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(filters->CreateInstance(nullptr, IID_IPropertyPage, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pages->CreateInstance(nullptr, IID_IPersistStream, &out), E_NOINTERFACE);
  // Live objects are counted, so S_OK shows that the two E_NOINTERFACE calls left no
  // half-delivered filter or page behind.
  EXPECT_EQ(plugin().canUnloadNow(), S_OK);  // nothing was left alive
}

TEST_F(FrameTest, FilterAnswersItsFourInterfacesWithOneCount) {
  auto filter = newFilter();
  struct Case {
    IID iid;
    bool answered;
  } cases[] = {{IID_IUnknown, true},       {zk::mfx::IID_IMfxEventFilter, true},
               {IID_IPersistStream, true}, {IID_ISpecifyPropertyPages, true},
               {IID_IPersist, false},      {IID_IPropertyPage, false},
               {IID_IClassFactory, false}, {IID_IStream, false}};
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    HRESULT hr = filter->QueryInterface(c.iid, &out);
    EXPECT_EQ(hr, c.answered ? S_OK : E_NOINTERFACE) << c.iid.toString();
    if (c.answered) {
      // The filter pointer holds 1, QueryInterface makes it 2, and Release returns 1 whichever
      // interface was asked. A part with a count of its own would give another number.
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << c.iid.toString();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  // IUnknown is the primary part; every part adds to the same count.
  void* unk = nullptr;
  // The count runs on from here: filter 1, unk 2, persist 3, AddRef 4, then two releases through
  // different parts give 3 and 2. The last 2 belong to the ComPtrs filter and persist, which
  // release them at the end of the test.
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, &unk), S_OK);
  EXPECT_EQ(unk, static_cast<void*>(filter.get()));
  auto persist = queryInterface<IPersistStream>(filter.get(), IID_IPersistStream);
  EXPECT_EQ(persist->AddRef(), 4u);
  EXPECT_EQ(static_cast<IUnknown*>(unk)->Release(), 3u);
  EXPECT_EQ(persist->Release(), 2u);

  CLSID id;
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_EQ(id, CLSID_TestFilter);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(FrameTest, GetPagesGivesThePageClassInTaskMemory) {
  auto filter = newFilter();
  auto pages = queryInterface<ISpecifyPropertyPages>(filter.get(), IID_ISpecifyPropertyPages);
  CAUUID ca;
  ASSERT_EQ(pages->GetPages(&ca), S_OK);
  ASSERT_EQ(ca.cElems, 1u);
  EXPECT_EQ(ca.pElems[0], CLSID_TestPage);
  // The array is allocated by the plug-in but belongs to the caller, who must free it.
  CoTaskMemFree(ca.pElems);

  // Zero more allocations succeed, so the very next one fails. The switch goes through the probe
  // because the allocator to replace is the one inside the loaded module.
  probe(filter.get())->failTaskAllocations(0);
  // A leftover count of 7 shows that the failing call resets the field itself.
  ca.cElems = 7;
  EXPECT_EQ(pages->GetPages(&ca), E_OUTOFMEMORY);
  EXPECT_EQ(ca.cElems, 0u);  // no count for an element that is not there
  EXPECT_EQ(ca.pElems, nullptr);
  // Must be undone here: the module stays loaded, and later tests would run with the failing
  // allocator.
  probe(filter.get())->failTaskAllocations(-1);
}

TEST_F(FrameTest, UnloadWaitsForFiltersPagesAndLocks) {
  // This factory is held to the end of the test, so each S_OK below is also given while a factory
  // is alive.
  auto f = factory(CLSID_TestFilter);
  EXPECT_EQ(plugin().canUnloadNow(), S_OK);  // factories are not counted
  {
    auto filter = newFilter();
    EXPECT_EQ(plugin().canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(plugin().canUnloadNow(), S_OK);
  // A lock blocks unloading with no filter or page alive, and the matching LockServer(0) lifts it.
  EXPECT_EQ(f->LockServer(1), S_OK);
  EXPECT_EQ(plugin().canUnloadNow(), S_FALSE);
  EXPECT_EQ(f->LockServer(0), S_OK);
  EXPECT_EQ(plugin().canUnloadNow(), S_OK);
  {
    auto page = newPage();
    EXPECT_EQ(plugin().canUnloadNow(), S_FALSE);  // a live page keeps its code loaded
  }
  EXPECT_EQ(plugin().canUnloadNow(), S_OK);
}

TEST_F(FrameTest, RegisterTwiceAndUnregisterTwice) {
  using zk::reg::Root;
  auto& reg = zk::reg::Registry::instance();
  const std::string filterKey = "CLSID\\" + CLSID_TestFilter.toString();
  const std::string pageKey = "CLSID\\" + CLSID_TestPage.toString();
  const std::string hostKey = std::string(kHostFiltersKey) + "\\" + CLSID_TestFilter.toString();
  // Both paths are made canonical before comparing, so a symbolic link or a relative spelling does
  // not matter.
  const fs::path module = fs::canonical(ZK_TEST_PLUGIN);

  ASSERT_EQ(plugin().registerServer(), S_OK);
  // The whole stored text is compared, so a second registration may not add, change or reorder
  // anything.
  const std::string first = zk::readTextFile(reg.path());
  ASSERT_EQ(plugin().registerServer(), S_OK);
  EXPECT_EQ(zk::readTextFile(reg.path()), first);

  EXPECT_EQ(reg.getString(Root::ClassesRoot, filterKey, ""), "Zentrik Test Filter");
  EXPECT_EQ(reg.getString(Root::ClassesRoot, pageKey, ""), "Zentrik Test Filter Property Page");
  for (const auto& k : {filterKey, pageKey}) {
    auto path = reg.getString(Root::ClassesRoot, k + "\\InprocServer32", "");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(fs::canonical(*path), module);
    std::string name;
    zk::reg::Value v;
    // Values are numbered from 0, so NoMoreItems at index 1 means the module path is the only
    // value under the key.
    EXPECT_EQ(reg.enumValue(Root::ClassesRoot, k + "\\InprocServer32", 1, name, v), zk::reg::Status::NoMoreItems);
  }
  ASSERT_TRUE(reg.keyExists(Root::LocalMachine, hostKey));
  std::string name;
  zk::reg::Value v;
  // The host's key carries no value at all; its existence is the registration.
  EXPECT_EQ(reg.enumValue(Root::LocalMachine, hostKey, 0, name, v), zk::reg::Status::NoMoreItems);

  EXPECT_EQ(plugin().unregisterServer(), S_OK);
  EXPECT_FALSE(reg.keyExists(Root::ClassesRoot, filterKey));
  EXPECT_FALSE(reg.keyExists(Root::ClassesRoot, pageKey));
  EXPECT_FALSE(reg.keyExists(Root::LocalMachine, hostKey));
  // Only the plug-in's own subkey goes. The parent is shared with other filters and has to
  // survive.
  EXPECT_TRUE(reg.keyExists(Root::LocalMachine, std::string(kHostFiltersKey)));
  EXPECT_EQ(plugin().unregisterServer(), S_OK);  // already gone
}

TEST_F(FrameTest, RegisterReportsARegistryThatCannotBeWritten) {
  // A regular file stands where the registry's folder would be, so the path below it cannot be
  // created, whatever rights the test runs with.
  const fs::path blocker = dir_ / "not-a-folder";
  { std::ofstream(blocker) << "x"; }
  ::setenv("ZENTRIK_REGISTRY", (blocker / "registry.reg").c_str(), 1);
  EXPECT_EQ(plugin().registerServer(), SELFREG_E_CLASS);
  EXPECT_EQ(plugin().unregisterServer(), S_OK);  // nothing there to remove
}

TEST_F(FrameTest, DeleteRegistryTreeRemovesDepthFirstAndStopsAtAFailure) {
  using zk::reg::Root;
  using zk::reg::Status;
  auto& reg = zk::reg::Registry::instance();
  // Gives T several children and branches of different depth, so the deletion has to go down, come
  // back and carry on with the next sibling.
  for (const char* k : {"T\\a\\x", "T\\a\\y", "T\\b", "T\\c\\d\\e"})
    ASSERT_EQ(reg.createKey(Root::ClassesRoot, k), Status::Ok);
  reg.setFailWritesForTesting(true);
  EXPECT_EQ(deleteRegistryTree(Root::ClassesRoot, "T"), Status::IoError);  // returns, no endless loop
  reg.setFailWritesForTesting(false);
  // The leaves go first, so a failure at the first deletion leaves even the deepest key in place.
  EXPECT_TRUE(reg.keyExists(Root::ClassesRoot, "T\\a\\x"));
  EXPECT_EQ(deleteRegistryTree(Root::ClassesRoot, "T"), Status::Ok);
  EXPECT_FALSE(reg.keyExists(Root::ClassesRoot, "T"));
  // A missing tree is told apart from one that could not be deleted.
  EXPECT_EQ(deleteRegistryTree(Root::ClassesRoot, "T"), Status::NotFound);
}

// A registration that fails halfway takes back what it wrote: keys it made go, values it
// replaced come back. Every write of the registration fails once in turn.
TEST_F(FrameTest, FailedRegistrationLeavesTheRegistryAsItWas) {
  using zk::reg::Root;
  auto& reg = zk::reg::Registry::instance();
  const CLSID filter = makeGuid(0x0D1F3E10, 0x1A2B, 0x4C3D, {0x8E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0xA5});
  const CLSID page = makeGuid(0x0D1F3E11, 0x1A2B, 0x4C3D, {0x8E, 0x4F, 0x50, 0x61, 0x72, 0x83, 0x94, 0xA5});
  // The two creators are null because this test only registers and unregisters; no object is made
  // from the descriptor.
  const PluginDescriptor d{filter, page, "Zentrik Undo Filter", "Zentrik Undo Filter Property Page", nullptr, nullptr};
  // An unrelated key means the first round is compared with a registry that already has content.
  ASSERT_EQ(reg.createKey(Root::LocalMachine, "Software\\Other"), zk::reg::Status::Ok);

  struct Round {
    const char* before;  // an earlier registration, or none
    // In the second round the names and the host's key are already right, so only the two module
    // paths change.
    int writes;          // what the new one changes
  } rounds[] = {{nullptr, 5}, {"/old/place/plugin.so", 2}};
  for (const Round& round : rounds) {
    if (round.before) { ASSERT_EQ(registerServer(d, round.before), S_OK); }
    // Taken after the earlier registration, so this is the state that each failed attempt must
    // restore.
    const std::string stored = zk::readTextFile(reg.path());
    int failures = 0;
    // Lets `after` writes through and fails the next. In the first round 0 to 4 fail and 5
    // succeeds, as no write is left to fail, giving 5 failures; in the second 0 and 1 fail and 2
    // succeeds. The limit of 10 only ends the loop if registration never succeeds.
    for (int after = 0; after < 10; ++after) {
      reg.failOneWriteForTesting(after);
      const HRESULT hr = registerServer(d, "/new/place/plugin.so");
      // Disarms the failure before anything else is written. In the successful attempt it was
      // never used up and would otherwise hit a later write.
      reg.failOneWriteForTesting(-1);
      if (hr == S_OK) break;
      ++failures;
      EXPECT_EQ(hr, SELFREG_E_CLASS);
      EXPECT_EQ(zk::readTextFile(reg.path()), stored) << "failed after " << after << " writes";
    }
    EXPECT_EQ(failures, round.writes);
    EXPECT_EQ(reg.getString(Root::ClassesRoot, "CLSID\\" + page.toString() + "\\InprocServer32", ""),
              "/new/place/plugin.so");
    ASSERT_EQ(unregisterServer(d), S_OK);
  }
}
