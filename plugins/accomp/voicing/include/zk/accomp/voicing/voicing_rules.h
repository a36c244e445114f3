#pragma once
// The rule lists of the shape analysis and of the opening rules: each rule is a small function,
// tried in list order, so a rule can be exercised alone.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "zk/accomp/voicing/chord_voicer.h"

namespace zk::accomp {

// Adjacent intervals of a voice group from its top; dupTop: a removed duplicate had the top's
// pitch class.
struct ShapeIntervals {
  int i1 = 0;
  int i2 = 0;
  int i3 = 0;
  int i4 = 0;
  bool dupTop = false;
};

// A shape rule fills shape, class, kind and the voice indexes relative to the group's top (the
// five-voice rules relative to the new start 1). False when it does not match.
using ShapeRule = bool (*)(const ShapeIntervals&, VoicingShape&);
std::span<const ShapeRule> FiveVoiceShapeRules();
std::span<const ShapeRule> FourVoiceShapeRules();
std::span<const ShapeRule> ThreeVoiceShapeRules();

// State of one pass over the opening rules. N are the notes and a..d the intervals as the rules
// start; strings is parameter 406, openFour parameter 408.
struct OpeningContext {
  ChordVoicer& v;
  std::int16_t mode = 0;
  int n = 0;
  int N[5] = {};
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  int strings = 3;
  bool openFour = false;

  // Lowers the voice now at index k; true when the move was made (an absent voice is skipped).
  bool Lower(int k, int semitones);
  // Adds note + offset as a voice (not forced); true when inserted.
  bool Add(int note, int offset);
  int Voice(int k) const;
};
using OpeningRule = bool (*)(OpeningContext&);
std::span<const OpeningRule> OpeningRuleList();
OpeningContext MakeOpeningContext(ChordVoicer& v, std::int16_t mode);

struct IntervalPair {
  int a;
  int b;
};
inline bool InPairs(int a, int b, std::initializer_list<IntervalPair> set) {
  for (const auto& p : set)
    if (p.a == a && p.b == b) return true;
  return false;
}
inline bool In(int x, std::initializer_list<int> set) {
  for (int s : set)
    if (s == x) return true;
  return false;
}

}  // namespace zk::accomp
