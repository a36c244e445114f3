/*
 * Shares each open MIDI device among the ports that use it and tracks what was sent, so that it
 * can be undone. A port becoming active joins an open device with its id or opens a new one; the
 * last port to leave closes it. Short messages pass through OutputShortMsg, which counts sounding
 * notes per port and records controllers and programs per device; AllNotesOff, ResetControllers
 * and SetPatch work from these records. The device list has one recursive lock, the instrument
 * table another.
 */
#include "zk/midi/output_ports.h"

#include <mutex>
#include <string>

#include "zk/mm/midi_out.h"

namespace zk::midi {

const std::array<std::int32_t, 128> DefaultControllers = [] {
  std::array<std::int32_t, 128> c{};
  c[7] = 90;
  c[10] = 64;
  c[11] = 127;
  c[91] = 40;
  return c;
}();

namespace {

constexpr int kSustain = 64;
constexpr int kInstrumentSlots = 8;

// The open devices. Recursive: a device notifies its clients while it opens and closes, and the
// notification looks the device up here.
std::recursive_mutex g_devicesMutex;
// A device's index here is also in the instance value its notifications carry, so a closed device
// leaves a null entry and the others keep their index; the list itself goes once every entry is
// null.
std::vector<TPhysicalOutputPort*>* g_devices = nullptr;

std::mutex g_instrumentsMutex;
std::shared_ptr<const TInstrument> g_instruments[kInstrumentSlots];

void freeListWhenEmpty() {
  if (!g_devices) return;
  for (auto* d : *g_devices) {
    if (d) return;
  }
  delete g_devices;
  g_devices = nullptr;
}

// Devices still open when the program ends are closed.
struct DeviceListFinalizer {
  ~DeviceListFinalizer() {
    std::lock_guard lock(g_devicesMutex);
    if (!g_devices) return;
    // Deleting a device clears its entry and may free the list, so the loop below runs over a
    // copy. If the list is already gone, the final delete acts on null and does nothing.
    std::vector<TPhysicalOutputPort*> open;
    for (auto* d : *g_devices)
      if (d) open.push_back(d);
    for (auto* d : open) delete d;
    delete g_devices;
    g_devices = nullptr;
  }
} g_finalizer;

}  // namespace

zk::Bytes TInstrument::SaveBankChangeRec() const {
  zk::Bytes out;
  put_u8(out, Method);
  for (auto v : Values) put_u8(out, v);
  return out;
}

bool TInstrument::LoadBankChangeRec(std::span<const std::uint8_t> rec) {
  if (rec.size() != 9) return false;
  Method = rec[0];
  for (int i = 0; i < 8; ++i) Values[i] = rec[1 + i];
  return true;
}

void SetDeviceInstrument(int deviceId, std::shared_ptr<const TInstrument> instrument) {
  if (deviceId < 0 || deviceId >= kInstrumentSlots) return;
  std::lock_guard lock(g_instrumentsMutex);
  g_instruments[deviceId] = std::move(instrument);
}

std::shared_ptr<const TInstrument> DeviceInstrument(int deviceId) {
  if (deviceId < 0 || deviceId >= kInstrumentSlots) return nullptr;
  std::lock_guard lock(g_instrumentsMutex);
  return g_instruments[deviceId];
}

// ---- TPhysicalOutputPort ----

TPhysicalOutputPort::TPhysicalOutputPort(std::int32_t deviceId, TMidiOutputPort* opener) : deviceId_(deviceId) {
  // Called with g_devicesMutex held.
  if (!g_devices) g_devices = new std::vector<TPhysicalOutputPort*>;
  deviceIndex_ = static_cast<std::int32_t>(g_devices->size());
  g_devices->push_back(this);
  // The port and the list entry are in place before the device opens, because a notification
  // raised while opening is delivered through them.
  clients_.push_back(opener);
  for (int ch = 0; ch < 16; ++ch) {
    for (int c = 0; c < 128; ++c) Controllers[ch][c] = DefaultControllers[c];
    Programs[ch] = 0;
    Banks[ch] = 127;
  }
  // The low 16 bits hold the device index, the next 16 the client slot; Notify reads 0x20003 as
  // device 3, slot 2.
  const std::uintptr_t instance = std::uintptr_t(deviceIndex_ & 0xFFFF);  // the opener is in slot 0
  handle_ = zk::mm::openMidiOut(deviceId, &TPhysicalOutputPort::Notify, instance);
  if (!handle_) {
    (*g_devices)[deviceIndex_] = nullptr;
    freeListWhenEmpty();
    throw EMidiOutputPort("Unable to open port");
  }
}

TPhysicalOutputPort::~TPhysicalOutputPort() {
  // Called with g_devicesMutex held, once no port but the one in slot 0 is bound.
  if (handle_) {
    handle_->reset();
    // The entry stays listed until the handle is dropped, so a notification sent while closing
    // still finds the client in slot 0.
    handle_.reset();
  }
  if (g_devices && deviceIndex_ >= 0 && deviceIndex_ < int(g_devices->size()) && (*g_devices)[deviceIndex_] == this) {
    (*g_devices)[deviceIndex_] = nullptr;
    freeListWhenEmpty();
  }
}

int TPhysicalOutputPort::ClientCount() const {
  int n = 0;
  for (auto* c : clients_) n += c != nullptr;
  return n;
}

int TPhysicalOutputPort::DeviceListSize() {
  std::lock_guard lock(g_devicesMutex);
  return g_devices ? int(g_devices->size()) : 0;
}

TPhysicalOutputPort* TPhysicalOutputPort::DeviceAt(int index) {
  std::lock_guard lock(g_devicesMutex);
  if (!g_devices || index < 0 || index >= int(g_devices->size())) return nullptr;
  return (*g_devices)[index];
}

void TPhysicalOutputPort::Notify(zk::mm::MidiOutNotice notice, std::uintptr_t instance) {
  std::lock_guard lock(g_devicesMutex);
  const int deviceIndex = int(instance & 0xFFFF);
  const int slot = int((instance >> 16) & 0xFFFF);
  if (!g_devices || deviceIndex >= int(g_devices->size())) return;
  TPhysicalOutputPort* device = (*g_devices)[deviceIndex];
  if (!device || slot >= int(device->clients_.size())) return;
  if (TMidiOutputPort* client = device->clients_[slot]) client->MidiOutCallback(std::uint32_t(notice), 0, 0);
}

// ---- TMidiOutputPort ----

TMidiOutputPort::~TMidiOutputPort() { SetActive(false); }

void TMidiOutputPort::SetPortId(std::int32_t id) {
  if (id == portId_) return;
  const bool wasActive = Active();
  // The port leaves the old device before the id changes; if the new one cannot be opened, the
  // exception passes on with the new id already stored.
  SetActive(false);
  portId_ = id;
  SetActive(wasActive);
}

void TMidiOutputPort::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    bind();
  } else {
    // Silencing and resetting need the device, so they come before letGo.
    AllNotesOff();
    ResetControllers();
    letGo();
  }
}

