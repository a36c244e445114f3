#pragma once
// Clipboard and drag formats the plug-ins share. Files travel as "text/uri-list".
namespace zk::shared {

// A whole Standard MIDI File image.
inline constexpr const char* kStandardMidiFileMime = "application/x-zentrik-standard-midi-file";

}  // namespace zk::shared

namespace zk::shared {

// Rhythm patterns: int16 count, each pattern's record, int32 0.
inline constexpr const char* kSvPatternMime = "application/x-zentrik-svpattern";

}  // namespace zk::shared
