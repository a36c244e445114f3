#pragma once
// The host's project file: the song, the slice length and each track's chain of filters with the
// class id and saved stream data of every filter. The reader is bounded.
//
// Layout (little-endian): "ZKMFXPRJ", u16 version, u16 0, text song path, u32 slice ms, then
//   version 2: u32 song length in bars (0: as long as its tracks),
//   version 3: i32 loop start tick, i32 loop end tick (the loop plays start..end-1), u8 loop on (0/1),
// u32 track count, then per track: text name,
//   version 2: i32 channel (-1 none), i32 port, i32 bank (-1 none), i32 bank-select method,
//              i32 patch, i32 volume, i32 pan (-1 none), u8 flags (1 muted, 2 soloed),
//   version 4: text output port name ("": the port number alone tells it),
// u32 filter count, then per filter: 16-byte class id, text display name, u32 state length, state
// bytes; then
//   version 2: u32 length + the song as a Standard MIDI File (length 0: the song is the file at the
//              song path, as in version 1).
// A text is u16 length + bytes (UTF-8). Every version is read. A project is written in the lowest
// version that holds it: 4 with a port name, 3 with a loop region, else 2 (so older hosts and shipped
// files keep reading).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zk/bytes.h"
#include "zk/com/guid.h"
#include "zk/com/unknown.h"

namespace zk::mfxhost {

inline constexpr std::uint32_t kMaxFilterState = 16u << 20;
inline constexpr std::uint32_t kMaxProjectTracks = 1024;
inline constexpr std::uint32_t kMaxFiltersPerTrack = 64;
inline constexpr std::size_t kMaxProjectBytes = 256u << 20;
inline constexpr std::uint16_t kProjectVersion = 4;
inline constexpr std::size_t kMaxProjectText = 4096;  // bytes of a path or a name
inline constexpr std::uint32_t kMaxSongBars = 100000;

struct ProjectFilter {
  com::CLSID clsid;
  std::string name;
  Bytes state;
};

struct ProjectTrack {
  std::string name;
  std::vector<ProjectFilter> filters;
  // What the track tells its filters (version 2).
  std::int32_t channel = -1;
  std::int32_t port = 0;
  std::int32_t bank = -1;
  std::int32_t bankSelectMethod = 0;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
  bool muted = false;
  bool soloed = false;
  // The output port by name (version 4): what finds the port again when the numbers differ.
  std::string portName = {};
};

struct Project {
  std::uint16_t version = kProjectVersion;  // of the file read; see projectVersionFor for writing
  std::string songPath;
  std::uint32_t sliceMs = 100;
  std::uint32_t songBars = 0;
  // The loop region (version 3).
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;
  bool loopOn = false;
  std::vector<ProjectTrack> tracks;
  Bytes song;  // a Standard MIDI File image, empty when the project holds none
};

// The version a project is written in.
std::uint16_t projectVersionFor(const Project& p);
// Writes version projectVersionFor(p).
Bytes writeProject(const Project& p);
// Why readProject would refuse what writeProject makes of p ("" when it reads it back): a limit of
// the reader exceeded, or a path or port name too long to be kept whole.
std::string projectProblem(const Project& p);
// On failure returns false with a message for the user; `out` is left empty.
bool readProject(std::span<const std::uint8_t> data, Project& out, std::string& error);

// Refuses (with projectProblem's reason) a project that could not be read back; writes nothing then.
bool saveProjectFile(const std::string& path, const Project& p, std::string& error);
bool loadProjectFile(const std::string& path, Project& out, std::string& error);
// Whether the file begins as a project does (whatever its name); false when it cannot be read.
bool isProjectFile(const std::string& path);

// The filter's IPersistStream data. Fails when the filter has no IPersistStream, when Save fails, or
// when Save wrote more than GetSizeMax announced. A filter without the interface gives empty data.
bool saveFilterState(com::IUnknown* filter, Bytes& out, std::string& error);
// Hands data to the filter's IPersistStream::Load.
bool loadFilterState(com::IUnknown* filter, std::span<const std::uint8_t> data, std::string& error);

}  // namespace zk::mfxhost
