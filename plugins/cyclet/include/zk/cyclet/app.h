#pragma once
// What the Cyclet module keeps for all its filters: its settings, its data folder, the default
// pattern root, the temporary files for dragging patterns out, and its texts.
#include <filesystem>
#include <string>

#include "zk/shared/settings.h"

namespace zk::cyclet {

// "Zentrik\Cyclet", profile "1", in the user's registry.
shared::Settings& settings();

// The Cyclet data folder: "Cyclet" beside the module when it holds "Loops" and is writable, else
// $XDG_DATA_HOME/zentrik/Cyclet, seeded on first use from the installed share/zentrik/Cyclet.
std::filesystem::path dataDir();
// The folder dataDir() takes when the user's is seeded from `installed` (empty: none): the user's,
// or the installed one when a first copy failed; a failure is told.
std::filesystem::path seededDataDir(const std::filesystem::path& installed, const std::filesystem::path& user);

// The pattern library's default root: the value of HKLM "Software\Zentrik\Loops" when it can be
// read (at most 4096 bytes), else <data>/Loops, which is then stored, but only where no value
// exists (an unreadable value is never overwritten). The folder is created.
std::string defaultRoot();

// A new private file for one drag-out (its name ends in ".mid"); the drag removes it when done.
std::filesystem::path newDragFile();

// Texts of the module by id (string table); empty for an unknown id.
std::string text(int id);
inline constexpr int kTextOffline = 1028;

}  // namespace zk::cyclet
