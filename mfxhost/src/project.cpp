/*
 * Converts projects to and from a little-endian binary file format, and moves filter state between
 * live filters and byte arrays. Saving runs projectProblem, then writeProject, then the file
 * write; loading reads the bytes and hands them to readProject, which checks every count and
 * length against its limit before using it. projectVersionFor picks the lowest version from 2 to 4
 * that can hold the project's content. The writer, the size sum in projectProblem and the reader
 * repeat the same layout, so a new field has to be added to all three.
 */
#include "zk/mfxhost/project.h"

#include <algorithm>
#include <fstream>

#include "zk/com/persist.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace zk::mfxhost {

namespace {

// The array also holds a terminating zero, which is not part of the file; that is why 8 or sizeof
// kMagic - 1 is used below.
constexpr char kMagic[] = "ZKMFXPRJ";
// Text lengths are stored in 16 bits, so this limit must not exceed 65535.
constexpr std::size_t kMaxText = kMaxProjectText;
constexpr std::uint8_t kMuted = 1, kSoloed = 2;

// Cuts longer text without notice. projectProblem refuses an overlong song path or port name
// beforehand, so in a saved file this affects track and filter names.
void putText(Bytes& out, const std::string& s) {
  std::size_t n = std::min(s.size(), kMaxText);
  put_u16le(out, static_cast<std::uint16_t>(n));
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// A length above the limit gives false just as missing bytes do, and readProject reports both as
// truncated.
bool getText(ByteReader& r, std::string& s) {
  std::uint16_t n;
  return r.u16le(n) && n <= kMaxText && r.text(n, s);
}

// The cast keeps the bits, so -1 is stored as FF FF FF FF and i32le reads it back as -1.
void putI32(Bytes& out, std::int32_t v) { put_u32le(out, static_cast<std::uint32_t>(v)); }

// A track's properties (version 2); false when truncated, `bad` names a value out of its range.
bool getTrackProperties(ByteReader& r, ProjectTrack& t, std::string& bad) {
  struct Field {
    std::int32_t ProjectTrack::*member;
    std::int32_t lo, hi;
    const char* name;
  };
  // The rows stand in file order and must match the list of values that writeProject puts out for
  // a track.
  static constexpr Field fields[] = {
      {&ProjectTrack::channel, -1, 15, "channel"}, {&ProjectTrack::port, 0, 255, "port"},
      {&ProjectTrack::bank, -1, 16383, "bank"},    {&ProjectTrack::bankSelectMethod, 0, 255, "bank-select method"},
      {&ProjectTrack::patch, -1, 127, "patch"},    {&ProjectTrack::volume, -1, 127, "volume"},
      {&ProjectTrack::pan, -1, 127, "pan"},
  };
  for (const Field& f : fields) {
    std::int32_t v = 0;
    if (!r.i32le(v)) return false;
    // Reading goes on after a bad value and the first one is remembered. The caller rejects it
    // once the track's properties and port name are read, so truncation there is reported first.
    if ((v < f.lo || v > f.hi) && bad.empty()) bad = f.name;
    t.*f.member = v;
  }
  std::uint8_t flags = 0;
  if (!r.u8(flags)) return false;
  // Bits other than 1 and 2 are refused: 3 means muted and soloed, while 4 leaves 4 after the mask
  // and is bad.
  if ((flags & ~(kMuted | kSoloed)) && bad.empty()) bad = "flags";
  t.muted = flags & kMuted;
  t.soloed = flags & kSoloed;
  return true;
}

}  // namespace

// One port name anywhere makes it 4. Without any, a loopEnd of 1920 gives 3, and a project with no
// loop values gives 2.
std::uint16_t projectVersionFor(const Project& p) {
  for (const ProjectTrack& t : p.tracks)
    if (!t.portName.empty()) return 4;
  return p.loopStart || p.loopEnd || p.loopOn ? 3 : 2;
}

// Returns the first reason why the project cannot be stored, or an empty string. writeProject
// makes no such checks, so this has to run before it.
std::string projectProblem(const Project& p) {
  const auto text = [](const std::string& s) { return 2 + s.size(); };
  const std::uint16_t version = projectVersionFor(p);
  if (p.songPath.size() > kMaxText)
    return "The song's path is longer than " + std::to_string(kMaxText) + " bytes; a project cannot keep it.";
  if (p.tracks.size() > kMaxProjectTracks)
    return "A project holds at most " + std::to_string(kMaxProjectTracks) + " tracks.";
  if (p.songBars > kMaxSongBars) return "The song is longer than " + std::to_string(kMaxSongBars) + " bars.";
  if (p.song.size() > kMaxSmfBytes)
    return "The song is larger than " + std::to_string(kMaxSmfBytes >> 20) + " MiB; a project cannot hold it.";
  // Magic, version, reserved word, path, slice, bars, loop from version 3 on, track count and song
  // length, then the song. An empty version 2 project comes to 30 bytes.
  std::uint64_t size = 8 + 2 + 2 + text(p.songPath) + 4 + 4 + (version >= 3 ? 9 : 0) + 4 + 4 + p.song.size();
  for (std::size_t ti = 0; ti < p.tracks.size(); ++ti) {
    const ProjectTrack& t = p.tracks[ti];
    const std::string track = "Track " + std::to_string(ti + 1);
    if (t.portName.size() > kMaxText) return track + ": the output port's name is too long to be kept.";
    if (t.filters.size() > kMaxFiltersPerTrack)
      return track + " holds more than " + std::to_string(kMaxFiltersPerTrack) +
             " filters; a project keeps at most that.";
    // Name, seven 32-bit properties, flags, port name from version 4 on, and the filter count. A
    // nameless track without filters takes 35 bytes in version 2.
    size += std::min(t.name.size(), kMaxText) + 2 + 7 * 4 + 1 + (version >= 4 ? text(t.portName) : 0) + 4;
    for (const ProjectFilter& f : t.filters) {
      if (f.state.size() > kMaxFilterState)
        return track + ": the data of \"" + f.name + "\" is larger than " + std::to_string(kMaxFilterState >> 20) +
               " MiB.";
      // Class id, name with its length, and state with its length. The name is counted as putText
      // will cut it.
      size += 16 + 2 + std::min(f.name.size(), kMaxText) + 4 + f.state.size();
    }
  }
  // The message rounds the size up, so a project one byte over a limit of 64 MiB would read as 65
  // and not as 64.
  if (size > kMaxProjectBytes)
    return "The project would take " + std::to_string((size + (1u << 20) - 1) >> 20) + " MiB, more than the " +
           std::to_string(kMaxProjectBytes >> 20) + " MiB a project file may hold.";
  return {};
}

Bytes writeProject(const Project& p) {
  Bytes out;
  const std::uint16_t version = projectVersionFor(p);
  put_text(out, std::string_view(kMagic, 8));
  put_u16le(out, version);
  // The reserved word; readProject refuses a file where it is not 0.
  put_u16le(out, 0);
  putText(out, p.songPath);
  put_u32le(out, p.sliceMs);
  put_u32le(out, p.songBars);
  if (version >= 3) {
    putI32(out, p.loopStart);
    putI32(out, p.loopEnd);
    put_u8(out, p.loopOn ? 1 : 0);
  }
  put_u32le(out, static_cast<std::uint32_t>(p.tracks.size()));
  for (const ProjectTrack& t : p.tracks) {
    putText(out, t.name);
    for (std::int32_t v : {t.channel, t.port, t.bank, t.bankSelectMethod, t.patch, t.volume, t.pan}) putI32(out, v);
    put_u8(out, static_cast<std::uint8_t>((t.muted ? kMuted : 0) | (t.soloed ? kSoloed : 0)));
    if (version >= 4) putText(out, t.portName);
    put_u32le(out, static_cast<std::uint32_t>(t.filters.size()));
    for (const ProjectFilter& f : t.filters) {
      auto id = f.clsid.toBytes();
      put_bytes(out, id);
      putText(out, f.name);
      put_u32le(out, static_cast<std::uint32_t>(f.state.size()));
      put_bytes(out, f.state);
    }
  }
  put_u32le(out, static_cast<std::uint32_t>(p.song.size()));
  put_bytes(out, p.song);
  return out;
}

// out is emptied at the start and again on each failure, so a caller does not see a half-read
// project. Its version is set last, when everything has passed.
bool readProject(std::span<const std::uint8_t> data, Project& out, std::string& error) {
  out = Project{};
  auto fail = [&](std::string msg) {
    out = Project{};
    error = std::move(msg);
    return false;
  };
  if (data.size() > kMaxProjectBytes) return fail("The project file is too large.");
  ByteReader r(data);
  std::string magic;
  std::uint16_t version = 0, reserved = 0;
  if (!r.text(8, magic) || magic != std::string_view(kMagic, 8)) return fail("Not a project file of this host.");
  if (!r.u16le(version) || !r.u16le(reserved)) return fail("The project file is truncated.");
  if (version < 1 || version > kProjectVersion)
    return fail("The project file has version " + std::to_string(version) + ", which this host does not read.");
  if (reserved != 0) return fail("The project file is damaged (unknown flags).");
  // Fields that an older version lacks keep the defaults of Project: version 1 has no song length,
  // track properties or song.
  const bool v2 = version >= 2, v3 = version >= 3, v4 = version >= 4;
  std::uint32_t trackCount = 0;
  std::uint8_t loopOn = 0;
  // The operands are evaluated from left to right and stop at the first failure, so their order is
  // the order of the fields in the file.
  if (!getText(r, out.songPath) || !r.u32le(out.sliceMs) || (v2 && !r.u32le(out.songBars)) ||
      (v3 && (!r.i32le(out.loopStart) || !r.i32le(out.loopEnd) || !r.u8(loopOn))) || !r.u32le(trackCount))
    return fail("The project file is truncated.");
  if (out.songBars > kMaxSongBars) return fail("The project file's song length is out of range.");
  // The sign is tested first, as a negative tick would turn into a large number in the unsigned
  // comparison.
  const auto tickInRange = [](std::int32_t t) { return t >= 0 && std::uint32_t(t) <= kMaxSmfTick; };
  if (!tickInRange(out.loopStart) || !tickInRange(out.loopEnd) || loopOn > 1)
    return fail("The project file's loop is out of range.");
  out.loopOn = loopOn;
  if (trackCount > kMaxProjectTracks) return fail("The project file holds too many tracks.");
  for (std::uint32_t ti = 0; ti < trackCount; ++ti) {
    ProjectTrack t;
    std::uint32_t filterCount = 0;
    if (!getText(r, t.name)) return fail("The project file is truncated.");
    std::string bad;
    if (v2 && !getTrackProperties(r, t, bad)) return fail("The project file is truncated.");
    if (v4 && !getText(r, t.portName)) return fail("The project file is truncated.");
    if (!bad.empty()) return fail("Track " + std::to_string(ti + 1) + " of the project file has a bad " + bad + ".");
    if (!r.u32le(filterCount)) return fail("The project file is truncated.");
    if (filterCount > kMaxFiltersPerTrack)
      return fail("Track " + std::to_string(ti + 1) + " of the project file holds too many filters.");
    for (std::uint32_t fi = 0; fi < filterCount; ++fi) {
      ProjectFilter f;
      std::span<const std::uint8_t> id;
      std::uint32_t len = 0;
      if (!r.view(16, id) || !getText(r, f.name) || !r.u32le(len)) return fail("The project file is truncated.");
      f.clsid = com::Guid::fromBytes(id.data());
      std::string who = "The data of filter \"" + f.name + "\" (" + f.clsid.toString() + ")";
      // The length is checked before the bytes are taken, so a huge value is reported as too large
      // and not as truncated.
      if (len > kMaxFilterState) return fail(who + " is larger than " + std::to_string(kMaxFilterState) + " bytes.");
      std::span<const std::uint8_t> state;
      if (!r.view(len, state)) return fail(who + " is truncated.");
      f.state.assign(state.begin(), state.end());
      t.filters.push_back(std::move(f));
    }
    out.tracks.push_back(std::move(t));
  }
  if (v2) {
    std::uint32_t len = 0;
    std::span<const std::uint8_t> song;
    if (!r.u32le(len)) return fail("The project file is truncated.");
    if (len > kMaxSmfBytes) return fail("The song in the project file is too large.");
    if (!r.view(len, song)) return fail("The song in the project file is truncated.");
    // A length of 0 is valid and means no song. Otherwise the song is parsed only to prove that it
    // can be read; smf is discarded and the raw bytes are kept.
    if (len) {
      SmfFile smf;
      std::string why;
      if (!readSmf(song, smf, why)) return fail("The song in the project file is damaged: " + why);
    }
    out.song.assign(song.begin(), song.end());
  }
  // Bytes left over mean that the layout was not what the version promised, so the file is
  // refused.
  if (!r.atEnd()) return fail("The project file has unexpected data after its last track.");
  out.version = version;
  return true;
}

bool saveProjectFile(const std::string& path, const Project& p, std::string& error) {
  if (std::string problem = projectProblem(p); !problem.empty()) {
    error = problem + " The project is not saved.";
    return false;
  }
  // writeProject runs inside the try as well, so running out of memory while building the bytes
  // also ends as false with a message.
  try {
    writeFileAtomic(path, writeProject(p));
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// If the file cannot be read, out stays as it was; if its content is refused, readProject leaves
// it empty.
bool loadProjectFile(const std::string& path, Project& out, std::string& error) {
  Bytes data;
  try {
    data = readFile(path, kMaxProjectBytes);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return readProject(data, out, error);
}

// Compares just the magic, so true does not mean that the version or content can be read. A file
// that does not open or is shorter than 8 bytes gives false.
bool isProjectFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[sizeof kMagic - 1] = {};
  return in.read(head, sizeof head) && std::equal(head, head + sizeof head, kMagic);
}

// A null filter, or one without IPersistStream, has nothing to save: that is success with empty
// data. out is filled at the very end, so it is empty after an error too.
bool saveFilterState(com::IUnknown* filter, Bytes& out, std::string& error) {
  out.clear();
  com::ComPtr<com::IPersistStream> ps;
  if (!filter || com::FAILED(filter->QueryInterface(com::IID_IPersistStream, ps.putVoid())) || !ps) return true;
  std::uint64_t sizeMax = 0;
  if (com::FAILED(ps->GetSizeMax(&sizeMax))) {
    error = "The filter does not tell the size of its data.";
    return false;
  }
  auto stream = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create({}, kMaxFilterState));
  // The 1 asks the filter to clear its dirty flag once it has saved.
  com::HRESULT h = ps->Save(stream.get(), 1);
  if (com::FAILED(h)) {
    error = "The filter could not save its data.";
    return false;
  }
  const auto& data = stream->data();
  // GetSizeMax gives an upper bound, so writing less is fine, while writing more makes the data
  // count as faulty.
  if (data.size() > sizeMax) {
    error = "The filter wrote " + std::to_string(data.size()) + " bytes but announced at most " +
            std::to_string(sizeMax) + "; its data is not saved.";
    return false;
  }
  out.assign(data.begin(), data.end());
  return true;
}

// The counterpart of saveFilterState: a filter without IPersistStream accepts the empty data saved
// for it but fails on anything else. A filter that has the interface gets a Load call even for
// empty data.
bool loadFilterState(com::IUnknown* filter, std::span<const std::uint8_t> data, std::string& error) {
  com::ComPtr<com::IPersistStream> ps;
  if (!filter || com::FAILED(filter->QueryInterface(com::IID_IPersistStream, ps.putVoid())) || !ps) {
    if (data.empty()) return true;
    error = "The filter cannot load saved data.";
    return false;
  }
  if (data.size() > kMaxFilterState) {
    error = "The filter's data is too large.";
    return false;
  }
  auto stream = com::ComPtr<com::MemoryStream>::attach(
      com::MemoryStream::create(std::vector<std::uint8_t>(data.begin(), data.end()), kMaxFilterState));
  if (com::FAILED(ps->Load(stream.get()))) {
    error = "The filter refused its saved data.";
    return false;
  }
  return true;
}

}  // namespace zk::mfxhost
