/*
 * Imitates the host and the data folder so that plug-in code can run without either. The folder
 * helpers build a pattern tree under a unique temporary path, going from hits to a PatternSpec to
 * a file. The fakes answer the host interfaces from plain members that a test sets before the
 * calls or reads after them; FakeContext owns the meter and the clock and hands them out through
 * QueryInterface. None of the fakes frees itself, so a test keeps them alive for as long as the
 * code under test holds a pointer.
 */
#pragma once
// Test helpers: a temporary data folder with pattern sets, host services with one meter, an event
// queue over a vector and a filter that records its host commands.
#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "zk/mfx/mfx.h"
#include "zk/tabrix/pattern_writer.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix::test {

class TempDir {
 public:
  // Two random draws go into the name, so test programs running side by side get different
  // folders.
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tabrix_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  // The error_code overload reports a failure instead of throwing; an exception leaving this
  // destructor would end the test program.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One note-on per (tick, key) on channel 10, 30 ticks long.
inline PatternSpec notes(std::vector<std::pair<std::int32_t, std::uint8_t>> hits, std::int32_t endTick,
                         std::uint16_t ppq = 240, std::uint8_t num = 4, std::uint8_t power = 2) {
  PatternSpec s;
  s.ppq = ppq;
  s.numerator = num;
  s.denominatorPower = power;
  s.endTick = endTick;
  // Events keep the order of the hits, unsorted. The low nibble of the status byte counts channels
  // from 0, so 9 means channel 10.
  for (auto [t, k] : hits) s.events.push_back({t, 0x99, k, 100, 30});
  return s;
}

inline void writePattern(const std::filesystem::path& path, const PatternSpec& spec) {
  std::filesystem::create_directories(path.parent_path());
  WritePatternFile(spec, path);
}

// A data folder with the six sets, each holding patterns "01 A.mid" and "02 B.mid" (one bar of
// quarter notes on a key of its own).
inline void makeDataFolder(const std::filesystem::path& root) {
  const char* sets[] = {"1.Bass Drum", "2.Snare Drum", "3.Hi-Hat_Ride", "4.Perc1", "5.Perc2", "6.Perc3"};
  const std::uint8_t keys[] = {36, 38, 42, 54, 62, 56};
  // sets and keys share one index, so "4.Perc1" gets key 54. 960 ticks are one 4/4 bar at the
  // default 240 per quarter, which puts the second hit of B, at 480, on beat 3.
  for (int i = 0; i < 6; ++i) {
    writePattern(root / "Patterns" / sets[i] / "01 A.mid", notes({{0, keys[i]}}, 960));
    writePattern(root / "Patterns" / sets[i] / "02 B.mid", notes({{0, keys[i]}, {480, keys[i]}}, 960));
  }
  std::filesystem::create_directories(root / "Loops");
  std::filesystem::create_directories(root / "DrumMaps");
}

// Base for the fakes. It counts references but does not delete itself at zero, so an object can
// live on the stack or inside another one, and a test can read the count in refs.
template <class Iface>
class Uncounted : public Iface {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return ++refs; }
  com::ULONG Release() override { return --refs; }
  std::atomic<int> refs{1};
};

// Meter changes: from measure firstMeasure on, numerator/power.
struct MeterEntry {
  std::int32_t firstMeasure;
  std::int32_t numerator;
  std::int32_t power;
};

class FakeMeter final : public Uncounted<mfx::IHostMeterService> {
 public:
  FakeMeter(std::int32_t tpq, std::vector<MeterEntry> meters) : tpq_(tpq), meters_(std::move(meters)) {}
  // With 480 ticks per quarter, 6/8 (power 3) gives 6 * (1920 >> 3) = 1440 ticks.
  std::int32_t barTicks(const MeterEntry& m) const { return m.numerator * (tpq_ * 4 >> m.power); }
  // Walks the entries, adding up the ticks each one covers, until t falls in one. With 480 ticks
  // per quarter and entries {1,4,2}, {3,3,2}, the first covers 2 * 1920 = 3840 ticks; t = 4000 is
  // 160 into the second, so the answer is measure 3, beat 1, tick 160. The list must not be empty,
  // must start at measure 1 and must be in rising order.
  com::HRESULT TicksToMeasure(std::int32_t t, std::int32_t* m, std::int32_t* b, std::int32_t* tick) override {
    std::int32_t start = 0, measure = 1;
    for (std::size_t i = 0;; ++i) {
      const MeterEntry& cur = meters_[i];
      const std::int32_t bar = barTicks(cur);
      const bool last = i + 1 == meters_.size();
      const std::int32_t span = last ? INT32_MAX : (meters_[i + 1].firstMeasure - cur.firstMeasure) * bar;
      // The last entry has no end. Testing last first keeps start + INT32_MAX, which could
      // overflow, from being computed.
      if (last || t < start + span) {
        const std::int32_t in = t - start, beat = tpq_ * 4 >> cur.power;
        *m = measure + in / bar;
        *b = in % bar / beat + 1;
        *tick = in % bar % beat;
        return com::S_OK;
      }
      start += span;
      measure = meters_[i + 1].firstMeasure;
    }
  }
  // The inverse of TicksToMeasure: with the same two entries, measure 3, beat 1, tick 160 gives
  // 3840 + 0 + 0 + 160 = 4000. Measures and beats count from 1, ticks from 0.
  std::int32_t MeasureToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    std::int32_t start = 0;
    for (std::size_t i = 0;; ++i) {
      const MeterEntry& cur = meters_[i];
      const bool last = i + 1 == meters_.size();
      if (last || m < meters_[i + 1].firstMeasure)
        return start + (m - cur.firstMeasure) * barTicks(cur) + (b - 1) * (tpq_ * 4 >> cur.power) + t;
      start += (meters_[i + 1].firstMeasure - cur.firstMeasure) * barTicks(cur);
    }
  }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return static_cast<std::int32_t>(meters_.size()); }
  com::HRESULT GetMeterAt(std::int32_t i, std::int32_t* first, std::int32_t* n, std::int32_t* p) override {
    // The index is not checked, so it must lie between 0 and MeterCount() - 1.
    const MeterEntry& m = meters_[static_cast<std::size_t>(i)];
    *first = m.firstMeasure;
    *n = m.numerator;
    *p = m.power;
    return com::S_OK;
  }

 private:
  std::int32_t tpq_;
  std::vector<MeterEntry> meters_;
};

