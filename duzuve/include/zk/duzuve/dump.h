#pragma once
// The SoundFont dump: one bank turned into a text listing of presets, banks, programs,
// instruments and key ranges, through the editor engine.
#include <string>
#include <vector>

#include "zk/duzuve/sfedit.h"

namespace zk::duzuve {

enum class DumpResult { Ok, EngineMissing, NotABank };

// Empties listing and fills it from the SoundFont at path (".sf2" is appended when the path has
// no extension), binding the engine library named libraryName for this one dump. For NotABank,
// why (when given) receives the engine's reason, or stays empty when it gives none.
DumpResult ParseSoundFont(const std::string& path, std::vector<std::string>& listing,
                          const std::string& libraryName = zk::sf::kSfEditLibraryName, std::string* why = nullptr);

// The walk over the bank through an engine already bound.
DumpResult DumpSoundFont(TSFEdit& engine, const std::string& path, std::vector<std::string>& listing,
                         std::string* why = nullptr);

// The message for a bank the engine refused: "<path> is not a SoundFont bank", then the reason.
std::string notABankMessage(const std::string& path, const std::string& why);

}  // namespace zk::duzuve
