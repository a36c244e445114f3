#pragma once
// Per-user data folders seeded from installed data: files the user already has are kept. Every
// file is copied whole under a temporary name and renamed into place, so a copy that fails (a full
// disk) leaves nothing behind.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zk {

// What seeding did: error is empty when every file is in place, else it names the first file
// that could not be copied and why.
struct SeedResult {
  std::string error;
  bool ok() const { return error.empty(); }
};

// True when dst, a copy of src, holds nothing of it: empty (src is not) or unreadable.
bool isDamagedCopy(const std::filesystem::path& src, const std::filesystem::path& dst);

// Copies the files of src into dst, recursively, leaving existing files alone except damaged ones
// (isDamagedCopy), which are copied again. Stops at the first file that cannot be copied. Links to
// folders are not followed; a tree that cannot be read, or has more than 10,000 entries, fails. A
// missing src copies nothing.
SeedResult seedFolder(const std::filesystem::path& src, const std::filesystem::path& dst);

// Seeds dst once: a missing dst is filled in a temporary folder beside it and renamed into place
// when complete (nothing is left on failure); an existing dst only has its damaged files copied
// again, so what the user deleted stays deleted.
SeedResult seedFolderOnce(const std::filesystem::path& src, const std::filesystem::path& dst);

// $XDG_DATA_HOME/zentrik/<name>, else <home>/.local/share/zentrik/<name>; empty when there is no
// home folder.
std::filesystem::path userDataFolder(std::string_view name);

// The first of the candidates that is a folder; empty when none is.
std::filesystem::path firstFolder(std::initializer_list<std::filesystem::path> candidates);

}  // namespace zk
