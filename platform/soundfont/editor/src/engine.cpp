// The SoundFont editor engine: opens SoundFont 2 banks through libinstpatch and answers the
// table functions the patch-list tool walks with. Renames change the open bank only; nothing is
// ever written back to the file.
#include <glib-object.h>
#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "riff_check.h"
#include "zk/bytes.h"
#include "zk/soundfont/sfedit_api.h"

namespace zk::sf {
namespace {

// Handle layout: bank slot (6 bits, 1..63) | kind (2 bits) | index (24 bits).
enum Kind : std::uint32_t { kBank = 0, kPreset = 1, kZone = 2, kInstrument = 3 };
// Slot numbers start at 1, so a zero handle names no bank and fails every lookup. 63 is also the
// largest value the 6 slot bits can hold.
constexpr std::uint32_t kMaxSlots = 63;
constexpr std::uint32_t kMaxIndex = (1u << 24) - 1;

// The index sits in the low bits, which lets nextPreset and nextZone step by adding 1 to the
// handle. Slot 1, kZone, index 5 gives 0x04000000 | 0x02000000 | 5 = 0x06000005. Callers must keep
// index within kMaxIndex, or it would spill into the kind bits.
SfHandle makeHandle(std::uint32_t slot, Kind kind, std::uint32_t index) { return (slot << 26) | (kind << 24) | index; }
std::uint32_t slotOf(SfHandle h) { return h >> 26; }
Kind kindOf(SfHandle h) { return static_cast<Kind>((h >> 24) & 3); }
std::uint32_t indexOf(SfHandle h) { return h & kMaxIndex; }

// One entry of the flattened zone list of a walk. The cursor lives here and not with the caller,
// so two generator walks over the same zone would move each other's position.
struct Zone {
  std::uint32_t preset;  // index into presets
  IpatchSF2Zone* zone;   // nullptr: the preset's global zone
  // Starts at -1 so that a next call made before any first call begins at generator 0.
  int genCursor = -1;    // last generator returned by the generator walk
};

// One open bank. The engine holds a reference on sf2; the preset, zone and instrument pointers are
// borrowed from it and must not outlive it. beginWalk fills the containers and clearWalk empties
// them, so they are empty while walking is false.
struct Bank {
  IpatchSF2* sf2 = nullptr;
  bool walking = false;
  std::vector<IpatchSF2Preset*> presets;
  // Zones of preset i are firstZone[i] up to but not including firstZone[i + 1]. Two presets with
  // 3 zones and 1 zone give {0, 3, 4}.
  std::vector<std::uint32_t> firstZone;  // per preset, index into zones; one extra at the end
  std::vector<Zone> zones;
  std::vector<IpatchSF2Inst*> instruments;
  std::unordered_map<IpatchSF2Inst*, std::uint32_t> instrumentIndex;
};

// Guards gBanks and everything reached through it. Table functions take it themselves and it is
// not recursive, so they must not call one another; the lookup helpers take no lock and expect the
// caller to hold it.
std::mutex gMutex;
Bank* gBanks[kMaxSlots + 1] = {};

// Why the last open on this thread was refused.
thread_local std::string tOpenError;

// Where libinstpatch's GLib messages go: the host's log function when it set one.
std::atomic<SfLogFunction> gLog{nullptr};

// Runs on whichever thread logged. Besides relaying the message it keeps warnings and errors as
// this thread's open error, which is how a loader complaint can become the reason openBank
// reports.
void glibLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!message) return;
  std::string text = domain ? std::string(domain) + ": " + message : std::string(message);
  int severity = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? kSfLogError
                 : (level & G_LOG_LEVEL_WARNING)                      ? kSfLogWarning
                                                                      : kSfLogInfo;
  if (severity != kSfLogInfo) tOpenError = text;
  // The pointer is loaded once into f, so a host that clears its log function between the test and
  // the call cannot cause a call through null.
  if (SfLogFunction f = gLog.load()) f(severity, text.c_str());
}

void ensureInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libinstpatch logs in the default domain; the type system's complaints come from GObject.
    constexpr auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    // The null domain is GLib's default one. The handlers go in before ipatch_init so that
    // messages logged during initialisation are relayed too.
    for (const char* domain : {static_cast<const char*>(nullptr), "GLib-GObject"})
      g_log_set_handler(domain, levels, glibLog, nullptr);
    ipatch_init();
  });
}

SfStatus refuse(std::string why) {
  tOpenError = std::move(why);
  return kSfFailed;
}

