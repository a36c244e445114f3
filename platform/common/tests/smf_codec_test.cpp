/*
 * Checks the MIDI file codec from the bottom up: variable-length numbers, data byte counts,
 * chunks, then whole tracks. Tracks are built with the writer and read back, or given as raw bytes
 * with one fault each, and read under different options. The fault tests look at what the reader
 * returned, how many events came before it, which part of the event it was in, and whether the
 * next call repeats it. Much of the file relies on failed reads leaving positions and outputs as
 * they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zk/smf_codec.h"

using namespace zk;
using namespace zk::smf;

namespace {

// used is the position after the read, which stays 0 when the read fails.
struct VarLenCase {
  Bytes in;
  VarLenStatus status;
  std::uint32_t value;
  std::size_t used;
};

// Reads a whole body with the given options; the last status is what ended the walk.
std::vector<Event> readAll(std::span<const std::uint8_t> body, const Options& o, Status& last) {
  // An end-of-track event is collected like the others and doesn't stop the loop, so events after
  // it are seen too.
  std::vector<Event> out;
  TrackReader r(body, o);
  Event e;
  while ((last = r.next(e)) == Status::Ok || last == Status::EndOfTrack) out.push_back(e);
  return out;
}

}  // namespace

TEST(SmfCodec, VariableLengthNumbersReadWriteAndSize) {
  // The values sit on both sides of the size steps: 16383 is the last to fit in two bytes, 16384
  // the first to need three.
  const std::vector<std::pair<std::uint32_t, Bytes>> written = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& [v, bytes] : written) {
    Bytes out;
    EXPECT_EQ(write_varlen(out, v), static_cast<int>(bytes.size())) << v;
    EXPECT_EQ(out, bytes) << v;
    EXPECT_EQ(varlen_size(v), static_cast<int>(bytes.size())) << v;
  }

  const std::vector<VarLenCase> read = {
      {{0x00}, VarLenStatus::Ok, 0, 1},
      {{0x7F, 0x55}, VarLenStatus::Ok, 127, 1},
      {{0x81, 0x00}, VarLenStatus::Ok, 128, 2},
      {{0x81, 0x80, 0x00}, VarLenStatus::Ok, 16384, 3},
      {{0xFF, 0xFF, 0xFF, 0x7F}, VarLenStatus::Ok, 0x0FFFFFFF, 4},
      {{0x81, 0x80, 0x80, 0x80, 0x00}, VarLenStatus::TooLong, 0, 0},
      {{0x80, 0x80, 0x80, 0x80}, VarLenStatus::TooLong, 0, 0},  // four continued bytes, nothing after
      {{0x81, 0x80}, VarLenStatus::Truncated, 0, 0},
      {{}, VarLenStatus::Truncated, 0, 0},
  };
  for (std::size_t i = 0; i < read.size(); ++i) {
    const VarLenCase& c = read[i];
    std::size_t pos = 0;
    // 12345 is a marker that shows whether a failed read wrote to its output.
    std::uint32_t v = 12345;
    EXPECT_EQ(read_varlen(c.in, pos, v), c.status) << "case " << i;
    EXPECT_EQ(pos, c.used) << "case " << i;
    EXPECT_EQ(v, c.status == VarLenStatus::Ok ? c.value : 12345u) << "case " << i;
  }
}

TEST(SmfCodec, DataByteCountsByStatus) {
  // Program change (0xC0) and channel pressure (0xD0) take one data byte, the other channel
  // messages two. 0x40 is no status at all and counts 0.
  const std::vector<std::pair<std::uint8_t, int>> cases = {{0x80, 2}, {0x9F, 2}, {0xA0, 2}, {0xB3, 2}, {0xC0, 1},
                                                           {0xDF, 1}, {0xE0, 2}, {0xF0, 0}, {0xF1, 1}, {0xF2, 2},
                                                           {0xF3, 1}, {0xF8, 0}, {0xFF, 0}, {0x40, 0}};
  for (auto [s, n] : cases) EXPECT_EQ(data_bytes(s), n) << int(s);
}

TEST(SmfCodec, ChunkWalkerBoundsEveryChunkByTheData) {
  Bytes file;
  write_header(file, 1, 2, 96);
  // A chunk type the codec has no use for must still be walked over by its length.
  write_chunk_header(file, "XYZW", 2);
  put_u16be(file, 0xABCD);
  write_chunk_header(file, "MTrk", 10);  // declares more than is there
  put_u8(file, 0x00);
  put_u8(file, 0xFF);

  ChunkWalker w(file);
  Chunk c;
  ASSERT_EQ(w.next(c), ChunkStatus::Ok);
  EXPECT_TRUE(c.is("MThd"));
  Header h;
  ASSERT_TRUE(parse_header(c.body, h));
  EXPECT_EQ(h.format, 1);
  EXPECT_EQ(h.tracks, 2);
  EXPECT_EQ(h.division, 96);
  EXPECT_TRUE(h.extra.empty());

  ASSERT_EQ(w.next(c), ChunkStatus::Ok);
  EXPECT_TRUE(c.is("XYZW"));
  EXPECT_EQ(c.body.size(), 2u);
  EXPECT_FALSE(c.pastEnd);

  ASSERT_EQ(w.next(c), ChunkStatus::Ok);
  EXPECT_TRUE(c.is("MTrk"));
  EXPECT_TRUE(c.pastEnd);
  // declared keeps the length as written, while body is cut to the two bytes that are there.
  EXPECT_EQ(c.declared, 10u);
  EXPECT_EQ(c.body.size(), 2u);
  // The cut chunk used up the data, so the walk ends cleanly instead of reporting a short header.
  EXPECT_EQ(w.next(c), ChunkStatus::End);

  // Short headers: the id is there from four bytes on.
  const Bytes shortFive{'M', 'T', 'r', 'k', 0x00};
  ChunkWalker s(shortFive);
  EXPECT_EQ(s.next(c), ChunkStatus::ShortHeader);
  EXPECT_TRUE(c.is("MTrk"));
  const Bytes shortTwo{'M', 'T'};
  ChunkWalker t(shortTwo);
  EXPECT_EQ(t.next(c), ChunkStatus::ShortHeader);
  // Two bytes can't hold a four-letter id, so none is offered.
  EXPECT_FALSE(c.hasId);
  // The header fields take six bytes; five must be refused.
  EXPECT_FALSE(parse_header(std::span<const std::uint8_t>(shortFive).first(5), h));
}

// Writes one event of each kind, then checks the bytes and what the reader makes of them. The
// reader must restore the statuses that running status left out and add the deltas up to ticks.
TEST(SmfCodec, WrittenTrackReadsBackEventByEvent) {
  Bytes out;
  TrackWriter w(out, true);
  w.channel(0, 0x90, 60, 100);
  w.channel(10, 0x90, 60, 0);  // running status: no status byte
  w.channel(0, 0xC1, 5);
  const Bytes text{'a', 'b'};
  w.meta(200, 0x03, text);
  w.channel(0, 0xC1, 6);  // the meta ended running status in the writer
  // 300 bytes need a two-byte length, and the delta of 16384 below needs three bytes.
  Bytes big(300, 0x11);
  w.sysex(16384, 0xF0, big);
  w.system(1, 0xF8);
  w.endOfTrack(0);
  const std::uint32_t len = w.finish();
  // The returned length leaves out the 8 bytes of the chunk header.
  EXPECT_EQ(len, out.size() - 8);
  // The second event is just 0x0A, 60, 0: delta 10 and two data bytes, with the status left out.
  // The last 0x00 is already the delta of the third event.
  EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 16), (Bytes{0x00, 0x90, 60, 100, 0x0A, 60, 0x00, 0x00}));

  ChunkWalker cw(out);
  Chunk c;
  ASSERT_EQ(cw.next(c), ChunkStatus::Ok);
  Status last;
  const auto ev = readAll(c.body, Options{}, last);
  // After the end-of-track event the reader goes on, finds nothing more and reports the end of the
  // data.
  EXPECT_EQ(last, Status::EndOfData);
  ASSERT_EQ(ev.size(), 8u);
  EXPECT_TRUE(ev[1].running);
  EXPECT_EQ(ev[1].status, 0x90);
  EXPECT_EQ(ev[1].tick, 10u);
  EXPECT_EQ(ev[2].data[0], 5);
  EXPECT_EQ(ev[3].metaType, 0x03);
  EXPECT_EQ(Bytes(ev[3].payload.begin(), ev[3].payload.end()), text);
  // The deltas add up: 0 + 10 + 0 + 200.
  EXPECT_EQ(ev[3].tick, 210u);
  // The status equals that of the last channel event, but the meta event between them made the
  // writer repeat it.
  EXPECT_FALSE(ev[4].running);
  EXPECT_EQ(ev[5].payload.size(), 300u);
  EXPECT_EQ(ev[5].delta, 16384u);
  EXPECT_EQ(ev[6].status, 0xF8);
  EXPECT_EQ(ev[7].metaType, 0x2F);
}

TEST(SmfCodec, TrackReaderReportsEachFaultWithWhereItWasMet) {
  // The defaults: running status is kept across meta events, system statuses are accepted and data
  // bytes above 127 pass unchanged.
  Options keep;
  // Turns each of those leniencies around, so the same bytes can be run both ways.
  Options strict;
  strict.acceptSystem = false;
  strict.dataBytes = DataBytes::Refuse;
  strict.systemCancelsRunning = true;
  strict.maxTick = 0x7FFFFFFF;
  Options mask;
  mask.dataBytes = DataBytes::Mask;
  Options noRunning;
  noRunning.runningStatus = false;
  Options capped;
  // Two events 128 ticks apart fit under 200, at 0 and 128; the third would land on 256.
  capped.maxTick = 200;

  struct Case {
    const char* name;
    Bytes body;
    // A reference, so the option sets above must live as long as the table.
    const Options& options;
    std::size_t events;  // read before the walk ended
    Status last;
    Part part;
  };
  // The first two cases share their bytes. After a note and a meta event, 3 and 4 are data without
  // a status: by default they make a third event, while strict has dropped the running status and
  // stops after two.
  const std::vector<Case> cases = {
      {"running status kept across meta",
       {0x00, 0x90, 1, 2, 0x00, 0xFF, 0x01, 0x00, 0x00, 3, 4},
       keep,
       3,
       Status::EndOfData,
       Part::None},
      {"meta cancels running status",
       {0x00, 0x90, 1, 2, 0x00, 0xFF, 0x01, 0x00, 0x00, 3, 4},
       strict,
       2,
       Status::DataWithoutStatus,
       Part::StatusByte},
      {"running status not allowed",
       {0x00, 0x90, 1, 2, 0x00, 3, 4},
       noRunning,
       1,
       Status::DataWithoutStatus,
       Part::StatusByte},
      {"data byte first", {0x00, 0x40}, keep, 0, Status::DataWithoutStatus, Part::StatusByte},
      {"five-byte delta", {0x80, 0x80, 0x80, 0x80, 0x00, 0x90}, keep, 0, Status::BadDelta, Part::Delta},
      {"delta cut", {0x00, 0x90, 1, 2, 0x81}, keep, 1, Status::Truncated, Part::Delta},
      {"status missing", {0x00}, keep, 0, Status::Truncated, Part::StatusByte},
      {"channel data cut", {0x00, 0x90, 1}, keep, 0, Status::Truncated, Part::ChannelData},
      {"meta type missing", {0x00, 0xFF}, keep, 0, Status::Truncated, Part::MetaType},
      {"meta length cut", {0x00, 0xFF, 0x01, 0x81}, keep, 0, Status::Truncated, Part::Length},
      {"meta length too long",
       {0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x00},
       keep,
       0,
       Status::BadLength,
       Part::Length},
      {"meta data past the track", {0x00, 0xFF, 0x01, 0x05, 'a'}, keep, 0, Status::Truncated, Part::Payload},
      {"sysex past the track", {0x00, 0xF0, 0x03, 0x01, 0xF7}, keep, 0, Status::Truncated, Part::Payload},
      {"F7 reads like F0", {0x00, 0xF7, 0x02, 0x01, 0x02}, strict, 1, Status::EndOfData, Part::None},
      {"system status accepted", {0x00, 0xF8, 0x00, 0xF2, 0x00, 0xC0, 0x01}, keep, 3, Status::EndOfData, Part::None},
      {"system status refused", {0x00, 0xF8}, strict, 0, Status::SystemRefused, Part::StatusByte},
      {"data byte above 127 kept", {0x00, 0x90, 0x81, 0x82}, keep, 1, Status::EndOfData, Part::None},
      {"data byte above 127 refused", {0x00, 0x90, 0x3C, 0x82}, strict, 0, Status::DataAbove127, Part::ChannelData},
      {"data byte above 127 masked", {0x00, 0x90, 0x3C, 0x82}, mask, 1, Status::EndOfData, Part::None},
      {"time past the maximum",
       {0x00, 0xC0, 1, 0x81, 0x00, 0xC0, 1, 0x81, 0x00, 0xC0, 1},
       capped,
       2,
       Status::TickOverflow,
       Part::Delta},
      {"end of track and on", {0x00, 0xFF, 0x2F, 0x00, 0x00, 0xC0, 1}, keep, 2, Status::EndOfData, Part::None},
  };
  for (const Case& c : cases) {
    Status last;
    TrackReader r(c.body, c.options);
    std::vector<Event> ev;
    Event e;
    while ((last = r.next(e)) == Status::Ok || last == Status::EndOfTrack) ev.push_back(e);
    EXPECT_EQ(ev.size(), c.events) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    // Running out of data between events is the normal end, so there is no faulty part to compare.
    if (last != Status::EndOfData) {
      EXPECT_EQ(e.part, c.part) << c.name;
      // A failure is sticky: the reader stands where the event began.
      Event again;
      EXPECT_EQ(r.next(again), last) << c.name;
      EXPECT_EQ(again.offset, e.offset) << c.name;
    }
  }
}

TEST(SmfCodec, ReaderDetailsOfAcceptedEvents) {
  Options mask;
  mask.dataBytes = DataBytes::Mask;
  Status last;
  const Bytes body{0x00, 0x90, 0x3C, 0x82};
  auto ev = readAll(body, mask, last);
  ASSERT_EQ(ev.size(), 1u);
  // Masking clears the high bit: 0x82 becomes 0x02.
  EXPECT_EQ(ev[0].data[1], 0x02);

  const Bytes end{0x00, 0xFF, 0x2F, 0x00};
  TrackReader r(end);
  Event e;
  // The end of track is reported once, with its event; the next call finds no data.
  EXPECT_EQ(r.next(e), Status::EndOfTrack);
  EXPECT_EQ(r.next(e), Status::EndOfData);

  // A rejected tick leaves the delta and the time it would have reached for the caller.
  Options capped;
  capped.maxTick = 100;
  // The delta 0x81, 0x00 is 128, past the maximum of 100.
  const Bytes late{0x81, 0x00, 0xC0, 0x01};
  TrackReader t(late, capped);
  EXPECT_EQ(t.next(e), Status::TickOverflow);
  EXPECT_EQ(e.delta, 128u);
  EXPECT_EQ(e.tick, 128u);
  // The reader's own time hasn't moved, although the event shows where it would have gone.
  EXPECT_EQ(t.tick(), 0u);
}
