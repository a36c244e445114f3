// The plug-in base in-process: what a filter inherits, the host services it publishes, a page's
// counted hold on its filter, and calls for the page on the window thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zk/frame/filter_base.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"
#include "zk/frame/window_thread.h"
#include "zk/mfx/host_services.h"

using namespace zk;
using namespace zk::com;
using namespace zk::frame;
using zk::mfx::HostServices;
using zk::mfx::HostServicesHolder;
using zk::mfx::HostServicesSnapshot;

namespace {

constexpr CLSID kFilterClass = makeGuid(0x5A1E0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8});
constexpr CLSID kPageClass = makeGuid(0x5A1E0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8});

// A filter that overrides nothing of the host's calls. It counts its destruction.
class PlainFilter final : public FilterBase {
 public:
  explicit PlainFilter(std::atomic<int>* destroyed = nullptr)
      : FilterBase(kFilterClass, kPageClass), destroyed_(destroyed) {}
  HRESULT Load(IStream*) override { return S_OK; }
  HRESULT Save(IStream*, BOOL) override { return S_OK; }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    *size = 0;
    return S_OK;
  }

 private:
  ~PlainFilter() override {
    if (destroyed_) ++*destroyed_;
  }
  std::atomic<int>* destroyed_;
};

class PlainPage final : public PageBase {
 public:
  PlainPage() : PageBase(kFilterClass) {}
  int told = 0;

 protected:
  QWidget* createWindow(QWidget* parent) override { return new QLabel(parent); }
  std::string title() const override { return "Plain"; }

 private:
  ~PlainPage() override = default;
};

template <class Base>
class Counted : public Base {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  std::atomic<int> refs{0};
};

template <class Base, class Record>
class List final : public Counted<Base> {
 public:
  HRESULT Add(const Record* r) override {
    items.push_back(*r);
    return S_OK;
  }
  HRESULT GetCount(std::int32_t* n) override {
    *n = static_cast<std::int32_t>(items.size());
    return failCount ? E_FAIL : S_OK;
  }
  HRESULT GetAt(std::int32_t i, Record* r) override {
    if (i == unreadable) return E_FAIL;
    *r = items[static_cast<std::size_t>(i)];
    return S_OK;
  }
  std::vector<Record> items;
  int unreadable = -1;
  bool failCount = false;
};

class Tempo final : public Counted<mfx::IHostTempoClock> {
 public:
  explicit Tempo(std::int32_t ppq) : ppq_(ppq) {}
  std::int32_t TicksToMs(std::int32_t t) override { return t; }
  std::int32_t MsToTicks(std::int32_t ms) override { return ms; }
  std::int32_t TicksPerQuarter() override { return ppq_; }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  HRESULT GetTempoAt(std::int32_t, std::int32_t*, std::int32_t*) override { return E_FAIL; }

 private:
  std::int32_t ppq_;
};

class Meter final : public Counted<mfx::IHostMeterService> {
 public:
  HRESULT TicksToMeasure(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return E_FAIL; }
  std::int32_t MeasureToTicks(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return 1; }
  HRESULT GetMeterAt(std::int32_t, std::int32_t*, std::int32_t*, std::int32_t*) override { return E_FAIL; }
};

class Marker final : public Counted<mfx::IHostOfflineMarker> {};

// A context that grants what it holds and counts itself.
class Context final : public Counted<IUnknown> {
 public:
  Tempo* tempo = nullptr;
  Meter* meter = nullptr;
  Marker* marker = nullptr;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    IUnknown* p = nullptr;
    if (iid == mfx::IID_IHostTempoClock) p = tempo;
    else if (iid == mfx::IID_IHostMeterService) p = meter;
    else if (iid == mfx::IID_IHostOfflineMarker) p = marker;
    *out = p;
    if (!p) return E_NOINTERFACE;
    p->AddRef();
    return S_OK;
  }
};

mfx::MfxEvent note(std::int32_t time) {
  mfx::MfxEvent e;
  e.time = time;
  e.data1 = 60;
  e.duration = 10;
  return e;
}

}  // namespace

