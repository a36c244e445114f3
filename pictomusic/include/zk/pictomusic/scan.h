#pragma once
// The three pixel scans: each fills the note arrays of the active tracks from the picture.
#include <functional>

#include "zk/numerics.h"
#include "zk/pictomusic/notes.h"
#include "zk/pictomusic/picture.h"
#include "zk/pictomusic/settings.h"

namespace zk::pic {

// Where a scan read, for the window to draw on its display copy (never on the scanned picture).
struct ScanMarker {
  enum class Kind : std::uint8_t {
    XorPixel,  // one pixel drawn in exclusive-or mode (linear scan)
    XorVLine,  // a vertical exclusive-or line from (x, y), `length` pixels down (banded scan)
    XorHLine,  // a horizontal exclusive-or line from (x, y), `length` pixels right (band borders)
    Visited,   // a pixel the random scan used
    Repaint,   // the display may be refreshed now
  };
  Kind kind;
  int x = 0;
  int y = 0;
  int length = 1;
  Colour colour = 0;
};

struct ScanHooks {
  std::function<void(const ScanMarker&)> marker;      // may be empty
  std::function<void(int done, int total)> progress;  // positions read so far; may be empty
};

// The size of the picture window's image control: scans read at most this much of the picture.
constexpr int kImageControlSize = 200;

struct ScanResult {
  bool scanned = false;  // false: no active track (the caller tells the user)
  int count = 0;         // entries per active track
};

// The entry one pixel colour gives a track (note byte, brightness, duration byte).
NoteEntry PixelEntry(Colour c, PitchChoice pitch, const NoteRange& range);

// Each scan sizes the notes of the active tracks to count entries and fills them. Tracks that are
// not active are left alone. With no active track nothing is scanned and `scanned` is false;
// the scans show no message themselves.
ScanResult LinearScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      const ScanHooks& hooks = {}, int viewSize = kImageControlSize);
ScanResult BandedScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      const ScanHooks& hooks = {}, int viewSize = kImageControlSize);
ScanResult RandomScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      TonalithRandom& random, const ScanHooks& hooks = {}, int viewSize = kImageControlSize);

}  // namespace zk::pic
