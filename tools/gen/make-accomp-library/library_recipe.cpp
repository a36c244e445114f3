/*
 * Turns the text of a styles recipe into a SQL seed script and a set of MIDI files, then puts both
 * on disk. ParseRecipe reads lines into a Recipe and checks their form, BuildLibrary resolves
 * names to ids and renders the stroke grids, and WriteLibrary stores the result, so the three run
 * in that order. Ids of lookups, songs and styles are their positions in the recipe counted from
 * 1, while pattern ids are written out in it. A mistake in the recipe ends in an exception before
 * WriteLibrary has touched the disk.
 */
#include "library_recipe.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zk/accomp/library/pattern_note_list.h"
#include "zk/files.h"

namespace zk::accomp::gen {

namespace {

// Carriage returns count as blanks, so a recipe with Windows line ends parses the same. A string
// of blanks alone returns early, as substr from npos would throw.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Being noreturn, it can end a branch that would otherwise owe a value, as in number() and the
// songId lambda.
[[noreturn]] void fail(int line, const std::string& what) {
  throw std::runtime_error("styles recipe, line " + std::to_string(line) + ": " + what);
}

// Takes the whole string or nothing: "8x" makes stoi return 8 with used = 1, but the string has 2
// characters, so it is refused. A value too large for int gets the same message, because stoi
// throws for it too.
int number(const std::string& s, int line) {
  std::size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(s, &used);
  } catch (const std::exception&) { fail(line, "not a number: " + s); }
  if (used != s.size()) fail(line, "not a number: " + s);
  return v;
}

// Empty items are dropped, so "a,,b," gives the two items a and b.
std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

// The style and pattern pointers hold the parser's place: indented lines go to the style opened
// last, stroke rows to the pattern opened last. Both point into vectors that grow, so each is
// taken again right after the emplace_back that could move the elements.
Recipe ParseRecipe(std::istream& in) {
  Recipe r;
  std::string raw;
  int line = 0;
  RecipeStyle* style = nullptr;
  RecipePattern* pattern = nullptr;
  std::map<int, int> idLines;  // pattern id -> its line
  while (std::getline(in, raw)) {
    ++line;
    // The cut happens wherever '#' stands, so no name or comment value can contain one. An
    // indented line with nothing but a remark becomes blank and is skipped without closing the
    // open style.
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    // Indentation has to be read from the raw line, since trim removes it from text.
    const bool indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    const std::string text = trim(raw);
    if (text.empty()) continue;
    const auto space = text.find(' ');
    const std::string key = text.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : trim(text.substr(space + 1));
    if (!indented) {
      // An unindented entry closes the open style, even a lookup or song, so indented lines after
      // it need a new style line.
      style = nullptr;
      pattern = nullptr;
      // The order of these entries matters: BuildLibrary numbers each list from 1, so an entry
      // inserted in the middle shifts the ids of those after it.
      if (key == "meter") r.meters.push_back(value);
      else if (key == "feel") r.feels.push_back(value);
      else if (key == "texture") r.textures.push_back(value);
      else if (key == "volume") r.volumes.push_back(value);
      else if (key == "collection") r.collections.push_back(value);
      else if (key == "kind") r.kinds.push_back(value);
      else if (key == "patch") r.patches.push_back(value);
      else if (key == "tempogroup") {
        // The bounds are taken from the end so that the name may have several words: "Quite Slow
        // 50 70" gives from 50, to 70 and the name "Quite Slow".
        const auto w = words(value);
        if (w.size() < 3) fail(line, "tempogroup NAME FROM TO");
        TempoGroup g;
        g.to = number(w.back(), line);
        g.from = number(w[w.size() - 2], line);
        for (std::size_t i = 0; i + 2 < w.size(); ++i) g.name += (i ? " " : "") + w[i];
        r.tempoGroups.push_back(g);
      } else if (key == "song") {
        // Without a '|' the place stays empty and the line is refused, so a song has to say where
        // its bytes live.
        const auto bar = value.find('|');
        RecipeSong song;
        song.name = trim(value.substr(0, bar));
        const std::string where = bar == std::string::npos ? std::string() : trim(value.substr(bar + 1));
        if (song.name.empty() || (where != "file" && where != "data")) fail(line, "song NAME | file or data");
        song.dataOnly = where == "data";
        song.line = line;
        r.songs.push_back(song);
      } else if (key == "style") {
        if (value.empty()) fail(line, "a style needs a name");
        r.styles.emplace_back();
        style = &r.styles.back();
        style->name = value;
        style->line = line;
      } else {
        fail(line, "unknown entry " + key);
      }
      continue;
    }
    if (!style) fail(line, "an indented line outside a style");
    if (key == "pattern") {
      // Fields are counted from the end here too: "Verse A 2 id 17" has five words, the second to
      // last is "id", the bars are w[2] = 2, and w[0] and w[1] make up the name.
      const auto w = words(value);
      if (w.size() < 4 || w[w.size() - 2] != "id") fail(line, "pattern NAME BARS id ID");
      style->patterns.emplace_back();
      pattern = &style->patterns.back();
      pattern->id = number(w.back(), line);
      if (pattern->id < 1 || pattern->id > kMaxPatternId)
        fail(line, "a pattern id is 1.." + std::to_string(kMaxPatternId));
      // idLines is not cleared between styles, so an id is unique across the whole library and not
      // just within its style.
      if (const auto other = idLines.find(pattern->id); other != idLines.end())
        fail(line, "pattern id " + std::to_string(pattern->id) + " is given on line " + std::to_string(other->second) +
                       " too");
      idLines[pattern->id] = line;
      pattern->bars = number(w[w.size() - 3], line);
      for (std::size_t i = 0; i + 3 < w.size(); ++i) pattern->name += (i ? " " : "") + w[i];
      pattern->line = line;
    } else if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0]))) {
      // A key that starts with a digit is a rhythm code. The row's length is not tested here,
      // because a steps line may still follow in the same style; patternFile compares it with the
      // final grid.
      if (!pattern) fail(line, "a stroke row outside a pattern");
      RecipeRow row;
      row.code = number(key, line);
      for (char c : value)
        if (c != ' ' && c != '|') row.steps += c;
      pattern->rows.push_back(row);
    } else if (key == "meter") style->meter = value;
    else if (key == "feel") style->feel = value;
    else if (key == "texture") style->texture = value;
    else if (key == "volume") style->volume = value;
    else if (key == "collection") style->collection = value;
    else if (key == "comment") style->comment = value;
    else if (key == "demo") style->demo = value;
    else if (key == "kind") style->kinds = splitList(value);
    else if (key == "patch") style->patches = splitList(value);
    else if (key == "steps") style->steps = number(value, line);
    else if (key == "check") {
      for (const auto& rule : splitList(value)) {
        // The prefix is 15 characters long, so "bass on change 3" leaves "3" for changeBeat, and
        // the check is stored without its number. Whether the beat fits the bar is tested in
        // BuildLibrary, once the meter is known.
        if (rule.rfind("bass on change ", 0) == 0) {
          style->changeBeat = number(rule.substr(15), line);
          if (style->changeBeat < 2) fail(line, "a chord changes mid-bar on beat 2 or later");
          style->checks.push_back("bass on change");
          continue;
        }
        if (rule != "root bass" && rule != "treble off the bass" && rule != "chick above the boom")
          fail(line, "unknown check " + rule);
        style->checks.push_back(rule);
      }
    } else if (key == "tempo") {
      const auto w = words(value);
      if (w.size() != 3) fail(line, "tempo LOWEST NORMAL HIGHEST");
      style->tempo1 = number(w[0], line);
      style->tempo = number(w[1], line);
      style->tempo2 = number(w[2], line);
    } else {
      fail(line, "unknown style entry " + key);
    }
  }
  return r;
}

