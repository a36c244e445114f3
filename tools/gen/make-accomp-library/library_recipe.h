#pragma once
// The factory styles library from its recipe: lookups, styles and their rhythm patterns written
// as strokes on a grid, turned into the styles seed SQL and one pattern file per pattern.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace zk::accomp::gen {

struct TempoGroup {
  std::string name;
  int from = 0, to = 0;
};

struct RecipeRow {
  int code = 0;
  std::string steps;  // one character per step, bars run on (spaces and '|' removed)
};

struct RecipePattern {
  std::string name;
  int id = 0;  // PatternID: saved songs and user banks refer to it, so it never changes
  int bars = 1;
  std::vector<RecipeRow> rows;
  int line = 0;
};

struct RecipeStyle {
  std::string name, meter, feel, texture, volume, collection, comment;
  std::string demo;  // the name of the style's demo song; empty: none
  int tempo1 = 0, tempo = 0, tempo2 = 0;
  int steps = 8;  // grid steps per bar
  std::vector<std::string> kinds, patches;
  std::vector<std::string> checks;  // rules its rendered patterns keep beyond the common ones ("root bass")
  int changeBeat = 0;               // "bass on change": the beat a mid-bar chord may begin on
  std::vector<RecipePattern> patterns;
  int line = 0;
};

// A demo song: a project file in "Demo songs" below the plug-in's data folder, or (data) only
// its bytes in the styles database.
struct RecipeSong {
  std::string name;
  bool dataOnly = false;
  int line = 0;
};

struct Recipe {
  std::vector<RecipeSong> songs;
  std::vector<std::string> meters, feels, textures, volumes, collections, kinds, patches;
  std::vector<TempoGroup> tempoGroups;
  std::vector<RecipeStyle> styles;
};

inline constexpr int kMaxPatternId = 99999;

// Throws std::runtime_error naming the line of a mistake (a pattern id missing, out of range or
// given twice among them).
Recipe ParseRecipe(std::istream& in);

struct LibraryContent {
  std::string seedSql;
  std::map<std::string, std::vector<std::uint8_t>> patternFiles;  // file name -> bytes
};

// Throws std::runtime_error for a recipe that names an unknown lookup or whose grid does not fit.
// A data-only song's bytes come from songsFolder/<name>.mfxp (none while the file is missing).
LibraryContent BuildLibrary(const Recipe& recipe, const std::filesystem::path& songsFolder = {});
// Where a demo song's project is kept in the source tree.
inline constexpr const char* kDemoSongsFolder = "Demo songs";
inline constexpr const char* kDemoSongExtension = ".mfxp";

// Writes the seed and the pattern files (removing other .mid files in the folder).
void WriteLibrary(const LibraryContent& content, const std::filesystem::path& seed,
                  const std::filesystem::path& patterns);

}  // namespace zk::accomp::gen
