// Threads kept apart from the windows: the bounded record queue, the windows' link that the
// processing and timer threads read, and a song played while the window thread opens and closes
// the frame, loads songs and edits the chart.
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <thread>

#include "chart_test_util.h"
#include "core_fixture.h"
#include "demo_song_state.h"
#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/bounded_queue.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/accomp/plugin/ui_events.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/services.h"

using namespace zk;
using namespace zk::accomp;
using namespace zk::accomp::test;

namespace {

struct Item {
  std::uint32_t producer = 0, seq = 0;
};

TEST(BoundedMpscQueue, AFullQueueRefusesAndCountsUntilTheReaderMakesRoom) {
  BoundedMpscQueue<Item, 8> q;
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(q.Push({0, i}));
  EXPECT_FALSE(q.Push({0, 8}));
  EXPECT_EQ(q.Dropped(), 1u);
  Item it;
  ASSERT_TRUE(q.Pop(it));
  EXPECT_EQ(it.seq, 0u);
  EXPECT_TRUE(q.Push({0, 9}));
  std::vector<std::uint32_t> rest;
  while (q.Pop(it)) rest.push_back(it.seq);
  EXPECT_EQ(rest, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
}

// Four writers, one reader at the same time: every record arrives once, each writer's in order.
TEST(BoundedMpscQueue, ManyWritersOneReaderLoseAndReorderNothing) {
  constexpr std::uint32_t kWriters = 4, kEach = 20000;
  BoundedMpscQueue<Item, 64> q;
  std::vector<std::thread> writers;
  for (std::uint32_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&q, w] {
      for (std::uint32_t i = 0; i < kEach; ++i)
        while (!q.Push({w, i})) std::this_thread::yield();
    });
  }
  std::vector<std::uint32_t> next(kWriters, 0);
  std::uint32_t received = 0, outOfOrder = 0;
  while (received < kWriters * kEach) {
    Item it;
    if (!q.Pop(it)) {
      std::this_thread::yield();
      continue;
    }
    if (it.producer >= kWriters || it.seq != next[it.producer]) ++outOfOrder;
    if (it.producer < kWriters) next[it.producer] = it.seq + 1;
    ++received;
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(outOfOrder, 0u);
  EXPECT_EQ(next, std::vector<std::uint32_t>(kWriters, kEach));
  Item it;
  EXPECT_FALSE(q.Pop(it));
}

// A frame stand-in: keeps the keyboard notes and the core messages it is given.
struct Sink : QObject, KbdNoteSink {
  void ShowKbdNote(std::int32_t m, bool) override { notes.push_back(m); }
  bool event(QEvent* e) override {
    if (e->type() != CoreMessageEvent::eventType()) return QObject::event(e);
    auto* m = static_cast<CoreMessageEvent*>(e);
    messages.emplace_back(m->message(), m->lParam());
    return true;
  }
  std::vector<std::int32_t> notes;
  std::vector<std::pair<CoreMessage, std::int64_t>> messages;
};

class UiLinkTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    filter = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
    ASSERT_EQ(filter->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
    filter->RtPort().Stop();  // its timer plays nothing here
  }
  void TearDown() override {
    if (filter) filter->Disconnect();
    filter = {};
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppFixture::TearDown();
  }
  std::uint64_t link() const { return filter->Core().UiLink(); }
  bool kind(int k) const { return (link() >> k) & 1u; }

  com::ComPtr<CAccompFilter> filter;
};

// The word the other threads read follows the windows as the window thread sets and loses them.
TEST_F(UiLinkTest, TheLinkWordFollowsTheWindowsOfTheCore) {
  EXPECT_NE(link() >> 32, 0u);  // the core has a window set from its connection
  EXPECT_TRUE(kind(5));         // the chart cursor always
  EXPECT_FALSE(kind(3));
  UiTargets* targets = UiTargetsOf(&filter->Core());
  auto frame = std::make_unique<QWidget>();
  targets->SetFrame(frame.get());
  EXPECT_TRUE(kind(3));
  auto zone = std::make_unique<QObject>();
  targets->SetZoneDisplay(zone.get());
  EXPECT_TRUE(kind(4));
  frame.reset();  // the user closes the frame
  EXPECT_FALSE(kind(3));
  EXPECT_TRUE(kind(4));
  zone.reset();
  EXPECT_FALSE(kind(4));
  filter->Disconnect();
  EXPECT_EQ(link(), 0u);
}

