/*
 * Lets tests play the host with objects that live on the stack or in a container. Reference counts
 * are plain public numbers that a test can compare, and reaching zero deletes nothing. A context
 * passes its clock to whoever asks for the interface, the clock forwards conversions to a
 * TestClock, and the queue keeps its events in a vector that tests fill and read directly.
 */
#pragma once
// Host pieces for filter tests: an event queue over a vector, a tempo clock over TestClock and a
// context that hands it out.
#include <atomic>
#include <vector>

#include "test_clock.h"
#include "zk/mfx/mfx.h"

namespace zk::evenor::test {

template <class Iface>
class Counted : public Iface {
 public:
  com::ULONG AddRef() override { return ++refs; }
  com::ULONG Release() override { return --refs; }  // lives on the test's stack
  // Starts at 1 for the test's own reference, so a count back at 1 means that everyone else has
  // let go.
  std::atomic<std::int32_t> refs{1};
};

class FakeQueue final : public Counted<mfx::IHostEventQueue> {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::HRESULT Add(const mfx::MfxEvent* e) override {
    events.push_back(*e);
    return com::S_OK;
  }
  com::HRESULT GetCount(std::int32_t* count) override {
    *count = static_cast<std::int32_t>(events.size());
    // The real count is written even when failure is reported, so a caller that ignored the result
    // would go on to read events.
    return failCount ? com::E_FAIL : com::S_OK;
  }
  com::HRESULT GetAt(std::int32_t index, mfx::MfxEvent* e) override {
    if (index == failIndex || index < 0 || index >= static_cast<std::int32_t>(events.size())) return com::E_FAIL;
    *e = events[index];
    return com::S_OK;
  }
  std::vector<mfx::MfxEvent> events;
  bool failCount = false;
  // No valid index equals -1, so by default GetAt fails just for indexes out of range.
  std::int32_t failIndex = -1;
};

class FakeTempoClock final : public Counted<mfx::IHostTempoClock> {
 public:
  explicit FakeTempoClock(TestClock c = TestClock()) : clock(std::move(c)) {}
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  std::int32_t TicksToMs(std::int32_t t) override { return clock.ticksToMs(t); }
  std::int32_t MsToTicks(std::int32_t ms) override { return clock.msToTicks(ms); }
  std::int32_t TicksPerQuarter() override { return clock.ticksPerQuarter(); }
  // The tempo list is reported as a single entry whatever the TestClock holds; tempo changes show
  // up through the two conversions above.
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  com::HRESULT GetTempoAt(std::int32_t, std::int32_t*, std::int32_t*) override { return com::E_NOTIMPL; }
  TestClock clock;
};

// Grants IHostTempoClock when it has one.
class FakeContext final : public Counted<com::IUnknown> {
 public:
  explicit FakeContext(FakeTempoClock* c = nullptr) : clock(c) {}
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (clock && iid == mfx::IID_IHostTempoClock) {
      // By COM rule the pointer handed out carries its own reference, which the receiver must
      // release.
      clock->AddRef();
      *out = static_cast<mfx::IHostTempoClock*>(clock);
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  // Not owned: the clock must outlive the context and any filter that took it from there.
  FakeTempoClock* clock;
};

inline mfx::MfxEvent note(std::int32_t time, std::uint8_t key, std::int32_t duration) {
  mfx::MfxEvent e;
  e.time = time;
  e.kind = mfx::MfxNote;
  e.data1 = key;
  e.data2 = 100;
  e.duration = duration;
  return e;
}

inline mfx::MfxEvent event(std::int32_t time, std::int32_t kind, std::uint8_t d1, std::uint8_t d2) {
  mfx::MfxEvent e;
  e.time = time;
  e.kind = kind;
  e.data1 = d1;
  e.data2 = d2;
  e.channel = 3;
  e.port = 1;
  return e;
}

}  // namespace zk::evenor::test
