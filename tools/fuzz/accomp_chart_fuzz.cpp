// Chart streams from outside (chart files, the last-state file, song documents): a stream that
// reads gives a chart whose index holds its invariants, and that saves and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zk/accomp/chart/chord_chart.h"

namespace {

using namespace zk::accomp;

// Ids below 50 are in the library.
class FakeResolver : public PatternResolver {
 public:
  // Every id under 50, negative ones included, gets the same notes and differs only in its id. A
  // refused id returns before p is touched, so p keeps what the caller put in it.
  bool Resolve(std::int32_t id, RhythmPattern& p) override {
    if (id >= 50) return false;
    p.notes = library().notes;
    p.SetPatternId(id);
    return true;
  }
  static const RhythmPattern& library() {
    static const RhythmPattern p = [] {
      std::vector<std::uint8_t> f = {'M', 'T', 'h',  'd',  0,    0,   0, 6,    0,    0,    0,    1,
                                     0,   240, 'M',  'T',  'r',  'k', 0, 0,    0,    13,   0x00, 0x90,
                                     60,  100, 0x83, 0x60, 0x80, 60,  0, 0x00, 0xFF, 0x2F, 0x00};
      RhythmPattern r;
      ByteArrayStream s(f);
      r.notes.LoadSmf(s, "lib");
      return r;
    }();
    return p;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

void checkInvariants(CChordChart& c) {
  const int length = c.GetLength();
  check(length >= 1 && length <= 32767);
  check(!c.Chords().empty() && c.Chords().front().pos == ChartPos(0, 0));
  check(!c.Meters().empty() && c.Meters().front().measure == 0);
  // The check above rules out an empty list, which std::next on begin() relies on. Starts rise
  // strictly, and two neighbours with equal meters fail, because a change to the same meter is no
  // change.
  for (auto it = c.Meters().begin(); std::next(it) != c.Meters().end(); ++it) {
    check(std::next(it)->measure > it->measure);
    check(!std::next(it)->meter.IsEqual(it->meter));
  }
  check(static_cast<int>(c.Measures().size()) == length);
  // The default position has to sort before (0, 0): the first chord sits there and is compared
  // with it by a strict less-than.
  ChartPos previous;
  for (const auto& e : c.Chords()) {
    check(c.IsValidPos(e.pos));
    check(previous < e.pos);
    previous = e.pos;
  }
  previous = ChartPos();
  const PatternEvent* last = nullptr;
  for (const auto& e : c.Patterns()) {
    check(c.IsValidPos(e.pos) && previous < e.pos && e.pattern.length >= 1);
    // A pattern may end exactly where the next begins: one at tick 0 with length 960 allows a
    // start at 960 but not at 959. The sum is 64-bit so that a huge length read from the stream
    // cannot wrap.
    if (last) check(c.PosToTicks240(last->pos) + std::int64_t{last->pattern.length} <= c.PosToTicks240(e.pos));
    previous = e.pos;
    last = &e;
  }
  // Every slot finds the last chord that begins at or before it.
  auto chord = c.ChordsBegin();
  // The expected chord only moves forward, so one pass covers the chart. With chords at (0, 0) and
  // (2, 1), slots up to (2, 0) expect the first and slots from (2, 1) on the second.
  for (int m = 0; m < length; ++m) {
    const auto& slots = c.Measures()[static_cast<std::size_t>(m)].slots;
    check(!slots.empty() && slots.size() <= 16);
    for (int s = 0; s < static_cast<int>(slots.size()); ++s) {
      while (std::next(chord) != c.ChordsEnd() && std::next(chord)->pos <= ChartPos(m, s)) ++chord;
      check(c.FindChordAt(ChartPos(m, s)) == chord);
    }
  }
  // Staffs must tile the song without gap or overlap: counts 4, 4 and 2 need first measures 0, 4
  // and 8 and a length of 10.
  int covered = 0;
  for (const auto& st : c.Staffs()) {
    check(st.firstMeasure == covered && st.measureCount >= 1);
    covered += st.measureCount;
  }
  check(covered == length);
}

std::vector<std::uint8_t> save(CChordChart& c) {
  std::vector<std::uint8_t> out;
  ByteArrayStream s(out);
  check(c.Save(s) && c.SavePatterns(s));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetMissingPatternsNotice([] {});
  std::vector<std::uint8_t> bytes(data, data + size);
  ByteArrayStream in(bytes);
  FakeResolver resolver;
  CChordChart chart;
  if (!chart.Load(in)) return 0;
  if (!chart.LoadPatterns(in, &resolver)) return 0;
  // Only this chart is normalized. The copies read later are not, so the saved bytes must already
  // load into a chart that passes the same checks.
  chart.Normalize();
  checkInvariants(chart);

  std::vector<std::uint8_t> first = save(chart);
  CChordChart back;
  ByteArrayStream again(first);
  check(back.Load(again) && back.LoadPatterns(again, &resolver));
  checkInvariants(back);
  check(save(back) == first);

  // Read without the library, patterns keep their ids: with the library back, the saved chart
  // finds what the input finds.
  struct Nothing : PatternResolver {
    bool Resolve(std::int32_t, RhythmPattern&) override { return false; }
  } nothing;
  CChordChart lacking;
  ByteArrayStream in2(bytes);
  // The same bytes loaded above, so they must load here too: a pattern that cannot be resolved is
  // not a read error.
  check(lacking.Load(in2) && lacking.LoadPatterns(in2, &nothing));
  std::vector<std::uint8_t> missed = save(lacking);
  CChordChart found;
  ByteArrayStream in3(missed);
  check(found.Load(in3) && found.LoadPatterns(in3, &resolver));
  check(save(found) == first);
  return 0;
}
