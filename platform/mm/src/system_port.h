#pragma once
// A system MIDI port as an output device. In the library's own header so tests can stand in for
// the port's sending.
#include <RtMidi.h>

#include <atomic>
#include <memory>
#include <string>

#include "zk/mm/midi_out.h"

namespace zk::mm::detail {

class SystemPortDevice : public MidiOutDevice {
 public:
  // out may be nullptr for a device whose sending is replaced (sendBytes).
  SystemPortDevice(int id, std::string name, std::unique_ptr<RtMidiOut> out, MidiOutCallback cb,
                   std::uintptr_t instance);
  ~SystemPortDevice() override;
  void sendShortMessage(std::uint32_t message) override;
  void reset() override;

  // RtMidi's error callback for this device's port (user data: the device).
  static void onPortError(RtMidiError::Type type, const std::string& text, void* device);

 protected:
  // Sends the bytes; RtMidi reports a failure by throwing or through onPortError.
  virtual void sendBytes(const unsigned char* bytes, std::size_t n);
  // Destructors of subclasses call this before their own parts go.
  void closeDevice();

 private:
  // The first failure of the port is shown to the user; later ones are not.
  void portFailed(const std::string& reason);

  std::string name_;
  std::unique_ptr<RtMidiOut> out_;
  MidiOutCallback cb_;
  std::uintptr_t instance_;
  std::atomic<bool> reported_{false};
  bool closed_ = false;
};

}  // namespace zk::mm::detail
