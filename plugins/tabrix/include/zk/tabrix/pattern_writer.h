#pragma once
// Writes drum pattern files: format 1, a conductor track with meter and tempo, one note track
// with its name and a "Style/Variant" lyric, notes and other channel messages, and the end of
// track at a given tick.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/shared/smf.h"

namespace zk::tabrix {

struct PatternEvent {
  std::int32_t tick = 0;
  std::uint8_t status = 0x99;  // a note-on on channel 10 unless told
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::int32_t duration = 0;  // notes: the note-off follows after duration ticks
};

struct PatternSpec {
  std::uint16_t ppq = 240;
  std::uint8_t numerator = 4;
  std::uint8_t denominatorPower = 2;
  std::int32_t tempoMicros = 500000;  // 120 per minute
  std::string trackName;
  std::string lyric;  // "Style/Variant"; none when empty
  std::int32_t endTick = 0;
  std::vector<PatternEvent> events;
};

// Builds the file in h (its tracks replaced).
shared::SmfStatus BuildPattern(const PatternSpec& spec, shared::SmfHeader& h);
shared::SmfStatus WritePatternStream(const PatternSpec& spec, shared::CUniStream& s);
shared::SmfStatus WritePatternFile(const PatternSpec& spec, const std::filesystem::path& path);

}  // namespace zk::tabrix
