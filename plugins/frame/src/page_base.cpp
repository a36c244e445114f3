/*
 * Supplies the default behaviour of a filter's property page. SetObjects binds the page to one
 * filter, Activate builds the window, Move and Show act on it, and Deactivate destroys it. Page
 * and filter hold raw pointers to each other under the shared binding mutex, and whichever goes
 * first clears the other's. Code that needs the filter to stay alive takes a counted reference
 * with addRefFilter and gives it back with releaseFilter.
 */
#include "zk/frame/page_base.h"

#include <QDesktopServices>
#include <QUrl>

#include "binding.h"
#include "zk/com/taskmem.h"
#include "zk/frame/filter_base.h"
#include "zk/frame/server.h"

namespace zk::frame {

using namespace com;

namespace {
constexpr std::size_t kTitleBytes = 256;
constexpr std::int32_t kDefaultPageSize = 100;
}  // namespace

PageBase::PageBase(const CLSID& filterClassId) : filterClassId_(filterClassId) { module::objectCreated(); }

PageBase::~PageBase() {
  // The filter must lose its pointer first, so it cannot find this page while the window and the
  // site are being taken down.
  unbind();
  delete window_.data();
  if (site_) site_->Release();
  module::objectDestroyed();
}

HRESULT PageBase::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
    *out = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG PageBase::AddRef() { return static_cast<ULONG>(InterlockedIncrement(refs_)); }

ULONG PageBase::Release() {
  std::int32_t n = InterlockedDecrement(refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT PageBase::SetPageSite(IPropertyPageSite* site) {
  // A site is accepted only when none is held; to change it the host must first pass null.
  if (site && !site_) {
    site_ = site;
    site_->AddRef();
    return S_OK;
  }
  if (!site && site_) {
    IPropertyPageSite* old = site_;
    // Cleared before the release, so a call back into the page from there finds no site.
    site_ = nullptr;
    old->Release();
    return S_OK;
  }
  return E_UNEXPECTED;
}

HRESULT PageBase::Activate(QWidget* parent, const RECT* rect, BOOL) {
  if (!rect) return E_POINTER;
  if (window_) return E_UNEXPECTED;
  QWidget* w = nullptr;
  // An exception must not cross the interface into the host; a throwing createWindow counts as one
  // that returned null.
  try {
    w = createWindow(parent);
  } catch (...) { w = nullptr; }
  if (!w) return E_OUTOFMEMORY;
  if (w->parentWidget() != parent) w->setParent(parent);  // always a child of the host's frame
  // Must be set before the two calls below, which fail with E_UNEXPECTED while there is no window.
  window_ = w;
  Move(rect);
  Show(SW_SHOWNORMAL);
  return S_OK;
}

HRESULT PageBase::Deactivate() {
  if (!window_) return E_UNEXPECTED;
  QWidget* w = window_.data();
  // Cleared first, so code that runs during the deletion already sees the page as inactive.
  window_ = nullptr;
  delete w;
  return S_OK;
}

HRESULT PageBase::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const std::u16string t = QString::fromStdString(this->title()).toStdU16String();
  auto* title = static_cast<OLECHAR*>(CoTaskMemAlloc(kTitleBytes));
  if (!title) return E_OUTOFMEMORY;
  // Cuts a long title to leave room for the terminator: with two-byte characters, 256 bytes hold
  // 127 of them and the zero.
  std::size_t n = std::min(t.size(), kTitleBytes / sizeof(OLECHAR) - 1);
  std::copy_n(t.data(), n, title);
  title[n] = 0;

  *info = PROPPAGEINFO{};
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = title;
  // Stays in force when pageInfoSize throws, so the host still gets a usable size.
  QSize size(kDefaultPageSize, kDefaultPageSize);
  try {
    size = pageInfoSize();
  } catch (...) {}
  info->size = {size.width(), size.height()};
  return S_OK;
}

// Builds a throwaway window just to read its size, so createWindow must cope with a null parent
// and with being called when the page is not active.
std::optional<QSize> PageBase::measureWindow() {
  QWidget* w = nullptr;
  try {
    w = createWindow(nullptr);
  } catch (...) { w = nullptr; }
  if (!w) return std::nullopt;
  // The window is never shown, so its style and font have to be applied by hand before its size
  // hint means anything.
  w->ensurePolished();
  QSize s = w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
  delete w;
  if (s.width() <= 0 || s.height() <= 0) return std::nullopt;
  return s;
}

QSize PageBase::pageInfoSize() { return measureWindow().value_or(QSize(kDefaultPageSize, kDefaultPageSize)); }

void PageBase::unbind() {
  std::lock_guard lock(bindingMutex());
  if (filter_) {
    if (filter_->page_ == this) filter_->page_ = nullptr;
    filter_ = nullptr;
  }
}

HRESULT PageBase::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 0) return E_FAIL;  // the binding stays
  if (count > 1) return E_UNEXPECTED;
  if (!objects || !objects[0]) return E_POINTER;
  // Only a filter of our own class binds; anything else is refused rather than trusted.
  auto* f = dynamic_cast<FilterBase*>(objects[0]);
  if (!f || !(f->classId() == filterClassId_)) return E_INVALIDARG;
  {
    std::lock_guard lock(bindingMutex());
    // Both old links are cut before the new one is made. Moving from filter A to B clears A's page
    // pointer, and a page that held B loses its filter. Each is cleared only if it still points
    // back.
    if (filter_ && filter_ != f && filter_->page_ == this) filter_->page_ = nullptr;
    if (f->page_ && f->page_ != this && f->page_->filter_ == f) f->page_->filter_ = nullptr;
    filter_ = f;
    f->page_ = this;
  }
  // Called after the lock is released: the mutex is not recursive, so a hook that calls filter()
  // would otherwise block itself.
  filterBound();
  return S_OK;
}

