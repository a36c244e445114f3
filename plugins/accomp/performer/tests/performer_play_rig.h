#pragma once
// A pair of guitar performers playing a chart on two quiet ports: nothing on the playing path
// allocates (messages are counted, not kept), so allocation counts and timings see only the
// performers. Keys are recorded as the input stage records them.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/performer/rhythm_performer.h"

namespace zk::accomp::test {

// 120 bpm at 480 per quarter; counts note-ons and note-offs per channel and key.
class QuietPort final : public CMidiPort {
 public:
  QuietPort(bool realTime, bool channelSetup) : CMidiPort(realTime, channelSetup) {}
  std::int32_t GetCurrentTick() override { return currentTick_; }
  bool OutputMessage(MidiShortMsg m, std::int32_t) override {
    messages.fetch_add(1, std::memory_order_relaxed);
    const int type = m.status & 0xF0, c = m.status & 0x0F;
    if (type == 0x90 && m.data2 != 0) ++sounding[std::size_t(c)][m.data1];
    if (type == 0x80 || (type == 0x90 && m.data2 == 0)) --sounding[std::size_t(c)][m.data1];
    return true;
  }
  std::int32_t GetKeyOffset() override { return 0; }
  std::int32_t GetVelocityOffset() override { return 0; }
  std::int32_t GetTimeOffset() override { return 0; }
  std::int32_t GetTicksPerQuarter() override { return 480; }
  bool IsTrackMuted() override { return false; }
  std::int32_t GetOutputPort() override { return 0; }
  std::int32_t MsToTicks(std::int32_t ms) override { return std::int32_t(std::int64_t(ms) * 480 / 500); }
  std::int32_t TicksToMs(std::int32_t t) override { return std::int32_t(std::int64_t(t) * 500 / 480); }
  std::int32_t TempoIndexAt(std::int32_t) override { return 0; }
  std::int32_t TempoCount() override { return 1; }
  void GetTempoAt(std::int32_t, std::int32_t& t, std::int32_t& tempo) override {
    t = 0;
    tempo = 12000;
  }
  std::int32_t GetTempoBpm() override { return 120; }
  void GetMeter(std::int32_t& n, std::int32_t& d) override { n = 4, d = 4; }
  void TransportStart(std::int32_t) override {}
  void TransportLoop(std::int32_t) override {}
  void QueueNote(const NoteQueueEntry&) override {}
  void PlayUntil(std::int32_t, bool) override {}
  // The clock at a song position.
  void At(std::int32_t ms) {
    currentMs_.store(ms, std::memory_order_relaxed);
    currentTick_.store(MsToTicks(ms), std::memory_order_relaxed);
  }
  // Keys whose note-ons outnumber their note-offs.
  int Hanging() const {
    int n = 0;
    for (const auto& channel : sounding)
      for (int v : channel) n += v > 0 ? v : 0;
    return n;
  }

  std::atomic<std::int64_t> messages{0};
  std::array<std::array<int, 128>, 16> sounding{};
};

// The core as the performers' owner: a fixed ring for the audition commands, nothing kept.
class QuietCore final : public PerformerOwner {
 public:
  QuietCore() : params(CParamRegistry::Instance(), nullptr, this) {}
  bool IsPlaying() override { return playing.load(); }
  void QueueOwnerMessage(std::uint32_t, std::int32_t) override {}
  void OnOwnerMessage(std::uint32_t) override {}
  GuitarParameters* GetParamSet() override { return &params; }
  std::int32_t GetTicksPerQuarter() override { return 480; }
  void ShowChordNotes(ChordNotesRecord) override {}
  void PutImmediateInput(MidiShortMsg m) override {
    std::lock_guard l(ringMutex);
    if (ringCount < ring.size()) ring[(ringFirst + ringCount++) % ring.size()] = m;
    queued.store(ringCount, std::memory_order_release);
  }
  // The ring's consumer: the first performer's thread. An empty ring costs one load, as the
  // real-time port's lock-free ring does.
  void DrainInto(CRhythmPerformer& p) {
    while (queued.load(std::memory_order_acquire) != 0) {
      MidiShortMsg m;
      {
        std::lock_guard l(ringMutex);
        if (ringCount == 0) return;
        m = ring[ringFirst];
        ringFirst = (ringFirst + 1) % ring.size();
        queued.store(--ringCount, std::memory_order_release);
      }
      p.OnMidiInput(m, 0);
    }
  }
  void VoiceChordAfter(Chord&, const Chord&) override {}
  bool IsAuditionSource(std::int32_t s) override { return s == 0; }
  bool IsAuditionPatternEmpty() override { return true; }
  void NotifyParamChanged(std::int32_t id) override {
    if (pair) pair->OnParamChanged(id);
  }
  bool IsMidiThru() override { return false; }
  std::int32_t GetMidiMode() override { return 0; }

