/*
 * Turns held keys into sounding voices, either by a full rebuild or by handing new keys to silent
 * strings. Voice picks the path: CoreRun builds the list from scratch and records the bass
 * strings, and Reallocate later relies on those records to place keys in the existing chord. The
 * list runs from the highest note at index 0 to the lowest. For a voice with a key, bend is the
 * distance from that key to the sounding note, so the octave moves change note and bend together.
 */
#include <algorithm>

#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/voicing_rules.h"
#include "zk/accomp/voicing/voicing_sort.h"

namespace zk::accomp {
namespace {

// C++ keeps the dividend's sign in a remainder, so the second modulo brings negatives into 0 to
// 11: -1 gives 11.
int Pc(int note) { return ((note % 12) + 12) % 12; }

// Pairs a waiting key's pitch, the sort value, with its index in keys.
struct KeyRef {
  std::int16_t note;
  std::int16_t key;
};
// Here voice is an index into voices and link is the sort value: a rank at first, a pitch when
// Reallocate renews the links.
struct StringRef {
  std::int16_t link;
  std::int16_t voice;
};

}  // namespace

// Returns true after a rebuild, and false after a reallocation or when a lone earlier note is
// merely joined by others.
bool ChordVoicer::Voice(std::int16_t key, std::int16_t mode, std::int16_t modeArg, std::int16_t bass,
                        std::int16_t rootPc) {
  if (mode == -1) mode = static_cast<std::int16_t>(Param(kParamChordSource));
  bassNote = bass;
  rootPitchClass = rootPc;
  altChordUsed = 0;
  // The flag is cleared before the call to itself, so the recursion goes one level deep, and
  // pendingRuns at 0 forces that inner call into a rebuild.
  if (firstRun != 0) {
    firstRun = 0;
    pendingRuns = 0;
    runCount = 0;
    Voice(key, mode, modeArg, bass, rootPc);
    sounding = 0;
    return true;
  }
  // Reallocation needs pending runs, a runCount that has caught up with them, legato on and a mode
  // outside this list. With pendingRuns 4 and runCount 3 the chord is still rebuilt; at 4 it is
  // not.
  const bool full = pendingRuns == 0 || runCount < pendingRuns || Param(kParamLegato) == 0 || In(mode, {0, 2, 3, 5, 6});
  bool result = false;
  if (!full) {
    Reallocate();
  } else {
    CoreRun(key, mode, modeArg, bass);
    result = true;
    const int n = std::clamp<int>(voiceCount, 0, kMaxVoices);
    // Equal counts open the note-by-note comparison, but a single voice counts as changed even
    // when it repeats its note.
    bool unchanged = n == lastCount && n != 1;
    for (int i = 0; unchanged && i < n; ++i)
      unchanged = voices[static_cast<std::size_t>(i)].note == lastNotes[static_cast<std::size_t>(i)];
    // A lone note that grows into a chord counts as unchanged if it is among the new voices: 60
    // followed by 67, 64, 60 matches at the third. StoreLastNotes is then skipped.
    if (!unchanged && lastCount == 1 && n > 1) {
      for (int i = 0; i < n && !unchanged; ++i) unchanged = voices[static_cast<std::size_t>(i)].note == lastNotes[0];
      if (unchanged) result = false;
    }
    if (!unchanged) {
      stringPlayed = 0;
      const std::int16_t r =
          rootNote != -1 ? rootNote : (n > 0 ? voices[static_cast<std::size_t>(n - 1)].note : std::int16_t(-1));
      // The bass is compared by pitch class, so 43 and 55 count as the same. Storing -1 for fewer
      // than three voices makes the next changed chord set voicingChanged whatever its bass.
      if (lastBass == -1 || r == -1 || Pc(lastBass) != Pc(r) || n == 1) voicingChanged = 1;
      lastBass = n < 3 ? std::int16_t(-1) : r;
      StoreLastNotes();
    }
  }
  // Keys the run marked with 2 become old here, so the next run can tell newly changed keys from
  // held ones.
  const int k = std::clamp<int>(keyCount, 0, kMaxKeys);
  for (int i = 0; i < k; ++i)
    if (keys[static_cast<std::size_t>(i)].state == 2) keys[static_cast<std::size_t>(i)].state = 0;
  return result;
}

// The order of steps matters: notes are chosen and trimmed first, the bass goes in after that, and
// keys learn their voice index only near the end, because inserts and removals shift the indexes.
// c is a given bass note, or -1 for none.
void ChordVoicer::CoreRun(std::int16_t key, std::int16_t m, std::int16_t modeArg, std::int16_t c) {
  // 1.
  pendingRuns = runCount = 0;
  bassVoiceFirst = bassVoiceLast = -1;
  rootNote = -1;
  // 2.
  const int kc = std::clamp<int>(keyCount, 0, kMaxKeys);
  int k = 0;
  for (int i = 0; i < kc; ++i) {
    HeldKey& h = keys[static_cast<std::size_t>(i)];
    if (h.state != 0) {
      h.state = 2;
      ++k;
    }
  }
  // 3.
  for (int i = 0; i < std::clamp<int>(voiceCount, 0, kMaxVoices); ++i)
    if (voices[static_cast<std::size_t>(i)].bassMark == 2) bassTarget = -1;
  // 4. Voices from the held keys.
  const bool onlyNew = Param(kParamNewOnly) != 0 && In(m, {1, 4, 5, 7}) && kc == 2 && k == 1;
  // Reset only now, since the loop above reads the previous run's voices: a bassMark of 2 there
  // clears a target meant for that run alone.
  voiceCount = 0;
  for (int i = 0; i < kc; ++i) {
    const HeldKey& h = keys[static_cast<std::size_t>(i)];
    if (h.held == 0 || h.ignored != 0 || h.note < 0 || h.note > 127) continue;
    // With two keys listed and one of them new, the older is passed over and the new one sounds
    // alone.
    if (onlyNew && h.state == 0) continue;
    VoiceRecord r;
    r.note = h.note;
    r.keyIndex = static_cast<std::int16_t>(i);
    r.source = 1;
    voices[static_cast<std::size_t>(voiceCount++)] = r;
  }
  SortVoices(VoiceList(), voiceCount);
  for (int i = 0; i < voiceCount; ++i) voices[static_cast<std::size_t>(i)].link = static_cast<std::int16_t>(i);
  // 5.
  if (bassTarget != -1 && ((voiceCount >= 2 && voices[0].note <= bassTarget) || In(m, {0, 2, 3, 6}))) bassTarget = -1;
  // 6. Layer notes.
  layerLow = layerHigh = -1;
  innerCount = 0;
  // The outer notes become the layer limits and the rest go to AddInnerNote: 72, 67, 64, 60 gives
  // 60 and 72 as limits, 67 and 64 as inner notes. Clearing keyIndex detaches the voices from
  // their keys.
  if (Param(kParamLegato) == 0 && Param(kParamLayerSplit) != 0 && voiceCount > 0) {
    layerLow = voices[static_cast<std::size_t>(voiceCount - 1)].note;
    layerHigh = voices[0].note;
    for (int i = 1; i + 1 < voiceCount; ++i) AddInnerNote(voices[static_cast<std::size_t>(i)].note);
    for (int i = 0; i < voiceCount; ++i) {
      voices[static_cast<std::size_t>(i)].keyIndex = -1;
      voices[static_cast<std::size_t>(i)].source = -1;
    }
    sounding = 0;
  }
  // 7. The chord source.
  bool success = false;
  if (m == 0) success = true;
  else if (m == 2) success = voiceCount > 0 && JazzVoicing();
  else if (m == 3 || m == 6) success = voiceCount > 0 && TemplateVoicing(m, modeArg);
  // 8. Separate bass.
  bool split = false;
  // More than two voices spread over more than 16 semitones give up the lowest: in 76, 67, 48 the
  // span is 28, so 48 becomes the target and two voices stay. Step 19 inserts the bass again as a
  // marked voice.
  if (c == -1 && (Param(kParamSplitBassAlways) != 0 || In(m, {0, 2, 3, 6})) && voiceCount > 2 &&
      voices[0].note - voices[static_cast<std::size_t>(voiceCount - 1)].note > 16) {
    SetBassTarget(voices[static_cast<std::size_t>(voiceCount - 1)].note, 0);
    --voiceCount;
    split = true;
  } else if (c != -1) {
    SetBassTarget(c, 0);
    split = true;
  }
  // 9. A close shape moves into the top window.
  if ((m == 5 || (In(m, {0, 2, 3, 6}) && !success)) && (ShapeAt(0) != 0 || (voiceCount >= 2 && ShapeAt(1) != 0)))
    CloseIntoWindow();
  // 10.
  previousTop = TopVoice();
  // The string offset depends on the size the chord will have, so a lone key is counted with the
  // notes its shape adds in step 16.
  std::int16_t n = voiceCount;
  if (voiceCount == 1 && Param(kParamSingleKeyShape) != 0) {
    std::array<std::int16_t, kMaxShapeNotes> shape{};
    std::int16_t sc = 0;
    GetSingleKeyShape(shape, sc);
    n = sc;
  }
  stringOffset = StringOffsetFor(n, key);
  doublingApplied = 0;
  duplicateRemoved = 0;
  // The count before the rules: step 15 measures the loss against it, negative when voices were
  // added, and step 21 uses it to detect additions.
  const std::int16_t remembered = voiceCount;
  // 11.
  bool done = melodyMode != 0;
  if (!done && Param(kParamDegreeOptions) != 0) {
    done = DegreeOptions(m);
    doublingApplied = done ? 1 : 0;
  }
  // 12.
  if (!done && bassTarget != -1 && voiceCount == 3) done = true;
  // 13, 14. The opening rules, a high top voice set aside.
  if (!done) {
    bool aside = false;
    VoiceRecord top{};
    if (voiceCount > 3) {
      // A top note more than six semitones clear of the next is withheld from the rules: 79, 67,
      // 64, 60 has a gap of 12. A gap of exactly six counts only with an octave of the top in
      // third or fourth place, as in 72, 66, 60, 57.
      const int gap = voices[0].note - voices[1].note;
      if (gap > 6 || (gap == 6 && (voices[2].note == voices[0].note - 12 || voices[3].note == voices[0].note - 12))) {
        top = voices[0];
        RemoveVoice(0, VoiceList(), voiceCount);
        aside = true;
      }
    }
    OpeningRules(m);
    // The room check keeps the shift by one inside the array. The sort is needed because the rules
    // may have changed which voice is highest.
    if (aside && voiceCount < kMaxVoices) {
      std::copy_backward(voices.begin(), voices.begin() + voiceCount, voices.begin() + voiceCount + 1);
      voices[0] = top;
      ++voiceCount;
      SortVoices(VoiceList(), voiceCount);
    }
  }
  // 15.
  droppedVoices = static_cast<std::int16_t>(remembered - voiceCount);
  // 16. The single-key shape.
  if (voiceCount == 1 && Param(kParamSingleKeyShape) != 0 && melodyMode == 0) {
    std::array<std::int16_t, kMaxShapeNotes> shape{};
    std::int16_t sc = 0;
    GetSingleKeyShape(shape, sc);
    // Copied because an insertion may shift the list while the loop still needs the original
    // voice.
    const VoiceRecord one = voices[0];
    for (int i = 1; i < sc; ++i) {
      // Shape entries count from the first one: a key at 60 with entries 0, -5, -8 asks for 55 and
      // 52, with bends of -5 and -8 if the key's own bend is 0. An unusable note is skipped
      // without ending the loop.
      const std::int32_t note = one.note + shape[static_cast<std::size_t>(i)] - shape[0];
      if (note < Floor() || note < 0 || note > 127) continue;
      std::int16_t at = -1;
      if (InsertVoice(static_cast<std::int16_t>(note), 0, true, VoiceList(), voiceCount, false, &at) && at >= 0) {
        voices[static_cast<std::size_t>(at)].keyIndex = one.keyIndex;
        voices[static_cast<std::size_t>(at)].source = one.source;
        voices[static_cast<std::size_t>(at)].bend = static_cast<std::int16_t>(one.bend + note - one.note);
      }
    }
    altChordUsed = 1;
  }
  // 17. Octave drops.
  if (m != 1 && melodyMode == 0) {
    if (voiceCount == 1 && Param(kParamSingleLower) != 0 && ParamState(kParamSingleLower) == 0) {
      // Lowering both fields keeps note minus bend at the key's pitch: 60 with bend 0 becomes 48
      // with bend -12.
      voices[0].note = static_cast<std::int16_t>(voices[0].note - 12);
      voices[0].bend = static_cast<std::int16_t>(voices[0].bend - 12);
    } else if (voiceCount < 3 && dropOctave != 0) {
      for (int i = 0; i < voiceCount; ++i) {
        voices[static_cast<std::size_t>(i)].note =
            static_cast<std::int16_t>(voices[static_cast<std::size_t>(i)].note - 12);
        voices[static_cast<std::size_t>(i)].bend =
            static_cast<std::int16_t>(voices[static_cast<std::size_t>(i)].bend - 12);
      }
    }
  }
  // 18. Voices in the bass gap and below the floor.
  const std::int16_t before = voiceCount;
  // Both loops stop at one voice, so this trimming cannot empty the chord. With c at 40 and a gap
  // of 5, voices at 45 and lower go. The count saved in before lets step 19 add a bass even if
  // trimming leaves one voice.
  if (m != 1) {
    if (c != -1)
      while (voiceCount > 1 && voices[static_cast<std::size_t>(voiceCount - 1)].note <= c + Param(kParamBassGap))
        --voiceCount;
    while (voiceCount > 1 && voices[static_cast<std::size_t>(voiceCount - 1)].note < Floor()) --voiceCount;
  }
  // Nothing outside the MIDI range sounds, whatever the parameters made of it.
  for (int i = voiceCount - 1; i >= 0; --i)
    if (voices[static_cast<std::size_t>(i)].note < 0 || voices[static_cast<std::size_t>(i)].note > 127)
      RemoveVoice(i, VoiceList(), voiceCount);
  // 19. The separate bass voice.
  for (int i = 0; i < voiceCount; ++i) voices[static_cast<std::size_t>(i)].bassMark = 0;
  if (bassTarget != -1 && before > 1 && voiceCount < 6 && bassTarget >= 0 && bassTarget <= 127) {
    std::int16_t at = -1;
    if (InsertVoice(static_cast<std::int16_t>(bassTarget - bassOffset), bassOffset, true, VoiceList(), voiceCount,
                    false, &at) &&
        at >= 0) {
      // Mark 2 tells the next run to forget this target, while 1 lets it carry over.
      voices[static_cast<std::size_t>(at)].bassMark = split ? 2 : 1;
      if (c == -1) rootNote = voices[static_cast<std::size_t>(at)].note;
    }
  }
  // 20. The removed duplicate's key goes to a doubling.
  if (duplicateRemoved != 0) {
    // The search from the bottom gives the key to the lowest free doubling. Its bend is rebuilt
    // from the key's pitch: a removed 72 with bend 0 and a doubling at 48 give -24.
    for (int i = voiceCount - 1; i >= 0; --i) {
      VoiceRecord& v = voices[static_cast<std::size_t>(i)];
      if (Pc(v.note) == Pc(removedDuplicate.note) && v.link == -1) {
        v.link = removedDuplicate.link;
        v.keyIndex = removedDuplicate.keyIndex;
        v.bend = static_cast<std::int16_t>(v.note - (removedDuplicate.note - removedDuplicate.bend));
        break;
      }
    }
  }
  // 21. Key links handed down to the lowest doubling.
  if (voiceCount > remembered && Param(kParamLinkDown) != 0) {
    // Each keyed voice looks from the bottom up for a free voice of its pitch class, so the key
    // lands on the lowest one and is not handed on again when the loop reaches it.
    for (int i = 0; i < voiceCount; ++i) {
      VoiceRecord& from = voices[static_cast<std::size_t>(i)];
      if (from.keyIndex == -1) continue;
      for (int j = voiceCount - 1; j > i; --j) {
        VoiceRecord& to = voices[static_cast<std::size_t>(j)];
        if (Pc(to.note) == Pc(from.note) && to.link == -1) {
          to.link = from.link;
          to.keyIndex = from.keyIndex;
          from.link = -1;
          from.keyIndex = -1;
          break;
        }
      }
    }
  }
  // 22. Keys learn their voices.
  for (int i = 0; i < kc; ++i) keys[static_cast<std::size_t>(i)].voiceIndex = -1;
  // Where voices share a key, as the single-key shape makes them, the last index wins and the key
  // points to the lowest.
  for (int i = 0; i < voiceCount; ++i) {
    const std::int16_t ki = voices[static_cast<std::size_t>(i)].keyIndex;
    if (ki >= 0 && ki < kc) keys[static_cast<std::size_t>(ki)].voiceIndex = static_cast<std::int16_t>(i);
  }
  // 23. The bass strings.
  if (doublingApplied != 0 && voiceCount > 0) {
    // Looks for the bass pitch class in the three lowest voices. With six voices and a match at
    // index 4 the pair is 4 and 5; a match at 5, or none, gives 5 and 4.
    const int r = bassNote != -1 ? bassNote : rootNote;
    const int bottom = voiceCount - 1;
    bassVoiceFirst = static_cast<std::int16_t>(bottom);
    for (int i = bottom; i >= std::max(0, bottom - 2); --i)
      if (r != -1 && Pc(voices[static_cast<std::size_t>(i)].note) == Pc(r)) {
        bassVoiceFirst = static_cast<std::int16_t>(i);
        break;
      }
    bassVoiceLast = static_cast<std::int16_t>(bassVoiceFirst < bottom ? bottom : bottom - 1);
  }
  // A bass target without a given bass overrides the pair above: the lowest voice comes first,
  // then its upper neighbour, or -1 if there is none.
  if (bassTarget != -1 && bassNote == -1 && voiceCount > 0) {
    bassVoiceFirst = static_cast<std::int16_t>(voiceCount - 1);
    bassVoiceLast = static_cast<std::int16_t>(voiceCount - 2);
  }
  // 24.
  topNote = TopVoice();
  // Filled in last, so that step 23 does not take this fallback for a root found earlier.
  if (rootNote == -1 && voiceCount > 0) rootNote = voices[static_cast<std::size_t>(voiceCount - 1)].note;
}

// Places new keys on silent strings and leaves the chord's make-up alone. A string is free when
// its note is -1 but it still has a link; keys left over when the free strings run out get none.
void ChordVoicer::Reallocate() {
  const int kc = std::clamp<int>(keyCount, 0, kMaxKeys);
  const int vc = std::clamp<int>(voiceCount, 0, kMaxVoices);
  // 1. New keys and the highest other held key.
  std::array<KeyRef, kMaxKeys> fresh{};
  int nf = 0;
  int h = 0;
  for (int i = 0; i < kc; ++i) {
    HeldKey& key = keys[static_cast<std::size_t>(i)];
    if (key.held != 0 && key.state != 0) {
      key.state = 2;
      fresh[static_cast<std::size_t>(nf++)] = {key.note, static_cast<std::int16_t>(i)};
    } else if (key.held != 0) {
      h = std::max<int>(h, key.note);
    }
  }
  // 2.
  if (nf == 0) return;
  // This is a view of fresh, so sorting it reorders fresh itself and index 0 becomes the highest
  // new key.
  std::span<KeyRef> waiting(fresh.data(), static_cast<std::size_t>(nf));
  SortHighToLow(waiting, &KeyRef::note);
  // 3. Free and used strings in link order.
  std::array<StringRef, kMaxVoices> freeList{}, usedList{};
  int nFree = 0, nUsed = 0;
  for (int i = 0; i < vc; ++i) {
    const VoiceRecord& v = voices[static_cast<std::size_t>(i)];
    if (v.note == -1 && v.link != -1)
      freeList[static_cast<std::size_t>(nFree++)] = {v.link, static_cast<std::int16_t>(i)};
    else if (v.note != -1) usedList[static_cast<std::size_t>(nUsed++)] = {v.link, static_cast<std::int16_t>(i)};
  }
  SortLowToHigh(std::span<StringRef>(freeList.data(), static_cast<std::size_t>(nFree)), &StringRef::link);
  SortLowToHigh(std::span<StringRef>(usedList.data(), static_cast<std::size_t>(nUsed)), &StringRef::link);
  // A snapshot from before any key is placed, so AssignKey does not treat strings filled during
  // this call as old doublings.
  std::array<std::int16_t, kMaxVoices> used{};
  for (int i = 0; i < nUsed; ++i) used[static_cast<std::size_t>(i)] = usedList[static_cast<std::size_t>(i)].voice;
  const std::span<const std::int16_t> usedSpan(used.data(), static_cast<std::size_t>(nUsed));
  // Removes the string as a side effect and keeps the rest in link order. The rules below
  // therefore test it last in their conditions, and a false result means an earlier rule already
  // took the string.
  auto takeFree = [&](int voice) {
    for (int i = 0; i < nFree; ++i)
      if (freeList[static_cast<std::size_t>(i)].voice == voice) {
        std::copy(freeList.begin() + i + 1, freeList.begin() + nFree, freeList.begin() + i);
        --nFree;
        return true;
      }
    return false;
  };
  // 4. The bass string.
  int bassString = -1;
  // Tries the bass strings recorded by the last rebuild, then the lowest voice, and takes the
  // first that is free.
  for (const int candidate : {static_cast<int>(bassVoiceFirst), static_cast<int>(bassVoiceLast), vc - 1}) {
    if (candidate < 0 || candidate >= vc) continue;
    const VoiceRecord& v = voices[static_cast<std::size_t>(candidate)];
    if (v.note == -1 && v.link != -1) {
      bassString = candidate;
      break;
    }
  }
  // Waiting keys, high to low; taken ones are marked by key -1.
  int left = nf;
  auto give = [&](int w, int string) {
    AssignKey(fresh[static_cast<std::size_t>(w)].key, static_cast<std::int16_t>(string), usedSpan);
    fresh[static_cast<std::size_t>(w)].key = -1;
    --left;
  };
  auto highestWaiting = [&] {
    for (int i = 0; i < nf; ++i)
      if (fresh[static_cast<std::size_t>(i)].key != -1) return i;
    return -1;
  };
  auto lowestWaiting = [&] {
    for (int i = nf - 1; i >= 0; --i)
      if (fresh[static_cast<std::size_t>(i)].key != -1) return i;
    return -1;
  };
  // Rule A sends a single new key that is not above the other held keys to the bass while the top
  // is silent. Rules B and C serve the highest key first and then the lowest, so with one key left
  // B leaves nothing for C.
  const bool toBass = Param(kParamNewToBass) != 0 && doublingApplied != 0;
  const bool topFree = vc > 0 && voices[0].note == -1;
  // 5. Rule A.
  if (toBass && nf == 1 && topFree && fresh[0].note <= h && bassString != -1 && takeFree(bassString))
    give(0, bassString);
  // 6. Rule B.
  if (toBass && pendingRuns < runCount && left > 0 && topFree && voices[0].link != -1 && nFree > 0) {
    const int string = freeList[0].voice;
    takeFree(string);
    give(highestWaiting(), string);
  }
  // 7. Rule C.
  if (toBass && pendingRuns < runCount && left > 0 && bassString != -1 && takeFree(bassString))
    give(lowestWaiting(), bassString);
  // 8. The rest, from the highest key, to free strings in link order.
  while (left > 0 && nFree > 0) {
    const int string = freeList[0].voice;
    takeFree(string);
    give(highestWaiting(), string);
  }
  // 9. Links by pitch.
  std::array<StringRef, kMaxVoices> rank{};
  for (int i = 0; i < vc; ++i) {
    const VoiceRecord& v = voices[static_cast<std::size_t>(i)];
    // Here link holds the pitch of the key behind the string, not a rank: 48 with bend -12 sorts
    // as 60. The ranks written back below then follow key order even where strings were
    // transposed.
    rank[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>((v.note == -1 ? -1 : v.note) - v.bend),
                                         static_cast<std::int16_t>(i)};
  }
  SortHighToLow(std::span<StringRef>(rank.data(), static_cast<std::size_t>(vc)), &StringRef::link);
  for (int i = 0; i < vc; ++i)
    voices[static_cast<std::size_t>(rank[static_cast<std::size_t>(i)].voice)].link = static_cast<std::int16_t>(i);
  // 10.
  pendingRuns = runCount = 0;
}

void ChordVoicer::AssignKey(std::int16_t keyIndex, std::int16_t string, std::span<const std::int16_t> used) {
  if (keyIndex < 0 || keyIndex >= std::clamp<int>(keyCount, 0, kMaxKeys) || string < 0 ||
      string >= std::clamp<int>(voiceCount, 0, kMaxVoices))
    return;
  HeldKey& key = keys[static_cast<std::size_t>(keyIndex)];
  VoiceRecord& s = voices[static_cast<std::size_t>(string)];
  // The string keeps its bend, so key 67 on a string with bend -12 sounds 55.
  s.note = static_cast<std::int16_t>(std::clamp<int>(key.note + s.bend, 0, 127));
  s.keyIndex = keyIndex;
  key.voiceIndex = string;
  if (string == 0 && Param(kParamTopSilences) != 0) {
    // A new top note mutes keyless voices close beneath it: with the top at 67 and a range of 4,
    // those from 63 up go silent. Voices with a key keep sounding.
    for (int i = 1; i < voiceCount; ++i) {
      VoiceRecord& v = voices[static_cast<std::size_t>(i)];
      if (v.note != -1 && v.note >= s.note - Param(kParamSilenceRange) && v.keyIndex == -1) v.note = -1;
    }
  }
  if (Param(kParamFollowDoublings) != 0 && string != 0 && s.previousNote != -1) {
    const int by = s.note - s.previousNote;
    for (const std::int16_t u : used) {
      if (u <= 0 || u >= voiceCount || u == string) continue;
      VoiceRecord& v = voices[static_cast<std::size_t>(u)];
      // Octaves of the string's previous note follow its move: from 64 to 65, a doubling at 52
      // goes to 53. The -1 test matters because an earlier key on the top string may have muted
      // this voice.
      if (v.note == -1 || (v.note - s.previousNote) % 12 != 0) continue;
      v.note = static_cast<std::int16_t>(std::clamp(v.note + by, 0, 127));
    }
  }
}

}  // namespace zk::accomp
