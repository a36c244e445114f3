/*
 * Opens close voicings with an ordered list of rules, each of which recognises a pattern of gaps
 * between neighbouring voices and answers by lowering voices or adding doublings in other octaves.
 * MakeOpeningContext records the notes and gaps once, and OpeningRules tries the rules in turn
 * until one returns true. The recorded values N and a to d stay fixed while Lower, Add and Voice
 * work on the live voicing, so a rule can still name a note after its voice has moved.
 */
#include <algorithm>

#include "zk/accomp/voicing/chord_voicer.h"
#include "zk/accomp/voicing/voicing_rules.h"

namespace zk::accomp {

// Takes a positive distance and passes it on as negative. The result of MoveVoice is inverted, so
// rules read true as a completed move; an index outside the voicing gives false.
bool OpeningContext::Lower(int k, int semitones) {
  if (k < 0 || k >= v.voiceCount) return false;
  return !v.MoveVoice(k, static_cast<std::int16_t>(-semitones), v.VoiceList(), v.voiceCount);
}

bool OpeningContext::Add(int note, int offset) {
  return v.InsertVoice(static_cast<std::int16_t>(note), static_cast<std::int16_t>(offset), false, v.VoiceList(),
                       v.voiceCount, true);
}

// Reads the voicing as it is now, unlike N, and gives -1 outside it.
int OpeningContext::Voice(int k) const {
  return k >= 0 && k < v.voiceCount ? v.voices[static_cast<std::size_t>(k)].note : -1;
}

namespace {

bool InSources(std::int16_t m) { return In(m, {0, 2, 3, 4, 5, 6}); }

// Matches gaps such as 5, 4, 3, that is 72, 67, 63, 60. It changes nothing but still returns true,
// which keeps such a group from every later rule.
bool Rule0(OpeningContext& x) { return x.n == 4 && x.a + x.b + x.c == 12 && In(x.c, {3, 4}) && x.b + x.c == 7; }

// Three voices for one extra string: the middle one drops an octave and one doubling is added. For
// 67, 64, 60 the 64 goes to 52 and the top is doubled with offset -12. The second list of gaps
// refills the old place of the middle voice instead, which works because N[1] still holds its
// former note.
bool Rule1(OpeningContext& x) {
  if (x.strings != 1 || !InSources(x.mode) || x.n != 3) return false;
  if (InPairs(x.a, x.b, {{4, 3}, {3, 4}, {3, 3}, {2, 5}}) || InPairs(x.a, x.b, {{5, 4}, {5, 3}, {6, 3}, {5, 2}})) {
    x.Lower(1, 12);
    x.Add(x.N[0], -12);
    return true;
  }
  if (InPairs(x.a, x.b, {{4, 5}, {3, 5}, {3, 6}, {5, 5}})) {
    x.Lower(1, 12);
    x.Add(x.N[1], 0);
    return true;
  }
  return false;
}

// The same idea with two added notes for two or more extra strings. Most cases lower the middle
// voice first.
bool Rule2(OpeningContext& x) {
  if (x.strings < 2 || !InSources(x.mode) || x.n != 3) return false;
  if (InPairs(x.a, x.b, {{4, 3}, {3, 4}, {3, 3}, {2, 5}})) {
    x.Lower(1, 12);
    x.Add(x.N[0], -12);
    x.Add(x.N[2], -12);
    return true;
  }
  if (x.a == 3 && x.b == 6) {
    x.Lower(1, 12);
    x.Add(x.N[1], 0);
    x.Add(x.N[2], -12);
    return true;
  }
  if (InPairs(x.a, x.b, {{4, 5}, {3, 5}, {5, 5}})) {
    // The answer for the middle note two octaves down picks the version: if it is negative, all
    // three voices stay and the upper two are doubled below.
    if (!x.v.IsLowEnough(x.N[1] - 24)) {
      x.Add(x.N[0], -12);
      x.Add(x.N[1], -12);
    } else {
      x.Lower(1, 12);
      x.Add(x.N[1], -24);
      x.Add(x.N[2], -12);
    }
    return true;
  }
  if (InPairs(x.a, x.b, {{5, 4}, {5, 3}, {6, 3}, {5, 2}})) {
    x.Lower(1, 12);
    x.Add(x.N[0], -12);
    x.Add(x.N[0], -24);
    return true;
  }
  return false;
}

// The branches overlap, so their order decides. Even gaps of 3, 3, 3 reach the last one, since
// their sum of 9 fits none before it. For 70, 67, 64, 60 the gaps 3, 3, 4 take the fourth branch:
// 67 drops to 55 and the lowest note is doubled with offset -12.
bool Rule3(OpeningContext& x) {
  if (x.strings < 2 || !InSources(x.mode) || x.n != 4) return false;
  const int a = x.a, b = x.b, c = x.c, sum = a + b + c;
  if (InPairs(a, b, {{4, 3}, {3, 4}, {3, 3}}) && sum == 12) {
    x.Lower(1, 12);
    x.Add(x.N[2], -12);
  } else if (InPairs(b, c, {{4, 3}, {3, 4}, {3, 3}}) && sum == 12) {
    x.Lower(1, 12);
    x.Add(x.N[0], -24);
  } else if (In(a, {3, 4}) && In(c, {3, 4}) && sum == 12) {
    x.Lower(1, 12);
    x.Add(x.N[1], -12);
    x.Add(x.N[1], -24);
  } else if (In(b + c, {7, 8}) && (In(c, {3, 4}) || (c == 5 && b == 2)) && In(sum, {10, 11})) {
    x.Lower(1, 12);
    x.Add(x.N[3], -12);
  } else if (In(a + b, {7, 8}) && (In(b, {3, 4}) || (b == 5 && a == 2)) && In(c, {1, 2})) {
    x.Lower(2, 12);
    x.Add(x.N[0], -12);
  } else if (b + c == 5 && In(a, {3, 4, 5}) && In(b, {1, 2})) {
    x.Add(x.N[1], -12);
  } else if (a + b == 5 && In(a, {1, 2}) && In(c, {2, 3, 4})) {
    x.Lower(1, 12);
    x.Add(x.N[0], -24);
  } else if (a == 3 && b == 3 && c == 3) {
    x.Lower(1, 12);
    x.Add(x.N[3], -12);
  } else {
    return false;
  }
  return true;
}

// The first move of each case is the test: when it is refused the rule returns false, and the next
// rules can still use the recorded gaps. The lower voice is moved first, so index 1 still means
// the same voice afterwards.
bool Rule4(OpeningContext& x) {
  if (!x.openFour || x.n != 4) return false;
  const int a = x.a, b = x.b, c = x.c;
  if (In(a, {3, 4}) && In(b, {3, 4}) && In(c, {3, 4}) && b + c == 7) {
    if (!x.Lower(3, 12)) return false;
    x.Lower(1, 12);
    return true;
  }
  if (In(a, {1, 2}) && In(b, {3, 4}) && In(c, {1, 2})) {
    if (!x.Lower(2, 12)) return false;
    x.Lower(1, 12);
    return true;
  }
  if (In(a, {1, 2}) && In(b, {3, 4}) && In(c, {3, 4})) return x.Lower(2, 12);
  return false;
}

bool Rule5(OpeningContext& x) {
  if (x.n != 5 || x.c + x.d != 5) return false;
  const int a = x.a, b = x.b, c = x.c, d = x.d;
  if (a == 2 && In(b, {1, 2}) && c == 2) {
    // The pitch of the second voice decides between dropping one voice and dropping two.
    if (x.N[1] < 66 && b == 2) {
      x.Lower(2, 12);
    } else {
      x.Lower(3, 12);
      x.Lower(1, 12);
    }
    return true;
  }
  if (a == 1 && b == 2 && c == 2) {
    if (x.N[2] < 67) {
      x.Lower(2, 12);
    } else {
      x.Lower(3, 12);
      x.Lower(2, 24);
    }
    return true;
  }
  if ((In(a, {1, 2}) && In(b, {1, 2}) && In(c, {1, 2})) || (a == 3 && b == 1 && c == 2)) {
    if (a == 2 && b == 2 && c == 1 && d == 4) {
      x.Lower(1, 24);
      x.Lower(1, 12);
    } else if (x.Lower(2, 24)) {
      x.Lower(2, 12);
      x.Lower(1, 12);
    } else {
      x.Lower(2, 12);
    }
    return true;
  }
  return false;
}

// Collects the five-voice patterns first and then splits them by where the wider gap lies.
bool Rule6(OpeningContext& x) {
  if (x.n != 5) return false;
  const int a = x.a, b = x.b, c = x.c, d = x.d;
  const bool closeTop = In(a, {1, 2}) && In(b, {1, 2});
  const bool match = (closeTop && In(b + c + d, {8, 9}) &&
                      ((In(c, {3, 4}) && In(d, {3, 4})) || (In(c, {1, 2}) && d >= 3 && d <= 6))) ||
                     (a == 3 && b == 2 && c == 3 && d == 3) || (a == 3 && b == 2 && c == 2 && d == 4) ||
                     (c + d == 6 && b == 2 && a == 3);
  if (!match) return false;
  if ((closeTop && c > 2) || (a == 3 && b == 2 && c == 3)) {
    if (!x.Lower(1, 24)) return false;
    x.Lower(2, 12);
    return true;
  }
  // These gaps match only through c + d == 6 and are handed on to the later rules unchanged.
  if (a == 3 && b == 2 && c == 4 && d == 2) return false;
  x.Lower(1, 24);
  x.Lower(1, 12);
  return true;
}

// Five voices spanning an octave, for example 72, 70, 67, 64, 60 with gaps 2, 3, 3, 4. The lowest
// goes to 48 and the second to 58.
bool Rule7(OpeningContext& x) {
  const int a = x.a, b = x.b, c = x.c, d = x.d;
  if (!(x.n == 5 && a + b + c + d == 12 && In(d, {3, 4}) && ((5 < c + d && c + d < 9) || (a < 3 && c + d == 9)) &&
        8 < b + c + d && b + c + d < 12))
    return false;
  x.Lower(4, 12);
  x.Lower(1, 12);
  return true;
}

// A wide gap over a narrow one: in 67, 60, 58 the middle voice drops to 48. Gaps of 5 and 2 arrive
// here only when rules 1 and 2 were ruled out by the mode or the string count.
bool Rule8(OpeningContext& x) {
  if (!(x.n == 3 && ((In(x.a, {6, 7}) && In(x.b, {1, 2})) || (x.a == 5 && x.b == 2)))) return false;
  x.Lower(1, 12);
  return true;
}

// A set of four-voice gap patterns that share one answer, the third voice an octave down.
bool Rule9(OpeningContext& x) {
  const int a = x.a, b = x.b, c = x.c;
  if (!(x.n == 4 && ((a + b == 9 && In(a, {3, 4}) && c == 2) || (a >= 1 && a <= 5 && In(b, {3, 4}) && In(c, {1, 2})) ||
                     (In(a, {1, 2}) && In(b, {1, 2}) && In(c, {1, 2})) || (a >= 3 && a <= 6 && b == 2 && c == 2) ||
                     (a >= 3 && a <= 9 && b == 1 && c == 2) || (a == 5 && b == 3 && c == 3) ||
                     (a == 5 && b == 2 && c == 1) || (c == 2 && b == 5 && In(a, {1, 2})))))
    return false;
  x.Lower(2, 12);
  return true;
}

// Has to stand before rule 11, whose test for small b and c would also accept gaps such as 4, 2,
// 2, 4.
bool Rule10(OpeningContext& x) {
  const int a = x.a, b = x.b, c = x.c, d = x.d;
  if (!(x.n == 5 && ((a + b + c + d == 12 && d == 5 && c == 1 && b == 2) || (a == 4 && b == 2 && c == 2 && d == 4))))
    return false;
  if (!x.v.IsLowEnough(x.Voice(1) - 24)) {
    x.Lower(1, 12);
  } else {
    x.Lower(2, 12);
    x.Lower(1, 24);
  }
  return true;
}

bool Rule11(OpeningContext& x) {
  const int a = x.a, b = x.b, c = x.c, d = x.d;
  if (!(x.n == 5 && ((b + c < 7 && In(c, {1, 2}) && In(d, {1, 2})) || (a == 3 && b == 3 && c == 3 && d == 1) ||
                     (In(b, {1, 2}) && In(c, {1, 2})) || (a + b + c + d == 12 && d == 5 && c == 2 && b == 2) ||
                     (d == 2 && c == 3 && b == 1 && a >= 2 && a <= 6))))
    return false;
  if ((a == 3 && b == 3 && c == 2 && d == 2) || (a == 3 && b == 3 && c == 3 && d == 1)) {
    x.Lower(4, 12);
    x.Lower(1, 12);
  } else if (x.Voice(3) != -1 && x.Voice(3) < 58) {
    x.Lower(3, 12);
  } else {
    x.Lower(3, 12);
    x.Lower(1, 12);
  }
  return true;
}

// The general case that ends the list. It returns true for three or more voices even when neither
// condition moves anything.
bool Rule12(OpeningContext& x) {
  if (x.n <= 2) return false;
  const bool close1 = x.a < 5, close2 = x.b < 5;
  const bool seventhSource =
      x.n == 3 && x.mode == 7 &&
      InPairs(x.a, x.b, {{4, 5}, {3, 5}, {3, 3}, {3, 6}, {5, 4}, {5, 3}, {6, 3}, {6, 2}, {7, 2}, {2, 6}, {2, 7}});
  const bool excepted = x.n == 4 && x.a == 5 && x.b == 2 && x.c == 5;
  if (((close1 && close2) || (x.n > 3 && close2 && !close1) || seventhSource) && !excepted) x.Lower(1, 12);
  // Compares the live voices, because the line before may have changed which notes stand second
  // and third.
  if (x.v.voiceCount > 4 && x.Voice(1) - x.Voice(2) < 5) x.Lower(2, 12);
  return true;
}

// The order is the priority, since the first rule that returns true ends the search.
constexpr OpeningRule kRules[] = {Rule0, Rule1, Rule2, Rule3,  Rule4,  Rule5, Rule6,
                                  Rule7, Rule8, Rule9, Rule10, Rule11, Rule12};

}  // namespace

std::span<const OpeningRule> OpeningRuleList() { return kRules; }

OpeningContext MakeOpeningContext(ChordVoicer& v, std::int16_t mode) {
  OpeningContext x{v};
  x.mode = mode;
  x.n = std::clamp<int>(v.voiceCount, 0, ChordVoicer::kMaxVoices);
  // Absent voices are recorded as 0 and their gaps as 0 too. For 67, 64, 60 the result is a = 3, b
  // = 4, c = d = 0. The voices must already be sorted from the top.
  for (int i = 0; i < 5; ++i) x.N[i] = i < x.n ? v.voices[static_cast<std::size_t>(i)].note : 0;
  auto gap = [&](int i) { return i + 1 < x.n ? x.N[i] - x.N[i + 1] : 0; };
  x.a = gap(0);
  x.b = gap(1);
  x.c = gap(2);
  x.d = gap(3);
  x.strings = v.Param(kParamStrings);
  x.openFour = v.Param(kParamOpenFour) != 0;
  return x;
}

// The context is not rebuilt between rules, so a rule that returns false must leave the voicing as
// it found it.
bool ChordVoicer::OpeningRules(std::int16_t mode) {
  if (mode == 1) return false;
  OpeningContext x = MakeOpeningContext(*this, mode);
  for (const OpeningRule rule : kRules)
    if (rule(x)) return true;
  return false;
}

}  // namespace zk::accomp
