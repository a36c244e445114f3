#pragma once
// Sets a track's output port by the port's listed name, as Track > Properties does.
#include <algorithm>
#include <mutex>
#include <string>

#include "zk/mfxhost/session.h"
#include "zk/mm/midi_out.h"

namespace zk::testing {

inline bool setTrackPort(mfxhost::Session& session, std::size_t track, const std::string& portName) {
  mm::refreshMidiOutDevices();
  const auto outs = mm::midiOutDeviceNames();
  const auto it = std::find(outs.begin(), outs.end(), portName);
  if (it == outs.end()) return false;
  std::lock_guard<std::recursive_mutex> lock(session.mutex());
  while (session.trackCount() <= track) session.addTrack();
  mfxhost::TrackProperties p = session.properties(track);
  p.port = static_cast<std::int32_t>(it - outs.begin());
  session.setProperties(track, p);
  return true;
}

}  // namespace zk::testing
