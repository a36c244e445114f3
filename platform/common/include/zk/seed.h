#pragma once
// Per-user data folders seeded from installed data: files the user already has are kept.
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace zk {

// Copies the files of src into dst, recursively, leaving existing files alone. Links to folders
// are not followed; the walk stops after 10,000 entries.
void seedFolder(const std::filesystem::path& src, const std::filesystem::path& dst);

// $XDG_DATA_HOME/zentrik/<name>, else <home>/.local/share/zentrik/<name>; empty when there is no
// home folder.
std::filesystem::path userDataFolder(std::string_view name);

// The first of the candidates that is a folder; empty when none is.
std::filesystem::path firstFolder(std::initializer_list<std::filesystem::path> candidates);

}  // namespace zk
