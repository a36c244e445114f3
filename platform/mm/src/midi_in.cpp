// MIDI input devices through RtMidi.
#include "zk/mm/midi_in.h"

#include <RtMidi.h>

#include <atomic>

#include "system_ports.h"

namespace zk::mm {

namespace {

class SystemInput final : public MidiInDevice {
 public:
  SystemInput(std::string listed, std::string portName, RtMidi::Api api, std::unique_ptr<RtMidiIn> in,
              MidiInCallback cb, void* user)
      : MidiInDevice(std::move(listed)),
        portName_(std::move(portName)),
        api_(api),
        in_(std::move(in)),
        cb_(cb),
        user_(user) {
    in_->setCallback(&SystemInput::onMessage, this);
    // The library's thread may call at once; what it reads of this object was written above.
    armed_.store(true, std::memory_order_release);
  }
  ~SystemInput() override {
    // Closing the client ends its thread (ALSA) or leaves the server's process cycle (JACK).
    try {
      in_->closePort();
    } catch (const RtMidiError&) {}
    in_.reset();
  }

  bool open(unsigned index) {
    in_->ignoreTypes(true, true, true);
    in_->openPort(index, std::string(detail::kClientName) + " Input");
    return in_->isPortOpen();
  }

  bool present() override {
    try {
      // A JACK client lists the server's ports itself; an ALSA sequencer handle is busy with the
      // input thread, so another one looks.
      if (api_ == RtMidi::UNIX_JACK) return detail::findPort(*in_, portName_) >= 0;
      RtMidiIn probe(api_, detail::kClientName);
      probe.setErrorCallback(detail::quietRtMidi, nullptr);
      return detail::findPort(probe, portName_) >= 0;
    } catch (const RtMidiError&) { return false; }
  }

 private:
  static void onMessage(double, std::vector<unsigned char>* message, void* self) {
    auto* d = static_cast<SystemInput*>(self);
    if (!d->armed_.load(std::memory_order_acquire)) return;
    if (message && !message->empty()) d->cb_(message->data(), message->size(), d->user_);
  }

  std::string portName_;
  RtMidi::Api api_;
  std::unique_ptr<RtMidiIn> in_;
  MidiInCallback cb_;
  void* user_;
  std::atomic<bool> armed_{false};
};

}  // namespace

std::vector<std::string> midiInDeviceNames() { return detail::systemPortNames(detail::PortDirection::Input); }

std::unique_ptr<MidiInDevice> openMidiIn(const std::string& name, MidiInCallback callback, void* user,
                                         std::string* error) {
  if (!callback) {
    if (error) *error = "No receiver for the MIDI input.";
    return nullptr;
  }
  try {
    std::string portName;
    const RtMidi::Api api = detail::apiOfListed(name, portName);
    auto in = std::make_unique<RtMidiIn>(api, detail::kClientName);
    in->setErrorCallback(detail::quietRtMidi, nullptr);
    const int i = detail::findPort(*in, portName);
    if (i >= 0) {
      auto device = std::make_unique<SystemInput>(name, portName, api, std::move(in), callback, user);
      if (device->open(static_cast<unsigned>(i))) return device;
    }
    if (error) *error = "The MIDI input \"" + name + "\" is not available.";
  } catch (const RtMidiError& e) {
    if (error) *error = e.getMessage();
  }
  return nullptr;
}

}  // namespace zk::mm
