#pragma once
// The host's property frame: asks a filter for its pages, creates the first one, gives it the frame
// as its site and the filter as its object, and shows it inside the frame. The page's window can
// float in a window of its own and dock again; the page hears each move as a system command.
#include <QWidget>
#include <string>

#include "zk/com/proppage.h"
#include "zk/mfx/mfx.h"
#include "zk/mfxhost/loader.h"

class QFrame;
class QLabel;
class QPushButton;

namespace zk::mfxhost {

class PropertyFrame : public QWidget {
  Q_OBJECT
 public:
  PropertyFrame(PluginLoader& loader, QWidget* parent = nullptr);
  ~PropertyFrame() override;

  // Shows the page of a filter under its name (the page's own title when empty); false with a
  // message when the filter has none or it fails.
  bool showFilter(mfx::IMfxEventFilter* filter, const QString& name, std::string& error);
  // Deactivates and releases the page.
  void closePage();
  bool hasPage() const { return page_.get() != nullptr; }
  com::IPropertyPage* page() const { return page_.get(); }
  QString pageTitle() const;
  QWidget* pageArea() const { return area_; }
  // Asks the page to open its help.
  com::HRESULT help();
  // Status changes the page reported to its site.
  int statusChanges() const;

  // The window that holds the page's area, and the system commands around moving it: float puts
  // it into a window of its own, dock back into the frame (closing that window docks too). False
  // when it is there already.
  QWidget* pageWindow() const;
  bool floatPage();
  bool dockPage();
  bool pageFloating() const { return floatWindow_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class Site;
  void movePage();

  PluginLoader& loader_;
  QLabel* title_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* floatButton_ = nullptr;
  QFrame* box_ = nullptr;
  QWidget* floatWindow_ = nullptr;
  QLabel* floatNote_ = nullptr;  // in the page's place while it floats
  QWidget* area_ = nullptr;
  com::ComPtr<com::IPropertyPage> page_;
  Site* site_ = nullptr;
};

}  // namespace zk::mfxhost
