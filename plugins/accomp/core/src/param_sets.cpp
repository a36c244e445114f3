/*
 * Keeps parameter values by registry row and named presets of parameter groups, and moves both to
 * and from byte streams and files. A new value goes through Set, which compares, stores, counts
 * and notifies in that order; a text row can then name a preset, whose values come back through
 * Set on the same object. Numbers are atomics read without a lock, texts sit behind their own
 * mutex, and the lists of a store share that store's recursive mutex. Streams carry tags and kinds
 * beside the data, so a reader can step over entries it does not know.
 */
#include "zk/accomp/core/param_sets.h"

#include <algorithm>
#include <cstring>

#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

std::atomic<SettingsStore*> gSettings{nullptr};

constexpr std::int32_t kStreamVersion = 1;
constexpr std::int32_t kTextChunk = 64 * 1024;  // texts are read in pieces: never more than came

bool isTextKind(std::int32_t kind) { return kind == kParamText || kind == kParamText3; }

// An absent text and an empty one both become length 0, and readValue turns that into an absent
// text, so the difference does not survive a round trip.
void writeValue(CUniStream& s, std::int32_t kind, const ParamValue& v) {
  if (isTextKind(kind)) {
    const std::string& t = v.text ? *v.text : std::string();
    s << static_cast<std::int32_t>(t.size());
    if (!t.empty()) s.Write(t.data(), static_cast<std::int32_t>(t.size()));
  } else {
    s << v.number;
  }
}

// A value by its stored kind; false when the stream broke off or a length is impossible.
bool readValue(CUniStream& s, std::int32_t kind, ParamValue& v) {
  // The result is cleared first, so a failed read leaves the caller with number 0 and no text
  // rather than an older value.
  v = ParamValue{};
  std::uint8_t b[4] = {};
  if (!ReadExact(s, b, 4)) return false;
  const auto word = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                              std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
  if (!isTextKind(kind)) {
    v.number = word;
    return true;
  }
  const std::int32_t length = word;
  // The high bit of the length word makes it negative. The end of such a text cannot be located,
  // so the whole stream is given up instead of this one value.
  if (length < 0) {
    MarkStreamFailed(s);
    return false;
  }
  if (length == 0) return true;  // no text
  const std::int64_t left = StreamRemaining(s);
  // A stream that knows its size refuses an oversized length before anything is allocated. One
  // that answers -1 passes here and relies on the piecewise loop below.
  if (left >= 0 && length > left) {
    MarkStreamFailed(s);
    return false;
  }
  std::string text;
  // The string grows by one piece at a time, so a false length costs at most one piece beyond the
  // bytes that arrived. A length of 150000 is read as 65536, 65536 and 18928.
  while (static_cast<std::int32_t>(text.size()) < length) {
    const std::int32_t take = std::min(kTextChunk, length - static_cast<std::int32_t>(text.size()));
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(take));
    if (!ReadExact(s, text.data() + at, take)) return false;
  }
  v.text = std::move(text);
  return true;
}

// Reads that remember a short read (also for streams without a flag of their own).
class Checked {
 public:
  explicit Checked(CUniStream& s) : s_(s) {}
  bool i32(std::int32_t& v) {
    std::uint8_t b[4] = {};
    // The assignment is also the returned value, false. The caller's variable keeps what it held
    // before, and ok_ stays false for the rest of this object's life.
    if (!ReadExact(s_, b, 4)) return ok_ = false;
    v = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                  std::uint32_t(b[3]) << 24);
    return true;
  }
  bool u8(std::uint8_t& v) { return ReadExact(s_, &v, 1) || (ok_ = false); }
  bool value(std::int32_t kind, ParamValue& v) { return readValue(s_, kind, v) || (ok_ = false); }
  bool ok() const { return ok_; }

 private:
  CUniStream& s_;
  bool ok_ = true;
};

}  // namespace

// ---- settings

SettingsStore::SettingsStore() { gSettings.store(this); }
// Clears the pointer only if it still names this object. When a newer store has registered itself
// in the meantime, destroying the older one must not unhook it.
SettingsStore::~SettingsStore() {
  SettingsStore* self = this;
  gSettings.compare_exchange_strong(self, nullptr);
}
SettingsStore* SettingsStore::Instance() { return gSettings.load(); }

