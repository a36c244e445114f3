#pragma once
// What one generation pass carries from slice to slice, and the transport base of the core.
#include <atomic>
#include <cstdint>

#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/ports/controller_reset.h"
#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

class HostInputCursor;

struct SliceContext {
  ControllerResetTracker tracker;
  std::int32_t horizon = kNoTick;
  bool patternFinished = false;
  const void* pattern = nullptr;  // the pattern entered last, by identity only
  std::int32_t patternId = 0;
  HostInputCursor* cursor = nullptr;
};

class CCoreBase {
 public:
  virtual ~CCoreBase() = default;
  virtual void Advance(std::int32_t from, std::int32_t thru, CMidiPort& port);
  virtual void OnStart(std::int32_t tick);
  virtual void OnStop();
  virtual void OnLoop(std::int32_t tick);
  bool IsPlaying() const { return playing_.load(); }

 protected:
  CParamSet* params_ = nullptr;
  std::atomic<bool> playing_{false};
  std::int32_t lastPosition_ = kNoTick;
};

}  // namespace zk::accomp
