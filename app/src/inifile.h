#pragma once
// A small INI reader/writer that behaves like the private-profile functions the settings files were
// made with: sections and keys match without regard to case, values are trimmed, a write replaces
// the key in place (or appends it to its section, or a new section at the end) and keeps every
// other line. Qt-free. Reading is bounded; writes go to disk on flush(), atomically.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zk::app {

class IniFile {
 public:
  static constexpr std::uint64_t kMaxFileBytes = 4u << 20;
  static constexpr std::size_t kMaxLines = 100000;

  IniFile() = default;
  // Reads path; a missing, unreadable or oversized file reads as empty (loaded() tells which).
  // flush() then refuses to replace a file that is there but could not be read.
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  bool loaded() const { return loaded_; }
  void parse(std::string_view text);

  bool sectionExists(std::string_view section) const;
  // Section names as written, in file order.
  std::vector<std::string> sectionNames() const;
  bool valueExists(std::string_view section, std::string_view key) const;
  std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal with an optional sign, or hex after "$" or "0x"; anything else gives def.
  int readInteger(std::string_view section, std::string_view key, int def) const;
  // "0" is false, any other number true; a value that is not a number gives def.
  bool readBool(std::string_view section, std::string_view key, bool def) const;
  // Key names of a section, in file order.
  std::vector<std::string> readSection(std::string_view section) const;
  // (key, value) pairs of a section, in file order.
  std::vector<std::pair<std::string, std::string>> readSectionValues(std::string_view section) const;

  void writeString(std::string_view section, std::string_view key, std::string_view value);
  void writeInteger(std::string_view section, std::string_view key, int value);
  void writeBool(std::string_view section, std::string_view key, bool value);
  void eraseSection(std::string_view section);
  void deleteKey(std::string_view section, std::string_view key);

  std::string text() const;  // CR LF lines
  // Writes the file (temporary name + rename). Throws zk::FileError, also when the file was there
  // but could not be read: its other sections would be lost.
  void flush() const;
  void flushTo(const std::filesystem::path& p) const;

  static std::string trim(std::string_view s);
  static bool parseInteger(std::string_view text, int& out);

 private:
  struct Section {
    std::string name;                // as written
    std::vector<std::string> lines;  // raw lines after the header
  };
  Section* findSection(std::string_view name);
  const Section* findSection(std::string_view name) const;
  static bool lineKey(const std::string& line, std::string& key, std::string& value);

  std::filesystem::path path_;
  bool loaded_ = false;
  bool unreadable_ = false;  // there, but not read
  std::vector<std::string> preamble_;
  std::vector<Section> sections_;
};

}  // namespace zk::app
