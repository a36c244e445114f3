#pragma once
// What a core is made with in place of its own parts (tests and benchmarks).
#include <functional>
#include <memory>
#include <string>

#include "zk/accomp/engine/chart_doc.h"
#include "zk/accomp/engine/performer_stand_in.h"

namespace zk::accomp {

struct CoreOptions {
  // The stand-ins of the core's two performers; none: the guitar performers play.
  PerformerFactory performers;
  // The song document Connect makes; none: the chord chart's.
  std::function<std::unique_ptr<ChartDoc>()> chartDoc;
  // Takes each warning of the core at once in place of the message seam.
  std::function<void(const std::string&)> messageBox;
  // Whether a slice after an idle one may pass without the slice's steps when nothing is due.
  bool idleSlices = true;
};

}  // namespace zk::accomp
