/*
 * Answers the host's meter, tempo and key questions with constants given to the constructors, so a
 * test can work out its expected ticks by hand. The three services share a base that supplies the
 * COM methods without counting references, which lets them live on the stack. Measures and beats
 * count from 1, ticks within a beat from 0.
 */
#pragma once
// Host services for pattern tests: one meter for the whole song, a tempo clock and a key.
#include "zk/mfx/mfx.h"

namespace zk::shared::test {

template <class Iface>
class Uncounted : public Iface {
 public:
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return 2; }
  // Release never deletes, so the scope that declares a service owns it and must outlive its
  // users.
  com::ULONG Release() override { return 1; }
};

// A constant meter at tpq ticks per quarter. earlier: answers the bar before the one asked for
// (a service that misbehaves).
class FakeMeter final : public Uncounted<mfx::IHostMeterService> {
 public:
  FakeMeter(std::int32_t tpq, std::int32_t numerator = 4, std::int32_t power = 2)
      : tpq_(tpq), num_(numerator), power_(power) {}
  std::int32_t bar() const { return num_ * beat(); }
  // The power is an exponent of two: tpq 480 and power 3 give 480 * 4 >> 3 = 240, an eighth.
  std::int32_t beat() const { return tpq_ * 4 >> power_; }

  // At 120 per quarter in 4/4, tick 4800 is measure 11, but with earlier set 9 is reported. A
  // caller that adds one bar then lands on measure 10, tick 4320, behind where it began.
  com::HRESULT TicksToMeasure(std::int32_t t, std::int32_t* m, std::int32_t* b, std::int32_t* tick) override {
    ++calls;
    *m = t / bar() + 1 - (earlier ? 2 : 0);
    *b = t % bar() / beat() + 1;
    *tick = t % bar() % beat();
    return com::S_OK;
  }
  std::int32_t MeasureToTicks(std::int32_t m, std::int32_t b, std::int32_t t) override {
    return (m - 1) * bar() + (b - 1) * beat() + t;
  }
  std::int32_t MeterIndexAt(std::int32_t) override { return 0; }
  std::int32_t MeterCount() override { return 1; }
  com::HRESULT GetMeterAt(std::int32_t, std::int32_t* first, std::int32_t* n, std::int32_t* p) override {
    *first = 1;
    *n = num_;
    *p = power_;
    return com::S_OK;
  }

  bool earlier = false;
  long calls = 0;

 private:
  std::int32_t tpq_, num_, power_;
};

class FakeClock final : public Uncounted<mfx::IHostTempoClock> {
 public:
  FakeClock(std::int32_t tpq, std::int32_t tempoTimes100) : tpq_(tpq), tempo_(tempoTimes100) {}
  std::int32_t TicksToMs(std::int32_t t) override { return t; }
  std::int32_t MsToTicks(std::int32_t ms) override { return ms; }
  std::int32_t TicksPerQuarter() override { return tpq_; }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  com::HRESULT GetTempoAt(std::int32_t, std::int32_t* start, std::int32_t* tempo) override {
    *start = 0;
    *tempo = tempo_;
    return com::S_OK;
  }

 private:
  std::int32_t tpq_, tempo_;
};

class FakeKey final : public Uncounted<mfx::IHostKeyService> {
 public:
  explicit FakeKey(std::int32_t key) : key_(key) {}
  std::int32_t KeySigIndexAt(std::int32_t) override { return 0; }
  std::int32_t KeySigCount() override { return 1; }
  com::HRESULT GetKeySigAt(std::int32_t, std::int32_t* first, std::int32_t* key) override {
    *first = 1;
    *key = key_;
    return com::S_OK;
  }

 private:
  std::int32_t key_;
};

}  // namespace zk::shared::test
