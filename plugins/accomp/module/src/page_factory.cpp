/*
 * Keeps one process-wide page factory behind a mutex and builds pages through it; until one is
 * set, a page request yields null.
 */
#include "zk/accomp/module/page_factory.h"

#include <mutex>
#include <utility>

namespace zk::accomp {

namespace {
std::mutex g_factoryMutex;
PageFactory g_pageFactory;
}  // namespace

void SetPageFactory(PageFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_pageFactory = std::move(factory);
}

QWidget* CreateParameterPage(std::int32_t dialogId, CAccompCore* core) {
  PageFactory f;
  {
    // Copied out so that the factory runs unlocked and may call back here.
    std::lock_guard lock(g_factoryMutex);
    f = g_pageFactory;
  }
  return f ? f(dialogId, core) : nullptr;
}

}  // namespace zk::accomp
