/*
 * Recognises chord shapes from the semitone gaps between neighbouring voices and moves close
 * shapes into a pitch window. AnalyzeShape measures the gaps from the top down, picks a rule table
 * by the number of voices left, and lets the first matching rule name the shape and the voices
 * holding root, third, fifth and seventh. Rules count voices from zero, and the result is shifted
 * to list positions afterwards. ShapeAt asks the same question without touching the voices, while
 * CloseIntoWindow rewrites their notes and bends.
 */
#include <algorithm>
#include <cstdlib>

#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/voicing_rules.h"

namespace zk::accomp {
namespace {

// Voice arguments are relative to the first voice of the shape, and -1 means the chord lacks that
// member, which Offset leaves alone.
void Set(VoicingShape& s, int shape, int cls, int kind, int root, int third, int fifth, int seventh) {
  s.shape = static_cast<std::int16_t>(shape);
  s.chordClass = cls;
  s.kind = static_cast<std::int16_t>(kind);
  s.rootVoice = static_cast<std::int16_t>(root);
  s.thirdVoice = static_cast<std::int16_t>(third);
  s.fifthVoice = static_cast<std::int16_t>(fifth);
  s.seventhVoice = static_cast<std::int16_t>(seventh);
}

// ---- five voices (indexes counted from the new start 1)
bool FiveSixth(const ShapeIntervals& x, VoicingShape& s) {
  // Matches 71, 69, 67, 64, 60: the top voice lies outside the shape, and the other four are
  // sixth, fifth, third and root. The sixth is stored in the seventh's slot.
  if (!(In(x.i4, {3, 4}) && x.i3 + x.i4 == 7 && x.i2 == 2 && x.i1 == 2)) return false;
  Set(s, 4, 10, x.i4 == 4 ? 6 : 7, 3, 2, 1, 0);
  return true;
}
bool FiveSixthDropped(const ShapeIntervals& x, VoicingShape& s) {
  // Matches 74, 72, 69, 67, 64, where the root is still second from the top. The voice numbers
  // describe the list after AnalyzeShape lowers 72 to 60, which leaves 69, 67, 64, 60 under the
  // top.
  if (!(x.i2 == 3 && x.i3 == 2 && In(x.i4, {3, 4}) && x.i1 == 2)) return false;
  Set(s, 4, 10, x.i4 == 3 ? 22 : 23, 3, 2, 1, 0);
  return true;
}

// ---- four voices
bool FourRootOnTop(const ShapeIntervals& x, VoicingShape& s) {
  // Both sums are distances down from the root, so 12 minus the sum is the height above it. For
  // 72, 70, 67, 64 they are 5 and 8: a fifth at 7 and a major third at 4.
  const int S2 = x.i1 + x.i2, S3 = S2 + x.i3;
  if (!((x.i1 == 2 || (x.i1 == 1 && x.dupTop)) && ((In(S2, {3, 4, 6}) && S3 == 8 && x.i1 == 2) || S2 == 5) &&
        ((S3 == 7 && S2 == 5) || S3 == 8 || (S3 == 9 && x.dupTop))))
    return false;
  // Later assignments override earlier ones, so an altered fifth, seen in S2, has the last word
  // over the third and seventh.
  int cls = 2, kind = 4;
  if (S3 == 9) cls = 1, kind = 8;
  if (S3 == 7) cls = 3, kind = 15;
  if (x.i1 == 1) kind = S3 == 9 ? 10 : 9;
  if (S2 == 6) cls = 6, kind = 13;
  else if (S2 == 4) cls = 7, kind = 16;
  else if (S2 == 3) cls = 8, kind = 5;
  Set(s, 4, cls, kind, 0, 3, 2, 1);
  return true;
}
bool FourSixthShape6(const ShapeIntervals& x, VoicingShape& s) {
  if (!(In(x.i2, {3, 4}) && x.i1 + x.i2 == 7 && x.i3 == 3 && x.dupTop)) return false;
  Set(s, 6, 10, x.i2 == 4 ? 6 : 7, 2, 1, 0, 3);
  return true;
}
bool FourSixthShape5(const ShapeIntervals& x, VoicingShape& s) {
  if (!(In(x.i1, {3, 4}) && x.i2 == 3 && x.i3 == 2 && x.dupTop)) return false;
  Set(s, 5, 10, x.i1 == 4 ? 6 : 7, 1, 0, 3, 2);
  return true;
}
// For 72, 69, 67, 64 the gaps alone also fit FourThirdOnTop with 69 as root. A removed duplicate
// of the top note decides for 72 as root.
bool FourSixthShape4(const ShapeIntervals& x, VoicingShape& s) {
  if (!(x.i1 == 3 && x.i2 == 2 && In(x.i3, {3, 4}) && x.dupTop)) return false;
  Set(s, 4, 10, x.i3 == 3 ? 6 : 7, 0, 3, 2, 1);
  return true;
}
bool FourDiminished(const ShapeIntervals& x, VoicingShape& s) {
  if (!(x.i1 == 2 && x.i2 == 4 && x.i3 == 3 && x.dupTop)) return false;
  Set(s, 4, 4, 21, 0, 3, 2, 1);
  return true;
}
bool FourThirdOnTop(const ShapeIntervals& x, VoicingShape& s) {
  if (!((In(x.i1, {3, 4, 5}) && x.i2 + x.i3 == 5 && In(x.i2, {1, 2})) || (In(x.i1, {3, 5}) && x.i2 == 2 && x.i3 == 4)))
    return false;
  // The defaults fit 64, 60, 58, 55, a major third over the root with a minor seventh below. The
  // last two tests must stay last, since they refine classes set just above them.
  int cls = 2, kind = 4;
  if (x.i2 == 1) kind = 9;
  if (x.i1 == 3) cls = 1, kind = x.i2 == 1 ? 10 : 8;
  if (x.i1 == 5) cls = 3, kind = 15;
  if (x.i1 == 3 && x.i2 == 2 && x.i3 == 4) cls = 4, kind = 21;
  if (x.i1 == 5 && x.i2 == 2 && x.i3 == 4) cls = 12, kind = 20;
  Set(s, 5, cls, kind, 1, 0, 3, 2);
  return true;
}
bool FourFifthOnTop(const ShapeIntervals& x, VoicingShape& s) {
  // S2 is the fifth's height above the root and i2 the third's: 67, 64, 60, 58 gives 7 and 4, with
  // the seventh two semitones under the root.
  const int S2 = x.i1 + x.i2;
  if (!((In(S2, {6, 7, 8, 9}) && (x.i2 == 4 || (In(x.i2, {3, 5}) && S2 == 7)) &&
         (x.i3 == 2 || (x.i3 == 1 && S2 == 7))) ||
        (In(x.i1, {3, 5}) && x.i2 == 3 && x.i3 == 2)))
    return false;
  int cls = 2, kind = 4;
  if (x.i2 == 3) kind = 8;
  if (x.i3 == 1) kind = x.i2 == 3 ? 10 : 9;
  if (S2 == 6) cls = 6, kind = x.i2 == 3 ? 12 : 13;
  else if (S2 == 8) cls = 7, kind = 16;
  else if (S2 == 9) cls = 8, kind = 5;
  if (x.i1 == 3 && x.i2 == 3 && x.i3 == 2) cls = 4, kind = 21;
  if (x.i1 == 5 && x.i2 == 3 && x.i3 == 2) cls = 11, kind = 19;
  Set(s, 6, cls, kind, 2, 1, 0, 3);
  return true;
}

// ---- three voices
bool ThreeRootPosition(const ShapeIntervals& x, VoicingShape& s) {
  // The outer gap must be a perfect fifth, and the lower gap picks the variant: 67, 64, 60 has 4,
  // the last case.
  if (!(In(x.i2, {3, 4, 5}) && x.i1 + x.i2 == 7)) return false;
  if (x.i2 == 3) Set(s, 1, 1, 1, 2, 1, 0, -1);
  else if (x.i2 == 5) Set(s, 1, 3, 3, 2, 1, 0, -1);
  else Set(s, 1, 2, 0, 2, 1, 0, -1);
  return true;
}
bool ThreeDiminished(const ShapeIntervals& x, VoicingShape& s) {
  if (!(x.i1 == 3 && x.i2 == 3)) return false;
  Set(s, 1, 4, 11, 2, 1, 0, -1);
  return true;
}
bool ThreeAugmented(const ShapeIntervals& x, VoicingShape& s) {
  // The equal gaps of 68, 64, 60 do not single out a root, so the lowest voice is taken.
  if (!(x.i1 == 4 && x.i2 == 4)) return false;
  Set(s, 1, 5, 2, 2, 1, 0, -1);
  return true;
}
bool ThreeFifthBelow(const ShapeIntervals& x, VoicingShape& s) {
  // The fourth between the lower two voices makes the middle one the root: in 64, 60, 55 the fifth
  // lies below it.
  if (!(x.i2 == 5 && In(x.i1, {3, 4, 5}))) return false;
  if (x.i1 == 3) Set(s, 2, 1, 1, 1, 0, 2, -1);
  else if (x.i1 == 5) Set(s, 2, 3, 3, 1, 0, 2, -1);
  else Set(s, 2, 2, 0, 1, 0, 2, -1);
  return true;
}
bool ThreeFifthBelowDiminished(const ShapeIntervals& x, VoicingShape& s) {
  if (!(x.i2 == 6 && x.i1 == 3)) return false;
  Set(s, 2, 4, 11, 1, 0, 2, -1);
  return true;
}
bool ThreeThirdBelow(const ShapeIntervals& x, VoicingShape& s) {
  // A fourth under the top makes the top voice the root, as in 60, 55, 52 with the third lowest.
  if (!(x.i1 == 5 && In(x.i2, {4, 3, 2}))) return false;
  if (x.i2 == 4) Set(s, 3, 1, 1, 0, 2, 1, -1);
  else if (x.i2 == 2) Set(s, 3, 3, 3, 0, 2, 1, -1);
  else Set(s, 3, 2, 0, 0, 2, 1, -1);
  return true;
}
bool ThreeThirdBelowDiminished(const ShapeIntervals& x, VoicingShape& s) {
  if (!(x.i2 == 3 && x.i1 == 6)) return false;
  Set(s, 3, 4, 11, 0, 2, 1, -1);
  return true;
}
bool ThreeSeventhOnTop(const ShapeIntervals& x, VoicingShape& s) {
  // Covers chords without a fifth. In 70, 64, 60 the sum is 10, a minor seventh over the root, and
  // i2 is the major third, giving kind 4; a sum of 11 is a major seventh.
  const int sum = x.i1 + x.i2;
  if (!(In(sum, {10, 11}) && In(x.i2, {3, 4}))) return false;
  int kind = x.i2 == 3 ? 8 : 4;
  if (sum == 11) kind = x.i2 == 3 ? 10 : 9;
  Set(s, 7, 9, kind, 2, 1, -1, 0);
  return true;
}
bool ThreeRootOnTop(const ShapeIntervals& x, VoicingShape& s) {
  const int sum = x.i1 + x.i2;
  if (!(In(x.i1, {1, 2}) && In(sum, {8, 9}))) return false;
  int kind = sum == 9 ? 8 : 4;
  if (x.i1 == 1) kind = sum == 9 ? 10 : 9;
  Set(s, 4, 9, kind, 0, 2, -1, 1);
  return true;
}
bool ThreeThirdOnTop(const ShapeIntervals& x, VoicingShape& s) {
  if (!(In(x.i1, {3, 4}) && In(x.i2, {1, 2}))) return false;
  int kind = x.i1 == 3 ? 8 : 4;
  if (x.i2 == 1) kind = x.i1 == 3 ? 10 : 9;
  Set(s, 6, 9, kind, 1, 0, -1, 2);
  return true;
}

constexpr ShapeRule kFive[] = {FiveSixth, FiveSixthDropped};
// Order matters: the sixth rules stand before FourThirdOnTop and FourFifthOnTop, which accept some
// of the same gaps and would otherwise win.
constexpr ShapeRule kFour[] = {FourRootOnTop,  FourSixthShape6, FourSixthShape5, FourSixthShape4,
                               FourDiminished, FourThirdOnTop,  FourFifthOnTop};
constexpr ShapeRule kThree[] = {
    ThreeRootPosition, ThreeDiminished,           ThreeAugmented,    ThreeFifthBelow, ThreeFifthBelowDiminished,
    ThreeThirdBelow,   ThreeThirdBelowDiminished, ThreeSeventhOnTop, ThreeRootOnTop,  ThreeThirdOnTop};

void Offset(VoicingShape& s, int start) {
  for (std::int16_t* i : {&s.rootVoice, &s.thirdVoice, &s.fifthVoice, &s.seventhVoice})
    if (*i >= 0) *i = static_cast<std::int16_t>(*i + start);
}

}  // namespace

// The spans point to tables with static storage, so callers can keep them and own nothing.
std::span<const ShapeRule> FiveVoiceShapeRules() { return kFive; }
std::span<const ShapeRule> FourVoiceShapeRules() { return kFour; }
std::span<const ShapeRule> ThreeVoiceShapeRules() { return kThree; }

// Both start and list can change: a five-voice match sets start to 1, and a dropped shape also
// moves a voice in the caller's list. The stored intervals still describe the gaps before that.
VoicingShape ChordVoicer::AnalyzeShape(std::span<VoiceRecord> list, std::int16_t& start, std::int16_t count) const {
  VoicingShape out;
  const int n = std::clamp<int>(count, 0, static_cast<int>(list.size()));
  const int s = start;
  out.start = start;
  if (s < 0 || s >= n) return out;
  auto at = [&](int i) { return static_cast<int>(list[static_cast<std::size_t>(i)].note); };
  ShapeIntervals x;
  if (s + 1 < n) x.i1 = at(s) - at(s + 1);
  if (s + 2 < n) x.i2 = at(s + 1) - at(s + 2);
  if (s + 3 < n) x.i3 = at(s + 2) - at(s + 3);
  if (s + 4 < n) x.i4 = at(s + 3) - at(s + 4);
  x.dupTop = duplicateRemoved != 0 && ((removedDuplicate.note - at(s)) % 12 + 12) % 12 == 0;
  out.intervals[0] = static_cast<std::int16_t>(x.i1);
  out.intervals[1] = static_cast<std::int16_t>(x.i2);
  out.intervals[2] = static_cast<std::int16_t>(x.i3);

  std::span<const ShapeRule> rules;
  // A shape must reach down to the last voice. With five voices, start 0 uses the five-voice
  // table, start 1 the four-voice one and start 2 the three-voice one.
  if (s == 0 && n == 5) rules = kFive;
  else if (s + 3 == n - 1) rules = kFour;
  else if (s + 2 == n - 1) rules = kThree;
  for (const ShapeRule rule : rules) {
    if (!rule(x, out)) continue;
    int base = s;
    if (rules.data() == kFive) {
      base = 1;
      start = 1;
      out.start = 1;
      // The dropped sixth shape takes its second voice down an octave first.
      if (out.kind == 22 || out.kind == 23) {
        std::int16_t c = static_cast<std::int16_t>(n);
        MoveVoice(1, -12, list, c);
      }
    }
    Offset(out, base);
    return out;
  }
  // Without a match the intervals are wiped too, and only start is kept.
  out = VoicingShape{};
  out.start = start;
  return out;
}

std::int16_t ChordVoicer::ShapeAt(std::int16_t start) const {
  // Works on a copy because the analysis may lower a voice, which a plain query must not do to the
  // real chord.
  std::array<VoiceRecord, kMaxVoices> copy = voices;
  std::int16_t s = start;
  return AnalyzeShape(copy, s, voiceCount).shape;
}

void ChordVoicer::CloseIntoWindow() {
  // previousTop still comes from before this rebuild's own update, so the chord moves towards the
  // last top note; with none known, the window's lower edge serves.
  if (previousTop == -1) previousTop = static_cast<std::int16_t>(Param(kParamWindowLow));
  const std::int32_t lo = Param(kParamWindowLow), hi = Param(kParamWindowHigh);
  const int n = std::clamp<int>(voiceCount, 0, kMaxVoices);
  if (n == 0) return;
  int best = -1;
  std::int32_t bestNote = 0, bestDistance = 0;
  for (int i = 0; i < n; ++i) {
    // Tries each voice in each octave of the window as the new top. With a previous top of 65,
    // candidates 67, 64 and 60 lie 2, 1 and 5 away, so 64 wins. On a tie the first one found
    // stays.
    for (std::int32_t c = OctaveBelow(voices[static_cast<std::size_t>(i)].note, hi); c >= lo; c -= 12) {
      const std::int32_t d = std::abs(c - previousTop);
      if (best == -1 || d < bestDistance) {
        best = i;
        bestNote = c;
        bestDistance = d;
      }
    }
  }
  if (best != -1) {
    for (int i = 0; i < n; ++i) {
      VoiceRecord& v = voices[static_cast<std::size_t>(i)];
      // The other voices are fitted beneath the chosen top, which may change the inversion; hence
      // the sort at the end.
      const std::int32_t to = i == best ? bestNote : OctaveBelow(v.note, bestNote);
      v.bend = static_cast<std::int16_t>(v.bend + to - v.note);
      v.note = static_cast<std::int16_t>(to);
    }
  } else {
    // A window under an octave wide may hold none of the pitches. The whole chord then shifts by
    // one amount, which keeps its intervals and puts the top voice near the lower edge.
    std::int32_t t = OctaveBelow(voices[0].note, lo);
    if (t < lo) t += 12;
    const std::int32_t shift = t - voices[0].note;
    for (int i = 0; i < n; ++i) {
      VoiceRecord& v = voices[static_cast<std::size_t>(i)];
      v.note = static_cast<std::int16_t>(v.note + shift);
      v.bend = static_cast<std::int16_t>(v.bend + shift);
    }
  }
  SortVoices(VoiceList(), voiceCount);
}

}  // namespace zk::accomp