TEST(FilterDefaults, PassEventsThroughAndAddNothingElse) {
  auto* f = new PlainFilter;
  List<mfx::IHostEventQueue, mfx::MfxEvent> in, out;
  in.items = {note(0), note(5), note(9)};
  in.unreadable = 1;
  EXPECT_EQ(f->ProcessEvents(0, 10, &in, &out), S_OK);
  ASSERT_EQ(out.items.size(), 2u);  // the unreadable record is skipped
  EXPECT_EQ(out.items[0], note(0));
  EXPECT_EQ(out.items[1], note(9));

  // A failing count, or a missing queue, adds nothing.
  in.failCount = true;
  EXPECT_EQ(f->ProcessEvents(0, 10, &in, &out), S_OK);
  EXPECT_EQ(f->ProcessEvents(0, 10, nullptr, &out), S_OK);
  EXPECT_EQ(f->ProcessEvents(0, 10, &in, nullptr), S_OK);
  EXPECT_EQ(out.items.size(), 2u);

  List<mfx::IHostEventQueue, mfx::MfxEvent> played;
  EXPECT_EQ(f->BeginPlay(0, &played), S_OK);
  EXPECT_EQ(f->LoopPlay(0, 10, &played), S_OK);
  EXPECT_EQ(f->EndPlay(10, &played), S_OK);
  EXPECT_TRUE(played.items.empty());

  // Live input is not forwarded by the default; passInput is there for a filter that forwards it.
  List<mfx::IHostDataQueue, mfx::MfxInputRecord> liveIn, liveOut;
  liveIn.items.resize(2);
  liveIn.items[1].setStatus(0x90);
  EXPECT_EQ(f->ProcessMidiInput(&liveIn, &liveOut), S_OK);
  EXPECT_TRUE(liveOut.items.empty());
  FilterBase::passInput(&liveIn, &liveOut);
  EXPECT_EQ(liveOut.items, liveIn.items);

  // Connect takes the context's one reference.
  Context context;
  context.AddRef();
  EXPECT_EQ(f->Connect(&context), S_OK);
  EXPECT_EQ(context.refs, 0);
  EXPECT_EQ(f->Connect(nullptr), S_OK);
  f->Release();
}

TEST(HostServices, QueriesWhatTheContextGrantsAndHoldsItCounted) {
  Tempo tempo(480);
  Meter meter;
  Marker marker;
  Context context;
  context.tempo = &tempo;
  context.meter = &meter;
  {
    const HostServices s = HostServices::query(&context);
    EXPECT_EQ(s.tempo.get(), &tempo);
    EXPECT_EQ(s.meter.get(), &meter);
    EXPECT_FALSE(s.key);
    EXPECT_FALSE(s.offline);
    EXPECT_EQ(tempo.refs, 1);
    EXPECT_EQ(marker.refs, 0);
  }
  EXPECT_EQ(tempo.refs, 0);
  context.marker = &marker;
  EXPECT_TRUE(HostServices::query(&context).offline);
  EXPECT_EQ(marker.refs, 0);  // asked, not kept
  const HostServices none = HostServices::query(nullptr);
  EXPECT_FALSE(none.tempo || none.meter || none.key || none.offline);
  EXPECT_EQ(context.refs, 0);
}

// A reader that took a set keeps every service in it while the filter reconnects or disconnects.
TEST(HostServices, AReaderKeepsTheSetItTookAcrossSwaps) {
  Tempo first(480), second(960);
  Context a, b;
  a.tempo = &first;
  b.tempo = &second;
  HostServicesHolder holder;
  ASSERT_TRUE(holder.snapshot());
  EXPECT_FALSE(holder.snapshot()->tempo);

  holder.publish(&a);
  const HostServicesSnapshot reader = holder.snapshot();
  holder.publish(&b);  // reconnected
  EXPECT_EQ(holder.tempo().get(), &second);
  EXPECT_EQ(reader->tempo->TicksPerQuarter(), 480);
  EXPECT_EQ(first.refs, 1);  // only the reader's set holds it
  holder.clear();            // disconnected
  EXPECT_EQ(second.refs, 0);
  EXPECT_FALSE(holder.tempo());
  EXPECT_EQ(reader->tempo.get(), &first);
  EXPECT_EQ(first.refs, 1);
}

