#pragma once
// Parameter sets (one value per registry row, safe to read from other threads while the GUI
// thread writes), group value lists, snapshots, named presets per group, their store, and the
// parameter and presets files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/accomp/core/params.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp {

// The application's settings as code without an application pointer sees them. The object made
// last is the process-wide instance until it is destroyed.
class SettingsStore {
 public:
  SettingsStore();
  virtual ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Tells every live core about a global change (a preset group's tag when its presets changed).
  virtual void BroadcastToInstances(std::int32_t value) = 0;
  virtual std::int32_t GetProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue) = 0;
  virtual void WriteProfileInt(std::string_view section, std::string_view key, std::int32_t value) = 0;
  virtual std::filesystem::path GetModuleFolder() = 0;

  static SettingsStore* Instance();
};

// One value: a number, or a text (absent: no text).
struct ParamValue {
  std::int32_t number = 0;
  std::optional<std::string> text;
  friend bool operator==(const ParamValue&, const ParamValue&) = default;
};

// The comparison of a descriptor: numbers a - b; texts -1, 0 or 1 byte-wise, an absent text unequal
// to any present one.
std::int32_t CompareParam(const ParamDescriptor& d, const ParamValue& a, const ParamValue& b);

class CParamPresetStore;

class CParamSet {
 public:
  CParamSet(const CParamRegistry& registry, CParamPresetStore* presets);
  virtual ~CParamSet();
  CParamSet(const CParamSet&) = delete;
  CParamSet& operator=(const CParamSet&) = delete;

  const CParamRegistry& Registry() const { return registry_; }
  CParamPresetStore* Presets() const { return presets_; }
  const ParamDescriptor* GetDescriptor(std::int32_t id) const { return registry_.Find(id); }

  // Number of an integer row (0 for an unknown id, and for a text row).
  std::int32_t GetValue(std::int32_t id) const {
    const int i = registry_.GetIndex(id);
    return i < 0 ? 0 : values_[i].load(std::memory_order_relaxed);
  }
  // A copy of a text row's text.
  std::optional<std::string> GetText(std::int32_t id) const;
  ParamValue Get(std::int32_t id) const;
  std::int32_t GetState(std::int32_t id) const {
    const int i = registry_.GetIndex(id);
    return i < 0 ? 0 : states_[i].load(std::memory_order_relaxed);
  }

  // Stores and counts a change (then OnParamChanged) when the value differs; an unknown id is
  // ignored. A text row with applyPreset applies the named preset of its group, or resets the group
  // when there is no text.
  void SetValue(std::int32_t id, std::int32_t value, bool applyPreset);
  void SetText(std::int32_t id, std::optional<std::string_view> text, bool applyPreset);
  void Set(std::int32_t id, const ParamValue& v, bool applyPreset);
  void SetToDefault(std::int32_t id);
  void ResetAll();
  void SetState(std::int32_t id, std::int32_t value);
  std::int32_t CompareValue(std::int32_t id, const ParamValue& v) const;

  std::int32_t GetChangeCount() const { return changes_.load(); }
  std::int32_t GetPersistentChangeCount() const { return persistentChanges_.load(); }

  // The parameter stream of the rows whose storage flags share a bit with mask (texts only with
  // 0x100 in mask).
  void Write(CUniStream& s, std::int32_t mask) const;
  // Reads until the stream ends or breaks off; what was read stays applied. False when it broke off.
  bool Read(CUniStream& s, std::int32_t mask);

  // Written to a temporary file and renamed over path; false (old file kept) on any failure.
  bool SaveParamFile(const std::filesystem::path& path, std::int32_t mask) const;
  // False when the file cannot be read or breaks off (what was read stays applied).
  bool LoadParamFile(const std::filesystem::path& path, std::int32_t mask);

  // Whether a row takes part in a stream of this mask.
  static bool InMask(const ParamDescriptor& d, std::int32_t mask);

 protected:
  virtual void OnParamChanged(std::int32_t id) = 0;

 private:
  friend class ParamStreamReader;
  void store(int index, const ParamDescriptor& d, const ParamValue& v);
  void countChange(const ParamDescriptor& d);
  void applyGroupPreset(const ParamDescriptor& d, const std::optional<std::string>& name);

  const CParamRegistry& registry_;
  CParamPresetStore* presets_;
  std::unique_ptr<std::atomic<std::int32_t>[]> values_;
  std::unique_ptr<std::atomic<std::int32_t>[]> states_;
  mutable std::mutex textMutex_;
  std::vector<std::optional<std::string>> texts_;  // by table index, text rows only
  std::atomic<std::int32_t> changes_{0};
  std::atomic<std::int32_t> persistentChanges_{0};
};

