// The property page and its binding to the filter, as a host drives them, on the loaded test plug-in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "testplugin/probe.h"
#include "zk/com/com.h"
#include "zk/frame/server.h"
#include "zk/mfx/mfx.h"

using namespace zk::com;
using namespace zk::frame;
using namespace zk::testplugin;

namespace {

// The library is opened on the first call and stays open for the whole run. Null means that the
// library or its export was not found; SetUp checks this before a test uses the result.
DllGetClassObjectFn getClassObject() {
  static void* handle = ::dlopen(ZK_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject")) : nullptr;
}
DllCanUnloadNowFn canUnloadNow() {
  // Opening a loaded library again yields the same instance, so this asks about the very objects
  // that getClassObject handed out.
  static void* handle = ::dlopen(ZK_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  return handle ? reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow")) : nullptr;
}

// Goes through the class factory as a host does. If either step fails the result is an empty
// pointer, so callers check it where the object matters.
template <class T>
ComPtr<T> create(REFCLSID clsid, REFIID iid) {
  ComPtr<IClassFactory> f;
  ComPtr<T> p;
  if (getClassObject()(clsid, IID_IClassFactory, f.putVoid()) == S_OK) f->CreateInstance(nullptr, iid, p.putVoid());
  return p;
}

// Asks the object itself whether it has a partner. The probe reference is a temporary, gone at the
// end of the statement, so asking leaves the reference count as it was. The object must grant
// ITestProbe, as the test page and the test filter do.
bool bound(IUnknown* o) { return queryInterface<ITestProbe>(o, IID_ITestProbe)->bound(); }
QWidget* pageWindow(IUnknown* o) { return queryInterface<ITestProbe>(o, IID_ITestProbe)->pageWindow(); }

// A page site that counts its references.
class Site final : public IPropertyPageSite {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  // Reaching zero deletes nothing, because the tests keep their sites on the stack.
  ULONG Release() override { return ULONG(--refs); }
  HRESULT OnStatusChange(DWORD) override { return S_OK; }
  HRESULT GetLocaleID(LCID* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  // Starts at 1 for the test's own hold, so 2 means that the page holds the site once.
  std::atomic<int> refs{1};
};

// Gives each test a fresh page and a visible parent window, and checks afterwards that the module
// has nothing left alive.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getClassObject(), nullptr) << ::dlerror();
    page = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    ASSERT_TRUE(page);
    parent = std::make_unique<QWidget>();
    parent->resize(600, 400);
    parent->show();
  }
  void TearDown() override {
    // The page goes before the parent, since a window it still shows is a child of that parent.
    page.reset();
    parent.reset();
    // A reference leaked by the test keeps the module busy and fails here, even if the test's own
    // checks passed.
    EXPECT_EQ(canUnloadNow()(), S_OK);
  }
  int pageWindowsUnderParent() const {
    // Only direct children with the page window's object name count, so widgets inside the page
    // are left out.
    return int(parent->findChildren<QWidget*>("TestPage", Qt::FindDirectChildrenOnly).size());
  }

  ComPtr<IPropertyPage> page;
  std::unique_ptr<QWidget> parent;
};

}  // namespace

TEST_F(PageTest, AnswersOnlyItsOwnInterfaces) {
  for (const IID& iid : {IID_IUnknown, IID_IPropertyPage}) {
    void* out = nullptr;
    ASSERT_EQ(page->QueryInterface(iid, &out), S_OK);
    // Both interfaces must give the same address, which is what lets a host compare objects by
    // pointer.
    EXPECT_EQ(out, static_cast<void*>(page.get()));
    static_cast<IUnknown*>(out)->Release();
  }
  for (const IID& iid : {IID_IPersistStream, zk::mfx::IID_IMfxEventFilter, IID_IPropertyPageSite}) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(page->QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
}

TEST_F(PageTest, WindowLifecycle) {
  // A RECT holds edges, not a size: 250 - 10 = 240 wide and 170 - 20 = 150 high, as the geometry
  // check below expects.
  const RECT rect{10, 20, 250, 170};
  // Without a window, Show and Deactivate are out of turn, while a missing rectangle is reported
  // as a bad pointer.
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
  EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
  EXPECT_EQ(page->Move(nullptr), E_POINTER);
  EXPECT_EQ(page->Activate(parent.get(), nullptr, 0), E_POINTER);
  EXPECT_EQ(pageWindowsUnderParent(), 0);

  ASSERT_EQ(page->Activate(parent.get(), &rect, 0), S_OK);
  QWidget* w = pageWindow(page.get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parentWidget(), parent.get());
  EXPECT_EQ(w->geometry(), QRect(10, 20, 240, 150));
  EXPECT_TRUE(w->isVisible());

  // A second Activate is refused and the first window stays.
  EXPECT_EQ(page->Activate(parent.get(), &rect, 1), E_UNEXPECTED);
  EXPECT_EQ(pageWindow(page.get()), w);
  EXPECT_EQ(pageWindowsUnderParent(), 1);

  struct Case {
    std::int32_t cmd;
    HRESULT expected;
    bool visible;
  } shows[] = {{SW_HIDE, S_OK, false},
               {SW_SHOW, S_OK, true},
               {SW_HIDE, S_OK, false},
               {SW_SHOWNORMAL, S_OK, true},
               {SW_MAXIMIZE, E_INVALIDARG, true},
               {SW_SHOWMINIMIZED, E_INVALIDARG, true},
               {SW_SHOWNOACTIVATE, E_INVALIDARG, true},
               {-1, E_INVALIDARG, true}};
  // The rows run in order on one window. The refused commands come after a successful show, so
  // they must leave the window visible.
  for (const auto& c : shows) {
    EXPECT_EQ(page->Show(c.cmd), c.expected) << c.cmd;
    EXPECT_EQ(w->isVisible(), c.visible) << c.cmd;
  }

  const RECT moved{0, 0, 300, 200};
  EXPECT_EQ(page->Move(&moved), S_OK);
  EXPECT_EQ(w->geometry(), QRect(0, 0, 300, 200));

  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(pageWindow(page.get()), nullptr);
  EXPECT_EQ(pageWindowsUnderParent(), 0);
  // Deactivating brings back the state before the first Activate, with the same answer to Show.
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);

  // The page outlives its window and can be activated again; failure to make the window is reported.
  ASSERT_EQ(page->Activate(parent.get(), &rect, 0), S_OK);
  EXPECT_EQ(page->Deactivate(), S_OK);
  // The argument is how many creations fail: the next Activate fails, and the one after it works
  // again.
  queryInterface<ITestProbe>(page.get(), IID_ITestProbe)->failWindowCreation(1);
  EXPECT_EQ(page->Activate(parent.get(), &rect, 0), E_OUTOFMEMORY);
  EXPECT_EQ(pageWindow(page.get()), nullptr);

  // A page released with its window up takes the window with it.
  ASSERT_EQ(page->Activate(parent.get(), &rect, 0), S_OK);
  page.reset();
  EXPECT_EQ(pageWindowsUnderParent(), 0);
}

// A host asks for title and size before it activates the page, so the page has to find its size
// without a window on show.
TEST_F(PageTest, PageInfoMeasuresTheHiddenPage) {
  PROPPAGEINFO info;
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
  ASSERT_NE(info.pszTitle, nullptr);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Test Filter");
  EXPECT_EQ(info.size.cx, kPageWidth);
  EXPECT_EQ(info.size.cy, kPageHeight);
  EXPECT_EQ(info.pszDocString, nullptr);
  EXPECT_EQ(info.pszHelpFile, nullptr);
  EXPECT_EQ(info.dwHelpContext, 0u);
  // The title is allocated for the caller, who frees it after each successful call.
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(pageWindow(page.get()), nullptr);  // measuring leaves no window

  auto probe = queryInterface<ITestProbe>(page.get(), IID_ITestProbe);
  // If no window can be made to measure, the call still succeeds and reports 100 by 100.
  probe->failWindowCreation(1);
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.size.cx, 100);
  EXPECT_EQ(info.size.cy, 100);
  CoTaskMemFree(info.pszTitle);

