/*
 * Supplies the default behaviour a MIDI filter inherits: reference counting, interface lookup, the
 * id of its property page and the copying of events from the in queue to the out queue. Live input
 * is not copied unless a subclass calls passInput. Filter and page point at each other with raw
 * pointers that own nothing, and both sides change them under the one binding mutex. Disconnect
 * cuts the link from this side, while tellPage carries work over to the page on the window thread.
 */
#include "zk/frame/filter_base.h"

#include <cstring>
#include <memory>

#include "binding.h"
#include "zk/com/taskmem.h"
#include "zk/frame/page_base.h"
#include "zk/frame/server.h"
#include "zk/frame/window_thread.h"

namespace zk::frame {

using namespace com;

// One lock for all bindings: a rebind can touch two filters and two pages at once, and a single
// mutex leaves no lock order to get wrong.
std::mutex& bindingMutex() {
  static std::mutex m;
  return m;
}

FilterBase::FilterBase(const CLSID& classId, const CLSID& pageClassId) : classId_(classId), pageClassId_(pageClassId) {
  module::objectCreated();
}

FilterBase::~FilterBase() {
  // Clears the page's pointer before this object goes, so the page never keeps the address of a
  // deleted filter.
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
  // The new count is kept in a local because refs_ must not be read once the object is deleted.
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
    // The page may have been bound to another filter meanwhile; its pointer is then left alone.
    if (page_->filter_ == this) page_->filter_ = nullptr;
    page_ = nullptr;
  }
  return S_OK;
}

HRESULT FilterBase::Connect(IUnknown* context) {
  // The caller gives up one reference to the context, so it is released even though nothing is
  // queried here.
  if (context) context->Release();
  return S_OK;
}

HRESULT FilterBase::BeginPlay(std::int32_t, mfx::IHostEventQueue*) { return S_OK; }
HRESULT FilterBase::LoopPlay(std::int32_t, std::int32_t, mfx::IHostEventQueue*) { return S_OK; }
HRESULT FilterBase::EndPlay(std::int32_t, mfx::IHostEventQueue*) { return S_OK; }

HRESULT FilterBase::ProcessEvents(std::int32_t, std::int32_t, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  passEvents(in, out);
  return S_OK;
}

HRESULT FilterBase::ProcessMidiInput(mfx::IHostDataQueue*, mfx::IHostDataQueue*) { return S_OK; }

namespace {
template <class Record, class Queue>
void passRecords(Queue* in, Queue* out) {
  std::int32_t n = 0;
  if (!in || !out || FAILED(in->GetCount(&n))) return;
  for (std::int32_t i = 0; i < n; ++i) {
    Record r;
    if (SUCCEEDED(in->GetAt(i, &r))) out->Add(&r);
  }
}
}  // namespace

void FilterBase::passEvents(mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  passRecords<mfx::MfxEvent>(in, out);
}

void FilterBase::passInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) {
  passRecords<mfx::MfxInputRecord>(in, out);
}

bool FilterBase::tellPage(std::function<void(PageBase&)> f) {
  if (!f) return false;
  AddRef();  // for the trip: released once the call ran or was dropped
  // The deleter gives back the reference instead of deleting. Copies of the callable share this
  // one reference, so it is released once, whether the call ran or not.
  std::shared_ptr<FilterBase> self(this, [](FilterBase* filter) { filter->Release(); });
  return postToWindowThread([self = std::move(self), f = std::move(f)] {
    // The page is looked up when the call runs, not when it is posted, so a filter unbound in
    // between drops the call.
    if (PageBase* p = self->page()) f(*p);
  });
}

PageBase* FilterBase::page() const {
  std::lock_guard lock(bindingMutex());
  return page_;
}

}  // namespace zk::frame
