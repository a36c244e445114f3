// The factory styles as a guitarist hears them: every pattern of every style, placed on charts in
// the style's meter (I-vi-ii-V-I in all twelve keys, then a chart of slash chords, and for a style
// with a change beat a chart of two chords a bar), rendered by the stand-in host through the plug-in
// and read note by note, and stroke by stroke against the recipe's rows, by the rules the recipe gives.
#include <gtest/gtest.h>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/ports/host_queue_port.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "library_recipe.h"
#include "render_support.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/core/meter.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"
#include "zk/reg/registry.h"

namespace {

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;
namespace rs = zk::render_support;

constexpr int kLowest = 40;   // E2
constexpr int kHighest = 88;  // E6
constexpr int kDivision = 480;

// Type rows of the chord table.
constexpr int kMajor = 0, kSeventh = 2, kMinor = 36, kMinorSeventh = 39;

struct BarChord {
  int root = 0;  // pitch class
  int type = kMajor;
  int bass = -1;  // pitch class of a slash bass, -1 none
  std::set<int> Tones() const {
    std::set<int> t;
    const ChordType& row = ChordTypeTable::Row(type);
    for (int i = 0; i < row.ToneCount(); ++i) t.insert((row.tones[i] - 36 + root) % 12);
    if (bass >= 0) t.insert(bass);
    return t;
  }
  int Bass() const { return bass >= 0 ? bass : root; }
  std::string Name() const {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::string s = names[root] + std::string(ChordTypeTable::Row(type).Suffix());
    if (bass >= 0) s += std::string("/") + names[bass];
    return s;
  }
};

Chord chordOf(const BarChord& b) {
  Chord c;
  c.root.SetPitchClass(static_cast<std::int16_t>(b.root));
  c.root.octave = 4;
  c.position = c.root;
  c.position.octave = 5;
  if (b.bass >= 0) {
    c.bass.SetPitchClass(static_cast<std::int16_t>(b.bass));
    c.bass.octave = 3;
  }
  c.type = static_cast<std::int16_t>(b.type);
  return c;
}

// The chords of the chart and where each pattern starts.
struct ChartPlan {
  std::vector<BarChord> bars;  // the chord on each first beat
  // With a change beat: one slot a beat, and a second chord in each bar from that beat.
  int changeBeat = 0;
  std::vector<BarChord> changes;
  struct Placed {
    int measure, bars;
    std::int32_t id;
    std::size_t pattern;  // its index in the style
  };
  std::vector<Placed> patterns;           // each pattern repeats over its bars
  std::vector<std::string> patternNames;  // per measure
  const Placed& PlacedAt(std::size_t measure) const {
    for (const auto& p : patterns)
      if (measure >= static_cast<std::size_t>(p.measure) && measure < static_cast<std::size_t>(p.measure + p.bars))
        return p;
    return patterns.back();
  }
};

ChartPlan planFor(const gen::RecipeStyle& style, const std::vector<std::int32_t>& ids) {
  ChartPlan plan;
  const std::vector<BarChord> slash = {{0, kMajor}, {0, kMajor, 4}, {5, kMajor},      {7, kMajor, 11},
                                       {9, kMinor}, {9, kMinor, 7}, {2, kSeventh, 6}, {7, kSeventh}};
  for (std::size_t p = 0; p < ids.size(); ++p) {
    auto place = [&](const std::vector<BarChord>& chords) {
      plan.patterns.push_back({static_cast<int>(plan.bars.size()), static_cast<int>(chords.size()), ids[p], p});
      for (const auto& c : chords) {
        plan.bars.push_back(c);
        plan.patternNames.push_back(style.patterns[p].name);
      }
    };
    for (int key = 0; key < 12; ++key)
      place({{key, kMajor},
             {(key + 9) % 12, kMinor},
             {(key + 2) % 12, kMinorSeventh},
             {(key + 7) % 12, kSeventh},
             {key, kMajor}});
    place(slash);
  }
  return plan;
}

// | I vi | ii7 V7 | I/3 IV | V/7 I | in all twelve keys, the second chord of each bar on the style's
// change beat.
ChartPlan changePlanFor(const gen::RecipeStyle& style, const std::vector<std::int32_t>& ids) {
  ChartPlan plan;
  plan.changeBeat = style.changeBeat;
  for (std::size_t p = 0; p < ids.size(); ++p) {
    const int first = static_cast<int>(plan.bars.size());
    for (int key = 0; key < 12; ++key) {
      const auto at = [key](int interval) { return (key + interval) % 12; };
      const BarChord pairs[4][2] = {{{key, kMajor}, {at(9), kMinor}},
                                    {{at(2), kMinorSeventh}, {at(7), kSeventh}},
                                    {{key, kMajor, at(4)}, {at(5), kMajor}},
                                    {{at(7), kMajor, at(11)}, {key, kMajor}}};
      for (const auto& pair : pairs) {
        plan.bars.push_back(pair[0]);
        plan.changes.push_back(pair[1]);
        plan.patternNames.push_back(style.patterns[p].name);
      }
    }
    plan.patterns.push_back({first, static_cast<int>(plan.bars.size()) - first, ids[p], p});
  }
  return plan;
}

Bytes chartState(const std::string& meter, const ChartPlan& plan) {
  NoHostLink link;
  CHostQueuePort rt{false, &link}, port{false, &link};
  CAccompCore core;
  if (!core.Connect(&rt, &port)) throw std::runtime_error("the core does not connect");
  auto* song = dynamic_cast<ChordSongChart*>(&core.GetDocument()->Chart());
  if (!song) throw std::runtime_error("no chord chart");
  CChordChart& chart = song->Chart();
  chart.SetLength(static_cast<int>(plan.bars.size()));
  Meter chartMeter = Meter::FromText(meter);
  if (plan.changeBeat > 0) chartMeter.SetDivision(chartMeter.GetBeats());
  chart.ChangeMeter(0, chartMeter, -1);
  for (std::size_t m = 0; m < plan.bars.size(); ++m) {
    chart.SetChord(ChartPos(static_cast<int>(m), 0), chordOf(plan.bars[m]));
    if (plan.changeBeat > 0)
      chart.SetChord(ChartPos(static_cast<int>(m), plan.changeBeat - 1), chordOf(plan.changes[m]));
  }
  for (const auto& placed : plan.patterns) {
    RhythmPattern p;
    if (!p.LoadFromDb(placed.id)) throw std::runtime_error("pattern " + std::to_string(placed.id) + " does not load");
    p.length = placed.bars * Meter::FromText(meter).GetMeasureTicks();
    chart.SetPatternAt(ChartPos(placed.measure, 0), p);
  }
  Bytes state;
  {
    ByteArrayStream s(state);
    core.SaveDocument(s, false);
  }
  core.Close();
  return state;
}

struct Note {
  int channel, pitch, velocity;
  std::uint32_t on, off;
};

// Pairs note-ons with their note-offs; an unpaired note-on or note-off is reported.
std::vector<Note> notesOf(const mfxhost::SmfFile& f, std::vector<std::string>& faults) {
  std::vector<Note> notes;
  std::map<std::pair<int, int>, std::vector<std::size_t>> open;
  for (const auto& t : f.tracks)
    for (const auto& e : t.events) {
      const int type = e.status & 0xF0, ch = e.status & 0x0F;
      if (type != 0x90 && type != 0x80) continue;
      auto& stack = open[{ch, e.data1}];
      if (type == 0x90 && e.data2 > 0) {
        stack.push_back(notes.size());
        notes.push_back({ch, e.data1, e.data2, e.tick, UINT32_MAX});
      } else if (stack.empty()) {
        faults.push_back("note-off without note-on: " + std::to_string(e.data1) + " at " + std::to_string(e.tick));
      } else {
        notes[stack.front()].off = e.tick;
        stack.erase(stack.begin());
      }
    }
  for (const auto& n : notes)
    if (n.off == UINT32_MAX)
      faults.push_back("note-on without note-off: " + std::to_string(n.pitch) + " at " + std::to_string(n.on));
  return notes;
}

bool isStrumCode(int code) { return code <= 7 || code >= 14; }
bool isGraceCode(int code) { return (code >= 1 && code <= 3) || (code >= 14 && code <= 16); }
bool isBassCode(int code) { return code == 8 || code == 9; }

// The codes a pattern strikes on each grid step of its bars, as the recipe writes them.
std::vector<std::vector<int>> strokesOf(const gen::RecipeStyle& style, const gen::RecipePattern& p) {
  std::vector<std::vector<int>> steps(static_cast<std::size_t>(style.steps * p.bars));
  for (const auto& row : p.rows)
    for (std::size_t i = 0; i < row.steps.size() && i < steps.size(); ++i)
      if (row.steps[i] == 'o' || row.steps[i] == 'x' || row.steps[i] == 'X') steps[i].push_back(row.code);
  return steps;
}

// The plan rendered by the stand-in host at the style's tempo, notes in order of their start; an
// empty list with a fault when the render fails.
std::vector<Note> renderPlan(const gen::RecipeStyle& style, const ChartPlan& plan, const fs::path& dir,
                             std::vector<std::string>& faults) {
  const Meter meter = Meter::FromText(style.meter);
  writeFileAtomic(dir / "state.svl", chartState(style.meter, plan));
  const std::uint32_t bar = static_cast<std::uint32_t>(meter.GetMeasureTicks()) * kDivision / 240;
  mfxhost::SmfFile song;
  song.format = 1;
  song.division = kDivision;
  song.tracks.resize(1);
  const std::uint32_t end = bar * static_cast<std::uint32_t>(plan.bars.size());
  song.tracks[0].addChannel(end - 10, 0xB0, 11, 64);
  song.tracks[0].endTick = end;
  rs::writeSong(dir / "in.mid", song);
  if (rs::run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / "state.svl").string(), "--tempo",
               std::to_string(style.tempo), (dir / "in.mid").string(), (dir / "out.mid").string()},
              dir / "render.err") != 0) {
    faults.push_back("render fails: " + readTextFile(dir / "render.err"));
    return {};
  }
  mfxhost::SmfFile out;
  std::string error;
  if (!mfxhost::readSmfFile((dir / "out.mid").string(), out, error)) {
    faults.push_back(error);
    return {};
  }
  std::vector<Note> notes = notesOf(out, faults);
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.on < b.on; });
  if (notes.empty()) faults.push_back("no notes");
  return notes;
}

