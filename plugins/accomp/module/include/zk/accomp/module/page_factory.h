#pragma once
// The windows of the parameter pages. The page classes come with the window layers, which register
// a factory; until one is registered, CreateParameterPage answers null. Window types stay out of
// the application library, so this lives beside the filter base.
#include <cstdint>
#include <functional>

class QWidget;

namespace zk::accomp {

class CAccompCore;

using PageFactory = std::function<QWidget*(std::int32_t dialogId, CAccompCore* core)>;

void SetPageFactory(PageFactory factory);
// Dialog ids 154-159 keyboard forms, 400 and 407 library forms, others parameter views.
QWidget* CreateParameterPage(std::int32_t dialogId, CAccompCore* core);

}  // namespace zk::accomp