  GuitarParameters params;
  PerformerPair* pair = nullptr;
  std::atomic<bool> playing{false};
  std::mutex ringMutex;
  std::array<MidiShortMsg, 256> ring{};
  std::size_t ringFirst = 0, ringCount = 0;
  std::atomic<std::size_t> queued{0};
};

// A six-string voicing (1st string first) as a chart chord carries it.
inline Chord VoicedChord(int letter, std::array<std::int16_t, 6> notes) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  ChordVoicer& v = c.voicer;
  v.firstRun = 0;
  v.voiceCount = 6;
  for (std::size_t i = 0; i < 6; ++i) v.voices[i].note = notes[i];
  v.topNote = notes[0];
  v.rootNote = notes[5];
  return c;
}

// A pair on quiet ports over a chart of `bars` 4/4 bars with a chord on every beat, playing.
struct PlayRig {
  explicit PlayRig(int bars) : rt(true, true), hq(false, false) {
    core.pair = &pair;
    rt.Open(&core, &pair.First());
    hq.Open(&core, &pair.Second());
    pair.Attach(&rt, &hq, &core);
    static constexpr std::array<std::array<std::int16_t, 6>, 4> kShapes{
        {{64, 60, 55, 52, 48, 40}, {64, 59, 55, 50, 47, 43}, {64, 60, 57, 53, 48, 41}, {64, 59, 55, 52, 47, 40}}};
    chart.SetLength(bars);
    for (int m = 0; m < bars && m < chart.GetLength(); ++m)
      for (int b = 0; b < 4; ++b) {
        const int i = (m * 4 + b) % 4;
        chart.SetChord(ChartPos(std::int16_t(m), std::int16_t(b * chart.GetMeasureDivisions(m) / 4)),
                       VoicedChord(i + 1, kShapes[std::size_t(i)]));
      }
    pair.SetChart(&chart);
  }
  ~PlayRig() { pair.SetChart(nullptr); }

  void Set(std::int32_t id, std::int32_t v) { core.params.SetValue(id, v, false); }
  void Start() {
    core.playing = true;
    pair.OnStart();
  }
  // Records a key press or release on a performer as the input stage does (due now).
  static void Key(CRhythmPerformer& p, std::int16_t key, bool press, std::int16_t velocity = 100) {
    CRhythmPerformer::Hold hold(p);
    KeySlot& s = p.keyQueue[key];
    if (press) {
      // A press takes the chart chord taken since the last one.
      if (p.chartSource && p.pendingChordChanges != 0) {
        p.voicing.CopyVoicing(p.chartVoicing);
        p.pendingChordChanges = 0;
      }
      s.state = 1;
      s.velocity = velocity;
      ++s.pressCount;
      p.keyQueue.Unlink(key);
    } else {
      if (s.pressCount > 0) --s.pressCount;
      s.state = 0;
      s.repress = 0;
    }
    p.keyQueue.Insert(key, p.Now());
  }
  // One 2 ms step of both clocks and a slice on each performer.
  void Step(std::int32_t ms) {
    rt.At(ms);
    hq.At(ms);
    core.DrainInto(pair.First());
    pair.First().ProcessSlice();
    pair.Second().ProcessSlice();
  }

  QuietCore core;
  QuietPort rt, hq;
  PerformerPair pair;
  CChordChart chart;
};

// The 16th-note stroke pattern the benchmark and the allocation test play: strums down and up,
// string keys, Top strums.
inline constexpr std::array<std::int16_t, 16> kStrokes{17, 13, 18, 12, 4, 11, 18, 10, 17, 13, 18, 12, 5, 11, 18, 9};

}  // namespace zk::accomp::test