  // A failed allocation, unlike a failed window, fails the whole call.
  probe->failTaskAllocations(0);
  EXPECT_EQ(page->GetPageInfo(&info), E_OUTOFMEMORY);
  probe->failTaskAllocations(-1);
}

TEST_F(PageTest, PageSiteIsHeldOnceAndReleased) {
  Site a, b;
  // There is no site to let go of yet, so null is refused here, though it is accepted once a site
  // is held.
  EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
  EXPECT_EQ(page->SetPageSite(&a), S_OK);
  EXPECT_EQ(a.refs, 2);
  // A held site is not replaced: the host must clear it with null first. The refused site gains no
  // reference.
  EXPECT_EQ(page->SetPageSite(&b), E_UNEXPECTED);
  EXPECT_EQ(b.refs, 1);
  EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(page->SetPageSite(&b), S_OK);
  page.reset();  // the last release lets the site go
  EXPECT_EQ(b.refs, 1);
}

TEST_F(PageTest, SetObjectsBindsOnlyItsFilter) {
  auto filter = create<IUnknown>(CLSID_TestFilter, IID_IUnknown);
  ASSERT_TRUE(filter);
  IUnknown* none = nullptr;
  // Two real entries, so that a count of 2 is refused for the number alone. The successful call
  // below uses just the first.
  IUnknown* filterArray[] = {filter.get(), filter.get()};
  IUnknown* pageArray[] = {page.get()};
  struct Case {
    ULONG count;
    IUnknown** objects;
    HRESULT expected;
  } refused[] = {{1, nullptr, E_POINTER},
                 {1, &none, E_POINTER},
                 {2, filterArray, E_UNEXPECTED},
                 {1, pageArray, E_INVALIDARG},
                 {0, nullptr, E_FAIL}};
  // A refused call must leave no half-made binding, so both sides are asked after each one.
  for (const auto& c : refused) {
    EXPECT_EQ(page->SetObjects(c.count, c.objects), c.expected) << c.count;
    EXPECT_FALSE(bound(page.get()));
    EXPECT_FALSE(bound(filter.get()));
  }
  // Only references of the host count: binding takes none.
  filter->AddRef();
  // Release returns the count that remains, so an AddRef and Release pair reads it without
  // changing it.
  const ULONG filterRefs = filter->Release();
  ASSERT_EQ(page->SetObjects(1, filterArray), S_OK);
  EXPECT_TRUE(bound(page.get()));
  EXPECT_TRUE(bound(filter.get()));
  filter->AddRef();
  EXPECT_EQ(filter->Release(), filterRefs);

  // An empty set is an error and not a way to unbind.
  EXPECT_EQ(page->SetObjects(0, nullptr), E_FAIL);  // and the binding stays
  EXPECT_TRUE(bound(page.get()));
  EXPECT_TRUE(bound(filter.get()));
}

