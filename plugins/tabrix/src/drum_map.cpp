/*
 * Keeps a table that sends each of the 128 MIDI keys to another key, and stores such tables as
 * .tbm files in one folder. The map half reads and writes the binary form and turns keys into the
 * list texts, where row 0 is key 127. The folder half lists, loads, saves and deletes by name; the
 * built-in default map has no file, so loading it just resets the map, and saving or deleting it
 * is refused. Loads and saves work on a copy, so a failure leaves the caller's map as it was and,
 * except for the default name, a message in error_.
 */
#include "zk/tabrix/drum_map.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "zk/files.h"
#include "zk/shared/streams.h"

namespace zk::tabrix {

namespace {

constexpr const char* kPercussion[] = {
    "Acoustic Bass Drum", "Bass Drum 1",  "Side Stick",     "Acoustic Snare", "Hand Clap",      "Electric Snare",
    "Low Floor Tom",      "Close Hi-Hat", "High Floor Tom", "Pedal Hi-Hat",   "Low Tom",        "Open Hi-Hat",
    "Low-Mid Tom",        "Hi-Mid Tom",   "Crash Cymbal 1", "High Tom",       "Ride Cymbal 1",  "Chinese Cymbal",
    "Ride Bell",          "Tambourine",   "Splash Cymbal",  "Cowbell",        "Crash Cymbal 2", "Vibraslap",
    "Ride Cymbal 2",      "Hi Bongo",     "Low Bongo",      "Mute Hi Conga",  "Open Hi Conga",  "Low Conga",
    "High Timbale",       "Low Timbale",  "High Agogo",     "Low Agogo",      "Cabasa",         "Maracas",
    "Short Whistle",      "Long Whistle", "Short Guiro",    "Long Guiro",     "Claves",         "Hi Wood Block",
    "Low Wood Block",     "Mute Cuica",   "Open Cuica",     "Mute Triangle",  "Open Triangle"};
static_assert(std::size(kPercussion) == 81 - 35 + 1);

// Output longer than 1023 characters is cut, since snprintf stops at the buffer and still
// terminates it.
std::string format1(const char* fmt, const std::string& a) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a.c_str());
  return buf;
}

std::string format2(const char* fmt, const std::string& a, const std::string& b) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, a.c_str(), b.c_str());
  return buf;
}

// The sign is dropped on purpose of the range test in Read: a stored length of -1 becomes
// 4294967295 and fails the kMaxName limit instead of passing as a small number.
bool readU32(shared::CUniStream& s, std::uint32_t& v) {
  std::int32_t x = 0;
  if (!shared::readInt32(s, x)) return false;
  v = static_cast<std::uint32_t>(x);
  return true;
}

}  // namespace

void DrumMap::Reset() {
  for (std::size_t k = 0; k < map.size(); ++k) map[k] = static_cast<std::uint8_t>(k);
  name.clear();
}

// Layout: the number 1, the name's length, the name's bytes without terminator, then 128 map
// bytes. "&& ok" stands last, so each part is still attempted after an earlier failure and the
// result is true only if all succeeded.
bool DrumMap::Write(shared::CUniStream& s) const {
  bool ok = shared::writeInt32(s, 1);
  ok = shared::writeInt32(s, static_cast<std::int32_t>(name.size())) && ok;
  ok = s.Write(name.data(), static_cast<std::int32_t>(name.size())) == static_cast<std::int32_t>(name.size()) && ok;
  return s.Write(map.data(), 128) == 128 && ok;
}

bool DrumMap::Read(shared::CUniStream& s) {
  std::uint32_t version = 0, length = 0;
  if (!readU32(s, version) || !readU32(s, length) || length > kMaxName) return false;
  std::string n(length, '\0');
  if (length && s.Read(n.data(), static_cast<std::int32_t>(length)) != static_cast<std::int32_t>(length)) return false;
  // Name and table are gathered in locals and assigned only after the last check, so a short or
  // bad stream changes nothing.
  std::array<std::uint8_t, 128> m{};
  if (s.Read(m.data(), 128) != 128) return false;
  // A target above 127 is no MIDI key and would also index outside what Adjust maintains, so one
  // such byte rejects the whole map.
  if (std::any_of(m.begin(), m.end(), [](std::uint8_t v) { return v > 127; })) return false;
  map = m;
  name = std::move(n);
  return true;
}

