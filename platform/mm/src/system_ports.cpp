#include "system_ports.h"

#include <jack/jack.h>

#include <cctype>
#include <filesystem>
#include <type_traits>
#include <mutex>

namespace zk::mm::detail {

namespace {

void quietJackText(const char*) {}

// libjack prints every failed attempt to reach a server; a machine without one is the usual case.
void quietJack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(quietJackText);
    jack_set_info_function(quietJackText);
  });
}

template <class Probe>
void appendPorts(RtMidi::Api api, const char* prefix, std::vector<std::string>& names) {
  try {
    Probe probe(api, kClientName);
    probe.setErrorCallback(quietRtMidi, nullptr);
    const unsigned n = probe.getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      std::string name = probe.getPortName(i);
      if (name.empty()) continue;
      // Reading our own output back would echo everything we send.
      if constexpr (std::is_same_v<Probe, RtMidiIn>)
        if (isOwnOutputPort(name)) continue;
      names.push_back(prefix + name);
    }
  } catch (const RtMidiError&) {}
}

void appendPorts(RtMidi::Api api, PortDirection direction, const char* prefix, std::vector<std::string>& names) {
  if (direction == PortDirection::Input) appendPorts<RtMidiIn>(api, prefix, names);
  else appendPorts<RtMidiOut>(api, prefix, names);
}

}  // namespace

void quietRtMidi(RtMidiError::Type, const std::string&, void*) {}

bool isOwnOutputPort(const std::string& portName) {
  const std::string client = kClientName;
  if (portName.compare(0, client.size(), client) != 0) return false;
  std::size_t at = client.size();
  // JACK makes a second client of the same name unique: "Zentrik-01".
  if (at < portName.size() && portName[at] == '-') {
    const std::size_t digits = ++at;
    while (at < portName.size() && std::isdigit(static_cast<unsigned char>(portName[at]))) ++at;
    if (at == digits) return false;
  }
  const std::string port = ":" + client + " Output";
  if (portName.compare(at, port.size(), port) != 0) return false;
  at += port.size();
  return at == portName.size() || portName[at] == ' ';  // ALSA adds " client:port"
}

std::vector<std::string> systemPortNames(PortDirection direction) {
  std::vector<std::string> names;
  // Without a sequencer device there is nothing to find (and ALSA would only complain).
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd/seq", ec)) appendPorts(RtMidi::LINUX_ALSA, direction, "", names);
  quietJack();
  appendPorts(RtMidi::UNIX_JACK, direction, kJackPrefix, names);
  return names;
}

RtMidi::Api apiOfListed(const std::string& listed, std::string& portName) {
  const std::string prefix = kJackPrefix;
  if (listed.compare(0, prefix.size(), prefix) == 0) {
    portName = listed.substr(prefix.size());
    quietJack();
    return RtMidi::UNIX_JACK;
  }
  portName = listed;
  return RtMidi::LINUX_ALSA;
}

int findPort(RtMidi& midi, const std::string& portName) {
  const unsigned n = midi.getPortCount();
  for (unsigned i = 0; i < n; ++i)
    if (midi.getPortName(i) == portName) return static_cast<int>(i);
  return -1;
}

}  // namespace zk::mm::detail
