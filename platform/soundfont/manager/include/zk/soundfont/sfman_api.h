#pragma once
// The SoundFont manager's calling convention: a shared library exports the function "SFManager".
// Called with kSfManVersion and the address of a table pointer, it stores the address of its
// function table there and returns 0. Every table function returns a status, 0 for success.
// Device numbers are 16-bit, except for the capabilities query.
#include <cstdint>

namespace zk::sf {

using SfmStatus = std::int32_t;
using SfmAnyFunction = void (*)();
using SfmEntryFunction = SfmStatus (*)(std::uint32_t version, const SfmAnyFunction** table);

inline constexpr std::uint32_t kSfManVersion = 0x10001;
inline constexpr char kSfManEntrySymbol[] = "SFManager";
inline constexpr char kSfManLibraryName[] = "libzksfman.so";
inline constexpr int kSfManTableSize = 32;

// Capabilities record: kSfmCapsSize bytes; the device name at kSfmCapsNameOffset, at most
// kSfmCapsNameLength characters, ended by a zero character when shorter.
inline constexpr int kSfmCapsSize = 104;
inline constexpr int kSfmCapsNameOffset = 24;
inline constexpr int kSfmCapsNameLength = 40;

// Paths passed to the loader hold at most this many characters.
inline constexpr int kSfmMaxPath = 1023;
// Bank numbers 0..kSfmMaxBank; 0xFFFF in a bank word means "none".
inline constexpr int kSfmMaxBank = 127;
inline constexpr std::uint16_t kSfmNoBank = 0xFFFF;

struct SfmBankRecord {
  std::uint16_t bank = 0;
  std::uint16_t reserved = 0;
};

struct SfmPathRecord {
  std::uint32_t length = 0;  // of the path, with its closing zero
  const char* path = nullptr;
  std::uint32_t unused = 0;
  std::uint16_t flags = 0;  // 0
};

enum SfmEntry : int {
  kSfmDeviceCount = 0,   // (std::uint16_t* count)
  kSfmDeviceCaps = 1,    // (std::uint32_t device, std::uint8_t caps[kSfmCapsSize])
  kSfmOpenDevice = 4,    // (std::uint16_t device)
  kSfmCloseDevice = 5,   // (std::uint16_t device)
  kSfmIsBankLoaded = 6,  // (std::uint16_t device, std::uint16_t* bank): stays when loaded, else kSfmNoBank
  kSfmLoadBank = 11,     // (std::uint16_t device, SfmBankRecord*, SfmPathRecord*)
  kSfmClearBank = 14,    // (std::uint16_t device, std::uint16_t* bank): clears the last file loaded there
};

using SfmCountFn = SfmStatus (*)(std::uint16_t*);
using SfmCapsFn = SfmStatus (*)(std::uint32_t, std::uint8_t*);
using SfmDeviceFn = SfmStatus (*)(std::uint16_t);
using SfmBankWordFn = SfmStatus (*)(std::uint16_t, std::uint16_t*);
using SfmLoadFn = SfmStatus (*)(std::uint16_t, SfmBankRecord*, SfmPathRecord*);

// Statuses.
enum SfmStatusCode : SfmStatus {
  kSfmOk = 0,
  kSfmSynthInvalid = 105,
  kSfmBankIndexInvalid = 106,
  kSfmPathnameInvalid = 107,
  kSfmFormatInvalid = 108,
  kSfmPresetIndexInvalid = 109,
  kSfmAccessNotPermitted = 111,
  kSfmVersionInvalid = 112,
  kSfmDeviceInvalid = 113,
  kSfmSystemMemoryInsufficient = 204,
  kSfmLoadDllFailed = 401,
  kSfmUndefinedError = 901,
};

}  // namespace zk::sf
