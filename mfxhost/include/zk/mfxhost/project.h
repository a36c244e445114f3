#pragma once
// The host's project file: the song, the slice length and each track's chain of filters with the
// class id and saved stream data of every filter. The reader is bounded.
//
// Layout (little-endian): "ZKMFXPRJ", u16 version (1), u16 0, text song path, u32 slice ms,
// u32 track count, then per track: text name, u32 filter count, then per filter: 16-byte class id,
// text display name, u32 state length, state bytes. A text is u16 length + bytes (UTF-8).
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

struct ProjectFilter {
  com::CLSID clsid;
  std::string name;
  Bytes state;
};

struct ProjectTrack {
  std::string name;
  std::vector<ProjectFilter> filters;
};

struct Project {
  std::string songPath;
  std::uint32_t sliceMs = 100;
  std::vector<ProjectTrack> tracks;
};

Bytes writeProject(const Project& p);
// On failure returns false with a message for the user; `out` is left empty.
bool readProject(std::span<const std::uint8_t> data, Project& out, std::string& error);

bool saveProjectFile(const std::string& path, const Project& p, std::string& error);
bool loadProjectFile(const std::string& path, Project& out, std::string& error);

// The filter's IPersistStream data. Fails when the filter has no IPersistStream, when Save fails, or
// when Save wrote more than GetSizeMax announced. A filter without the interface gives empty data.
bool saveFilterState(com::IUnknown* filter, Bytes& out, std::string& error);
// Hands data to the filter's IPersistStream::Load.
bool loadFilterState(com::IUnknown* filter, std::span<const std::uint8_t> data, std::string& error);

}  // namespace zk::mfxhost
