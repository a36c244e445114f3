/*
 * Checks short MIDI messages on their way to and from sequencer events and through a Standard MIDI
 * File, along with the scaled division helper. The file test builds a track in memory, writes it
 * to a byte array, reads that back and parses the messages in order.
 */
#include "zk/accomp/core/smf.h"

#include <gtest/gtest.h>

#include "zk/accomp/core/streams.h"

namespace zk::accomp {
namespace {

TEST(AccompSmf, ToMfxEventClearsPortReleaseAndDuration) {
  mfx::MfxEvent e;
  e.time = 77;
  e.port = 3;
  e.data1 = 9;
  e.data2 = 9;
  e.channel = 7;
  // The fields start out non-zero to show that an unconverted message still clears them and sets
  // the kind to -1, while the time is kept.
  MidiShortMsg{0xC0, 5, 0}.ToMfxEvent(e);  // program change: not converted
  EXPECT_EQ(e.kind, -1);
  EXPECT_EQ(e.port, 0);
  EXPECT_EQ(e.channel, 0);
  EXPECT_EQ(e.data1, 0);
  EXPECT_EQ(e.data2, 0);
  EXPECT_EQ(e.time, 77);

  e.releaseVelocity = 44;
  e.duration = 120;
  e.port = 2;
  // Status 0x85 is a note-off on channel 5. It becomes a note event, but its velocity of 64 is not
  // carried into the release velocity.
  MidiShortMsg{0x85, 60, 64}.ToMfxEvent(e);
  EXPECT_EQ(e.kind, mfx::MfxNote);
  EXPECT_EQ(e.channel, 5);
  EXPECT_EQ(e.port, 0);
  EXPECT_EQ(e.releaseVelocity, 0);
  EXPECT_EQ(e.duration, 0);
  EXPECT_EQ(e.data1, 60);
}

TEST(AccompSmf, FromMfxEventRoundTripsChannelMessages) {
  mfx::MfxEvent e;
  e.kind = mfx::MfxController;
  e.channel = 9;
  e.data1 = 7;
  e.data2 = 100;
  MidiShortMsg m;
  ASSERT_TRUE(m.FromMfxEvent(e));
  // The controller status 0xB0 combined with channel 9 gives 0xB9.
  EXPECT_EQ(m, (MidiShortMsg{0xB9, 7, 100}));
  e.kind = 42;
  EXPECT_FALSE(m.FromMfxEvent(e));
}

TEST(AccompSmf, MulDiv64TruncatesWithoutOverflow) {
  // The product is 6000000000, which does not fit in 32 bits, although the quotient does.
  EXPECT_EQ(MulDiv64(2000000000, 3, 4), 1500000000);
  EXPECT_EQ(MulDiv64(-7, 1, 2), -3);
  std::int64_t r = 0;
  EXPECT_EQ(MulDiv64(-7, 1, 2, r), -3);
  // Truncation is toward zero and the remainder keeps the sign of the product: -3 * 2 + -1 is -7.
  EXPECT_EQ(r, -1);
  EXPECT_EQ(MulDiv64(960, 480, 240, r), 1920);
  EXPECT_EQ(r, 0);
  // 1000 * 7 is 7000, and 29 * 240 is 6960, which leaves 40.
  EXPECT_EQ(MulDiv64(1000, 7, 240, r), 29);
  EXPECT_EQ(r, 40);
  // A zero divisor gives 0 instead of a division fault.
  EXPECT_EQ(MulDiv64(5, 5, 0, r), 0);
}

TEST(AccompSmf, ShortMessagesWriteAndParseThroughTheSharedLibrary) {
  SmfHeader h;
  SmfInitHeader(h);
  h.division = 240;
  SmfTrack* t = SmfAddTrack(h);
  ASSERT_NE(t, nullptr);
  h.trackCount = 1;
  // The statuses all differ, so no message relies on running status. A program change has one data
  // byte in the file, so its second must come back as 0 to compare equal.
  const MidiShortMsg msgs[] = {{0x91, 60, 100}, {0xC1, 12, 0}, {0xE1, 0, 64}, {0x81, 60, 0}};
  for (const auto& m : msgs) {
    ASSERT_EQ(SmfPutVarLen(*t, t->length, 10), kSmfOk);
    ASSERT_EQ(SmfPutMessage(*t, t->length, m), kSmfOk);
  }
  // A delta time of zero followed by the end-of-track event, which the file format requires at the
  // end of a track.
  for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) ASSERT_EQ(SmfPutByte(*t, t->length, b), kSmfOk);

  std::vector<std::uint8_t> bytes;
  ByteArrayStream out(bytes);
  ASSERT_EQ(SmfWriteStream(h, out), kSmfOk);
  SmfHeader back;
  ByteArrayStream in(bytes);
  ASSERT_EQ(SmfReadStream(back, in), kSmfOk);
  ASSERT_NE(back.tracks, nullptr);

  std::uint32_t pos = 0;
  std::uint8_t running = 0;
  for (const auto& want : msgs) {
    // Both calls move pos forward, so the delta time must be read before its event, and 10 is the
    // delta written ahead of each message.
    EXPECT_EQ(SmfReadVarLen(back.tracks->bytes(), pos), 10u);
    MidiShortMsg got;
    ASSERT_TRUE(SmfParseEvent(back.tracks->bytes(), pos, got, running));
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace zk::accomp
