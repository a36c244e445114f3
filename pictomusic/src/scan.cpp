/*
 * Walks a picture in one of three orders and turns each pixel it visits into a note entry for the
 * active tracks. Each scan first calls beginScan, which gathers those tracks, limits the area and
 * gives all of them the same number of entries. It then fills the arrays through PixelEntry,
 * reporting markers and progress through optional hooks. The linear and random scans spend each
 * pixel on one track, while the banded scan reads a column of pixels for all active tracks at
 * once.
 */
#include "zk/pictomusic/scan.h"

#include <algorithm>
#include <vector>

#include "zk/pictomusic/convert.h"

namespace zk::pic {

namespace {

// notes points into the caller's track array, which must stay in place for the whole scan.
struct ActiveTrack {
  int number;  // 1..16
  PitchChoice pitch;
  NoteRange range;
  TNoteArray* notes;
};

struct ScanSetup {
  int step = 1;
  int width = 0;
  int height = 0;
  int count = 0;
  std::vector<ActiveTrack> active;
};

void mark(const ScanHooks& h, ScanMarker::Kind kind, int x, int y, int length = 1, Colour colour = 0xFFFFFF) {
  if (h.marker) h.marker(ScanMarker{kind, x, y, length, colour});
}

// The common start of every scan; false when no track is active.
bool beginScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks, int viewSize,
               ScanSetup& s) {
  // Tracks are gathered in ascending number, and the scans fill them in that order.
  for (int n = 1; n <= kTrackCount; ++n) {
    const TrackRow& row = settings.track(n);
    if (!row.active) continue;
    s.active.push_back(
        {n, row.pitch, TrackNoteRange(row, settings.patchesGridRows), &tracks[static_cast<std::size_t>(n - 1)].notes});
  }
  if (s.active.empty()) return false;
  s.step = std::clamp(settings.scanStep, 1, 32);
  s.width = std::clamp(picture.width, 0, viewSize);
  s.height = std::clamp(picture.height, 0, viewSize);
  const long long a = static_cast<long long>(s.active.size());
  // The pixels are shared among the tracks and thinned by the step: 200 x 200 with two tracks and
  // step 4 gives 40000 / 2 / 4 = 5000 entries each.
  const long long count = static_cast<long long>(s.height) * s.width / a / s.step;
  s.count = static_cast<int>(std::min<long long>(count, std::clamp(settings.phraseLength, 0, 65535)));
  // Earlier notes are replaced here, but only once an active track is known; when beginScan
  // returns false the arrays are untouched.
  for (ActiveTrack& t : s.active) t.notes->assign(static_cast<std::size_t>(s.count), NoteEntry{});
  return true;
}

}  // namespace

// The pitch choice selects the channels for note and duration, while the middle field takes the
// brightness of the whole colour whatever the choice.
NoteEntry PixelEntry(Colour c, PitchChoice pitch, const NoteRange& range) {
  const int low = range.low, len = range.length;
  auto i = [&](Channel ch) { return ColourToNoteIndex(c, ch, len); };
  auto d = [&](Channel ch) { return static_cast<int>(ColourToDuration(c, ch)); };
  int note = 0, dur = 0;
  switch (pitch) {
    case PitchChoice::Red:
      note = i(Channel::Red) + low;
      dur = d(Channel::Red);
      break;
    case PitchChoice::Green:
      note = i(Channel::Green) + low;
      dur = d(Channel::Green);
      break;
    case PitchChoice::Blue:
      note = i(Channel::Blue) + low;
      dur = d(Channel::Blue);
      break;
    case PitchChoice::AvgRGB:
      // The low note is added once per channel before the single division, so rounding happens
      // once, on the sum: indices 10, 11 and 14 with low 48 give 179 / 3 = 59.
      note = (i(Channel::Red) + i(Channel::Green) + i(Channel::Blue) + 3 * low) / 3;
      dur = (d(Channel::Red) + d(Channel::Green) + d(Channel::Blue)) / 3;
      break;
    case PitchChoice::AvgGB:
      note = (i(Channel::Green) + i(Channel::Blue) + 2 * low) / 2;
      dur = (d(Channel::Green) + d(Channel::Blue)) / 2;
      break;
    case PitchChoice::AvgRB:
      note = (i(Channel::Red) + i(Channel::Blue) + 2 * low) / 2;
      dur = (d(Channel::Red) + d(Channel::Blue)) / 2;
      break;
    case PitchChoice::AvgRG:
      note = (i(Channel::Red) + i(Channel::Green) + 2 * low) / 2;
      dur = (d(Channel::Red) + d(Channel::Green)) / 2;
      break;
  }
  // Only the low byte is kept: -1 becomes 255, a rest.
  return NoteEntry{static_cast<std::uint8_t>(note & 0xFF), static_cast<std::uint8_t>(ColourBrightness(c)),
                   static_cast<std::uint8_t>(dur)};
}

