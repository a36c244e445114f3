/*
 * Drives a whole CEvenor through its COM methods, as a host would: connect a context, set or load
 * a setting, push events through and compare what comes out. The fixture holds one filter, an
 * input and an output queue, and the clocks made so far. Reference counts on the fakes show
 * whether the filter keeps and releases what it should. Later tests feed Load and Save streams
 * that are short, invalid, failing or full, and check that a refused load leaves the previous
 * setting in place.
 */
#include "zk/evenor/evenor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "fake_host.h"
#include "zk/com/stream.h"

namespace zk::evenor {
namespace {

using test::event;
using test::FakeContext;
using test::FakeQueue;
using test::FakeTempoClock;
using test::note;
using test::TestClock;

struct FilterFixture : ::testing::Test {
  // connect returns references to the elements, and a deque keeps those valid when another clock
  // is added at the end.
  std::deque<FakeTempoClock> clocks;  // outlive the filter
  CEvenor* filter = new CEvenor;
  FakeQueue in, out;

  // The filter is reference counted, so it is released rather than deleted. This body runs before
  // the members are destroyed, so the filter can still release its clock.
  ~FilterFixture() override { filter->Release(); }

  FakeTempoClock& connect(TestClock c = TestClock()) {
    clocks.emplace_back(std::move(c));
    connect(clocks.back());
    return clocks.back();
  }
  // The context goes from 1 to 2 with the AddRef and must be back at 1 after Connect, which shows
  // that the filter kept the clock but not the context it came from.
  void connect(FakeTempoClock& clock) {
    FakeContext context(&clock);
    context.AddRef();  // the reference the filter releases
    ASSERT_EQ(filter->Connect(&context), com::S_OK);
    EXPECT_EQ(context.refs, 1);
  }
  // Replaces the contents of both queues, so one test can call it repeatedly. The output stays in
  // out, where tests that care about more than durations look afterwards.
  std::vector<std::int32_t> durations(Setting s, const std::vector<mfx::MfxEvent>& events) {
    filter->params().setSetting(s);
    in.events = events;
    out.events.clear();
    EXPECT_EQ(filter->ProcessEvents(0, 100000, &in, &out), com::S_OK);
    std::vector<std::int32_t> d;
    for (const auto& e : out.events) d.push_back(e.duration);
    return d;
  }
};

TEST_F(FilterFixture, NoteValuesAtHostResolution) {
  connect(TestClock(960));
  // Entry 5 is 160 ticks at 480 per quarter, so 960 per quarter doubles it to 320. The durations
  // the notes came with, 7 and 9999, have no influence.
  EXPECT_EQ(durations({5, kNotes}, {note(0, 60, 7), note(960, 62, 9999)}), (std::vector<std::int32_t>{320, 320}));
}

TEST_F(FilterFixture, MillisecondsMeasuredFromEachNote) {
  FakeTempoClock& steady = connect();
  EXPECT_EQ(durations({500, kMilliseconds}, {note(0, 60, 1), note(333, 61, 1), note(4800, 62, 1)}),
            (std::vector<std::int32_t>{480, 480, 480}));

  connect(TestClock(480, {{0, 120.0}, {960, 60.0}}));
  EXPECT_EQ(steady.refs, 1);  // the first clock was released when the second came
  // From tick 720, the 240 ticks up to the tempo change take 250 ms at 120 bpm; the other 250 ms
  // at 60 bpm add 120 ticks, which makes 360.
  EXPECT_EQ(durations({500, kMilliseconds}, {note(0, 60, 1), note(720, 61, 1), note(960, 62, 1)}),
            (std::vector<std::int32_t>{480, 360, 240}));
}

TEST_F(FilterFixture, NeverConnected) {
  const std::vector<mfx::MfxEvent> notes{note(0, 60, 7), note(50, 61, 77)};
  // Without a clock a note value falls back to 120 ticks, milliseconds leave each note's own
  // duration alone, and ticks still apply as they are because they need no conversion.
  EXPECT_EQ(durations({6, kNotes}, notes), (std::vector<std::int32_t>{120, 120}));
  EXPECT_EQ(durations({500, kMilliseconds}, notes), (std::vector<std::int32_t>{7, 77}));
  EXPECT_EQ(durations({333, kTicks}, notes), (std::vector<std::int32_t>{333, 333}));
}

TEST_F(FilterFixture, OtherEventsPassUnchangedInOrder) {
  mfx::MfxEvent program = event(10, mfx::MfxProgramChange, 5, 1);
  program.bank = 300;
  mfx::MfxEvent wheel = event(20, mfx::MfxPitchWheel, 0, 0);
  wheel.wheel = -4000;
  const std::vector<mfx::MfxEvent> input{event(0, mfx::MfxController, 7, 100),
                                         note(5, 60, 10),
                                         program,
                                         wheel,
                                         event(30, mfx::MfxChannelAftertouch, 40, 0),
                                         event(30, mfx::MfxKeyAftertouch, 60, 20),
                                         note(40, 64, 10)};
  // The returned durations are ignored here; the loop below compares whole events, so a changed
  // bank, wheel, channel or position would show.
  durations({1000, kTicks}, input);
  ASSERT_EQ(out.events.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    mfx::MfxEvent expected = input[i];
    if (expected.kind == mfx::MfxNote) expected.duration = 1000;
    EXPECT_EQ(out.events[i], expected) << i;
  }
}

TEST_F(FilterFixture, QueueFailures) {
  in.failCount = true;
  // The fake still writes a count of 2, so an empty output proves that the failed result is
  // respected. ProcessEvents itself answers S_OK, as durations expects.
  EXPECT_TRUE(durations({100, kTicks}, {note(0, 60, 7), note(1, 61, 7)}).empty());
  in.failCount = false;
  // A single unreadable event is skipped and the loop goes on: keys 60 and 62 arrive, 61 is lost.
  in.failIndex = 1;
  durations({100, kTicks}, {note(0, 60, 7), note(1, 61, 7), note(2, 62, 7)});
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[0].data1, 60);
  EXPECT_EQ(out.events[1].data1, 62);
}

TEST_F(FilterFixture, DisconnectReleasesClock) {
  FakeTempoClock& clock = connect();
  // One reference is the test's and one the filter's.
  EXPECT_EQ(clock.refs, 2);
  EXPECT_EQ(filter->Disconnect(), com::S_OK);
  EXPECT_EQ(clock.refs, 1);
  EXPECT_EQ(durations({6, kNotes}, {note(0, 60, 7)}), (std::vector<std::int32_t>{120}));

  FakeContext noClock;
  noClock.AddRef();
  // A context without a clock is no error: Connect succeeds and still gives the context back.
  EXPECT_EQ(filter->Connect(&noClock), com::S_OK);
  EXPECT_EQ(noClock.refs, 1);
}

// The host processes on its threads while the filter reconnects: every slice sees one whole clock
// or none, and each clock is released once the filter let it go (the sanitizers see the rest).
TEST_F(FilterFixture, ProcessingRacesReconnectsSafely) {
  // The permitted answers are measured first, on one thread: 320 ticks with the fine clock, 80
  // with the coarse one, and the fallback without a clock. They must differ for a mix-up to be
  // noticed.
  const Setting s{5, kNotes};
  FakeTempoClock& fine = connect(TestClock(960));
  const std::int32_t atFine = durations(s, {note(0, 60, 7)}).at(0);
  FakeTempoClock& coarse = connect(TestClock(240));
  const std::int32_t atCoarse = durations(s, {note(0, 60, 7)}).at(0);
  filter->Disconnect();
  const std::int32_t none = durations(s, {note(0, 60, 7)}).at(0);
  ASSERT_NE(atFine, atCoarse);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> hosts;
  for (int r = 0; r < 3; ++r)
    hosts.emplace_back([&] {
      // These hide the fixture's queues, so the threads share just the filter and its clocks.
      FakeQueue in, out;
      in.events = {note(0, 60, 7), note(100, 62, 7)};
      while (!stop.load()) {
        out.events.clear();
        filter->ProcessEvents(0, 1000, &in, &out);
        const std::int32_t d = out.events.at(0).duration;
        // Both notes of a slice must agree as well; a clock swapped between them would give two
        // permitted but different lengths.
        if ((d != atFine && d != atCoarse && d != none) || out.events.at(1).duration != d) ++wrong;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    connect(i % 2 ? fine : coarse);
    // Every seventh round leaves a gap without a clock, so slices meet that state too.
    if (i % 7 == 0) filter->Disconnect();
  }
  stop = true;
  // Joined before the counts are read, because a slice still running may hold a reference to a
  // clock that the filter has already dropped.
  for (auto& t : hosts) t.join();
  filter->Disconnect();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fine.refs, 1);
  EXPECT_EQ(coarse.refs, 1);
}

// The stream comes back with its creation reference, which the caller must take over; the test
// below does so with attach.
com::MemoryStream* saved(CEvenor* f) {
  com::MemoryStream* s = com::MemoryStream::create();
  EXPECT_EQ(f->Save(s, 1), com::S_OK);
  return s;
}

TEST_F(FilterFixture, SaveLoadEightBytes) {
  std::uint64_t size = 0;
  EXPECT_EQ(filter->GetSizeMax(&size), com::S_OK);
  EXPECT_EQ(size, 8u);
  for (const Setting s : {Setting{9, kNotes}, Setting{1234, kTicks}, Setting{70000, kMilliseconds}}) {
    filter->params().setSetting(s);
    com::ComPtr<com::MemoryStream> stream = com::ComPtr<com::MemoryStream>::attach(saved(filter));
    EXPECT_EQ(stream->data(), encodeSetting(s));
    // Saving left the position behind the last byte, and Load reads from the current position.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    auto* other = new CEvenor;
    EXPECT_EQ(other->Load(stream.get()), com::S_OK);
    EXPECT_EQ(other->params().setting(), s);
    other->Release();
  }
}

TEST_F(FilterFixture, LoadRefusesShortOrInvalidStreams) {
  filter->params().setSetting({480, kTicks});
  const Bytes good = encodeSetting({7, kNotes});
  // Tries each length from 0 to 7 bytes; all eight are needed.
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto stream =
        com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(Bytes(good.begin(), good.begin() + n)));
    EXPECT_TRUE(com::FAILED(filter->Load(stream.get()))) << n;
  }
  // Units 3 is the first number past the three known ones, while the value 7 would be fine.
  auto badUnits = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(encodeSetting({7, 3})));
  EXPECT_TRUE(com::FAILED(filter->Load(badUnits.get())));
  // None of the refused streams may have touched the setting made at the start.
  EXPECT_EQ(filter->params().setting(), (Setting{480, kTicks}));
  EXPECT_EQ(filter->Load(nullptr), com::E_POINTER);

  // A stored note index out of the table and a negative count are brought into range.
  auto wide = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(encodeSetting({40, kNotes})));
  EXPECT_EQ(filter->Load(wide.get()), com::S_OK);
  EXPECT_EQ(filter->params().setting(), (Setting{10, kNotes}));
  auto negative = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(encodeSetting({-30, kTicks})));
  EXPECT_EQ(filter->Load(negative.get()), com::S_OK);
  EXPECT_EQ(filter->params().setting(), (Setting{0, kTicks}));
  // Zero ticks is a legal length and reaches the note as a duration of 0.
  EXPECT_EQ(durations(filter->params().setting(), {note(0, 60, 7)}), (std::vector<std::int32_t>{0}));
}

