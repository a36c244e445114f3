#pragma once
// Class ids and display names of the Evenor filter and its page; fixed for good, hosts' projects
// name them.
#include "zk/com/guid.h"

namespace zk::evenor {

inline constexpr com::CLSID CLSID_Evenor =
    com::makeGuid(0x6173EB0A, 0x147F, 0x4846, {0xB7, 0x6A, 0x67, 0x4F, 0xA9, 0x1F, 0xE4, 0x67});
inline constexpr com::CLSID CLSID_EvenorPropPage =
    com::makeGuid(0x57155D88, 0x52B7, 0x4AEE, {0x89, 0x2E, 0x60, 0x67, 0x52, 0xCC, 0x3E, 0x20});

inline constexpr const char* kFilterName = "Zentrik Evenor";
inline constexpr const char* kPageName = "Zentrik Evenor Property Page";

}  // namespace zk::evenor
