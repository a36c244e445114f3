/*
 * Hosts a filter's COM property page inside a Qt widget. showFilter takes the page through site,
 * info, objects and activation in that order, and closePage undoes this before the page is
 * released. The page lives in area_, which sits in box_; floating and docking move box_ between
 * the frame's layout and a separate window, so the page keeps its parent widget. eventFilter
 * passes size changes of area_ on to the page and turns closing the floating window into docking.
 */
#include "property_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QEvent>
#include <QFrame>
#include <QVBoxLayout>
#include <atomic>

#include "zk/com/taskmem.h"
#include "zk/mfx/page_commands.h"

namespace zk::mfxhost {

// The frame's IPropertyPageSite.
class PropertyFrame::Site final : public com::IPropertyPageSite {
 public:
  // A successful query adds a reference for the caller, as COM requires; a failed one leaves a
  // null pointer in the output.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (!out) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IPropertyPageSite) {
      *out = static_cast<com::IPropertyPageSite*>(this);
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  com::ULONG AddRef() override { return static_cast<com::ULONG>(++refs); }
  com::ULONG Release() override {
    // The count is kept in a local because the object may not be touched after it deletes itself.
    int n = --refs;
    if (n == 0) delete this;
    return static_cast<com::ULONG>(n);
  }
  com::HRESULT OnStatusChange(com::DWORD) override {
    ++statusChanges;
    return com::S_OK;
  }
  com::HRESULT GetLocaleID(com::LCID* out) override {
    if (!out) return com::E_POINTER;
    *out = 0x0409;
    return com::S_OK;
  }
  com::HRESULT GetPageContainer(com::IUnknown** out) override {
    if (out) *out = nullptr;
    return com::E_NOTIMPL;
  }
  // S_FALSE tells the page that the site did not handle the keystroke.
  com::HRESULT TranslateAccelerator(com::MSG*) override { return com::S_FALSE; }

