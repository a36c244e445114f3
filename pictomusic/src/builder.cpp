/*
 * Turns the scanned notes of the active tracks into MIDI events in the context's container and,
 * when an output path is set, writes them as a MIDI file. FindShortestTrack goes first: it filters
 * the notes to the scale in place and gives a length that BuildComposition can use for every
 * track. BuildComposition adds the headers, then walks each track entry by entry, while tieWalk
 * may silence later entries of the same array. A build uses up the notes and clears them at its
 * end, so another build needs a fresh scan.
 */
#include "zk/pictomusic/builder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "zk/midi/out_file.h"
#include "zk/midi/status.h"
#include "zk/pictomusic/convert.h"
#include "zk/ui/messages.h"

namespace zk::pic {

namespace {

namespace status = midi::status;
namespace meta = midi::meta;
namespace controller = midi::controller;

using midi::TController;
using midi::TMeta_Text_Event;
using midi::TNote_Off;
using midi::TNote_On;
using midi::TPatch;

constexpr std::int32_t kMaxDuration = 32767;

// Limits a value to the 0..127 a MIDI data byte can hold; a patch index of -1 (no selection)
// becomes program 0.
std::uint8_t byteOf(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 127)); }

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool readSingleInt(const std::string& text, int& out) {
  try {
    out = ParseMapInt(trimmed(text));
    return true;
  } catch (const ConversionError&) { return false; }
}

// A pan or modulation curve: one number for every note, or a list of 101 places.
struct Curve {
  bool enabled = false;
  bool single = false;
  int value = 0;
  std::array<int, kMapPlaces> list{};

  // Empty text leaves the curve disabled. One bad token discards the whole list: "10 x" with
  // fallback 64 gives 64 at every place, whereas "10 20" gives 10, 20 and then -1 for the places
  // without a value.
  Curve(const std::string& text, int fallback) {
    const std::string t = trimmed(text);
    enabled = !t.empty();
    try {
      list = ParseIntMap(t);
    } catch (const ConversionError&) {
      int v = fallback;
      readSingleInt(t, v);
      list.fill(v);
    }
    single = readSingleInt(t, value);
  }
  // -1: the list holds no value at this place.
  int at(std::size_t place) const {
    if (single) return std::clamp(value, 0, 127);
    const int v = list[std::min<std::size_t>(place, kMapPlaces - 1)];
    return v == -1 ? -1 : std::clamp(v, 0, 127);
  }
};

std::string baseName(const std::string& path) {
  std::size_t start = path.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path.substr(start);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

void progress(BuildContext& ctx, const std::string& text) {
  if (ctx.progress) ctx.progress(text);
}

// Tie walk of modes 1..8 from entry j; returns the new duration.
std::int32_t tieWalk(TNoteArray& notes, std::size_t j, std::size_t length, int mode, int note, std::int32_t d,
                     std::int32_t baseJ) {
  // Duration from the pitch, with an integer division first: note 60 with base 8 gives 60 / 8 = 7,
  // then 60 * 7 / 100 = 4.2, rounded to 4.
  const auto pitchDuration = [&]() -> std::int32_t {
    const std::int32_t g = note;
    const std::int32_t q = baseJ > 0 ? g / baseJ : 0;
    return static_cast<std::int32_t>(RoundHalfEven(static_cast<double>(g) * q / 100.0));
  };
  if (mode == 5 || mode == 6) {
    // Hold the note over the following entries (mode 5 also over rests, mode 6 up to the first
    // rest) until the same note recurs; the entries it passes keep sounding.
    for (std::size_t i = j + 1; i + 1 < length; ++i) {
      const int n = notes[i].note;
      if (n == note || (mode == 6 && n == kRest)) break;
      d = std::min<std::int32_t>(d + baseJ, kMaxDuration);
    }
    return d;
  }
  // The walk starts at entry j itself, so the note counts as its own first match. For three equal
  // notes of base 8 followed by a different note, mode 1 gives 8 + 3 * 8 = 32 and mode 2 gives 8 +
  // 8 + 4 + 2 = 22.
  std::int32_t k = 0;
  for (std::size_t i = j; i + 1 < length; ++i) {
    const int n = notes[i].note;
    const bool same = n == note;
    const bool holds = (mode == 3 || mode == 4) ? (same || n == kRest) : same;
    if (!holds) break;
    ++k;
    switch (mode) {
      case 1:
      case 3: d += baseJ; break;
      case 2:
      case 4: d += baseJ / k; break;
      case 7: d = std::max<std::int32_t>(1, pitchDuration()); break;
      case 8: d += pitchDuration(); break;
      default: break;
    }
    d = std::min(d, kMaxDuration);
    // Matched entries become rests so that BuildComposition does not sound them again. This
    // includes entry j, whose note the caller has already copied.
    notes[i].note = kRest;
  }
  return d;
}

}  // namespace

