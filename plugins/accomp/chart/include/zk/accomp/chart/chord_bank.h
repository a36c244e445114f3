#pragma once
// Chord bank files (".chd"): int32 format number (written as 16, never checked), int16 count,
// then the chords in their int form. Bank names become file names in the bank folder.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/accomp/voicing/chord.h"

namespace zk::accomp {

inline constexpr std::int32_t kChordBankFormat = 16;
inline constexpr const char* kChordBankExtension = ".chd";
// The most chords a bank file holds (its count is an int16).
inline constexpr std::size_t kMaxChordBankChords = 32767;

// The bank's bytes: 16, the count, every chord in list order.
std::vector<std::uint8_t> WriteChordBank(const std::vector<Chord>& chords);
// False, out unchanged, unless the file is a whole bank: count 0..32767 and every chord within
// the data. The format number may be anything.
bool ReadChordBank(std::span<const std::uint8_t> data, std::vector<Chord>& out);

// Reads a bank file (bounded). False when it cannot be read or is not a bank.
bool LoadChordBankFile(const std::filesystem::path& path, std::vector<Chord>& out);
// Written under a temporary name and renamed into place. Throws zk::FileError.
void SaveChordBankFile(const std::filesystem::path& path, const std::vector<Chord>& chords);

// A bank name that can be a file name: not empty, not "." or "..", no "/", NUL or control
// character.
bool IsValidChordBankName(std::string_view name);
// folder / (name + ".chd").
std::filesystem::path ChordBankPath(const std::filesystem::path& folder, std::string_view name);
// The bank names of the folder (the ".chd" files without their extension), sorted.
std::vector<std::string> ListChordBanks(const std::filesystem::path& folder);

}  // namespace zk::accomp
