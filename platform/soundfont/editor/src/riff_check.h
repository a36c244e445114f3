#pragma once
// A bounded structural check of a SoundFont 2 file, run before the file reaches the loader.
#include <string>

namespace zk::sf {

// True when the file is a RIFF "sfbk" form whose chunks fit the file and whose preset,
// instrument and sample tables are consistent. why receives the reason otherwise.
bool checkSoundFontFile(const std::string& path, std::string* why = nullptr);

}  // namespace zk::sf