std::string_view TieModeText(int mode) {
  static constexpr std::string_view kTexts[] = {
      "No Tie",
      "Add adjacent same-value notes together equally",
      "Diminish the lengths for each same-value note added",
      "Add adjacent same-value notes and rests together",
      "Diminish the lengths for each same-value note and rest added",
      "Add the durations of notes and rests until the same note is found again",
      "Add the durations of notes until the same note is found again",
      "The duration of the note is dependent on the pitch of the note",
      "The duration of the note is dependent on the pitch of the note (adjacent same-value notes: cumulative)",
  };
  return (mode >= 0 && mode <= 8) ? kTexts[mode] : std::string_view{};
}

std::string FormatCreatedStamp(std::time_t t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d %02d %s %04d", tm.tm_hour, tm.tm_min, tm.tm_mday,
                kMonths[std::clamp(tm.tm_mon, 0, 11)], tm.tm_year + 1900);
  return buf;
}

// Tracks and channels share their numbers, so an inactive track leaves a channel free for track
// 10. With all 16 active the user gets a message and channel 10 stays in use.
int FirstFreeTrack(const CompositionSettings& settings) {
  for (int n = 1; n <= kTrackCount; ++n)
    if (!settings.track(n).active) return n;
  ui::information("Warning", "No open track is available.  Track 10 will remain Track 10");
  return 10;
}

void AddTrackHeader(BuildContext& ctx, int channel, int n, int program) {
  const TrackRow& row = ctx.settings.track(n);
  auto& c = ctx.container;
  const auto ch = static_cast<std::uint8_t>(channel);
  // MIDI applies a bank select at the next program change, so the bank is added ahead of the
  // TPatch event.
  c.AddEventBefore(std::make_unique<TController>(0, 0, ch, byteOf(ctx.settings.bankCtrl), byteOf(row.bank)));
  if (row.reverb > 0)
    c.AddEventBefore(std::make_unique<TController>(0, 0, ch, controller::kReverb, byteOf(row.reverb)));
  if (row.chorus > 0)
    c.AddEventBefore(std::make_unique<TController>(0, 0, ch, controller::kChorus, byteOf(row.chorus)));
  c.AddEventBefore(std::make_unique<TPatch>(0, -1, ch, status::kProgramChange, byteOf(program), 0));
  // The program number goes in its place; the instrument name is taken literally.
  const std::string instrument =
      "Track/Patch/Name - " + std::to_string(channel) + " " + std::to_string(program) + " " + row.patchName;
  c.AddEventBefore(std::make_unique<TMeta_Text_Event>(0, ch, meta::kInstrumentName, instrument));
  c.AddEventBefore(std::make_unique<TMeta_Text_Event>(0, ch, meta::kTrackName, row.patchName));
}

// Besides measuring, this replaces the notes of each active track with their filtered form;
// without it, notes outside the scale would reach the build. With no active track the result is 0.
int FindShortestTrack(BuildContext& ctx) {
  progress(ctx, "Finding the shortest track...");
  int length = -1;
  for (int n = 1; n <= kTrackCount; ++n) {
    if (!ctx.settings.track(n).active) continue;
    TNoteArray& notes = ctx.tracks[static_cast<std::size_t>(n - 1)].notes;
    notes = FilterNotesToScale(notes, ctx.scaleNotes);
    progress(ctx, "Found it!");
    const int count = static_cast<int>(std::min<std::size_t>(notes.size(), 65535));
    length = length < 0 ? count : std::min(length, count);
  }
  if (length < 0) length = 0;
  return length;
}

