#pragma once
// Stand-ins for the guitar performers, and the factory a performer pair is made with.
#include <cstdint>
#include <functional>
#include <memory>

#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

class SongChart;

// A stand-in for the guitar performers (tests and benchmarks make cores with a factory of them).
class RhythmPerformer : public CMidiPortClient {
 public:
  virtual ~RhythmPerformer() = default;
  virtual void SetChart(SongChart* chart) { (void)chart; }
  virtual void CueToTick(std::int32_t tick) { (void)tick; }
};

using PerformerFactory = std::function<std::unique_ptr<RhythmPerformer>()>;

}  // namespace zk::accomp
