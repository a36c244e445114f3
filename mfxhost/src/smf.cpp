/*
 * Turns the bytes of a Standard MIDI File into an in-memory SmfFile and back again, leaving the
 * byte-level decoding and encoding to the shared codec. Reading goes from a path to a byte span,
 * then through the header checks to one pass over each track chunk, and it stops at the first
 * problem with a message in the caller's error string. Channel events carry their data inline,
 * while meta and system-exclusive payloads sit in one blob per track, addressed by offset and
 * length. Tracks hold absolute ticks in memory, and writing turns them back into delta times.
 */
#include "zk/mfxhost/smf.h"

#include <algorithm>

#include "zk/files.h"
#include "zk/smf_codec.h"

namespace zk::mfxhost {

void SmfTrack::addMeta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
  // The offset is the blob's size before the insert, so the event must be built first. With 5
  // bytes in the blob and 3 added, the event records offset 5 and length 3. The meta type goes in
  // the first data byte, where writeSmf looks for it. The data must not point into this same blob,
  // because insert may move it.
  SmfEvent e{tick, 0xFF, type, 0, static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(data.size())};
  blob.insert(blob.end(), data.begin(), data.end());
  events.push_back(e);
}

void SmfTrack::addSysex(std::uint32_t tick, std::uint8_t status, std::span<const std::uint8_t> data) {
  SmfEvent e{tick, status, 0, 0, static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(data.size())};
  blob.insert(blob.end(), data.begin(), data.end());
  events.push_back(e);
}

namespace {

// The host's rules over the shared codec: running status ends at any system event, system
// messages other than meta and system-exclusive are refused, and so are data bytes above 127.
smf::Options hostRules() {
  smf::Options o;
  o.runningStatus = true;
  o.systemCancelsRunning = true;
  o.acceptSystem = false;
  o.dataBytes = smf::DataBytes::Refuse;
  // readTrack narrows ticks to 32 bits and relies on this limit when it does.
  o.maxTick = kMaxSmfTick;
  return o;
}

// The host's words for what the codec met.
const char* problemOf(smf::Status s, const smf::Event& e) {
  switch (s) {
    case smf::Status::BadDelta: return "bad or truncated delta time";
    case smf::Status::BadLength: return e.status == 0xFF ? "bad meta event length" : "bad system-exclusive length";
    case smf::Status::DataWithoutStatus: return "data byte without a status";
    case smf::Status::DataAbove127: return "channel message with a data byte above 127";
    case smf::Status::SystemRefused: return "system message that does not belong in a file";
    case smf::Status::TickOverflow: return "event time out of range";
    case smf::Status::Truncated:
      // Here the status alone says only that bytes ran out, so the part being read picks the
      // message.
      switch (e.part) {
        case smf::Part::Delta: return "bad or truncated delta time";
        case smf::Part::StatusByte: return "truncated event";
        case smf::Part::ChannelData: return "truncated channel message";
        case smf::Part::MetaType: return "truncated meta event";
        case smf::Part::Length: return e.status == 0xFF ? "bad meta event length" : "bad system-exclusive length";
        case smf::Part::Payload:
          return e.status == 0xFF ? "meta event longer than its track" : "system-exclusive event longer than its track";
        case smf::Part::None: break;
      }
      return "truncated event";
    default: return "damaged event";
  }
}

// The budget is the number of events still allowed for the whole file. A track that succeeds takes
// its own count off, so later tracks get what is left.
bool readTrack(std::span<const std::uint8_t> body, int number, std::size_t& budget, SmfTrack& track,
               std::string& error) {
  auto fail = [&](const char* what) {
    error = "Track " + std::to_string(number) + ": " + what + ".";
    return false;
  };
  // Every event takes at least two bytes (delta time and status or data).
  track.events.reserve(std::min<std::size_t>(body.size() / 3 + 1, 1u << 20));
  smf::TrackReader reader(body, hostRules());
  smf::Event e;
  bool ended = false;
  while (!reader.atEnd()) {
    if (track.events.size() >= budget) return fail("too many events");
    const smf::Status s = reader.next(e);
    const auto tick = static_cast<std::uint32_t>(e.tick);
    if (s == smf::Status::EndOfTrack) {
      // The end of track is kept as a time and not stored as an event, since writeSmf adds its
      // own.
      track.endTick = tick;
      ended = true;
      break;  // whatever follows the end of track is ignored
    }
    if (s != smf::Status::Ok) return fail(problemOf(s, e));
    if (e.status < 0xF0) track.events.push_back(SmfEvent{tick, e.status, e.data[0], e.data[1], 0, 0});
    else if (e.status == 0xFF) track.addMeta(tick, e.metaType, e.payload);
    else track.addSysex(tick, e.status, e.payload);
  }
  // A track without an end marker is accepted and ends at the time the reader reached.
  if (!ended) track.endTick = static_cast<std::uint32_t>(reader.tick());
  budget -= track.events.size();
  return true;
}

bool readSmfImage(std::span<const std::uint8_t> data, SmfFile& out, std::string& error) {
  // Callers can pass memory straight to readSmf, so the limit that readSmfFile gives to readFile
  // does not cover every route.
  if (data.size() > kMaxSmfBytes) {
    error = "The MIDI file is too large.";
    return false;
  }
  // A RIFF MIDI file, whatever its name, holds the Standard MIDI File in its "data" chunk.
  if (smf::is_rmid(data)) {
    data = smf::rmid_data(data);
    if (data.empty()) {
      error = "The RIFF MIDI file holds no MIDI data.";
      return false;
    }
  }
  smf::ChunkWalker chunks(data);
  smf::Chunk c;
  const smf::ChunkStatus first = chunks.next(c);
  if (first == smf::ChunkStatus::End || !c.is("MThd")) {
    error = "Not a Standard MIDI File (no MThd header).";
    return false;
  }
  smf::Header h;
  if (first != smf::ChunkStatus::Ok || c.pastEnd || !smf::parse_header(c.body, h)) {
    error = "The MIDI file header is truncated or damaged.";
    return false;
  }
  if (h.format > 1) {
    error = "MIDI file format " + std::to_string(h.format) + " is not supported (only 0 and 1).";
    return false;
  }
  if (!smf::division_in_ticks(h.division)) {
    error = "The MIDI file's time division is not in ticks per quarter note.";
    return false;
  }
  // Format 0 must declare exactly one track, while format 1 may declare from 1 to kMaxSmfTracks.
  if (h.tracks == 0 || h.tracks > kMaxSmfTracks || (h.format == 0 && h.tracks != 1)) {
    error = "The MIDI file declares a wrong number of tracks (" + std::to_string(h.tracks) + ").";
    return false;
  }
  out.format = h.format;
  out.division = h.division;
  out.tracks.reserve(h.tracks);
  std::size_t budget = kMaxSmfEvents;
  // Only MTrk chunks count towards the declared number, and reading stops once it is reached, so
  // later chunks are not looked at.
  while (out.tracks.size() < h.tracks) {
    if (chunks.next(c) != smf::ChunkStatus::Ok) {
      error = "The MIDI file is truncated: " + std::to_string(out.tracks.size()) + " of " + std::to_string(h.tracks) +
              " tracks found.";
      return false;
    }
    // This comes before the type test, so an unknown chunk that is cut short also fails the file.
    if (c.pastEnd) {
      error = "The MIDI file is truncated: a chunk runs past the end of the file.";
      return false;
    }
    if (!c.is("MTrk")) continue;  // unknown chunks are skipped
    SmfTrack track;
    if (!readTrack(c.body, static_cast<int>(out.tracks.size()) + 1, budget, track, error)) return false;
    out.tracks.push_back(std::move(track));
  }
  return true;
}

}  // namespace

