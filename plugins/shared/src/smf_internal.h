#pragma once
// Inside the library: its one walk over a track's events (on the suite's codec) and room for
// appending bytes.
#include <cstdint>

#include "zk/shared/smf.h"
#include "zk/smf_codec.h"

namespace zk::shared {

// Running status across meta and system-exclusive events, data bytes & 0x7F, times up to 2^31 - 1.
smf::Options smfWalkOptions();

// Room for n more bytes at pos: the buffer grows geometrically up to kSmfMaxFileBytes; -2 when it
// cannot.
SmfStatus smfMakeRoom(SmfTrack& t, std::uint32_t pos, std::uint32_t n);

enum class WalkPastEnd { No, Yes };

// Calls f(event) for each event read from the start of the track while f answers true. The walk
// ends at the end of the data or at a damaged event, and at the end-of-track event unless past is
// Yes (then reading goes on while bytes remain). Answers the time reached (end-of-track deltas
// included).
template <class F>
std::uint64_t walkSmfTrack(const SmfTrack& t, WalkPastEnd past, F&& f) {
  smf::TrackReader r(t.bytes(), smfWalkOptions());
  smf::Event e;
  for (;;) {
    const smf::Status st = r.next(e);
    if (st == smf::Status::Ok) {
      if (!f(static_cast<const smf::Event&>(e))) break;
    } else if (st != smf::Status::EndOfTrack || past == WalkPastEnd::No) {
      break;
    }
  }
  return r.tick();
}

}  // namespace zk::shared
