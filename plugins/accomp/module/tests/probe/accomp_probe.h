#pragma once
// A test-only interface of the accompaniment probe plug-in: a filter on the accompaniment filter
// base with a page that counts the keys reaching it.
#include <cstdint>

#include "zk/com/unknown.h"

class QWidget;

namespace zk::accomp::probe {

inline constexpr com::IID IID_IAccompProbe =
    com::makeGuid(0x3B0E6C51, 0x7A2D, 0x4C8E, {0x9F, 0x14, 0x52, 0xA7, 0x0C, 0xD3, 0x61, 0x8B});
inline constexpr com::CLSID CLSID_AccompProbe =
    com::makeGuid(0x6E41B2C7, 0x15F0, 0x4A39, {0xB8, 0x2D, 0x07, 0x9C, 0xE4, 0x5A, 0x13, 0x76});
inline constexpr com::CLSID CLSID_AccompProbePage =
    com::makeGuid(0x8D27F4A0, 0x3C61, 0x4E05, {0xA1, 0x9B, 0x6F, 0x30, 0xD2, 0x87, 0x4C, 0xE9});

class IAccompProbe : public com::IUnknown {
 public:
  // Filter: the cached track (channel -1 and number -1 before a look-up found it).
  virtual std::int32_t trackChannel() = 0;
  virtual std::int32_t trackNumber() = 0;
  virtual int syncCount() = 0;
  // Module-wide: connected filters, whether the key filter and the poll are set up.
  virtual std::size_t connectedFilters() = 0;
  virtual bool sharedSetUp() = 0;
  virtual void showStatusPrompt(const char* text, bool force) = 0;
  // Page: its window and the Space/W presses that reached it.
  virtual QWidget* pageWindow() = 0;
  virtual int keysReached() = 0;

 protected:
  ~IAccompProbe() = default;
};

}  // namespace zk::accomp::probe
