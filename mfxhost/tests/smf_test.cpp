/*
 * Builds Standard MIDI Files byte by byte in memory and feeds them to readSmf, so each length,
 * delta time and status byte is visible in the test. header and addTrack write the chunks that the
 * tests share. The first test also passes the parsed file through writeSmf and back, the second
 * wraps a song in a RIFF container, and the last expects a refusal with an error text and no
 * tracks left behind.
 */
#include <gtest/gtest.h>

#include "zk/mfxhost/smf.h"

using namespace zk;
using namespace zk::mfxhost;

namespace {

// The length field is 6 because the three 16-bit fields that follow it make up the chunk's whole
// body.
Bytes header(std::uint16_t format, std::uint16_t ntrks, std::uint16_t division) {
  Bytes b;
  put_text(b, "MThd");
  put_u32be(b, 6);
  put_u16be(b, format);
  put_u16be(b, ntrks);
  put_u16be(b, division);
  return b;
}

// The chunk length is taken from the body, so a body that is cut short still has a truthful length
// and the reader fails on the events inside it, not on the chunk.
void addTrack(Bytes& b, const Bytes& body) {
  put_text(b, "MTrk");
  put_u32be(b, static_cast<std::uint32_t>(body.size()));
  put_bytes(b, body);
}

}  // namespace

TEST(Smf, ReadsRunningStatusMetaAndSysex) {
  Bytes f = header(1, 2, 96);
  // The tempo bytes 07 A1 20 make 500000 microseconds per quarter note. The end of track comes
  // 0x10 = 16 ticks after the name, which is where endTick gets its 16.
  addTrack(f, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
               0x00, 0xFF, 0x03, 0x02, 'H', 'i', 0x10, 0xFF, 0x2F, 0x00});
  addTrack(
      f,
      {0x00, 0x90, 60,   100,  0x60, 60,   0,                         // running status note-on velocity 0
       0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x81, 0x00, 0xC1, 5,       // delta 128
       0x00, 0xE1, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x99, 0x99});  // trailing bytes after end of track are ignored
  SmfFile smf;
  std::string err;
  ASSERT_TRUE(readSmf(f, smf, err)) << err;
  EXPECT_EQ(smf.division, 96);
  ASSERT_EQ(smf.tracks.size(), 2u);
  EXPECT_EQ(smf.tracks[0].endTick, 16u);
  const auto& t = smf.tracks[1].events;
  // Two note messages, a sysex, a program change and a pitch bend. The end-of-track meta is not
  // stored as an event.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].tick, 96u);
  EXPECT_EQ(t[1].status, 0x90);
  EXPECT_EQ(t[1].data2, 0);
  EXPECT_EQ(t[2].status, 0xF0);
  // The payload is 7E 01 F7: the closing F7 counts, the length byte does not.
  EXPECT_EQ(smf.tracks[1].payload(t[2]).size(), 3u);
  // A delta time carries seven bits per byte, so 81 00 is 1 * 128 + 0 = 128, added to the 96 ticks
  // already reached.
  EXPECT_EQ(t[3].tick, 96u + 128u);
  EXPECT_EQ(t[3].status, 0xC1);
  EXPECT_EQ(t[4].data2, 0x40);

  // Writing and reading again keeps every event.
  Bytes out;
  writeSmf(smf, out);
  SmfFile again;
  ASSERT_TRUE(readSmf(out, again, err)) << err;
  ASSERT_EQ(again.tracks.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(again.tracks[i].events.size(), smf.tracks[i].events.size());
    for (std::size_t k = 0; k < smf.tracks[i].events.size(); ++k) {
      const auto& a = smf.tracks[i].events[k];
      const auto& b = again.tracks[i].events[k];
      EXPECT_EQ(a.tick, b.tick);
      EXPECT_EQ(a.status, b.status);
      EXPECT_EQ(a.data1, b.data1);
      EXPECT_EQ(a.data2, b.data2);
      auto pa = smf.tracks[i].payload(a), pb = again.tracks[i].payload(b);
      // The four-iterator form of std::equal also compares lengths, so a payload cut short fails
      // here instead of being read past its end.
      EXPECT_TRUE(std::equal(pa.begin(), pa.end(), pb.begin(), pb.end()));
    }
  }
  // The second output is compared with the first, not with f: f ends in two stray bytes that
  // reading drops, so its bytes cannot come back.
  Bytes out2;
  writeSmf(again, out2);
  EXPECT_EQ(out, out2);
}

