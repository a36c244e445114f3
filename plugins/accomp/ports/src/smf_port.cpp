/*
 * Renders scheduled MIDI output as an in-memory format 1 MIDI file with two tracks. The
 * constructor builds a conductor track and an event track. SetContext rewrites the first with
 * meter, key and tempo, OutputMessage appends channel messages to the second, and WriteTo ends
 * that track and writes both to a stream. The conductor track is also the tempo map for the port's
 * time conversions, so a new context changes those as well.
 */
#include "zk/accomp/ports/smf_port.h"

#include <algorithm>

namespace zk::accomp {

CSmfPort::CSmfPort(std::int32_t division, bool realTimeFlag)
    : CScheduledMidiPort(realTimeFlag, true, kDefaultCapacity, kDefaultStepMs),
      division_(std::clamp(division, 1, 0x7FFF)) {
  SmfInitHeader(header_);
  header_.format = 1;
  header_.trackCount = 2;
  // The clamp to 0x7FFF keeps the top bit clear, since a MIDI file reads a set bit as SMPTE time
  // instead of ticks per quarter.
  header_.division = static_cast<std::uint16_t>(division_);
  conductor_ = SmfAddTrack(header_);
  events_ = SmfAddTrack(header_);
  // On failure ready_ stays false, which makes OutputMessage and WriteTo refuse, while the
  // destructor still frees whatever header_ holds.
  if (!conductor_ || !events_ || SmfAllocTrackData(*conductor_, 4) != kSmfOk ||
      SmfAllocTrackData(*events_, kEventTrackBytes) != kSmfOk)
    return;
  // An end-of-track event at delta 0 keeps the conductor track complete even if SetContext is
  // never called.
  const std::uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
  std::copy(std::begin(end), std::end(end), conductor_->data);
  conductor_->length = 4;
  events_->length = 0;
  // Holds the absolute file tick of the last event written, the base for the next delta.
  events_->spare = 0;
  ready_ = true;
}

CSmfPort::~CSmfPort() { SmfFreeTracks(header_); }

void CSmfPort::SetContext(std::int32_t numerator, std::int32_t denominator, std::int32_t tempoTimes100,
                          std::int32_t keySignature) {
  if (tempoTimes100 <= 0) tempoTimes100 = 12000;
  numerator_ = numerator;
  denominator_ = denominator;
  tempoTimes100_ = tempoTimes100;
  keySignature_ = keySignature;
  if (!ready_) return;
  // The file stores the denominator as a power of two: 8 has bit 3 as its lowest set bit and gives
  // 3.
  int power = 16;
  for (int bit = 0; bit < 16; ++bit) {
    if (denominator & (1 << bit)) {
      power = bit;
      break;
    }
  }
  power = std::clamp(power, 0, 7);
  // 120 beats per minute arrives as 12000 and gives 500000 microseconds; the cap keeps very slow
  // tempos within the event's three bytes.
  const std::int64_t usPerQuarter = std::min<std::int64_t>(MulDiv64(60000000, 100, tempoTimes100), 0xFFFFFF);
  const std::uint8_t bytes[] = {0x00,
                                0xFF,
                                0x58,
                                0x04,
                                std::uint8_t(numerator),
                                std::uint8_t(power),
                                24,
                                8,
                                0x00,
                                0xFF,
                                0x59,
                                0x02,
                                std::uint8_t(keySignature),
                                0,
                                0x00,
                                0xFF,
                                0x51,
                                0x03,
                                std::uint8_t(usPerQuarter >> 16),
                                std::uint8_t(usPerQuarter >> 8),
                                std::uint8_t(usPerQuarter),
                                0x00,
                                0xFF,
                                0x2F,
                                0x00};
  SmfTrack& t = *conductor_;
  t.length = 0;
  for (std::uint8_t b : bytes) {
    if (SmfPutByte(t, t.length, b) != kSmfOk) return;
  }
}

void CSmfPort::SetTrackOffsets(std::uint8_t keyOffset, std::uint8_t velocityOffset, std::int32_t timeOffset) {
  keyOffset_ = keyOffset;
  velocityOffset_ = velocityOffset;
  timeOffset_ = timeOffset;
}

SmfStatus CSmfPort::WriteTo(CUniStream& stream) {
  if (!ready_) return kSmfNoMemory;
  // The end mark goes in once, so a repeated call writes the same track again; from then on
  // OutputMessage refuses messages.
  if (!ended_) {
    SmfTrack& t = *events_;
    const std::uint32_t before = t.length;
    if (SmfPutByte(t, t.length, 0x00) != kSmfOk || SmfPutByte(t, t.length, 0xFF) != kSmfOk ||
        SmfPutByte(t, t.length, 0x2F) != kSmfOk || SmfPutByte(t, t.length, 0x00) != kSmfOk) {
      t.length = before;
      return kSmfNoMemory;
    }
    ended_ = true;
  }
  return SmfWriteStream(header_, stream);
}

std::int32_t CSmfPort::GetCurrentTick() { return MsToTicks(currentMs_); }

bool CSmfPort::OutputMessage(MidiShortMsg message, std::int32_t /*port*/) {
  if (!ready_ || ended_ || message.status >= 0xF0 || message.status < 0x80) return false;
  // Rescales from the port's ticks to the file's: at 240 ticks per quarter and a division of 480,
  // tick 120 becomes 240.
  const std::int64_t t = std::max<std::int64_t>(MulDiv64(currentTick_, division_, GetTicksPerQuarter()), 0);
  // A message before the last one written goes at the same time (delta 0).
  const std::int64_t delta = std::clamp<std::int64_t>(t - events_->spare, 0, 0x0FFFFFFF);
  SmfTrack& tr = *events_;
  const std::uint32_t before = tr.length;
  if (SmfPutVarLen(tr, tr.length, static_cast<std::uint32_t>(delta)) != kSmfOk ||
      SmfPutMessage(tr, tr.length, message) != kSmfOk) {
    // Drops a delta that was written without its whole message, which would garble everything
    // after it.
    tr.length = before;
    return false;
  }
  // Adding the clamped delta keeps this equal to the sum of deltas in the track: after 480, a
  // message for 470 leaves it at 480.
  events_->spare += static_cast<std::uint32_t>(delta);
  return true;
}

// The offset counts 384ths of a quarter note: 96 at a division of 480 gives 120 ticks.
std::int32_t CSmfPort::GetTimeOffset() { return port_host::ClampToInt32(MulDiv64(timeOffset_, division_, 384)); }

std::int32_t CSmfPort::MsToTicks(std::int32_t ms) {
  return ready_ ? SmfMsToTicks(*conductor_, ms, static_cast<std::uint16_t>(division_)) : 0;
}

std::int32_t CSmfPort::TicksToMs(std::int32_t ticks) {
  return ready_ ? SmfTicksToMs(*conductor_, ticks, static_cast<std::uint16_t>(division_)) : 0;
}

void CSmfPort::GetTempoAt(std::int32_t, std::int32_t& tick, std::int32_t& tempoTimes100) {
  tick = 0;
  tempoTimes100 = tempoTimes100_;
}

void CSmfPort::GetMeter(std::int32_t& numerator, std::int32_t& denominator) {
  numerator = numerator_;
  denominator = denominator_;
}

}  // namespace zk::accomp
