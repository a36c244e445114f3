#pragma once
// Turns the scanned note arrays and the settings into a composition and writes it.
#include <filesystem>
#include <functional>
#include <string>

#include "zk/midi/container.h"
#include "zk/numerics.h"
#include "zk/pictomusic/notes.h"
#include "zk/pictomusic/settings.h"

namespace zk::pic {

struct BuildContext {
  midi::TMIDI_Container& container;  // emptied by the caller before the scan
  TTrackArray& tracks;               // filled by a scan; the active ones are emptied after the build
  const CompositionSettings& settings;
  const TNoteArray& scaleNotes;                           // BuildScaleNoteArray(settings.scaleMask, settings.key)
  TonalithRandom& random;                                 // the generator the scan command seeded
  std::function<void(const std::string&)> progress = {};  // progress texts; may be empty
  std::string createdStamp = {};                          // "HH:MM DD MMM YYYY"; empty: the current local time
  std::filesystem::path outputPath = {};                  // where the file goes ("bankcache"); empty: not written
};

// Trims the active tracks to the scale and returns the length of the shortest (0 with none active).
int FindShortestTrack(BuildContext& ctx);
// Builds the composition of the first length entries of each active track and writes it to
// ctx.outputPath. Throws ConversionError for a map text that cannot be read (the container keeps
// what was added), zk::FileError when the file cannot be written.
void BuildComposition(BuildContext& ctx, int length);
// The header events of track n at time 0 on the channel, each added before the events there.
void AddTrackHeader(BuildContext& ctx, int channel, int n, int program);
// The lowest inactive track; 10 (after a message) when all 16 are active.
int FirstFreeTrack(const CompositionSettings& settings);

// The time stamp text of a time ("HH:MM DD MMM YYYY").
std::string FormatCreatedStamp(std::time_t t);

// The hint texts of the tie modes 0..8.
std::string_view TieModeText(int mode);

}  // namespace zk::pic