// Events and messages from other threads are queued without allocating per record, arrive on the
// window thread in order, and none reaches a window set that has gone.
TEST_F(UiLinkTest, RecordsFromOtherThreadsArriveInOrderWithoutAllocatingEach) {
  Sink sink;
  UiTargetsOf(&filter->Core())->SetFrame(&sink);
  QtCoreNotifier notifier(&filter->Core());
  constexpr int kEach = 500;
  g_allocations = 0;
  g_counting = true;
  std::thread notes([&] {
    for (int i = 0; i < kEach; ++i) filter->Core().PostUiEvent(0x00400003u | std::uint32_t(i % 128) << 8);
  });
  std::thread messages([&] {
    for (int i = 0; i < kEach; ++i) notifier.Post(CoreMessage::KnobChanged, 7, i);
  });
  notes.join();
  messages.join();
  g_counting = false;
  EXPECT_LT(g_allocations.load(), 10);  // a wake at most now and then, never one per record
  EXPECT_TRUE(sink.notes.empty());      // nothing is called on the posting threads
  QCoreApplication::processEvents();    // the drain: notes shown, messages posted to the frame
  QCoreApplication::processEvents();
  ASSERT_EQ(sink.notes.size(), std::size_t(kEach));
  ASSERT_EQ(sink.messages.size(), std::size_t(kEach));
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(sink.notes[std::size_t(i)], 0x90 + (i % 128) * 256 + 64 * 65536) << i;
    EXPECT_EQ(sink.messages[std::size_t(i)], std::make_pair(CoreMessage::KnobChanged, std::int64_t(i))) << i;
  }

  // Queued, then the core closes before the window thread drains: nothing arrives.
  std::thread([&] {
    filter->Core().PostUiEvent(0x00400103u);
    notifier.Post(CoreMessage::StartStop, 0, 0);
  }).join();
  filter->Disconnect();
  filter->Core().PostUiEvent(0x00400203u);  // after the close: not even queued
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(sink.notes.size(), std::size_t(kEach));
  EXPECT_EQ(sink.messages.size(), std::size_t(kEach));
  filter = {};
}

// A song plays through the filter on a processing thread (its real-time timer runs too) while the
// window thread opens and closes the frame, loads songs and edits the chart. Run it under the
// ThreadSanitizer preset: it must report nothing.
class ThreadsStress : public PluginAppFixture {};

TEST_F(ThreadsStress, ASongPlaysWhileTheWindowOpensFramesLoadsSongsAndEditsTheChart) {
  ASSERT_TRUE(app->OpenDatabases());
  std::vector<std::filesystem::path> songs;
  for (auto recipe : {gen::ChartRecipe{"4/4", {0, 3, 4, 0}, {1}}, gen::ChartRecipe{"3/4", {5, 1, 4, 0, 2}, {2, 1}}}) {
    songs.push_back(tmp.path() / ("song" + std::to_string(songs.size()) + ".svl"));
    writeFileAtomic(songs.back(), gen::ChartState(recipe));
  }
  auto filter = com::ComPtr<CAccompFilter>::attach(new CAccompFilter(Options()));
  ASSERT_EQ(filter->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480))), com::S_OK);
  ASSERT_TRUE(filter->Core().LoadSong(songs[0]));
  filter->Core().SetRhythmSource(0);

  std::atomic<bool> stop{false};
  std::atomic<int> played{0};
  std::thread processing([&] {
    mfxhost::EventQueue in, out;
    filter->BeginPlay(0, &out);
    std::int32_t tick = 0;
    while (!stop.load()) {
      in.events().clear();
      out.events().clear();
      if (tick % 480 == 0) {
        mfx::MfxEvent e;
        e.time = tick;
        e.kind = mfx::MfxNote;
        e.data1 = static_cast<std::uint8_t>(48 + tick / 480 % 12);
        e.data2 = 100;
        e.duration = 200;
        in.Add(&e);
      }
      filter->ProcessEvents(tick, tick + 120, &in, &out);
      for (const auto& e : out.events()) played += e.kind == mfx::MfxNote ? 1 : 0;
      tick += 120;
      if (tick >= 16 * 1920) {
        filter->LoopPlay(0, tick, &out);
        tick = 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    filter->EndPlay(tick, &out);
  });

  auto* page = new CFilterPropertyPage;
  com::IUnknown* objects[] = {filter->unknown()};
  ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
  QWidget host;
  host.resize(900, 700);
  auto* pageParent = new QWidget(&host);
  host.show();
  int frames = 0;
  for (int round = 0; round < 8; ++round) {
    com::RECT r{0, 0, 300, 200};
    ASSERT_EQ(page->Activate(pageParent, &r, 0), com::S_OK);
    frames += FrameRecords().empty() || !FrameRecords().back().frame ? 0 : 1;
    QApplication::processEvents();
    ASSERT_TRUE(filter->Core().LoadSong(songs[std::size_t(round % 2)]));
    filter->Core().SetRhythmSource(round % 3);
    QApplication::processEvents();
    // What the chart editor does: each edit takes the chart's write lock itself.
    auto* song = dynamic_cast<ChordSongChart*>(&filter->Core().GetDocument()->Chart());
    ASSERT_NE(song, nullptr);
    song->Chart().SetChord(ChartPos(1, 0), tableChord(round % 7));
    song->Chart().ClearChordAt(ChartPos(2, 0));
    filter->Core().GetDocument()->IncrementChangeCount();
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(page->Deactivate(), com::S_OK);
    QApplication::processEvents();
  }
  stop = true;
  processing.join();
  page->Release();
  filter->Disconnect();
  filter = {};
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(frames, 8);
  EXPECT_GT(played.load(), 0);  // the song played meanwhile
  app->CloseDatabases();
}

}  // namespace
