#pragma once
// MIDI input devices: the system's ports that send MIDI (ALSA sequencer, then a running JACK
// server's as "JACK: client:port"), opened by the name the list gives.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zk::mm {

// The ports an input can read now.
std::vector<std::string> midiInDeviceNames();

// Called on the device's own thread (a real-time thread for JACK) with the bytes of one message as
// the port delivered them: it must not block or allocate. System-exclusive, clock and active sensing
// are already left out by the device; running status and other bytes may still arrive.
using MidiInCallback = void (*)(const unsigned char* bytes, std::size_t size, void* user);

class MidiInDevice {
 public:
  virtual ~MidiInDevice() = default;  // closes the port; no callback runs once it returns
  const std::string& name() const { return name_; }
  // Whether the port it reads from is still there (asked now and then from the user's thread).
  virtual bool present() = 0;

 protected:
  explicit MidiInDevice(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

// Opens the listed port; nullptr with the reason in `error` when it cannot be opened.
std::unique_ptr<MidiInDevice> openMidiIn(const std::string& name, MidiInCallback callback, void* user,
                                         std::string* error = nullptr);

}  // namespace zk::mm
