#pragma once
// The project's file records and the project file (".tprj"). Qt-free.
//
// Stored paths keep their stored form: a project written on Windows holds "\" separators and drive
// letters. "\" is read as a separator; a drive-letter path stays as it is (it names nothing here and
// is reported like any missing file). Relative values are written with "\" so a project moves
// between systems. Paths are resolved against the project folder, never the process's folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zk::app {

class IniFile;

// One file of the project.
struct FileInfo {
  std::string name;      // file name without folder and extension
  std::string folder;    // folder of fullPath, ending in "/"
  std::string fullPath;  // absolute path ("C:/..." kept as it is for a drive-letter path)
  std::string ext;       // extension with its dot; empty when there is none

  bool empty() const { return fullPath.empty(); }
  // folder + name + newExt
  std::string withExt(std::string_view newExt) const { return folder + name + std::string(newExt); }
};

// "\" as "/"; nothing else changes.
std::string toSlashes(std::string_view path);
// True for "X:\..." or "X:/..." (a path on a Windows drive).
bool isDrivePath(std::string_view path);

// The record of path; a relative path resolves against base (an absolute folder), or the process's
// folder when base is empty. An empty path gives empty name, fullPath and ext and the folder "/".
FileInfo MakeFileInfo(std::string_view path, const std::filesystem::path& base = {});

// target as written in a project file in the folder baseFolder: "..\" steps, then the folders and
// the name below the common part, "\"-separated. Folders compare as the file system does (by case
// here). A target on another root (a drive letter) is written whole; an empty target gives "".
std::string RelativePath(std::string_view baseFolder, std::string_view target);

// The lines of a project file.
struct ProjectLines {
  std::string section;
  std::string image, settings, midi, web;  // values as written
  std::vector<std::string> banks;          // "Bank<i>" values, i = 0..; empty: no bank lines
  bool withBanks = true;                   // false: the five header lines only (a new project)
};
// The file text: CR LF lines in the order section, Image, Settings, MIDI, Web, an empty line, Bank<i>.
std::string ProjectText(const ProjectLines& lines);

// Longest path value taken from a project file; a longer one names nothing and reads as empty.
constexpr std::size_t kMaxPathText = 4096;

// What a project file holds.
struct ProjectValues {
  std::string section;  // the section that was read; empty when the file holds none that fits
  std::string midi, settings, image, web;
  std::vector<std::string> bankNames;  // file names, in Bank<i> order (gaps dropped)
};
// Reads the section named sectionName; when the file has no such section but exactly one section,
// that one (a project file renamed outside the program). Keys and sections match by any case.
ProjectValues ReadProjectValues(const IniFile& ini, std::string_view sectionName);
// The file name a bank line names ("" for nothing usable): its last path part, "\" or "/" separated.
std::string BankFileName(std::string_view value);

}  // namespace zk::app
