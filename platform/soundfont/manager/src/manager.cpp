// The SoundFont manager over the built-in synthesizer. Its one device is the process-wide
// synthesizer that MIDI output device 0 plays through, so a file loaded here is what plays. A file
// loaded into bank n is loaded with a bank offset of n: a bank select of n and a program change
// pick its presets. Which files each bank holds is kept in our own table.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "zk/mm/midi_out.h"
#include "zk/mm/synth.h"
#include "zk/soundfont/sfman_api.h"

namespace zk::sf {
namespace {

constexpr std::uint16_t kDevices = 1;

struct State {
  std::mutex mutex;
  bool open = false;
  std::vector<int> banks[kSfmMaxBank + 1];  // synthesizer font ids, in load order
};

State& state() {
  static State s;
  return s;
}

bool synthReady() { return zk::mm::BuiltinSynth::instance().start(nullptr); }

bool validBank(std::uint16_t bank) { return bank <= kSfmMaxBank; }

// A SoundFont 2 file starts with a RIFF header of form type "sfbk".
bool looksLikeSoundFont(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  if (!in.read(head, sizeof head)) return false;
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

SfmStatus deviceCount(std::uint16_t* count) {
  if (!count) return kSfmUndefinedError;
  *count = synthReady() ? kDevices : 0;
  return kSfmOk;
}

SfmStatus deviceCaps(std::uint32_t device, std::uint8_t* caps) {
  if (!caps) return kSfmUndefinedError;
  if (device >= kDevices || !synthReady()) return kSfmDeviceInvalid;
  std::memset(caps, 0, kSfmCapsSize);
  const char* name = zk::mm::kBuiltinSynthName;
  std::memcpy(caps + kSfmCapsNameOffset, name, std::min<std::size_t>(std::strlen(name), kSfmCapsNameLength));
  return kSfmOk;
}

SfmStatus openDevice(std::uint16_t device) {
  if (device >= kDevices) return kSfmDeviceInvalid;
  if (!synthReady()) return kSfmSynthInvalid;
  std::lock_guard lock(state().mutex);
  state().open = true;
  return kSfmOk;
}

SfmStatus closeDevice(std::uint16_t device) {
  if (device >= kDevices) return kSfmDeviceInvalid;
  std::lock_guard lock(state().mutex);
  state().open = false;  // what was loaded stays loaded
  return kSfmOk;
}

SfmStatus isBankLoaded(std::uint16_t device, std::uint16_t* bank) {
  if (!bank) return kSfmUndefinedError;
  if (device >= kDevices) return kSfmDeviceInvalid;
  if (!validBank(*bank)) return kSfmBankIndexInvalid;
  std::lock_guard lock(state().mutex);
  if (state().banks[*bank].empty()) *bank = kSfmNoBank;
  return kSfmOk;
}

SfmStatus loadBank(std::uint16_t device, SfmBankRecord* bankRecord, SfmPathRecord* pathRecord) {
  if (!bankRecord || !pathRecord) return kSfmUndefinedError;
  if (device >= kDevices) return kSfmDeviceInvalid;
  if (!validBank(bankRecord->bank)) return kSfmBankIndexInvalid;
  const std::uint32_t length = pathRecord->length;
  if (!pathRecord->path || length < 2 || length > kSfmMaxPath + 1 || pathRecord->path[length - 1] != '\0' ||
      std::strlen(pathRecord->path) != length - 1)
    return kSfmPathnameInvalid;
  const std::string path(pathRecord->path, length - 1);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return kSfmPathnameInvalid;
  if (!looksLikeSoundFont(path)) return kSfmFormatInvalid;
  {
    std::lock_guard lock(state().mutex);
    if (!state().open) return kSfmDeviceInvalid;
  }
  const int id = zk::mm::BuiltinSynth::instance().loadSoundFont(path, bankRecord->bank);
  if (id < 0) return kSfmFormatInvalid;
  std::lock_guard lock(state().mutex);
  state().banks[bankRecord->bank].push_back(id);
  return kSfmOk;
}

SfmStatus clearBank(std::uint16_t device, std::uint16_t* bank) {
  if (!bank) return kSfmUndefinedError;
  if (device >= kDevices) return kSfmDeviceInvalid;
  if (!validBank(*bank)) return kSfmBankIndexInvalid;
  int id = -1;
  {
    std::lock_guard lock(state().mutex);
    auto& ids = state().banks[*bank];
    if (ids.empty()) return kSfmOk;
    id = ids.back();
    ids.pop_back();
  }
  // A font the synthesizer already let go of (it was restarted) counts as cleared.
  zk::mm::BuiltinSynth::instance().unloadSoundFont(id);
  return kSfmOk;
}

template <class F>
SfmAnyFunction slot(F f) {
  return reinterpret_cast<SfmAnyFunction>(f);
}

SfmStatus notSupported() { return kSfmUndefinedError; }

const SfmAnyFunction* table() {
  static const auto t = [] {
    struct Table {
      SfmAnyFunction f[kSfManTableSize];
    } tab;
    for (auto& f : tab.f) f = slot(&notSupported);
    tab.f[kSfmDeviceCount] = slot(&deviceCount);
    tab.f[kSfmDeviceCaps] = slot(&deviceCaps);
    tab.f[kSfmOpenDevice] = slot(&openDevice);
    tab.f[kSfmCloseDevice] = slot(&closeDevice);
    tab.f[kSfmIsBankLoaded] = slot(&isBankLoaded);
    tab.f[kSfmLoadBank] = slot(&loadBank);
    tab.f[kSfmClearBank] = slot(&clearBank);
    return tab;
  }();
  return t.f;
}

}  // namespace
}  // namespace zk::sf

extern "C" __attribute__((visibility("default"))) zk::sf::SfmStatus SFManager(std::uint32_t version,
                                                                              const zk::sf::SfmAnyFunction** out) {
  if (!out) return zk::sf::kSfmUndefinedError;
  if (version != zk::sf::kSfManVersion) return zk::sf::kSfmVersionInvalid;
  *out = zk::sf::table();
  return zk::sf::kSfmOk;
}