// A host stream that hands out some bytes, then fails with code.
class FailingStream final : public com::StreamBase {
 public:
  FailingStream(std::uint32_t before, com::HRESULT code) : before_(before), code_(code) {}
  com::HRESULT Read(void* buffer, com::ULONG n, com::ULONG* done) override {
    // Takes what is left of the allowance. With 5 bytes allowed, a read of 8 succeeds with 5, and
    // the next one gets none and returns the code.
    const com::ULONG take = std::min<com::ULONG>(n, before_);
    std::memset(buffer, 0, take);
    before_ -= take;
    if (done) *done = take;
    return take ? com::S_OK : code_;
  }
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override { return com::E_NOTIMPL; }
  com::HRESULT Seek(std::int64_t, com::DWORD, std::uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT SetSize(std::uint64_t) override { return com::E_NOTIMPL; }
  com::HRESULT Commit(com::DWORD) override { return com::S_OK; }
  com::HRESULT Stat(com::StatStg*, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }

 private:
  // Private, so a stream can't be put on the stack or deleted directly; it ends through its
  // reference count.
  ~FailingStream() override = default;
  com::ULONG before_;
  com::HRESULT code_;
};

TEST_F(FilterFixture, LoadAnswersTheHostStreamsFailure) {
  filter->params().setSetting({480, kTicks});
  // With 0 the first read fails; with 5 the failure comes after a short but successful read. Load
  // must pass on the host's own code in both cases.
  for (const std::uint32_t before : {0u, 5u}) {
    auto stream = com::ComPtr<FailingStream>::attach(new FailingStream(before, com::STG_E_ACCESSDENIED));
    EXPECT_EQ(filter->Load(stream.get()), com::STG_E_ACCESSDENIED) << before;
  }
  // A stream that ends early without failing is a read fault.
  auto shortStream = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(Bytes(5, 0)));
  EXPECT_EQ(filter->Load(shortStream.get()), com::STG_E_READFAULT);
  EXPECT_EQ(filter->params().setting(), (Setting{480, kTicks}));
}

TEST_F(FilterFixture, SaveReportsAFullStream) {
  // Limited to 4 bytes, the stream can't take the eight of a setting, and Save must not report
  // success.
  auto full = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create({}, 4));
  EXPECT_TRUE(com::FAILED(filter->Save(full.get(), 1)));
}

}  // namespace
}  // namespace zk::evenor
