#pragma once
// The library's pages among the parameter pages: the page factory over the core.
#include <cstdint>

class QWidget;

namespace zk::accomp {

class CAccompCore;

// The library page for a dialog id, or null when the id is not one of them (or without a core).
QWidget* CreateLibraryPage(std::int32_t dialogId, CAccompCore* core);
// Makes CreateLibraryPage the page provider's factory (once per process).
void RegisterLibraryPages();

}  // namespace zk::accomp