void TMidiOutputPort::bind() {
  std::lock_guard lock(g_devicesMutex);
  if (g_devices) {
    for (auto* d : *g_devices) {
      if (d && d->deviceId_ == portId_) {
        auto& clients = d->clients_;
        std::size_t slot = 0;
        while (slot < clients.size() && clients[slot]) ++slot;
        // A freed slot is reused and none is moved: with clients A, null, C the port takes slot 1.
        if (slot == clients.size()) clients.push_back(this);
        else clients[slot] = this;
        clientSlot_ = static_cast<std::int32_t>(slot);
        device_ = d;
        return;
      }
    }
  }
  auto* d = new TPhysicalOutputPort(portId_, this);  // throws "Unable to open port"
  clientSlot_ = 0;
  device_ = d;
}

void TMidiOutputPort::letGo() {
  std::lock_guard lock(g_devicesMutex);
  TPhysicalOutputPort* d = device_;
  if (!d) return;
  auto& clients = d->clients_;
  bool others = false;
  for (std::size_t i = 0; i < clients.size(); ++i) others = others || (clients[i] && int(i) != clientSlot_);
  if (others) {
    // Clearing the slot without erasing it keeps the other ports' clientSlot_ valid.
    if (clientSlot_ >= 0 && clientSlot_ < int(clients.size())) clients[clientSlot_] = nullptr;
  } else {
    // Notifications while closing go to a live client.
    std::fill(clients.begin(), clients.end(), nullptr);
    clients[0] = this;
    delete d;
  }
  device_ = nullptr;
  clientSlot_ = -1;
}

