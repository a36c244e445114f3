#pragma once
// Class and interface ids and names of the drum-loop plug-in; fixed for good, hosts' projects
// name them.
#include "zk/com/guid.h"

namespace zk::tabrix {

inline constexpr com::CLSID CLSID_Tabrix =
    com::makeGuid(0x878A0950, 0x052B, 0x11D6, {0x84, 0xA6, 0x00, 0x10, 0x4B, 0x7B, 0x24, 0xA1});
inline constexpr com::IID IID_ITabrix =
    com::makeGuid(0x878A0951, 0x052B, 0x11D6, {0x84, 0xA6, 0x00, 0x10, 0x4B, 0x7B, 0x24, 0xA1});
inline constexpr com::CLSID CLSID_TabrixPanel =
    com::makeGuid(0x878A0952, 0x052B, 0x11D6, {0x84, 0xA6, 0x00, 0x10, 0x4B, 0x7B, 0x24, 0xA1});

inline constexpr const char* kFilterName = "Zentrik Tabrix Lite";
inline constexpr const char* kPageName = "Zentrik Tabrix Lite Property Page";
inline constexpr const char* kAppName = "Tabrix Lite";
inline constexpr const char* kRegistryKey = "Zentrik\\Tabrix Lite CW";
inline constexpr const char* kProfileName = "1";
inline constexpr const char* kDataFolderName = "TabrixLite";

}  // namespace zk::tabrix