std::int32_t CompareParam(const ParamDescriptor& d, const ParamValue& a, const ParamValue& b) {
  // The subtraction is done in 64 bits because two 32-bit numbers can differ by more than 32 bits
  // hold. Narrowing may flip the sign (2147483647 against -1 gives -2147483648) but cannot turn a
  // difference into 0, so test this result for 0 rather than for its sign.
  if (!d.IsString()) return static_cast<std::int32_t>(static_cast<std::int64_t>(a.number) - b.number);
  if (!a.text || !b.text) return (!a.text && !b.text) ? 0 : 1;
  const int c = a.text->compare(*b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---- set

CParamSet::CParamSet(const CParamRegistry& registry, CParamPresetStore* presets)
    : registry_(registry), presets_(presets) {
  const int n = registry.GetCount();
  values_ = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(n));
  states_ = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(n));
  texts_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto& d = registry.GetDescriptorAt(i);
    // The default is stored without Clamp because it may lie outside min..max. Text rows keep 0
    // here, and their entry in texts_ starts absent.
    values_[i].store(d.IsString() ? 0 : d.defaultValue);
    states_[i].store(0);
  }
}

CParamSet::~CParamSet() = default;

// Text rows need two things: a storage bit shared with the mask, and kStoreTexts in the mask. With
// mask 1, a text row of storage 1 is left out; with 0x101 it takes part.
bool CParamSet::InMask(const ParamDescriptor& d, std::int32_t mask) {
  return (d.storage & mask) != 0 && (!d.IsString() || (mask & kStoreTexts) != 0);
}

std::optional<std::string> CParamSet::GetText(std::int32_t id) const {
  const int i = registry_.GetIndex(id);
  if (i < 0) return std::nullopt;
  // The copy is made under the lock, since a writer on another thread may replace the string and
  // free its buffer.
  std::lock_guard lock(textMutex_);
  return texts_[static_cast<std::size_t>(i)];
}

ParamValue CParamSet::Get(std::int32_t id) const {
  const auto* d = registry_.Find(id);
  if (!d) return {};
  if (d->IsString()) return {0, GetText(id)};
  return {GetValue(id), std::nullopt};
}

// Numbers are limited here, whichever way they arrive, except that a row's own default passes even
// when out of range. Comparing, counting and notifying are left to the caller.
void CParamSet::store(int index, const ParamDescriptor& d, const ParamValue& v) {
  if (d.IsString()) {
    std::lock_guard lock(textMutex_);
    texts_[static_cast<std::size_t>(index)] = v.text;
  } else {
    values_[index].store(d.Clamp(v.number), std::memory_order_relaxed);
  }
}

// Every change raises the general count, which snapshots watch. The persistent count moves only
// for rows with global or audition storage, so user and master knobs alone leave it as it was.
void CParamSet::countChange(const ParamDescriptor& d) {
  changes_.fetch_add(1);
  if (d.storage & (kStoreGlobal | kStoreAudition)) persistentChanges_.fetch_add(1);
}

// A text row and the preset list it selects from share one tag, which is how the list is found. A
// name the list does not hold changes no values, while the row still keeps that name.
void CParamSet::applyGroupPreset(const ParamDescriptor& d, const std::optional<std::string>& name) {
  if (!presets_) return;
  CParamPresetList* list = presets_->FindList(d.tag);
  if (!list) return;
  if (name) list->ApplyPreset(*name, *this);
  else list->ResetGroup(*this);
}

void CParamSet::Set(std::int32_t id, const ParamValue& v, bool applyPreset) {
  const int i = registry_.GetIndex(id);
  if (i < 0) return;
  const auto& d = registry_.GetDescriptorAt(i);
  // The value is in place and counted before OnParamChanged runs, so a handler that reads the set
  // sees the new state.
  if (CompareParam(d, Get(id), v) != 0) {
    store(i, d, v);
    countChange(d);
    OnParamChanged(id);
  }
  // This stands outside the comparison on purpose of effect: naming the current preset again
  // restores its values after single parameters were altered. Rows of kind kParamText3 hold text
  // but never apply a preset.
  if (d.kind == kParamText && applyPreset) applyGroupPreset(d, v.text);
}

