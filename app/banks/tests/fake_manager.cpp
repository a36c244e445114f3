// A SoundFont manager with as many devices as $ZK_FAKE_SFMAN_DEVICES says, named "Card <i>",
// that loads nothing: for the device choice of the load form.
#include <cstdlib>
#include <cstring>
#include <string>

#include "zk/soundfont/sfman_api.h"

namespace {

using namespace zk::sf;

// The variable is read at each call, so a test can change the number of devices between two forms.
// Unset or non-numeric text counts as 0.
int devices() {
  const char* v = std::getenv("ZK_FAKE_SFMAN_DEVICES");
  return v ? std::atoi(v) : 0;
}
SfmStatus count(std::uint16_t* n) {
  *n = static_cast<std::uint16_t>(devices());
  return 0;
}
// Names run against the device numbers: with 3 devices, device 0 is "Card 3" and device 2 is "Card
// 1". A form that sorts names must therefore keep the device number beside each one.
SfmStatus caps(std::uint32_t device, std::uint8_t* c) {
  if (static_cast<int>(device) >= devices()) return kSfmDeviceInvalid;
  // The cleared buffer also ends the name, since memcpy below copies its characters without a
  // terminating zero.
  std::memset(c, 0, kSfmCapsSize);
  const std::string name = "Card " + std::to_string(devices() - static_cast<int>(device));
  std::memcpy(c + kSfmCapsNameOffset, name.data(), name.size());
  return 0;
}
SfmStatus ok16(std::uint16_t) { return 0; }
SfmStatus none(std::uint16_t, std::uint16_t* bank) {
  *bank = kSfmNoBank;
  return 0;
}
SfmStatus load(std::uint16_t, SfmBankRecord*, SfmPathRecord*) { return kSfmPathnameInvalid; }
SfmStatus other() { return kSfmUndefinedError; }

}  // namespace

extern "C" __attribute__((visibility("default"))) SfmStatus SFManager(std::uint32_t version,
                                                                      const SfmAnyFunction** out) {
  static SfmAnyFunction table[kSfManTableSize];
  for (auto& f : table) f = reinterpret_cast<SfmAnyFunction>(&other);
  table[kSfmDeviceCount] = reinterpret_cast<SfmAnyFunction>(&count);
  table[kSfmDeviceCaps] = reinterpret_cast<SfmAnyFunction>(&caps);
  table[kSfmOpenDevice] = reinterpret_cast<SfmAnyFunction>(&ok16);
  table[kSfmCloseDevice] = reinterpret_cast<SfmAnyFunction>(&ok16);
  table[kSfmIsBankLoaded] = reinterpret_cast<SfmAnyFunction>(&none);
  table[kSfmClearBank] = reinterpret_cast<SfmAnyFunction>(&none);
  table[kSfmLoadBank] = reinterpret_cast<SfmAnyFunction>(&load);
  if (version != kSfManVersion) return kSfmVersionInvalid;
  *out = table;
  return 0;
}