// Returns null for slot 0 and for a slot without an open bank. The caller must hold gMutex for as
// long as it uses the result.
Bank* bankOf(SfHandle h) {
  std::uint32_t slot = slotOf(h);
  if (slot == 0 || slot > kMaxSlots) return nullptr;
  return gBanks[slot];
}

// Preset, zone and instrument handles are only indices into the walk's tables, so they count only
// while a walk is open. The kind test keeps an index meant for one table from being used on
// another.
Bank* walkingBank(SfHandle h, Kind kind) {
  Bank* b = bankOf(h);
  if (!b || !b->walking || kindOf(h) != kind) return nullptr;
  return b;
}

// A preset keeps its global zone in its own fields and not in its zone list. It counts as present
// when at least one generator flag is set or there is a modulator.
bool hasGlobalZone(const IpatchSF2Preset* p) { return p->genarray.flags != 0 || p->mods != nullptr; }

// The reference points into the zone or preset object itself, so use it only under the lock.
const IpatchSF2GenArray& genArrayOf(const Bank& b, const Zone& z) {
  return z.zone ? z.zone->genarray : b.presets[z.preset]->genarray;
}

// Fills the whole field and pads it with zeros. A name of exactly kSfNameLength bytes leaves no
// terminator, so readers must bound their scan by the field length.
void copyName(char* out, const char* name) {
  std::memset(out, 0, kSfNameLength);
  if (name) std::strncpy(out, name, kSfNameLength);
}

// Drops borrowed pointers only; no reference is released here and sf2 stays open.
void clearWalk(Bank& b) {
  b.walking = false;
  b.presets.clear();
  b.firstZone.clear();
  b.zones.clear();
  b.instruments.clear();
  b.instrumentIndex.clear();
}

// ---- table functions ----

SfStatus openBank(const char* path, SfHandle* bank) {
  // Cleared first so that an old reason, or a warning logged earlier on this thread, is not
  // reported for this open.
  tOpenError.clear();
  if (!path || !bank) return refuse("no file was named");
  std::string why;
  // Runs before libinstpatch is initialised or sees the file, and before the lock, since it
  // touches no shared state.
  if (!checkSoundFontFile(path, &why)) return refuse(why);
  ensureInit();
  std::lock_guard lock(gMutex);
  // Takes the lowest free slot: with 1 and 3 in use the new bank gets 2. The lock is held until
  // the slot is filled, so two opens cannot choose the same one.
  std::uint32_t slot = 1;
  while (slot <= kMaxSlots && gBanks[slot]) ++slot;
  if (slot > kMaxSlots) return refuse("too many banks are open");

  GError* err = nullptr;
  IpatchSF2File* file = ipatch_sf2_file_new();
  IpatchFileHandle* handle = ipatch_file_open(IPATCH_FILE(file), path, "r", &err);
  IpatchSF2* sf2 = nullptr;
  if (handle) {
    IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
    sf2 = ipatch_sf2_reader_load(reader, &err);
    g_object_unref(reader);
  }
  g_object_unref(file);
  // Opening and loading report through the same err. Its text is copied out before the error is
  // freed.
  if (err) {
    why = err->message ? err->message : "";
    g_error_free(err);
  }
  // The reason is picked from the most exact source down: the GError text, then the last warning
  // glibLog kept during the load, then a fixed sentence.
  if (!sf2) return refuse(!why.empty() ? why : !tOpenError.empty() ? tOpenError : "the SoundFont loader refused it");
  // A load that succeeds may still have logged warnings, and those must not read as a refusal.
  tOpenError.clear();

  gBanks[slot] = new Bank{};
  gBanks[slot]->sf2 = sf2;
  *bank = makeHandle(slot, kBank, 0);
  return 0;
}

