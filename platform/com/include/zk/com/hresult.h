/*
 * Defines the 32-bit result codes and the two tests that tell success from failure. The sign
 * carries the outcome: failure codes have the top bit set and are negative, while zero and
 * positive values are successes. Callers therefore test with SUCCEEDED or FAILED and compare with
 * a single code when they need the cause.
 */
#pragma once
// Result codes of our COM layer. Values are the usual 32-bit codes, so stored or logged results
// read the same as on other platforms.
#include <cstdint>

namespace zk::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;

// Literals such as 0x80004005 do not fit a signed 32-bit integer; the cast keeps the bit pattern
// and makes them negative.
constexpr HRESULT hr(std::uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
// This counts as success, so code that must tell it from S_OK has to compare directly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002u);
inline constexpr HRESULT E_POINTER = hr(0x80004003u);
inline constexpr HRESULT E_ABORT = hr(0x80004004u);
inline constexpr HRESULT E_FAIL = hr(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hr(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hr(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = hr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hr(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hr(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr(0x80040111u);
inline constexpr HRESULT SELFREG_E_CLASS = hr(0x80040201u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = hr(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = hr(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = hr(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = hr(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = hr(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = hr(0x8003001Eu);
inline constexpr HRESULT STG_E_SEEKERROR = hr(0x80030019u);
inline constexpr HRESULT STG_E_MEDIUMFULL = hr(0x80030070u);

constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

}  // namespace zk::com
