#pragma once
// The drum-loop plug-in's reach into the running host: whether host integration is on, the song
// position text of the host's Position or Transport field, and the host track that carries a
// filter. The 2000 ms host poll that lets live filters follow their track is the shared one.
//
// Host integration is the host's integration interface (zk/mfx/host_integration.h): it is active
// when a provider answers in the process and "Undocumented"/"CWIntegration" is not 0.
#include <cstdint>

#include "zk/mfx/host_integration.h"
#include "zk/mfx/mfx.h"
#include "zk/shared/track_info.h"

namespace zk::tabrix {

namespace HostIntegration {
// Looks for the host's windows and its provider and reads the switch: 0 active, -1 switched off or
// no provider.
int Start();
bool IsActive();
}  // namespace HostIntegration

namespace HostLink {
// The text of the Position field, else of the Transport field (at most 98 characters): the
// numbers before, between and after its first two colons, each read as atoi reads. False when
// there is no field, the text is empty or it lacks two colons.
bool ReadPositionText(std::int32_t& measure, std::int32_t& beat, std::int32_t& tick);
// The same parse of a given text.
bool ParsePositionText(const char* text, std::int32_t& measure, std::int32_t& beat, std::int32_t& tick);
// Posts a host menu command to the host's main window; false without one.
bool PostCommand(std::uint32_t command);

// The host track that carries a filter, kept in the shared track info. The host is asked only
// through its integration interface (no lock of ours held).
// While integration is active, asks for the filter's track and caches it; false otherwise.
bool FindTrack(shared::CCWTrackInfo& track, mfx::IMfxEventFilter* filter);
// The track's song is the host's frontmost, as the last look-up found; false without integration
// or track. Never asks the host: callers may hold the filter's lock.
bool IsDocumentActive(const shared::CCWTrackInfo& track);
// The host's song position in ticks (-1 unknown); 0 while no track is known.
std::int32_t SongPosition(const shared::CCWTrackInfo& track);
}  // namespace HostLink

}  // namespace zk::tabrix
