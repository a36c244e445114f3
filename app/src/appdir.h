#pragma once
// The program folder ("AppDir") every Tonalith file is named relative to.
#include <filesystem>
#include <string>

namespace zk::app {

// True when dir holds the data layout (scales file and Banks folder) and is writable.
bool holdsDataLayout(const std::filesystem::path& dir);

// Chooses the program folder: override (when not empty), else $ZK_APPDIR, else the folder of
// the executable when it holds the data layout and is writable, else $XDG_DATA_HOME/zentrik
// (default ~/.local/share/...), seeded from installed data (files that exist there are kept).
// When the seeding fails (a full disk) the installed folder is chosen, unless the user folder
// already held the data layout, and problem, when given, says why. Throws std::runtime_error
// when it comes to the home folder and there is none.
std::filesystem::path resolveAppDir(const std::filesystem::path& override = {}, std::string* problem = nullptr);

// The folder of the running executable.
std::filesystem::path executableDir();

}  // namespace zk::app
