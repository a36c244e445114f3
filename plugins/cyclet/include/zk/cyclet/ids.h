#pragma once
// Class ids, display names and the profile of the Cyclet filter and its page; fixed for good,
// hosts' projects name them.
#include "zk/com/guid.h"

namespace zk::cyclet {

inline constexpr com::CLSID CLSID_Cyclet =
    com::makeGuid(0xB24626BD, 0x1A51, 0x47A2, {0xB0, 0x81, 0xA2, 0xE6, 0x08, 0x43, 0x96, 0x2D});
inline constexpr com::CLSID CLSID_CycletPropPage =
    com::makeGuid(0x4A7D767E, 0x8869, 0x4DF9, {0xA0, 0xAC, 0x5A, 0x58, 0xA7, 0x1E, 0xA8, 0xD6});

inline constexpr const char* kFilterName = "Zentrik Cyclet";
inline constexpr const char* kPageName = "Zentrik Cyclet Property Page";
inline constexpr const char* kAppName = "Zentrik Cyclet";
inline constexpr const char* kProfileKey = "Zentrik\\Cyclet";
inline constexpr const char* kProfileName = "1";

}  // namespace zk::cyclet
