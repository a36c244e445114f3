/*
 * Holds an INI file in memory as its raw lines, so changing one key leaves the lines around it in
 * place. parse() sorts the lines into a preamble, for those before the first header, and a list of
 * sections. No table of keys is kept: a lookup takes the first section with a matching name and
 * splits its lines again with lineKey(). Writes edit the same lines, and flush() joins them
 * through text() and puts them on disk.
 */
#include "inifile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "zk/files.h"

namespace zk::app {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts stop bytes above 127 from reaching std::tolower as negative numbers, for which its
  // result is undefined.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string IniFile::trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// The target is assigned on success alone, so a caller's value survives text that is not a number.
bool IniFile::parseInteger(std::string_view text, int& out) {
  std::string t = trim(text);
  if (t.empty()) return false;
  bool neg = false;
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  long long v = 0;
  // from_chars stops at the first foreign character, so "12ab" is caught by comparing p with the
  // end of the text.
  auto [p, ec] = std::from_chars(t.data() + i, t.data() + t.size(), v, base);
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  if (neg) v = -v;
  // Hex may spell the bit pattern of a negative int: $FFFFFFFF is 4294967295 here and becomes -1.
  // The same number in decimal stays as it is and fails the range check.
  if (base == 16 && v > INT_MAX && v <= static_cast<long long>(UINT_MAX))
    v = static_cast<int>(static_cast<unsigned>(v));
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
  try {
    std::string text = readTextFile(path_, kMaxFileBytes);
    parse(text);
    loaded_ = true;
  } catch (const std::exception&) {
    // A missing file leaves unreadable_ false, so flush() may create it. If the existence check
    // itself fails, the file counts as present and is protected.
    loaded_ = false;
    std::error_code ec;
    unreadable_ = std::filesystem::exists(path_, ec) || ec;
  }
}

void IniFile::parse(std::string_view text) {
  preamble_.clear();
  sections_.clear();
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < kMaxLines) {
    std::size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++count;
    // text() adds CR LF to every line, so a CR kept here would be doubled on the next write.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line(raw);
    if (line.find('\0') != std::string::npos) line.erase(line.find('\0'));
    std::string t = trim(line);
    // For "[Files]" close is 6, and the 5 characters from position 1 are the name. Text after the
    // bracket is dropped, and a line with no closing bracket is kept as an ordinary line.
    if (t.size() >= 2 && t.front() == '[') {
      std::size_t close = t.find(']');
      if (close != std::string::npos) {
        sections_.push_back({trim(std::string_view(t).substr(1, close - 1)), {}});
        continue;
      }
    }
    if (sections_.empty()) preamble_.push_back(line);
    else sections_.back().lines.push_back(line);
  }
}

bool IniFile::lineKey(const std::string& line, std::string& key, std::string& value) {
  std::string t = trim(line);
  if (t.empty() || t[0] == ';') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = trim(std::string_view(t).substr(0, eq));
  value = trim(std::string_view(t).substr(eq + 1));
  // One matching pair of quotes is removed after trimming, so blanks inside quotes survive. The
  // size test keeps a single quote character from serving as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

// The pointer refers into sections_ and becomes invalid when a section is added or erased.
IniFile::Section* IniFile::findSection(std::string_view name) {
  for (auto& s : sections_)
    if (iequals(s.name, name)) return &s;
  return nullptr;
}
const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const auto& s : sections_)
    if (iequals(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::sectionExists(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (!s) return false;
  std::string k, v;
  for (const auto& l : s->lines)
    if (lineKey(l, k, v) && iequals(k, key)) return true;
  return false;
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view def) const {
  const Section* s = findSection(section);
  if (s) {
    std::string k, v;
    for (const auto& l : s->lines)
      if (lineKey(l, k, v) && iequals(k, key)) return v;
  }
  return std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
  int v = def;
  // A missing key reads as empty text, which parseInteger() rejects, so both cases end in def.
  std::string s = readString(section, key, "");
  return parseInteger(s, v) ? v : def;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::readSection(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& [k, v] : readSectionValues(section)) out.push_back(k);
  return out;
}

std::vector<std::pair<std::string, std::string>> IniFile::readSectionValues(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const Section* s = findSection(section);
  if (!s) return out;
  std::string k, v;
  for (const auto& l : s->lines)
    if (lineKey(l, k, v)) out.emplace_back(k, v);
  return out;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  // Line breaks in the value become blanks below; otherwise the rest of the value would be read
  // back as a line of its own.
  std::string line = trim(key) + "=" + std::string(value);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  Section* s = findSection(section);
  if (!s) {
    sections_.push_back({trim(section), {}});
    s = &sections_.back();
  }
  std::string k, v;
  for (auto& l : s->lines)
    if (lineKey(l, k, v) && iequals(k, trim(key))) {
      l = line;
      return;
    }
  // After the section's last key, before trailing blank lines.
  auto it = s->lines.end();
  while (it != s->lines.begin() && trim(*(it - 1)).empty()) --it;
  // With the lines "a=1", "b=2" and two blank ones, the new key goes in at index 2, which keeps
  // the blanks before the next header.
  s->lines.insert(it, line);
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
  writeString(section, key, std::to_string(value));
}
void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseSection(std::string_view section) {
  // Removes every section of that name, while the lookups see just the first.
  std::erase_if(sections_, [&](const Section& s) { return iequals(s.name, section); });
}

void IniFile::deleteKey(std::string_view section, std::string_view key) {
  Section* s = findSection(section);
  if (!s) return;
  std::string k, v;
  // Repeated keys go together; otherwise deleting the first would bring the next one into view.
  std::erase_if(s->lines, [&](const std::string& l) { return lineKey(l, k, v) && iequals(k, key); });
}

std::string IniFile::text() const {
  std::string out;
  for (const auto& l : preamble_) out += l + "\r\n";
  for (const auto& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const auto& l : s.lines) out += l + "\r\n";
  }
  return out;
}

// flushTo() lacks this check, so it also writes when the original could not be read.
void IniFile::flush() const {
  if (unreadable_) throw FileError(path_, "Not replacing a settings file that could not be read");
  flushTo(path_);
}
void IniFile::flushTo(const std::filesystem::path& p) const { writeFileAtomic(p, text()); }

}  // namespace zk::app
