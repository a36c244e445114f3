/*
 * Generates the Tabrix content: drum pattern files, drum maps and loop files, all from tables in
 * the code. A pattern is drawn as a string of step characters, which build turns into timed note
 * events for one instrument set of one part. Loops hold no notes; they name a pattern file for
 * each of their six slices. Those names come from the position of a part in the parts table, so
 * patterns and loops agree only while both are numbered through patternFile. The order of the six
 * sets is likewise shared by the folder names, the parts and the loops.
 */
#include "content.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "zk/files.h"
#include "zk/tabrix/drum_map.h"
#include "zk/tabrix/pattern_writer.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"

namespace zk::tabrix::gen {

namespace {

// One instrument line: a key and its steps, bars separated by '|' and repeated to fill the part.
// 'X' accent, 'x' normal, 'o' soft, 'g' ghost note, anything else a rest.
struct Line {
  // The MIDI note number that every hit of this line gets, such as 36 for a bass drum.
  std::uint8_t key;
  // Each bar must have exactly the step count of the part's meter, or build throws. The line may
  // have fewer bars than the part.
  const char* steps;
};

// A rhythm in one style, written out as six pattern files, one for each instrument set.
struct Part {
  const char* style;
  const char* variant;
  // The beat value is given as a power of two, as in a MIDI time signature: 4, 2 is 4/4 and 6, 3
  // is 6/8.
  int numerator, power;  // meter
  int stepTicks;         // 60 a sixteenth, 80 a triplet eighth
  // The length of all six pattern files. A line with fewer bars starts over, so the single
  // tambourine bar of Rock Basic would play four times in a part of 4 bars.
  int bars;
  // Bass drum, snare, hi-hat/ride, shakers, hand drums, other percussion.
  std::array<std::vector<Line>, 6> sets;
};

// Folder names below Patterns, in the order of Part::sets and LoopSpec::slices. The loops store
// these names too, so a change here alters both the folders and the references to them.
constexpr const char* kSets[6] = {"1.Bass Drum", "2.Snare Drum", "3.Hi-Hat_Ride", "4.Perc1", "5.Perc2", "6.Perc3"};
// Ticks per quarter note. The stepTicks values in the table depend on it: 240 / 4 = 60 for a
// sixteenth and 240 / 3 = 80 for a triplet eighth.
constexpr int kPpq = 240;

// clang-format off
const std::vector<Part>& parts() {
  // The position in this table, counted from 1, becomes the number in the file name, so inserting
  // or moving a part renames the files of those after it. A bar needs 16 steps in 4/4 with
  // sixteenths, and 12 in 4/4 with triplet eighths, in 3/4 or in 6/8. Two lines in one set end up
  // in the same file.
  static const std::vector<Part> p = {
    {"Rock", "Basic", 4, 2, 60, 1, {{
      {{36, "X.......x.x....."}},
      {{38, "....X.......X..."}},
      {{42, "x.o.x.o.x.o.x.o."}},
      {{54, "....x.......x..."}},
      {{63, "x.......o.o....."}},
      {{56, "x...o...x...o..."}}}}},
    {"Rock", "Drive", 4, 2, 60, 4, {{
      {{36, "X.......x.x.....|X.......x.x.....|X.......x.x.....|X......xx.x....."}},
      {{38, "....X.......X...|....X.......X...|....X.......X...|....X.......XgXX"}}, 
      {{42, "x.o.x.o.x.o.x.o.|x.o.x.o.x.o.x.o.|x.o.x.o.x.o.x.o.|x.o.x.o.x.o....."}, {46, "................|................|................|............x..."}},
      {{70, "xgxgxgxgxgxgxgxg"}},
      {{62, "x.....o.........|x.....o.........|x.....o.........|x.....o.o.o.o.o."}, {63, "........x.......|........x.......|........x.......|........x......."}},
      {{49, "X...............|................|................|................"}, {56, "....x.......x..."}}}}},
    {"Pop", "Basic", 4, 2, 60, 2, {{
      {{36, "X.....x.x.......|X.....x.x.....x."}},
      {{38, "....X.......X...|....X.......X..g"}, {39, "....x.......x...|....x.......x..."}},
      {{42, "xoxoxoxoxoxoxoxo"}},
      {{69, "x.o.x.o.x.o.x.o."}},
      {{60, "..x...x...x...x."}, {61, "x.......x......."}},
      {{75, "....x.......x..."}}}}},
    {"Disco", "Basic", 4, 2, 60, 1, {{
      {{36, "X...X...X...X..."}},
      {{38, "....X.......X..."}, {39, "....x.......x..."}},
      {{42, "x...x...x...x..."}, {46, "..x...x...x...x."}},
      {{54, "xoxoxoxoxoxoxoxo"}},
      {{62, "..x...x...x...x."}, {64, "x.......x......."}},
      {{56, "x...x...x...x..."}}}}},
    {"Funk", "Basic", 4, 2, 60, 2, {{
      {{36, "X.....x...x..x..|X.x.......x..x.."}},
      {{38, "....X..g.g..X..g|.g..X..g.g..X.g."}},
      {{42, "xoxoxoxoxoxoxoxo|xoxoxoxoxoxox.x."}, {46, "................|.............x.."}},
      {{70, "x.xxx.xxx.xxx.xx"}},
      {{62, "..x..x....x..x..|..x..x....x.x..."}, {63, "x.......x.......|x.......x......."}},
      {{56, "x.....x...x.....|x.....x...x.x..."}}}}},
    {"Hip-Hop", "Basic", 4, 2, 60, 2, {{
      {{36, "X......x..X.....|X......x..x..x.."}},
      {{38, "....X.......X...|....X.......X..g"}, {39, "............x...|............x..."}},
      {{42, "x.x.x.x.x.x.x.x.|x.x.x.x.x.xxx.x."}},
      {{69, "..x...x...x...x."}},
      {{61, "x.........x....."}, {60, ".......x........"}},
      {{76, "..........x....."}, {77, "...x............"}}}}},
    {"Reggae", "One-Drop", 4, 2, 60, 1, {{
      {{36, "........X......."}},
      {{37, "........X......."}},
      {{42, "x.o.x.o.x.o.x.o."}, {46, "..............x."}},
      {{70, "..x...x...x...x."}},
      {{62, "x...........x..."}, {64, "......x........."}},
      {{75, "..x.....x....x.."}}}}},
    {"Bossa", "Basic", 4, 2, 60, 2, {{
      {{35, "X..xX..xX..xX..x"}},
      {{37, "x..x..x...x..x..|..x..x..x..x...."}},
      {{42, "xoxoxoxoxoxoxoxo"}, {44, "....x.......x..."}},
      {{69, "xoxoxoxoxoxoxoxo"}},
      {{63, "x..o..x...x..o..|..x..o..x..o...."}, {64, "...x......x....."}},
      {{76, "x..x..x...x..x..|..x..x..x..x...."}, {81, "........x......."}}}}},
    {"Samba", "Basic", 4, 2, 60, 2, {{
      {{35, "X..xX..xX..xX..x"}},
      {{38, "g.gxg.gxg.gxg.gx"}},
      {{42, "xoxoxoxoxoxoxoxo"}},
      {{70, "xgxgxgxgxgxgxgxg"}, {54, "..x...x...x...x."}},
      {{62, "..x...x...x...x."}, {64, "X.......X......."}},
      {{67, "x.x...x.x.x...x.|x.x...x.x.x...x."}, {68, "...x.x.....x.x.."}}}}},
    {"Son", "Clave", 4, 2, 60, 2, {{
      {{36, "......x...x.....|......x...x....."}},
      {{37, "....x.......x..."}},
      {{51, "x.x.x.x.x.x.x.x."}, {53, "x.......x......."}},
      {{70, "x.x.x.x.x.x.x.x."}},
      {{62, "..x...x....o.x.."}, {63, "......x.......x."}, {64, "....x.......x..."}},
      {{75, "x..x..x.........|....x...x......."}, {56, "x...x...x...x..."}}}}},
    {"Shuffle", "Basic", 4, 2, 80, 1, {{
      {{36, "X.....x..x.."}},
      {{38, "...X.g...X.g"}},
      {{42, "x.ox.ox.ox.o"}},
      {{54, "...x.....x.."}},
      {{63, "x.....x....."}, {62, "..o.....o..."}},
      {{56, "x..x..x..x.."}}}}},
    {"Jazz", "Swing", 4, 2, 80, 2, {{
      {{35, "g..g..g..g..|g..g..g..g.o"}},
      {{38, "..g.....g..x|.....g..g..."}},
      {{51, "x..x.ox..x.o"}, {44, "...x.....x.."}},
      {{69, "x.ox.ox.ox.o"}},
      {{61, "...x....x...|..x........."}, {60, "x.......x..."}},
      {{75, "......x.....|x..........."}, {80, "...x.....x.."}}}}},
    {"Ballad", "Basic", 4, 2, 60, 2, {{
      {{36, "X.........x.....|X.........x..x.."}},
      {{37, "....x.......x..."}},
      {{42, "x.o.x.o.x.o.x.o."}},
      {{69, "x.o.x.o.x.o.x.o."}},
      {{62, "x.......o......."}, {64, "............x..."}},
      {{81, "x...............|........x......."}}}}},
    {"Half-Time", "Basic", 4, 2, 60, 2, {{
      {{36, "X.....x...x.....|X.....x....x..x."}},
      {{38, "........X.......|........X....g.."}},
      {{42, "x.x.x.x.x.x.x.x."}, {46, "..............x."}},
      {{54, "........x......."}},
      {{63, "x.......o......."}, {62, "......x.......x."}},
      {{56, "x.......x......."}}}}},
    {"Waltz", "Basic", 3, 2, 60, 2, {{
      {{36, "X...........|X.........x."}},
      {{38, "....x...x...|....x...x..."}},
      {{42, "x.o.x.o.x.o."}, {44, "....x...x..."}},
      {{70, "x.o.x.o.x.o."}},
      {{64, "x..........."}, {62, "....o...o..."}},
      {{80, "x...........|....x......."}, {81, "....x...x..."}}}}},
    {"Slow 6-8", "Basic", 6, 3, 60, 2, {{
      {{36, "X.....x.....|X.....x...x."}},
      {{38, "......X.....|......X....."}},
      {{42, "x.o.o.x.o.o."}},
      {{70, "x.o.o.x.o.o."}},
      {{63, "x.....o.....|x.....o.o.o."}, {64, "....x.......|....x......."}},
      {{56, "x.....x....."}, {49, "X...........|............"}}}}},
  };
  return p;
}
// clang-format on

int velocity(char c) {
  // Zero stands for a rest, and build adds no event for it. Upper and lower case differ: 'X' is
  // the accent and 'x' the normal hit.
  switch (c) {
    case 'X': return 120;
    case 'x': return 96;
    case 'o': return 72;
    case 'g': return 36;
    default: return 0;
  }
}

// The bars of a line, each one step string.
std::vector<std::string> barsOf(const char* steps) {
  // Starting with one empty bar means that a string without '|' gives one bar and the result is
  // never empty, which the modulo in build relies on. A '|' at the very end would add an empty
  // bar, which build rejects when it reaches it.
  std::vector<std::string> bars(1);
  for (const char* p = steps; *p; ++p) {
    if (*p == '|') bars.emplace_back();
    else bars.back() += *p;
  }
  return bars;
}

// Turns the lines of one set into a single pattern. Meter, names and length come from the part, so
// a part's six files match in these even where a set has few notes. Throws when a bar has the
// wrong number of steps.
PatternSpec build(const Part& part, const std::vector<Line>& lines) {
  // The multiplication binds before the shift: 240 * 4 = 960 ticks for a whole note, then 960 >> 2
  // = 240 for a quarter beat or 960 >> 3 = 120 for an eighth.
  const int beatTicks = kPpq * 4 >> part.power;
  const int barTicks = part.numerator * beatTicks;
  // In 4/4 this is 960 / 60 = 16 or 960 / 80 = 12; in 6/8 it is 6 * 120 / 60 = 12.
  const int stepsPerBar = barTicks / part.stepTicks;
  PatternSpec spec;
  spec.ppq = kPpq;
  spec.numerator = static_cast<std::uint8_t>(part.numerator);
  spec.denominatorPower = static_cast<std::uint8_t>(part.power);
  spec.lyric = std::string(part.style) + "/" + part.variant;
  spec.trackName = std::string(part.style) + " " + part.variant;
  // The end follows from the bar count and not from the last hit, so rests at the end still count.
  // Two bars of 4/4 end at tick 1920.
  spec.endTick = part.bars * barTicks;
  for (int bar = 0; bar < part.bars; ++bar)
    for (const Line& line : lines) {
      const auto bars = barsOf(line.steps);
      // Wraps around for short lines: with two bars written and four to fill, bars 0 to 3 take
      // strings 0, 1, 0, 1.
      const std::string& steps = bars[static_cast<std::size_t>(bar) % bars.size()];
      // Catches a miscounted string in the table, and also keeps the step index below within the
      // string.
      if (static_cast<int>(steps.size()) != stepsPerBar)
        throw std::runtime_error(std::string("wrong step count in ") + part.style + " " + part.variant + ": " + steps);
      // The tick is the start of the bar plus the step's offset: step 4 of the second 4/4 bar,
      // with sixteenths, falls on 960 + 4 * 60 = 1200. Status 0x99 is a note-on on MIDI channel
      // 10, the General MIDI drum channel. Events are added line by line within a bar, so with two
      // lines their ticks are not in ascending order.
      for (int s = 0; s < stepsPerBar; ++s)
        if (const int v = velocity(steps[static_cast<std::size_t>(s)]))
          spec.events.push_back(
              {bar * barTicks + s * part.stepTicks, 0x99, line.key, static_cast<std::uint8_t>(v), 30});
    }
  return spec;
}

// A drum map in short form: its name, also used as the file name, and the keys it changes as pairs
// of source and target.
struct MapSpec {
  const char* name;
  std::vector<std::pair<int, int>> entries;
};

// Writes one .tbm file for each map into the folder, creating the folder first if needed.
void writeMaps(const std::filesystem::path& folder) {
  const MapSpec maps[] = {
      {"Electric Snare", {{38, 40}}},
      {"Side Stick Snare", {{38, 37}}},
      {"Claps for Snare", {{38, 39}}},
      {"Ride for Hi-Hat", {{42, 51}, {44, 51}, {46, 53}}},
      {"Hi-Hat for Ride", {{51, 42}, {59, 42}, {53, 46}}},
      {"Toms for Congas", {{60, 50}, {61, 48}, {62, 47}, {63, 45}, {64, 43}}},
  };
  std::filesystem::create_directories(folder);
  for (const MapSpec& m : maps) {
    // A new map for each file, so no entry carries over from the one before. Keys that are not
    // listed keep what a new DrumMap holds.
    DrumMap map;
    map.name = m.name;
    // The source key is the index and the target key the value: for "Electric Snare", entry 38
    // becomes 40.
    for (auto [from, to] : m.entries) map.map[static_cast<std::size_t>(from)] = static_cast<std::uint8_t>(to);
    std::string bytes;
    // The map is first written to memory, so a failed Write throws before the file on disk is
    // touched.
    shared::CUniString f(bytes);
    if (!map.Write(f)) throw std::runtime_error(std::string("cannot write ") + m.name);
    zk::writeFileAtomic(folder / (std::string(m.name) + ".tbm"), bytes);
  }
}

// Builds the file name from number, style and variant: number 1 with Rock Basic gives "01 Rock
// Basic.mid". The number has at least two digits, so up to 99 the names sort in table order.
std::string patternFile(int number, const Part& part) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d ", number);
  return prefix + std::string(part.style) + " " + part.variant + ".mid";
}

// The file of a part by style and variant.
std::string patternFile(const char* style, const char* variant) {
  // Counts from 1 just as writeContent does, so both arrive at the same name. Half-Time Basic is
  // the 14th part and gives "14 Half-Time Basic.mid".
  int number = 0;
  for (const Part& part : parts()) {
    ++number;
    if (std::string(part.style) == style && std::string(part.variant) == variant) return patternFile(number, part);
  }
  // A misspelt style or variant in the loops table stops the run here, before a loop naming a
  // pattern that is not in the table can be saved.
  throw std::runtime_error(std::string("no pattern ") + style + " " + variant);
}

// One slice of a loop: the part (style and variant) it plays, whether it is muted, its offsets.
struct LoopSlice {
  const char* style;
  const char* variant;
  // A muted slice still names its pattern, and writeLoops selects it all the same.
  bool mute = false;
  int velocity = 0;
  int key = 0;
};

// Slices from the bass drum (set 1) to the third percussion set (set 6).
struct LoopSpec {
  // Need not be the style of the parts it plays: loop "6-8" uses the part "Slow 6-8".
  const char* style;  // the folder and the file's first word
  // Tells loops of one style apart in the file name. A repeated number would overwrite the earlier
  // file.
  int number;
  std::array<LoopSlice, 6> slices;
};

// clang-format off
const std::vector<LoopSpec>& loops() {
  // Each slice must name a style and variant found in parts(). Slices may come from different
  // parts: Rock 3 takes bass drum and snare from Half-Time and the hi-hat from Rock Basic with a
  // velocity offset of -8.
  static const std::vector<LoopSpec> l = {
    {"Rock", 1, {{{"Rock", "Basic"}, {"Rock", "Basic"}, {"Rock", "Basic"},
                  {"Rock", "Basic", true}, {"Rock", "Basic", true}, {"Rock", "Basic", true}}}},
    {"Rock", 2, {{{"Rock", "Drive"}, {"Rock", "Drive"}, {"Rock", "Drive"},
                  {"Rock", "Drive"}, {"Rock", "Drive", true}, {"Rock", "Drive", true}}}},
    {"Rock", 3, {{{"Half-Time", "Basic"}, {"Half-Time", "Basic"}, {"Rock", "Basic", false, -8},
                  {"Half-Time", "Basic", true}, {"Half-Time", "Basic", true}, {"Half-Time", "Basic", true}}}},
    {"Pop", 1, {{{"Pop", "Basic"}, {"Pop", "Basic"}, {"Pop", "Basic"},
                 {"Pop", "Basic"}, {"Pop", "Basic", true}, {"Pop", "Basic", true}}}},
    {"Disco", 1, {{{"Disco", "Basic"}, {"Disco", "Basic"}, {"Disco", "Basic"},
                   {"Disco", "Basic"}, {"Disco", "Basic"}, {"Disco", "Basic", true}}}},
    {"Funk", 1, {{{"Funk", "Basic"}, {"Funk", "Basic"}, {"Funk", "Basic"},
                  {"Funk", "Basic"}, {"Funk", "Basic", true}, {"Funk", "Basic", true}}}},
    {"Funk", 2, {{{"Funk", "Basic"}, {"Funk", "Basic"}, {"Disco", "Basic", false, -10},
                  {"Funk", "Basic", true}, {"Funk", "Basic"}, {"Funk", "Basic"}}}},
    {"Hip-Hop", 1, {{{"Hip-Hop", "Basic"}, {"Hip-Hop", "Basic"}, {"Hip-Hop", "Basic"},
                     {"Hip-Hop", "Basic", true}, {"Hip-Hop", "Basic", true}, {"Hip-Hop", "Basic", true}}}},
    {"Reggae", 1, {{{"Reggae", "One-Drop"}, {"Reggae", "One-Drop"}, {"Reggae", "One-Drop"},
                    {"Reggae", "One-Drop", true}, {"Reggae", "One-Drop", true}, {"Reggae", "One-Drop"}}}},
    {"Bossa", 1, {{{"Bossa", "Basic"}, {"Bossa", "Basic"}, {"Bossa", "Basic"},
                   {"Bossa", "Basic"}, {"Bossa", "Basic"}, {"Bossa", "Basic"}}}},
    {"Samba", 1, {{{"Samba", "Basic"}, {"Samba", "Basic"}, {"Samba", "Basic"},
                   {"Samba", "Basic"}, {"Samba", "Basic"}, {"Samba", "Basic"}}}},
    {"Son", 1, {{{"Son", "Clave"}, {"Son", "Clave"}, {"Son", "Clave"},
                 {"Son", "Clave"}, {"Son", "Clave"}, {"Son", "Clave"}}}},
    {"Shuffle", 1, {{{"Shuffle", "Basic"}, {"Shuffle", "Basic"}, {"Shuffle", "Basic"},
                     {"Shuffle", "Basic", true}, {"Shuffle", "Basic", true}, {"Shuffle", "Basic", true}}}},
    {"Jazz", 1, {{{"Jazz", "Swing"}, {"Jazz", "Swing"}, {"Jazz", "Swing"},
                  {"Jazz", "Swing", true}, {"Jazz", "Swing", true}, {"Jazz", "Swing", true}}}},
    {"Ballad", 1, {{{"Ballad", "Basic"}, {"Ballad", "Basic", false, -12}, {"Ballad", "Basic", false, -16},
                    {"Ballad", "Basic", true}, {"Ballad", "Basic", true}, {"Ballad", "Basic", true}}}},
    {"Waltz", 1, {{{"Waltz", "Basic"}, {"Waltz", "Basic"}, {"Waltz", "Basic"},
                   {"Waltz", "Basic", true}, {"Waltz", "Basic", true}, {"Waltz", "Basic", true}}}},
    {"6-8", 1, {{{"Slow 6-8", "Basic"}, {"Slow 6-8", "Basic"}, {"Slow 6-8", "Basic"},
                 {"Slow 6-8", "Basic", true}, {"Slow 6-8", "Basic", true}, {"Slow 6-8", "Basic"}}}},
  };
  return l;
}
// clang-format on

// The filter logic alone, to write loop files with: its data folder is empty, so the stream's
// patterns folder reads "Patterns\".
class LoopWriter final : public Tabrix {
 public:
  LoopWriter() : Tabrix(std::filesystem::path()) {}
  // Offers no interfaces; the result pointer is cleared, as COM expects of a failed query.
  com::HRESULT QueryInterface(com::REFIID, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  // The count is fixed because writeLoops keeps the object as a local variable, whose scope ends
  // its life; Release must not delete it.
  com::ULONG AddRef() override { return 1; }
  com::ULONG Release() override { return 1; }
};

// Writes the loops below the given folder, which is already the Loops folder. The paths returned
// start with "Loops" and so are relative to its parent.
std::vector<std::filesystem::path> writeLoops(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> written;
  for (const LoopSpec& loop : loops()) {
    // A new writer for each loop, so that no slice setting carries over from the loop before.
    LoopWriter f;
    for (int s = 0; s < 6; ++s) {
      const LoopSlice& spec = loop.slices[static_cast<std::size_t>(s)];
      // The order is reversed: s = 0, the bass drum, goes to slice 5 and s = 5 to slice 0. The
      // tabrix:: prefix is needed because the table's own LoopSlice hides the filter's class of
      // that name.
      tabrix::LoopSlice& slice = *f.GetSlice(5 - s);  // set 1 plays in slice 5
      // Folder and file are given separately, the folder with its closing backslash, as in "1.Bass
      // Drum\" and "01 Rock Basic.mid". Both match what writeContent writes below Patterns.
      slice.SelectPattern(std::string(kSets[s]) + "\\", patternFile(spec.style, spec.variant));
      slice.ApplyMute(spec.mute);
      slice.SetVelocityOffset(spec.velocity);
      slice.SetKeyOffset(spec.key);
    }
    f.SetDragLength(4);
    // The style serves as both folder and first word, as in "Rock/Rock 1.tbl".
    const std::filesystem::path rel =
        std::filesystem::path(loop.style) / (std::string(loop.style) + " " + std::to_string(loop.number) + ".tbl");
    std::filesystem::create_directories((folder / rel).parent_path());
    std::string bytes;
    shared::CUniString file(bytes);
    // Saving goes to memory first, so a loop that fails to save leaves no partial file. Loops
    // written earlier in the run stay on disk.
    if (f.SaveLoop(file) != com::S_OK) throw std::runtime_error("cannot write " + (folder / rel).string());
    zk::writeFileAtomic(folder / rel, bytes);
    written.push_back(std::filesystem::path("Loops") / rel);
  }
  return written;
}

}  // namespace

// Writes the loops alone and leaves the pattern and drum map folders as they are.
std::vector<std::filesystem::path> writeLoopFiles(const std::filesystem::path& out) {
  return writeLoops(out / "Loops");
}

// Writes the whole content below the output folder. Only the pattern files are reported back, six
// for each part; maps and loops are written but not listed. An error throws at once and leaves the
// files written so far.
std::vector<WrittenPattern> writeContent(const std::filesystem::path& out) {
  std::vector<WrittenPattern> written;
  int number = 0;
  for (const Part& part : parts()) {
    // Counting up before use makes the first part number 1, as the lookup for the loops expects.
    // The name is the same in all six set folders.
    const std::string file = patternFile(++number, part);
    for (int s = 0; s < 6; ++s) {
      const std::filesystem::path rel = std::filesystem::path("Patterns") / kSets[s] / file;
      std::filesystem::create_directories((out / rel).parent_path());
      if (WritePatternFile(build(part, part.sets[static_cast<std::size_t>(s)]), out / rel) != shared::kSmfOk)
        throw std::runtime_error("cannot write " + (out / rel).string());
      // The path is kept relative to the output folder, with the part's full length and not that
      // of its longest line.
      written.push_back({rel, part.bars});
    }
  }
  writeMaps(out / "DrumMaps");
  writeLoops(out / "Loops");
  return written;
}

}  // namespace zk::tabrix::gen