// The lowest note sounding at a tick, 128 when none.
int lowestAt(const std::vector<Note>& notes, std::uint32_t t) {
  int lowest = 128;
  for (const Note& n : notes)
    if (n.on <= t && n.off > t) lowest = std::min(lowest, n.pitch);
  return lowest;
}

class FactoryContent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(fs::path(ZK_SOURCE_DIR) / "data/accomp/library/styles.recipe");
    recipe = new gen::Recipe(gen::ParseRecipe(in));
    dir = new fs::path(rs::makeRenderDir("svlcw-content"));
    ::setenv("XDG_DATA_HOME", (*dir / "data").c_str(), 1);
    const fs::path lib = *dir / "lib";
    fs::create_directories(lib);
    fs::copy(fs::path(SVLCW_LIBRARY).parent_path() / "SvlCWLite", lib / "SvlCWLite", fs::copy_options::recursive);
    ASSERT_EQ(rs::run({"register", SVLCW_LIBRARY}, *dir / "register.err"), 0) << readTextFile(*dir / "register.err");
    registry = new reg::Registry(*dir / "core.reg");
    AppPaths paths;
    paths.libraryDir = lib;
    paths.dataHome = *dir / "data";
    paths.registry = registry;
    app = new PluginApp(paths);
    ASSERT_TRUE(app->OpenDatabases());
  }
  static void TearDownTestSuite() {
    if (app) app->CloseDatabases();
    delete app;
    delete registry;
    delete recipe;
    ::unsetenv("XDG_DATA_HOME");
    if (dir) rs::removeRenderDir(*dir);
    delete dir;
  }
  static gen::Recipe* recipe;
  static fs::path* dir;
  static reg::Registry* registry;
  static PluginApp* app;
};
gen::Recipe* FactoryContent::recipe = nullptr;
fs::path* FactoryContent::dir = nullptr;
reg::Registry* FactoryContent::registry = nullptr;
PluginApp* FactoryContent::app = nullptr;

