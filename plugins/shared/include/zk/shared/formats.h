#pragma once
// Clipboard and drag formats the plug-ins share. Files travel as "text/uri-list".
namespace zk::shared {

// A whole Standard MIDI File image.
inline constexpr const char* kStandardMidiFileMime = "application/x-zentrik-standard-midi-file";
// Chords with tick offsets: int16 count, per chord its byte form and an int32 offset.
inline constexpr const char* kSvSongMime = "application/x-zentrik-svsong";
// Rhythm patterns with tick offsets: int16 count, per pattern its record and an int32 offset.
inline constexpr const char* kSvPatternMime = "application/x-zentrik-svpattern";

}  // namespace zk::shared
