#pragma once
// The property-page glue every plug-in's page shares: the IPropertyPage part over a page window
// that the plug-in creates, the page site, and the binding to the filter.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <QPointer>
#include <QSize>
#include <QWidget>

#include "zk/com/proppage.h"
#include "zk/com/unknown.h"

namespace zk::frame {

class FilterBase;

class PageBase : public com::IPropertyPage {
 public:
  // Accepts only filters of class filterClassId in SetObjects. Starts with a count of 1 and
  // counts as a live object of the module.
  explicit PageBase(const com::CLSID& filterClassId);
  PageBase(const PageBase&) = delete;
  PageBase& operator=(const PageBase&) = delete;

  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  com::HRESULT SetPageSite(com::IPropertyPageSite* site) override;
  com::HRESULT Activate(QWidget* parent, const com::RECT* rect, com::BOOL modal) override;
  com::HRESULT Deactivate() override;
  com::HRESULT GetPageInfo(com::PROPPAGEINFO* info) override;
  com::HRESULT SetObjects(com::ULONG count, com::IUnknown** objects) override;
  com::HRESULT Show(std::int32_t cmd) override;
  com::HRESULT Move(const com::RECT* rect) override;
  com::HRESULT IsPageDirty() override;  // S_FALSE
  com::HRESULT Apply() override;        // S_OK: changes reach the filter at once
  com::HRESULT Help(const com::OLECHAR* helpDir) override;
  com::HRESULT TranslateAccelerator(com::MSG* msg) override;  // E_NOTIMPL

  com::IPropertyPage* propertyPage() { return this; }
  // The bound filter, or nullptr. Not counted.
  FilterBase* filter() const;
  // The bound filter of type T (empty when none is bound or it is another type), counted for as
  // long as the answer is held: a filter the host releases meanwhile stays alive until then. The
  // binding itself takes no count.
  template <class T = FilterBase>
  com::ComPtr<T> boundFilter() const {
    FilterBase* f = addRefFilter();
    if (!f) return {};
    if (auto* t = dynamic_cast<T*>(f)) return com::ComPtr<T>::attach(t);
    releaseFilter(f);
    return {};
  }
  QWidget* window() const { return window_.data(); }
  com::IPropertyPageSite* site() const { return site_; }
  std::int32_t refCount() const { return refs_.load(); }

 protected:
  // Clears the binding on both sides and destroys a remaining window.
  virtual ~PageBase();

  // The page window as a child of parent, not yet shown; parent nullptr makes a hidden window for
  // measuring. nullptr when it cannot be made.
  virtual QWidget* createWindow(QWidget* parent) = 0;
  // The page title ("Evenor").
  virtual std::string title() const = 0;
  // The help document (empty: none, Help answers E_NOTIMPL).
  virtual std::filesystem::path helpFile() const { return {}; }
  // Called after SetObjects bound a filter.
  virtual void filterBound() {}
  // The page size GetPageInfo answers: by default the measured window, else 100 x 100.
  virtual QSize pageInfoSize();
  // Makes the window hidden without a parent, takes its size and destroys it; nullopt when it
  // cannot be made.
  std::optional<QSize> measureWindow();
  // Ends the binding on both sides (for a page that lets go of its filter before it goes).
  void unbind();

 private:
  friend class FilterBase;
  // The bound filter with one count added under the binding lock, or nullptr.
  FilterBase* addRefFilter() const;
  static void releaseFilter(FilterBase* f);
  std::atomic<std::int32_t> refs_{1};
  com::CLSID filterClassId_;
  FilterBase* filter_ = nullptr;
  com::IPropertyPageSite* site_ = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace zk::frame
