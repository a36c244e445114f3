#include "zk/mfxhost/smf.h"

#include <algorithm>

#include "zk/files.h"

namespace zk::mfxhost {

void SmfTrack::addMeta(std::uint32_t tick, std::uint8_t type, std::span<const std::uint8_t> data) {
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

bool readTrack(std::span<const std::uint8_t> body, int number, std::size_t& budget, SmfTrack& track,
               std::string& error) {
  auto fail = [&](const char* what) {
    error = "Track " + std::to_string(number) + ": " + what + ".";
    return false;
  };
  ByteReader r(body);
  // Every event takes at least two bytes (delta time and status or data).
  track.events.reserve(std::min<std::size_t>(r.remaining() / 3 + 1, 1u << 20));
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  bool ended = false;
  while (!r.atEnd()) {
    if (track.events.size() >= budget) return fail("too many events");
    std::uint32_t delta;
    if (!r.varLen(delta)) return fail("bad or truncated delta time");
    tick += delta;
    if (tick > kMaxSmfTick) return fail("event time out of range");
    std::uint8_t status;
    if (!r.u8(status)) return fail("truncated event");
    if (status < 0x80) {
      if (!running) return fail("data byte without a status");
      r.seek(r.position() - 1);  // running status: the byte is data
      status = running;
    }
    if (status < 0xF0) {
      running = status;
      int n = channelDataBytes(status);
      std::span<const std::uint8_t> d;
      if (!r.view(static_cast<std::size_t>(n), d)) return fail("truncated channel message");
      std::uint8_t d1 = d[0];
      std::uint8_t d2 = n == 2 ? d[1] : 0;
      if ((d1 | d2) & 0x80) return fail("channel message with a data byte above 127");
      track.events.push_back(SmfEvent{static_cast<std::uint32_t>(tick), status, d1, d2, 0, 0});
      continue;
    }
    running = 0;
    std::uint32_t len;
    std::span<const std::uint8_t> payload;
    if (status == 0xFF) {
      std::uint8_t type;
      if (!r.u8(type)) return fail("truncated meta event");
      if (!r.varLen(len)) return fail("bad meta event length");
      if (!r.view(len, payload)) return fail("meta event longer than its track");
      if (type == 0x2F) {
        track.endTick = static_cast<std::uint32_t>(tick);
        ended = true;
        break;  // whatever follows the end of track is ignored
      }
      track.addMeta(static_cast<std::uint32_t>(tick), type, payload);
    } else if (status == 0xF0 || status == 0xF7) {
      if (!r.varLen(len)) return fail("bad system-exclusive length");
      if (!r.view(len, payload)) return fail("system-exclusive event longer than its track");
      track.addSysex(static_cast<std::uint32_t>(tick), status, payload);
    } else {
      return fail("system message that does not belong in a file");
    }
  }
  if (!ended) track.endTick = static_cast<std::uint32_t>(tick);
  budget -= track.events.size();
  return true;
}

bool readSmfImage(std::span<const std::uint8_t> data, SmfFile& out, std::string& error);
}  // namespace

bool readSmf(std::span<const std::uint8_t> data, SmfFile& out, std::string& error) {
  out = SmfFile{};
  bool ok = readSmfImage(data, out, error);
  if (!ok) out = SmfFile{};
  return ok;
}

namespace {
bool readSmfImage(std::span<const std::uint8_t> data, SmfFile& out, std::string& error) {
  if (data.size() > kMaxSmfBytes) {
    error = "The MIDI file is too large.";
    return false;
  }
  ByteReader r(data);
  std::string tag;
  std::uint32_t len = 0;
  std::uint16_t format = 0, ntrks = 0, division = 0;
  if (!r.text(4, tag) || tag != "MThd") {
    error = "Not a Standard MIDI File (no MThd header).";
    return false;
  }
  if (!r.u32be(len) || len < 6 || len > r.remaining() || !r.u16be(format) || !r.u16be(ntrks) || !r.u16be(division)) {
    error = "The MIDI file header is truncated or damaged.";
    return false;
  }
  r.skip(len - 6);
  if (format > 1) {
    error = "MIDI file format " + std::to_string(format) + " is not supported (only 0 and 1).";
    return false;
  }
  if (division == 0 || (division & 0x8000)) {
    error = "The MIDI file's time division is not in ticks per quarter note.";
    return false;
  }
  if (ntrks == 0 || ntrks > kMaxSmfTracks || (format == 0 && ntrks != 1)) {
    error = "The MIDI file declares a wrong number of tracks (" + std::to_string(ntrks) + ").";
    return false;
  }
  out.format = format;
  out.division = division;
  out.tracks.reserve(ntrks);
  std::size_t budget = kMaxSmfEvents;
  while (out.tracks.size() < ntrks) {
    if (r.remaining() < 8) {
      error = "The MIDI file is truncated: " + std::to_string(out.tracks.size()) + " of " + std::to_string(ntrks) +
              " tracks found.";
      return false;
    }
    r.text(4, tag);
    r.u32be(len);
    if (len > r.remaining()) {
      error = "The MIDI file is truncated: a chunk runs past the end of the file.";
      return false;
    }
    std::span<const std::uint8_t> body;
    r.view(len, body);
    if (tag != "MTrk") continue;  // unknown chunks are skipped
    SmfTrack track;
    if (!readTrack(body, static_cast<int>(out.tracks.size()) + 1, budget, track, error)) {
      return false;
    }
    out.tracks.push_back(std::move(track));
  }
  return true;
}
}  // namespace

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
  put_text(out, "MThd");
  put_u32be(out, 6);
  put_u16be(out, file.format);
  put_u16be(out, static_cast<std::uint16_t>(file.tracks.size()));
  put_u16be(out, file.division);
  for (const SmfTrack& t : file.tracks) {
    put_text(out, "MTrk");
    std::size_t sizeAt = out.size();
    put_u32be(out, 0);
    std::size_t start = out.size();
    out.reserve(out.size() + t.events.size() * 4 + t.blob.size() + 8);
    // Every event at its own tick: a track out of order is written in stable tick order.
    std::vector<std::uint32_t> order;
    auto byTick = [&](std::uint32_t a, std::uint32_t b) { return t.events[a].tick < t.events[b].tick; };
    if (!std::is_sorted(t.events.begin(), t.events.end(),
                        [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; })) {
      order.resize(t.events.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
      std::stable_sort(order.begin(), order.end(), byTick);
    }
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < t.events.size(); ++i) {
      const SmfEvent& e = t.events[order.empty() ? i : order[i]];
      std::uint32_t tick = e.tick;
      put_varlen(out, tick - last);
      last = tick;
      if (e.status < 0xF0) {
        int n = channelDataBytes(e.status);
        out.push_back(e.status);
        out.push_back(e.data1 & 0x7F);
        if (n == 2) out.push_back(e.data2 & 0x7F);
      } else {
        out.push_back(e.status);
        if (e.status == 0xFF) out.push_back(e.data1);
        put_varlen(out, e.length);
        auto p = t.payload(e);
        out.insert(out.end(), p.begin(), p.end());
      }
    }
    put_varlen(out, std::max(t.endTick, last) - last);
    out.push_back(0xFF);
    out.push_back(0x2F);
    out.push_back(0x00);
    store_u32be(out.data() + sizeAt, static_cast<std::uint32_t>(out.size() - start));
  }
}

}  // namespace zk::mfxhost
