#pragma once
// The host's command line:
//   mfxhost list
//   mfxhost register LIB | unregister LIB
//   mfxhost render --filter NAME [--state FILE] [--slice-ms N] [--tempo BPM] IN.mid OUT.mid
// Results go to `out`; failures are shown through the message seam and give exit code 1
// (2 for a wrong command line).
#include <ostream>
#include <string>
#include <vector>

namespace zk::mfxhost {

int runCommand(const std::vector<std::string>& args, std::ostream& out);
std::string usageText();

}  // namespace zk::mfxhost