namespace {

// Makes an SQL string literal, doubling each single quote inside: Rock 'n Roll becomes 'Rock ''n
// Roll'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Returns the position counted from 1, which has to match the ids the lookup lambda in
// BuildLibrary writes for the same list.
int idOf(const std::vector<std::string>& list, const std::string& name, int line, const char* what) {
  const auto it = std::find(list.begin(), list.end(), name);
  if (it == list.end()) fail(line, std::string("unknown ") + what + " " + name);
  return static_cast<int>(it - list.begin()) + 1;
}

// An empty name means the style left the entry out and gives a bare NULL; a name that is given but
// not listed still fails.
std::string idOrNull(const std::vector<std::string>& list, const std::string& name, int line, const char* what) {
  return name.empty() ? "NULL" : std::to_string(idOf(list, name, line, what));
}

// Makes an SQL blob literal with two digits per byte, high half first: 77 splits into 4 and 13 and
// gives 4D.
std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "X'";
  for (auto v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s + "'";
}

// Id 7, style "Soft Rock" and pattern "A" give 007_Soft_Rock_A.mid. Different names can turn into
// the same text once signs become underscores, so it is the leading id that keeps file names
// apart.
std::string fileName(int id, const std::string& style, const std::string& pattern) {
  std::string s = style + "_" + pattern;
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  char head[16];
  std::snprintf(head, sizeof head, "%03d_", id);
  return head + s + ".mid";
}

// Zero means that no stroke starts here; patternFile then tells a rest or a hold from a character
// it doesn't know.
int velocityOf(char c) {
  switch (c) {
    case 'o': return 72;
    case 'x': return 96;
    case 'X': return 120;
    default: return 0;
  }
}

// Renders one pattern's rows into the bytes of a MIDI file. Note numbers in it are the rhythm
// codes 0..22, not pitches.
std::vector<std::uint8_t> patternFile(const RecipeStyle& style, const RecipePattern& p, int id) {
  const Meter meter = Meter::FromText(style.meter);
  const int barTicks = meter.GetMeasureTicks();
  // The test for zero has to come first, as the remainder would otherwise divide by it. An even
  // division keeps each step on a whole tick.
  if (style.steps <= 0 || barTicks % style.steps != 0) fail(style.line, "steps do not divide the bar");
  if (p.bars != 1 && p.bars != 2 && p.bars != 4) fail(p.line, "a pattern has 1, 2 or 4 bars");
  const int step = barTicks / style.steps;
  const std::size_t want = static_cast<std::size_t>(style.steps * p.bars);
  PatternNoteList notes;
  notes.SetMeter(meter);
  notes.SetName(style.name + " " + p.name);
  notes.SetIdText(std::to_string(id));
  // Starting below zero makes a one-bar pattern without strokes fail the last-bar test too, since
  // its limit is tick 0.
  int lastStart = -1;
  for (const auto& row : p.rows) {
    if (row.code < 0 || row.code > 22) fail(p.line, "rhythm codes are 0..22");
    if (row.steps.size() != want)
      fail(p.line, "row " + std::to_string(row.code) + " has " + std::to_string(row.steps.size()) + " steps, not " +
                       std::to_string(want));
    for (std::size_t i = 0; i < want; ++i) {
      const int velocity = velocityOf(row.steps[i]);
      if (!velocity) {
        if (row.steps[i] != '.' && row.steps[i] != '-') fail(p.line, std::string("unknown step ") + row.steps[i]);
        continue;
      }
      // Counts the stroke's own step and the '-' steps after it, up to the end of the pattern. The
      // outer loop visits those '-' steps again and passes over them, as it does a '-' that
      // follows a rest.
      std::size_t held = 1;
      while (i + held < want && row.steps[i + held] == '-') ++held;
      NoteListEntry e;
      e.tick = static_cast<std::int32_t>(i) * step;
      e.event.kind = mfx::MfxNote;
      e.event.data1 = static_cast<std::uint8_t>(row.code);
      e.event.data2 = static_cast<std::uint8_t>(velocity);
      // An eighth of a step is taken off to leave a gap before the next one: with 120 ticks a
      // step, a stroke held for 2 steps lasts 240 - 15 = 225.
      e.event.duration = static_cast<std::int32_t>(held) * step - step / 8;
      notes.InsertEvent(e);
      lastStart = std::max(lastStart, e.tick);
    }
  }
  // Some stroke has to start in the last bar: with 2 bars of 960 ticks, a latest start at 840 is
  // refused and one at 960 passes.
  if (lastStart < (p.bars - 1) * barTicks) fail(p.line, "the last bar has no stroke");
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  notes.WriteSmf(s);
  return bytes;
}

}  // namespace

