#pragma once
// The editor engine's calling convention: a shared library exports the data symbol
// "SFEditEngine", a cell holding the entry function. Called with kSfEditVersion and a table of
// kSfEditTableSize slots, the entry fills the table and returns 0. Every table function returns
// 0 for success. Handles are opaque 32-bit values handed out by the engine.
#include <cstdint>

namespace zk::sf {

using SfHandle = std::uint32_t;
using SfStatus = std::int32_t;
using SfAnyFunction = void (*)();
using SfEntryFunction = SfStatus (*)(std::uint32_t version, SfAnyFunction* table);

inline constexpr std::uint32_t kSfEditVersion = 0x10000;
inline constexpr int kSfEditTableSize = 72;
inline constexpr char kSfEditEntrySymbol[] = "SFEditEngine";
inline constexpr char kSfEditLibraryName[] = "libzksfedit.so";
inline constexpr int kSfNameLength = 20;

// Optional exports beside the table (a caller binds them when present):
//  "SFEditOpenError": SfOpenErrorFn, why the last open on the calling thread was refused
//    (empty after a successful open);
//  "SFEditSetLog": SfSetLogFn, where the engine's library messages go (nullptr: nowhere).
inline constexpr char kSfEditOpenErrorSymbol[] = "SFEditOpenError";
inline constexpr char kSfEditSetLogSymbol[] = "SFEditSetLog";
inline constexpr int kSfLogInfo = 0;
inline constexpr int kSfLogWarning = 1;
inline constexpr int kSfLogError = 2;
using SfLogFunction = void (*)(int severity, const char* text);
using SfOpenErrorFn = const char* (*)();
using SfSetLogFn = void (*)(SfLogFunction);

// Generic "not done" status; callers treat every non-zero status alike.
inline constexpr SfStatus kSfFailed = 1;

// Table slots and their signatures.
enum SfEntry : int {
  kSfOpenBank = 6,         // (const char* path, SfHandle* bank)
  kSfEndWalk = 7,          // (SfHandle bank)
  kSfCloseBank = 8,        // (SfHandle bank)
  kSfBeginWalk = 10,       // (SfHandle bank)
  kSfFirstPreset = 15,     // (SfHandle bank, SfHandle* preset)
  kSfNextPreset = 16,      // (SfHandle preset, SfHandle* next)
  kSfPresetName = 18,      // (SfHandle preset, char name[20])
  kSfPresetBank = 19,      // (SfHandle preset, std::uint16_t* bank)
  kSfPresetProgram = 20,   // (SfHandle preset, std::uint16_t* program)
  kSfRenamePreset = 24,    // (SfHandle bank, SfHandle preset, const char* name)
  kSfGlobalZone = 28,      // (SfHandle preset, SfHandle* zone)
  kSfFirstZone = 29,       // (SfHandle preset, SfHandle* zone)
  kSfNextZone = 30,        // (SfHandle zone, SfHandle* next)
  kSfZoneInstrument = 31,  // (SfHandle zone, SfHandle* instrument)
  kSfZoneKeyRange = 32,    // (SfHandle zone, std::uint8_t record[4])
  kSfZoneVelRange = 33,    // (SfHandle zone, std::uint8_t record[4])
  kSfFirstGenerator = 34,  // (SfHandle zone, std::uint8_t record[4])
  kSfNextGenerator = 35,   // (SfHandle zone, std::uint8_t record[4])
  kSfInstrumentName = 66,  // (SfHandle instrument, char name[20])
};

using SfOpenBankFn = SfStatus (*)(const char*, SfHandle*);
using SfBankFn = SfStatus (*)(SfHandle);
using SfHandleOutFn = SfStatus (*)(SfHandle, SfHandle*);
using SfNameFn = SfStatus (*)(SfHandle, char*);
using SfWordFn = SfStatus (*)(SfHandle, std::uint16_t*);
using SfRenameFn = SfStatus (*)(SfHandle, SfHandle, const char*);
using SfRecordFn = SfStatus (*)(SfHandle, std::uint8_t*);

// Generator records: u16le generator code, then either low and high bytes (ranges) or a u16le amount.
inline constexpr std::uint16_t kSfGenKeyRange = 43;
inline constexpr std::uint16_t kSfGenVelRange = 44;

}  // namespace zk::sf
