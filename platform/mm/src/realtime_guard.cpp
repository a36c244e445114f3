#include "realtime_guard.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace zk::mm::detail {
namespace {

constexpr int kSlots = 32;
std::atomic<pid_t> g_threads[kSlots];
std::atomic<unsigned> g_demotions{0};
// The limit the handler puts back: the kernel raises the soft limit by a second with every
// SIGXCPU, which would leave the next overrun to the hard limit's SIGKILL.
std::atomic<rlim_t> g_soft{RLIM_INFINITY}, g_hard{RLIM_INFINITY};
std::mutex g_installMutex;
bool g_installed = false;
struct sigaction g_previous {};

bool isRealtime(pid_t tid) {
  const int policy = sched_getscheduler(tid);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

void toNormal(pid_t tid) {
  sched_param normal{};
  sched_setscheduler(tid, SCHED_OTHER, &normal);
}

// Only system calls and lock-free atomics: safe in a signal handler.
void onCpuLimit(int signo, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // The kernel signals the thread that ran over unless it blocks the signal.
  if (isRealtime(0)) {
    toNormal(0);
  } else {
    for (auto& slot : g_threads)
      if (const pid_t tid = slot.load(std::memory_order_relaxed); tid != 0) toNormal(tid);
  }
  const rlimit limit{g_soft.load(std::memory_order_relaxed), g_hard.load(std::memory_order_relaxed)};
  setrlimit(RLIMIT_RTTIME, &limit);
  g_demotions.fetch_add(1, std::memory_order_release);
  errno = savedErrno;
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(signo, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signo);
  }
}

}  // namespace

bool guardRealtimeRuntime(rlim_t ceilingUs) {
  std::lock_guard lock(g_installMutex);
  rlimit rt{};
  if (getrlimit(RLIMIT_RTTIME, &rt) != 0) return false;
  if (ceilingUs != 0 && (rt.rlim_max == RLIM_INFINITY || rt.rlim_max > ceilingUs)) rt.rlim_max = ceilingUs;
  if (rt.rlim_max == RLIM_INFINITY) return true;
  // Half the hard limit is left for the handler to act before the kill.
  rt.rlim_cur = std::min(rt.rlim_cur, rt.rlim_max / 2);
  g_soft.store(rt.rlim_cur, std::memory_order_relaxed);
  g_hard.store(rt.rlim_max, std::memory_order_relaxed);
  if (!g_installed) {
    // A handler someone else set is called after ours.
    if (sigaction(SIGXCPU, nullptr, &g_previous) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = onCpuLimit;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGXCPU, &action, nullptr) != 0) return false;
    g_installed = true;
  }
  return setrlimit(RLIMIT_RTTIME, &rt) == 0;
}

void addRealtimeThread(pid_t tid) {
  for (auto& slot : g_threads) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, tid)) return;
  }
}

void removeRealtimeThread(pid_t tid) {
  for (auto& slot : g_threads) {
    pid_t mine = tid;
    if (slot.compare_exchange_strong(mine, 0)) return;
  }
}

unsigned realtimeDemotions() { return g_demotions.load(std::memory_order_acquire); }

}  // namespace zk::mm::detail
