/*
 * A test sets public fields here to decide what a port is told, lets the port run, and then reads
 * public vectors to see what it sent. The overrides only return a field or append to a vector, so
 * a changed field counts from the next call on. Client and owner receive the played messages, the
 * link stands for the host, and the clock and settings feed it numbers. Nothing is locked: when a
 * thread timer drives the port, read the vectors after the port has stopped.
 */
#pragma once
// Fakes around the ports: a recording client and owner, a host event queue, settings and the host
// link of a filter.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_services.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/ports/rt_port.h"

namespace zk::accomp::test {

using shared::test::Uncounted;

// Loops, inputs, slices and resets share one log, so a test can check their order; start, stop and
// parameter calls leave no trace.
class RecordingClient : public CMidiPortClient {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {
    ++loops;
    log.push_back("loop");
  }
  void OnMidiInput(MidiShortMsg m, std::int32_t flag) override {
    inputs.emplace_back(m, flag);
    log.push_back("in");
    // The hook runs after the message is stored, so it finds its own message at the back of
    // inputs.
    if (onInput) onInput(m, flag);
  }
  void ProcessSlice() override {
    ++slices;
    log.push_back("slice");
    if (onSlice) onSlice();
  }
  void Reset() override {
    ++resets;
    log.push_back("reset");
  }

  std::vector<std::pair<MidiShortMsg, std::int32_t>> inputs;
  std::vector<std::string> log;
  int slices = 0, loops = 0, resets = 0;
  std::function<void()> onSlice;
  std::function<void(MidiShortMsg, std::int32_t)> onInput;
};

// Keeps messages that came with a tick apart from those handed over at once, so a test can tell
// which route was taken.
class RecordingOwner : public CMidiPortOwner {
 public:
  bool IsPlaying() override { return playing; }
  void QueueOwnerMessage(std::uint32_t m, std::int32_t tick) override { timed.emplace_back(m, tick); }
  void OnOwnerMessage(std::uint32_t m) override { immediate.push_back(m); }

  bool playing = false;
  std::vector<std::pair<std::uint32_t, std::int32_t>> timed;
  std::vector<std::uint32_t> immediate;
};

class EventQueue final : public Uncounted<mfx::IHostEventQueue> {
 public:
  com::HRESULT Add(const mfx::MfxEvent* e) override {
    // Stores a copy, so the caller may reuse or drop its event after the call.
    events.push_back(*e);
    return com::S_OK;
  }
  com::HRESULT GetCount(std::int32_t* n) override {
    *n = static_cast<std::int32_t>(events.size());
    return com::S_OK;
  }
  // An index outside the list throws std::out_of_range from at() instead of returning a failed
  // HRESULT.
  com::HRESULT GetAt(std::int32_t i, mfx::MfxEvent* e) override {
    *e = events.at(static_cast<std::size_t>(i));
    return com::S_OK;
  }
  std::vector<mfx::MfxEvent> events;
};

class FakeSettings final : public SettingsStore {
 public:
  void BroadcastToInstances(std::int32_t) override {}
  // Section and key are joined with a slash into one map key; a pair that was never stored gives
  // the caller's default.
  std::int32_t GetProfileInt(std::string_view section, std::string_view key, std::int32_t def) override {
    auto it = values.find(std::string(section) + "/" + std::string(key));
    return it == values.end() ? def : it->second;
  }
  void WriteProfileInt(std::string_view section, std::string_view key, std::int32_t v) override {
    values[std::string(section) + "/" + std::string(key)] = v;
  }
  std::filesystem::path GetModuleFolder() override { return {}; }
  // Shortcut for the one section the tests use: set("A", 5) is what GetProfileInt("Undocumented",
  // "A", 0) then reads as 5.
  void set(const std::string& key, std::int32_t v) { values["Undocumented/" + key] = v; }

