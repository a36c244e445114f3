// zk_make_accomp_library [RECIPE SEED PATTERN_FOLDER]: builds the factory styles library from its
// recipe (data/accomp/library/styles.recipe) into the styles seed SQL (data/accomp/db/styles.seed.sql)
// and one pattern file per pattern (data/accomp/library/patterns); data-only demo songs are read from
// the "songs" folder beside the recipe. Without arguments it works on the
// source tree it was built from.
#include <cstdio>
#include <exception>
#include <fstream>

#include "library_recipe.h"

int main(int argc, char** argv) {
  std::filesystem::path recipe, seed, patterns;
  if (argc == 4) {
    recipe = argv[1];
    seed = argv[2];
    patterns = argv[3];
  } else if (argc == 1) {
    const std::filesystem::path root = ZK_SOURCE_DIR;
    recipe = root / "data/accomp/library/styles.recipe";
    seed = root / "data/accomp/db/styles.seed.sql";
    patterns = root / "data/accomp/library/patterns";
  } else {
    std::fprintf(stderr, "usage: %s [RECIPE SEED PATTERN_FOLDER]\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream in(recipe);
    if (!in) throw std::runtime_error("cannot read " + recipe.string());
    const auto content =
        zk::accomp::gen::BuildLibrary(zk::accomp::gen::ParseRecipe(in), recipe.parent_path() / "songs");
    zk::accomp::gen::WriteLibrary(content, seed, patterns);
    std::printf("%zu patterns written\n", content.patternFiles.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
