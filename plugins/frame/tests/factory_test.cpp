// The class factories of every shipped plug-in, reached as a host reaches them: the library
// registered into a private registry, its two classes found there, their factories asked.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zk/com/com.h"
#include "zk/files.h"
#include "zk/frame/server.h"
#include "zk/reg/registry.h"

using namespace zk::com;
namespace fs = std::filesystem;

namespace {

// Splits the compile-time list at its colons. An empty piece, as a doubled colon leaves, is
// skipped.
std::vector<std::string> shippedLibraries() {
  std::vector<std::string> out;
  std::stringstream list(ZK_SHIPPED_PLUGINS);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty()) out.push_back(path);
  return out;
}

// The classes whose InprocServer32 names the library.
std::vector<CLSID> classesOf(const std::string& library) {
  auto& r = zk::reg::Registry::instance();
  std::vector<CLSID> out;
  // Every registered class is looked at, since the registry fills up as the test goes through the
  // libraries. A key counts only if it parses as a GUID and its server is this library, compared
  // as paths.
  for (const std::string& key : r.subkeys(zk::reg::Root::ClassesRoot, "CLSID")) {
    const auto server = r.getString(zk::reg::Root::ClassesRoot, "CLSID\\" + key + "\\InprocServer32", "");
    const auto id = Guid::parse(key);
    if (server && id && fs::path(*server) == fs::path(library)) out.push_back(*id);
  }
  return out;
}

class ShippedFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable string of our own.
    std::string tmpl = (zk::privateTempDir() / "factorytest-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ::setenv("ZENTRIK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZENTRIK_REGISTRY");
    // With an error code, remove_all reports a failed clean-up there and does not throw out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

}  // namespace

TEST_F(ShippedFactoryTest, NullOutPointersAreInvalidArguments) {
  const std::vector<std::string> libraries = shippedLibraries();
  ASSERT_EQ(libraries.size(), 5u);
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    // RTLD_NOW makes an unresolved function fail here and not at a later call. The libraries
    // export the same names, so each is looked up through its own handle.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto getClassObject = reinterpret_cast<zk::frame::DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    auto registerServer = reinterpret_cast<zk::frame::DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    ASSERT_TRUE(getClassObject && registerServer);
    // Registration comes first: classesOf finds only what this call wrote to the private registry.
    ASSERT_EQ(registerServer(), S_OK);
    const std::vector<CLSID> classes = classesOf(library);
    ASSERT_EQ(classes.size(), 2u) << "a filter and a page";

    for (const CLSID& clsid : classes) {
      SCOPED_TRACE(clsid.toString());
      for (const IID& iid : {IID_IClassFactory, IID_IUnknown})
        EXPECT_EQ(getClassObject(clsid, iid, nullptr), E_INVALIDARG);

      ComPtr<IClassFactory> factory;
      ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, factory.putVoid()), S_OK);
      for (const IID& iid : {IID_IUnknown, IID_IClassFactory, IID_IPersist})
        EXPECT_EQ(factory->QueryInterface(iid, nullptr), E_INVALIDARG);
      // With an out pointer the factory answers as before.
      void* out = reinterpret_cast<void*>(0x1);
      // The pointer starts as a non-null dummy, so the null seen next proves that the refusal
      // cleared it.
      EXPECT_EQ(factory->QueryInterface(IID_IPersist, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
      ASSERT_EQ(factory->QueryInterface(IID_IUnknown, &out), S_OK);
      EXPECT_EQ(out, static_cast<IUnknown*>(factory.get()));
      // The successful query added a reference, which is given back here; the factory pointer
      // keeps its own.
      static_cast<IUnknown*>(out)->Release();
    }
    // An unknown class is refused before the out pointer matters.
    const CLSID unknownClass = makeGuid(0x6C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5});
    EXPECT_EQ(getClassObject(unknownClass, IID_IClassFactory, nullptr), CLASS_E_CLASSNOTAVAILABLE);
  }
}