// Readers on other threads while the window thread swaps: each sees one whole set, never a
// released one (the sanitizers see the rest).
TEST(HostServices, ReadersRaceSwapsSafely) {
  Tempo t1(480), t2(960);
  Meter m1, m2;
  Context a, b;
  a.tempo = &t1;
  a.meter = &m1;
  b.tempo = &t2;
  b.meter = &m2;
  HostServicesHolder holder;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const HostServicesSnapshot s = holder.snapshot();
        if (!s->tempo) continue;
        const bool fromA = s->tempo.get() == &t1;
        if (fromA != (s->meter.get() == &m1) || s->tempo->TicksPerQuarter() != (fromA ? 480 : 960)) ++torn;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    holder.publish(i % 2 ? &a : &b);
    if (i % 7 == 0) holder.clear();
  }
  stop = true;
  for (auto& t : readers) t.join();
  holder.clear();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(t1.refs + t2.refs + m1.refs + m2.refs, 0);
}

// The host releases a filter while its page is using it: the filter lives until the page lets go,
// then goes, and the page finds no filter after that.
TEST(PageBinding, APageOutlivesItsFilterSafely) {
  std::atomic<int> destroyed{0};
  auto* filter = new PlainFilter(&destroyed);
  auto* page = new PlainPage;
  IUnknown* objects[] = {filter->unknown()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  EXPECT_EQ(filter->refCount(), 1);  // the binding takes no count

  {
    ComPtr<PlainFilter> held = page->boundFilter<PlainFilter>();
    ASSERT_EQ(held.get(), filter);
    EXPECT_EQ(filter->refCount(), 2);
    EXPECT_FALSE(page->boundFilter<PlainPage>());  // not a filter of that type
    filter->Release();                             // the host's reference
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(held->classId(), kFilterClass);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(page->boundFilter());
  EXPECT_EQ(page->filter(), nullptr);
  page->Release();
}

TEST(WindowThread, TellPageRunsOnTheWindowThreadWithTheBoundPage) {
  std::atomic<int> destroyed{0};
  auto* filter = new PlainFilter(&destroyed);
  auto* page = new PlainPage;
  IUnknown* objects[] = {filter->unknown()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);

  std::atomic<int> ranOn{0};
  std::thread host([&] {
    EXPECT_TRUE(filter->tellPage([&](PageBase& p) {
      static_cast<PlainPage&>(p).told++;
      ranOn = QThread::currentThread() == qApp->thread() ? 1 : 2;
    }));
  });
  host.join();
  filter->Release();  // the host lets go before the call ran: the call holds the filter
  EXPECT_EQ(destroyed, 0);
  EXPECT_GE(module::locks(), 1);  // queued code of the module keeps it loaded
  QCoreApplication::processEvents();
  EXPECT_EQ(ranOn, 1);
  EXPECT_EQ(page->told, 1);
  EXPECT_EQ(destroyed, 1);

  // With no page bound by the time it runs, nothing is called.
  auto* lone = new PlainFilter;
  bool called = false;
  EXPECT_TRUE(lone->tellPage([&](PageBase&) { called = true; }));
  lone->Release();
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  page->Release();
}

// Several threads post while the window thread runs what came: each piece runs once, each
// thread's in the order it posted, and the module lock is given back for every one.
TEST(WindowThread, WorkFromManyThreadsRunsOnceEachInOrder) {
  const std::int32_t before = module::locks();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int>> seen(kThreads);  // window thread only
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(postToWindowThread([&seen, t, i] { seen[t].push_back(i); }));
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto done = [&] {
    for (const auto& s : seen)
      if (s.size() < std::size_t(kEach)) return false;
    return true;
  };
  while (!done() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents();
  for (auto& p : posters) p.join();
  QCoreApplication::processEvents();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(kEach)) << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << t;
  }
  EXPECT_EQ(module::locks(), before);
}

TEST(WindowThread, ModuleLockCountsWhileHeld) {
  const std::int32_t before = module::locks();
  {
    module::Lock lock;
    EXPECT_EQ(module::locks(), before + 1);
  }
  EXPECT_EQ(module::locks(), before);
  EXPECT_FALSE(postToWindowThread({}));
  int ran = 0;
  EXPECT_TRUE(postToWindowThread([&] { ++ran; }));
  EXPECT_EQ(module::locks(), before + 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(module::locks(), before);
}
