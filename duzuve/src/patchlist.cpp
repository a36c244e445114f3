/*
 * Turns the text listing of a bank into patch lists and writes those to disk. BuildPatchLists
 * sorts presets into bank 0, percussion (bank 128) and the rest; patchListFiles formats them and
 * names the files; writeFilesTogether writes the group. In the first two lists a line's position
 * is its program number, so empty lines matter and must be kept. The name helpers keep preset
 * names distinct, and the folder helpers choose where the user's data lives.
 */
#include "zk/patchlist/patchlist.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>

#include "zk/files.h"

namespace fs = std::filesystem;

namespace zk::patchlist {
namespace {

// Pads to at least three digits: 7 gives "007" and 1234 stays "1234". The buffer has room for any
// 64-bit value.
std::string threeDigits(long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%.3ld", v);
  return buf;
}

// Strips spaces only; a string of nothing but spaces becomes empty.
std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The decimal number after key in line (at most 5 digits); -1 when there is none.
long numberAfter(const std::string& line, const char* key) {
  std::size_t p = line.find(key);
  if (p == std::string::npos) return -1;
  p += std::char_traits<char>::length(key);
  long v = 0;
  int digits = 0;
  // Stopping after five digits keeps the value at 99999 or less, so it cannot overflow. A sign is
  // not a digit, so "Bank=-1" gives -1 for no number.
  while (p < line.size() && digits < 5 && std::isdigit(static_cast<unsigned char>(line[p]))) {
    v = v * 10 + (line[p++] - '0');
    ++digits;
  }
  return digits ? v : -1;
}

std::string lowerCase(std::string s) {
  // The cast matters: tolower is undefined for negative values, which 8-bit characters can have
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Reads listing and then overwrites it with the bank 0 lines, one per program. The raw listing is
// gone afterwards, so a caller that needs it must copy it first.
PatchLists BuildPatchLists(std::vector<std::string>& listing) {
  static const char* const kKeys[] = {"PresetName=", "Bank=", "Program=", "L_LowKey=", "L_HighKey="};
  std::vector<std::string> lines;
  for (const auto& line : listing) {
    // Dropping headings, instruments and blank lines brings each preset's bank, program and key
    // lines directly after its name, which the parsing below depends on.
    bool keep = std::any_of(std::begin(kKeys), std::end(kKeys),
                            [&](const char* k) { return line.find(k) != std::string::npos; });
    if (keep) lines.push_back(trim(line));
  }

  // Keyed by bank and program; the first preset of the listing wins.
  std::map<std::pair<long, long>, TPreset> presets;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!startsWith(lines[i], "PresetName=")) {
      ++i;
      continue;
    }
    std::string name = lines[i].substr(std::char_traits<char>::length("PresetName="));
    ++i;
    // A missing line gives -1 without moving on, so the next check sees the same line. Bank must
    // come before Program, the order in which DumpSoundFont writes them.
    long bank = i < lines.size() ? numberAfter(lines[i], "Bank=") : -1;
    if (bank >= 0) ++i;
    long program = i < lines.size() ? numberAfter(lines[i], "Program=") : -1;
    if (program >= 0) ++i;
    long low = -1, high = -1;
    // Merges the zones into one span: 36-59 and 60-96 give 36-96. Gaps between zones are not kept.
    while (i < lines.size() && !startsWith(lines[i], "PresetName=")) {
      if (startsWith(lines[i], "L_LowKey=") && i + 1 < lines.size() && startsWith(lines[i + 1], "L_HighKey=")) {
        long l = numberAfter(lines[i], "L_LowKey="), h = numberAfter(lines[i + 1], "L_HighKey=");
        if (l >= 0 && (low < 0 || l < low)) low = l;
        if (h >= 0 && (high < 0 || h > high)) high = h;
        i += 2;
      } else {
        ++i;
      }
    }
    // Without both numbers the preset has no place in the lists and is dropped.
    if (bank < 0 || program < 0) continue;
    // Without key ranges the preset plays over the whole keyboard.
    if (low < 0) low = 0;
    if (high < 0) high = 127;
    // try_emplace leaves an existing entry alone, which is what makes the first preset win. The
    // map's order also sorts miscLines by bank, then program.
    presets.try_emplace({bank, program},
                        TPreset{name, threeDigits(bank), threeDigits(program), threeDigits(low), threeDigits(high)});
  }

