// Two races whose one side runs under GLib, which the suppressions file must not hide:
//   thread  our own function, started by g_thread_new, and main write one int;
//   log     a g_log handler of ours writes one int, called from a g_thread_new thread and from main.
// Under ThreadSanitizer each must be reported (the process then exits non-zero, and CTest expects
// that). The program itself always exits 0, also on a wrong argument, so that only the report can
// make the test pass.
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

int g_shared = 0;  // raced on purpose

// relaxed: an order the race checker does not see
std::atomic<bool> g_written{false};
std::atomic<bool> g_release{false};

void waitFor(const std::atomic<bool>& flag) {
  while (!flag.load(std::memory_order_relaxed)) g_usleep(1000);
}

gpointer writeShared(gpointer) {
  g_shared = 1;
  g_written.store(true, std::memory_order_relaxed);
  waitFor(g_release);
  return nullptr;
}

void countMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++g_shared; }

gpointer logFromThread(gpointer) {
  g_log("ZkCanary", G_LOG_LEVEL_MESSAGE, "from a GLib thread");
  g_written.store(true, std::memory_order_relaxed);
  waitFor(g_release);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool log = argc == 2 && std::strcmp(argv[1], "log") == 0;
  if (!log && !(argc == 2 && std::strcmp(argv[1], "thread") == 0)) {
    std::fputs("usage: zk_tsan_glib_canary thread|log\n", stderr);
    return 0;
  }
  if (log) g_log_set_handler("ZkCanary", G_LOG_LEVEL_MESSAGE, countMessage, nullptr);
  GThread* t = g_thread_new("canary", log ? logFromThread : writeShared, nullptr);
  waitFor(g_written);
  if (log) g_log("ZkCanary", G_LOG_LEVEL_MESSAGE, "from main");
  else g_shared = 2;
  g_release.store(true, std::memory_order_relaxed);
  g_thread_join(t);
  return 0;
}
