#pragma once
// The system's MIDI ports as the device lists show them: the ALSA sequencer's under their own names,
// then a running JACK server's as "JACK: client:port".
#include <RtMidi.h>

#include <string>
#include <vector>

namespace zk::mm::detail {

inline constexpr const char* kClientName = "Zentrik";
inline constexpr const char* kJackPrefix = "JACK: ";

enum class PortDirection { Input, Output };

// The ports a device of this direction can open (inputs: ports that send to us, less our own
// output ports).
std::vector<std::string> systemPortNames(PortDirection direction);
// One of our output ports as RtMidi names it: "Zentrik:Zentrik Output" (JACK; the client may be
// "Zentrik-NN") or "Zentrik:Zentrik Output 128:0" (ALSA).
bool isOwnOutputPort(const std::string& portName);
// The API and RtMidi's own name of a listed port.
RtMidi::Api apiOfListed(const std::string& listed, std::string& portName);
// The port's number in RtMidi's list of `midi`, -1 when it is not there now.
int findPort(RtMidi& midi, const std::string& portName);

// RtMidi reports to stderr unless told otherwise; these callbacks keep it quiet.
void quietRtMidi(RtMidiError::Type, const std::string&, void*);

}  // namespace zk::mm::detail