// Rows that others refer to come first in the script: lookups, tempo groups and songs, then each
// style followed by its links and patterns.
LibraryContent BuildLibrary(const Recipe& r, const std::filesystem::path& songsFolder) {
  LibraryContent out;
  std::string& sql = out.seedSql;
  sql +=
      "-- The factory styles library. Made by tools/gen/make-accomp-library from\n"
      "-- data/accomp/library/styles.recipe: change the recipe and run the generator, not this file.\n";
  auto lookup = [&](const char* table, const char* idColumn, const char* nameColumn,
                    const std::vector<std::string>& v) {
    for (std::size_t i = 0; i < v.size(); ++i)
      sql += std::string("INSERT INTO ") + table + "(" + idColumn + ", " + nameColumn + ") VALUES (" +
             std::to_string(i + 1) + ", " + quoted(v[i]) + ");\n";
  };
  lookup("Meters", "MeterID", "Meter", r.meters);
  lookup("Feels", "FeelID", "Feel", r.feels);
  lookup("Textures", "TextureID", "Texture", r.textures);
  lookup("Volumes", "VolumeID", "Volume", r.volumes);
  lookup("Collections", "CollectionID", "Collection", r.collections);
  lookup("Kinds", "KindID", "Kind", r.kinds);
  lookup("Patches", "PatchID", "Patch", r.patches);
  for (std::size_t i = 0; i < r.tempoGroups.size(); ++i) {
    const auto& g = r.tempoGroups[i];
    sql += "INSERT INTO TempoGroups(TempoGroupID, TempoGroup, TempoFrom, TempoTo) VALUES (" + std::to_string(i + 1) +
           ", " + quoted(g.name) + ", " + std::to_string(g.from) + ", " + std::to_string(g.to) + ");\n";
  }
  auto songId = [&](const std::string& name, int line) {
    for (std::size_t i = 0; i < r.songs.size(); ++i)
      if (r.songs[i].name == name) return std::to_string(i + 1);
    fail(line, "unknown song " + name);
  };
  // Two songs of one name are refused because songId stops at the first match and could not reach
  // the second.
  for (std::size_t i = 0; i < r.songs.size(); ++i) {
    const RecipeSong& song = r.songs[i];
    for (std::size_t j = 0; j < i; ++j)
      if (r.songs[j].name == song.name) fail(song.line, "song " + song.name + " given twice");
    std::string data = "NULL";
    // A song kept as a file, an empty folder path or a missing file leaves NULL, and none of them
    // is an error. The error_code form keeps the file test from throwing.
    if (song.dataOnly && !songsFolder.empty()) {
      std::error_code ec;
      const auto file = songsFolder / (song.name + kDemoSongExtension);
      if (std::filesystem::is_regular_file(file, ec)) data = hex(readFile(file));
    }
    sql += "INSERT INTO Songs(SongID, SongName, SongPath, SongData, SongData_mfxp) VALUES (" + std::to_string(i + 1) +
           ", " + quoted(song.name) + ", " + quoted(kDemoSongsFolder) + ", NULL, " + data + ");\n";
  }
  // Textures lead the code names by their first letter: each letter once.
  for (std::size_t i = 0; i < r.textures.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (std::toupper(static_cast<unsigned char>(r.textures[i][0])) ==
          std::toupper(static_cast<unsigned char>(r.textures[j][0])))
        throw std::runtime_error("styles recipe: textures " + r.textures[j] + " and " + r.textures[i] +
                                 " begin with the same letter");

  // Pattern ids may have gaps and come in any order, so the highest is tracked instead of counting
  // patterns.
  int lastPatternId = 0;
  for (std::size_t s = 0; s < r.styles.size(); ++s) {
    const auto& st = r.styles[s];
    const int styleId = static_cast<int>(s) + 1;
    if (st.meter.empty()) fail(st.line, "a style needs its meter");
    if (st.patterns.size() < 1) fail(st.line, "a style needs patterns");
    // A style without the "bass on change" check has changeBeat 0 and passes.
    if (st.changeBeat > Meter::FromText(st.meter).GetBeats()) fail(st.line, "the change beat lies past the bar");
    sql += "\n-- " + st.name + "\n";
    sql +=
        "INSERT INTO Styles(StyleID, Name, TextureID, MeterID, FeelID, VolumeID, CollectionID, Tempo1, Tempo, "
        "Tempo2, SongID, Comment) VALUES (" +
        std::to_string(styleId) + ", " + quoted(st.name) + ", " + idOrNull(r.textures, st.texture, st.line, "texture") +
        ", " + idOrNull(r.meters, st.meter, st.line, "meter") + ", " + idOrNull(r.feels, st.feel, st.line, "feel") +
        ", " + idOrNull(r.volumes, st.volume, st.line, "volume") + ", " +
        idOrNull(r.collections, st.collection, st.line, "collection") + ", " + std::to_string(st.tempo1) + ", " +
        std::to_string(st.tempo) + ", " + std::to_string(st.tempo2) + ", " +
        (st.demo.empty() ? std::string("NULL") : songId(st.demo, st.line)) + ", " + quoted(st.comment) + ");\n";
    for (const auto& k : st.kinds)
      sql += "INSERT INTO StyleKind(StyleID, KindID) VALUES (" + std::to_string(styleId) + ", " +
             std::to_string(idOf(r.kinds, k, st.line, "kind")) + ");\n";
    for (const auto& p : st.patches)
      sql += "INSERT INTO StylePatch(StyleID, PatchID) VALUES (" + std::to_string(styleId) + ", " +
             std::to_string(idOf(r.patches, p, st.line, "patch")) + ");\n";
    for (std::size_t n = 0; n < st.patterns.size(); ++n) {
      const auto& p = st.patterns[n];
      const int patternId = p.id;
      // Recipe is a plain struct, so one filled without ParseRecipe could still carry the default
      // id 0.
      if (patternId < 1 || patternId > kMaxPatternId) fail(p.line, "a pattern needs its id");
      lastPatternId = std::max(lastPatternId, patternId);
      // The same bytes go into the Patterns row and into the file, which keeps the two alike. The
      // move into the map has to stay after hex has read them.
      auto bytes = patternFile(st, p, patternId);
      sql += "INSERT INTO Patterns(PatternID, StyleID, PName, Data, Number, Attribute) VALUES (" +
             std::to_string(patternId) + ", " + std::to_string(styleId) + ", " + quoted(p.name) + ", " + hex(bytes) +
             ", " + std::to_string(n + 1) + ", 0);\n";
      out.patternFiles[fileName(patternId, st.name, p.name)] = std::move(bytes);
    }
  }
  // Gives one past the last id in use: 12 styles store 13. For patterns the highest id is passed
  // in, not their number.
  auto next = [](std::size_t n) { return std::to_string(n + 1); };
  sql += "\nINSERT INTO LastIDs(TableName, LastID) VALUES ('[Styles]', " + next(r.styles.size()) +
         "), ('[Patterns]', " + next(static_cast<std::size_t>(lastPatternId)) + "), ('[Songs]', " +
         next(r.songs.size()) + "), ('[Meters]', " + next(r.meters.size()) + "), ('[Feels]', " + next(r.feels.size()) +
         "), ('[Textures]', " + next(r.textures.size()) + "), ('[Volumes]', " + next(r.volumes.size()) +
         "), ('[Collections]', " + next(r.collections.size()) + "), ('[Kinds]', " + next(r.kinds.size()) +
         "), ('[Patches]', " + next(r.patches.size()) + "), ('[TempoGroups]', " + next(r.tempoGroups.size()) + ");\n";
  return out;
}

// Clears out old pattern files, writes the current ones and leaves the seed for last, so an
// exception while writing a pattern leaves the seed as it was.
void WriteLibrary(const LibraryContent& content, const std::filesystem::path& seed,
                  const std::filesystem::path& patterns) {
  namespace fs = std::filesystem;
  fs::create_directories(patterns);
  // A renamed style or pattern gets a new file name, and its old file would otherwise stay behind.
  // Files with other extensions are kept.
  for (const auto& entry : fs::directory_iterator(patterns))
    if (entry.path().extension() == ".mid" && !content.patternFiles.count(entry.path().filename().string()))
      fs::remove(entry.path());
  for (const auto& [name, bytes] : content.patternFiles) {
    AtomicFileWriter w(patterns / name);
    w.write(bytes);
    w.commit();
  }
  AtomicFileWriter w(seed);
  w.write(std::string_view(content.seedSql));
  w.commit();
}

}  // namespace zk::accomp::gen
