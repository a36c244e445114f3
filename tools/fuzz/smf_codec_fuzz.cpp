// Walks the chunks of arbitrary bytes and reads every chunk body as a track under two rule sets;
// what was read is written again and must read back event for event.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zk/smf_codec.h"

namespace {

using namespace zk::smf;

bool same(const Event& a, const Event& b) {
  return a.tick == b.tick && a.delta == b.delta && a.status == b.status && a.metaType == b.metaType &&
         a.data[0] == b.data[0] && a.data[1] == b.data[1] && a.payload.size() == b.payload.size() &&
         std::equal(a.payload.begin(), a.payload.end(), b.payload.begin());
}

void roundTrip(std::span<const std::uint8_t> body, const Options& o, bool running) {
  std::vector<Event> read;
  TrackReader r(body, o);
  Event e;
  Status s;
  while ((s = r.next(e)) == Status::Ok || s == Status::EndOfTrack) read.push_back(e);
  if (r.position() > body.size()) std::abort();

  zk::Bytes out;
  TrackWriter w(out, running);
  for (const Event& ev : read) {
    if (ev.status < 0xF0) w.channel(ev.delta, ev.status, ev.data[0], ev.data[1]);
    else if (ev.status == 0xFF) w.meta(ev.delta, ev.metaType, ev.payload);
    else if (ev.status == 0xF0 || ev.status == 0xF7) w.sysex(ev.delta, ev.status, ev.payload);
    else w.system(ev.delta, ev.status);
  }
  w.finish();

  ChunkWalker cw(out);
  Chunk c;
  if (cw.next(c) != ChunkStatus::Ok || c.pastEnd || !c.is("MTrk") || cw.remaining() != 0) std::abort();
  TrackReader back(c.body, o);
  std::size_t i = 0;
  while ((s = back.next(e)) == Status::Ok || s == Status::EndOfTrack) {
    if (i >= read.size() || !same(e, read[i])) std::abort();
    ++i;
  }
  if (s != Status::EndOfData || i != read.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  Options keep;
  Options strict;
  strict.acceptSystem = false;
  strict.dataBytes = DataBytes::Refuse;
  strict.systemCancelsRunning = true;
  strict.maxTick = 0x7FFFFFFF;
  Options mask;
  mask.dataBytes = DataBytes::Mask;
  mask.maxTick = 0x7FFFFFFF;

  ChunkWalker w(in);
  Chunk c;
  std::size_t last = 0;
  bool first = true;
  while (w.next(c) == ChunkStatus::Ok) {
    if (w.position() < last + 8 && !c.pastEnd) std::abort();  // every step moves on by the header at least
    last = w.position();
    if (first) {
      Header h;
      parse_header(c.body, h);
      first = false;
    }
    roundTrip(c.body, keep, false);
    roundTrip(c.body, strict, true);
    roundTrip(c.body, mask, true);
  }
  // The whole input as one track body as well.
  roundTrip(in, keep, true);
  return 0;
}
