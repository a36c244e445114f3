/*
 * Runs the Standard MIDI File code over small byte images built in memory and compares statuses,
 * bytes and positions. Reading and writing go through streams over a memory file, and one test
 * also uses real files in a temporary directory. The tempo and signature calls work on single
 * tracks that hold raw event bytes with their delta times. Tracks made outside a header have a
 * buffer that the test frees itself, while tracks read or added through a header hang in its
 * linked list.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "smf_test_util.h"
#include "zk/files.h"
#include "zk/shared/smf.h"

namespace zk::shared {
namespace {

using test::readBytes;
using test::smfFile;
using test::trackAt;
using test::writeBytes;

// Gives back a track whose buffer belongs to the caller, who releases it with free. The length is
// set by hand, since copying into data directly bypasses the calls that would advance it.
SmfTrack trackOf(const Bytes& body) {
  SmfTrack t;
  SmfAllocTrackData(t, static_cast<std::uint32_t>(body.size()));
  std::copy(body.begin(), body.end(), t.data);
  t.length = static_cast<std::uint32_t>(body.size());
  return t;
}

// Ties the buffer from trackOf to a scope, so a failed ASSERT that leaves the test early still
// frees it.
struct OwnedTrack {
  explicit OwnedTrack(const Bytes& body) : t(trackOf(body)) {}
  ~OwnedTrack() { std::free(t.data); }
  SmfTrack t;
};

TEST(SmfVarLen, WritesAndReadsBack) {
  const struct {
    std::uint32_t value;
    Bytes bytes;
  } cases[] = {
      {16384, {0x81, 0x80, 0x00}},
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    SmfTrack t;
    // Writing at t.length appends. For 16384, which is 1 << 14, the 7-bit groups are 1, 0 and 0;
    // all but the last get the high bit, giving 81 80 00.
    ASSERT_EQ(SmfPutVarLen(t, t.length, c.value), kSmfOk);
    EXPECT_EQ(Bytes(t.data, t.data + t.length), c.bytes) << c.value;
    std::uint32_t pos = 0;
    EXPECT_EQ(SmfReadVarLen(c.bytes, pos), c.value);
    EXPECT_EQ(pos, c.bytes.size());
    std::free(t.data);
  }
  // Five bytes, or one that runs off the end: 0 and the position at the end.
  for (const Bytes& bad : {Bytes{0x81, 0x81, 0x81, 0x81, 0x00}, Bytes{0x00, 0x81}}) {
    // The two-byte input starts at 1, because its first byte alone is a valid 0; from 1 on there
    // is only 0x81, which promises a byte that never comes.
    std::uint32_t pos = bad.size() == 2 ? 1 : 0;
    EXPECT_EQ(SmfReadVarLen(bad, pos), 0u);
    EXPECT_EQ(pos, bad.size());
  }
}

TEST(SmfRead, RefusesWhatIsNotTheAcceptedLayout) {
  const Bytes track = {0x00, 0xFF, 0x2F, 0x00};
  Bytes headerSeven = smfFile(96, {track});
  // Byte 7 is the low byte of the big-endian header length. The extra byte inserted at 14, just
  // past the normal header, makes the file agree with the claimed 7, so only the unusual length
  // can be the reason for the refusal.
  headerSeven[7] = 7;
  headerSeven.insert(headerSeven.begin() + 14, 0);
  Bytes secondChunk = smfFile(96, {track, track});
  // The second chunk starts at 26: 14 bytes of file header, then 8 of chunk header and 4 of body
  // for the first track.
  std::copy_n("XXXX", 4, secondChunk.begin() + 14 + 12);
  Bytes pastData = smfFile(96, {track});
  pastData[14 + 7] = 40;  // 40 bytes claimed, 4 there
  Bytes huge = smfFile(96, {track});
  // The length field follows the four letters of the chunk name at 14. This claim is over the size
  // limit, so the status differs from that of a claim that merely runs past the data.
  store_u32be(huge.data() + 14 + 4, 0x7FFFFFFF);
  Bytes shortHeader = smfFile(96, {});
  shortHeader.resize(11);

  const struct {
    const char* what;
    Bytes data;
    SmfStatus status;
  } cases[] = {
      {"header length 7", headerSeven, kSmfBadFile},
      {"second chunk XXXX", secondChunk, kSmfBadFile},
      {"division 0", smfFile(0, {track}), kSmfBadFile},
      {"SMPTE division", smfFile(0xE728, {track}), kSmfBadFile},
      {"chunk length past the data", pastData, kSmfBadFile},
      {"short header", shortHeader, kSmfBadFile},
      {"more tracks than chunks", smfFile(96, {track}, 2), kSmfBadFile},
      {"above 64 MiB", huge, kSmfNoMemory},
      {"empty", {}, kSmfBadFile},
  };
  for (const auto& c : cases) {
    SmfHeader h;
    EXPECT_EQ(readBytes(h, c.data), c.status) << c.what;
    // Holds after failures too: a claimed length of 0x7FFFFFFF must not turn into a buffer of that
    // size before the bytes have arrived.
    for (const SmfTrack* t = h.tracks; t; t = t->next) EXPECT_LE(t->capacity, 64u << 10) << c.what;
  }

  SmfHeader h;
  // A file that announces no tracks and has none is accepted, and leaves an empty list with the
  // division set.
  ASSERT_EQ(readBytes(h, smfFile(480, {}, 0)), kSmfOk);
  EXPECT_EQ(h.trackCount, 0);
  EXPECT_EQ(h.tracks, nullptr);
  EXPECT_EQ(h.division, 480);
}

TEST(SmfRead, GrowsWithWhatArrivesAndStopsAtTheFile) {
  // A track of 300 kB reads whole; the bytes after the last chunk stay in the stream.
  Bytes body(300000, 0x00);
  Bytes data = smfFile(96, {body});
  data.push_back(0xAA);
  MemoryFile mem(data);
  CUniFile s(&mem);
  SmfHeader h;
  ASSERT_EQ(SmfReadStream(h, s), kSmfOk);
  EXPECT_EQ(h.tracks->length, 300000u);
  // Everything but the extra 0xAA has been consumed, so a caller could go on reading from there.
  EXPECT_EQ(mem.position(), data.size() - 1);
}

TEST(SmfWrite, RoundTripsAndReportsShortWrites) {
  const Bytes data = smfFile(
      240, {{0x00, 0x90, 0x3C, 0x64, 0x10, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}, {0x00, 0xFF, 0x2F, 0x00}});
  SmfHeader h;
  ASSERT_EQ(readBytes(h, data), kSmfOk);
  // A value the write is not expected to give, so the check for kSmfOk proves the status was
  // passed back.
  SmfStatus st = -9;
  EXPECT_EQ(writeBytes(h, &st), data);
  EXPECT_EQ(st, kSmfOk);

  // The image takes 46 bytes: 14 for the header, 8 + 12 for the first track and 8 + 4 for the
  // second. A limit of 20 therefore cuts the write short.
  com::MemoryStream* ms = com::MemoryStream::create({}, 20);
  CUniIStream small(ms);
  EXPECT_EQ(SmfWriteStream(h, small), kSmfNoMemory);
  ms->Release();

  // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
  // name afterwards.
  std::string tmpl = (privateTempDir() / "smf-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  EXPECT_EQ(SmfWriteFile(h, dir / "a.mid"), kSmfOk);
  EXPECT_EQ(readFile(dir / "a.mid"), data);
  SmfHeader back;
  EXPECT_EQ(SmfReadFile(back, dir / "a.mid"), kSmfOk);
  EXPECT_EQ(writeBytes(back), data);
  EXPECT_EQ(SmfReadFile(back, dir / "missing.mid"), kSmfCannotOpen);
  // The parent directories do not exist and are not created by the write; the status is the same
  // as for a missing input file.
  EXPECT_EQ(SmfWriteFile(h, dir / "no" / "such" / "dir.mid"), kSmfCannotOpen);
  std::filesystem::remove_all(dir);
}

TEST(SmfWords, BigEndianOneByteAtATime) {
  MemoryFile mem;
  CUniFile s(&mem);
  EXPECT_EQ(SmfWriteWordStream(0x1234, s), kSmfOk);
  EXPECT_EQ(SmfWriteDWordFile(0x89ABCDEF, mem), kSmfOk);
  EXPECT_EQ(mem.data(), (Bytes{0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}));
  // The stream s and the direct file calls share the position of mem, so one rewind serves both
  // kinds of read below.
  mem.seek(0);
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  EXPECT_EQ(SmfReadWordFile(w, mem), kSmfOk);
  EXPECT_EQ(SmfReadDWordStream(d, s), kSmfOk);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(d, 0x89ABCDEFu);
  // All six bytes are used up by now, so a further word meets the end and counts as a bad file.
  EXPECT_EQ(SmfReadWordStream(w, s), kSmfBadFile);
}

TEST(SmfParse, EventsStatusesAndDamage) {
  struct Parsed {
    bool more;
    MidiMessage m;
    std::uint32_t pos;
    std::uint32_t length = 0;
  };
  auto parse = [](const Bytes& data, std::uint8_t running = 0) {
    std::uint32_t pos = 0;
    Parsed p{};
    const std::uint8_t* meta = nullptr;
    // The data starts at the event itself, with no delta time before it. A running status of 0
    // means none is in force, so a leading data byte is then damage.
    p.more = SmfParseEvent(data, pos, p.m, running, &meta, &p.length);
    p.pos = pos;
    return p;
  };
  // Note-on with velocity 0 is a note-off on the same channel; data bytes are taken & 0x7F.
  Parsed p = parse({0x93, 0x3C, 0x00});
  EXPECT_TRUE(p.more);
  EXPECT_EQ(p.m.status, 0x83);
  EXPECT_EQ(p.m.data1, 0x3C);
  // No status byte here: 0x92 carries over, 0x3D is the first data byte, and 0xC0 & 0x7F gives
  // 0x40.
  p = parse({0x3D, 0xC0}, 0x92);
  EXPECT_EQ(p.m.status, 0x92);
  EXPECT_EQ(p.m.data2, 0x40);
  EXPECT_EQ(p.pos, 2u);
  // A program change has a single data byte, so 0x99 stays unread and the position stops at 2.
  p = parse({0xC5, 0x07, 0x99});
  EXPECT_EQ(p.m.status, 0xC5);
  EXPECT_EQ(p.pos, 2u);

  // A meta length of 128 or more is a variable-length number.
  Bytes meta = {0xFF, 0x03, 0x81, 0x00};
  // 81 00 stands for 1 * 128 + 0. With four bytes before the text, the event ends at 132.
  meta.resize(meta.size() + 128, 'n');
  p = parse(meta);
  EXPECT_TRUE(p.more);
  EXPECT_EQ(p.m.status, 0xFF);
  EXPECT_EQ(p.m.data1, 0x03);
  EXPECT_EQ(p.length, 128u);
  EXPECT_EQ(p.pos, meta.size());
  // F7 is skipped like F0.
  EXPECT_EQ(parse({0xF7, 0x02, 0x01, 0x02}).pos, 4u);
  EXPECT_EQ(parse({0xF0, 0x02, 0x01, 0x02}).pos, 4u);

  // End of track, and damage that ends the walk with the position at the end.
  p = parse({0xFF, 0x2F, 0x00, 0x00, 0x90});
  EXPECT_FALSE(p.more);
  EXPECT_EQ(p.pos, 3u);
  // In turn: a meta event claiming 5 bytes with 1 there, a note without its velocity, data bytes
  // with no running status, and a length of five bytes.
  for (const Bytes& bad : {Bytes{0xFF, 0x01, 0x05, 'a'}, Bytes{0x90, 0x3C}, Bytes{0x3C, 0x40},
                           Bytes{0xF0, 0x81, 0x81, 0x81, 0x81, 0x00}}) {
    p = parse(bad);
    EXPECT_FALSE(p.more);
    EXPECT_EQ(p.pos, bad.size());
  }
}

TEST(SmfConversions, HostEventsAndMessages) {
  auto wheel = [](std::int16_t v) {
    mfx::MfxEvent e;
    e.kind = mfx::MfxPitchWheel;
    e.channel = 2;
    e.wheel = v;
    return e;
  };
  // The wheel is shifted by 8192 and split into 7-bit halves, low half first. For -1 that is 8191,
  // or 0x1FFF, giving 0x7F and 0x3F; the centre 0 gives 8192, so 0 and 0x40.
  for (auto [value, d1, d2] :
       {std::tuple<std::int16_t, int, int>{-8192, 0, 0}, {8191, 0x7F, 0x7F}, {0, 0, 0x40}, {-1, 0x7F, 0x3F}}) {
    MidiMessage m;
    ASSERT_TRUE(m.FromMfxEvent(wheel(value)));
    EXPECT_EQ(m.status, 0xE2);
    EXPECT_EQ(m.data1, d1);
    EXPECT_EQ(m.data2, d2);
    mfx::MfxEvent back;
    m.ToMfxEvent(back);
    EXPECT_EQ(back.kind, mfx::MfxPitchWheel);
    EXPECT_EQ(back.channel, 2);
    EXPECT_EQ(back.wheel, value);
  }

  mfx::MfxEvent e;
  e.kind = mfx::MfxChannelAftertouch;
  e.channel = 0x1F;  // only the low four bits are a channel
  // The host event keeps the pressure in data2, but the MIDI message has one data byte, so it
  // moves to data1 and back again.
  e.data2 = 99;
  MidiMessage m;
  ASSERT_TRUE(m.FromMfxEvent(e));
  EXPECT_EQ(m.status, 0xDF);
  EXPECT_EQ(m.data1, 99);
  mfx::MfxEvent back;
  m.ToMfxEvent(back);
  EXPECT_EQ(back.kind, mfx::MfxChannelAftertouch);
  EXPECT_EQ(back.data2, 99);

  e.kind = mfx::MfxNote;
  e.data1 = 0xBC;  // a host byte above 127 keeps its low seven bits
  e.data2 = 0x80;
  ASSERT_TRUE(m.FromMfxEvent(e));
  EXPECT_EQ(m.data1, 0x3C);
  EXPECT_EQ(m.data2, 0);
  // An event kind with no MIDI counterpart here is refused by the return value.
  e.kind = 9;
  EXPECT_FALSE(m.FromMfxEvent(e));
  for (std::uint16_t status : {0xC3, 0xF0, 0xFF, 0x40}) {
    // Reset each time so that the -1 must come from this call and not from the round before. None
    // of these statuses becomes a host event.
    back.kind = 0;
    MidiMessage{status, 1, 2}.ToMfxEvent(back);
    EXPECT_EQ(back.kind, -1) << status;
  }
  // A note-off also turns into a note event, and its velocity 70 is kept, not forced to 0.
  MidiMessage{0x85, 60, 70}.ToMfxEvent(back);
  EXPECT_EQ(back.kind, mfx::MfxNote);
  EXPECT_EQ(back.data2, 70);
}

TEST(SmfTempo, TicksAndMillisecondsFollowTheTempoEvents) {
  OwnedTrack none(Bytes{0x00, 0xFF, 0x2F, 0x00});
  // With no tempo event the default of 500000 microseconds a quarter applies: 480 ticks at 480 to
  // the quarter make 500 ms.
  EXPECT_EQ(SmfTicksToMs(none.t, 480, 480), 500);
  EXPECT_EQ(SmfMsToTicks(none.t, 500, 480), 480);

  // 250000 from tick 480, with a zero tempo and a short one that do not count.
  OwnedTrack changes(Bytes{0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x51, 0x02, 0x01, 0x01,
                           0x83, 0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00});
  // The delta 83 60 is 3 * 128 + 96 = 480. The first 480 ticks last 500 ms at the default tempo,
  // the next 480 last 250 ms at 250000, together 750.
  EXPECT_EQ(SmfTicksToMs(changes.t, 960, 480), 750);
  EXPECT_EQ(SmfMsToTicks(changes.t, 750, 480), 960);
  EXPECT_EQ(SmfTicksToMs(changes.t, 240, 480), 250);
  EXPECT_EQ(SmfMsToTicks(changes.t, 250, 480), 240);
  // A division of 0 gives 0 instead of dividing by it.
  EXPECT_EQ(SmfTicksToMs(changes.t, 960, 0), 0);
}

TEST(SmfSearch, MetaEventsFoundBoundedAndPatched) {
  OwnedTrack t(
      Bytes{0x00, 0x90, 0x3C, 0x40,              // a note
            0x00, 0xFF, 0x58, 0x02, 0x03, 0x02,  // too short for a time signature
            0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0x01,
            0x00, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // after the end: not searched
  std::uint8_t num = 0, power = 0;
  // The power is an exponent of two, so 6 and 3 mean 6/8. The two-byte event before it is passed
  // over rather than ending the search.
  ASSERT_TRUE(SmfGetTimeSignature(t.t, num, power));
  EXPECT_EQ(num, 6);
  EXPECT_EQ(power, 3);
  EXPECT_TRUE(SmfSetTimeSignature(t.t, 5, 2));
  EXPECT_TRUE(SmfSetKeyMode(t.t, 1));
  // The setters patch the bytes in place, and the track keeps its length. Offsets 14 and 15 lie in
  // the four-byte signature, not in the short one at 8; 23 is the second byte of the key
  // signature, after the key itself.
  EXPECT_EQ(t.t.data[14], 5);
  EXPECT_EQ(t.t.data[15], 2);
  EXPECT_EQ(t.t.data[23], 1);
  std::uint32_t pos = 0, tempo = 0, delta = 0;
  std::uint8_t running = 0;
  EXPECT_FALSE(SmfNextTempo(t.t, pos, tempo, delta, running));

  // A numerator of 0, a power of 16 and an event cut off after one of its four bytes each count as
  // no time signature.
  OwnedTrack zero(Bytes{0x00, 0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08});
  EXPECT_FALSE(SmfGetTimeSignature(zero.t, num, power));
  OwnedTrack deep(Bytes{0x00, 0xFF, 0x58, 0x04, 0x04, 0x10, 0x18, 0x08});
  EXPECT_FALSE(SmfGetTimeSignature(deep.t, num, power));
  OwnedTrack cut(Bytes{0x00, 0xFF, 0x58, 0x04, 0x04});
  EXPECT_FALSE(SmfGetTimeSignature(cut.t, num, power));
  EXPECT_FALSE(SmfSetKeyMode(cut.t, 1));
}

TEST(SmfNoteTrack, LastTrackAfterTheFirstWithNotes) {
  const Bytes meta = {0x00, 0xFF, 0x2F, 0x00};
  const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes offOnly = {0x00, 0xFF, 0x2F, 0x00, 0x00, 0x80, 0x3C, 0x40};  // after the end, still counted
  SmfHeader h;
  EXPECT_EQ(SmfFindNoteTrack(h), nullptr);
  // Only track 0 has notes, so the tracks behind it do not displace it.
  ASSERT_EQ(readBytes(h, smfFile(96, {notes, meta, meta})), kSmfOk);
  EXPECT_EQ(SmfFindNoteTrack(h), trackAt(h, 0));
  // Reading into a used header replaces its old list. Tracks 1 and 2 both hold note messages, and
  // the later one is chosen.
  ASSERT_EQ(readBytes(h, smfFile(96, {meta, notes, offOnly, meta})), kSmfOk);
  EXPECT_EQ(SmfFindNoteTrack(h), trackAt(h, 2));
  // No notes anywhere: the last track after the first with channel messages.
  const Bytes wheel = {0x00, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(readBytes(h, smfFile(96, {wheel, wheel, meta})), kSmfOk);
  EXPECT_EQ(SmfFindNoteTrack(h), trackAt(h, 1));
}

TEST(SmfBuffers, TracksListCopiesAndGrowth) {
  SmfHeader h;
  SmfTrack* a = SmfAddTrack(h);
  SmfTrack* b = SmfAddTrack(h);
  EXPECT_EQ(SmfLastTrack(h), b);
  // Adding a track links it but leaves trackCount alone; the count is a separate field.
  EXPECT_EQ(h.trackCount, 0);
  ASSERT_EQ(SmfAllocTrackData(*a, 2), kSmfOk);
  // Only two bytes were allocated, so the third put has to enlarge the buffer while keeping what
  // is there.
  for (std::uint8_t i = 0; i < 5; ++i) ASSERT_EQ(SmfPutByte(*a, a->length, i), kSmfOk);
  EXPECT_GE(a->capacity, 5u);
  // Growth needs a larger size; passing the present capacity is refused.
  EXPECT_EQ(SmfGrowTrackData(*a, a->capacity), kSmfNoMemory);
  ASSERT_EQ(SmfCopyTrackData(*b, *a), kSmfOk);
  EXPECT_EQ(Bytes(b->data, b->data + b->length), (Bytes{0, 1, 2, 3, 4}));
  // A program change takes one data byte, so the 9 is dropped here but written for the controller
  // message after it.
  SmfPutMessage(*b, b->length, MidiMessage{0xC1, 5, 9});
  SmfPutMessage(*b, b->length, MidiMessage{0xB1, 7, 9});
  EXPECT_EQ(Bytes(b->data + 5, b->data + b->length), (Bytes{0xC1, 5, 0xB1, 7, 9}));
  // Empties the list and restores the default division, so a and b must not be used past this
  // point.
  SmfInitHeader(h);
  EXPECT_EQ(h.tracks, nullptr);
  EXPECT_EQ(h.division, 96);
}

}  // namespace
}  // namespace zk::shared
