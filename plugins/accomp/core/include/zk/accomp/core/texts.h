#pragma once
// The accompaniment plug-in's string table: the texts its warnings show, by number.
#include <string>

#include "zk/shared/text_table.h"

namespace zk::accomp {

// The application's name: the title of its messages.
inline constexpr const char* kAppName = "Strumvale 2 Lite";

inline constexpr int kTextMissingPatterns = 57649;
inline constexpr int kTextOffline = 57651;
inline constexpr int kTextRealTime = 57653;

inline constexpr const char* kMissingPatternsString =
    "The opening song includes references to rhythm patterns missing in the Rhythm Library of your "
    "Strumvale plug-in. The song will not sound correctly. ";

inline constexpr shared::TextEntry kAccompTexts[] = {
    {kTextMissingPatterns, kMissingPatternsString},
    {kTextOffline,
     "Strumvale is not simply an effect being applied to selected MIDI events in Edit (\"off-line\") mode. It is the "
     "full-featured real time MIDI plug-in for creating guitar accompaniment parts and can be properly used only as "
     "Real-Time Effect assigned to a Cakewalk track.\n\nYou can assign Strumvale plug-in to a Cakewalk in Effects "
     "field of MIDI track.\n\nFor details see \"Tutorial 1. Launching the plug-in\" topic in Strumvale Help or "
     "\"Using Real-Time Effects\" in Cakewalk Help."},
    {kTextRealTime,
     "Note: We don't recommend to set Instant position (pressed button) while using software synthesizer as an "
     "output. That may also cause unstable playback of patterns from plug-in's Rhythm track."},
};

// The refusal of a typed name longer than its field takes.
inline std::string LongNameText(int maxLength) {
  return "Please enter a name of at most " + std::to_string(maxLength) + " characters.";
}

inline shared::TextTable AccompTexts() { return shared::TextTable(kAccompTexts); }

}  // namespace zk::accomp
