#pragma once
// Work for the window thread (the thread of the QCoreApplication), and the module lock that keeps
// the plug-in's code loaded while Qt still holds such work.
#include <functional>

namespace zk::frame {

// Runs f later on the window thread; any thread may call. The module stays locked until f ran or
// Qt dropped it. False, and nothing queued, without a QCoreApplication or without f.
bool postToWindowThread(std::function<void()> f);

}  // namespace zk::frame
