/*
 * Renders built-in drum, bass and chord grids into MIDI loops, a folder per style, with a short
 * text file beside them. writeLoops walks the style table, and for each loop makes a track, adds
 * the notes of one or more grids to it and saves it. Time is counted in grid steps until addGrid
 * multiplies by the style's step length. The table, the list of loops in writeLoops and the
 * wording of infoText describe the same set and have to be changed together.
 */
#include "content.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "zk/files.h"
#include "zk/shared/midi_track.h"
#include "zk/shared/streams.h"

namespace zk::cyclet::gen {

namespace {

// One line of a step grid: the keys it plays and its steps. Bars may be separated by '|'; the
// steps repeat until the pattern is full. 'X' accent, 'x' normal, 'o' soft, 'g' ghost start a
// note, '-' holds the note before it one step longer, anything else is a rest.
struct Line {
  // The keys of a line sound together with the same velocity and length, so a chord is one line
  // with several keys.
  std::vector<std::uint8_t> keys;
  const char* steps;
};
using Grid = std::vector<Line>;

// stepsPerBar times stepTicks has to give the bar's length at kPpq: 16 x 60 = 960 for 4/4, 12 x
// 120 = 1440 for 12/8, 12 x 60 = 720 for 3/4. stepsPerBar also has to be even, because loop
// lengths are counted in half bars.
struct Style {
  const char* path;  // below the root, '/' between folders
  int numerator, denominator;
  int stepsPerBar, stepTicks;
  int tempoLow, tempoHigh;
  Grid groove;     // drums, 1 bar
  Grid variation;  // drums, 2 bars
  Grid fill;       // drums, 1.5 bars
  Grid bass;       // 2 bars
  Grid comp;       // 2 bars
};

// The stepTicks in the table are worked out for this resolution, so changing it alone would change
// the length of the bars.
constexpr int kPpq = 240;
// Channels count from 0 here, so 9, 1 and 2 are the channels 10, 2 and 3 that infoText names.
constexpr std::uint8_t kDrums = 9, kBass = 1, kComp = 2;

// clang-format off
const std::vector<Style>& styles() {
  // Built on the first call and kept, so pointers to its grids stay good. A line shorter than its
  // loop starts over, which is why a part that should sound in one bar only is written out with
  // rests for the other.
  static const std::vector<Style> s = {
    {"Rock/Basic", 4, 4, 16, 60, 90, 130,
     {{{36}, "X.......X.x....."}, {{38}, "....X.......X..."}, {{42}, "x.x.x.x.x.x.x.x."}},
     {{{36}, "X.......X.x.....|X.......X.x....."}, {{38}, "....X.......X...|....X.......XgXX"},
      {{42}, "x.x.x.x.x.x.x.x.|x.x.x.x.x.x....."}, {{49}, "X...............|................"}},
     {{{36}, "X.......X.x.....|X......."}, {{38}, "....X.......X...|xxxx...."},
      {{48}, "................|....X.x."}, {{45}, "................|......xX"}, {{42}, "x.x.x.x.x.x.x.x.|........"}},
     {{{40}, "x.x.x.x.x.x.x.x.|................"}, {{45}, "................|x.x.x.x.x.x.x.x."}},
     {{{52, 59, 64}, "X-----x-X-------|................"}, {{57, 64, 69}, "................|X-----x-X-------"}}},
    {"Rock/Fast", 4, 4, 16, 60, 140, 180,
     {{{36}, "X.X...X.X.X...X."}, {{38}, "....X.......X..."}, {{42}, "x.x.x.x.x.x.x.x."}},
     {{{36}, "X.X...X.X.X...X.|X.X...X.X.X....."}, {{38}, "....X.......X...|....X...X.X.XXXX"},
      {{42}, "x.x.x.x.x.x.x.x.|x.x.x.x........."}, {{49}, "X...............|................"}},
     {{{36}, "X.X...X.X.X...X.|X.X.X.X."}, {{38}, "....X.......X...|XxXxXxXX"}, {{42}, "x.x.x.x.x.x.x.x.|........"}},
     {{{40}, "x.x.x.x.x.x.x.x.|................"}, {{43}, "................|x.x.x.x.x.x.x.x."}},
     {{{52, 59, 64}, "X-.x.x-.X-.x.x-.|................"}, {{55, 62, 67}, "................|X-.x.x-.X-.x.x-."}}},
    {"Funk", 4, 4, 16, 60, 90, 110,
     {{{36}, "X..x..x...X..x.."}, {{38}, "....X..g.g..X..g"}, {{42}, "xoxoxoxoxoxoxoxo"}},
     {{{36}, "X..x..x...X..x..|X..x..x...X....."}, {{38}, "....X..g.g..X..g|....X..g.g..XgXX"},
      {{42}, "xoxoxoxoxoxoxoxo|xoxoxoxoxoxo...."}, {{46}, "................|............x..."}},
     {{{36}, "X..x..x...X..x..|X......."}, {{38}, "....X..g.g..X..g|XxXxXXXX"}, {{42}, "xoxoxoxoxoxoxoxo|........"}},
     {{{40}, "X-.x..x-..X.x..x|X-.x..x-..X..x.."}, {{52}, "..............x.|.............x.."}},
     {{{56, 62, 66}, ".x..x.x...x..x..|.x..x.x...x.x..."}}},
    {"Latin/Bossa", 4, 4, 16, 60, 120, 150,
     {{{36}, "X..xX..xX..xX..x"}, {{37}, "x..x..x...x..x.."}, {{42}, "xoxoxoxoxoxoxoxo"}},
     {{{36}, "X..xX..xX..xX..x"}, {{37}, "x..x..x...x..x..|..x..x...x..x..."}, {{42}, "xoxoxoxoxoxoxoxo"}},
     {{{36}, "X..xX..xX..xX..x|X..xX..x"}, {{37}, "x..x..x...x..x..|........"},
      {{42}, "xoxoxoxoxoxoxoxo|........"}, {{63}, "................|x.xo...."}, {{64}, "................|....xxXX"}},
     {{{45}, "X-----..X-----..|................"}, {{40}, "......x-......x-|......x-......x-"},
      {{38}, "................|X-----..X-----.."}},
     {{{57, 60, 64, 67}, "X..x..x...x..x..|................"}, {{53, 57, 60, 64}, "................|..x..x..x..x..x."}}},
    {"Latin/Songo", 4, 4, 16, 60, 100, 130,
     {{{36}, "...x......x....."}, {{38}, "..X....g.gX..g.g"}, {{56}, "X.x.X.x.X.xxX.x."}, {{63}, "..xx..........x."},
      {{64}, ".............x.x"}},
     {{{36}, "...x......x....."}, {{38}, "..X....g.gX..g.g|..X....g.gX.XgXX"}, {{56}, "X.x.X.x.X.xxX.x."},
      {{63}, "..xx..........x.|..xx............"}, {{64}, ".............x.x"}},
     {{{36}, "...x......x.....|X......."}, {{38}, "..X....g.gX..g.g|XxXxX.X."}, {{56}, "X.x.X.x.X.xxX.x.|........"},
      {{64}, ".............x.x|......xX"}},
     {{{43}, "......X-----....|......X-----...."}, {{48}, "............x---|............x---"}},
     {{{60, 64, 67}, "x.xx.x.x.xx.x.x.|................"}, {{59, 62, 67}, "................|x.x.x.xx.x.x.xx."}}},
    {"Jazz/Swing", 4, 4, 12, 80, 120, 200,
     {{{51}, "x..x.xx..x.x"}, {{44}, "...X.....X.."}, {{36}, "o..o..o..o.."}, {{38}, "......g....."}},
     {{{51}, "x..x.xx..x.x"}, {{44}, "...X.....X.."}, {{36}, "o..o..o..o.."}, {{38}, "......g....g|..g.....X..."}},
     {{{51}, "x..x.xx..x.x|x..x.."}, {{44}, "...X.....X..|......"}, {{38}, "......g....g|XxxXxx"},
      {{45}, "............|.....X"}},
     {{{41}, "x--.........|............"}, {{45}, "...x--......|............"}, {{48}, "......x--...|............"},
      {{50}, ".........x--|x--........."}, {{46}, "............|x--........."}, {{53}, "............|......x--..."},
      {{52}, "............|.........x--"}},
     {{{53, 57, 60, 64}, "x-...x......|............"}, {{50, 56, 58, 62}, "............|x-...x......"}}},
    {"Shuffle", 12, 8, 12, 120, 80, 110,
     {{{36}, "X.....x..x.."}, {{38}, "...X.....X.."}, {{42}, "x.xx.xx.xx.x"}},
     {{{36}, "X.....x..x..|X.....x....."}, {{38}, "...X.....X..|...X.....XxX"}, {{42}, "x.xx.xx.xx.x|x.xx.xx....."}},
     {{{36}, "X.....x..x..|X....."}, {{38}, "...X.....X..|XxxXxx"}, {{42}, "x.xx.xx.xx.x|......"}},
     {{{45}, "x-x.........|............"}, {{49}, "...x-x......|............"}, {{52}, "......x-x...|............"},
      {{54}, ".........x-x|...x-x......"}, {{50}, "............|x-x........."}, {{57}, "............|......x-x..."},
      {{59}, "............|.........x-x"}},
     {{{57, 61, 64, 67}, "...x-....x-.|............"}, {{57, 62, 66, 72}, "............|...x-....x-."}}},
    {"Waltz", 3, 4, 12, 60, 90, 180,
     {{{36}, "X..........."}, {{38}, "....x...x..."}, {{42}, "x...x...x..."}},
     {{{36}, "X...........|X.........x."}, {{38}, "....x...x...|....x...xgxx"}, {{42}, "x...x...x...|x...x...x..."}},
     {{{36}, "X...........|X....."}, {{38}, "....x...x...|XxXxXx"}, {{42}, "x...x...x...|......"}},
     {{{43}, "X---........|............"}, {{50}, "............|X---........"}},
     {{{55, 59, 62}, "....x-..x-..|............"}, {{54, 57, 60}, "............|....x-..x-.."}}},
    {"Electronic/House", 4, 4, 16, 60, 120, 128,
     {{{36}, "X...X...X...X..."}, {{39}, "....X.......X..."}, {{46}, "..x...x...x...x."}, {{42}, "o.o.o...o.o.o..."}},
     {{{36}, "X...X...X...X..."}, {{39}, "....X.......X...|....X.......X.XX"}, {{46}, "..x...x...x...x."},
      {{42}, "o.o.o...o.o.o..."}},
     {{{36}, "X...X...X...X...|X.X.X.X."}, {{39}, "....X.......X...|XXXXXXXX"}, {{46}, "..x...x...x...x.|........"}},
     {{{45}, "..X...X...X...X.|..X...X...X.x.X."}},
     {{{57, 60, 64, 67}, "...x..x.....x...|...x..x...x....."}}},
    {"Ballad", 4, 4, 16, 60, 60, 80,
     {{{36}, "X.........x....."}, {{37}, "....x.......x..."}, {{42}, "x.x.x.x.x.x.x.x."}},
     {{{36}, "X.........x.....|X.........x....."}, {{37}, "....x.......x...|....x..........."},
      {{38}, "................|............X.gg"}, {{42}, "x.x.x.x.x.x.x.x.|x.x.x.x.x.x....."}},
     {{{36}, "X.........x.....|X......."}, {{37}, "....x.......x...|........"}, {{48}, "................|X.x....."},
      {{47}, "................|....x..."}, {{45}, "................|......xX"}},
     {{{36}, "X-------x-------|................"}, {{45}, "................|X-------x-------"}},
     {{{60, 64, 67}, "X---------------|................"}, {{57, 60, 64}, "................|X---------------"}}},
  };
  return s;
}
// clang-format on

std::string stripBars(const char* steps) {
  // Has to run before steps are counted: a '|' left in would be taken for a rest and push the
  // notes after it one step late.
  std::string s;
  for (const char* c = steps; *c; ++c)
    if (*c != '|') s += *c;
  return s;
}

// Zero stands for "no note starts here" and covers holds, rests and unknown characters alike.
std::uint8_t velocityOf(char c) {
  switch (c) {
    case 'X': return 120;
    case 'x': return 96;
    case 'o': return 70;
    case 'g': return 40;
    default: return 0;
  }
}

// Adds the notes of a grid, `totalSteps` long, on one channel, starting at step `from`.
void addGrid(shared::CMidiTrack& t, const Grid& grid, std::uint8_t channel, const Style& st, int totalSteps,
             int from = 0) {
  // Lines are independent of each other and each repeats at its own length, so a one-bar line can
  // run beside a two-bar line.
  for (const Line& line : grid) {
    const std::string steps = stripBars(line.steps);
    // A line without steps would make the remainder below divide by zero.
    if (steps.empty()) continue;
    for (int i = 0; i < totalSteps; ++i) {
      // In a loop of 32 steps, step 20 of a 16-step line reads its character 4.
      const std::uint8_t velocity = velocityOf(steps[static_cast<std::size_t>(i) % steps.size()]);
      if (!velocity) continue;
      // The count goes on across the point where a line repeats, so a '-' at its start would hold
      // a note from its end. It stops at the end of the loop, so no note outlasts it. In
      // "X-----x-" the first note takes 6 steps, 360 ticks at 60 a step.
      int held = 1;
      while (i + held < totalSteps && steps[static_cast<std::size_t>(i + held) % steps.size()] == '-') ++held;
      for (std::uint8_t key : line.keys) {
        shared::TrackEvent e;
        // The start is stored twice, in the track entry and in the event itself, and the two have
        // to agree.
        e.tick = (from + i) * st.stepTicks;
        e.event.time = e.tick;
        e.event.kind = mfx::MfxNote;
        e.event.channel = channel;
        e.event.data1 = key;
        e.event.data2 = velocity;
        e.event.duration = held * st.stepTicks;
        t.InsertEvent(e);
      }
    }
  }
}

// Sets up an empty track with resolution, meter and names; the notes come later from addGrid,
// whose ticks rely on this ppq.
shared::CMidiTrack newTrack(const Style& st, const std::string& name, const std::string& label) {
  shared::CMidiTrack t;
  t.ppq = kPpq;
  t.meter.numerator = static_cast<std::uint16_t>(st.numerator);
  t.meter.denominator = static_cast<std::uint16_t>(st.denominator);
  t.meter.third = t.meter.denominator;
  t.SetName(name);
  t.SetSecondName(label);
  return t;
}

// The file is built in memory first, so if building fails an exception is thrown before the path
// on disk is touched.
void writePattern(const shared::CMidiTrack& t, const std::filesystem::path& path) {
  shared::MemoryFile file;
  shared::CUniFile stream(&file);
  if (t.SaveToStreamDefaults(stream) != shared::kSmfOk) throw std::runtime_error("cannot build " + path.string());
  const std::vector<std::uint8_t> bytes = file.take();
  writeFileAtomic(path, bytes);
}

// Keeps the last part of the path: "Latin/Bossa" gives "Bossa", and "Funk" stays as it is.
std::string labelOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The parts and patterns named here are fixed text, not read from the grids, so they have to
// follow the channel constants and the list in writeLoops.
std::string infoText(const Style& st, const std::string& label) {
  return "Style: " + label + "\n" + "Meter: " + std::to_string(st.numerator) + "/" + std::to_string(st.denominator) +
         "\n" + "Tempo: " + std::to_string(st.tempoLow) + "-" + std::to_string(st.tempoHigh) + " bpm\n" +
         "Parts: drums (channel 10), bass (channel 2), comping (channel 3)\n" +
         "Patterns: Groove (drums, 1 bar), Variation (drums, 2 bars), Fill (drums, 1.5 bars), Bass (2 bars), "
         "Comp (2 bars), Band (drums, bass and comping, 2 bars)\n" +
         "Made by make-cyclet-loops.\n";
}

}  // namespace

// Returns the loops in the order written, with paths relative to out. If one fails, the exception
// leaves the earlier files in place.
std::vector<WrittenLoop> writeLoops(const std::filesystem::path& out) {
  std::vector<WrittenLoop> written;
  for (const Style& st : styles()) {
    const std::string label = labelOf(st.path);
    const std::filesystem::path folder = out / st.path;
    std::filesystem::create_directories(folder);
    const int bar = st.stepsPerBar;
    // Lengths are in half bars so that the Fill's 1.5 bars is the whole number 3.
    struct Made {
      const char* name;
      int halfBars;
      std::vector<std::pair<const Grid*, std::uint8_t>> parts;
    };
    // Band puts three grids on one track; its one-bar groove repeats to fill the two bars of bass
    // and comp.
    const Made made[] = {
        {"Groove", 2, {{&st.groove, kDrums}}},
        {"Variation", 4, {{&st.variation, kDrums}}},
        {"Fill", 3, {{&st.fill, kDrums}}},
        {"Bass", 4, {{&st.bass, kBass}}},
        {"Comp", 4, {{&st.comp, kComp}}},
        {"Band", 4, {{&st.groove, kDrums}, {&st.bass, kBass}, {&st.comp, kComp}}},
    };
    for (const Made& m : made) {
      shared::CMidiTrack t = newTrack(st, m.name, label);
      // The product is taken before the halving: 16 x 3 / 2 gives 24 steps, while 3 / 2 first
      // would cut the fill to one bar.
      for (const auto& [grid, channel] : m.parts) addGrid(t, *grid, channel, st, bar * m.halfBars / 2);
      const std::filesystem::path rel = std::filesystem::path(st.path) / (std::string(m.name) + ".mid");
      writePattern(t, out / rel);
      written.push_back({rel, m.name, label, st.numerator, st.denominator, m.halfBars});
    }
    // The text file is named after the label, such as Bossa.txt, and is not entered in the
    // returned list.
    writeFileAtomic(folder / (label + ".txt"), infoText(st, label));
  }
  return written;
}

}  // namespace zk::cyclet::gen
