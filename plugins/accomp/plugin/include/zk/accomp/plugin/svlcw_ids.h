#pragma once
// The class ids and display names of the accompaniment plug-in.
#include "zk/com/unknown.h"

namespace zk::accomp {

inline constexpr com::CLSID CLSID_AccompFilter =
    com::makeGuid(0x5D1A7C3E, 0x2B84, 0x4F61, {0x9A, 0x0E, 0x73, 0xC5, 0x18, 0xD2, 0x4B, 0x96});
inline constexpr com::CLSID CLSID_AccompFilterPage =
    com::makeGuid(0x7F3E92B4, 0x61C8, 0x4D27, {0x85, 0x3A, 0x2E, 0x9B, 0x40, 0x6D, 0xF1, 0x5C});
inline constexpr const char* kFilterName = "Zentrik Strumvale";
inline constexpr const char* kPageName = "Zentrik Strumvale Property Page";

}  // namespace zk::accomp
