#pragma once
// The host's command line:
//   mfxhost list
//   mfxhost register LIB | unregister LIB
//   mfxhost render --filter NAME [--state FILE] [--slice-ms N] [--tempo BPM] IN.mid OUT.mid
//   mfxhost render [--bars N] PROJECT.mfxp OUT.mid
// Results go to `out`; failures are shown through the message seam and give exit code 1
// (2 for a wrong command line).
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zk::mfxhost {

int runCommand(const std::vector<std::string>& args, std::ostream& out);
// The file `mfxhost FILE` opens in the window: one argument that is no command and names a file
// or ends as a song or project does. None for a command line.
std::optional<std::string> documentArgument(const std::vector<std::string>& args);
std::string usageText();

}  // namespace zk::mfxhost