// Takes a snapshot of the bank as flat tables, so that later steps are plain index lookups. A
// second begin without an end is refused, because rebuilding would change what handles already
// given out refer to.
SfStatus beginWalk(SfHandle h) {
  std::lock_guard lock(gMutex);
  Bank* b = bankOf(h);
  if (!b || kindOf(h) != kBank || b->walking) return kSfFailed;
  IpatchList* list = ipatch_container_get_children(IPATCH_CONTAINER(b->sf2), IPATCH_TYPE_SF2_PRESET);
  if (!list) return kSfFailed;
  for (GList* p = list->items; p; p = p->next) {
    // Stops before an index could outgrow the 24 handle bits; what was gathered so far stays
    // usable.
    if (b->presets.size() >= kMaxIndex || b->zones.size() >= kMaxIndex) break;
    auto* preset = IPATCH_SF2_PRESET(p->data);
    auto pi = static_cast<std::uint32_t>(b->presets.size());
    b->presets.push_back(preset);
    b->firstZone.push_back(static_cast<std::uint32_t>(b->zones.size()));
    // Must be added ahead of the preset's other zones: globalZone looks only at the first entry of
    // the range.
    if (hasGlobalZone(preset)) b->zones.push_back(Zone{pi, nullptr});
    for (GSList* z = preset->zones; z && b->zones.size() < kMaxIndex; z = z->next) {
      auto* zone = IPATCH_SF2_ZONE(z->data);
      b->zones.push_back(Zone{pi, zone});
      if (zone->item && IPATCH_IS_SF2_INST(zone->item)) {
        auto* inst = IPATCH_SF2_INST(zone->item);
        // Zones that share an instrument get the same index, so their instrument handles compare
        // equal. For zones using A, B, A the list holds A at 0 and B at 1.
        if (!b->instrumentIndex.count(inst) && b->instruments.size() < kMaxIndex) {
          b->instrumentIndex.emplace(inst, static_cast<std::uint32_t>(b->instruments.size()));
          b->instruments.push_back(inst);
        }
      }
    }
  }
  // The extra end entry lets the last preset find the end of its range by the same i + 1 lookup as
  // the others.
  b->firstZone.push_back(static_cast<std::uint32_t>(b->zones.size()));
  g_object_unref(list);  // the objects stay owned by the bank
  b->walking = true;
  return 0;
}

SfStatus endWalk(SfHandle h) {
  std::lock_guard lock(gMutex);
  Bank* b = bankOf(h);
  if (!b || kindOf(h) != kBank || !b->walking) return kSfFailed;
  clearWalk(*b);
  return 0;
}

// May be called during a walk. The borrowed pointers are dropped before the reference that keeps
// their objects alive.
SfStatus closeBank(SfHandle h) {
  std::lock_guard lock(gMutex);
  Bank* b = bankOf(h);
  if (!b || kindOf(h) != kBank) return kSfFailed;
  clearWalk(*b);
  g_object_unref(b->sf2);
  delete b;
  // Frees the slot for the next open and makes a second close of this handle fail.
  gBanks[slotOf(h)] = nullptr;
  return 0;
}

SfStatus firstPreset(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = walkingBank(h, kBank);
  if (!b || !out || b->presets.empty()) return kSfFailed;
  *out = makeHandle(slotOf(h), kPreset, 0);
  return 0;
}

SfStatus nextPreset(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = walkingBank(h, kPreset);
  // The end of the list is reported as a plain failure. With 4 presets, index 3 gives 4 >= 4 and
  // out is left untouched.
  if (!b || !out || indexOf(h) + 1 >= b->presets.size()) return kSfFailed;
  *out = h + 1;
  return 0;
}

IpatchSF2Preset* presetOf(SfHandle h) {
  Bank* b = walkingBank(h, kPreset);
  if (!b || indexOf(h) >= b->presets.size()) return nullptr;
  return b->presets[indexOf(h)];
}

SfStatus presetName(SfHandle h, char* out) {
  std::lock_guard lock(gMutex);
  IpatchSF2Preset* p = presetOf(h);
  if (!p || !out) return kSfFailed;
  // The getter hands back an allocated copy, which has to be released with g_free.
  char* name = ipatch_sf2_preset_get_name(p);
  copyName(out, name);
  g_free(name);
  return 0;
}

SfStatus presetBank(SfHandle h, std::uint16_t* out) {
  std::lock_guard lock(gMutex);
  IpatchSF2Preset* p = presetOf(h);
  if (!p || !out) return kSfFailed;
  *out = p->bank;
  return 0;
}

SfStatus presetProgram(SfHandle h, std::uint16_t* out) {
  std::lock_guard lock(gMutex);
  IpatchSF2Preset* p = presetOf(h);
  if (!p || !out) return kSfFailed;
  *out = p->program;
  return 0;
}

SfStatus renamePreset(SfHandle bank, SfHandle preset, const char* name) {
  std::lock_guard lock(gMutex);
  IpatchSF2Preset* p = presetOf(preset);
  // The preset handle is valid only during a walk, so renaming needs one too. The bank handle must
  // name the same slot, which stops a rename from landing in another bank.
  if (!p || !name || slotOf(bank) != slotOf(preset) || kindOf(bank) != kBank) return kSfFailed;
  // strnlen reads at most kSfNameLength bytes, so a full-length name without a terminator is
  // accepted and a longer one is cut.
  std::string cut(name, strnlen(name, kSfNameLength));
  ipatch_sf2_preset_set_name(p, cut.c_str());
  return 0;
}

