// zk_make_tabrix_content OUTPUT_FOLDER: writes the drum-loop plug-in's pattern sets and drum maps
// (data/TabrixLite in the source tree).
#include <cstdio>
#include <exception>

#include "content.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const auto written = zk::tabrix::gen::writeContent(argv[1]);
    std::printf("%zu patterns written\n", written.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
