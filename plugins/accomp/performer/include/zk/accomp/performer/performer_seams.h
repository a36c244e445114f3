#pragma once
// What the guitar performer reaches outside itself: the core (as its port's owner and for the
// services below), the chart view, and the four-byte messages it hands to the core for the
// keyboard and string displays.
#include <array>
#include <cstdint>
#include <memory>

#include "zk/accomp/core/meter.h"
#include "zk/accomp/ports/midi_port.h"
#include "zk/accomp/voicing/note_name.h"
#include "zk/accomp/core/audition_source.h"

namespace zk::accomp {

class Chord;
class GuitarParameters;
class PerformerPair;

// A voicing as shown on the keyboard display: notes high to low, root and bass.
struct ChordNotesRecord {
  std::int16_t count = 0;
  std::array<std::int16_t, 7> notes{-1, -1, -1, -1, -1, -1, -1};
  NoteName root{};
  NoteName bass{};
  friend bool operator==(const ChordNotesRecord& a, const ChordNotesRecord& b) {
    return a.count == b.count && a.notes == b.notes && a.root.IsEqual(b.root) && a.bass.IsEqual(b.bass);
  }
};

// The core's services that the performer calls. The core implements it; it is also the owner of
// the performer's port (IsPlaying and the owner messages come from there).
class PerformerOwner : public CMidiPortOwner {
 public:
  // The parameter set every performer read and write goes through; null before connect.
  virtual GuitarParameters* GetParamSet() = 0;
  // The host-queue port's ticks per quarter (240 without a host).
  virtual std::int32_t GetTicksPerQuarter() = 0;
  // For the frame window's keyboard display (nothing without a frame window); the core gets its own copy.
  virtual void ShowChordNotes(ChordNotesRecord notes) = 0;
  // Into the real-time port's message ring; it comes back through the first performer's input.
  virtual void PutImmediateInput(MidiShortMsg message) = 0;
  // Voices the chord around the melodic position of the previous one.
  virtual void VoiceChordAfter(Chord& chord, const Chord& previous) = 0;
  // 0 the song's chart, 1 the library pattern, 2 the Pattern Properties pattern.
  virtual bool IsAuditionSource(std::int32_t source) = 0;
  // The note list of the audition pattern is empty.
  virtual bool IsAuditionPatternEmpty() = 0;
  virtual void NotifyParamChanged(std::int32_t id) = 0;
  // The frame's MIDI keyboard bar: thru switch and chord-input mode (false / 0 without a frame).
  virtual bool IsMidiThru() = 0;
  virtual std::int32_t GetMidiMode() = 0;

 protected:
  ~PerformerOwner() = default;
};

// The chart view as the performer sees it. The view implements the notifications with queued
// events; the flags are read from other threads.
class PerformerViewLink {
 public:
  // The chart (not the chord bank bar) had the user's attention last.
  virtual bool FocusFlag() const = 0;
  // Roots are spelled with sharps.
  virtual bool SharpNames() const = 0;
  virtual void SetBBCursor(std::int16_t measure, std::int16_t slot) = 0;
  virtual void ChartEnable(bool enabled) = 0;
  // A chord taken from MIDI input; the view takes it over (posted to the view's thread).
  virtual void MidiChord(std::unique_ptr<Chord> chord) = 0;
  virtual void AttachPerformers(PerformerPair* pair) = 0;

 protected:
  ~PerformerViewLink() = default;
};

// Four bytes for the core: kind, then three bytes of content. Packed low byte first.
struct OwnerMessage {
  enum Kind : std::uint8_t { kInputNote = 1, kZoneNote = 2, kOutputNote = 3, kDisplayEvent = 4, kChartPos = 5 };

  std::array<std::uint8_t, 4> bytes{};

  void Set(std::uint8_t kind, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) { bytes = {kind, b1, b2, b3}; }
  // measure * 32 + slot in 24 bits, low byte first.
  void SetChartPos(std::uint8_t kind, ChartPos pos);
  // Kind 4: target (bit 7 when switched on), velocity limited to 127 (bit 7 unless clearOn),
  // position (15 with all) and index, each limited to 5, as high and low nibble.
  void SetDisplayEvent(std::int32_t target, bool on, std::int32_t velocity, bool clearOn, std::int32_t index,
                       std::int32_t position, bool all);
  std::uint32_t Packed() const {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
  }
  static OwnerMessage FromPacked(std::uint32_t w) {
    OwnerMessage m;
    m.bytes = {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16), std::uint8_t(w >> 24)};
    return m;
  }
};

}  // namespace zk::accomp
