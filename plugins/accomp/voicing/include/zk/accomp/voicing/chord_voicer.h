#pragma once
// The voicing engine's state: held keys, the voices (strings) of one guitar voicing, the separate
// bass, the previous voicing and the single-key shapes, with the small operations on voice lists.
// Options are read from the parameter set each time they are needed.
#include <array>
#include <cstdint>
#include <span>

#include "zk/accomp/voicing/note_name.h"
#include "zk/accomp/core/param_ids.h"

namespace zk::accomp {

class CParamSet;
class Chord;
struct ChordType;

// What the shape analysis found in a group of close voices. Voice indexes are absolute.
struct VoicingShape {
  std::int16_t shape = 0;  // 0 none, 1..7
  std::int32_t chordClass = 0;
  std::int16_t kind = 0;
  std::int16_t rootVoice = -1;
  std::int16_t thirdVoice = -1;
  std::int16_t fifthVoice = -1;
  std::int16_t seventhVoice = -1;
  std::int16_t start = 0;
  std::int16_t intervals[3] = {};
};

// Layer notes reported by the chord recognition.
struct LayerNotes {
  std::int16_t low = -1;
  std::int16_t high = -1;
  std::int16_t innerCount = 0;
};

// The outcome of recognising a chord type from keys.
struct RowMatch {
  std::int16_t row = -1;
  std::int16_t templ = -1;
  std::int16_t offset = 0;
  std::int32_t distance = 0;
};

// What the voicer asks of its performer: how many strings the performer's 'string' keys occupy
// for a voicing of voiceCount voices caused by key.
class VoicerPerformer {
 public:
  virtual ~VoicerPerformer() = default;
  virtual std::int16_t StringOffset(std::int16_t voiceCount, std::int16_t key) = 0;
};

struct HeldKey {
  std::int16_t note = 0;
  std::int16_t voiceIndex = -1;  // voice playing it
  std::int16_t ignored = 0;      // 1: not to be voiced
  std::int16_t held = 0;         // 1: key down
  std::int16_t released = 0;     // let go while the chord hold keeps it (the performer's)
  std::int16_t state = 0;        // 1 newly pressed, 2 taken by a run, 0 done
  std::int16_t repeats = 0;      // extra presses while held (the performer's)
};

struct VoiceRecord {
  std::int16_t note = -1;          // -1: string not used
  std::int16_t previousNote = -1;  // what the string sounded before its key was released
  std::int16_t source = 0;         // 1 from a key; -1 or 0 added by the engine (0 never moves)
  std::int16_t keyIndex = -1;
  std::int16_t bend = 0;           // note minus the key it came from
  std::int16_t link = -1;          // index of this voice in the previous voicing
  std::int16_t bassMark = 0;       // 1 separate bass voice; 2 given by the caller or split off
  std::int16_t soundingSlot = -1;  // the performer's note record for this string
};

class ChordVoicer {
 public:
  static constexpr int kMaxKeys = 27;
  static constexpr int kMaxVoices = 27;
  static constexpr int kMaxInsertVoices = 26;  // lists take inserts up to this count
  static constexpr int kMaxInnerNotes = 14;
  static constexpr int kMaxShapeNotes = 26;
  static constexpr int kMaxLastNotes = 26;
  static constexpr int kMaxParamShapeNotes = 6;

  ChordVoicer() { Clear(); }

  void SetParamSet(CParamSet* set) { params = set; }
  void SetPerformer(VoicerPerformer* p) { performer = p; }

  void Clear();
  // Every field but params (performer included).
  void CopyVoicing(const ChordVoicer& other);
  void SetBassTarget(std::int16_t note, std::int16_t offset) {
    bassTarget = note;
    bassOffset = offset;
  }
  void ClearLastVoicing() {
    previousTop = -1;
    lastCount = 0;
    lastBass = -1;
  }
  // The voices high to low, at most notes.size() of them; count is the number copied. Root and
  // bass are spelled from rootNote and bassNote (-1: no note).
  void GetVoicing(std::span<std::int16_t> notes, std::int16_t& count, NoteName& root, NoteName& bass) const;
  // The second shape with parameter 171 on, else the refreshed single-key shape; at most
  // notes.size() notes.
  void GetSingleKeyShape(std::span<std::int16_t> notes, std::int16_t& count);
  // The shape under edit becomes the single-key shape, then the refresh runs as if invalid.
  void CommitShape();
  // Reloads the single-key shape from parameters 849..855 when they differ from it.
  void RefreshAltShape();

