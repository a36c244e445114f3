#pragma once
// Where a slice places its pattern: conversions between the pattern's and the context's ticks,
// measure arithmetic, and the sink of the events.
#include <cstdint>

#include "zk/mfx/mfx.h"

namespace zk::tabrix {

class ProcessContext {
 public:
  virtual ~ProcessContext() = default;
  // A time at ticksPerQuarter in the context's ticks, and back.
  virtual std::int32_t ToHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) = 0;
  virtual std::int32_t FromHostTicks(std::int32_t ticks, std::int32_t ticksPerQuarter) = 0;
  // measure and beat from 1, tick from 0; any output may be null.
  virtual void TicksToMbt(std::int32_t time, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) = 0;
  virtual std::int32_t MbtToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) = 0;
  virtual void Emit(const mfx::MfxEvent& event) = 0;
};

// a * b / c in 64 bits, truncated toward zero, cut to 32 bits; 0 for c = 0.
std::int32_t MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c);

}  // namespace zk::tabrix