zk::mm::MidiOutDevice* TMidiOutputPort::GetHandle() const { return device_ ? device_->Handle() : nullptr; }

// Takes the status in the low byte, then two data bytes: 0x643C90 starts key 60 on channel 0 with
// velocity 100. Without a device, or from status 0xF0 up, the message is dropped.
void TMidiOutputPort::OutputShortMsg(std::uint32_t message) {
  TPhysicalOutputPort* d = device_;
  const std::uint8_t status = std::uint8_t(message);
  if (!d || status >= 0xF0) return;
  d->Handle()->sendShortMessage(message & 0xFFFFFF);
  const int ch = status & 0x0F;
  const int k = (message >> 8) & 0x7F;
  const int v = (message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      if (soundingNotes_[ch][k] > 0) --soundingNotes_[ch][k];
      break;
    case 0x90:
      // A note-on with velocity 0 is a note-off in MIDI.
      if (v == 0) {
        if (soundingNotes_[ch][k] > 0) --soundingNotes_[ch][k];
      } else {
        ++soundingNotes_[ch][k];
      }
      break;
    case 0xB0: d->Controllers[ch][k] = v; break;
    case 0xC0: d->Programs[ch] = std::uint8_t(k); break;
    default: break;
  }
}

void TMidiOutputPort::AllNotesOff() {
  if (!device_) {
    // Nothing can be sent; forget the notes rather than wait for note-offs that cannot go out.
    for (auto& ch : soundingNotes_)
      for (auto& n : ch) n = 0;
    return;
  }
  for (int ch = 0; ch < 16; ++ch) {
    // Each note-off lowers the count in OutputShortMsg, which ends the inner loop; a key started
    // twice gets two.
    for (int key = 0; key < 128; ++key) {
      while (soundingNotes_[ch][key] > 0) OutputShortMsg(std::uint8_t(0x80 | ch), std::uint8_t(key), 0);
    }
  }
  for (int ch = 0; ch < 16; ++ch) {
    if (device_->Controllers[ch][kSustain] != DefaultControllers[kSustain]) {
      OutputShortMsg(std::uint8_t(0xB0 | ch), kSustain, std::uint8_t(DefaultControllers[kSustain]));
    }
  }
}

// The table belongs to the device, so values set by other ports sharing it are reset as well.
void TMidiOutputPort::ResetControllers() {
  TPhysicalOutputPort* d = device_;
  if (!d) return;
  for (int ch = 0; ch < 16; ++ch) {
    for (int c = 0; c < 128; ++c) {
      if (d->Controllers[ch][c] != DefaultControllers[c]) {
        d->Handle()->sendShortMessage(
            zk::mm::shortMessage(std::uint8_t(0xB0 | ch), std::uint8_t(c), std::uint8_t(DefaultControllers[c])));
        d->Controllers[ch][c] = DefaultControllers[c];
      }
    }
  }
}

void TMidiOutputPort::SetPatch(int bank, int program, int channel) {
  TPhysicalOutputPort* d = device_;
  if (!d || channel < 0 || channel > 15) return;
  const std::uint8_t ch = std::uint8_t(channel);
  const std::uint8_t b = std::uint8_t(bank);
  auto instrument = DeviceInstrument(portId_);
  // A bank counts as changed only when the device has an instrument to say how to select it.
  // Method 1 sends the bank as the value of controller Values[0]; method 2 sends program Values[b]
  // first, for banks 0 to 7.
  if (b != d->Banks[ch] && instrument) {
    d->Banks[ch] = b;
    if (instrument->Method == 1) {
      OutputShortMsg(std::uint8_t(0xB0 | ch), instrument->Values[0], b);
    } else if (instrument->Method == 2 && b < 8) {
      OutputShortMsg(std::uint8_t(0xC0 | ch), instrument->Values[b], 0);
    }
  } else if (std::uint8_t(program) == d->Programs[ch]) {
    return;
  }
  // After a bank change the program goes out even if its number is the same, since the earlier
  // program belonged to the old bank.
  OutputShortMsg(std::uint8_t(0xC0 | ch), std::uint8_t(program), 0);
}

void TMidiOutputPort::MidiOutCallback(std::uint32_t, std::uintptr_t, std::uintptr_t) {}

}  // namespace zk::midi