  // Starts at one for the frame's own reference, which the frame's destructor gives back. A page
  // that still holds a reference keeps the site alive beyond that.
  std::atomic<int> refs{1};
  std::atomic<int> statusChanges{0};
};

namespace {
// Copies at most 4096 UTF-16 units, so a string without a terminator does not make the scan run
// on; null gives an empty string.
QString fromWide(const com::OLECHAR* s) {
  if (!s) return {};
  std::size_t n = 0;
  while (n < 4096 && s[n]) ++n;
  return QString::fromUtf16(s, static_cast<qsizetype>(n));
}
}  // namespace

PropertyFrame::PropertyFrame(PluginLoader& loader, QWidget* parent) : QWidget(parent), loader_(loader) {
  setObjectName("PropertyFrame");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  title_ = new QLabel(tr("No filter selected"), this);
  title_->setObjectName("PageTitle");
  helpButton_ = new QPushButton(tr("Help"), this);
  helpButton_->setObjectName("PageHelp");
  helpButton_->setEnabled(false);
  floatButton_ = new QPushButton(tr("Float"), this);
  floatButton_->setObjectName("PageFloat");
  floatButton_->setToolTip(tr("Shows the page in a window of its own, or back here"));
  top->addWidget(title_, 1);
  top->addWidget(floatButton_);
  top->addWidget(helpButton_);
  v->addLayout(top);
  box_ = new QFrame(this);
  box_->setObjectName("PageWindow");
  box_->setFrameShape(QFrame::StyledPanel);
  auto* boxLayout = new QVBoxLayout(box_);
  boxLayout->setContentsMargins(1, 1, 1, 1);
  area_ = new QWidget(box_);
  boxLayout->addWidget(area_);
  area_->setObjectName("PageArea");
  area_->setMinimumSize(240, 130);
  v->addWidget(box_, 1);
  floatNote_ = new QLabel(tr("The page is shown in a window of its own."), this);
  floatNote_->setObjectName("PageFloatNote");
  floatNote_->setAlignment(Qt::AlignCenter);
  floatNote_->hide();
  v->addWidget(floatNote_, 1);
  // The page does not follow Qt's layout by itself, so resizes of area_ are watched and passed on
  // by movePage.
  area_->installEventFilter(this);
  connect(helpButton_, &QPushButton::clicked, this, [this] { help(); });
  connect(floatButton_, &QPushButton::clicked, this, [this] { pageFloating() ? dockPage() : floatPage(); });
  site_ = new Site;
}

// The page must let go of the site before the frame drops its own reference.
PropertyFrame::~PropertyFrame() {
  closePage();
  site_->Release();
}

int PropertyFrame::statusChanges() const { return site_->statusChanges; }

QString PropertyFrame::pageTitle() const { return title_->text(); }

// The old page is closed before anything is tested, so a failure leaves the frame without a page.
// page_ is set only after activation succeeds.
bool PropertyFrame::showFilter(mfx::IMfxEventFilter* filter, const QString& name, std::string& error) {
  closePage();
  if (!filter) {
    error = "No filter.";
    return false;
  }
  com::ComPtr<com::ISpecifyPropertyPages> spp;
  if (com::FAILED(filter->QueryInterface(com::IID_ISpecifyPropertyPages, spp.putVoid())) || !spp) {
    error = "The filter has no property page.";
    return false;
  }
  com::CAUUID pages;
  com::HRESULT h = spp->GetPages(&pages);
  com::CLSID pageId;
  bool have = com::SUCCEEDED(h) && pages.cElems >= 1 && pages.pElems;
  if (have) pageId = pages.pElems[0];
  // The filter allocated this array and the caller must free it, so the first page id is copied
  // out beforehand.
  com::CoTaskMemFree(pages.pElems);
  if (!have) {
    error = "The filter names no property page.";
    return false;
  }
  auto page = loader_.createPage(pageId, error);
  if (!page) return false;
  if (com::FAILED(page->SetPageSite(site_))) {
    error = "The page refused its site.";
    return false;
  }
  com::PROPPAGEINFO info;
  info.cb = sizeof info;
  QString title = name;
  // Page info is optional: if the call fails, the given name and the present minimum size are
  // used. A size of 3000 by 200 is cut to 2000 by 200.
  if (com::SUCCEEDED(page->GetPageInfo(&info))) {
    if (title.isEmpty()) title = fromWide(info.pszTitle);
    if (info.size.cx > 0 && info.size.cy > 0)
      area_->setMinimumSize(std::min(info.size.cx, 2000), std::min(info.size.cy, 2000));
  }
  // These strings belong to the caller; the title has already been copied into a QString.
  com::CoTaskMemFree(info.pszTitle);
  com::CoTaskMemFree(info.pszDocString);
  com::CoTaskMemFree(info.pszHelpFile);
  com::IUnknown* objects[1] = {filter};
  if (com::FAILED(page->SetObjects(1, objects))) {
    // Taking the site back makes a refused page drop its reference to it before the page itself is
    // released.
    page->SetPageSite(nullptr);
    error = "The page refused its filter.";
    return false;
  }
  com::RECT r{0, 0, area_->width(), area_->height()};
  if (com::FAILED(page->Activate(area_, &r, 0))) {
    page->SetPageSite(nullptr);
    error = "The page window could not be made.";
    return false;
  }
  page->Show(com::SW_SHOWNORMAL);
  // Until this point movePage returns at once, so a resize during setup does not reach a half-made
  // page.
  page_ = std::move(page);
  title_->setText(title);
  if (floatWindow_) floatWindow_->setWindowTitle(title);
  helpButton_->setEnabled(true);
  return true;
}

// Deactivation destroys the page's window while area_ still exists; then the site is withdrawn and
// the last step drops the frame's reference. Does nothing without a page.
void PropertyFrame::closePage() {
  if (!page_) return;
  page_->Deactivate();
  page_->SetPageSite(nullptr);
  page_.reset();
  title_->setText(tr("No filter selected"));
  helpButton_->setEnabled(false);
  area_->setMinimumSize(240, 130);
}

com::HRESULT PropertyFrame::help() { return page_ ? page_->Help(nullptr) : com::E_UNEXPECTED; }

void PropertyFrame::movePage() {
  if (!page_) return;
  com::RECT r{0, 0, area_->width(), area_->height()};
  page_->Move(&r);
}

QWidget* PropertyFrame::pageWindow() const { return box_; }

bool PropertyFrame::floatPage() {
  if (floatWindow_) return false;
  mfx::sendPageSystemCommand(box_, mfx::kPageCommandFloat, [this] {
    // Qt::Window makes this a top-level window, while the parent still owns it and deletes it with
    // the frame.
    auto* w = new QWidget(this, Qt::Window);
    w->setObjectName("FloatingPage");
    w->setAttribute(Qt::WA_QuitOnClose, false);  // closing the host's window still ends the program
    w->setWindowTitle(title_->text());
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // Taken before the move, so the floating window opens at the docked size.
    const QSize size = box_->size();
    layout()->removeWidget(box_);
    l->addWidget(box_);
    // Qt hides a widget when its parent changes, so it must be shown again.
    box_->show();
    w->resize(size);
    w->installEventFilter(this);
    floatWindow_ = w;
    floatNote_->show();
    w->show();
  });
  floatButton_->setText(tr("Dock"));
  return true;
}

bool PropertyFrame::dockPage() {
  if (!floatWindow_) return false;
  mfx::sendPageSystemCommand(box_, mfx::kPageCommandDock, [this] {
    QWidget* w = floatWindow_;
    // Cleared before the window is hidden, so the frame already counts as docked and a second
    // dockPage returns false.
    floatWindow_ = nullptr;
    w->removeEventFilter(this);
    floatNote_->hide();
    auto* v = static_cast<QVBoxLayout*>(layout());
    // The box takes the note's index and pushes the note down. With the title row at 0 and the
    // note at 1, the box returns to 1 and the note to 2.
    v->insertWidget(v->indexOf(floatNote_), box_, 1);
    box_->show();
    w->hide();
    // Deletion waits for the event loop because this can run inside the window's own close event.
    // The box has left by then and is not deleted with it.
    w->deleteLater();
  });
  floatButton_->setText(tr("Float"));
  return true;
}

bool PropertyFrame::eventFilter(QObject* watched, QEvent* e) {
  if (watched == area_ && e->type() == QEvent::Resize) movePage();
  if (watched == floatWindow_ && e->type() == QEvent::Close) {
    dockPage();
    // The close is refused because dockPage has already hidden the window and scheduled its
    // deletion.
    e->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace zk::mfxhost
