#pragma once
// Conversions between a file's tracks and host events, and the off-line render of a Standard MIDI
// File through a chain of filters.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zk/mfx/mfx.h"
#include "zk/mfxhost/services.h"
#include "zk/mfxhost/smf.h"
#include "zk/mfxhost/transport.h"

namespace zk::mfxhost {

// Splits a track into host events (notes paired into one event with a duration; a note without its
// note-off lasts to the end of the track) and the rest (meta, system-exclusive, note-offs without a
// note), which passes by the filters unchanged.
void splitTrack(const SmfTrack& track, std::uint8_t port, EventList& events, SmfTrack& rest);

// Builds a track from host events (in any order; kept stable at equal times) and the passed-by
// events, every event at its own tick. At one tick: note-offs first, then the passed-by events and
// host events in the input's order (each passed-by event after as many host events of its tick as
// preceded it in the input, see SmfTrack::hostsBefore).
// Events before tick 0 are moved to 0; kinds that are not channel messages are dropped. A note
// still sounding at noteEnd ends there.
void mergeTrack(EventList& events, const SmfTrack& rest, SmfTrack& out, std::int64_t noteEnd = INT64_MAX);

// A short message (status | data1 << 8 | data2 << 16) of a non-note host event; 0 for unknown kinds.
std::uint32_t shortMessageOf(const mfx::MfxEvent& e);
// A host event from a short message: true for note-on (with duration 0), aftertouch, controller,
// program change, channel aftertouch and pitch wheel.
bool eventOfShortMessage(std::uint32_t msg, mfx::MfxEvent& e);

// The track properties a sequencer sends on the track's channel when playback starts.
struct TrackSetup {
  std::int32_t channel = -1;  // 0-15, -1 none
  std::int32_t bank = -1;
  std::int32_t bankSelectMethod = 0;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
};
// Bank-select methods: how a bank travels before the program change.
enum BankSelectMethod : std::int32_t {
  kBankControllers0And32 = 0,  // controller 0 = bank / 128, controller 32 = bank % 128
  kBankController0 = 1,        // controller 0 = bank (at most 127)
  kBankController32 = 2,       // controller 32 = bank (at most 127)
  kBankNone = 3,               // the program change alone
};
// The highest bank a method can send (a higher one is sent as this).
std::int32_t maxBankOf(std::int32_t bankSelectMethod);
// The short messages, in order: bank select (only with a patch), program change, volume (controller
// 7), pan (controller 10); each only when set (not -1); none without a channel.
std::vector<std::uint32_t> setupMessages(const TrackSetup& setup);

// What one track sends besides its events, and whether it sounds.
struct TrackOutput {
  std::vector<std::uint32_t> setup;  // sent at the start (kept for a silent track)
  bool audible = true;               // false: muted, or another track is soloed
};

struct RenderOptions {
  int sliceMs = 100;
  double tempoBpm = 0.0;  // > 0: one tempo for the whole song in place of the file's tempo map
  ServiceSet services{true, true, true, true};
  // The tracks (from 0) the chain sits on; empty: every track that holds channel events, in a song
  // without any its empty tracks (a song of metas alone fails).
  std::vector<std::size_t> tracks = {};
  // The song's end when later than the end of its longest track (a song length set apart from them).
  std::int32_t endTick = 0;
  // The same in bars of the song's meter (0: none).
  std::uint32_t bars = 0;
  // Per track (from 0; missing: the default): its setup at tick 0, and for a silent track only its
  // meta events and setup are kept (its filters are still called).
  std::vector<TrackOutput> output = {};
};

// Whether a track holds channel events (not metas or system-exclusive alone).
bool holdsChannelEvents(const SmfTrack& track);
// The song's end: the end of its longest track, or atLeast when later.
std::int32_t songEndOf(const SmfFile& in, std::int32_t atLeast = 0);

// Makes the chain for one track of the input (tracks counted from 0).
using ChainMaker = std::function<bool(std::size_t track, FilterChain& chain, std::string& error)>;

// Renders the chosen tracks of `in` (options.tracks) each through its own chain, off line, slice by
// slice from tick 0 to the end of the song, the last slice ending there; the other tracks are copied
// as they are. The result keeps the format and division of the input. A filter that refuses Connect
// fails the render, naming it.
bool renderSmf(const SmfFile& in, const ChainMaker& makeChain, const RenderOptions& options, SmfFile& out,
               std::string& error);

// The same through chains that exist and are connected already (the ones that play): chains[t] is
// track t's, a null one (or none) copies the track as it is. options.tracks is not used. Filters
// whose Connect failed are passed over, as in playback.
bool renderSmfThrough(const SmfFile& in, const std::vector<FilterChain*>& chains, const RenderOptions& options,
                      SmfFile& out, std::string& error);

}  // namespace zk::mfxhost
