#pragma once
// A test-only plug-in: its filter passes every input note through a host-queue port, with a client
// that plays each due entry back to the port.
#include "zk/com/unknown.h"

namespace zk::accomp::probe {

inline constexpr com::CLSID CLSID_PortProbe =
    com::makeGuid(0x5A0C7E21, 0x93B4, 0x4D2A, {0x8F, 0x17, 0x3C, 0x62, 0xA1, 0x0B, 0xD4, 0x58});
inline constexpr com::CLSID CLSID_PortProbePage =
    com::makeGuid(0x5A0C7E22, 0x93B4, 0x4D2A, {0x8F, 0x17, 0x3C, 0x62, 0xA1, 0x0B, 0xD4, 0x58});
inline constexpr const char* kPortProbeName = "Zentrik Port Probe";

}  // namespace zk::accomp::probe
