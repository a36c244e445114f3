// The property page and the frame records.
#include "zk/accomp/plugin/filter_page.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QTimer>

#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/frame_host.h"
#include "zk/accomp/plugin/ui_events.h"

namespace zk::accomp {

using namespace com;

namespace {

// Searched from the newest record back, because an older record for the same window can still be
// in the list. The pointer aims into the vector and is good only until a record is added or
// removed.
FrameRecord* findRecord(QObject* host) {
  auto& list = FrameRecords();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->hostWindow == host || it->pageParent == host) return &*it;
  return nullptr;
}

// Keeps the frame sized to the host window; focus goes to the frame.
class HostWindowFilter final : public QObject {
 public:
  using QObject::QObject;
  // Only a float or dock command with a page to run it is consumed. Everything else is merely
  // observed and goes on to the window.
  bool eventFilter(QObject* watched, QEvent* e) override {
    FrameRecord* r = findRecord(watched);
    if (!r) return false;
    if (e->type() == mfx::PageSystemCommandEvent::kType) {
      auto* c = static_cast<mfx::PageSystemCommandEvent*>(e);
      // The filter also sits on the page's parent, so the command is accepted from the host window
      // alone. The owner is null once the page is gone.
      if (r->hostWindow != watched || !r->owner ||
          (c->command() != mfx::kPageCommandFloat && c->command() != mfx::kPageCommandDock))
        return false;
      // This call removes the record and adds a new one, so r must not be used after it.
      r->owner->RunHostSystemCommand(*c);
      return true;
    }
    switch (e->type()) {
      case QEvent::Resize:
        // A minimized window is skipped, which keeps the frame from being squeezed to its icon
        // size.
        if (r->hostWindow == watched && !r->hostWindow->isMinimized()) LayoutFrame(*r);
        return false;
      case QEvent::FocusIn:
        if (r->frame) r->frame->setFocus();
        return false;
      case QEvent::WindowActivate:
        if (r->frame && r->hostWindow == watched) {
          // sendEvent delivers at once and does not take ownership, so an event on the stack is
          // enough here.
          QEvent a(QEvent::WindowActivate);
          QCoreApplication::sendEvent(r->frame, &a);
        }
        return false;
      default: return false;
    }
  }
};

HostWindowFilter* hostFilter() {
  // One filter serves all host windows and belongs to the application object. The QPointer turns
  // null if that object deletes it, and the next call makes a new one.
  static QPointer<HostWindowFilter> f;
  if (!f) f = new HostWindowFilter(QCoreApplication::instance());
  return f;
}

// While frames are open, a 100 ms timer hands every visible one its idle update.
void startIdleTimer() {
  static QPointer<QTimer> timer;
  if (timer) {
    timer->start();
    return;
  }
  timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(100);
  QObject::connect(timer.data(), &QTimer::timeout, [] {
    auto& list = FrameRecords();
    // The timer stops itself on the first timeout after the last record has gone; startIdleTimer
    // starts it again for the next frame.
    if (list.empty()) {
      timer->stop();
      return;
    }
    // The updates are posted, not sent, so no frame code runs while the list is being walked and
    // could be changed. Qt's queue owns the posted events.
    for (const auto& r : list)
      if (r.frame && r.frame->isVisible()) QCoreApplication::postEvent(r.frame, new QEvent(IdleUpdateEventType()));
  });
  timer->start();
}

}  // namespace

