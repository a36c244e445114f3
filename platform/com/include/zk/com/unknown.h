#pragma once
// IUnknown and IClassFactory as abstract classes with the usual slot order, interlocked counters.
#include <atomic>
#include <cstdint>

#include "zk/com/guid.h"
#include "zk/com/hresult.h"

namespace zk::com {

inline constexpr IID IID_IUnknown = makeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr IID IID_IClassFactory = makeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go away through Release
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Interlocked counters: return the new value, as the platform's functions do.
inline std::int32_t InterlockedIncrement(std::atomic<std::int32_t>& v) { return v.fetch_add(1) + 1; }
inline std::int32_t InterlockedDecrement(std::atomic<std::int32_t>& v) { return v.fetch_sub(1) - 1; }

// Holds one reference; releases it when it goes. Not thread-safe itself.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller already owns.
  static ComPtr attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept {
    T* t = p_;
    p_ = o.p_;
    o.p_ = t;
    return *this;
  }
  ~ComPtr() { reset(); }
  void reset() {
    if (p_) {
      T* t = p_;
      p_ = nullptr;
      t->Release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and returns the slot.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  T* detach() {
    T* t = p_;
    p_ = nullptr;
    return t;
  }

 private:
  T* p_ = nullptr;
};

// Asks an object for an interface; empty when it is refused (or o is null).
template <class T>
ComPtr<T> queryInterface(IUnknown* o, REFIID iid) {
  ComPtr<T> p;
  if (o) o->QueryInterface(iid, p.putVoid());
  return p;
}

}  // namespace zk::com