SfStatus globalZone(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = walkingBank(h, kPreset);
  if (!b || !out || indexOf(h) >= b->presets.size()) return kSfFailed;
  std::uint32_t first = b->firstZone[indexOf(h)];
  // An empty range means the preset has no zones. Otherwise a null zone pointer in the first entry
  // marks the global zone.
  if (first >= b->firstZone[indexOf(h) + 1] || b->zones[first].zone != nullptr) return kSfFailed;
  *out = makeHandle(slotOf(h), kZone, first);
  return 0;
}

// Gives the global zone when the preset has one, so the result can equal that of globalZone.
SfStatus firstZone(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = walkingBank(h, kPreset);
  if (!b || !out || indexOf(h) >= b->presets.size()) return kSfFailed;
  std::uint32_t first = b->firstZone[indexOf(h)];
  if (first >= b->firstZone[indexOf(h) + 1]) return kSfFailed;
  *out = makeHandle(slotOf(h), kZone, first);
  return 0;
}

// The pointer leads into the bank's own vector, so generatorFrom can store its cursor through it.
// It is valid only while the lock is held.
Zone* zoneOf(SfHandle h, Bank** bank = nullptr) {
  Bank* b = walkingBank(h, kZone);
  if (!b || indexOf(h) >= b->zones.size()) return nullptr;
  if (bank) *bank = b;
  return &b->zones[indexOf(h)];
}

SfStatus nextZone(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = nullptr;
  Zone* z = zoneOf(h, &b);
  // The limit is the end of this preset's range, not of the whole vector. With firstZone {0, 3,
  // 4}, zone 2 fails because 3 >= 3, although zone 3 exists for the next preset.
  if (!z || !out || indexOf(h) + 1 >= b->firstZone[z->preset + 1]) return kSfFailed;
  *out = h + 1;
  return 0;
}

SfStatus zoneInstrument(SfHandle h, SfHandle* out) {
  std::lock_guard lock(gMutex);
  Bank* b = nullptr;
  Zone* z = zoneOf(h, &b);
  // The global zone has no zone object and therefore no instrument; callers meet this failure on
  // the first step of many walks.
  if (!z || !out || !z->zone || !z->zone->item || !IPATCH_IS_SF2_INST(z->zone->item)) return kSfFailed;
  auto it = b->instrumentIndex.find(IPATCH_SF2_INST(z->zone->item));
  if (it == b->instrumentIndex.end()) return kSfFailed;
  *out = makeHandle(slotOf(h), kInstrument, it->second);
  return 0;
}

SfStatus instrumentName(SfHandle h, char* out) {
  std::lock_guard lock(gMutex);
  Bank* b = walkingBank(h, kInstrument);
  if (!b || !out || indexOf(h) >= b->instruments.size()) return kSfFailed;
  char* name = ipatch_sf2_inst_get_name(b->instruments[indexOf(h)]);
  copyName(out, name);
  g_free(name);
  return 0;
}

// Writes 4 bytes: the code in little-endian order, then the amount. A key range of 36 to 59 is
// stored as the bytes 36 and 59; another amount such as 300 becomes 0x2C 0x01.
void storeRecord(std::uint8_t* rec, std::uint16_t code, const IpatchSF2GenAmount& amount) {
  store_u16le(rec, code);
  if (code == kSfGenKeyRange || code == kSfGenVelRange) {
    rec[2] = amount.range.low;
    rec[3] = amount.range.high;
  } else {
    store_u16le(rec + 2, amount.uword);
  }
}

SfStatus rangeOf(SfHandle h, std::uint8_t* rec, std::uint16_t code) {
  std::lock_guard lock(gMutex);
  Bank* b = nullptr;
  Zone* z = zoneOf(h, &b);
  if (!z || !rec) return kSfFailed;
  const IpatchSF2GenArray& gens = genArrayOf(*b, *z);
  // A range the zone does not set is a failure; no default range is made up for it.
  if (!IPATCH_SF2_GEN_ARRAY_TEST_FLAG(&gens, code)) return kSfFailed;
  storeRecord(rec, code, gens.values[code]);
  return 0;
}

SfStatus keyRange(SfHandle h, std::uint8_t* rec) { return rangeOf(h, rec, kSfGenKeyRange); }
SfStatus velRange(SfHandle h, std::uint8_t* rec) { return rangeOf(h, rec, kSfGenVelRange); }

