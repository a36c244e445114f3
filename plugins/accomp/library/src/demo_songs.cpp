/*
 * Finds or creates a file for a demo song kept in the styles database and passes its path to
 * whatever opens songs in this process. OpenDemoSong takes a copy of the host settings, reads the
 * song's row and lets ResolveDemoSong choose between a file on disk and a temporary file written
 * from the row's bytes. SongFromChosenFile goes the other way and turns a picked file into a song
 * name and folder. The host settings are the shared state, kept behind one mutex.
 */
#include "zk/accomp/library/demo_songs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>

#include "zk/accomp/library/library_recordsets.h"
#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/files.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/host_integration.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace fs = std::filesystem;

namespace {

// Function-local statics are built on first use, so a call made during another file's static
// initialisation still finds them ready.
std::mutex& hostMutex() {
  static std::mutex m;
  return m;
}
DemoSongHost& hostSlot() {
  static DemoSongHost h;
  return h;
}

// An empty string passes, which lets DemoSongDataColumn accept an empty version or extension.
bool alnum(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Counts UTF-8 characters; cut keeps the first n of them.
std::string firstChars(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so lead bytes alone are counted.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // The cut falls where the next character starts: "aéb" with n = 2 is cut at byte 3 and gives
    // "aé".
    if (chars == n) return s.substr(0, i);
    ++chars;
  }
  return s;
}
std::size_t charIndex(const std::string& s, std::size_t byte) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < byte && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
  return chars;
}

// Opening the file also tests the permission to read it, which the type check alone would not
// show.
bool readable(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  return in.good();
}

}  // namespace

void SetDemoSongHost(DemoSongHost host) {
  std::lock_guard l(hostMutex());
  hostSlot() = std::move(host);
}

// Returns a copy, so callers can change fields and run the callbacks without holding the lock.
DemoSongHost GetDemoSongHost() {
  std::lock_guard l(hostMutex());
  return hostSlot();
}

std::string DemoSongSuffix(const std::string& version, const std::string& extension) {
  return "." + version + "." + extension;
}

// A column name cannot be a bound value, so anything but ASCII letters and digits falls back to
// the plain column. Version "9" with extension "abc" gives "SongData_9_abc".
std::string DemoSongDataColumn(const std::string& version, const std::string& extension) {
  std::string c = "SongData";
  if (!alnum(version) || !alnum(extension)) return c;
  if (extension == "wrk" && version.empty()) return c;
  if (!version.empty()) c += "_" + version;
  if (!extension.empty()) c += "_" + extension;
  return c;
}

// Refuses names that could lead out of the folder they are joined to. ".." is refused anywhere, so
// "a..b" fails too. The unsigned cast keeps UTF-8 bytes, negative in a signed char, from counting
// as control characters.
bool IsSafeSongName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\';
  });
}

std::vector<fs::path> DemoSongLocations(const DemoSongRow& row, const DemoSongHost& host) {
  std::vector<fs::path> out;
  if (!row.name || !row.path || !IsSafeSongName(*row.name)) return out;
  std::string folder = *row.path;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // An absolute path is used as it stands; a relative or empty one is taken below the module
  // folder.
  const fs::path dir = !folder.empty() && folder.front() == '/' ? fs::path(folder) : host.moduleFolder / folder;
  // The order is the order of preference: "Blues.abc" comes before "Blues.9.abc".
  out.push_back(dir / (*row.name + "." + host.extension));
  out.push_back(dir / (*row.name + DemoSongSuffix(host.version, host.extension)));
  return out;
}