void CParamSet::SetValue(std::int32_t id, std::int32_t value, bool applyPreset) {
  // On a text row the number is ignored and the absent text clears the row; with applyPreset that
  // also resets the row's group.
  Set(id, {value, std::nullopt}, applyPreset);
}

void CParamSet::SetText(std::int32_t id, std::optional<std::string_view> text, bool applyPreset) {
  ParamValue v;
  if (text) v.text = std::string(*text);
  Set(id, v, applyPreset);
}

void CParamSet::SetToDefault(std::int32_t id) {
  const auto* d = registry_.Find(id);
  if (!d) return;
  // Passing true means that a preset row loses its name and its whole group goes back to defaults
  // along with it.
  Set(id, {d->IsString() ? 0 : d->defaultValue, std::nullopt}, true);
}

void CParamSet::ResetAll() {
  for (int i = 0; i < registry_.GetCount(); ++i) SetToDefault(registry_.GetDescriptorAt(i).id);
}

void CParamSet::SetState(std::int32_t id, std::int32_t value) {
  const int i = registry_.GetIndex(id);
  if (i < 0) return;
  // The exchange stores and fetches the old state in one step, so two threads setting the same new
  // state count it once. States share the change counters and the hook with values, but they are
  // neither clamped nor written to streams.
  if (states_[i].exchange(value) != value) {
    countChange(registry_.GetDescriptorAt(i));
    OnParamChanged(id);
  }
}

std::int32_t CParamSet::CompareValue(std::int32_t id, const ParamValue& v) const {
  const auto* d = registry_.Find(id);
  return d ? CompareParam(*d, Get(id), v) : 0;
}

void CParamSet::Write(CUniStream& s, std::int32_t mask) const {
  std::int32_t n = 0;
  // The row count precedes the rows, so they are counted in a pass of their own. Both passes must
  // use the same InMask test, or the reader would stop early or run past the end.
  for (int i = 0; i < registry_.GetCount(); ++i) n += InMask(registry_.GetDescriptorAt(i), mask) ? 1 : 0;
  s << kStreamVersion << n;
  for (int i = 0; i < registry_.GetCount(); ++i) {
    const auto& d = registry_.GetDescriptorAt(i);
    if (!InMask(d, mask)) continue;
    s << d.tag;
    const auto kind = static_cast<std::uint8_t>(d.kind);
    s.Write(&kind, 1);
    writeValue(s, d.kind, Get(d.id));
  }
}

bool CParamSet::Read(CUniStream& s, std::int32_t mask) {
  Checked r(s);
  std::int32_t version = 0, n = 0;
  if (!r.i32(version) || !r.i32(n)) return false;
  if (n < 0) return false;
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t tag = 0;
    std::uint8_t kind = 0;
    ParamValue v;
    // The value is read by the kind in the stream before the row is looked up. That keeps the
    // position right for rows that are then skipped because of an unknown tag, a foreign mask or
    // another kind.
    if (!r.i32(tag) || !r.u8(kind) || !r.value(kind, v)) return false;
    const int i = registry_.GetIndex(registry_.IdFromTag(tag));
    if (i < 0) continue;
    const auto& d = registry_.GetDescriptorAt(i);
    if (!InMask(d, mask) || d.kind != kind) continue;  // another kind than the row's is dropped
    // Unlike Set, this stores, counts and notifies even when the value is the same as before.
    store(i, d, v);
    // The preset overwrites the group values read so far, and rows of that group further on in the
    // stream then overwrite the preset's.
    if (d.kind == kParamText) applyGroupPreset(d, v.text);
    countChange(d);
    OnParamChanged(d.id);
  }
  return r.ok();
}