  // A parameter's value (its registered default without a parameter set) and its state.
  std::int32_t Param(std::int32_t id) const;
  std::int32_t ParamState(std::int32_t id) const;
  std::int16_t StringOffsetFor(std::int16_t voiceCount, std::int16_t key) const;

  std::int32_t Floor() const;
  std::int32_t SpanFloor() const;
  std::int32_t EffectiveFloor() const;
  std::int16_t MaxStringsForTop(std::int32_t top) const;
  std::int32_t BassRangeTop() const;
  bool IsLowEnough(std::int32_t note) const;
  static std::int16_t OctaveBelow(std::int32_t note, std::int32_t limit);
  static void FoldVoice(VoiceRecord& voice, std::int32_t limit);
  std::int16_t LowerOctave(std::int32_t note, std::int32_t limit) const;

  // Voice lists: records high to low, the first count valid; list.size() is the capacity.
  // Inserts note + offset; false (and index -1, or unchanged when the pitch is present) when refused.
  bool InsertVoice(std::int16_t note, std::int16_t offset, bool force, std::span<VoiceRecord> list, std::int16_t& count,
                   bool relink, std::int16_t* index = nullptr);
  static void RemoveVoice(std::int32_t index, std::span<VoiceRecord> list, std::int16_t& count);
  // True when the move was refused.
  bool MoveVoice(std::int32_t index, std::int16_t semitones, std::span<VoiceRecord> list, std::int16_t& count) const;
  static bool RemoveDuplicates(std::span<VoiceRecord> list, std::int16_t& count, VoiceRecord& removed);

  // ---- voicing a chord value around its melodic position
  // Voices the chord (direction +1 up, -1 down, 0 none; target top note or -1) and writes the
  // result back into it, this voicer's state included.
  void VoiceChord(Chord& chord, std::int16_t direction, std::int16_t target);
  // The template of a table chord whose top note lands nearest the target; its top note.
  std::int16_t ChooseTemplate(std::int16_t row, std::int16_t rootPc, std::int16_t direction, std::int16_t target,
                              std::int16_t& templ) const;
  // The separate bass note (or -1); rootInBass tells that the root was copied into the bass.
  std::int16_t ChooseBassNote(Chord& chord, std::int16_t top, bool& rootInBass) const;
  void WriteBack(Chord& chord, std::int16_t rootPc, std::int16_t bass, bool rootInBass, std::int32_t rootAccidental,
                 std::int32_t bassAccidental);
  bool IsAcceptable(const Chord& chord) const;

  // ---- the voicing run
  // Voices the held keys (mode -1: parameter 84). True when the performer should strum again.
  bool Voice(std::int16_t key, std::int16_t mode, std::int16_t modeArg, std::int16_t bass, std::int16_t rootPc);
  // Gives a new key to a free string (legato); used lists the sounding strings by voice index.
  void AssignKey(std::int16_t keyIndex, std::int16_t string, std::span<const std::int16_t> used);

  // ---- keyboard recognition and keyboard voicings
  // mode 6: root on top, else root at the bottom. With chooseTemplate the row test also picks the
  // template nearest the previous top note (direction as for TemplateVoicing).
  bool MatchChordType(std::span<VoiceRecord> list, std::int16_t& count, std::int16_t mode, bool chooseTemplate,
                      std::int16_t direction, RowMatch& match, LayerNotes& layer) const;
  bool TemplateVoicing(std::int16_t mode, std::int16_t direction);
  bool JazzVoicing();

  // ---- shapes
  VoicingShape AnalyzeShape(std::span<VoiceRecord> list, std::int16_t& start, std::int16_t count) const;
  std::int16_t ShapeAt(std::int16_t start) const;
  void CloseIntoWindow();

  // ---- opening rules and degree options (mode = chord source)
  bool OpeningRules(std::int16_t mode);
  bool DegreeOptions(std::int16_t mode);
  // Replaces the first voice below the top with source's pitch class by the degree (see source).
  bool PlaceDegree(std::int16_t sourceNote, const VoiceRecord& degree, bool atOrBelow);

