#pragma once
// The core's two performers.
#include <cstdint>
#include <memory>
#include <mutex>

#include "zk/accomp/core/meter.h"
#include "zk/accomp/engine/performer_stand_in.h"
#include "zk/accomp/performer/rhythm_performer.h"
#include "zk/accomp/ports/midi_port.h"

namespace zk::accomp {

class SongChart;

// The core's two performers: the first plays through the real-time port, the second through the
// host-queue port. They are the guitar performers of Guitar(), unless the pair was made with a
// factory of stand-ins: then two of them take their place as the ports' clients.
class CorePerformerPair {
 public:
  explicit CorePerformerPair(const PerformerFactory& standIns = {});
  CMidiPortClient& First();
  CMidiPortClient& Second();
  // The guitar performers (the chart view, the chord bank bar and the frame call them).
  PerformerPair& Guitar() { return guitar_; }
  bool HasStandIns() const { return first_ != nullptr; }
  void Attach(CMidiPort* realTime, CMidiPort* hostQueue, PerformerOwner* owner);
  void ResetBoth();
  void SetChart(SongChart* chart);
  void CueToTick(std::int32_t tick);
  void LocateChartPos(ChartPos pos);
  void OnParamChanged(std::int32_t id);
  void OnParamsChanged(std::int32_t value);
  void OnStart();
  void OnStop();
  // The second performer's gate: held around generation and the transport (the port's context
  // for the host-queue port; each guitar performer also has its own mutex, taken after it).
  std::recursive_mutex& SecondGate() { return secondGate_; }
  std::recursive_mutex& FirstGate() { return firstGate_; }

 private:
  PerformerPair guitar_;
  std::unique_ptr<RhythmPerformer> first_, second_;
  std::recursive_mutex firstGate_, secondGate_;
};

}  // namespace zk::accomp
