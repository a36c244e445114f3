#pragma once
// The per-user registry: one text file in the REGEDIT4 style ($ZENTRIK_REGISTRY, else
// $XDG_CONFIG_HOME/zentrik/registry.reg, else ~/.config/zentrik/registry.reg; without a home
// folder there is none, and every use fails with a message). Every change
// re-reads the file under an advisory lock, applies itself and rewrites the file atomically, so a
// registering tool and a running host can share it. Reads re-read the file when it changed.
// Key names are compared without regard to case; paths use "\" between names.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zk::reg {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

enum class ValueType : std::uint32_t { String = 1, Binary = 3, Dword = 4 };

struct Value {
  ValueType type = ValueType::String;
  std::string text;                // String
  std::uint32_t dword = 0;         // Dword
  std::vector<std::uint8_t> data;  // Binary
  friend bool operator==(const Value&, const Value&) = default;
};

enum class Status {
  Ok,
  NotFound,     // key or value missing
  NoMoreItems,  // enumeration index past the end
  HasSubkeys,   // deleteKey on a key that still has subkeys
  Invalid,      // bad name or path, or a value beyond the limits
  IoError,      // the file could not be written or locked
};

// Limits for names and values, also applied when reading the file.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxValueBytes = 1u << 20;
inline constexpr std::uintmax_t kMaxFileBytes = 32u << 20;

// "HKEY_CLASSES_ROOT" and so on, and back (nullopt for any other text).
std::string_view rootName(Root r);
std::optional<Root> parseRootName(std::string_view name);

class Registry {
 public:
  explicit Registry(std::filesystem::path file);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The registry of this user, following $ZENTRIK_REGISTRY when it changes (tests set it).
  static Registry& instance();
  // Empty when there is no home folder. A registry on an empty path tells the user once (an
  // error message) and answers IoError to everything; reads find nothing.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return file_; }

  // Creates the key and any missing parents. Ok when it exists already.
  Status createKey(Root root, std::string_view path);
  bool keyExists(Root root, std::string_view path);

  // Value name "" is the key's default value. Setting creates the key when it is missing.
  Status setString(Root root, std::string_view path, std::string_view name, std::string_view value);
  Status setDword(Root root, std::string_view path, std::string_view name, std::uint32_t value);
  Status setBinary(Root root, std::string_view path, std::string_view name, std::span<const std::uint8_t> value);
  Status setValue(Root root, std::string_view path, std::string_view name, const Value& value);

  std::optional<Value> getValue(Root root, std::string_view path, std::string_view name);
  // These answer nullopt when the value is missing or of another type.
  std::optional<std::string> getString(Root root, std::string_view path, std::string_view name);
  std::optional<std::uint32_t> getDword(Root root, std::string_view path, std::string_view name);
  std::optional<std::vector<std::uint8_t>> getBinary(Root root, std::string_view path, std::string_view name);

  Status deleteValue(Root root, std::string_view path, std::string_view name);
  // Deletes a key without subkeys (HasSubkeys otherwise).
  Status deleteKey(Root root, std::string_view path);
  // Deletes a key with everything below it.
  Status deleteTree(Root root, std::string_view path);

  // Enumeration by index: subkeys in case-insensitive name order, values in the order they were added.
  // NotFound when the key is missing, NoMoreItems past the end.
  Status enumKey(Root root, std::string_view path, std::size_t index, std::string& name);
  Status enumValue(Root root, std::string_view path, std::size_t index, std::string& name, Value& value);
  std::vector<std::string> subkeys(Root root, std::string_view path);

  // Makes every following change fail with IoError (tests of failure paths).
  void setFailWritesForTesting(bool fail);
  // Lets `after` more changes be written, fails the next one, and writes again after it.
  void failOneWriteForTesting(int after);

  struct Impl;

 private:
  std::filesystem::path file_;
  std::unique_ptr<Impl> impl_;
};

// Profile settings of an application in the class library's layout:
// HKEY_CURRENT_USER\Software\<registryKey>\<profileName>\<section>, entries as values.
class Profile {
 public:
  // registryKey e.g. "Zentrik\\Tabrix Lite CW"; profileName e.g. "1". registry nullptr: Registry::instance().
  Profile(std::string registryKey, std::string profileName, Registry* registry = nullptr);

  // "Software\<registryKey>\<profileName>"
  std::string keyPath() const;

  int getInt(std::string_view section, std::string_view entry, int defaultValue) const;
  std::string getString(std::string_view section, std::string_view entry, std::string_view defaultValue = {}) const;
  std::optional<std::vector<std::uint8_t>> getBinary(std::string_view section, std::string_view entry) const;

  bool writeInt(std::string_view section, std::string_view entry, int value);
  bool writeString(std::string_view section, std::string_view entry, std::string_view value);
  bool writeBinary(std::string_view section, std::string_view entry, std::span<const std::uint8_t> value);

 private:
  Registry& reg() const;
  std::string sectionPath(std::string_view section) const;

  std::string key_;
  std::string profile_;
  Registry* registry_;
};

}  // namespace zk::reg
