#pragma once
// The COM identity every filter shares: one count for its three parts, the page binding, the page
// list, the class id and the dirty flag, and the calls a filter does not use answered as a filter
// that passes its events through. A plug-in derives its filter from FilterBase and adds the event
// processing it does and Load/Save/GetSizeMax.
#include <atomic>
#include <cstdint>
#include <functional>

#include "zk/com/persist.h"
#include "zk/com/proppage.h"
#include "zk/mfx/mfx.h"

namespace zk::frame {

class PageBase;

class FilterBase : public mfx::IMfxEventFilter, public com::IPersistStream, public com::ISpecifyPropertyPages {
 public:
  // Starts with a count of 1 and counts as a live object of the module.
  FilterBase(const com::CLSID& classId, const com::CLSID& pageClassId);
  FilterBase(const FilterBase&) = delete;
  FilterBase& operator=(const FilterBase&) = delete;

  // IUnknown, IMfxEventFilter, IPersistStream and ISpecifyPropertyPages; nothing else.
  com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
  com::ULONG AddRef() override;
  com::ULONG Release() override;

  com::HRESULT GetPages(com::CAUUID* pages) override;
  com::HRESULT GetClassID(com::CLSID* out) override;
  com::HRESULT IsDirty() override;  // S_FALSE: changes reach the host's project at once

  // Ends the page binding. A filter that overrides Disconnect calls this too.
  com::HRESULT Disconnect() override;

  // What a filter does not override: Connect takes no service and releases the context;
  // BeginPlay, LoopPlay and EndPlay add nothing; ProcessEvents copies every event it can read from
  // in to out; live input is not forwarded (ProcessMidiInput adds nothing).
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT LoopPlay(std::int32_t restartTime, std::int32_t stopTime, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // Copies every record it can read from in to out; nothing when either is null.
  static void passEvents(mfx::IHostEventQueue* in, mfx::IHostEventQueue* out);
  static void passInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out);

  // The primary part, which is also the object's IUnknown.
  com::IUnknown* unknown() { return static_cast<mfx::IMfxEventFilter*>(this); }
  const com::CLSID& classId() const { return classId_; }
  const com::CLSID& pageClassId() const { return pageClassId_; }
  // The bound page, or nullptr. Not counted; use on the user-interface thread.
  PageBase* page() const;
  // Runs f with the bound page later on the window thread (any thread may call); nothing when no
  // page is bound by then. The filter is counted until f ran or was dropped.
  bool tellPage(std::function<void(PageBase&)> f);
  std::int32_t refCount() const { return refs_.load(); }

 protected:
  // Clears the binding on both sides.
  virtual ~FilterBase();

 private:
  friend class PageBase;
  std::atomic<std::int32_t> refs_{1};
  com::CLSID classId_;
  com::CLSID pageClassId_;
  PageBase* page_ = nullptr;
};

}  // namespace zk::frame