  std::map<std::string, std::int32_t> values;
};

// A tempo clock at a fixed tempo: ticks = ms * tpq * tempo / 6000000.
class LinearClock final : public Uncounted<mfx::IHostTempoClock> {
 public:
  // The tempo is in hundredths of a beat per minute: with 480 and 12000, 500 ms is 500 * 480 *
  // 12000 / 6000000 = 480 ticks, one quarter.
  LinearClock(std::int32_t tpq, std::int32_t tempoTimes100) : tpq(tpq), tempo(tempoTimes100) {}
  std::int32_t TicksToMs(std::int32_t t) override {
    // The product needs 64 bits, since t * 6000000 leaves the 32-bit range from tick 358 on. Both
    // tpq and tempo must be nonzero here, as they form the divisor.
    return static_cast<std::int32_t>(std::int64_t(t) * 6000000 / (std::int64_t(tpq) * tempo));
  }
  std::int32_t MsToTicks(std::int32_t ms) override {
    return still ? stillAt : static_cast<std::int32_t>(std::int64_t(ms) * tpq * tempo / 6000000);
  }
  std::int32_t TicksPerQuarter() override { return tpq; }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  com::HRESULT GetTempoAt(std::int32_t i, std::int32_t* start, std::int32_t* t) override {
    if (i != 0) return com::E_INVALIDARG;
    *start = 0;
    *t = tempo;
    return com::S_OK;
  }
  std::int32_t tpq, tempo;
  // Affects MsToTicks alone, which then answers stillAt for every input; TicksToMs goes on
  // converting.
  bool still = false;  // a clock that stands still
  std::int32_t stillAt = 0;
};

// Integration is off until a test turns it on, while a document and a known track are there from
// the start.
class FakeLink final : public RtHostLink {
 public:
  bool IntegrationActive() override { return integration; }
  bool HasHostDocument() override { return document; }
  bool TrackKnown() override { return trackKnown; }
  std::int32_t TrackTimeOffset() override { return timeOffset; }
  std::int32_t TrackKeyOffset() override { return keyOffset; }
  std::int32_t TrackVelocityOffset() override { return velocityOffset; }
  bool TrackMuted() override { return muted; }
  std::int32_t TrackLazyValue() override { return lazyValue; }
  std::int32_t EffectBinIndex() override { return binIndex; }
  std::int32_t OutputPort() override { return outputPort; }
  // The pointer goes out without an AddRef; the test owns the clock and must keep it alive while
  // the port uses it.
  mfx::IHostTempoClock* TempoClock() override { return clock; }
  mfx::IHostMeterService* MeterService() override { return meter; }
  std::int32_t NowTime() override { return now; }
  // Copies at most size characters and adds no terminating zero, so the caller must go by the
  // returned count: "3:2:120" gives 7.
  std::size_t PositionText(char* out, std::size_t size) override {
    const std::size_t n = std::min(position.size(), size);
    std::memcpy(out, position.data(), n);
    return n;
  }
  std::int32_t OutputPortHandle() override { return portHandle; }
  bool SendShortMessage(std::uint32_t m, std::int32_t port) override {
    sent.emplace_back(m, port);
    return true;
  }
  void OpenDocument(const std::string& path) override { opened.push_back(path); }

  bool integration = false, document = true, trackKnown = true, muted = false;
  std::int32_t timeOffset = 0, keyOffset = 0, velocityOffset = 0, lazyValue = 0, binIndex = 0, outputPort = 0;
  std::int32_t now = 0, portHandle = 0;
  std::string position;
  mfx::IHostTempoClock* clock = nullptr;
  mfx::IHostMeterService* meter = nullptr;
  // Grows with each message sent, so a test that counts allocations has to reserve room first.
  std::vector<std::pair<std::uint32_t, std::int32_t>> sent;
  std::vector<std::string> opened;
};

// Each value is cut to its low eight bits.
constexpr MidiShortMsg Msg(int status, int d1, int d2) {
  return MidiShortMsg{std::uint8_t(status), std::uint8_t(d1), std::uint8_t(d2)};
}
// Both times are absolute ticks, not a start and a length: on 100 and off 300 is a note of 200
// ticks.
inline NoteQueueEntry Note(int status, int key, int vel, std::int32_t on, std::int32_t off) {
  return NoteQueueEntry{PackShortMsg(Msg(status, key, vel)), on, off};
}

}  // namespace zk::accomp::test
