#pragma once
// Stand-ins for the guitar performers, and the factory a new performer pair takes them from.
#include <cstdint>
#include <functional>
#include <memory>

#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

class SongChart;

// A stand-in for the guitar performers (tests and benchmarks set a factory of them).
class RhythmPerformer : public CMidiPortClient {
 public:
  virtual ~RhythmPerformer() = default;
  virtual void SetChart(SongChart* chart) { (void)chart; }
  virtual void CueToTick(std::int32_t tick) { (void)tick; }
};

using PerformerFactory = std::function<std::unique_ptr<RhythmPerformer>()>;
// The factory of every new pair's stand-ins; none: the guitar performers play.
void SetPerformerFactory(PerformerFactory factory);

}  // namespace zk::accomp
