#pragma once
// Guards the page/filter pointers of every binding in the module.
#include <mutex>

namespace zk::frame {
std::mutex& bindingMutex();
}