// Returns set generators in rising id order, whatever order the file had. With 17 and 43 set,
// first gives 17, next searches from 18 and gives 43, and the following next fails.
SfStatus generatorFrom(SfHandle h, std::uint8_t* rec, bool first) {
  std::lock_guard lock(gMutex);
  Bank* b = nullptr;
  Zone* z = zoneOf(h, &b);
  if (!z || !rec) return kSfFailed;
  const IpatchSF2GenArray& gens = genArrayOf(*b, *z);
  for (int id = first ? 0 : z->genCursor + 1; id < IPATCH_SF2_GEN_COUNT; ++id) {
    if (IPATCH_SF2_GEN_ARRAY_TEST_FLAG(&gens, id)) {
      z->genCursor = id;
      storeRecord(rec, static_cast<std::uint16_t>(id), gens.values[id]);
      return 0;
    }
  }
  // Parks the cursor past the end, so further next calls keep failing until first starts again.
  z->genCursor = IPATCH_SF2_GEN_COUNT;
  return kSfFailed;
}

SfStatus firstGenerator(SfHandle h, std::uint8_t* rec) { return generatorFrom(h, rec, true); }
SfStatus nextGenerator(SfHandle h, std::uint8_t* rec) { return generatorFrom(h, rec, false); }

// Slots this engine does not offer.
SfStatus unsupported() { return kSfFailed; }

// Erases the function type to fit the table. The host must cast a slot back to the type listed for
// that index before calling it.
template <class F>
SfAnyFunction slot(F f) {
  return reinterpret_cast<SfAnyFunction>(f);
}

SfStatus entry(std::uint32_t version, SfAnyFunction* table) {
  if (version != kSfEditVersion || !table) return kSfFailed;
  // Every slot is filled first, so an index without a function of its own answers with a failure
  // and not a null pointer.
  for (int i = 0; i < kSfEditTableSize; ++i) table[i] = slot(&unsupported);
  // The static_cast makes the compiler check each function against its table type before slot
  // erases it.
  table[kSfOpenBank] = slot(static_cast<SfOpenBankFn>(&openBank));
  table[kSfEndWalk] = slot(static_cast<SfBankFn>(&endWalk));
  table[kSfCloseBank] = slot(static_cast<SfBankFn>(&closeBank));
  table[kSfBeginWalk] = slot(static_cast<SfBankFn>(&beginWalk));
  table[kSfFirstPreset] = slot(static_cast<SfHandleOutFn>(&firstPreset));
  table[kSfNextPreset] = slot(static_cast<SfHandleOutFn>(&nextPreset));
  table[kSfPresetName] = slot(static_cast<SfNameFn>(&presetName));
  table[kSfPresetBank] = slot(static_cast<SfWordFn>(&presetBank));
  table[kSfPresetProgram] = slot(static_cast<SfWordFn>(&presetProgram));
  table[kSfRenamePreset] = slot(static_cast<SfRenameFn>(&renamePreset));
  table[kSfGlobalZone] = slot(static_cast<SfHandleOutFn>(&globalZone));
  table[kSfFirstZone] = slot(static_cast<SfHandleOutFn>(&firstZone));
  table[kSfNextZone] = slot(static_cast<SfHandleOutFn>(&nextZone));
  table[kSfZoneInstrument] = slot(static_cast<SfHandleOutFn>(&zoneInstrument));
  table[kSfZoneKeyRange] = slot(static_cast<SfRecordFn>(&keyRange));
  table[kSfZoneVelRange] = slot(static_cast<SfRecordFn>(&velRange));
  table[kSfFirstGenerator] = slot(static_cast<SfRecordFn>(&firstGenerator));
  table[kSfNextGenerator] = slot(static_cast<SfRecordFn>(&nextGenerator));
  table[kSfInstrumentName] = slot(static_cast<SfNameFn>(&instrumentName));
  return 0;
}

}  // namespace
}  // namespace zk::sf

// The exported cell holding the entry function, and the two optional exports beside the table.
extern "C" {
// This is a variable, so a symbol lookup yields the address of the pointer, which the host must
// dereference before calling.
__attribute__((visibility("default"))) zk::sf::SfEntryFunction SFEditEngine = &zk::sf::entry;

// Call it on the thread that made the failed open. The text belongs to that thread's string and
// lasts until its next open or logged warning.
__attribute__((visibility("default"))) const char* SFEditOpenError() { return zk::sf::tOpenError.c_str(); }

// Null turns relaying off. It may be set before the first open, since the handler reads it anew
// for each message.
__attribute__((visibility("default"))) void SFEditSetLog(zk::sf::SfLogFunction log) { zk::sf::gLog.store(log); }
}
