/*
 * Surrounds a performer with a MIDI port, an owner and a chart view that answer its queries from
 * constants or settable fields and append much of what it sends them to public vectors.
 * PerformerRig wires port and owner to one performer; a test that needs the view passes it to
 * SetView itself. Time stands still until a test moves it, so a run goes: set the clocks, feed
 * input, compare the vectors.
 */
#pragma once
// A recording core, chart view and capture port around the guitar performer.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp::test {

// Equality covers port and time too; tests that care only about the MIDI bytes compare
// CapturePort::Messages() instead.
struct SentMessage {
  MidiShortMsg msg;
  std::int32_t port;
  std::int32_t time;
  friend bool operator==(const SentMessage&, const SentMessage&) = default;
};

// Records every OutputMessage with the port's time.
class CapturePort final : public CMidiPort {
 public:
  CapturePort(bool realTime, bool channelSetup) : CMidiPort(realTime, channelSetup) {}
  ~CapturePort() = default;

  std::int32_t GetCurrentTick() override { return currentTick_; }
  bool OutputMessage(MidiShortMsg m, std::int32_t port) override {
    sent.push_back({m, port, currentMs_});
    return true;
  }
  std::int32_t GetKeyOffset() override { return 0; }
  std::int32_t GetVelocityOffset() override { return velocityOffset; }
  std::int32_t GetTimeOffset() override { return 0; }
  std::int32_t GetTicksPerQuarter() override { return 240; }
  bool IsTrackMuted() override { return false; }
  std::int32_t GetOutputPort() override { return outputPort; }
  // One tick counts as one millisecond, whatever the tempo below says, so tests can add both units
  // directly: a window opening 228 ticks plus 20 ms before tick 960 starts at 712.
  std::int32_t MsToTicks(std::int32_t ms) override { return ms; }
  std::int32_t TicksToMs(std::int32_t ticks) override { return ticks; }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  void GetTempoAt(std::int32_t, std::int32_t& tick, std::int32_t& tempo) override {
    tick = 0;
    tempo = 12000;
  }
  std::int32_t GetTempoBpm() override { return 120; }
  void GetMeter(std::int32_t& n, std::int32_t& d) override { n = 4, d = 4; }
  void TransportStart(std::int32_t) override {}
  void TransportLoop(std::int32_t) override {}
  // Queued notes are dropped, so only messages that go through OutputMessage can appear in sent.
  void QueueNote(const NoteQueueEntry&) override {}
  void PlayUntil(std::int32_t, bool) override {}
  // The millisecond and tick clocks are independent: moving one leaves the other where it was, and
  // only this one stamps sent messages.
  void SetNow(std::int32_t ms) { currentMs_ = ms; }
  void SetTick(std::int32_t tick) { currentTick_ = tick; }

  std::vector<MidiShortMsg> Messages() const {
    std::vector<MidiShortMsg> out;
    for (const auto& s : sent) out.push_back(s.msg);
    return out;
  }

  std::vector<SentMessage> sent;
  std::int32_t velocityOffset = 0;
  std::int32_t outputPort = 2;
};

class RecordingCore final : public PerformerOwner {
 public:
  // params is declared first and receives this before the vectors below are constructed, so no
  // callback that records may arrive until construction is over.
  RecordingCore() : params(CParamRegistry::Instance(), nullptr, this) {}

  bool IsPlaying() override { return playing; }
  void QueueOwnerMessage(std::uint32_t m, std::int32_t tick) override { timed.emplace_back(m, tick); }
  void OnOwnerMessage(std::uint32_t m) override { owner.push_back(m); }
  GuitarParameters* GetParamSet() override { return &params; }
  std::int32_t GetTicksPerQuarter() override { return 240; }
  void ShowChordNotes(ChordNotesRecord n) override { shown.push_back(n); }
  void PutImmediateInput(MidiShortMsg m) override { immediate.push_back(m); }
  void VoiceChordAfter(Chord&, const Chord&) override {}
  bool IsAuditionSource(std::int32_t s) override { return s == auditionSource; }
  bool IsAuditionPatternEmpty() override { return true; }
  void NotifyParamChanged(std::int32_t id) override { changed.push_back(id); }
  bool IsMidiThru() override { return midiThru; }
  std::int32_t GetMidiMode() override { return midiMode; }

  GuitarParameters params;
  bool playing = false;
  bool midiThru = false;
  std::int32_t midiMode = 0;
  std::int32_t auditionSource = 0;
  std::vector<std::pair<std::uint32_t, std::int32_t>> timed;
  std::vector<std::uint32_t> owner;
  std::vector<ChordNotesRecord> shown;
  std::vector<MidiShortMsg> immediate;
  std::vector<std::int32_t> changed;
};

class RecordingView final : public PerformerViewLink {
 public:
  bool FocusFlag() const override { return focus; }
  bool SharpNames() const override { return sharp; }
  void SetBBCursor(std::int16_t m, std::int16_t s) override { cursors.emplace_back(m, s); }
  void ChartEnable(bool on) override { enables.push_back(on); }
  void MidiChord(std::unique_ptr<Chord> c) override {
    // The count covers every delivery, while lastChord owns just the newest chord; the assignment
    // frees the one before.
    ++chords;
    lastChord = std::move(c);
  }
  void AttachPerformers(PerformerPair* p) override { pair = p; }

  bool focus = true, sharp = false;
  std::vector<std::pair<std::int16_t, std::int16_t>> cursors;
  std::vector<bool> enables;
  int chords = 0;
  std::unique_ptr<Chord> lastChord;
  PerformerPair* pair = nullptr;
};

// A performer attached to a capture port and a recording core.
struct PerformerRig {
  explicit PerformerRig(bool realTime = true) : port(realTime, realTime) {
    port.Open(&core, &performer);
    performer.Attach(&port, &core);
  }
  std::vector<OwnerMessage> OwnerMessages() const {
    std::vector<OwnerMessage> out;
    for (std::uint32_t w : core.owner) out.push_back(OwnerMessage::FromPacked(w));
    return out;
  }
  GuitarParameters& params() { return core.params; }
  void Set(std::int32_t id, std::int32_t value) { core.params.SetValue(id, value, false); }

  // Declaration order matters: the performer is destroyed first, while the port and core it was
  // attached to still exist.
  RecordingCore core;
  CapturePort port;
  CRhythmPerformer performer;
};

// Each value is cut to 8 bits but not to 7, so tests can build invalid data bytes such as 200.
inline MidiShortMsg Msg(int s, int d1, int d2) {
  return MidiShortMsg{std::uint8_t(s), std::uint8_t(d1), std::uint8_t(d2)};
}

// Compares text with a file of tests/data; PERFORMER_WRITE_GOLDEN=1 rewrites the file.
inline std::string Golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(ZK_TEST_DATA_DIR) + "/" + name;
  if (const char* w = std::getenv("PERFORMER_WRITE_GOLDEN"); w && std::string(w) == "1") {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // returning. Handing back actual makes the caller's comparison hold during a rewrite.
    std::ofstream(path, std::ios::binary) << actual;
    return actual;
  }
  // Binary mode keeps line endings byte for byte. A file that cannot be opened yields an empty
  // string, which differs from any non-empty actual text.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace zk::accomp::test
