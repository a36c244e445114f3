/*
 * Declares pure interfaces through which an object reports its class id and change state, and
 * loads or saves itself over an IStream.
 */
#pragma once
// IPersist and IPersistStream with the usual slot order.
#include "zk/com/stream.h"

namespace zk::com {

inline constexpr IID IID_IPersist = makeGuid(0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr IID IID_IPersistStream = makeGuid(0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* out) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistStream : public IPersist {
 public:
  // Slots follow declaration order, so inserting or reordering methods here breaks callers built
  // against the old layout.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(std::uint64_t* size) = 0;

 protected:
  ~IPersistStream() = default;
};

}  // namespace zk::com
