#pragma once
// MIDI output ports: any number of ports may name one output device, which is opened once and
// shared. Each device remembers the programs, banks and controller values last sent per channel;
// each port remembers the notes it started, so silencing and resetting send only what changes.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "zk/bytes.h"

namespace zk::mm {
class MidiOutDevice;
enum class MidiOutNotice;
}  // namespace zk::mm

namespace zk::midi {

class EMidiOutputPort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Controller values a channel starts with: volume 90, pan 64, expression 127, reverb send 40, others 0.
extern const std::array<std::int32_t, 128> DefaultControllers;

class TMidiOutputPort;

// How a device changes banks. Method 1: a controller whose number is the first value byte;
// method 2: bank b (0..7) is a program change to value byte b; other methods: no bank changes.
class TInstrument {
 public:
  std::string InstrumentName;
  std::uint8_t Method = 0;
  std::array<std::uint8_t, 8> Values{};

  // The streamed form "BankChangeRec": the method byte, then the 8 value bytes.
  zk::Bytes SaveBankChangeRec() const;
  // False (nothing changed) unless exactly 9 bytes are given.
  bool LoadBankChangeRec(std::span<const std::uint8_t> rec);
};

// The instrument table, per device number 0..7 (empty unless filled; nothing in the programs does).
void SetDeviceInstrument(int deviceId, std::shared_ptr<const TInstrument> instrument);
std::shared_ptr<const TInstrument> DeviceInstrument(int deviceId);

// One opened output device and its channel state.
class TPhysicalOutputPort {
 public:
  std::int32_t DeviceId() const { return deviceId_; }
  std::int32_t DeviceIndex() const { return deviceIndex_; }
  zk::mm::MidiOutDevice* Handle() const { return handle_.get(); }
  // Ports bound to the device; an entry is null after its port let go.
  const std::vector<TMidiOutputPort*>& Clients() const { return clients_; }
  int ClientCount() const;

  std::uint8_t Banks[16];
  std::uint8_t Programs[16];
  std::int32_t Controllers[16][128];

  // The open devices in the order opened (closed ones leave an empty entry until all are closed).
  static int DeviceListSize();
  static TPhysicalOutputPort* DeviceAt(int index);

  ~TPhysicalOutputPort();

 private:
  friend class TMidiOutputPort;
  TPhysicalOutputPort(std::int32_t deviceId, TMidiOutputPort* opener);
  static void Notify(zk::mm::MidiOutNotice notice, std::uintptr_t instance);

  std::unique_ptr<zk::mm::MidiOutDevice> handle_;
  std::int32_t deviceId_ = -1;
  std::int32_t deviceIndex_ = -1;
  std::vector<TMidiOutputPort*> clients_;
};

class TMidiOutputPort {
 public:
  TMidiOutputPort() = default;
  virtual ~TMidiOutputPort();
  TMidiOutputPort(const TMidiOutputPort&) = delete;
  TMidiOutputPort& operator=(const TMidiOutputPort&) = delete;

  std::int32_t PortId() const { return portId_; }
  // Rebinds to another device number, keeping the active state (may throw as SetActive does).
  void SetPortId(std::int32_t id);
  bool Active() const { return device_ != nullptr; }
  // true binds to the device (opening it when no other port has); throws EMidiOutputPort
  // "Unable to open port" and stays inactive when it cannot be opened. false silences the port,
  // resets the controllers and lets go of the device (closing it after the last port).
  void SetActive(bool value);
  zk::mm::MidiOutDevice* GetHandle() const;
  TPhysicalOutputPort* Device() const { return device_; }
  std::int32_t ClientSlot() const { return clientSlot_; }

  // status | data1 << 8 | data2 << 16; ignored while inactive and for status F0 and above.
  void OutputShortMsg(std::uint32_t message);
  void OutputShortMsg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    OutputShortMsg(std::uint32_t(status) | (std::uint32_t(data1) << 8) | (std::uint32_t(data2) << 16));
  }
  // A note-off for every note this port started and no note-off ended; the sustain pedal back to
  // its default on every channel of the device where it is not.
  void AllNotesOff();
  // Every controller of the device that is not at its default is sent with its default.
  void ResetControllers();
  // Selects bank and program on a channel (0..15), sending only what the device does not have.
  void SetPatch(int bank, int program, int channel);

  // Device notifications (open, close); does nothing here.
  virtual void MidiOutCallback(std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);

  std::int32_t SoundingNotes(int channel, int key) const { return soundingNotes_[channel & 15][key & 127]; }

 private:
  void bind();
  void letGo();

  std::int32_t portId_ = 0;
  TPhysicalOutputPort* device_ = nullptr;
  std::int32_t clientSlot_ = -1;
  std::int32_t soundingNotes_[16][128] = {};
};

}  // namespace zk::midi