QEvent::Type IdleUpdateEventType() {
  // Registered once on first use, so the timer that posts the event and the frame's event filter
  // compare the same number.
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

std::vector<FrameRecord>& FrameRecords() {
  static std::vector<FrameRecord> records;
  return records;
}

void LayoutFrame(const FrameRecord& r) {
  if (!r.hostWindow || !r.frame) return;
  const int w = r.hostWindow->width(), h = r.hostWindow->height();
  if (r.inDialog) {
    // The dialog keeps a strip of 35 at the top and 85 at the right. A window of 600 by 435 leaves
    // the frame 515 by 400.
    r.frame->setGeometry(0, 35, w - 85, h - 35);
    if (r.page) r.page->setGeometry(0, 35, w, 0);
  } else {
    // The frame is a child of the host window, a neighbour of the page's parent. Giving that
    // parent and the page no height keeps them from covering the frame.
    if (r.pageParent) r.pageParent->setGeometry(0, 0, w, 0);
    r.frame->setGeometry(0, 0, w, h);
    if (r.page) r.page->setGeometry(0, 0, w, 0);
  }
}

CFilterPropertyPage::CFilterPropertyPage() : PageBase(CLSID_AccompFilter) {}

CFilterPropertyPage::~CFilterPropertyPage() {
  SaveFramePlacement();
  // A record whose windows went first stays behind; it no longer names this page.
  for (FrameRecord& r : FrameRecords())
    if (r.owner == this) r.owner = nullptr;
}

com::ComPtr<CAccompFilter> CFilterPropertyPage::accompFilter() const { return boundFilter<CAccompFilter>(); }

// The size comes from the bound filter's core, else from the settings with a floor of 100, else
// from the defaults. The result is capped in each case: stored values of 50 and 900 give 100 by
// 520.
QSize CFilterPropertyPage::pageInfoSize() {
  std::int32_t x = 682, y = 400;
  if (const auto f = accompFilter()) {
    x = f->Core().FrameX();
    y = f->Core().FrameY();
  } else if (SettingsStore* st = SettingsStore::Instance()) {
    x = std::max(100, st->GetProfileInt("Layout", "FrameX", 682));
    y = std::max(100, st->GetProfileInt("Layout", "FrameY", 400));
  }
  return QSize(std::min(x, 760), std::min(y, 520));
}

HRESULT CFilterPropertyPage::GetPageInfo(PROPPAGEINFO* info) { return PageBase::GetPageInfo(info); }

// The rectangle is only tested for null. The layout reads the host window's own size, so the
// values passed in have no effect.
HRESULT CFilterPropertyPage::Move(const RECT* rect) {
  if (!rect) return E_POINTER;
  for (const auto& r : FrameRecords())
    if (r.page == window()) LayoutFrame(r);
  return S_OK;
}

HRESULT CFilterPropertyPage::Deactivate() {
  SaveFramePlacement();
  return PageBase::Deactivate();
}

QWidget* CFilterPropertyPage::createWindow(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("StrumvalePage");
  if (parent) CreatePluginFrame(page);
  return page;
}

void CFilterPropertyPage::CreatePluginFrame(QWidget* page) {
  com::ComPtr<CAccompFilter> f = accompFilter();
  // A filter whose connection failed has no core to show: the frame comes up empty.
  if (f && !f->Core().IsConnected()) f.reset();
  QWidget* parent = page->parentWidget();
  FrameRecord r;
  r.page = page;
  r.owner = this;
  // Three ways of hosting: a dialog is itself the host window; a parent inside another window
  // makes the outer one the host; a parent standing alone is the host. With no parent at all
  // hostWindow stays null and no frame is made.
  if (qobject_cast<QDialog*>(parent)) {
    r.hostWindow = parent;
    r.inDialog = true;
  } else if (parent && parent->parentWidget()) {
    r.pageParent = parent;
    r.hostWindow = parent->parentWidget();
  } else {
    r.hostWindow = parent;
  }
  if (!r.hostWindow) return;
  // ProcessEvents reads this flag: 1 switches the real-time modes off, and only 0 allows its idle
  // shortcut. It is set before the frame is built.
  if (f) f->frameInDialog = r.inDialog ? 1 : 0;
  // The accompaniment frame; a plain "SVFrame" window stands in when it cannot be made.
  QWidget* frame = CreateAccompFrame(r.hostWindow, f ? &f->Core() : nullptr, r.inDialog);
  if (!frame) {
    frame = new QWidget(r.hostWindow);
    frame->setWindowTitle("SVFrame");
    auto* label = new QLabel("SVFrame", frame);
    label->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(frame))->addWidget(label);
  }
  frame->setObjectName("SVFrame");
  frame->setGeometry(0, 0, 400, 400);
  frame->show();
  r.frame = frame;
  if (f) UiTargetsOf(&f->Core())->SetFrame(frame);
  FrameRecords().push_back(r);
  startIdleTimer();
  // In a dialog no event filter is installed; SaveFramePlacement makes the same test before
  // removing it.
  if (!r.inDialog) {
    r.hostWindow->installEventFilter(hostFilter());
    if (r.pageParent) r.pageParent->installEventFilter(hostFilter());
  }
  LayoutFrame(r);
}

// The frame is taken down before the command runs and built again afterwards, because the command
// can give the page another host window. The QPointer notices if the page is destroyed meanwhile,
// and then no new frame is made.
void CFilterPropertyPage::RunHostSystemCommand(mfx::PageSystemCommandEvent& command) {
  QPointer<QWidget> page = window();
  if (page) SaveFramePlacement();
  command.run();
  if (page) CreatePluginFrame(page);
}

// Stores the size and also removes the frame and its record. A second call, as when the destructor
// follows Deactivate, finds no record and does nothing.
void CFilterPropertyPage::SaveFramePlacement() {
  auto& list = FrameRecords();
  auto it = std::find_if(list.begin(), list.end(), [&](const FrameRecord& r) { return r.page && r.page == window(); });
  if (it == list.end()) return;
  if (it->hostWindow) {
    // For a maximized or minimized window the restored size is the one worth keeping, not the
    // current one.
    const QRect normal = it->hostWindow->isMaximized() || it->hostWindow->isMinimized()
                             ? it->hostWindow->normalGeometry()
                             : it->hostWindow->geometry();
    // Fixed margins turn the window's size into the frame's: 700 by 440 is stored as 686 by 406.
    const int x = normal.width() - 14, y = normal.height() - 34;
    if (SettingsStore* st = SettingsStore::Instance()) {
      st->WriteProfileInt("Layout", "FrameX", x);
      st->WriteProfileInt("Layout", "FrameY", y);
    }
    // The core gets the same size, since pageInfoSize asks it before the settings.
    if (const auto f = accompFilter()) f->Core().SetFrameSize(x, y);
    if (!it->inDialog) {
      it->hostWindow->removeEventFilter(hostFilter());
      if (it->pageParent) it->pageParent->removeEventFilter(hostFilter());
    }
  }
  // The pointer is null if the host window has already destroyed the frame as its child, so the
  // frame is not deleted twice.
  if (it->frame) delete it->frame.data();
  list.erase(it);
}

}  // namespace zk::accomp
