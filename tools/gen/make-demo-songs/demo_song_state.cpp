/*
 * Builds, edits and reads back the accompaniment core's saved state. Each function connects a core
 * of its own through two queue ports, works on that core's document and closes it after the last
 * use. Nothing is shared between calls but the bytes: ChartState makes them from a recipe,
 * EditState loads, changes and saves them, and ChartPatternIds loads them to report what the chart
 * holds.
 */
#include "demo_song_state.h"

#include <stdexcept>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/ports/host_queue_port.h"

namespace zk::accomp::gen {

namespace {

Chord major(int letter) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  c.type = 0;
  return c;
}

}  // namespace

Bytes ChartState(const ChartRecipe& r) {
  if (r.chordLetters.empty() || r.patternIds.empty()) throw std::runtime_error("a chart needs chords and patterns");
  NoHostLink link;
  CHostQueuePort rt{false, &link}, port{false, &link};
  CAccompCore core;
  if (!core.Connect(&rt, &port)) throw std::runtime_error("the accompaniment core does not connect");
  auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
  if (!song) {
    core.Close();
    throw std::runtime_error("the core has no chord chart");
  }
  CChordChart& chart = song->Chart();
  const int length = static_cast<int>(r.chordLetters.size());
  chart.SetLength(length);
  // One chord slot per beat, as the chart's meter dialog proposes.
  Meter meter = Meter::FromText(r.meter);
  meter.SetDivision(meter.GetBeats());
  chart.ChangeMeter(0, meter, -1);
  // The chart is as long as the letter list, so each measure has its letter; the chord sits on the
  // measure's first slot.
  for (int m = 0; m < length; ++m) chart.SetChord(ChartPos(m, 0), major(r.chordLetters[static_cast<std::size_t>(m)]));
  int measure = 0;
  // Patterns are laid end to end and the list starts over when used up. With 8 measures and
  // patterns of 2 and 1 bars they start at measures 0, 2, 3, 5 and 6.
  for (std::size_t i = 0; measure < length; ++i) {
    RhythmPattern p;
    const std::int32_t id = r.patternIds[i % r.patternIds.size()];
    if (!p.LoadFromDb(id)) {
      core.Close();
      throw std::runtime_error("pattern " + std::to_string(id) + " is not in the styles database");
    }
    chart.SetPatternAt(ChartPos(measure, 0), p);
    // Advancing by at least one measure ends the loop even for a pattern that counts no bars.
    measure += std::max(1, static_cast<int>(p.notes.GetBarCount()));
  }
  Bytes state;
  {
    ByteArrayStream s(state);
    core.SaveDocument(s, false);
  }
  core.Close();
  return state;
}

Bytes EditState(const Bytes& state, const std::function<void(CAccompCore&)>& edit) {
  NoHostLink link;
  CHostQueuePort rt{false, &link}, port{false, &link};
  CAccompCore core;
  if (!core.Connect(&rt, &port)) throw std::runtime_error("the accompaniment core does not connect");
  // The stream reads from a mutable copy, as the caller's state is const.
  std::vector<std::uint8_t> in(state.begin(), state.end());
  ByteArrayStream s(in);
  if (!core.LoadDocument(s)) {
    core.Close();
    throw std::runtime_error("the state does not load");
  }
  edit(core);
  Bytes out;
  {
    ByteArrayStream o(out);
    core.SaveDocument(o, false);
  }
  core.Close();
  return out;
}

bool ChartPatternIds(const Bytes& state, std::vector<std::int32_t>& ids, int& measures, bool* slotPerBeat) {
  NoHostLink link;
  CHostQueuePort rt{false, &link}, port{false, &link};
  CAccompCore core;
  if (!core.Connect(&rt, &port)) return false;
  std::vector<std::uint8_t> bytes(state.begin(), state.end());
  ByteArrayStream s(bytes);
  bool ok = core.LoadDocument(s);
  auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
  // The outputs are written only here; on failure they keep the caller's values.
  if (ok && song) {
    ids.clear();
    for (const auto& e : song->Chart().Patterns()) ids.push_back(e.pattern.GetPatternId());
    measures = song->Chart().GetLength();
    if (slotPerBeat) {
      *slotPerBeat = true;
      for (int m = 0; m < measures; ++m) {
        const Meter meter = song->Chart().GetMeasureMeter(m);
        // One differing measure is enough for false.
        if (meter.GetDivision() != meter.GetBeats()) *slotPerBeat = false;
      }
    }
  }
  core.Close();
  return ok && song;
}

}  // namespace zk::accomp::gen
