/*
 * Pins the 17-byte form of an event, written by toBytes and read back by readMfxEvent, and the
 * byte positions in a live input record. Time, port, channel and kind come first; what the bytes
 * from offset 10 on mean depends on the kind.
 */
#include <gtest/gtest.h>

#include "zk/mfx/mfx.h"

using namespace zk::mfx;

TEST(MfxEvent, SerialisedLayoutPerKind) {
  MfxEvent note;
  note.time = 0x01020304;
  note.port = 2;
  note.channel = 9;
  note.kind = MfxNote;
  note.data1 = 60;
  note.data2 = 100;
  note.releaseVelocity = 64;
  note.duration = 480;
  // Numbers are little-endian: the duration 480 is 0x1E0, so E0 01 00 00 from offset 13.
  const MfxEventBytes noteBytes = {0x04, 0x03, 0x02, 0x01, 2, 9, 0, 0, 0, 0, 60, 100, 64, 0xE0, 0x01, 0, 0};
  EXPECT_EQ(toBytes(note), noteBytes);
  EXPECT_EQ(readMfxEvent(noteBytes.data()), note);

  MfxEvent patch;
  patch.kind = MfxProgramChange;
  patch.data1 = 5;  // patch
  patch.data2 = 1;  // bank-select method
  patch.bank = -2;
  // The bank is a signed 16-bit value at offset 12: -2 is stored as FE FF.
  const MfxEventBytes patchBytes = {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 5, 1, 0xFE, 0xFF, 0, 0, 0};
  EXPECT_EQ(toBytes(patch), patchBytes);
  EXPECT_EQ(readMfxEvent(patchBytes.data()), patch);

  MfxEvent wheel;
  wheel.time = -1;
  wheel.kind = MfxPitchWheel;
  wheel.wheel = -8192;
  // The wheel takes both data bytes: -8192 is 0xE000, stored as 00 E0.
  const MfxEventBytes wheelBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 5, 0, 0, 0, 0x00, 0xE0, 0, 0, 0, 0, 0};
  EXPECT_EQ(toBytes(wheel), wheelBytes);
  EXPECT_EQ(readMfxEvent(wheelBytes.data()), wheel);

  // A controller uses only the two data bytes; bytes behind them read back as zero fields.
  MfxEventBytes ctrlBytes = {0, 0, 0, 0, 0, 15, 2, 0, 0, 0, 7, 127, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  MfxEvent ctrl = readMfxEvent(ctrlBytes.data());
  EXPECT_EQ(ctrl.kind, MfxController);
  EXPECT_EQ(ctrl.channel, 15);
  EXPECT_EQ(ctrl.data1, 7);
  EXPECT_EQ(ctrl.data2, 127);
  EXPECT_EQ(ctrl.duration, 0);
}

TEST(MfxInputRecord, NamedBytes) {
  MfxInputRecord r;
  r.bytes = {1, 2, 3, 4, 0x90, 60, 100, 8};
  EXPECT_EQ(r.status(), 0x90);
  EXPECT_EQ(r.data1(), 60);
  EXPECT_EQ(r.data2(), 100);
  // Setting the status must leave the bytes around it alone.
  r.setStatus(0x80);
  EXPECT_EQ(r.bytes[4], 0x80);
  EXPECT_EQ(r.bytes[7], 8);
}
