#pragma once
// MIDI output devices, opened and closed by number:
//   0      the built-in synthesizer (FluidSynth with a General MIDI SoundFont),
//   1..n   the system's MIDI output ports (ALSA sequencer, then a running JACK server's as "JACK: client:port",
//          through RtMidi), in the order first found.
// With capture switched on (MidiCapture::enable, or ZK_MIDI_CAPTURE=1 in the environment) no device
// sounds: every open, message, reset and close is recorded with its time instead.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk::mm {

enum class MidiOutNotice { Open, Close };

// Device notifications; `instance` is the word given when opening.
using MidiOutCallback = void (*)(MidiOutNotice notice, std::uintptr_t instance);

class MidiOutDevice {
 public:
  virtual ~MidiOutDevice() = default;  // closes the device
  int id() const { return id_; }
  // status | data1 << 8 | data2 << 16; system messages (status F0 and up) are ignored.
  virtual void sendShortMessage(std::uint32_t message) = 0;
  // Silences the device: every note off and the sustain pedal released on every channel.
  virtual void reset() = 0;

 protected:
  explicit MidiOutDevice(int id) : id_(id) {}

 private:
  int id_;
};

// The device list. Names stay as first found; refreshMidiOutDevices() looks again for system ports,
// keeping the numbers of the ports still present and appending new ones.
int midiOutDeviceCount();
std::vector<std::string> midiOutDeviceNames();
std::string midiOutDeviceName(int id);  // empty for an unknown number
void refreshMidiOutDevices();
inline constexpr const char* kBuiltinSynthName = "Built-in Synthesizer";

// Opens device `id`; nullptr with the reason in `error` when it cannot be opened. The built-in
// synthesizer tells the user once (message seam) when it has no audio output or no SoundFont, and
// opens all the same. A system port tells the user once when it stops taking messages. The callback
// (may be null) receives Open here and Close from the destructor.
std::unique_ptr<MidiOutDevice> openMidiOut(int id, MidiOutCallback callback = nullptr, std::uintptr_t instance = 0,
                                           std::string* error = nullptr);

// Bytes of a short message by its status: 2 for Cx and Dx, 3 for other channel messages, 0 otherwise.
int shortMessageLength(std::uint8_t status);

enum class CaptureEvent { Open, Message, Reset, Close };

struct CapturedMidi {
  CaptureEvent event;
  int device;
  std::int64_t ms;        // timeMs() when sent (the injectable clock)
  std::int64_t steadyNs;  // the steady clock when sent, for timing measurements
  std::uint32_t message;  // for Message

  std::uint8_t status() const { return std::uint8_t(message); }
  std::uint8_t data1() const { return std::uint8_t(message >> 8); }
  std::uint8_t data2() const { return std::uint8_t(message >> 16); }
};

class MidiCapture {
 public:
  static void enable(bool on);
  static bool enabled();
  static void clear();
  // Everything recorded, in order; messages() keeps the Message entries of one device (-1: all).
  static std::vector<CapturedMidi> log();
  static std::vector<CapturedMidi> messages(int device = -1);
  // How many times the device was opened / is open now.
  static int openCount(int device);
  static int openNow(int device);
  // Makes a device refuse to open (for failure tests).
  static void failOpen(int device, bool fail);
  // Room for this many entries, so recording allocates nothing while it fits.
  static void reserve(std::size_t entries);
};

// A short message from its three bytes.
constexpr std::uint32_t shortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
  return std::uint32_t(status) | (std::uint32_t(data1) << 8) | (std::uint32_t(data2) << 16);
}

}  // namespace zk::mm
