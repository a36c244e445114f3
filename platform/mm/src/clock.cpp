/*
 * Time is read through one atomic pointer: null selects the steady clock, counted from g_epoch,
 * which static initialisation sets. setClock swaps the pointer and returns the old one for later
 * restoring.
 */
#include "zk/mm/clock.h"

#include <chrono>

namespace zk::mm {

namespace {
const auto g_epoch = std::chrono::steady_clock::now();
SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

std::int64_t SteadyClock::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_epoch).count();
}

std::int64_t timeMs() {
  const Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? c->nowMs() : g_steady.nowMs();
}

Clock* setClock(Clock* clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

}  // namespace zk::mm