// Treats one tick as one millisecond, so times in a test can be read as ticks, and has a single
// tempo.
class FakeClock final : public Uncounted<mfx::IHostTempoClock> {
 public:
  explicit FakeClock(std::int32_t tpq) : tpq_(tpq) {}
  std::int32_t TicksToMs(std::int32_t t) override { return t; }
  std::int32_t MsToTicks(std::int32_t ms) override { return ms; }
  std::int32_t TicksPerQuarter() override { return tpq_; }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  com::HRESULT GetTempoAt(std::int32_t, std::int32_t* s, std::int32_t* t) override {
    *s = 0;
    *t = tempo;
    // The outputs are filled in even when failTempo makes the call fail.
    return failTempo ? com::E_FAIL : com::S_OK;
  }
  std::int32_t tempo = 12000;
  bool failTempo = false;

 private:
  std::int32_t tpq_;
};

// Hands out the meter and clock; the off-line and every-slice markers when asked to.
class FakeContext final : public Uncounted<com::IUnknown> {
 public:
  FakeContext(std::int32_t tpq, std::vector<MeterEntry> meters = {{1, 4, 2}})
      : meter(tpq, std::move(meters)), clock(tpq) {}
  // A marker is answered with the context itself. The flags are read on each call, so a test can
  // switch them between calls.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == mfx::IID_IHostTempoClock) *out = static_cast<mfx::IHostTempoClock*>(&clock);
    else if (iid == mfx::IID_IHostMeterService) *out = static_cast<mfx::IHostMeterService*>(&meter);
    else if (iid == mfx::IID_IHostOfflineMarker && offline) *out = static_cast<com::IUnknown*>(this);
    else if (iid == mfx::IID_IHostCallsEverySlice && everySlice) *out = static_cast<com::IUnknown*>(this);
    else return com::E_NOINTERFACE;
    // The reference is counted on the object handed out, so the clock and the meter each keep a
    // count of their own.
    static_cast<com::IUnknown*>(*out)->AddRef();
    return com::S_OK;
  }
  FakeMeter meter;
  FakeClock clock;
  bool offline = false;
  bool everySlice = false;
};

// Add stores a copy, so the caller's event may go away after the call. GetAt leaves the output
// alone when the index is out of range.
class FakeQueue final : public Uncounted<mfx::IHostEventQueue> {
 public:
  com::HRESULT Add(const mfx::MfxEvent* e) override {
    events.push_back(*e);
    return com::S_OK;
  }
  com::HRESULT GetCount(std::int32_t* c) override {
    *c = static_cast<std::int32_t>(events.size());
    return com::S_OK;
  }
  com::HRESULT GetAt(std::int32_t i, mfx::MfxEvent* e) override {
    if (i < 0 || i >= static_cast<std::int32_t>(events.size())) return com::E_FAIL;
    *e = events[static_cast<std::size_t>(i)];
    return com::S_OK;
  }
  std::vector<mfx::MfxEvent> events;
};

class FakeDataQueue final : public Uncounted<mfx::IHostDataQueue> {
 public:
  com::HRESULT Add(const mfx::MfxInputRecord* r) override {
    records.push_back(*r);
    return com::S_OK;
  }
  com::HRESULT GetCount(std::int32_t* c) override {
    *c = static_cast<std::int32_t>(records.size());
    return com::S_OK;
  }
  com::HRESULT GetAt(std::int32_t i, mfx::MfxInputRecord* r) override {
    if (i < 0 || i >= static_cast<std::int32_t>(records.size())) return com::E_FAIL;
    *r = records[static_cast<std::size_t>(i)];
    return com::S_OK;
  }
  std::vector<mfx::MfxInputRecord> records;
};

// The filter logic with a plain identity, recording host commands and warnings.
class TestTabrix final : public Tabrix {
 public:
  using Tabrix::Tabrix;
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  // A fixed 1: the test owns the object, whatever references are taken or dropped.
  com::ULONG AddRef() override { return 1; }
  com::ULONG Release() override { return 1; }
  std::vector<std::uint32_t> commands;
  int warnings = 0;
  // Back at 0 once each registerInstance has been matched by an unregisterInstance.
  int registered = 0;

 protected:
  void postHostCommand(std::uint32_t c) override { commands.push_back(c); }
  void showOfflineWarning() override { ++warnings; }
  void registerInstance() override { ++registered; }
  void unregisterInstance() override { --registered; }
};

// Records what a view is told.
class RecordingView final : public ILoopSliceView {
 public:
  void ShowState(bool m, bool, int, int) override { lastMute = m; }
  void Repaint() override { ++repaints; }
  void SetPlayCursor(std::int32_t p, std::int32_t s) override {
    position = p;
    span = s;
  }
  void SetLoopIdx(int n, int o) override { pads.emplace_back(n, o); }
  bool lastMute = false;
  int repaints = 0;
  std::int32_t position = -1, span = -1;
  std::vector<std::pair<int, int>> pads;
};

}  // namespace zk::tabrix::test
