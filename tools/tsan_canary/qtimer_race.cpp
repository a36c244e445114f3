// A QTimer slot and a plain thread write one int without any synchronisation. Under
// ThreadSanitizer the race must be reported (the process then exits non-zero, and CTest expects
// that). The program itself always exits 0: if the two writes could not both happen, the test
// fails visibly instead of passing for the wrong reason.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int g_shared = 0;  // raced on purpose

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::atomic<bool> written{false};
  std::atomic<bool> release{false};
  std::thread writer([&] {
    g_shared = 1;
    written.store(true, std::memory_order_relaxed);  // relaxed: no ordering that the race checker sees
    while (!release.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  bool raced = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &app, [&] {
    if (!written.load(std::memory_order_relaxed)) return;  // the thread has not written yet
    g_shared = 2;
    raced = true;
    timer.stop();
    app.quit();
  });
  timer.start(5);
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);
  app.exec();
  release.store(true, std::memory_order_relaxed);
  writer.join();
  if (!raced) std::fputs("the slot never ran after the thread's write\n", stderr);
  return 0;
}
