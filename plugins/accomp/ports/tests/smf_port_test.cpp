/*
 * Checks how CSmfPort turns a song's context and the messages played into it into the bytes of a
 * MIDI file. SetContext fills the conductor track with meter, key and tempo, messages given to
 * OutputMessage land in the event track with delta times, and WriteTo puts both into a stream. The
 * tests compare raw bytes, so the order of events counts as much as their values. Each test makes
 * its own ports and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <vector>

#include "port_fakes.h"
#include "zk/accomp/ports/smf_port.h"

namespace zk::accomp {
namespace {

using namespace test;
using Bytes = std::vector<std::uint8_t>;

// Copies the bytes, so a result compares by value and is unaffected by later writes to the track.
// The track must not be null.
Bytes BytesOf(const SmfTrack* t) {
  auto b = t->bytes();
  return Bytes(b.begin(), b.end());
}

TEST(SmfPort, ConductorTrackFromTheContext) {
  // The tempo is in hundredths of a beat per minute, and tempoBytes holds microseconds per
  // quarter, high byte first: 6,000,000,000 / 9000 = 666666 = 0x0A2C2A. The second meter byte is
  // the denominator's power of two, 3 for 8, and key -2 becomes the signed byte 0xFE.
  struct Case {
    std::int32_t num, den, tempo, key;
    Bytes meter, keySig, tempoBytes;
  };
  const Case cases[] = {
      {3, 8, 9000, -2, {3, 3}, {0xFE, 0}, {0x0A, 0x2C, 0x2A}},
      {4, 4, 12000, 0, {4, 2}, {0, 0}, {0x07, 0xA1, 0x20}},
      // A tempo of 0 or less would divide by zero: 120 beats per minute.
      {4, 4, 0, 0, {4, 2}, {0, 0}, {0x07, 0xA1, 0x20}},
      {4, 4, -5, 0, {4, 2}, {0, 0}, {0x07, 0xA1, 0x20}},
      // A tempo slower than 24 bits can say is held at the longest quarter.
      {4, 4, 1, 0, {4, 2}, {0, 0}, {0xFF, 0xFF, 0xFF}},
      // The power of the denominator stays within 0..7.
      {2, 0, 12000, 0, {2, 7}, {0, 0}, {0x07, 0xA1, 0x20}},
      {2, 512, 12000, 0, {2, 7}, {0, 0}, {0x07, 0xA1, 0x20}},
      {2, 3, 12000, 0, {2, 0}, {0, 0}, {0x07, 0xA1, 0x20}},
  };
  for (const Case& c : cases) {
    CSmfPort port;
    ASSERT_TRUE(port.Ready());
    // SetContext has to replace this empty track, not append to it: the bytes wanted below start
    // with the meter event.
    EXPECT_EQ(BytesOf(port.ConductorTrack()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
    port.SetContext(c.num, c.den, c.tempo, c.key);
    const Bytes want = {0x00,
                        0xFF,
                        0x58,
                        0x04,
                        c.meter[0],
                        c.meter[1],
                        0x18,
                        0x08,
                        0x00,
                        0xFF,
                        0x59,
                        0x02,
                        c.keySig[0],
                        c.keySig[1],
                        0x00,
                        0xFF,
                        0x51,
                        0x03,
                        c.tempoBytes[0],
                        c.tempoBytes[1],
                        c.tempoBytes[2],
                        0x00,
                        0xFF,
                        0x2F,
                        0x00};
    EXPECT_EQ(BytesOf(port.ConductorTrack()), want) << c.num << "/" << c.den << " at " << c.tempo;
  }
  CSmfPort port;
  port.SetContext(3, 8, 9000, -2);
  // The tick starts at -1, so reading 0 below proves that GetTempoAt wrote it.
  std::int32_t num = 0, den = 0, tick = -1, tempo = 0;
  port.GetMeter(num, den);
  port.GetTempoAt(0, tick, tempo);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(den, 8);
  EXPECT_EQ(tick, 0);
  EXPECT_EQ(tempo, 9000);
  EXPECT_EQ(port.GetTempoBpm(), 90);
  EXPECT_TRUE(port.SendsChannelSetup());
  EXPECT_FALSE(port.IsRealTime());
}

TEST(SmfPort, UnplayedPortWritesOnlyEndOfTrackAndOnlyOnce) {
  CSmfPort port;
  port.SetContext(4, 4, 12000, 0);
  Bytes file;
  ByteArrayStream s(file);
  ASSERT_EQ(port.WriteTo(s), kSmfOk);
  EXPECT_EQ(BytesOf(port.EventTrack()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
  ASSERT_EQ(port.WriteTo(s), kSmfOk);
  EXPECT_EQ(BytesOf(port.EventTrack()), (Bytes{0x00, 0xFF, 0x2F, 0x00}));

  SmfHeader h;
  // Both writes went to one stream, so the first half is a whole file only if the second write
  // added nothing to the tracks.
  std::vector<std::uint8_t> copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  ByteArrayStream in(copy);
  ASSERT_EQ(SmfReadStream(h, in), kSmfOk);
  EXPECT_EQ(h.format, 1);
  EXPECT_EQ(h.trackCount, 2);
  EXPECT_EQ(h.division, 240);
}

// The performer plays into the port: entries fall due through PlayUntil and are echoed out.
TEST(SmfPort, PlayedMessagesGetDeltaTimesAndSystemMessagesStayOut) {
  CSmfPort port;
  port.SetContext(4, 4, 12000, 0);
  RecordingClient client;
  client.onInput = [&](MidiShortMsg m, std::int32_t) { port.OutputMessage(m, 0); };
  port.Open(nullptr, &client);
  port.TransportStart(0);
  port.QueueNote({PackShortMsg(Msg(0xC0, 5, 0)), 480, kNever});
  port.QueueNote({PackShortMsg(Msg(0xB0, 7, 100)), 480, kNever});
  // The two system messages must not move the time of the last written event: the note at 600 gets
  // 600 - 480 = 120 (0x78), not 100 counted from tick 500.
  port.QueueNote({PackShortMsg(Msg(0xF8, 0, 0)), 490, kNever});
  port.QueueNote({PackShortMsg(Msg(0xF0, 1, 2)), 500, kNever});
  port.QueueNote({PackShortMsg(Msg(0x90, 60, 100)), 600, 720});
  port.PlayUntil(1000, true);
  EXPECT_EQ(port.CurrentTick(), 1000);
  // 480 = 0x83 0x60.
  EXPECT_EQ(BytesOf(port.EventTrack()),
            (Bytes{0x83, 0x60, 0xC0, 5, 0x00, 0xB0, 7, 100, 0x78, 0x90, 60, 100, 0x78, 0x80, 60, 100}));

  // A message before the last one written goes at the same time.
  port.TransportStart(100);
  EXPECT_TRUE(port.OutputMessage(Msg(0xB0, 1, 1), 0));
  // The delta still counts from tick 720, the note's release, so 730 gives 10 (0x0A); counted from
  // 100 it would be 630.
  port.TransportStart(730);
  EXPECT_TRUE(port.OutputMessage(Msg(0xB0, 1, 2), 0));
  const Bytes all = BytesOf(port.EventTrack());
  EXPECT_EQ(Bytes(all.end() - 8, all.end()), (Bytes{0x00, 0xB0, 1, 1, 0x0A, 0xB0, 1, 2}));
  // The client is declared after the port and is destroyed first, so the port is closed while its
  // client still exists.
  port.Close();
}

TEST(SmfPort, OffsetsAndTimeAnswers) {
  CSmfPort port(480);
  port.SetContext(4, 4, 12000, 0);
  port.SetTrackOffsets(0xFE, 5, 192);
  EXPECT_EQ(port.GetKeyOffset(), 0xFE);
  EXPECT_EQ(port.GetVelocityOffset(), 5);
  EXPECT_EQ(port.GetTimeOffset(), 240);  // 192 * 480 / 384
  EXPECT_EQ(port.GetTicksPerQuarter(), 480);
  // At 120 beats per minute a quarter of 480 ticks lasts 500 ms, so 1000 ms below is two quarters.
  EXPECT_EQ(port.TicksToMs(480), 500);
  EXPECT_EQ(port.MsToTicks(1000), 960);
  EXPECT_FALSE(port.IsTrackMuted());
  EXPECT_EQ(port.GetOutputPort(), 0);
  EXPECT_EQ(port.TempoCount(), 1);
}

}  // namespace
}  // namespace zk::accomp