// Clearing at both ends means old contents never mix with new tracks, and a failure partway leaves
// an empty file, not the tracks read so far.
bool readSmf(std::span<const std::uint8_t> data, SmfFile& out, std::string& error) {
  out = SmfFile{};
  bool ok = readSmfImage(data, out, error);
  if (!ok) out = SmfFile{};
  return ok;
}

// A read error is reported through the error string, not thrown, and leaves out as it was.
bool readSmfFile(const std::string& path, SmfFile& out, std::string& error) {
  Bytes data;
  try {
    data = readFile(path, kMaxSmfBytes);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return readSmf(data, out, error);
}

void writeSmf(const SmfFile& file, Bytes& out) {
  smf::write_header(out, file.format, static_cast<std::uint16_t>(file.tracks.size()), file.division);
  for (const SmfTrack& t : file.tracks) {
    out.reserve(out.size() + t.events.size() * 4 + t.blob.size() + 16);
    smf::TrackWriter w(out);
    // Every event at its own tick: a track out of order is written in stable tick order.
    std::vector<std::uint32_t> order;
    // Equal ticks count as sorted, so an ordered track leaves the index list empty and is walked
    // directly. Otherwise indices are sorted and the const events stay put: ticks 240, 0, 240 give
    // the order 1, 0, 2 and deltas 0, 240, 0.
    if (!std::is_sorted(t.events.begin(), t.events.end(),
                        [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; })) {
      order.resize(t.events.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(order.begin(), order.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return t.events[a].tick < t.events[b].tick; });
    }
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < t.events.size(); ++i) {
      const SmfEvent& e = t.events[order.empty() ? i : order[i]];
      const std::uint32_t delta = e.tick - last;
      last = e.tick;
      // The mask keeps data bytes from being taken for status bytes, so a stored 200 is written as
      // 72.
      if (e.status < 0xF0) w.channel(delta, e.status, e.data1 & 0x7F, e.data2 & 0x7F);
      else if (e.status == 0xFF) w.meta(delta, e.data1, t.payload(e));
      else w.sysex(delta, e.status, t.payload(e));
    }
    // The end never falls before the last event: with that at 480, an endTick of 960 gives a delta
    // of 480, and an endTick of 0 gives 0 instead of wrapping around.
    w.endOfTrack(std::max(t.endTick, last) - last);
    w.finish();
  }
}

}  // namespace zk::mfxhost
