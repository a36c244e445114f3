#pragma once
// Patch lists: ".bank" (128 lines "low:high=name" for the programs of SoundFont bank 0),
// ".perc" (128 lines "name (low-high)" for bank 128) and ".misc" (the presets of other banks).
// Built from a SoundFont listing; read and written as text with CR LF line ends. Names are
// byte strings as they come from the SoundFont (shown as Latin-1).
#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zk::patchlist {

inline constexpr int kPrograms = 128;
inline constexpr std::size_t kMaxNameLength = 20;
inline constexpr char kMiscHeader[] = "Bank/Patch  Name (MIDI Note Range)";

// One preset of the listing; numbers as three-digit zero-padded decimals ("%.3d").
struct TPreset {
  std::string Name;
  std::string Bank;
  std::string Program;
  std::string LowKey;
  std::string HighKey;
};

struct PatchLists {
  std::vector<std::string> bankLines;  // 128 lines
  std::vector<std::string> percLines;  // 128 lines
  std::vector<std::string> miscLines;  // without the header
  bool hasPercussion = false;
};

// Turns a SoundFont listing into patch lists. The listing is replaced by the 128 bank lines.
// For each bank and program the first preset of the listing wins.
PatchLists BuildPatchLists(std::vector<std::string>& listing);

// Returns name made unique (without regard to ASCII case) among names, at most 20 characters,
// and adds it to names: Piano, Piano1, Piano2 ...
std::string MakeUniqueName(std::vector<std::string>& names, const std::string& name);

// The same over a growing set of names, each call in constant time on average, so a bank of many
// like-named presets stays quick.
class UniqueNames {
 public:
  explicit UniqueNames(const std::vector<std::string>& existing = {});
  std::string make(const std::string& name);

 private:
  std::unordered_set<std::string> taken_;              // lower-cased
  std::unordered_map<std::string, unsigned> counter_;  // lower-cased base -> last counter tried
};

// The pieces of a ".bank" line: text before the first ':', between it and the first '=', after it.
struct BankLine {
  std::string low;
  std::string high;
  std::string name;
};
BankLine splitBankLine(const std::string& line);
// The line for a grid row: "low:high=name" when all three are non-empty, else "".
std::string joinBankLine(const std::string& low, const std::string& high, const std::string& name);

// The name of a MIDI note: 60 is "C4", 0 is "C-1", 127 is "G9".
std::string noteName(int value);

// Lines joined, each ended by CR LF.
std::string formatLines(const std::vector<std::string>& lines);
// The lines of a text (CR LF, LF or CR ends). A last line without an end counts.
std::vector<std::string> splitLines(const std::string& text);
// Reads a patch list file (at most 1 MiB). Throws zk::FileError.
std::vector<std::string> readPatchListFile(const std::filesystem::path& path);

// Files to write together: every one is written to a temporary beside its target first, and
// only when all were written are they renamed into place. Throws zk::FileError naming the file
// that failed; then none of the targets has changed.
void writeFilesTogether(const std::vector<std::pair<std::filesystem::path, std::string>>& files);

// The files a save writes for "<folder>/<base>.bank": the bank lines, and beside them
// "<base>.perc" when there is percussion and "<base>.misc" when there are misc lines.
std::vector<std::pair<std::filesystem::path, std::string>> patchListFiles(const std::filesystem::path& bankPath,
                                                                          const std::vector<std::string>& bankLines,
                                                                          const PatchLists& lists);

// The programs' shared data folder: the program's own folder when it holds "Banks" and is
// writable (a build tree or portable copy), else $XDG_DATA_HOME/zentrik (seeded on first use from
// the installed data).
std::filesystem::path dataFolder();
// The same rule for a given program folder and installed data folder.
std::filesystem::path dataFolderFor(const std::filesystem::path& program, const std::filesystem::path& installed);
// The folder of the running program.
std::filesystem::path programFolder();

}  // namespace zk::patchlist