bool CParamSet::SaveParamFile(const std::filesystem::path& path, std::int32_t mask) const {
  try {
    // The target is replaced only on closing, so an exception during Write drops the temporary
    // data and leaves the old file in place.
    Archive ar(path, Archive::Mode::Store);
    ui::BusyCursor busy;
    CUniArchive s(&ar);
    Write(s, mask);
    s.Close();
    return true;
  } catch (const std::exception&) { return false; }
}

bool CParamSet::LoadParamFile(const std::filesystem::path& path, std::int32_t mask) {
  try {
    Archive ar(path, Archive::Mode::Load);
    // An empty file counts as success and leaves the set as it is; Read would fail on it for want
    // of a version word.
    if (ar.fileSize() == 0) return true;
    CUniArchive s(&ar);
    const bool ok = Read(s, mask);
    s.Close();
    return ok;
  } catch (const std::exception&) { return false; }
}

// ---- values and snapshots

void CParamValues::Allocate() {
  // An empty vector is the mark of "not allocated", so values already captured are not overwritten
  // by a second call.
  if (!values_.empty()) return;
  ResetToDefaults();
}

void CParamValues::ResetToDefaults() {
  values_.assign(static_cast<std::size_t>(group_->GetCount()), ParamValue{});
  for (int p = 0; p < group_->GetCount(); ++p) {
    // Texts stay absent, and an id without a row keeps number 0, so positions still match the
    // group's.
    const auto* d = group_->Registry().Find(group_->GetId(p));
    if (d && !d->IsString()) values_[static_cast<std::size_t>(p)].number = d->defaultValue;
  }
}

// Walks the group in order and stops at the first member that differs. The size test makes values
// that were never allocated compare as 0 instead of reading past the vector.
std::int16_t CParamValues::CompareWith(const CParamSet& set) const {
  for (int p = 0; p < group_->GetCount() && p < static_cast<int>(values_.size()); ++p) {
    const std::int32_t c = set.CompareValue(group_->GetId(p), values_[static_cast<std::size_t>(p)]);
    if (c != 0) return static_cast<std::int16_t>(c);
  }
  return 0;
}

void CParamSnapshot::Capture() {
  values_.Allocate();
  for (int p = 0; p < values_.Group().GetCount(); ++p) values_.At(p) = set_.Get(values_.Group().GetId(p));
}

void CParamSnapshot::Apply(CParamSet& set) const {
  // A snapshot that was never captured must not push anything into the set.
  if (values_.Values().empty()) return;
  for (int p = 0; p < values_.Group().GetCount(); ++p) set.Set(values_.Group().GetId(p), values_.At(p), true);
}

bool CParamSnapshot::Refresh() {
  // The count is taken before the values are looked at, so a change arriving during the comparison
  // leaves a newer count and is examined on the next call.
  const std::int32_t now = set_.GetChangeCount();
  if (now == seenChanges_) return false;
  const bool before = seenChanges_ != -1;
  seenChanges_ = now;
  // The count also moves for parameters outside the group and for a value changed and set back.
  // Going from 5 to 7 that way records 7, finds no difference and returns false without a new
  // capture.
  if (before && Compare() == 0) return false;
  Capture();
  return true;
}

// ---- preset lists

bool CParamPresetList::SavePreset(std::string_view name, const CParamSet& set) {
  // Values are gathered from the set before the store's mutex is taken, which keeps the locked
  // part short.
  CParamValues values(group_);
  values.Allocate();
  for (int p = 0; p < group_.GetCount(); ++p) values.At(p) = set.Get(group_.GetId(p));
  {
    std::lock_guard lock(store_.mutex_);
    const bool replaces =
        std::any_of(presets_.begin(), presets_.end(), [&](const Preset& x) { return x.name == name; });
    // A full list still accepts a name it already holds, since replacing does not make it longer.
    if (!replaces && presets_.size() >= kMaxPresets) return false;
    // Erases every preset of this name, because reading a stream can leave several. The insertion
    // point is then the first name not smaller than the new one, which keeps the list sorted.
    std::erase_if(presets_, [&](const Preset& x) { return x.name == name; });
    const auto at = std::find_if(presets_.begin(), presets_.end(), [&](const Preset& x) { return !(x.name < name); });
    presets_.insert(at, Preset{std::string(name), std::move(values)});
    ++changes_;
  }
  // Called after the lock is released, so the listener's broadcast does not run inside this
  // function's hold on the store.
  store_.changed(group_.GetTag());
  return true;
}

