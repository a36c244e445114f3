#pragma once
// Keeps a real-time thread that runs too long without blocking from killing the process. Under a
// bounded RLIMIT_RTTIME the kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one:
// the soft limit is kept below the hard one, and SIGXCPU moves the thread back to normal
// scheduling, so it plays on at normal priority.
#include <sys/resource.h>
#include <sys/types.h>

namespace zk::mm::detail {

// The hard limit the system's real-time service asks for at most, in microseconds.
inline constexpr rlim_t kServiceRtTimeUs = 200'000;

// Bounds the hard RLIMIT_RTTIME by ceilingUs (0: keeps it), sets the soft limit to at most half
// of it and catches SIGXCPU. Nothing to do while the hard limit stays unbounded. False when the
// limit could not be read or set.
bool guardRealtimeRuntime(rlim_t ceilingUs);

// Threads of ours that may run under real-time scheduling. A SIGXCPU on a thread that is not
// itself real-time (it blocks the signal elsewhere) moves all of them back.
void addRealtimeThread(pid_t tid);
void removeRealtimeThread(pid_t tid);

// How many SIGXCPUs were handled.
unsigned realtimeDemotions();

}  // namespace zk::mm::detail