// Every way a binding can end leaves neither side pointing at the other; under the address
// sanitizer a stale pointer shows up as a use after free.
TEST_F(PageTest, BindingEndsFromEitherSideInAnyOrder) {
  using Filter = zk::mfx::IMfxEventFilter;
  // Binds one page to one filter, passing the filter as the plain IUnknown array that a host would
  // give.
  auto bind = [](IPropertyPage* p, Filter* f) {
    IUnknown* objs[] = {f};
    return p->SetObjects(1, objs);
  };

  {  // the page goes first
    auto filter = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    auto p = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    ASSERT_EQ(bind(p.get(), filter.get()), S_OK);
    p.reset();
    EXPECT_FALSE(bound(filter.get()));
    // Disconnect also ends a binding, so here it must cope with a page that has already gone.
    EXPECT_EQ(filter->Disconnect(), S_OK);
  }
  {  // the filter goes first
    auto filter = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    auto p = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    ASSERT_EQ(bind(p.get(), filter.get()), S_OK);
    filter.reset();
    EXPECT_FALSE(bound(p.get()));
    // The call reaches the page after its filter was destroyed, so the page must not follow an old
    // pointer.
    EXPECT_EQ(p->SetObjects(0, nullptr), E_FAIL);
  }
  {  // the filter disconnects: both sides are clear, and each may then go first
    auto filter = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    auto p = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    ASSERT_EQ(bind(p.get(), filter.get()), S_OK);
    // Either side may be destroyed after this, and must not try to undo the binding a second time.
    EXPECT_EQ(filter->Disconnect(), S_OK);
    EXPECT_FALSE(bound(p.get()));
    EXPECT_FALSE(bound(filter.get()));
    filter.reset();
    p.reset();
  }
  {  // a page moved to a second filter lets go of the first; a second page takes over a filter
    auto f1 = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    auto f2 = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    auto p1 = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    auto p2 = create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage);
    ASSERT_EQ(bind(p1.get(), f1.get()), S_OK);
    // The page can have one filter at a time: binding it to f2 has to clear f1's side as well.
    ASSERT_EQ(bind(p1.get(), f2.get()), S_OK);
    EXPECT_FALSE(bound(f1.get()));
    // The filter can have one page at a time too, so p2 pushes p1 out.
    ASSERT_EQ(bind(p2.get(), f2.get()), S_OK);
    EXPECT_FALSE(bound(p1.get()));
    EXPECT_TRUE(bound(p2.get()));
    f1.reset();
    // p1 was bound to f2 earlier. Its end must not clear the binding that f2 now has with p2.
    p1.reset();
    EXPECT_TRUE(bound(f2.get()));
    f2.reset();
    EXPECT_FALSE(bound(p2.get()));
  }
  {  // a page that was never bound touches no filter
    auto filter = create<Filter>(CLSID_TestFilter, zk::mfx::IID_IMfxEventFilter);
    // The page is created and released within this one statement, while the filter is alive but
    // unbound.
    create<IPropertyPage>(CLSID_TestPage, IID_IPropertyPage).reset();
    EXPECT_FALSE(bound(filter.get()));
  }
}

namespace {
// Stands in for the desktop's file opener and keeps the last address it was given. Qt calls the
// handler's slot by name, so the class needs Q_OBJECT and the moc include at the end.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QUrl last;
 public slots:
  void open(const QUrl& url) { last = url; }
};
}  // namespace

TEST_F(PageTest, HelpOpensThePluginsHelpDocument) {
  UrlCatcher catcher;
  // From here on file addresses go to the catcher, so no viewer starts during the test.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  const RECT rect{0, 0, 100, 100};
  ASSERT_EQ(page->Activate(parent.get(), &rect, 0), S_OK);
  EXPECT_EQ(page->Help(nullptr), S_FALSE);
  // Qt keeps only a pointer to the handler, so it is taken off before the local catcher goes away.
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(catcher.last.isLocalFile());
  EXPECT_TRUE(catcher.last.toLocalFile().endsWith("/ZkTestFilter.html")) << catcher.last.toString().toStdString();
}

#include "page_test.moc"
