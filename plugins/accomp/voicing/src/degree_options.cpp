/*
 * Spreads a close group of three to five voices over a wanted number of voices and then restores
 * its special degrees. DegreeOptions works on a copy folded under the top note, finds its shape,
 * normalises the fifth, sets the seventh aside, adds or removes octave doublings, and puts the
 * seventh and the altered notes back, partly through PlaceDegree. Voices run from highest to
 * lowest, and the degree positions in a shape are indices into that order, so a reordered group is
 * analysed again before they are used. The member voices is not written before the layout step, so
 * a false result leaves the voicing in place.
 */
#include <algorithm>

#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/voicing_rules.h"

namespace zk::accomp {
namespace {

// The second modulo brings negative values into 0..11, so -1 gives 11 and not -1.
int Pc(int note) { return ((note % 12) + 12) % 12; }
// Semitones from root up to note, within an octave.
int Above(int note, int root) { return Pc(note - root); }

// Working copy that can be folded, sorted and cut without touching the member voices. Note answers
// -1 for an index outside the group, so the position of an absent degree can be passed in
// unchecked.
struct Group {
  std::array<VoiceRecord, ChordVoicer::kMaxVoices> v{};
  std::int16_t count = 0;
  int Note(int i) const { return i >= 0 && i < count ? v[static_cast<std::size_t>(i)].note : -1; }
};

}  // namespace

// Turns one existing voice into the given degree, so the voice count stays the same. The voice is
// the highest one below the top with the pitch class of sourceNote; the top is never replaced.
// Without such a voice the result is false and nothing changes.
bool ChordVoicer::PlaceDegree(std::int16_t sourceNote, const VoiceRecord& degree, bool atOrBelow) {
  const int n = std::clamp<int>(voiceCount, 0, kMaxVoices);
  int at = -1;
  for (int i = 1; i < n && at == -1; ++i)
    if (Pc(voices[static_cast<std::size_t>(i)].note) == Pc(sourceNote)) at = i;
  if (at == -1) return false;
  VoiceRecord& r = voices[static_cast<std::size_t>(at)];
  // The replaced voice may own a key link. The next lower doubling of its pitch class that has
  // none inherits link and key, which has to happen before r is overwritten below.
  for (int j = at + 1; j < n; ++j) {
    VoiceRecord& lower = voices[static_cast<std::size_t>(j)];
    if (Pc(lower.note) == Pc(r.note) && lower.link == -1) {
      lower.link = r.link;
      lower.keyIndex = r.keyIndex;
      break;
    }
  }
  // The old note of the voice is the limit for the new octave, or the octave above it when
  // atOrBelow is false.
  const std::int16_t to = OctaveBelow(degree.note, atOrBelow ? r.note : r.note + 12);
  // Bend moves by the same amount as the note, so note minus bend is the same as in the incoming
  // degree. A degree at 70 with bend 0 that lands on 58 gets bend -12.
  r.bend = static_cast<std::int16_t>(degree.bend + to - degree.note);
  r.note = to;
  r.keyIndex = degree.keyIndex;
  r.link = degree.link;
  SortVoices(VoiceList(), voiceCount);
  return true;
}

bool ChordVoicer::DegreeOptions(std::int16_t m) {
  // 1. Only the chart and the keyboard sources that build chords.
  if (!In(m, {0, 2, 3, 4, 5, 6})) return false;
  alteredChord = 0;
  // 2. The close group: folded under the top, sorted, without exact duplicates.
  Group g;
  g.count = static_cast<std::int16_t>(std::clamp<int>(voiceCount, 0, kMaxVoices));
  std::copy_n(voices.begin(), g.count, g.v.begin());
  std::int16_t start = 0;
  VoicingShape shape;
  // Other voice counts skip the analysis and go on with a default VoicingShape.
  if (g.count >= 3 && g.count <= 5) {
    for (int i = 1; i < g.count; ++i) FoldVoice(g.v[static_cast<std::size_t>(i)], g.v[0].note);
    SortVoices(g.v, g.count);
    duplicateRemoved = RemoveDuplicates(g.v, g.count, removedDuplicate) ? 1 : 0;
    shape = AnalyzeShape(g.v, start, g.count);
  }
  // 3.
  if (duplicateRemoved && (shape.chordClass == 11 || shape.chordClass == 12)) return false;
  // Later steps ask first for the shape as it was recognised and shape for the group as it is now;
  // the drop, the lift and the removal of the seventh change only the latter.
  VoicingShape first = shape;
  const int topGap = g.count >= 2 ? g.Note(0) - g.Note(1) : 0;
  bool rootForSeventh = false, noDoubleSeventh = false;
  int lift = 0, liftNote = -1;
  // 4. A four-voice group without a shape is tried from its second voice.
  if (g.count == 4 && shape.shape == 0) {
    // The top voice is left out of the analysis but stays in the group. Every later index and
    // count is therefore taken relative to start.
    start = 1;
    shape = AnalyzeShape(g.v, start, g.count);
    first = shape;
    // Still no shape means no layout. Some recognised shapes are refused as well: class 9 after a
    // removed duplicate, class 3 unless it is shape 1 with a top gap of 3 or 4, and class 4 with a
    // top gap of 2.
    if (shape.shape == 0 || (duplicateRemoved && shape.chordClass == 9) ||
        (shape.chordClass == 3 && !(shape.shape == 1 && In(topGap, {3, 4}))) || (shape.chordClass == 4 && topGap == 2))
      return false;
    bool other = true;
    if (shape.chordClass == 4) {
      if (shape.shape == 1 && topGap == 4) {
        rootForSeventh = true;
      } else {
        other = false;
        // One note is lowered by a semitone here so that the group can be laid out in another
        // shape, and step 18 raises it again. A 59 becomes 58 with its bend one less, and later
        // each voice of pitch class 10 goes back up to 11.
        lift = 1;
        int at = shape.thirdVoice;
        // With a known root and a top gap of 3 the root's voice is lowered instead of the third,
        // and the search covers the top voice too. When it is found, start returns to 0 and the
        // whole group of four counts again.
        if (rootPitchClass != -1 && topGap == 3) {
          at = -1;
          for (int i = 0; i < 4 && at == -1; ++i)
            if (Pc(g.Note(i)) == Pc(rootPitchClass)) at = i;
          if (at != -1) start = 0;
        }
        if (at >= 0 && at < g.count) {
          VoiceRecord& r = g.v[static_cast<std::size_t>(at)];
          r.note = static_cast<std::int16_t>(r.note - 1);
          r.bend = static_cast<std::int16_t>(r.bend - 1);
          liftNote = r.note;
          SortVoices(g.v, g.count);
        }
        shape = AnalyzeShape(g.v, start, g.count);
      }
    }
    if (other && !(shape.shape == 1 && shape.chordClass == 1 && topGap == 4)) {
      const int topOverFourth = g.Note(0) - g.Note(3);
      // False, which blocks the drop, only when the parameter is set, the shape is 1 and the top
      // lies 11 above the fourth voice, or 10 in class 1 only.
      const bool fifthDoubling = Param(kParamDoubleFifth) == 0 || shape.shape != 1 || !In(shape.chordClass, {1, 2}) ||
                                 !In(topOverFourth, {10, 11}) || (shape.chordClass == 2 && topOverFourth == 10);
      const bool thirdOverRoot =
          shape.thirdVoice >= 0 && shape.rootVoice >= 0 && g.Note(shape.thirdVoice) - g.Note(shape.rootVoice) == 4;
      // Class 9 is dropped with a top gap below 3, or with a gap of exactly 3 when the third lies
      // 4 semitones above the root. The latter case also rules out doubling the seventh in step
      // 14.
      const bool seventhGroup = shape.chordClass != 9 || topGap < 3 || (thirdOverRoot && topGap == 3);
      if (shape.chordClass == 9 && topGap == 3 && thirdOverRoot) noDoubleSeventh = true;
      if (fifthDoubling && seventhGroup) {
        MoveVoice(1, -12, g.v, g.count);
        shape = AnalyzeShape(g.v, start, g.count);
      }
    }
  }
  // 5.
  if (shape.shape == 0) return false;
  // 6. Judged on the shape before the drop or the lift.
  const bool rootOnTop = first.rootVoice == first.start;
  if (In(first.chordClass, {4, 5, 6, 7, 8, 11, 12}) && !(In(first.chordClass, {6, 7}) && rootOnTop) &&
      !(first.chordClass == 8 && first.shape == 4))
    alteredChord = 1;
  const bool flatFiveShape4 = first.shape == 4 && first.chordClass == 6;
  // The notes of the degrees are read out now because the next steps remove, rewrite and sort
  // voices, after which the indices in origShape no longer fit g. Absent degrees come out as -1.
  const Group orig = g;
  const VoicingShape origShape = shape;
  const int origRoot = orig.Note(origShape.rootVoice);
  const int origThird = orig.Note(origShape.thirdVoice);
  const int origSeventh = orig.Note(origShape.seventhVoice);

  // 7. A four-voice group: normalise an altered fifth and set the seventh aside.
  int adjust = 0, adjust2 = 0;
  bool seventhSetAside = false;
  VoiceRecord seventh{};
  const bool fl5 = Param(kParamAlteredFifth) == 1;
  if (g.count - start == 4) {
    switch (shape.chordClass) {
      case 6:
        adjust = -1;
        adjust2 = (fl5 || flatFiveShape4) ? -1 : 0;
        break;
      case 7:
        adjust = 1;
        adjust2 = (fl5 || flatFiveShape4) ? 1 : 0;
        break;
      case 8: adjust = 2; break;
      case 4:
      case 12:
        adjust = -1;
        adjust2 = -1;
        break;
      case 11:
        adjust = 1;
        adjust2 = -1;
        break;
      default: break;
    }
    // Subtracting adjust normalises the fifth for the layout: with adjust -1 a voice at 66 becomes
    // 67. The sort waits until the seventh has been read too, since both indices belong to the
    // order before this change.
    if (shape.fifthVoice >= 0 && shape.fifthVoice < g.count) {
      VoiceRecord& f = g.v[static_cast<std::size_t>(shape.fifthVoice)];
      f.note = static_cast<std::int16_t>(f.note - adjust);
      f.bend = static_cast<std::int16_t>(f.bend - adjust);
    }
    if (shape.seventhVoice >= 0 && shape.seventhVoice < g.count) {
      seventh = g.v[static_cast<std::size_t>(shape.seventhVoice)];
      // A seventh that leads the group stays sounding as a top voice and is only skipped by moving
      // start. Any other seventh is taken out and kept in a copy until step 13.
      if (shape.seventhVoice == start) {
        ++start;
      } else {
        RemoveVoice(shape.seventhVoice, g.v, g.count);
        seventhSetAside = true;
      }
    }
    SortVoices(g.v, g.count);
    shape = AnalyzeShape(g.v, start, g.count);
  }
  // 8. A seventh without fifth gets its fifth.
  if (shape.chordClass == 9 && shape.rootVoice >= 0 && shape.seventhVoice >= 0 && shape.seventhVoice < g.count) {
    const std::int16_t f = OctaveBelow(g.Note(shape.rootVoice) + 7, g.Note(shape.seventhVoice));
    seventh = g.v[static_cast<std::size_t>(shape.seventhVoice)];
    if (shape.seventhVoice == start) {
      ++start;
      InsertVoice(f, -12, true, g.v, g.count, false);
    } else {
      VoiceRecord& r = g.v[static_cast<std::size_t>(shape.seventhVoice)];
      // Uses the old r.note, so it has to stand before the assignment: from 70 to 67 the bend
      // falls by 3. Key and link are cleared because the new fifth belongs to no held key.
      r.bend = static_cast<std::int16_t>(r.bend + f - r.note);
      r.note = f;
      r.keyIndex = -1;
      r.link = -1;
      seventhSetAside = true;
      SortVoices(g.v, g.count);
    }
    shape = AnalyzeShape(g.v, start, g.count);
  }
  // 9.
  rangeTop = start < voiceCount ? voices[static_cast<std::size_t>(start)].note : std::int16_t(-1);
  // 10. Target strings.
  int target = 3 + Param(kParamStrings);
  if (bassTarget != -1 && bassTarget + Param(kParamBassGap) < g.Note(0)) --target;
  if (g.count + stringOffset < 7) target -= stringOffset;
  target -= start;
  target = std::min<int>(target, MaxStringsForTop(rangeTop));
  // Falls back from the current root to the one before step 7 and at last to the top note, so the
  // layout has a reference even when the reduced group shows no root.
  const int groupRoot = shape.rootVoice >= 0 ? g.Note(shape.rootVoice) : (origRoot >= 0 ? origRoot : g.Note(0));
  const int groupFifth = shape.fifthVoice >= 0 ? g.Note(shape.fifthVoice) : -1;
  bool rootMissing = false;
  bool seventhOverFifth = false;
  int fifthNote = groupFifth >= 0 ? groupFifth : groupRoot + 7;
  // Three voices from start that already fill the target need no layout. The member voices still
  // holds its own notes then, with seventh and fifth unchanged, so the restoring steps inside this
  // block are skipped too.
  if (!(target + start == g.count && target == 3)) {
    // 11. Layout.
    voiceCount = g.count;
    std::copy_n(g.v.begin(), g.count, voices.begin());
    const std::int32_t b = BassRangeTop();
    const std::int16_t r = LowerOctave(groupRoot, b);
    const std::int16_t f = LowerOctave(fifthNote, r);
    const int gi = start + 2;
    const bool hasG = gi < voiceCount;
    const int gNote = hasG ? voices[static_cast<std::size_t>(gi)].note : -1;
    auto insert = [&](int note) {
      return InsertVoice(static_cast<std::int16_t>(note), 0, false, VoiceList(), voiceCount, false);
    };
    auto lowerAt = [&](int i) {
      if (i >= 0 && i < voiceCount) MoveVoice(i, -12, VoiceList(), voiceCount);
    };
    auto at = [&](int i) {
      return i >= 0 && i < voiceCount ? static_cast<int>(voices[static_cast<std::size_t>(i)].note) : -1;
    };
    // Removes one voice at most and returns at once, because a removal shifts the indices the loop
    // runs on.
    auto removeNote = [&](int note) {
      for (int i = 0; i < voiceCount; ++i)
        if (voices[static_cast<std::size_t>(i)].note == note) {
          RemoveVoice(i, VoiceList(), voiceCount);
          return;
        }
    };
    const int third = shape.thirdVoice >= 0 ? g.Note(shape.thirdVoice) : -1;
    const int fifth = groupFifth;
    const int root = shape.rootVoice >= 0 ? g.Note(shape.rootVoice) : -1;
    const int top = g.Note(0);
    auto lowest = [&] {
      // 128 lies above every MIDI note, so with no voices the low root passes the test against it.
      return voiceCount > 0 ? static_cast<int>(voices[static_cast<std::size_t>(voiceCount - 1)].note) : 128;
    };
    // A target of 3, like one outside 1..6, takes the default branch and keeps the group as
    // copied.
    switch (target) {
      case 1:
        // Leaves the top sounding: a degree that is itself the top is spared and the root goes in
        // its place. With the third on top, root and fifth are removed.
        removeNote(third == top ? root : third);
        removeNote(fifth == top ? root : fifth);
        break;
      case 2: removeNote(third == top ? fifth : third); break;
      case 4: {
        bool done = false;
        if (r < lowest()) done = insert(r);
        if (!done && hasG && f + 12 < gNote) insert(f + 12);
        // More than an octave between the third and fourth voices is a hole in the middle; the
        // second voice drops an octave toward it. 60 over 43 is a gap of 17 and triggers this.
        if (at(start + 2) != -1 && at(start + 3) != -1 && at(start + 2) - at(start + 3) > 12) lowerAt(start + 1);
        break;
      }
      case 5: {
        // Remembers a low root that could not be placed; step 13 then chooses the seventh's voice
        // by counting roots.
        if (r < lowest()) rootMissing = !insert(r);
        else rootMissing = true;
        if (hasG && f + 12 < gNote) {
          const int gap = gNote - (f + 12);
          // The distance from the group's third voice to the octave fifth decides the filling.
          // With that voice at 60 and f at 43 the octave fifth is 55, the gap 5, and 55 is simply
          // added.
          if (gap < 12) {
            if (origShape.shape == 3 && r + 12 < gNote) {
              const int s1 = at(start + 1);
              if (s1 != -1) MoveVoice(start + 1, static_cast<std::int16_t>(f + 12 - s1), VoiceList(), voiceCount);
              insert(r + 12);
            } else {
              insert(f + 12);
            }
          } else if (gap == 12) {
            insert(f + 12);
            lowerAt(start + 1);
          } else if (origShape.shape == 1) {
            insert(f + 12);
            lowerAt(start + 1);
          } else {
            insert(r + 12);
            if (gNote - (r + 12) > 11) lowerAt(start + 1);
          }
        } else {
          insert(f);
        }
        break;
      }
      case 6: {
        if (r < lowest()) insert(r);
        bool highFifth = false, highRoot = false;
        if (hasG && f + 12 < gNote) {
          highFifth = insert(f + 12);
          if (r + 12 < gNote) {
            highRoot = insert(r + 12);
            if (gNote - (r + 12) > 11) lowerAt(start + 1);
          }
        }
        // Each inner note that was not placed is replaced by a lower one, so that three additions
        // are still attempted: the low fifth for the octave root, and a root an octave further
        // down for the octave fifth.
        if (!highRoot) insert(f);
        if (!highFifth) insert(r - 12);
        break;
      }
      default: break;
    }
    // 12. Double III.
    if (target == 6 && Param(kParamDoubleThird) != 0 && voiceCount == 5 && first.chordClass != 4 && origRoot >= 0) {
      const int sev = origSeventh >= 0 ? Above(origSeventh, origRoot) : -1;
      const int thr = origThird >= 0 ? Above(origThird, origRoot) : -1;
      const bool a = first.shape == 2 && start == 0 && !seventhSetAside;
      const bool b2 = first.shape == 5 && first.chordClass == 2 && start == 0 && sev == 11;
      const bool c = first.shape == 6 && first.chordClass == 9 && sev == 10 && thr == 4;
      const bool d = first.shape == 5 && first.chordClass == 2 && start == 0 && sev == 10;
      if ((a || b2 || c || d) && thr >= 0 && thr < 5) {
        insert(r + thr);
        if (c || d) seventhOverFifth = true;
      }
    }
    auto rootsBelowTop = [&] {
      int k = 0;
      for (int i = 1; i < voiceCount; ++i) k += Pc(voices[static_cast<std::size_t>(i)].note) == Pc(groupRoot);
      return k;
    };
    const int topAboveRoot = Above(voiceCount > 0 ? voices[0].note : 0, groupRoot);
    // 13. The seventh back.
    if (seventhSetAside) {
      if (first.chordClass == 10) {
        if (first.shape == 4) PlaceDegree(static_cast<std::int16_t>(fifthNote), seventh, false);
        else PlaceDegree(static_cast<std::int16_t>(groupRoot), seventh, true);
      } else {
        const int sev = origSeventh >= 0 && origRoot >= 0 ? Above(origSeventh, origRoot) : -1;
        const int thr = origThird >= 0 && origRoot >= 0 ? Above(origThird, origRoot) : -1;
        const bool excepted =
            (first.shape == 4 && origShape.rootVoice == 0 &&
             (sev == 11 || (thr == 3 && sev != 10) || first.chordClass == 6 || first.chordClass == 7)) ||
            (first.shape == 4 && !In(first.chordClass, {1, 2, 3, 6, 7}) &&
             (first.chordClass != 9 || topAboveRoot > 3)) ||
            (start == 1 && first.chordClass == 9 && In(topAboveRoot, {1, 2, 3}));
        const bool lowestIsRoot =
            voiceCount > 0 && Pc(voices[static_cast<std::size_t>(voiceCount - 1)].note) == Pc(groupRoot);
        const bool topIsRoot = topAboveRoot == 0;
        bool overFifth;
        // The tests run in order of priority. The parameter wins unless the shape is excepted,
        // then come the forced cases, then the rules for 6 and 5 voices. The last test gives up a
        // root only when two or more lie below the top; with a single one the fifth is replaced.
        if (Param(kParamCloseSeventh) != 0 && !excepted) overFifth = true;
        else if (seventhOverFifth || (start == 1 && first.chordClass == 9 && topAboveRoot == 3)) overFifth = true;
        else if (target == 6) overFifth = false;
        else if (target == 5 && !rootMissing) overFifth = !(lowestIsRoot || !topIsRoot);
        else overFifth = rootsBelowTop() < 2;
        if (overFifth) PlaceDegree(static_cast<std::int16_t>(fifthNote), seventh, false);
        else PlaceDegree(static_cast<std::int16_t>(groupRoot), seventh, true);
      }
    }
    // 14. Double VII.
    if (Param(kParamDoubleSeventh) != 0 && !noDoubleSeventh) {
      const int sev = origSeventh >= 0 && origRoot >= 0 ? Above(origSeventh, origRoot) : -1;
      const bool aside = seventhSetAside && first.shape == 4 && In(sev, {10, 11});
      const bool onTop = In(first.shape, {1, 7}) && start == 1 && In(topAboveRoot, {10, 11});
      // One of the lower roots becomes the second seventh, so two are needed for a root to remain.
      if ((aside || onTop) && rootsBelowTop() >= 2) {
        const VoiceRecord degree = aside ? seventh : voices[0];
        PlaceDegree(static_cast<std::int16_t>(groupRoot), degree, true);
      }
    }
    // 15. Root for seventh.
    if (rootForSeventh && rootsBelowTop() >= 2) {
      const VoiceRecord top0 = voices[0];
      PlaceDegree(static_cast<std::int16_t>(groupRoot), top0, true);
    }
    // 16. The altered fifth back.
    if (adjust != 0) {
      bool firstFifth = true;
      for (int i = 0; i < voiceCount; ++i) {
        VoiceRecord& v = voices[static_cast<std::size_t>(i)];
        if (Pc(v.note) != Pc(fifthNote)) continue;
        const int by = firstFifth ? adjust : adjust2;
        firstFifth = false;
        v.note = static_cast<std::int16_t>(v.note + by);
        v.bend = static_cast<std::int16_t>(v.bend + by);
      }
      SortVoices(VoiceList(), voiceCount);
    }
    // 17. A sharp-five seventh on six strings.
    if (first.chordClass == 7 && voiceCount == 6) {
      // Step 16 may have raised one fifth and left another normal, so both pitch classes count as
      // the fifth.
      auto isFifth = [&](int note) { return Pc(note) == Pc(fifthNote) || Pc(note) == Pc(fifthNote + adjust); };
      if (first.shape == 6 && isFifth(at(voiceCount - 1))) RemoveVoice(voiceCount - 1, VoiceList(), voiceCount);
      else if (first.shape == 4 && isFifth(at(voiceCount - 2))) RemoveVoice(voiceCount - 2, VoiceList(), voiceCount);
    }
    // 18. A lifted diminished note.
    if (lift != 0 && liftNote != -1) {
      for (int i = 0; i < voiceCount; ++i) {
        VoiceRecord& v = voices[static_cast<std::size_t>(i)];
        if (Pc(v.note) != Pc(liftNote)) continue;
        v.note = static_cast<std::int16_t>(v.note + lift);
        v.bend = static_cast<std::int16_t>(v.bend + lift);
      }
      SortVoices(VoiceList(), voiceCount);
    }
  }
  // 19. The root.
  int rn = flatFiveShape4 && groupFifth >= 0 ? groupFifth : groupRoot + lift;
  // Looks at the three lowest voices from the bottom up, to report the root in the octave where it
  // sounds: a group root of 60 over a lowest voice of 48 is stored as 48. Without a match the
  // computed note stands.
  for (int k = 1; k <= 3 && k <= voiceCount; ++k) {
    const int note = voices[static_cast<std::size_t>(voiceCount - k)].note;
    if (Pc(note) == Pc(rn)) {
      rn = note;
      break;
    }
  }
  rootNote = static_cast<std::int16_t>(rn);
  // The range top served only the string limit of this call, so it is reset to the no-note value.
  rangeTop = -1;
  return true;
}

}  // namespace zk::accomp
