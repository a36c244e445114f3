#include "zk/frame/filter_base.h"

#include <cstring>

#include "binding.h"
#include "zk/com/taskmem.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"

namespace zk::frame {

using namespace com;

std::mutex& bindingMutex() {
  static std::mutex m;
  return m;
}

FilterBase::FilterBase(const CLSID& classId, const CLSID& pageClassId) : classId_(classId), pageClassId_(pageClassId) {
  module::objectCreated();
}

FilterBase::~FilterBase() {
  FilterBase::Disconnect();
  module::objectDestroyed();
}

HRESULT FilterBase::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == mfx::IID_IMfxEventFilter) *out = static_cast<mfx::IMfxEventFilter*>(this);
  else if (iid == IID_IPersistStream) *out = static_cast<IPersistStream*>(this);
  else if (iid == IID_ISpecifyPropertyPages) *out = static_cast<ISpecifyPropertyPages*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG FilterBase::AddRef() { return static_cast<ULONG>(InterlockedIncrement(refs_)); }

ULONG FilterBase::Release() {
  std::int32_t n = InterlockedDecrement(refs_);
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

HRESULT FilterBase::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<Guid*>(CoTaskMemAlloc(sizeof(Guid)));
  if (!pages->pElems) return E_OUTOFMEMORY;  // count stays 0 with no element
  std::memcpy(static_cast<void*>(pages->pElems), &pageClassId_, sizeof(Guid));
  pages->cElems = 1;
  return S_OK;
}

HRESULT FilterBase::GetClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = classId_;
  return S_OK;
}

HRESULT FilterBase::IsDirty() { return S_FALSE; }

HRESULT FilterBase::Disconnect() {
  std::lock_guard lock(bindingMutex());
  if (page_) {
    if (page_->filter_ == this) page_->filter_ = nullptr;
    page_ = nullptr;
  }
  return S_OK;
}

PageBase* FilterBase::page() const {
  std::lock_guard lock(bindingMutex());
  return page_;
}

}  // namespace zk::frame