// A RIFF MIDI file is read by its content: the Standard MIDI File in its data chunk.
TEST(Smf, ReadsTheFileInsideARiffMidiFile) {
  Bytes song = header(0, 1, 96);
  addTrack(song, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
  // The RIFF size counts the form name and the chunks but not the 8 bytes before them: 4 + 12 + 42
  // = 58 with the song, 16 without it.
  auto riff = [&](const char* form, bool withData) {
    Bytes inner;
    put_text(inner, form);
    put_text(inner, "junk");
    // The size says 3 while 4 bytes follow, since RIFF pads chunks to an even length without
    // counting the pad. A reader that skips just 3 would look for "data" one byte too early.
    put_u32le(inner, 3);
    put_bytes(inner, Bytes{1, 2, 3, 0});  // odd size, padded
    if (withData) {
      put_text(inner, "data");
      put_u32le(inner, static_cast<std::uint32_t>(song.size()));
      put_bytes(inner, song);
    }
    Bytes b;
    put_text(b, "RIFF");
    put_u32le(b, static_cast<std::uint32_t>(inner.size()));
    put_bytes(b, inner);
    return b;
  };
  SmfFile smf;
  std::string err;
  ASSERT_TRUE(readSmf(riff("RMID", true), smf, err)) << err;
  ASSERT_EQ(smf.tracks.size(), 1u);
  EXPECT_EQ(smf.tracks[0].events.size(), 2u);
  EXPECT_FALSE(readSmf(riff("RMID", false), smf, err));
  EXPECT_EQ(err, "The RIFF MIDI file holds no MIDI data.");
  // The data chunk is present here, so it is the form name alone that makes the reader refuse.
  EXPECT_FALSE(readSmf(riff("WAVE", true), smf, err));
}

TEST(Smf, RefusesHostileFiles) {
  struct Case {
    const char* name;
    Bytes data;
  };
  auto with = [](Bytes h, const Bytes& body) {
    addTrack(h, body);
    return h;
  };
  // Each delta is the largest that four bytes can hold, 268435455. Eight of them add up to
  // 2147483640, just within a signed 32-bit tick; the ninth goes past it.
  Bytes overflow;
  for (int i = 0; i < 9; ++i) put_bytes(overflow, Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1});
  Bytes longChunk = header(0, 1, 96);
  put_text(longChunk, "MTrk");
  // No body follows this length. Added in 32 bits to the body's offset, 22, it would wrap round to
  // 6 and seem to fit.
  put_u32be(longChunk, 0xFFFFFFF0u);
  // Most cases have one defect in an otherwise plain file. For example, the sysex length 81 00
  // announces 128 bytes where one follows, and 0xE728 has the top bit set, which marks a division
  // in SMPTE frames instead of ticks per quarter.
  const Case cases[] = {
      {"empty", {}},
      {"not midi", {'R', 'I', 'F', 'F', 0, 0, 0, 0}},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}},
      {"format 2", with(header(2, 1, 96), {0x00, 0xFF, 0x2F, 0x00})},
      {"smpte division", with(header(0, 1, 0xE728), {0x00, 0xFF, 0x2F, 0x00})},
      {"zero division", with(header(0, 1, 0), {0x00, 0xFF, 0x2F, 0x00})},
      {"format 0 with two tracks", with(header(0, 2, 96), {0x00, 0xFF, 0x2F, 0x00})},
      {"missing track", with(header(1, 2, 96), {0x00, 0xFF, 0x2F, 0x00})},
      {"chunk past end", longChunk},
      {"data byte first", with(header(0, 1, 96), {0x00, 0x40, 0x40})},
      {"truncated note", with(header(0, 1, 96), {0x00, 0x90, 0x40})},
      {"data above 127", with(header(0, 1, 96), {0x00, 0x90, 0x40, 0x90})},
      {"endless delta", with(header(0, 1, 96), {0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {"meta too long", with(header(0, 1, 96), {0x00, 0xFF, 0x01, 0x7F, 'a'})},
      {"sysex too long", with(header(0, 1, 96), {0x00, 0xF0, 0x81, 0x00, 0x01})},
      {"system common", with(header(0, 1, 96), {0x00, 0xF2, 0x00, 0x00})},
      {"time overflow", with(header(0, 1, 96), overflow)},
  };
  for (const Case& c : cases) {
    SmfFile smf;
    std::string err;
    EXPECT_FALSE(readSmf(c.data, smf, err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
    EXPECT_TRUE(smf.tracks.empty()) << c.name;
  }
}
