// zk_make_cyclet_loops OUTPUT_FOLDER: writes Cyclet's loop library (data/Cyclet/Loops in the
// source tree).
#include <cstdio>
#include <exception>

#include "content.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const auto written = zk::cyclet::gen::writeLoops(argv[1]);
    std::printf("%zu patterns written\n", written.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
