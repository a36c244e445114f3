#pragma once
// The full pattern library page (CPatLibFullForm::kDialogId) over a core.
class QWidget;

namespace zk::accomp {

class CAccompCore;

// The page, set up from the core's library pattern; it auditions that pattern.
QWidget* CreatePatLibFullForm(CAccompCore& core, QWidget* parent);

}  // namespace zk::accomp
