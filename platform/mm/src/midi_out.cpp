// MIDI output devices: the built-in synthesizer, the system ports, and the capture recorder.
#include "zk/mm/midi_out.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "system_port.h"
#include "system_ports.h"
#include "zk/mm/clock.h"
#include "zk/mm/synth.h"
#include "zk/ui/messages.h"

namespace zk::mm {

namespace {

using detail::kClientName;
using detail::quietRtMidi;

// The list of devices, built on first use. Index 0 is the built-in synthesizer.
struct DeviceList {
  // Guards both fields below; buildLocked() expects the caller to hold it.
  std::mutex mutex;
  bool built = false;
  std::vector<std::string> names;
};

DeviceList& devices() {
  static DeviceList list;
  return list;
}

std::vector<std::string> systemPortNames() { return detail::systemPortNames(detail::PortDirection::Output); }

// The flag is set last, so an exception while listing the ports leaves it false and the next call
// rebuilds the list from the start.
void buildLocked(DeviceList& d) {
  if (d.built) return;
  d.names = {kBuiltinSynthName};
  for (auto& n : systemPortNames()) d.names.push_back(n);
  d.built = true;
}

// Returns a copy, so the caller can go on using the name after the lock is released.
std::string nameOf(int id) {
  DeviceList& d = devices();
  std::lock_guard lock(d.mutex);
  buildLocked(d);
  return (id >= 0 && id < int(d.names.size())) ? d.names[id] : std::string();
}

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- capture ----

struct CaptureState {
  std::mutex mutex;
  std::vector<CapturedMidi> log;
  // Indexed by device number. record() grows this and openNow together, so both have the same
  // size.
  std::vector<int> opened;  // per device: opens so far
  std::vector<int> openNow;
  // Numbers that refuse to open, each held at most once; only read while capture is on.
  std::vector<int> failing;
};

CaptureState& capture() {
  static CaptureState s;
  return s;
}

std::atomic<int>& captureSwitch() {
  // -1: not decided yet (the environment decides on first use).
  static std::atomic<int> on{-1};
  return on;
}

// Both times are taken before the lock, so waiting for another thread does not shift them. The log
// order is the order in which the lock was obtained.
void record(CaptureEvent e, int device, std::uint32_t message = 0) {
  const std::int64_t ms = timeMs();
  const std::int64_t ns = steadyNs();
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  c.log.push_back({e, device, ms, ns, message});
  if (e == CaptureEvent::Open || e == CaptureEvent::Close) {
    // A first open of device 3 with empty counters grows both to 4 entries, with zeros for devices
    // 0 to 2.
    if (device >= int(c.opened.size())) {
      c.opened.resize(device + 1);
      c.openNow.resize(device + 1);
    }
    if (e == CaptureEvent::Open) {
      ++c.opened[device];
      ++c.openNow[device];
    } else {
      --c.openNow[device];
    }
  }
}

// Each event is recorded before its callback runs, and record() has released the capture mutex by
// then. A callback can therefore read the log and find the event already in it.
class CaptureDevice : public MidiOutDevice {
 public:
  CaptureDevice(int id, MidiOutCallback cb, std::uintptr_t instance) : MidiOutDevice(id), cb_(cb), instance_(instance) {
    record(CaptureEvent::Open, id);
    if (cb_) cb_(MidiOutNotice::Open, instance_);
  }
  ~CaptureDevice() override {
    record(CaptureEvent::Close, id());
    if (cb_) cb_(MidiOutNotice::Close, instance_);
  }
  void sendShortMessage(std::uint32_t message) override {
    if (shortMessageLength(std::uint8_t(message)) == 0) return;
    // Drops the unused top byte: 0x7F643C90 is logged as 0x643C90, that is status 0x90, data 0x3C
    // and 0x64.
    record(CaptureEvent::Message, id(), message & 0xFFFFFF);
  }
  void reset() override { record(CaptureEvent::Reset, id()); }

 private:
  MidiOutCallback cb_;
  std::uintptr_t instance_;
};

// ---- the built-in synthesizer ----

class SynthDevice : public MidiOutDevice {
 public:
  // openMidiOut() has started the synthesizer before this runs. The device owns no synthesizer:
  // closing it silences the shared instance but leaves it running.
  SynthDevice(MidiOutCallback cb, std::uintptr_t instance) : MidiOutDevice(0), cb_(cb), instance_(instance) {
    if (cb_) cb_(MidiOutNotice::Open, instance_);
  }
  ~SynthDevice() override {
    BuiltinSynth::instance().resetOutput();
    if (cb_) cb_(MidiOutNotice::Close, instance_);
  }
  void sendShortMessage(std::uint32_t message) override {
    if (shortMessageLength(std::uint8_t(message)) == 0) return;
    BuiltinSynth::instance().sendShortMessage(message);
  }
  void reset() override { BuiltinSynth::instance().resetOutput(); }