  // The voicer's own lists.
  std::span<VoiceRecord> VoiceList() { return {voices.data(), voices.size()}; }
  std::int16_t TopVoice() const { return voiceCount > 0 ? voices[0].note : std::int16_t(-1); }
  // Bounded appends: false when the list is full.
  bool AddKey(std::int16_t note, std::int16_t state = 0);
  bool AddInnerNote(std::int16_t note);
  bool AddShapeNote(std::int16_t note);
  // lastNotes = the voices (at most 26).
  void StoreLastNotes();
  void SortKeys();
  static void SortVoices(std::span<VoiceRecord> list, std::int16_t count);

  // ---- state (int16 unless said)
  std::int16_t sounding = 0;
  std::int16_t stringPlayed = 0;
  std::int16_t altChordUsed = 0;
  std::int16_t alteredChord = 0;
  std::int16_t droppedVoices = 0;
  std::int16_t rootNote = -1;
  std::int16_t bassNote = -1;
  std::int16_t topNote = -1;
  std::int16_t rootPitchClass = -1;
  std::int16_t layerLow = -1;
  std::int16_t layerHigh = -1;
  std::int16_t innerCount = 0;
  std::array<std::int16_t, kMaxInnerNotes> innerNotes{};
  std::int16_t voicingChanged = 0;
  std::array<HeldKey, kMaxKeys> keys{};
  std::int16_t previousTop = -1;
  std::array<VoiceRecord, kMaxVoices> voices{};
  std::int16_t voiceCount = 0;
  std::int16_t bassTarget = -1;
  std::int16_t pendingRuns = 0;
  std::int16_t firstRun = 1;
  std::int16_t reserved = 0;
  std::int16_t stringOffset = 0;
  std::int16_t doublingApplied = 0;
  std::int16_t bassVoiceFirst = -1;
  std::int16_t bassVoiceLast = -1;
  std::int16_t runCount = 0;
  std::int16_t keyCount = 0;
  std::int16_t melodyMode = 0;
  std::int16_t dropOctave = 0;
  std::int16_t shapeCount = 1;
  std::array<std::int16_t, kMaxShapeNotes> shapeNotes{};
  std::int16_t shape2Count = 1;
  std::array<std::int16_t, kMaxShapeNotes> shape2Notes{};
  std::int16_t melodyTranspose = -24;
  CParamSet* params = nullptr;
  VoicerPerformer* performer = nullptr;
  std::int16_t rangeTop = -1;
  VoiceRecord removedDuplicate{};
  std::int16_t duplicateRemoved = 0;
  std::int16_t bassOffset = 0;
  std::array<std::int16_t, kMaxShapeNotes> altShape{};
  std::int16_t altShapeCount = 1;
  std::int16_t altShapeValid = 1;
  std::array<std::int16_t, kMaxLastNotes> lastNotes{};
  std::int16_t lastCount = 0;
  std::int16_t lastBass = -1;

 private:
  void CoreRun(std::int16_t key, std::int16_t mode, std::int16_t modeArg, std::int16_t bass);
  void Reallocate();
  void VoiceUserChord(Chord& chord, std::int16_t direction, std::int16_t target);
  void VoiceTableChord(Chord& chord, std::int16_t direction, std::int16_t target, bool mayRestart);
  void VoiceTemplateAt(Chord& chord, std::int16_t templ, std::int16_t top, std::int16_t previous,
                       std::int32_t rootAccidental, std::int32_t bassAccidental);
  void StoreChordNotes(Chord& chord);
  bool RotateUp();
  bool RotateDown();
};

// Chord kind code (flag off) or chord type row (flag on) of one to three keys, high to low;
// 24 / -1 for any other count.
std::int16_t KeyPatternCode(std::int16_t count, std::span<const VoiceRecord> keys, bool rowCode);

// One row test of the recognition: the keys list[lo..hi] (ascending from hi) above root.
struct RowSearch {
  const ChordVoicer* voicer = nullptr;
  std::span<const VoiceRecord> list;
  int lo = 0;
  int hi = -1;
  std::int32_t root = 0;
  bool strict = true;
  std::int16_t direction = 0;
  bool anyPassed = false;
  bool chosen = false;
  RowMatch best;
};
bool MatchRowIntervals(RowSearch& search, int row);
bool ChooseRowTemplate(RowSearch& search, int row);

// The jazz voicings of a chord on C by chord kind: ascending notes, each list ended by 0.
inline constexpr int kJazzRows = 19;
using JazzVoicingRow = std::array<std::array<std::int16_t, 7>, 7>;
extern const std::array<JazzVoicingRow, kJazzRows> JazzVoicingTable;

}  // namespace zk::accomp