// Octaves count from 0 at key 0, so key 60 is "C5" (60 % 12 = 0, 60 / 12 = 5). Negative keys read
// as key 0.
std::string DrumMap::NoteName(int key) {
  static constexpr const char* kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  if (key < 0) key = 0;
  return std::string(kPitch[key % 12]) + std::to_string(key / 12);
}

// The table starts at key 35: key 38 is entry 3, "Acoustic Snare". Keys outside 35..81 give null,
// which callers must test.
const char* DrumMap::PercussionName(int key) { return key >= 35 && key <= 81 ? kPercussion[key - 35] : nullptr; }

int DrumMap::FillList(std::vector<std::pair<std::string, std::string>>& rows) const {
  rows.clear();
  for (int key = 127; key >= 0; --key) {
    std::string text = NoteName(key);
    if (const char* p = PercussionName(key)) text = std::string(p) + " (" + text + ")";
    rows.emplace_back(std::move(text), NoteName(map[static_cast<std::size_t>(key)]));
  }
  // The row of key 35, the lowest named percussion key: 127 - 35 = 92.
  return 127 - 35;
}

std::string DrumMap::RowText(int row) const {
  if (row < 0 || row > 127) return {};
  return NoteName(map[static_cast<std::size_t>(127 - row)]);
}

void DrumMap::Adjust(int row, int step) {
  if (row < 0 || row > 127) return;
  std::uint8_t& v = map[static_cast<std::size_t>(127 - row)];
  // Only the low byte of step counts, as a signed number: 255 moves down by 1. The sum is held to
  // 0..127, which keeps the table valid for Read.
  v = static_cast<std::uint8_t>(std::clamp(int(v) + int(static_cast<std::int8_t>(step)), 0, 127));
}

// ---- folder

DrumMapFolder::DrumMapFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
}

// A name becomes a file name in pathOf, so separators are refused to keep the path inside the
// folder.
bool DrumMapFolder::ValidName(const std::string& name) {
  return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::filesystem::path DrumMapFolder::pathOf(const std::string& name) const { return folder_ / (name + ".tbm"); }

std::vector<std::string> DrumMapFolder::FillCombo() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string file = it->path().filename().string();
    // The size test leaves out a file called just ".tbm", which would give an empty name.
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tbm") == 0)
      names.push_back(file.substr(0, file.size() - 4));
    if (names.size() >= 10000) break;
  }
  std::sort(names.begin(), names.end());
  // Added after the sort, so the default entry is last whatever the other names are.
  names.emplace_back(kDefaultDrumMapName);
  return names;
}

bool DrumMapFolder::Load(const std::string& name, DrumMap& map) {
  error_.clear();
  if (name == kDefaultDrumMapName) {
    map.Reset();
    return true;
  }
  DrumMap read;
  bool ok = ValidName(name);
  if (ok) {
    shared::CUniDiskFile f(pathOf(name));
    ok = f.isOpen() && read.Read(f);
  }
  if (!ok) {
    error_ = format1("The drum map \"%s\" cannot be read.", name);
    return false;
  }
  // The file's name wins over the name stored inside it, so a renamed file shows its new name.
  read.name = name;
  map = read;
  return true;
}

bool DrumMapFolder::Save(const std::string& name, DrumMap& map) {
  error_.clear();
  if (name == kDefaultDrumMapName) return false;
  if (!ValidName(name)) {
    error_ = format1("\"%s\" is not a valid drum map name.", name);
    return false;
  }
  DrumMap out = map;
  out.name = name;
  std::string bytes;
  // The map is first written to memory, so the file is replaced only once the whole content
  // exists.
  shared::CUniString s(bytes);
  try {
    if (!out.Write(s)) throw std::runtime_error("the map cannot be written");
    zk::writeFileAtomic(pathOf(name), bytes);
  } catch (const std::exception& e) {
    error_ = format2("The drum map \"%s\" cannot be saved: %s", name, e.what());
    return false;
  }
  // The caller's map takes the new name only after the file is written.
  map.name = name;
  return true;
}

bool DrumMapFolder::Delete(const std::string& name) {
  if (name == kDefaultDrumMapName || !ValidName(name)) return false;
  std::error_code ec;
  return std::filesystem::remove(pathOf(name), ec) && !ec;
}

}  // namespace zk::tabrix
