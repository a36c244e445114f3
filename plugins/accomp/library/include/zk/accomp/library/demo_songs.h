#pragma once
// Demo songs: where a style's song file lies, the column holding its bytes, the temporary copy
// of a song kept only in the database, and handing the file to the host.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk::accomp {

inline constexpr std::size_t kMaxDemoSongBytes = 64u << 20;
inline constexpr int kDemoSongTempTries = 101;  // base, then base1 .. base100
inline constexpr std::size_t kMaxSongNameChars = 49;

// What the demo songs need of the plug-in and its host.
struct DemoSongHost {
  std::filesystem::path moduleFolder;
  std::string extension = "mfxp";  // the host's project files
  std::string version;
  std::filesystem::path tempFolder;                       // private per user; empty: the process's private folder
  std::function<void(const std::string& path)> openFile;  // the core's open-file request
};
void SetDemoSongHost(DemoSongHost host);
DemoSongHost GetDemoSongHost();

// "." + version + "." + extension.
std::string DemoSongSuffix(const std::string& version, const std::string& extension);
// "SongData" for "wrk" without a version, else "SongData" + "_version" + "_extension" (the parts
// that are not empty); "SongData" when either text holds more than letters and digits.
std::string DemoSongDataColumn(const std::string& version, const std::string& extension);

// A name usable as a file name: not empty, no separators, no "..", no control characters.
bool IsSafeSongName(const std::string& name);

// One Songs row as the lookup reads it.
struct DemoSongRow {
  std::int32_t songId = 0;
  std::optional<std::string> name, path;
  std::vector<std::uint8_t> data, fallbackData;  // the host's column, then SongData
};

// The files the song may be in, in order: Name.ext, then Name.version.ext, in the module folder +
// SongPath ('\' read as a separator; an absolute SongPath as it stands). Empty for a NULL or
// unsafe name or a NULL path.
std::vector<std::filesystem::path> DemoSongLocations(const DemoSongRow& row, const DemoSongHost& host);

// Writes the bytes as a new file folder/name + suffix, else name + 1..100 + suffix: never
// replacing a file or following a link. nullopt for an unsafe name, too much or no data, or when
// every name is taken.
std::optional<std::filesystem::path> WriteDemoSongTemp(const std::filesystem::path& folder, const std::string& name,
                                                       const std::string& suffix, std::span<const std::uint8_t> data);

// The file to open for a row: an existing location, else its bytes written to the temporary folder.
std::optional<std::filesystem::path> ResolveDemoSong(const DemoSongRow& row, const DemoSongHost& host);

// Finds the song's file (or writes it from the database) and hands it to the host; true when
// it did. Database errors, a name unfit for a file and data above 64 MiB are reported.
bool OpenDemoSong(std::int32_t songId);

// A song file chosen by the user as its Songs columns: the file name before its last '.' when
// that dot lies before position 50, else its first 49 characters (a name without a dot kept
// whole, up to 49); the folder relative to the module folder when below it (case-sensitive),
// else in full.
struct ChosenSong {
  std::string name, path;
};
ChosenSong SongFromChosenFile(const std::filesystem::path& file, const std::filesystem::path& moduleFolder);

}  // namespace zk::accomp
