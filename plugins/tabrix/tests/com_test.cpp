// The COM server of the drum-loop plug-in: factories, identity and unloading.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_util.h"
#include "zk/com/unknown.h"
#include "zk/com/persist.h"
#include "zk/com/proppage.h"
#include "zk/com/taskmem.h"
#include "zk/frame/server.h"
#include "zk/reg/registry.h"
#include "zk/shared/registry_stream.h"
#include "zk/tabrix/ctabrix.h"
#include "zk/tabrix/settings.h"
#include "zk/shared/streams.h"
#include "zk/ui/messages.h"

namespace zk::tabrix {
namespace {

using frame::getClassObject;
using frame::pluginDescriptor;

// Each test gets its own temporary folder for both the data home and the registry file, so what
// filters store there can't leak into another test or into the user's settings. The variables must
// be set before the first filter of the test is made.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // Filters write "Last State" when they go.
    ::setenv("ZENTRIK_REGISTRY", (dir.path() / "registry.reg").c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZENTRIK_REGISTRY"); }
  test::TempDir dir;
};

// The caller owns the returned reference and must release it. A failed request is recorded without
// ending the test, so callers that go on to use the pointer check it for null first.
com::IClassFactory* factory(const com::CLSID& clsid) {
  void* p = nullptr;
  EXPECT_EQ(getClassObject(pluginDescriptor(), clsid, com::IID_IClassFactory, &p), com::S_OK);
  return static_cast<com::IClassFactory*>(p);
}

// Even with no live object the answer is S_FALSE, so a host that asks is told to keep the module
// loaded.
TEST_F(ComTest, TheModuleNeverUnloads) {
  ASSERT_EQ(frame::module::liveObjects(), 0);
  EXPECT_EQ(frame::canUnloadNow(pluginDescriptor()), com::S_FALSE);
}

// The live count is taken before the factories are requested and compared after everything is
// released, so a reference leaked by the page's binding to the filter would show up at the end.
TEST_F(ComTest, ThePageFactoryMakesAPageThatBindsAFilter) {
  const std::int32_t before = frame::module::liveObjects();
  com::IClassFactory* pages = factory(CLSID_TabrixPanel);
  com::IClassFactory* filters = factory(CLSID_Tabrix);
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(filters, nullptr);
  void* p = nullptr;
  void* unknown = nullptr;
  ASSERT_EQ(pages->CreateInstance(nullptr, com::IID_IPropertyPage, &p), com::S_OK);
  ASSERT_EQ(filters->CreateInstance(nullptr, com::IID_IUnknown, &unknown), com::S_OK);
  auto* page = static_cast<com::IPropertyPage*>(p);
  auto* filter = static_cast<com::IUnknown*>(unknown);
  EXPECT_EQ(page->SetObjects(1, &filter), com::S_OK);
  com::PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), com::S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Tabrix");
  // The page allocated the title with the COM task allocator, and the caller has to free it.
  com::CoTaskMemFree(info.pszTitle);
  // Zero objects with a null array is the COM way to clear a page's binding, and it has to
  // succeed.
  EXPECT_EQ(page->SetObjects(0, nullptr), com::S_OK);
  page->Release();
  filter->Release();
  pages->Release();
  filters->Release();
  EXPECT_EQ(frame::module::liveObjects(), before);
}

// Refused requests must also clear the out pointer and leave no object behind, which the live
// count confirms.
TEST_F(ComTest, FactoriesRefuseAggregationAndUnknownRequests) {
  const std::int32_t before = frame::module::liveObjects();
  com::IClassFactory* f = factory(CLSID_Tabrix);
  ASSERT_NE(f, nullptr);
  test::Uncounted<com::IUnknown> outer;
  for (const com::IID& iid : {com::IID_IUnknown, IID_ITabrix, mfx::IID_IMfxEventFilter}) {
    // A non-null start value makes the null check below meaningful: it passes only if
    // CreateInstance wrote to the pointer.
    void* out = &outer;
    EXPECT_EQ(f->CreateInstance(&outer, iid, &out), com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  f->Release();
  void* out = &outer;
  // The class is known but its factory doesn't offer this interface; the next request fails
  // earlier, because an interface id is passed where a class id belongs.
  EXPECT_EQ(getClassObject(pluginDescriptor(), CLSID_Tabrix, IID_ITabrix, &out), com::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(getClassObject(pluginDescriptor(), IID_ITabrix, com::IID_IClassFactory, &out),
            com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(frame::module::liveObjects(), before);
}

// COM identity: asking any part of the object for IUnknown must give the same pointer, and the
// references obtained through all parts must add up to one lifetime.
TEST_F(ComTest, OneIdentityForEveryPart) {
  com::IClassFactory* f = factory(CLSID_Tabrix);
  void* p = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, mfx::IID_IMfxEventFilter, &p), com::S_OK);
  f->Release();
  auto* filter = static_cast<mfx::IMfxEventFilter*>(p);
  // The factory is already released, so the one live object is the filter, which doesn't depend on
  // it.
  EXPECT_EQ(frame::module::liveObjects(), 1);

  // The last pointer starts non-null so that the failed request can be seen to clear it.
  void *persist = nullptr, *persistStream = nullptr, *tab = nullptr, *unknown = nullptr, *none = &p;
  ASSERT_EQ(filter->QueryInterface(com::IID_IPersist, &persist), com::S_OK);
  ASSERT_EQ(filter->QueryInterface(com::IID_IPersistStream, &persistStream), com::S_OK);
  // IPersistStream extends IPersist, so one interface pointer serves both requests.
  EXPECT_EQ(persist, persistStream);
  ASSERT_EQ(filter->QueryInterface(IID_ITabrix, &tab), com::S_OK);
  auto* itab = static_cast<ITabrix*>(tab);
  ASSERT_EQ(itab->QueryInterface(com::IID_IUnknown, &unknown), com::S_OK);
  // The request went through the ITabrix part and still leads back to the pointer the factory
  // returned.
  EXPECT_EQ(unknown, static_cast<void*>(filter));
  EXPECT_EQ(filter->QueryInterface(CLSID_Tabrix, &none), com::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_ITabrix, nullptr), com::E_POINTER);

  auto* ps = static_cast<com::IPersistStream*>(persistStream);
  // S_OK means changed: a new filter already reports that it needs saving.
  EXPECT_EQ(ps->IsDirty(), com::S_OK);
  com::CLSID id{};
  ASSERT_EQ(ps->GetClassID(&id), com::S_OK);
  EXPECT_EQ(id, CLSID_Tabrix);
  EXPECT_EQ(itab->GetRemoteBase(), 36);
  ASSERT_NE(itab->GetSlice(5), nullptr);

  // Four successful requests each added a reference and the refused ones added none, so after
  // these four releases the one from creation is left and the last Release returns 0.
  static_cast<com::IUnknown*>(persist)->Release();
  ps->Release();
  itab->Release();
  static_cast<com::IUnknown*>(unknown)->Release();
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(frame::module::liveObjects(), 0);
  EXPECT_EQ(frame::canUnloadNow(pluginDescriptor()), com::S_FALSE);
}

// The list must hold a connected filter once, however often it connects, and must drop it when it
// is destroyed without a Disconnect.
TEST_F(ComTest, AConnectedFilterIsListedUntilItGoes) {
  auto& list = shared::LiveFilterList::instance();
  const std::size_t before = list.size();
  void* p = nullptr;
  com::IClassFactory* f = factory(CLSID_Tabrix);
  ASSERT_EQ(f->CreateInstance(nullptr, mfx::IID_IMfxEventFilter, &p), com::S_OK);
  f->Release();
  auto* filter = static_cast<mfx::IMfxEventFilter*>(p);
  // Static, so the host outlives the filter that holds a pointer to it.
  static test::FakeContext host(480);
  host.AddRef();
  ASSERT_EQ(filter->Connect(&host), com::S_OK);
  host.AddRef();
  ASSERT_EQ(filter->Connect(&host), com::S_OK);  // again: still listed once
  EXPECT_EQ(list.size(), before + 1);
  filter->Release();  // gone while connected
  EXPECT_EQ(list.size(), before);
  // Two references were added before the connections; a count of 1 shows that the dying filter let
  // go of its host.
  EXPECT_EQ(host.refs, 1);
}

// A filter made by the factory, with its ITabrix and IPersistStream parts (each holding a count).
struct Made {
  // Built directly instead of through the class factory, so that the test can choose the data
  // folder.
  explicit Made(const std::filesystem::path& data) {
    filter = new CTabrix(data);
    filter->QueryInterface(IID_ITabrix, reinterpret_cast<void**>(&tab));
    filter->QueryInterface(com::IID_IPersistStream, reinterpret_cast<void**>(&persist));
  }
  // Gives back the reference from creation and the two from QueryInterface; the last one destroys
  // the filter, which then writes its state to the registry.
  ~Made() {
    tab->Release();
    persist->Release();
    filter->Release();
  }
  CTabrix* filter;
  ITabrix* tab = nullptr;
  com::IPersistStream* persist = nullptr;
};

// A missing value and a stored empty one both come back as an empty vector, so tests read empty as
// nothing stored.
std::vector<std::uint8_t> lastState() {
  auto v = settings().profile().keyPath();
  return reg::Registry::instance()
      .getBinary(reg::Root::CurrentUser, v, kLastStateValue)
      .value_or(std::vector<std::uint8_t>{});
}

// The size announced before saving must equal the number of bytes written, because a host may
// reserve exactly that much. A second filter then loads the bytes and must show the same pattern
// and drag length.
TEST_F(ComTest, SaveLoadAndSizeThroughTheHostsStream) {
  test::makeDataFolder(dir.path() / "data");
  Made a(dir.path() / "data");
  a.tab->GetSlice(5)->SelectPattern("1.Bass Drum\\", std::string("02 B.mid"));
  a.tab->SetDragLength(7);
  std::uint64_t size = 0;
  ASSERT_EQ(a.persist->GetSizeMax(&size), com::S_OK);
  auto* stream = com::MemoryStream::create();
  ASSERT_EQ(a.persist->Save(stream, 1), com::S_OK);
  EXPECT_EQ(size, stream->data().size());
  EXPECT_GT(size, 0u);

  Made b(dir.path() / "data");
  // Saving left the position at the end, so the stream has to be rewound before it is read.
  ASSERT_EQ(stream->Seek(0, 0, nullptr), com::S_OK);
  ASSERT_EQ(b.persist->Load(stream), com::S_OK);
  EXPECT_EQ(b.tab->GetSlice(5)->PatternName(), "02 B.mid");
  EXPECT_EQ(b.tab->GetDragLength(), 7);
  stream->Release();

  // A stream of something else: refused, nothing changed.
  auto* junk = com::MemoryStream::create({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(b.persist->Load(junk), com::E_FAIL);
  // Still the 7 from the good load: the refused stream didn't reset the value.
  EXPECT_EQ(b.tab->GetDragLength(), 7);
  junk->Release();
  EXPECT_EQ(b.persist->Load(nullptr), com::E_POINTER);
  EXPECT_EQ(b.persist->Save(nullptr, 0), com::E_POINTER);
  EXPECT_EQ(b.persist->GetSizeMax(nullptr), com::E_POINTER);
}

// Follows the stored state through three moments: nothing after the first connection, the first
// filter's 12 after the second connection, and 20 once all filters are gone. The distinct lengths
// 12, 5 and 20 tell whose state was stored.
TEST_F(ComTest, ASecondFilterConnectingStoresTheFirstsStateAsLastState) {
  test::makeDataFolder(dir.path() / "data");
  static test::FakeContext host(480);
  {
    // Declared first in the block, so it is destroyed last and its state is the one that remains.
    Made first(dir.path() / "data");
    first.tab->SetDragLength(12);
    host.AddRef();
    ASSERT_EQ(first.filter->Connect(&host), com::S_OK);
    EXPECT_TRUE(lastState().empty());  // the first to connect stores nothing

    Made second(dir.path() / "data");
    second.tab->SetDragLength(5);
    host.AddRef();
    ASSERT_EQ(second.filter->Connect(&host), com::S_OK);
    std::vector<std::uint8_t> stored = lastState();
    ASSERT_FALSE(stored.empty());
    std::string bytes(stored.begin(), stored.end());
    // The stored bytes are opaque here, so another filter loads them and its drag length is
    // compared.
    Made probe(dir.path() / "data");
    shared::CUniString s(bytes);
    ASSERT_EQ(probe.filter->loadFrom(s, false, false), com::S_OK);
    EXPECT_EQ(probe.tab->GetDragLength(), 12);
    second.filter->Disconnect();
    first.filter->Disconnect();
    // Changed after the disconnect, so 20 can reach the registry only through the write made on
    // destruction.
    first.tab->SetDragLength(20);
  }
  // Every filter writes its state on the way out; the first made goes last.
  std::vector<std::uint8_t> stored = lastState();
  std::string bytes(stored.begin(), stored.end());
  Made probe(dir.path() / "data");
  shared::CUniString s(bytes);
  ASSERT_EQ(probe.filter->loadFrom(s, false, false), com::S_OK);
  EXPECT_EQ(probe.tab->GetDragLength(), 20);
}

// A sink that shows windows to a user, as a program's does: the plug-in then shows its own
// warning window and nothing reaches the seam.
struct WindowSink final : zk::ui::RecordingMessageSink {
  // Answering true leads the warning past the fallback to the base class and into the posted
  // dialog.
  bool interactive() const override { return true; }
};

// Finds the dialog by the object name that WarningDlg gives it; null means that none is on screen,
// since hidden ones don't count.
QDialog* shownWarning() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("5020") && w->isVisible()) return qobject_cast<QDialog*>(w);
  return nullptr;
}

// Handling one event can post another, such as a window's opening or closing, so a single pass
// might stop too early.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Covers the whole path of the warning: raised from another thread, answered with the box ticked,
// suppressed by that answer, then enabled again and closed without OK.
TEST_F(ComTest, TheOfflineWarningIsThePluginsOwnWindow) {
  WindowSink sink;
  zk::ui::ScopedMessageSink scoped(sink);
  reg::Profile& profile = settings().profile();
  test::makeDataFolder(dir.path());
  Made made(dir.path());
  static test::FakeContext host(480);
  host.offline = true;

  // From the host's thread the caller goes on at once; the window opens on the GUI thread.
  host.AddRef();
  // This thread is the GUI thread and is blocked in join, so a Connect that waited for the window
  // would hang the test here.
  std::thread([&] { EXPECT_EQ(made.filter->Connect(&host), com::S_OK); }).join();
  settle();
  QDialog* dlg = shownWarning();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tabrix Lite"));
  EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("5021"))->text(),
            QString::fromStdString(Tabrix::TextOf(kOfflineWarningId)));
  auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("5022"));
  ASSERT_TRUE(box && box->isVisible());
  box->setChecked(true);
  // The button named 1 is OK; clicking it accepts the dialog, which is what stores the choice.
  dlg->findChild<QPushButton*>(QStringLiteral("1"))->click();
  settle();
  EXPECT_EQ(shownWarning(), nullptr);
  // The stored value says whether to show the warning, so a ticked box gives 0. The default of 1
  // proves that the 0 was really written.
  EXPECT_EQ(profile.getInt("Warnings", "Offline", 1), 0);
  EXPECT_TRUE(sink.messages().empty());

  // Switched off: connecting again on the GUI thread shows nothing.
  int windows = 0;
  // Counts and closes a modal window, so that a dialog run inside Connect would end in a failed
  // check instead of blocking the test.
  auto closeModal = [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      ++windows;
      w->close();
    }
  };
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, closeModal);
  guard.start(10);
  host.AddRef();
  EXPECT_EQ(made.filter->Connect(&host), com::S_OK);
  EXPECT_EQ(windows, 0);

  // Shown again, connected on the GUI thread: nothing opens inside the host's call; the window
  // opens after it, modal, and closing it keeps the choice as it was.
  profile.writeInt("Warnings", "Offline", 1);
  host.AddRef();
  EXPECT_EQ(made.filter->Connect(&host), com::S_OK);
  // The timer can fire only while events are handled, so a count above zero here would mean that
  // Connect ran an event loop of its own.
  EXPECT_EQ(windows, 0);
  EXPECT_EQ(shownWarning(), nullptr);
  // Waits at most about two seconds, 400 rounds of 5 ms, for the posted window to open and for the
  // timer to close it.
  for (int i = 0; i < 400 && windows == 0; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(windows, 1);
  settle();
  EXPECT_EQ(shownWarning(), nullptr);
  // Closing rejects the dialog, so nothing is stored. The default of 0 shows that the 1 written
  // above is still there.
  EXPECT_EQ(profile.getInt("Warnings", "Offline", 0), 1);
  made.filter->Disconnect();
  host.offline = false;
}

}  // namespace
}  // namespace zk::tabrix