// The values of one group, in group order.
class CParamValues {
 public:
  explicit CParamValues(const CParamGroup& group) : group_(&group) {}
  const CParamGroup& Group() const { return *group_; }
  bool Allocated() const { return !values_.empty() || group_->GetCount() == 0; }
  // Once: the members' defaults.
  void Allocate();
  void ResetToDefaults();
  const ParamValue& At(int position) const { return values_[static_cast<std::size_t>(position)]; }
  ParamValue& At(int position) { return values_[static_cast<std::size_t>(position)]; }
  std::vector<ParamValue>& Values() { return values_; }
  const std::vector<ParamValue>& Values() const { return values_; }
  // The first difference of the set's values against these, as 16 bits; 0 when all equal.
  std::int16_t CompareWith(const CParamSet& set) const;

 private:
  const CParamGroup* group_;
  std::vector<ParamValue> values_;
};

class CParamSnapshot {
 public:
  CParamSnapshot(const CParamGroup& group, const CParamSet& set) : values_(group), set_(set) {}
  void Capture();
  std::int16_t Compare() const { return values_.CompareWith(set_); }
  void Apply(CParamSet& set) const;
  // True when the set changed since the last refresh and its group values differ (or on the first).
  bool Refresh();
  const CParamValues& Values() const { return values_; }

 private:
  CParamValues values_;
  std::int32_t seenChanges_ = -1;
  const CParamSet& set_;
};

// The presets of one group, sorted by name (byte-wise). Guarded by the store's mutex.
class CParamPresetList {
 public:
  // A list takes no new preset past this many (a file holding more is read whole).
  static constexpr std::size_t kMaxPresets = 512;

  CParamPresetList(const CParamGroup& group, CParamPresetStore& store) : group_(group), store_(store) {}

  const CParamGroup& Group() const { return group_; }
  // False, nothing changed, when the name is new and the list already holds kMaxPresets.
  bool SavePreset(std::string_view name, const CParamSet& set);
  bool DeletePreset(std::string_view name);
  // A copy of the preset's values.
  std::optional<CParamValues> FindPreset(std::string_view name) const;
  bool ApplyPreset(std::string_view name, CParamSet& set) const;
  void ResetGroup(CParamSet& set) const;
  std::int16_t DiffersFromPreset(std::string_view name, const CParamSet& set) const;
  std::vector<std::string> Names() const;
  std::int32_t GetChangeCount() const;

  void Write(CUniStream& s) const;
  // Adds the presets read; false when the stream broke off (the presets read so far stay).
  bool Read(CUniStream& s);

 private:
  struct Preset {
    std::string name;
    CParamValues values;
  };
  bool readLocked(CUniStream& s);
  void writeLocked(CUniStream& s) const;
  friend class CParamPresetStore;

  const CParamGroup& group_;
  CParamPresetStore& store_;
  std::vector<Preset> presets_;
  std::int32_t changes_ = 0;
};

class CParamPresetStore {
 public:
  explicit CParamPresetStore(SettingsStore* listener = nullptr) : listener_(listener) {}
  virtual ~CParamPresetStore() = default;

  CParamPresetList& AddList(const CParamGroup& group);
  CParamPresetList* FindList(std::int32_t tag) const;
  std::int32_t GetChangeCount() const { return changes_.load(); }
  const std::vector<std::unique_ptr<CParamPresetList>>& Lists() const { return lists_; }

  void Write(CUniStream& s) const;
  bool Read(CUniStream& s);
  // Written to a temporary file and renamed; false on any failure (the old file stays).
  bool Save(const std::filesystem::path& path) const;
  bool Load(const std::filesystem::path& path);

 private:
  friend class CParamPresetList;
  void changed(std::int32_t tag);

  SettingsStore* listener_;
  std::vector<std::unique_ptr<CParamPresetList>> lists_;
  std::atomic<std::int32_t> changes_{0};
  mutable std::recursive_mutex mutex_;
};

// The application's store: lists for 'CHRT', 'KBRD', 'USER' (storage 1, no texts) and 'MSTR'
// (storage 8, no texts), in that order.
class AppPresetStore : public CParamPresetStore {
 public:
  explicit AppPresetStore(SettingsStore* listener = nullptr,
                          const CParamRegistry& registry = CParamRegistry::Instance());
  const CParamGroup& UserGroup() const { return *user_; }
  const CParamGroup& MasterGroup() const { return *master_; }

 private:
  std::unique_ptr<CParamGroup> user_;
  std::unique_ptr<CParamGroup> master_;
};

// The shipped presets: "Default" in every group and four keyboard sizes for 'KBRD'.
void AddShippedPresets(AppPresetStore& store);
bool WriteShippedPresets(const std::filesystem::path& path);

}  // namespace zk::accomp