  PatchLists out;
  out.bankLines.assign(kPrograms, std::string());
  out.percLines.assign(kPrograms, std::string());
  for (const auto& [key, p] : presets) {
    auto [bank, program] = key;
    if (bank == 0) {
      // Programs past the end of the list are skipped here and for percussion; the other banks
      // have no slots and keep them.
      if (program < kPrograms) out.bankLines[program] = p.LowKey + ":" + p.HighKey + "=" + p.Name;
    } else if (bank == 128) {
      if (program < kPrograms) {
        out.percLines[program] = p.Name + " (" + p.LowKey + "-" + p.HighKey + ")";
        out.hasPercussion = true;
      }
    } else {
      out.miscLines.push_back(p.Bank + "/" + p.Program + "     " + p.Name + "    (" + p.LowKey + "-" + p.HighKey + ")");
    }
  }
  listing = out.bankLines;
  return out;
}

UniqueNames::UniqueNames(const std::vector<std::string>& existing) {
  for (const auto& n : existing) taken_.insert(lowerCase(n));
}

// Compares without regard to case and remembers each name it returns. Three calls with "Strings"
// on an empty set give "Strings", "Strings1" and "Strings2". Names are cut to kMaxNameLength even
// when they are unique.
std::string UniqueNames::make(const std::string& name) {
  std::string base = name.substr(0, std::min(name.size(), kMaxNameLength));
  // Names only ever join the set, so counters tried before for this base are still taken.
  unsigned& counter = counter_[lowerCase(base)];
  std::string candidate = base;
  if (counter > 0 || taken_.count(lowerCase(candidate))) {
    do {
      ++counter;
      std::string digits = std::to_string(counter);
      // The base gives up as many characters as the counter needs, so the result stays within
      // kMaxNameLength.
      std::string cut = base.substr(0, kMaxNameLength - std::min(kMaxNameLength, digits.size()));
      candidate = cut + digits;
    } while (taken_.count(lowerCase(candidate)));
  }
  taken_.insert(lowerCase(candidate));
  return candidate;
}

// Builds the set from names on each call; for a long run of names, one UniqueNames object avoids
// the repeated scans.
std::string MakeUniqueName(std::vector<std::string>& names, const std::string& name) {
  std::string unique = UniqueNames(names).make(name);
  names.push_back(unique);
  return unique;
}

// Splits at the first colon and the first equals sign, so "036:096=A=B" keeps "A=B" as its name.
// An empty line gives three empty fields.
BankLine splitBankLine(const std::string& line) {
  BankLine out;
  std::size_t colon = line.find(':');
  std::size_t eq = line.find('=');
  out.low = line.substr(0, std::min(colon, line.size()));
  if (colon != std::string::npos) {
    std::size_t from = colon + 1;
    std::size_t to = (eq == std::string::npos) ? line.size() : eq;
    // An equals sign ahead of the colon would make the length negative, so high is left empty.
    out.high = to > from ? line.substr(from, to - from) : std::string();
  }
  if (eq != std::string::npos) out.name = line.substr(eq + 1);
  return out;
}

std::string joinBankLine(const std::string& low, const std::string& high, const std::string& name) {
  // An incomplete entry becomes an empty line, which still holds its program's place.
  if (low.empty() || high.empty() || name.empty()) return {};
  return low + ":" + high + "=" + name;
}

std::string noteName(int value) {
  static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // The second modulo brings negative values into 0 to 11. 127 gives 7 and octave 9, so "G9"; -1
  // gives "B-2".
  int pc = ((value % 12) + 12) % 12;
  int octave = (value - pc) / 12 - 1;
  return std::string(kNames[pc]) + std::to_string(octave);
}

// Each line ends in CR LF, the last one too, and empty lines are written like the others.
std::string formatLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// Accepts CR, LF and CR LF. "a\r\n\r\nb" gives "a", "" and "b", and a final line end adds no extra
// entry.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> readPatchListFile(const fs::path& path) { return splitLines(readTextFile(path, 1u << 20)); }

// Works in three passes: write all texts, check the targets, then commit. A failure in the first
// two passes throws before any commit.
void writeFilesTogether(const std::vector<std::pair<fs::path, std::string>>& files) {
  std::vector<std::unique_ptr<AtomicFileWriter>> writers;
  for (const auto& [path, text] : files) {
    // Other standard exceptions are turned into FileError with the path, the type saveLists
    // catches to name the file.
    try {
      auto w = std::make_unique<AtomicFileWriter>(path);
      w->write(text);
      writers.push_back(std::move(w));
    } catch (const FileError&) { throw; } catch (const std::exception& e) {
      throw FileError(path, e.what());
    }
  }
  // A folder in the way would only fail at the rename, after others were renamed: refuse first.
  for (const auto& [path, text] : files) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw FileError(path, "a folder of that name exists");
  }
  for (auto& w : writers) w->commit();
}

std::vector<std::pair<fs::path, std::string>> patchListFiles(const fs::path& bankPath,
                                                             const std::vector<std::string>& bankLines,
                                                             const PatchLists& lists) {
  std::vector<std::pair<fs::path, std::string>> files;
  // The bank file is always in the list; the other two join it only when they have content.
  files.emplace_back(bankPath, formatLines(bankLines));
  // Only the extension is dropped: "My.Set.bank" gives "My.Set.perc".
  fs::path base = bankPath.parent_path() / bankPath.stem();
  if (lists.hasPercussion) files.emplace_back(fs::path(base.string() + ".perc"), formatLines(lists.percLines));
  if (!lists.miscLines.empty()) {
    std::vector<std::string> misc{kMiscHeader};
    misc.insert(misc.end(), lists.miscLines.begin(), lists.miscLines.end());
    files.emplace_back(fs::path(base.string() + ".misc"), formatLines(misc));
  }
  return files;
}

fs::path programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Falls back to the working folder when the link cannot be read.
  return ec ? fs::current_path() : exe.parent_path();
}

fs::path dataFolderFor(const fs::path& program, const fs::path& installed) {
  std::error_code ec;
  // The program's own folder is used only if it has a Banks folder and can be written to;
  // otherwise the data goes to the user's folder.
  if (fs::is_directory(program / "Banks", ec) && ::access(program.c_str(), W_OK) == 0) return program;

  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  fs::path user = base / "zentrik";
  // With an error_code these calls report failure without throwing, and user is returned either
  // way.
  fs::create_directories(user / "Banks", ec);
  // Seed what the user does not have yet from the installed data; never overwrite.
  if (!installed.empty() && fs::is_directory(installed, ec))
    fs::copy(installed, user, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
  return user;
}

fs::path dataFolder() {
#ifdef ZK_INSTALLED_DATA_DIR
  return dataFolderFor(programFolder(), ZK_INSTALLED_DATA_DIR);
#else
  return dataFolderFor(programFolder(), {});
#endif
}

}  // namespace zk::patchlist
