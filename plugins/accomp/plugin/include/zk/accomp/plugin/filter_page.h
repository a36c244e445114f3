#pragma once
// The property page: only a carrier for the plug-in's frame window, which it places inside the
// host window that holds the page and keeps sized to it.
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "zk/frame/page_base.h"
#include "zk/mfx/page_commands.h"

namespace zk::accomp {

class CAccompCore;
class CAccompFilter;
class CFilterPropertyPage;

// One open frame.
struct FrameRecord {
  QPointer<QWidget> frame;
  QPointer<QWidget> hostWindow;
  QPointer<QWidget> pageParent;  // null in a dialog
  QPointer<QWidget> page;
  bool inDialog = false;
  CFilterPropertyPage* owner = nullptr;  // the page object, while the record exists
};
std::vector<FrameRecord>& FrameRecords();
// The idle update a visible frame receives every 100 ms.
QEvent::Type IdleUpdateEventType();

void LayoutFrame(const FrameRecord& record);

class CFilterPropertyPage final : public frame::PageBase {
 public:
  CFilterPropertyPage();
  com::HRESULT GetPageInfo(com::PROPPAGEINFO* info) override;
  com::HRESULT TranslateAccelerator(com::MSG* msg) override {
    (void)msg;
    return com::S_FALSE;
  }
  com::HRESULT Move(const com::RECT* rect) override;
  com::HRESULT Deactivate() override;
  // Counted while the answer is held.
  com::ComPtr<CAccompFilter> accompFilter() const;
  // A host system command on the host window (float or dock): the frame's placement is saved, the
  // host's action runs, and the frame is made again in the page's window as it is then.
  void RunHostSystemCommand(mfx::PageSystemCommandEvent& command);

 protected:
  // A page whose window still exists saves the placement as Deactivate does.
  ~CFilterPropertyPage() override;
  QWidget* createWindow(QWidget* parent) override;
  std::string title() const override { return "Preset"; }
  QSize pageInfoSize() override;

 private:
  void CreatePluginFrame(QWidget* page);
  void SaveFramePlacement();
};

}  // namespace zk::accomp
