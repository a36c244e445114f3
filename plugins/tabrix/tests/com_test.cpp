// The COM server of the drum-loop plug-in: factories, identity and unloading.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_util.h"
#include "zk/com/unknown.h"
#include "zk/com/persist.h"
#include "zk/frame/server.h"
#include "zk/tabrix/ctabrix.h"

namespace zk::tabrix {
namespace {

using frame::getClassObject;
using frame::pluginDescriptor;

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
  test::TempDir dir;
};

com::IClassFactory* factory(const com::CLSID& clsid) {
  void* p = nullptr;
  EXPECT_EQ(getClassObject(pluginDescriptor(), clsid, com::IID_IClassFactory, &p), com::S_OK);
  return static_cast<com::IClassFactory*>(p);
}

TEST_F(ComTest, TheModuleNeverUnloads) {
  ASSERT_EQ(frame::module::liveObjects(), 0);
  EXPECT_EQ(frame::canUnloadNow(pluginDescriptor()), com::S_FALSE);
}

TEST_F(ComTest, FactoriesRefuseAggregationAndUnknownRequests) {
  const std::int32_t before = frame::module::liveObjects();
  com::IClassFactory* f = factory(CLSID_Tabrix);
  ASSERT_NE(f, nullptr);
  test::Uncounted<com::IUnknown> outer;
  for (const com::IID& iid : {com::IID_IUnknown, IID_ITabrix, mfx::IID_IMfxEventFilter}) {
    void* out = &outer;
    EXPECT_EQ(f->CreateInstance(&outer, iid, &out), com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  f->Release();
  void* out = &outer;
  EXPECT_EQ(getClassObject(pluginDescriptor(), CLSID_Tabrix, IID_ITabrix, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClassObject(pluginDescriptor(), IID_ITabrix, com::IID_IClassFactory, &out),
            com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(frame::module::liveObjects(), before);
}

TEST_F(ComTest, OneIdentityForEveryPart) {
  com::IClassFactory* f = factory(CLSID_Tabrix);
  void* p = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, mfx::IID_IMfxEventFilter, &p), com::S_OK);
  f->Release();
  auto* filter = static_cast<mfx::IMfxEventFilter*>(p);
  EXPECT_EQ(frame::module::liveObjects(), 1);

  void *persist = nullptr, *persistStream = nullptr, *tab = nullptr, *unknown = nullptr, *none = &p;
  ASSERT_EQ(filter->QueryInterface(com::IID_IPersist, &persist), com::S_OK);
  ASSERT_EQ(filter->QueryInterface(com::IID_IPersistStream, &persistStream), com::S_OK);
  EXPECT_EQ(persist, persistStream);
  ASSERT_EQ(filter->QueryInterface(IID_ITabrix, &tab), com::S_OK);
  auto* itab = static_cast<ITabrix*>(tab);
  ASSERT_EQ(itab->QueryInterface(com::IID_IUnknown, &unknown), com::S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(filter));
  EXPECT_EQ(filter->QueryInterface(CLSID_Tabrix, &none), com::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_ITabrix, nullptr), com::E_POINTER);

  auto* ps = static_cast<com::IPersistStream*>(persistStream);
  EXPECT_EQ(ps->IsDirty(), com::S_OK);
  com::CLSID id{};
  ASSERT_EQ(ps->GetClassID(&id), com::S_OK);
  EXPECT_EQ(id, CLSID_Tabrix);
  EXPECT_EQ(itab->GetRemoteBase(), 36);
  ASSERT_NE(itab->GetSlice(5), nullptr);

  static_cast<com::IUnknown*>(persist)->Release();
  ps->Release();
  itab->Release();
  static_cast<com::IUnknown*>(unknown)->Release();
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(frame::module::liveObjects(), 0);
  EXPECT_EQ(frame::canUnloadNow(pluginDescriptor()), com::S_FALSE);
}

TEST_F(ComTest, AConnectedFilterIsListedUntilItGoes) {
  auto& list = shared::LiveFilterList::instance();
  const std::size_t before = list.size();
  void* p = nullptr;
  com::IClassFactory* f = factory(CLSID_Tabrix);
  ASSERT_EQ(f->CreateInstance(nullptr, mfx::IID_IMfxEventFilter, &p), com::S_OK);
  f->Release();
  auto* filter = static_cast<mfx::IMfxEventFilter*>(p);
  static test::FakeContext host(480);
  host.AddRef();
  ASSERT_EQ(filter->Connect(&host), com::S_OK);
  host.AddRef();
  ASSERT_EQ(filter->Connect(&host), com::S_OK);  // again: still listed once
  EXPECT_EQ(list.size(), before + 1);
  filter->Release();  // gone while connected
  EXPECT_EQ(list.size(), before);
  EXPECT_EQ(host.refs, 1);
}

}  // namespace
}  // namespace zk::tabrix