 private:
  MidiOutCallback cb_;
  std::uintptr_t instance_;
};

// ---- system ports ----

std::unique_ptr<MidiOutDevice> openSystemPort(int id, const std::string& name, MidiOutCallback cb,
                                              std::uintptr_t instance, std::string* error) {
  // A port that is gone, one that does not open and an RtMidi exception all end in nullptr, with
  // the text in error if the caller asked for it.
  try {
    std::string portName;
    const RtMidi::Api api = detail::apiOfListed(name, portName);
    auto out = std::make_unique<RtMidiOut>(api, kClientName);
    out->setErrorCallback(quietRtMidi, nullptr);
    // Numbers stay with names: find the port under its name now.
    if (const int i = detail::findPort(*out, portName); i >= 0) {
      out->openPort(static_cast<unsigned>(i), std::string(kClientName) + " Output");
      if (out->isPortOpen()) return std::make_unique<detail::SystemPortDevice>(id, name, std::move(out), cb, instance);
    }
    if (error) *error = "The MIDI port \"" + name + "\" is not available.";
  } catch (const RtMidiError& e) {
    if (error) *error = e.getMessage();
  }
  return nullptr;
}

}  // namespace

namespace detail {

SystemPortDevice::SystemPortDevice(int id, std::string name, std::unique_ptr<RtMidiOut> out, MidiOutCallback cb,
                                   std::uintptr_t instance)
    : MidiOutDevice(id), name_(std::move(name)), out_(std::move(out)), cb_(cb), instance_(instance) {
  // Replaces the quiet handler set while opening, so later errors reach portFailed(). RtMidi keeps
  // this pointer until closeDevice() puts the quiet handler back.
  if (out_) out_->setErrorCallback(&SystemPortDevice::onPortError, this);
  if (cb_) cb_(MidiOutNotice::Open, instance_);
}

SystemPortDevice::~SystemPortDevice() { closeDevice(); }

// Runs its body once, however often it is called. The reset must come before closePort(), because
// its messages still need the open port; the Close notice comes last.
void SystemPortDevice::closeDevice() {
  if (closed_) return;
  closed_ = true;
  reset();
  if (out_) {
    out_->closePort();
    out_->setErrorCallback(quietRtMidi, nullptr);
  }
  if (cb_) cb_(MidiOutNotice::Close, instance_);
}

// Sends only the bytes the status calls for: 0x0005C0 goes out as C0 05, without the third byte.
void SystemPortDevice::sendShortMessage(std::uint32_t message) {
  const int n = shortMessageLength(std::uint8_t(message));
  if (n == 0) return;
  const unsigned char bytes[3] = {std::uint8_t(message), std::uint8_t(message >> 8), std::uint8_t(message >> 16)};
  try {
    sendBytes(bytes, std::size_t(n));
  } catch (const RtMidiError& e) { portFailed(e.getMessage()); }
}

// Controller 64 at 0 lifts the sustain pedal and 123 turns the notes off, 32 messages in all; on
// channel 0 the first is 0x40B0. Both are needed, since a held pedal keeps released notes
// sounding.
void SystemPortDevice::reset() {
  for (int ch = 0; ch < 16; ++ch) {
    sendShortMessage(shortMessage(std::uint8_t(0xB0 | ch), 64, 0));
    sendShortMessage(shortMessage(std::uint8_t(0xB0 | ch), 123, 0));
  }
}

void SystemPortDevice::sendBytes(const unsigned char* bytes, std::size_t n) {
  if (out_) out_->sendMessage(bytes, n);
}

void SystemPortDevice::onPortError(RtMidiError::Type type, const std::string& text, void* device) {
  // Debug warnings are dropped here; otherwise one of them could use up the port's single report.
  if (type == RtMidiError::DEBUG_WARNING || !device) return;
  static_cast<SystemPortDevice*>(device)->portFailed(text);
}

void SystemPortDevice::portFailed(const std::string& reason) {
  // The exchange lets exactly one caller through, even when two threads fail at the same moment.
  if (reported_.exchange(true)) return;
  std::string text = "The MIDI port \"" + name_ + "\" did not take a message";
  if (!reason.empty()) text += ": " + reason;
  // The fixed sentence below follows directly, so the reason must end in a full stop, but not in
  // two.
  if (text.back() != '.') text += '.';
  ui::warning(name_, text + " Further errors of this port are not shown.");
}

}  // namespace detail

// A result of 0 is the devices' sign to drop the message. The channel bits are masked off first:
// 0xC5 becomes 0xC0 and gives 2, 0x93 becomes 0x90 and gives 3.
int shortMessageLength(std::uint8_t status) {
  if (status < 0x80 || status >= 0xF0) return 0;
  const std::uint8_t kind = status & 0xF0;
  return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
}

int midiOutDeviceCount() {
  DeviceList& d = devices();
  std::lock_guard lock(d.mutex);
  buildLocked(d);
  return int(d.names.size());
}

std::vector<std::string> midiOutDeviceNames() {
  DeviceList& d = devices();
  std::lock_guard lock(d.mutex);
  buildLocked(d);
  return d.names;
}

std::string midiOutDeviceName(int id) { return nameOf(id); }

// Entries are only appended, because the position is the device number. With A and B listed as 1
// and 2, finding B and C now adds C as 3; A keeps number 1, although opening it fails while the
// port is missing.
void refreshMidiOutDevices() {
  DeviceList& d = devices();
  std::lock_guard lock(d.mutex);
  buildLocked(d);
  for (auto& n : systemPortNames()) {
    // The search skips entry 0, so a system port that shares the synthesizer's name still gets its
    // own number.
    if (std::find(d.names.begin() + 1, d.names.end(), n) == d.names.end()) d.names.push_back(n);
  }
}

// The number is checked first, so an unknown one fails in capture mode too. Capture is checked
// before any real device is touched.
std::unique_ptr<MidiOutDevice> openMidiOut(int id, MidiOutCallback callback, std::uintptr_t instance,
                                           std::string* error) {
  const std::string name = nameOf(id);
  if (name.empty()) {
    if (error) *error = "There is no MIDI output device number " + std::to_string(id) + ".";
    return nullptr;
  }
  if (MidiCapture::enabled()) {
    {
      // This block must end before the CaptureDevice is made: its constructor calls record(),
      // which locks the same non-recursive mutex.
      CaptureState& c = capture();
      std::lock_guard lock(c.mutex);
      if (std::find(c.failing.begin(), c.failing.end(), id) != c.failing.end()) {
        if (error) *error = "The MIDI output \"" + name + "\" refused to open.";
        return nullptr;
      }
    }
    return std::make_unique<CaptureDevice>(id, callback, instance);
  }
  if (id == 0) {
    std::vector<std::string> notices;
    if (!BuiltinSynth::instance().start(&notices)) {
      if (error) *error = "The built-in synthesizer could not be created.";
      return nullptr;
    }
    // Notices do not stop the opening; they are shown before the device exists and so before its
    // Open callback.
    for (const auto& text : notices) ui::warning(kBuiltinSynthName, text);
    return std::make_unique<SynthDevice>(callback, instance);
  }
  return openSystemPort(id, name, callback, instance, error);
}

// ---- capture API ----

void MidiCapture::enable(bool on) {
  // Any stored value other than -1 settles the matter, so the environment is not consulted after
  // this call.
  captureSwitch().store(on ? 1 : 0);
  if (on) reserve(1 << 16);
}

bool MidiCapture::enabled() {
  int v = captureSwitch().load();
  if (v < 0) {
    const char* env = std::getenv("ZK_MIDI_CAPTURE");
    // Unset, empty and "0" mean off; any other text, even "no", means on.
    const int want = (env && *env && std::string(env) != "0") ? 1 : 0;
    int expected = -1;
    // Only a switch still at -1 is changed. If another thread called enable() in the meantime, its
    // choice stays, and the reload below returns it.
    if (captureSwitch().compare_exchange_strong(expected, want) && want) reserve(1 << 16);
    v = captureSwitch().load();
  }
  return v == 1;
}

// openNow is left alone: a device still open will record its Close later, and from a zeroed
// counter that would give -1. The failing list stays too.
void MidiCapture::clear() {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  c.log.clear();
  std::fill(c.opened.begin(), c.opened.end(), 0);
}

std::vector<CapturedMidi> MidiCapture::log() {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  return c.log;
}

std::vector<CapturedMidi> MidiCapture::messages(int device) {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  std::vector<CapturedMidi> out;
  for (const auto& e : c.log) {
    if (e.event == CaptureEvent::Message && (device < 0 || e.device == device)) out.push_back(e);
  }
  return out;
}

int MidiCapture::openCount(int device) {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  // A device that was never opened may lie beyond the end of the vector and counts as 0.
  return (device >= 0 && device < int(c.opened.size())) ? c.opened[device] : 0;
}

int MidiCapture::openNow(int device) {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  return (device >= 0 && device < int(c.openNow.size())) ? c.openNow[device] : 0;
}

// Repeating a call changes nothing. Since a number is added only when absent, erasing one entry is
// enough to lift the refusal.
void MidiCapture::failOpen(int device, bool fail) {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  auto it = std::find(c.failing.begin(), c.failing.end(), device);
  if (fail && it == c.failing.end()) c.failing.push_back(device);
  if (!fail && it != c.failing.end()) c.failing.erase(it);
}

// Never shrinks the log. Clearing the vector keeps its capacity, so the room also lasts across
// clear().
void MidiCapture::reserve(std::size_t entries) {
  CaptureState& c = capture();
  std::lock_guard lock(c.mutex);
  if (c.log.capacity() < entries) c.log.reserve(entries);
}

}  // namespace zk::mm
