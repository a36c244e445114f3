// Opens fuzz input as a SoundFont bank through the editor engine and walks every preset, zone,
// name, range and generator.
#include <cstdint>
#include <filesystem>
#include <string>

#include "zk/files.h"
#include "zk/soundfont/sfedit_api.h"

// SFEditEngine fills a static table of untyped function pointers, and each call casts its entry to
// the signature it needs. Every input replaces the same temporary file, which is then opened as a
// bank. The walk nests zones in presets and generators in zones, going on as long as a call
// returns 0. An opened bank is closed at the end, and a walk that began is ended first.
extern "C" zk::sf::SfEntryFunction SFEditEngine;

using namespace zk::sf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SfAnyFunction table[kSfEditTableSize];
  // Runs on the first input only; a nonzero result makes this and every later input return at
  // once.
  static bool bound = SFEditEngine(kSfEditVersion, table) == 0;
  static const std::filesystem::path path = zk::makePrivateTempFile("fuzz", ".sf2");
  if (!bound) return 0;
  zk::writeFileAtomic(path, std::span<const std::uint8_t>(data, size));

  auto call = [](int i) { return table[i]; };
  SfHandle bank = 0;
  if (reinterpret_cast<SfOpenBankFn>(call(kSfOpenBank))(path.c_str(), &bank) != 0) return 0;
  if (reinterpret_cast<SfBankFn>(call(kSfBeginWalk))(bank) == 0) {
    SfHandle preset = 0;
    int more = reinterpret_cast<SfHandleOutFn>(call(kSfFirstPreset))(bank, &preset);
    while (more == 0) {
      char name[kSfNameLength];
      std::uint16_t word = 0;
      std::uint8_t rec[4];
      reinterpret_cast<SfNameFn>(call(kSfPresetName))(preset, name);
      // Renamed in the middle of the walk, so the calls after it run on a bank that may already
      // have been edited.
      reinterpret_cast<SfRenameFn>(call(kSfRenamePreset))(bank, preset, "Renamed");
      reinterpret_cast<SfWordFn>(call(kSfPresetBank))(preset, &word);
      reinterpret_cast<SfWordFn>(call(kSfPresetProgram))(preset, &word);
      SfHandle zone = 0, inst = 0;
      reinterpret_cast<SfHandleOutFn>(call(kSfGlobalZone))(preset, &zone);
      // The global zone's result is ignored and its handle reused here, so a preset without one is
      // still walked.
      int zmore = reinterpret_cast<SfHandleOutFn>(call(kSfFirstZone))(preset, &zone);
      while (zmore == 0) {
        if (reinterpret_cast<SfHandleOutFn>(call(kSfZoneInstrument))(zone, &inst) == 0)
          reinterpret_cast<SfNameFn>(call(kSfInstrumentName))(inst, name);
        reinterpret_cast<SfRecordFn>(call(kSfZoneKeyRange))(zone, rec);
        reinterpret_cast<SfRecordFn>(call(kSfZoneVelRange))(zone, rec);
        int g = reinterpret_cast<SfRecordFn>(call(kSfFirstGenerator))(zone, rec);
        while (g == 0) g = reinterpret_cast<SfRecordFn>(call(kSfNextGenerator))(zone, rec);
        // One variable is both the zone to step from and the place for the next.
        zmore = reinterpret_cast<SfHandleOutFn>(call(kSfNextZone))(zone, &zone);
      }
      more = reinterpret_cast<SfHandleOutFn>(call(kSfNextPreset))(preset, &preset);
    }
    reinterpret_cast<SfBankFn>(call(kSfEndWalk))(bank);
  }
  reinterpret_cast<SfBankFn>(call(kSfCloseBank))(bank);
  return 0;
}
