#pragma once
// The skeleton of a plug-in used only by tests: mix-ins for a filter that keeps no setting and for
// a probe interface answered by the filter or the page, a page with a plain window, and the
// descriptor over them. FilterBase's defaults pass events through.
#include <QWidget>

#include <cstdint>
#include <new>
#include <string>

#include "zk/frame/filter_base.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"

namespace zk::frame::probe {

// The persistence of a filter without a setting: nothing loaded, nothing saved.
template <class Base>
class NoSetting : public Base {
 public:
  using Base::Base;
  com::HRESULT Load(com::IStream*) override { return com::S_OK; }
  com::HRESULT Save(com::IStream*, com::BOOL) override { return com::S_OK; }
  com::HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return com::E_POINTER;
    *size = 0;
    return com::S_OK;
  }
};

// A filter or page base that also answers the test's probe interface (Probe, with the id Iid).
template <class Base, class Probe, const com::IID& Iid>
class WithProbe : public Base, public Probe {
 public:
  using Base::Base;
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override {
    if (out && iid == Iid) {
      *out = static_cast<Probe*>(this);
      AddRef();
      return com::S_OK;
    }
    return Base::QueryInterface(iid, out);
  }
  com::ULONG AddRef() override { return Base::AddRef(); }
  com::ULONG Release() override { return Base::Release(); }
};

// A page whose window is an empty widget.
class PlainPage : public PageBase {
 public:
  PlainPage(const com::CLSID& filterClassId, std::string title) : PageBase(filterClassId), title_(std::move(title)) {}

 protected:
  QWidget* createWindow(QWidget* parent) override { return new QWidget(parent); }
  std::string title() const override { return title_; }

 private:
  std::string title_;
};

template <class Filter>
com::IUnknown* CreateFilter() {
  auto* f = new (std::nothrow) Filter;
  return f ? f->unknown() : nullptr;
}
template <class Page>
com::IUnknown* CreatePage() {
  return static_cast<com::IPropertyPage*>(new (std::nothrow) Page);
}

// The descriptor of a probe plug-in named name, made of Filter and Page.
template <class Filter, class Page>
PluginDescriptor Describe(const com::CLSID& filter, const com::CLSID& page, const char* name, const char* pageName,
                          bool (*mayUnload)() = nullptr) {
  return PluginDescriptor{filter, page, name, pageName, &CreateFilter<Filter>, &CreatePage<Page>, mayUnload};
}

}  // namespace zk::frame::probe