HRESULT PageBase::Show(std::int32_t cmd) {
  if (!window_) return E_UNEXPECTED;
  switch (cmd) {
    case SW_HIDE: window_->hide(); return S_OK;
    case SW_SHOWNORMAL:
    case SW_SHOW: window_->show(); return S_OK;
    default: return E_INVALIDARG;
  }
}

HRESULT PageBase::Move(const RECT* rect) {
  if (!rect) return E_POINTER;
  if (!window_) return E_UNEXPECTED;
  // Right and bottom are exclusive: left 10 and right 110 give a width of 100.
  window_->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  window_->update();
  return S_OK;
}

HRESULT PageBase::IsPageDirty() { return S_FALSE; }

HRESULT PageBase::Apply() { return S_OK; }

HRESULT PageBase::Help(const OLECHAR*) {
  std::filesystem::path file = helpFile();
  if (file.empty()) return E_NOTIMPL;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string()))) ? S_FALSE : E_NOTIMPL;
}

HRESULT PageBase::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

FilterBase* PageBase::filter() const {
  std::lock_guard lock(bindingMutex());
  return filter_;
}

FilterBase* PageBase::addRefFilter() const {
  std::lock_guard lock(bindingMutex());
  if (!filter_) return nullptr;
  // A filter whose count reached 0 is going: its destructor ends the binding once it has this lock.
  std::int32_t n = filter_->refs_.load();
  // The count may only grow from a positive value. If another thread raises it from 2 to 3 after
  // the load, the exchange fails, puts 3 into n and the loop tries 3 to 4.
  do {
    if (n <= 0) return nullptr;
  } while (!filter_->refs_.compare_exchange_weak(n, n + 1));
  return filter_;
}

// Do not call this with the binding mutex held: the last release runs the filter's destructor,
// which takes that mutex.
void PageBase::releaseFilter(FilterBase* f) { f->Release(); }

}  // namespace zk::frame