bool CParamPresetList::DeletePreset(std::string_view name) {
  {
    std::lock_guard lock(store_.mutex_);
    if (std::erase_if(presets_, [&](const Preset& x) { return x.name == name; }) == 0) return false;
    ++changes_;
  }
  store_.changed(group_.GetTag());
  return true;
}

std::optional<CParamValues> CParamPresetList::FindPreset(std::string_view name) const {
  // Among presets of equal name the first one is returned. Reading inserts later ones behind it,
  // so a preset already in the list keeps precedence over one loaded under the same name.
  std::lock_guard lock(store_.mutex_);
  for (const auto& p : presets_)
    if (p.name == name) return p.values;
  return std::nullopt;
}

bool CParamPresetList::ApplyPreset(std::string_view name, CParamSet& set) const {
  // Works on a copy, so the mutex is free while Set runs handlers, and a handler that alters the
  // list cannot disturb this loop.
  const auto values = FindPreset(name);
  if (!values) return false;
  for (int p = 0; p < group_.GetCount(); ++p) set.Set(group_.GetId(p), values->At(p), true);
  return true;
}

void CParamPresetList::ResetGroup(CParamSet& set) const {
  for (int p = 0; p < group_.GetCount(); ++p) set.SetToDefault(group_.GetId(p));
}

std::int16_t CParamPresetList::DiffersFromPreset(std::string_view name, const CParamSet& set) const {
  // An unknown name gives 0, the same answer as a preset that matches.
  const auto values = FindPreset(name);
  return values ? values->CompareWith(set) : 0;
}

std::vector<std::string> CParamPresetList::Names() const {
  std::lock_guard lock(store_.mutex_);
  std::vector<std::string> out;
  for (const auto& p : presets_) out.push_back(p.name);
  return out;
}

std::int32_t CParamPresetList::GetChangeCount() const {
  std::lock_guard lock(store_.mutex_);
  return changes_;
}

void CParamPresetList::Write(CUniStream& s) const {
  std::lock_guard lock(store_.mutex_);
  writeLocked(s);
}

// The caller holds the store's mutex. Tags and kinds are written once, ahead of the presets, and
// each preset then carries only its name and bare values in that member order.
void CParamPresetList::writeLocked(CUniStream& s) const {
  s << kStreamVersion << static_cast<std::int32_t>(group_.GetCount());
  std::vector<std::int32_t> kinds;
  for (int p = 0; p < group_.GetCount(); ++p) {
    const auto* d = group_.Registry().Find(group_.GetId(p));
    const std::int32_t kind = d ? d->kind : kParamInt;
    kinds.push_back(kind);
    s << (d ? d->tag : 0);
    const auto k = static_cast<std::uint8_t>(kind);
    s.Write(&k, 1);
  }
  s << static_cast<std::int32_t>(presets_.size());
  for (const auto& preset : presets_) {
    s << static_cast<std::int32_t>(preset.name.size());
    if (!preset.name.empty()) s.Write(preset.name.data(), static_cast<std::int32_t>(preset.name.size()));
    for (int p = 0; p < group_.GetCount(); ++p) writeValue(s, kinds[static_cast<std::size_t>(p)], preset.values.At(p));
  }
}

bool CParamPresetList::Read(CUniStream& s) {
  std::lock_guard lock(store_.mutex_);
  return readLocked(s);
}

