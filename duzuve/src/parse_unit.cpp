/*
 * Walks a bank's presets through the engine's function table and writes them as indented text
 * lines, whose keys BuildPatchLists later searches for. ParseSoundFont loads the engine for one
 * call and hands it to DumpSoundFont, which opens the bank, walks it and closes it. Engine calls
 * report success as 0, and a detail that cannot be read is left out or left blank instead of
 * ending the dump.
 */
#include <cstring>
#include <filesystem>

#include "zk/duzuve/dump.h"
#include "zk/patchlist/patchlist.h"

namespace zk::duzuve {
namespace {

using namespace zk::sf;

// The length is bounded because a name that fills the buffer may have no terminator.
std::string nameFrom(const char (&buf)[kSfNameLength]) { return std::string(buf, strnlen(buf, kSfNameLength)); }

}  // namespace

// Appends to listing without clearing it, and accepts a null why. ParseSoundFont calls it only
// with a bound engine.
DumpResult DumpSoundFont(TSFEdit& engine, const std::string& pathIn, std::vector<std::string>& listing,
                         std::string* why) {
  std::string path = pathIn;
  // Any extension counts, so "My.Set" is tried as it stands.
  if (!std::filesystem::path(path).has_extension()) path += ".sf2";

  SfHandle bank = 0;
  bool opened = engine.fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank) == 0;
  if (!opened && why) *why = engine.openError();
  bool walking = opened && engine.fn<SfBankFn>(kSfBeginWalk)(bank) == 0;
  if (opened && !walking && why) *why = "its presets cannot be walked";
  if (walking) {
    listing.push_back("[Presets]");
    zk::patchlist::UniqueNames names;
    // The handles are gathered first, so the renames below start after the iteration over presets
    // has ended.
    std::vector<SfHandle> presets;
    SfHandle p = 0;
    for (int st = engine.fn<SfHandleOutFn>(kSfFirstPreset)(bank, &p); st == 0;
         st = engine.fn<SfHandleOutFn>(kSfNextPreset)(p, &p))
      presets.push_back(p);

    for (SfHandle preset : presets) {
      char buf[kSfNameLength] = {};
      std::string name;
      if (engine.fn<SfNameFn>(kSfPresetName)(preset, buf) == 0) name = nameFrom(buf);
      listing.emplace_back();
      std::string unique = names.make(name);
      // Keeps the engine's copy in step with the listing. Nothing here saves the bank, so the file
      // keeps its own names.
      if (unique != name) engine.fn<SfRenameFn>(kSfRenamePreset)(bank, preset, unique.c_str());
      listing.push_back("    PresetName=" + unique);
      std::uint16_t word = 0;
      if (engine.fn<SfWordFn>(kSfPresetBank)(preset, &word) == 0)
        listing.push_back("        Bank=" + std::to_string(word));
      word = 0;
      if (engine.fn<SfWordFn>(kSfPresetProgram)(preset, &word) == 0)
        listing.push_back("        Program=" + std::to_string(word));

      SfHandle zone = 0, global = 0;
      bool hasGlobal = engine.fn<SfHandleOutFn>(kSfGlobalZone)(preset, &global) == 0;
      bool first = true;
      for (int st = engine.fn<SfHandleOutFn>(kSfFirstZone)(preset, &zone); st == 0;
           st = engine.fn<SfHandleOutFn>(kSfNextZone)(zone, &zone), first = false) {
        // With a global zone present, the first zone is that one and names no instrument of its
        // own. The loop's step still runs on continue and clears first.
        if (first && hasGlobal) continue;
        SfHandle inst = 0;
        if (engine.fn<SfHandleOutFn>(kSfZoneInstrument)(zone, &inst) == 0) {
          char ibuf[kSfNameLength] = {};
          std::string iname;
          if (engine.fn<SfNameFn>(kSfInstrumentName)(inst, ibuf) == 0) iname = nameFrom(ibuf);
          listing.emplace_back();
          listing.push_back("        Instrument=" + iname);
        }
        std::uint8_t rec[4] = {};
        // Bytes 2 and 3 are the lowest and highest key, for example 36 and 59. BuildPatchLists
        // needs the two lines next to each other.
        if (engine.fn<SfRecordFn>(kSfZoneKeyRange)(zone, rec) == 0) {
          listing.push_back("            L_LowKey=" + std::to_string(rec[2]));
          listing.push_back("            L_HighKey=" + std::to_string(rec[3]));
        }
        // A velocity range adds two blank lines; its values are not listed.
        if (engine.fn<SfRecordFn>(kSfZoneVelRange)(zone, rec) == 0) {
          listing.emplace_back();
          listing.emplace_back();
        }
      }
      if (engine.fn<SfHandleOutFn>(kSfGlobalZone)(preset, &global) == 0) {
        listing.emplace_back();
        listing.push_back("        GlobalLayer");
      }
      listing.emplace_back();
    }
  }
  if (walking) engine.fn<SfBankFn>(kSfEndWalk)(bank);
  // Also closes a bank that opened but could not be walked, for which the result is NotABank.
  if (opened) engine.fn<SfBankFn>(kSfCloseBank)(bank);
  return walking ? DumpResult::Ok : DumpResult::NotABank;
}

DumpResult ParseSoundFont(const std::string& path, std::vector<std::string>& listing, const std::string& libraryName,
                          std::string* why) {
  listing.clear();
  // Local to the call, so the library is released on return.
  TSFEdit engine(libraryName);
  return engine.bound() ? DumpSoundFont(engine, path, listing, why) : DumpResult::EngineMissing;
}

std::string notABankMessage(const std::string& path, const std::string& why) {
  return path + " is not a SoundFont bank" + (why.empty() ? std::string(".") : ": " + why + ".");
}

}  // namespace zk::duzuve