std::optional<fs::path> WriteDemoSongTemp(const fs::path& folder, const std::string& name, const std::string& suffix,
                                          std::span<const std::uint8_t> data) {
  if (!IsSafeSongName(name) || data.empty() || data.size() > kMaxDemoSongBytes) return std::nullopt;
  if (suffix.find('/') != std::string::npos || suffix.find('\0') != std::string::npos) return std::nullopt;
  for (int i = 0; i < kDemoSongTempTries; ++i) {
    const fs::path p = folder / (name + (i == 0 ? std::string() : std::to_string(i)) + suffix);
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so no existing
    // file is overwritten and the next number is tried.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from the count already written.
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // close stands first so that the descriptor is released after a short write too.
    const bool ok = ::close(fd) == 0 && done == data.size();
    if (ok) return p;
    ::unlink(p.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> ResolveDemoSong(const DemoSongRow& row, const DemoSongHost& host) {
  for (const auto& p : DemoSongLocations(row, host))
    if (readable(p)) return p;
  // The column for this version and extension wins; the plain SongData column serves when it is
  // empty.
  const auto& bytes = row.data.empty() ? row.fallbackData : row.data;
  if (bytes.empty() || !row.name) return std::nullopt;
  fs::path folder = host.tempFolder;
  if (folder.empty()) {
    try {
      folder = privateTempDir() / "SvlCWLite";
    } catch (const FileError&) { return std::nullopt; }
    // The error is not examined: if the folder is missing, the opens in WriteDemoSongTemp fail and
    // the result is empty.
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  return WriteDemoSongTemp(folder, *row.name, DemoSongSuffix(host.version, host.extension), bytes);
}

bool OpenDemoSong(std::int32_t songId) {
  DemoSongHost host = GetDemoSongHost();
  if (host.moduleFolder.empty())
    if (SettingsStore* s = SettingsStore::Instance()) host.moduleFolder = s->GetModuleFolder();
  db::Database* db = StylesDatabase();
  if (!db) return false;
  const std::string column = DemoSongDataColumn(host.version, host.extension);
  std::optional<fs::path> path;
  try {
    // The column order fixes the indexes used below: 1 is the column for this version, 4 the plain
    // one.
    SongOpenRecordset rs("[Songs]", {"SongID", column, "SongName", "SongPath", "SongData"}, *db);
    rs.SetFilter("SongID=?", {db::Value(std::int64_t{songId})});
    rs.Open();
    if (rs.IsEOF()) {
      rs.Close();
      return false;
    }
    DemoSongRow row;
    row.songId = rs.Field<0>();
    if (!rs.isNull[2]) row.name = rs.Field<2>();
    if (!rs.isNull[3]) row.path = rs.Field<3>();
    row.data = rs.Field<1>();
    row.fallbackData = rs.Field<4>();
    rs.Close();
    const auto& bytes = row.data.empty() ? row.fallbackData : row.data;
    // ResolveDemoSong would merely answer with nothing for such a name; testing here lets the user
    // know why.
    if (!row.name || !IsSafeSongName(*row.name)) {
      ui::warning("Demo Song", "The demo song's name cannot be used as a file name.");
      return false;
    }
    if (bytes.size() > kMaxDemoSongBytes) {
      ui::warning("Demo Song", "The demo song \"" + *row.name + "\" is larger than 64 MiB and is not opened.");
      return false;
    }
    path = ResolveDemoSong(row, host);
  } catch (const db::Error& e) {
    ReportDaoException(e);
    return false;
  }
  if (!path) return false;
  if (host.openFile) host.openFile(path->string());
  else if (mfx::IHostIntegration* h = shared::HostIntegrationV2()) h->openDocument(path->string());
  else return false;  // nothing here opens songs
  return true;
}

ChosenSong SongFromChosenFile(const fs::path& file, const fs::path& moduleFolder) {
  ChosenSong out;
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && charIndex(name, dot) < 50) out.name = name.substr(0, dot);
  else out.name = firstChars(name, kMaxSongNameChars);
  std::string folder = file.parent_path().string();
  std::string module = moduleFolder.string();
  if (!module.empty() && module.back() != '/') module += '/';
  // The added slash makes the match end at a whole folder name: "/opt/app" matches
  // "/opt/app/songs" but not "/opt/app2". A file directly in the module folder gets an empty path,
  // which DemoSongLocations resolves to that folder again.
  if (!module.empty() && (folder + '/').compare(0, module.size(), module) == 0)
    folder = folder.size() >= module.size() ? folder.substr(module.size()) : std::string();
  out.path = folder;
  return out;
}

}  // namespace zk::accomp