bool CParamPresetList::readLocked(CUniStream& s) {
  Checked r(s);
  std::int32_t version = 0, m = 0;
  if (!r.i32(version) || !r.i32(m) || m < 0) return false;
  // Each member takes five bytes: a count beyond what remains cannot be read.
  const std::int64_t left = StreamRemaining(s);
  if (left >= 0 && static_cast<std::int64_t>(m) * 5 > left) return false;
  struct Member {
    int position;
    std::int32_t kind;
  };
  std::vector<Member> members;
  for (std::int32_t k = 0; k < m; ++k) {
    std::int32_t tag = 0;
    std::uint8_t kind = 0;
    if (!r.i32(tag) || !r.u8(kind)) return false;
    // Members are matched by tag, not by place, so a stream whose members come in another order
    // still fills the right positions.
    const int position = group_.GetPosition(group_.Registry().IdFromTag(tag));
    const auto* d = position < 0 ? nullptr : group_.Registry().Find(group_.GetId(position));
    // A member stored with another kind than its row's is read and dropped.
    members.push_back({d && d->kind == kind ? position : -1, kind});
  }
  std::int32_t p = 0;
  if (!r.i32(p) || p < 0) return false;
  // Every preset takes at least its name's length and a word per member. Past kMaxPresets a preset
  // must also bring a word for every member of the group it fills, so what is kept stays bounded
  // by the stream's size.
  const std::int64_t left2 = StreamRemaining(s);
  if (left2 >= 0 && static_cast<std::int64_t>(p) * (4 + 4 * static_cast<std::int64_t>(m)) > left2) return false;
  // A stream naming no members could ask for many presets with 4 bytes each, while each one kept
  // is filled to the group's full size. With m = 0, a group of 20 and p = 1000, the check above
  // asks for 4000 bytes and this one for 84000. A stream of unknown size may not take the list
  // past the limit at all.
  const std::int64_t perPreset = 4 + 4 * std::max<std::int64_t>(m, group_.GetCount());
  if (presets_.size() + static_cast<std::size_t>(p) > kMaxPresets && (left2 < 0 || p * perPreset > left2)) return false;
  for (std::int32_t k = 0; k < p; ++k) {
    ParamValue name;
    if (!r.value(kParamText, name)) return false;
    Preset preset{name.text.value_or(std::string()), CParamValues(group_)};
    // Starts from the defaults, which remain for group members the stream does not mention.
    preset.values.Allocate();
    for (const auto& member : members) {
      ParamValue v;
      if (!r.value(member.kind, v)) return false;
      if (member.position >= 0) {
        const auto* d = group_.Registry().Find(group_.GetId(member.position));
        // These values do not pass through CParamSet::store here, so the range is applied now;
        // comparisons with a set then see numbers in the same form.
        if (d && !d->IsString()) v.number = d->Clamp(v.number);
        preset.values.At(member.position) = std::move(v);
      }
    }
    // After presets of equal name.
    const auto at =
        std::find_if(presets_.begin(), presets_.end(), [&](const Preset& x) { return preset.name < x.name; });
    presets_.insert(at, std::move(preset));
  }
  return true;
}

// ---- store

CParamPresetList& CParamPresetStore::AddList(const CParamGroup& group) {
  std::lock_guard lock(mutex_);
  // Lists are held by pointer, so references and pointers handed out stay good when the vector
  // grows. The group is kept by reference and must outlive the list.
  lists_.push_back(std::make_unique<CParamPresetList>(group, *this));
  return *lists_.back();
}

CParamPresetList* CParamPresetStore::FindList(std::int32_t tag) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : lists_)
    if (l->Group().GetTag() == tag) return l.get();
  return nullptr;
}

void CParamPresetStore::changed(std::int32_t tag) {
  changes_.fetch_add(1);
  if (listener_) listener_->BroadcastToInstances(tag);
}

void CParamPresetStore::Write(CUniStream& s) const {
  // One lock covers all lists, so the stream shows a single state of the store. That is why
  // writeLocked is called directly.
  std::lock_guard lock(mutex_);
  s << kStreamVersion;
  for (const auto& l : lists_) {
    s << l->Group().GetTag();
    l->writeLocked(s);
  }
  // Tag 0 ends the sequence of lists, so no group with that tag can be stored.
  s << std::int32_t{0};
}