ScanResult LinearScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      const ScanHooks& hooks, int viewSize) {
  ScanSetup s;
  if (!beginScan(picture, settings, tracks, viewSize, s)) return {};
  const int total = s.count * static_cast<int>(s.active.size());
  // The position is not reset between tracks, so each track goes on where the one before it
  // stopped. With two tracks and step 1, the first reads the upper half of a 200 x 200 picture and
  // the second the lower half.
  int x = 0, y = 0, done = 0;
  for (ActiveTrack& t : s.active) {
    const Colour markColour = (t.number % 2 == 1) ? 0xFFFFFF : 0x808080;
    for (int j = 0; j < s.count; ++j) {
      mark(hooks, ScanMarker::Kind::XorPixel, x, y, 1, markColour);
      (*t.notes)[static_cast<std::size_t>(j)] = PixelEntry(picture.pixel(x, y), t.pitch, t.range);
      // A row yields its width divided by the step, rounded up: width 10 and step 3 visit x = 0,
      // 3, 6 and 9. The entry count rounds down, so y stays inside the scanned height for every
      // pixel read.
      if (x < s.width - s.step) {
        x += s.step;
      } else {
        x = 0;
        ++y;
        mark(hooks, ScanMarker::Kind::Repaint, 0, 0);
        if (hooks.progress) hooks.progress(done + j + 1, total);
      }
    }
    done += s.count;
  }
  // Progress is otherwise reported at row ends, so this call brings it to the total when the last
  // row is cut short.
  if (hooks.progress) hooks.progress(total, total);
  return {true, s.count};
}

ScanResult BandedScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      const ScanHooks& hooks, int viewSize) {
  ScanSetup s;
  if (!beginScan(picture, settings, tracks, viewSize, s)) return {};
  // A band is as many rows high as there are active tracks. A track's row within it comes from its
  // number, not from its place among the active ones: with tracks 1 and 3 active the band has 2
  // rows, and track 3 reads row t + 2.
  const int a = static_cast<int>(s.active.size());
  int x = 0, t = 0, i = 0;
  // Rows below the band or the picture read as black.
  for (; i < s.count && t < s.height; ++i) {
    mark(hooks, ScanMarker::Kind::XorVLine, x, t, a);
    for (ActiveTrack& tr : s.active)
      (*tr.notes)[static_cast<std::size_t>(i)] = PixelEntry(picture.pixel(x, t + tr.number - 1), tr.pitch, tr.range);
    if (x < s.width - s.step) {
      x += s.step;
    } else {
      x = 0;
      t += a;
      mark(hooks, ScanMarker::Kind::Repaint, 0, 0);
      if (hooks.progress) hooks.progress(i + 1, s.count);
    }
  }
  // Entries the walk could not reach are dropped rather than left as scanned notes.
  for (ActiveTrack& tr : s.active) tr.notes->resize(static_cast<std::size_t>(i));
  if (hooks.marker) {
    // The same walk again erases the band markers; then the band borders are drawn.
    int ex = 0, et = 0;
    // The steps must match the first walk exactly, because an XOR line disappears only when the
    // same line is drawn again.
    for (int k = 0; k < i && et < s.height; ++k) {
      mark(hooks, ScanMarker::Kind::XorVLine, ex, et, a);
      if (ex < s.width - s.step) {
        ex += s.step;
      } else {
        ex = 0;
        et += a;
      }
    }
    // Each border lies on the last row of its band: with three tracks, rows 2, 5, 8 and so on.
    for (int row = a - 1; row <= t; row += a) mark(hooks, ScanMarker::Kind::XorHLine, 0, row, kImageControlSize - 1);
    mark(hooks, ScanMarker::Kind::Repaint, 0, 0);
  }
  if (hooks.progress) hooks.progress(s.count, s.count);
  return {true, i};
}

ScanResult RandomScan(const Picture& picture, const CompositionSettings& settings, TTrackArray& tracks,
                      TonalithRandom& random, const ScanHooks& hooks, int viewSize) {
  ScanSetup s;
  if (!beginScan(picture, settings, tracks, viewSize, s)) return {};
  const int total = s.count * static_cast<int>(s.active.size());
  // Which pixels served already in this scan.
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height), 0);
  // The step may exceed the width; the minimum of 1 keeps the remainder below from dividing by
  // zero.
  const int repaintEvery = std::max(1, s.width / s.step);
  // The limit grows with the area: 200 x 200 pixels allow 64 x 40000 + 1024 = 2561024 misses in a
  // row.
  const long long missLimit = 64LL * static_cast<long long>(visited.size()) + 1024;
  int used = 0;
  for (ActiveTrack& t : s.active) {
    long long misses = 0;
    // j moves on only after a note is stored, so a miss repeats the same entry.
    for (int j = 0; j < s.count;) {
      // x is drawn before y, and misses use up numbers too; changing either changes the result for
      // a given seed.
      int x = static_cast<int>(random.next(static_cast<std::uint32_t>(s.width)));
      int y = static_cast<int>(random.next(static_cast<std::uint32_t>(s.height)));
      std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + static_cast<std::size_t>(x);
      if (visited[at]) {
        if (++misses < missLimit) continue;
        // The generator keeps missing the few free pixels: take the next free one in reading order.
        while (visited[at]) at = (at + 1) % visited.size();
        x = static_cast<int>(at % static_cast<std::size_t>(s.width));
        y = static_cast<int>(at / static_cast<std::size_t>(s.width));
      }
      misses = 0;
      visited[at] = 1;
      (*t.notes)[static_cast<std::size_t>(j)] = PixelEntry(picture.pixel(x, y), t.pitch, t.range);
      mark(hooks, ScanMarker::Kind::Visited, x, y);
      ++j;
      if (++used % repaintEvery == 0) {
        mark(hooks, ScanMarker::Kind::Repaint, 0, 0);
        if (hooks.progress) hooks.progress(used, total);
      }
    }
  }
  if (hooks.progress) hooks.progress(total, total);
  return {true, s.count};
}

}  // namespace zk::pic