// The faults of one style, each naming its bar, chord and pattern.
std::vector<std::string> checkStyle(const gen::RecipeStyle& style, const fs::path& dir) {
  std::vector<std::string> faults;
  std::vector<std::int32_t> ids;
  for (const auto& p : style.patterns) ids.push_back(p.id);

  // The strokes as stored: one stroke a step, where single strings struck together are one pinch
  // and a strum stands alone.
  for (std::size_t p = 0; p < ids.size(); ++p) {
    RhythmPattern pattern;
    if (!pattern.LoadFromDb(ids[p])) {
      faults.push_back(style.patterns[p].name + " does not load");
      continue;
    }
    std::map<std::int32_t, std::vector<int>> starts;
    for (const auto& e : pattern.notes.events()) starts[e.tick].push_back(e.event.data1);
    for (const auto& [tick, codes] : starts) {
      const auto strums = std::count_if(codes.begin(), codes.end(), isStrumCode);
      if (strums > 1 || (strums == 1 && codes.size() > 1))
        faults.push_back(style.patterns[p].name + ": more than one stroke at tick " + std::to_string(tick));
    }
    // A grace stroke is resolved by a strum on the very next step.
    const std::int32_t step240 = Meter::FromText(style.meter).GetMeasureTicks() / std::max(1, style.steps);
    for (const auto& e : pattern.notes.events()) {
      if (e.event.duration <= 0) faults.push_back(style.patterns[p].name + ": a stroke without length");
      if (!isGraceCode(e.event.data1)) continue;
      const auto next = starts.find(e.tick + step240);
      if (next == starts.end() || std::none_of(next->second.begin(), next->second.end(),
                                               [](int c) { return isStrumCode(c) && !isGraceCode(c); }))
        faults.push_back(style.patterns[p].name + ": a grace stroke at tick " + std::to_string(e.tick) +
                         " is not resolved");
    }
  }
  for (const char* part : {"Basic", "Variation", "Fill", "Ending"})
    if (std::none_of(style.patterns.begin(), style.patterns.end(),
                     [&](const gen::RecipePattern& p) { return p.name == part; }))
      faults.push_back(std::string("no ") + part + " pattern");

  const Meter meter = Meter::FromText(style.meter);
  const ChartPlan plan = planFor(style, ids);
  const std::uint32_t bar = static_cast<std::uint32_t>(meter.GetMeasureTicks()) * kDivision / 240;
  const std::uint32_t step = bar / static_cast<std::uint32_t>(style.steps);
  const std::vector<Note> notes = renderPlan(style, plan, dir, faults);
  if (notes.empty()) return faults;

  auto where = [&](std::uint32_t tick) {
    const std::size_t m = std::min<std::size_t>(tick / bar, plan.bars.size() - 1);
    return "bar " + std::to_string(m + 1) + " (" + plan.bars[m].Name() + ", " + plan.patternNames[m] + ") step " +
           std::to_string((tick % bar) / step + 1);
  };
  const auto checks = [&](const char* rule) {
    return std::find(style.checks.begin(), style.checks.end(), rule) != style.checks.end();
  };
  const bool rootBass = checks("root bass");

  std::map<std::pair<std::uint32_t, int>, int> struck;  // (step index, pitch) -> count
  for (const Note& n : notes) {
    const std::size_t m = std::min<std::size_t>(n.on / bar, plan.bars.size() - 1);
    if (n.off != UINT32_MAX && n.off <= n.on)
      faults.push_back(where(n.on) + ": a note of 0 ticks, " + std::to_string(n.pitch));
    if (n.pitch < kLowest || n.pitch > kHighest)
      faults.push_back(where(n.on) + ": note " + std::to_string(n.pitch) + " outside E2..E6");
    if (++struck[{n.on / step, n.pitch}] == 2)
      faults.push_back(where(n.on) + ": note " + std::to_string(n.pitch) + " struck twice in one step");
    // A tone outside the chord (a grace) ends with its step; near the bar's end the next chord
    // may already be pushed in.
    std::set<int> tones = plan.bars[m].Tones();
    if (n.on % bar >= bar - bar / 4 && m + 1 < plan.bars.size())
      for (int t : plan.bars[m + 1].Tones()) tones.insert(t);
    if (!tones.count(n.pitch % 12)) {
      const std::uint32_t stepEnd = (n.on / step + 1) * step;
      if (n.off > stepEnd + step / 4)
        faults.push_back(where(n.on) + ": non-chord tone " + std::to_string(n.pitch) + " sounds past its step");
    }
  }
  if (rootBass)
    for (std::size_t m = 0; m < plan.bars.size(); ++m) {
      const std::uint32_t t = static_cast<std::uint32_t>(m) * bar + step / 2;
      const int lowest = lowestAt(notes, t);
      if (lowest == 128) faults.push_back(where(t) + ": nothing sounds on the first beat");
      else if (lowest % 12 != plan.bars[m].Bass())
        faults.push_back(where(t) + ": lowest note " + std::to_string(lowest) + " is not the bass");
    }

  // Stroke by stroke within each bar: the notes that start on a step answer the codes written there.
  const bool trebleApart = checks("treble off the bass"), chickAbove = checks("chick above the boom");
  if (trebleApart || chickAbove) {
    std::vector<std::vector<std::vector<int>>> strokes;
    for (const auto& p : style.patterns) strokes.push_back(strokesOf(style, p));
    std::map<std::pair<std::size_t, std::uint32_t>, std::vector<int>> started;  // (bar, step) -> pitches
    for (const Note& n : notes) started[{n.on / bar, (n.on % bar) / step}].push_back(n.pitch);
    for (auto& [at, pitches] : started) std::sort(pitches.begin(), pitches.end());
    for (std::size_t m = 0; m < plan.bars.size(); ++m) {
      const ChartPlan::Placed& placed = plan.PlacedAt(m);
      const int patternBars = style.patterns[placed.pattern].bars;
      const std::size_t first =
          static_cast<std::size_t>(((static_cast<int>(m) - placed.measure) % patternBars) * style.steps);
      int bass = -1;  // the last bass stroke's note in this bar
      bool afterBass = false;
      for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(style.steps); ++s) {
        const auto& codes = strokes[placed.pattern][first + s];
        if (codes.empty()) continue;
        const auto found = started.find({m, s});
        const std::vector<int> pitches = found == started.end() ? std::vector<int>{} : found->second;
        const bool bassStroke = std::any_of(codes.begin(), codes.end(), isBassCode);
        const bool strum = std::any_of(codes.begin(), codes.end(), isStrumCode);
        const std::uint32_t t = static_cast<std::uint32_t>(m) * bar + s * step;
        // A finger on a treble string does not pluck the string the thumb has just played.
        if (trebleApart && !bassStroke && !strum && bass >= 0 &&
            std::find(pitches.begin(), pitches.end(), bass) != pitches.end())
          faults.push_back(where(t) + ": a treble stroke replays the bass " + std::to_string(bass));
        // The strum after the bass stays above it.
        if (chickAbove && strum && afterBass && !pitches.empty() && pitches.front() < bass)
          faults.push_back(where(t) + ": the strum after the bass " + std::to_string(bass) + " reaches down to " +
                           std::to_string(pitches.front()));
        if (bassStroke && !pitches.empty()) bass = pitches.front();
        afterBass = bassStroke;
      }
    }
  }

  // Two chords a bar: the chord beginning on the change beat has its bass lowest, as on the first beat.
  if (style.changeBeat > 0) {
    const ChartPlan changes = changePlanFor(style, ids);
    const std::vector<Note> played = renderPlan(style, changes, dir, faults);
    const std::uint32_t beat = bar / static_cast<std::uint32_t>(meter.GetBeats());
    for (std::size_t m = 0; m < changes.bars.size() && !played.empty(); ++m)
      for (const auto& [offset, chord] :
           {std::pair{0u, changes.bars[m]},
            std::pair{static_cast<std::uint32_t>(style.changeBeat - 1) * beat, changes.changes[m]}}) {
        const std::uint32_t t = static_cast<std::uint32_t>(m) * bar + offset + step / 2;
        const int lowest = lowestAt(played, t);
        if (lowest == 128 || lowest % 12 != chord.Bass())
          faults.push_back("two chords a bar, bar " + std::to_string(m + 1) + " (" + chord.Name() + ", " +
                           changes.patternNames[m] + ") beat " + std::to_string(offset / beat + 1) + ": lowest note " +
                           (lowest == 128 ? std::string("none") : std::to_string(lowest)) + " is not the bass");
      }
  }
  return faults;
}

TEST_F(FactoryContent, EveryStylePlaysByItsRules) {
  ASSERT_NE(app, nullptr);
  ASSERT_FALSE(recipe->styles.empty());
  for (const auto& style : recipe->styles) {
    const auto faults = checkStyle(style, *dir);
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < 12; ++i) text += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << style.name << ": " << faults.size() << " faults" << text;
  }
}

}  // namespace