bool CParamPresetStore::Read(CUniStream& s) {
  std::lock_guard lock(mutex_);
  Checked r(s);
  std::int32_t version = 0;
  if (!r.i32(version)) return false;
  for (;;) {
    std::int32_t tag = 0;
    if (!r.i32(tag)) return false;
    if (tag == 0) return true;
    CParamPresetList* list = nullptr;
    for (const auto& l : lists_)
      if (l->Group().GetTag() == tag) list = l.get();
    if (list) {
      if (!list->readLocked(s)) return false;
    } else {
      // A list this store does not have: read into a list of no members and drop it.
      static const CParamGroup none(0, CParamRegistry::Instance(), {});
      // With no members to match, each stored value is consumed and dropped, which leaves the
      // stream at the next list's tag. The scratch list borrows this store but is not added to it.
      CParamPresetList scratch(none, *this);
      if (!scratch.readLocked(s)) return false;
    }
  }
}

bool CParamPresetStore::Save(const std::filesystem::path& path) const {
  try {
    Archive ar(path, Archive::Mode::Store);
    ui::BusyCursor busy;
    CUniArchive s(&ar);
    Write(s);
    s.Close();
    return true;
  } catch (const std::exception&) { return false; }
}

bool CParamPresetStore::Load(const std::filesystem::path& path) {
  try {
    Archive ar(path, Archive::Mode::Load);
    if (ar.fileSize() == 0) return true;
    CUniArchive s(&ar);
    const bool ok = Read(s);
    s.Close();
    return ok;
  } catch (const std::exception&) { return false; }
}

// ---- application store

namespace {

// Table order becomes group order. Rows of kind kParamText are left out, so applying a preset of
// such a group cannot set off another preset by name.
std::vector<std::int32_t> idsWithStorage(const CParamRegistry& registry, std::int32_t flag) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < registry.GetCount(); ++i) {
    const auto& d = registry.GetDescriptorAt(i);
    if ((d.storage & flag) && d.kind != kParamText) ids.push_back(d.id);
  }
  return ids;
}

}  // namespace

AppPresetStore::AppPresetStore(SettingsStore* listener, const CParamRegistry& registry) : CParamPresetStore(listener) {
  AddList(CParamGroup::Chart());
  AddList(CParamGroup::Keyboard());
  // The group must exist before its list is added, because the list only refers to it; user_ and
  // master_ own the two groups built here.
  user_ = std::make_unique<CParamGroup>(MakeTag("USER"), registry, idsWithStorage(registry, kStoreUser));
  AddList(*user_);
  master_ = std::make_unique<CParamGroup>(MakeTag("MSTR"), registry, idsWithStorage(registry, kStoreMaster));
  AddList(*master_);
}

namespace {

class DefaultsSet final : public CParamSet {
 public:
  using CParamSet::CParamSet;
  void OnParamChanged(std::int32_t) override {}
};

}  // namespace

void AddShippedPresets(AppPresetStore& store) {
  // A newly made set holds the defaults of every row, which is all "Default" needs. It has no
  // preset store, so setting values in it cannot apply presets.
  DefaultsSet set(CParamRegistry::Instance(), nullptr);
  for (const auto& list : store.Lists()) list->SavePreset("Default", set);
  CParamPresetList* keyboard = store.FindList(MakeTag("KBRD"));
  if (!keyboard) return;
  // Both ends are included: 84 - 36 + 1 = 49, 96 - 36 + 1 = 61, 103 - 28 + 1 = 76 and 108 - 21 + 1
  // = 88.
  const struct {
    const char* name;
    std::int32_t low, high;
  } sizes[] = {{"49 keys", 36, 84}, {"61 keys", 36, 96}, {"76 keys", 28, 103}, {"88 keys", 21, 108}};
  for (const auto& s : sizes) {
    // The same set serves all sizes. Each pass overwrites both limits, so nothing carries over,
    // and the other keyboard values stay at their defaults.
    set.SetValue(kParamKeyboardLowest, s.low, false);
    set.SetValue(kParamKeyboardHighest, s.high, false);
    keyboard->SavePreset(s.name, set);
  }
}

bool WriteShippedPresets(const std::filesystem::path& path) {
  // A temporary store without a listener, so filling it broadcasts nothing to running instances.
  AppPresetStore store;
  AddShippedPresets(store);
  return store.Save(path);
}

}  // namespace zk::accomp