// A track with fewer than length entries simply ends sooner. Unreadable expression, duration or
// rhythm text throws ConversionError out of here, at a point where headers are already in the
// container but no file is written and no notes are cleared.
void BuildComposition(BuildContext& ctx, int length) {
  const CompositionSettings& s = ctx.settings;
  auto& c = ctx.container;
  // Divisor for VelocityScale: with velocities 40..100 and brightness 128, 256 gives 40 + 60 * 128
  // / 256 = 70, while the boosted 128 gives 100.
  const int dynamics = s.boostDynamics ? 128 : 256;
  const int track10Channel = s.track10Percussion ? 10 : FirstFreeTrack(s);
  const auto channelOf = [&](int n) { return n == 10 ? track10Channel : n; };

  c.SetTempo(static_cast<std::int16_t>(std::clamp(s.tempo, 1, 1000)));
  c.SetTimeSignature(static_cast<std::uint8_t>(std::clamp(s.timeBeats, 1, 13)),
                     static_cast<std::uint8_t>(std::clamp(s.timeValue, 0, 5)));
  const KeySignature ks = KeySignatureOf(KeyName(s.key), s.scaleName);
  c.SetKeySignature(ks.sharpsOrFlats, ks.minor);
  progress(ctx, "Generating headers...");

  for (int n = 1; n <= kTrackCount; ++n)
    if (s.track(n).active) AddTrackHeader(ctx, channelOf(n), n, s.track(n).patchIndex);

  const std::string composer = s.composer.empty() ? "Anonymous" : s.composer;
  const std::string copyrightName = !s.copyrightName.empty() ? s.copyrightName : composer;
  const std::string stamp = ctx.createdStamp.empty() ? FormatCreatedStamp(std::time(nullptr)) : ctx.createdStamp;
  c.AddEventBefore(
      std::make_unique<TMeta_Text_Event>(0, 1, 1, baseName(s.midiFile) + " created by " + composer + " with Tonalith"));
  c.AddEventBefore(
      std::make_unique<TMeta_Text_Event>(0, 1, 2, std::string("\xA9 ") + s.copyrightYear + " " + copyrightName));
  c.AddEventBefore(std::make_unique<TMeta_Text_Event>(0, 1, 1, "Created: " + stamp));
  c.AddEventBefore(std::make_unique<TMeta_Text_Event>(0, 1, 3, s.projectSection));

  const std::size_t L = static_cast<std::size_t>(std::max(length, 0));
  // Entries per place of the 101-place lists: L = 1000 gives 1100 / 101 = 10, so entry 999 reads
  // place 99. The index never passes 100.
  const std::size_t listStep = std::max<std::size_t>(1, (L + 100) / 101);  // ceil(L / 101)

  for (int n = 1; n <= kTrackCount; ++n) {
    const TrackRow& row = s.track(n);
    if (!row.active) continue;
    const auto ch = static_cast<std::uint8_t>(channelOf(n));
    TNoteArray& notes = ctx.tracks[static_cast<std::size_t>(n - 1)].notes;
    const std::size_t count = std::min(L, notes.size());

    // Values taken as already in force, so a curve that starts at pan 64 or modulation 0 sends no
    // controller until it changes.
    int lastPan = 64, lastMod = 0;
    std::int64_t time = 0;
    std::int32_t d = 0;
    const Curve pan(row.pan, 64), mod(row.mod, 0);
    const TVelocity durationMap = ParseDurationMap(row.dMap);
    const TVelocity rhythmMap = ParseRhythmMap(row.rMap);
    const bool hasExpression = !trimmed(row.eMap).empty();
    const std::vector<double> expression = hasExpression ? ParseFloatMap(row.eMap) : std::vector<double>{};
    const int tie = std::clamp(row.tie, 0, 8);

    for (std::size_t j = 0; j < count; ++j) {
      if (j % 100 == 0) progress(ctx, "Track :" + std::to_string(n) + " " + std::to_string(j) + " notes so far...");
      // A copy, because tieWalk overwrites this entry with a rest.
      const NoteEntry entry = notes[j];
      const int note = entry.note;
      int velocity = row.maxVel;
      if (row.minVel != row.maxVel && row.maxVel != 0)
        velocity = VelocityScale(byteOf(row.minVel), byteOf(row.maxVel), entry.velocity, dynamics);

      switch (row.placement) {
        // d still holds the previous entry's final duration, after ties and maps; it is 0 for the
        // first entry.
        case Placement::Consecutive: time += d; break;
        case Placement::Ticks4: time = 4 * static_cast<std::int64_t>(j); break;
        case Placement::Ticks8: time = 8 * static_cast<std::int64_t>(j); break;
        case Placement::Ticks16: time = 16 * static_cast<std::int64_t>(j); break;
      }

      // Set before the rest check below, so rests also take up time in consecutive placement and
      // use a random draw when the duration is negative.
      if (row.duration < 0)
        d = static_cast<std::int32_t>(ctx.random.next(static_cast<std::uint32_t>(-row.duration))) + 1;
      else if (row.duration > 0) d = row.duration;
      else d = entry.duration;
      const std::int32_t baseJ = d;

      if (note == kRest) continue;

      if (tie >= 1) d = tieWalk(notes, j, count, tie, note, d, baseJ);

      double e = -1;
      // A list shorter than the track holds its last value to the end, unlike pan and modulation,
      // where a missing place sends nothing.
      if (hasExpression && !expression.empty()) e = expression[std::min(j / listStep, expression.size() - 1)];

      // Boosted dynamics can exceed the MIDI range: 40 + 60 * 255 / 128 rounds to 160, which falls
      // back to maxVel, here 100.
      if (velocity > 127) velocity = row.maxVel;

      if (!durationMap.empty()) {
        const std::size_t md = durationMap.size();
        // The map is stretched over the track: 100 entries and 3 digits give a stride of 33, so
        // entries 0..32 use the first digit, and entry 99, which would reach index 3, uses the
        // last.
        const std::size_t stride = std::max<std::size_t>(1, count / md);
        const std::int32_t f = durationMap[std::min(j / stride, md - 1)];
        const std::int32_t product = f * d;
        // A digit 0 leaves the duration as it is.
        if (product > 0) d = std::min(product, kMaxDuration);
      }
      // Unlike the duration map, this one repeats from its start and replaces the duration, ties
      // included; a 0 in it keeps the length worked out so far.
      if (!rhythmMap.empty() && row.duration == 0) {
        const std::int32_t r = rhythmMap[j % rhythmMap.size()];
        if (r > 0) d = r;
      }
      d = std::clamp<std::int32_t>(d, 0, kMaxDuration);

      // time is summed in 64 bits and cut here, leaving room for t + d in 32 bits.
      const std::int32_t t = static_cast<std::int32_t>(std::min<std::int64_t>(time, INT32_MAX - kMaxDuration));
      const std::size_t place = j / listStep;
      if (mod.enabled) {
        const int v = mod.at(place);
        if (v >= 0 && v != lastMod) {
          c.AddEvent(std::make_unique<TController>(t, -1, ch, controller::kModulation, static_cast<std::uint8_t>(v)));
          lastMod = v;
        }
      }
      if (pan.enabled) {
        const int v = pan.at(place);
        if (v >= 0 && v != lastPan) {
          c.AddEvent(std::make_unique<TController>(t, -1, ch, controller::kPan, static_cast<std::uint8_t>(v)));
          lastPan = v;
        }
      }
      // -1 marks no expression value. The inner clamp precedes the cast because converting a
      // double too large for int is undefined; 0.5 gives 63. Unlike pan and modulation, the
      // controller is sent even when unchanged.
      if (e > -1) {
        const int v = std::clamp(static_cast<int>(std::clamp(e, -1.0, 2.0) * 127), 0, 127);
        c.AddEvent(std::make_unique<TController>(t, -1, ch, controller::kExpression, static_cast<std::uint8_t>(v)));
      }
      c.AddEvent(
          std::make_unique<TNote_On>(t, d, ch, status::kNoteOn, static_cast<std::uint8_t>(note), byteOf(velocity)));
      c.AddEvent(std::make_unique<TNote_Off>(t + d, 0, ch, status::kNoteOff, static_cast<std::uint8_t>(note), 0));
    }
  }

  for (int n = 1; n <= kTrackCount; ++n)
    if (s.track(n).active) ctx.tracks[static_cast<std::size_t>(n - 1)].notes.clear();

  progress(ctx, "Saving work...");
  if (!ctx.outputPath.empty()) {
    midi::TMIDI_Out_File out(ctx.outputPath);
    out.WriteSong(c);
    out.Close();
  }
}

}  // namespace zk::pic
