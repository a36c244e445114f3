/*
 * Turns stored path text into file records and back, and builds and parses project file text. On
 * reading, a section is chosen, its path values are checked for length, and its bank lines are
 * sorted by index and cut to bare file names. Writing puts each value on a line of its own. No
 * function here opens a file or keeps state between calls.
 */
#include "projectfiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "inifile.h"

namespace fs = std::filesystem;

namespace zk::app {

namespace {

// Empty parts are dropped, so leading, trailing and doubled slashes leave no trace: "/a//b/" gives
// "a" and "b".
std::vector<std::string> splitParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.emplace_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

// A line break inside a value would begin a new line that reads back as another key or section.
std::string oneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

constexpr int kMaxBankLines = 128;

// i for a key "Bank<i>" (any case, i written without leading zeros, below kMaxBankLines); else -1.
int bankIndex(std::string_view key) {
  // "Bank" plus one to three digits; this also guarantees that digits[0] exists below.
  if (key.size() < 5 || key.size() > 7) return -1;
  for (std::size_t k = 0; k < 4; ++k)
    if (std::tolower(static_cast<unsigned char>(key[k])) != "bank"[k]) return -1;
  const std::string_view digits = key.substr(4);
  // Testing the first character keeps out a minus sign, which from_chars would accept. "Bank0"
  // passes, "Bank07" does not.
  if (!std::isdigit(static_cast<unsigned char>(digits[0])) || (digits.size() > 1 && digits[0] == '0')) return -1;
  int i = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
  // The end pointer must reach the last character, or "Bank1x" would count as 1.
  if (ec != std::errc() || p != digits.data() + digits.size() || i >= kMaxBankLines) return -1;
  return i;
}

std::string withBackslashes(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

}  // namespace

std::string toSlashes(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool isDrivePath(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

FileInfo MakeFileInfo(std::string_view path, const fs::path& base) {
  FileInfo f;
  if (path.empty()) {
    f.folder = "/";
    return f;
  }
  std::string p = toSlashes(path);
  if (isDrivePath(p)) {
    f.fullPath = p;
  } else {
    fs::path fp(p);
    if (fp.is_relative()) {
      std::error_code ec;
      fp = base.empty() ? fs::absolute(fp, ec) : base / fp;
    }
    // Folds ".." by text alone, without asking the disk: "../Pics/a.bmp" in "/home/u/Song" becomes
    // "/home/u/Pics/a.bmp".
    f.fullPath = fp.lexically_normal().string();
  }
  const std::size_t slash = f.fullPath.rfind('/');
  // Without a slash, npos + 1 wraps to 0: the folder is empty and the whole text is the file name.
  f.folder = f.fullPath.substr(0, slash + 1);
  const std::string file = f.fullPath.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos) f.ext = file.substr(dot);
  f.name = file;
  if (!f.ext.empty()) f.name.erase(f.name.find(f.ext), f.ext.size());
  return f;
}

std::string RelativePath(std::string_view baseFolder, std::string_view target) {
  if (target.empty()) return {};
  const std::string t = toSlashes(target);
  const std::string b = toSlashes(baseFolder);
  if (isDrivePath(t)) {
    // Another root: whole, in its stored form (unless the base is on the same drive).
    if (!isDrivePath(b) ||
        std::toupper(static_cast<unsigned char>(b[0])) != std::toupper(static_cast<unsigned char>(t[0])))
      return withBackslashes(t);
  } else if (t.front() != '/' || isDrivePath(b)) {
    // A rooted target with a base on a drive keeps its "/" form; a target that is already relative
    // only changes separators.
    return t.front() == '/' ? t : withBackslashes(t);
  }
  const std::vector<std::string> from = splitParts(b);
  const std::vector<std::string> to = splitParts(t);
  if (to.empty()) return {};
  // Equal leading folders are dropped; the file name itself never counts as a folder.
  std::size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  // One step up for each base folder that is not shared. From "/home/u/Song/" to
  // "/home/u/Pics/a.bmp" two folders are common, which gives "..\Pics\a.bmp".
  for (std::size_t i = common; i < from.size(); ++i) out += "..\\";
  for (std::size_t i = common; i < to.size(); ++i) {
    out += to[i];
    if (i + 1 < to.size()) out += '\\';
  }
  return out;
}

std::string ProjectText(const ProjectLines& l) {
  std::string out = "[" + oneLine(l.section) + "]\r\n";
  out += "Image=" + oneLine(l.image) + "\r\n";
  out += "Settings=" + oneLine(l.settings) + "\r\n";
  out += "MIDI=" + oneLine(l.midi) + "\r\n";
  out += "Web=" + oneLine(l.web) + "\r\n";
  if (l.withBanks) {
    out += "\r\n";
    for (std::size_t i = 0; i < l.banks.size(); ++i)
      out += "Bank" + std::to_string(i) + "=" + oneLine(l.banks[i]) + "\r\n";
  }
  return out;
}

std::string BankFileName(std::string_view value) {
  const std::string v = toSlashes(IniFile::trim(value));
  // Trimmed again because spaces can follow the last separator; a value ending in a separator
  // gives "".
  std::string name =
      IniFile::trim(std::string_view(v).substr(v.rfind('/') == std::string::npos ? 0 : v.rfind('/') + 1));
  if (name == "." || name == "..") return {};
  return name;
}

ProjectValues ReadProjectValues(const IniFile& ini, std::string_view sectionName) {
  ProjectValues v;
  std::string section(sectionName);
  if (!ini.sectionExists(section)) {
    const std::vector<std::string> names = ini.sectionNames();
    // With no section, or several, there is no clear choice, so everything stays empty and the
    // caller can test section.
    if (names.size() != 1) return v;
    section = names.front();
  }
  v.section = section;
  const auto path = [&](std::string_view key) {
    std::string value = ini.readString(section, key, "");
    // Dropped whole instead of cut, since a shortened path would name a different file.
    return value.size() > kMaxPathText ? std::string() : value;
  };
  v.midi = path("MIDI");
  v.settings = path("Settings");
  v.image = path("Image");
  v.web = path("Web");
  // Bank0..Bank127 in index order, from one pass over the section; the first line of a key counts.
  std::array<const std::string*, kMaxBankLines> banks{};
  // The banks array points into these values, so they must outlive the loop that reads it.
  const auto values = ini.readSectionValues(section);
  for (const auto& [key, value] : values) {
    const int i = bankIndex(key);
    if (i >= 0 && !banks[static_cast<std::size_t>(i)]) banks[static_cast<std::size_t>(i)] = &value;
  }
  for (const std::string* value : banks) {
    // Skipped lines leave no placeholder: with only Bank0 and Bank5 usable, their names land at
    // positions 0 and 1.
    if (!value || *value == "nobanksused" || value->size() > kMaxPathText) continue;
    std::string name = BankFileName(*value);
    if (!name.empty()) v.bankNames.push_back(std::move(name));
  }
  return v;
}

}  // namespace zk::app
