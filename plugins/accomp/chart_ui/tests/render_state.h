#pragma once
// The chart end-to-end tests' render step: a saved state through the stand-in host.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render_support.h"
#include "zk/files.h"

namespace zk::accomp::test_support {

// Writes the state as <name>.svl in dir and renders dir/in.mid with it into <name>.mid; a failed
// run carries the host's error output.
inline ::testing::AssertionResult RenderState(const std::filesystem::path& dir, const std::string& name,
                                              const std::vector<std::uint8_t>& state) {
  writeFileAtomic(dir / (name + ".svl"), state);
  const int rc =
      render_support::run({"render", "--filter", "Zentrik Strumvale", "--state", (dir / (name + ".svl")).string(),
                           (dir / "in.mid").string(), (dir / (name + ".mid")).string()},
                          dir / (name + ".err"));
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "render exited " << rc << ": " << readTextFile(dir / (name + ".err"));
}

}  // namespace zk::accomp::test_support
