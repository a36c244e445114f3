#pragma once
// Class ids and display names of the velocity plug-in.
#include "zk/com/guid.h"

namespace zk::kinetra {

inline constexpr com::CLSID CLSID_Kinetra =
    com::makeGuid(0xB0932C8E, 0xB8F7, 0x11D2, {0x8E, 0x65, 0x00, 0xA0, 0x24, 0xA8, 0x9C, 0x17});
inline constexpr com::CLSID CLSID_KinetraPropPage =
    com::makeGuid(0xB0932C8F, 0xB8F7, 0x11D2, {0x8E, 0x65, 0x00, 0xA0, 0x24, 0xA8, 0x9C, 0x17});

inline constexpr const char* kFilterName = "Zentrik Kinetra Lite";
inline constexpr const char* kPageName = "Zentrik Kinetra Lite Property Page";

}  // namespace zk::kinetra
