#pragma once
// A test-only interface of the test plug-in's filter and page, to look inside the module.
#include <cstdint>

#include "zk/com/unknown.h"

class QWidget;

namespace zk::testplugin {

inline constexpr com::IID IID_ITestProbe =
    com::makeGuid(0xCA3FBBD9, 0xCC40, 0x4249, {0xAA, 0xC7, 0x50, 0xC2, 0x8A, 0x03, 0xEC, 0x5A});
inline constexpr com::CLSID CLSID_TestFilter =
    com::makeGuid(0x612F127D, 0xD829, 0x4889, {0x95, 0x75, 0x7D, 0xD4, 0x8A, 0x38, 0xED, 0x1E});
inline constexpr com::CLSID CLSID_TestPage =
    com::makeGuid(0x68C06020, 0xDEE0, 0x4305, {0x84, 0x03, 0x5B, 0xD7, 0x42, 0x59, 0x67, 0x7B});

// Settings the test filter refuses to load, and one with which it refuses to connect.
inline constexpr std::uint8_t kRefused = 0xEE;
inline constexpr std::uint8_t kRefuseConnect = 0xC0;

inline constexpr int kPageWidth = 240;
inline constexpr int kPageHeight = 130;

class ITestProbe : public com::IUnknown {
 public:
  // Filter: a page is bound. Page: a filter is bound.
  virtual bool bound() = 0;
  // Page: its window (nullptr for the filter).
  virtual QWidget* pageWindow() = 0;
  // Makes the module's task allocations fail after `succeed` more (negative: back to normal).
  virtual void failTaskAllocations(int succeed) = 0;
  // Makes the next page window creations fail (count), for Activate and GetPageInfo.
  virtual void failWindowCreation(int count) = 0;
  virtual std::int32_t liveObjects() = 0;

 protected:
  ~ITestProbe() = default;
};

}  // namespace zk::testplugin
