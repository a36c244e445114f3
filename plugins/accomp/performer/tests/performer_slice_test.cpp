#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace zk::accomp::test {
namespace {

// A port with a song position and a tempo map of up to two segments (ticks to ms at tpq).
class SongPort final : public CMidiPort {
 public:
  SongPort(bool realTime, bool channelSetup) : CMidiPort(realTime, channelSetup) {}
  std::int32_t GetCurrentTick() override { return currentTick_; }
  bool OutputMessage(MidiShortMsg m, std::int32_t) override {
    sent.push_back(m);
    return true;
  }
  std::int32_t GetKeyOffset() override { return 0; }
  std::int32_t GetVelocityOffset() override { return 0; }
  std::int32_t GetTimeOffset() override { return timeOffset; }
  std::int32_t GetTicksPerQuarter() override { return tpq; }
  bool IsTrackMuted() override { return muted; }
  std::int32_t GetOutputPort() override { return 0; }
  // Truncating conversions, as the host's.
  std::int32_t TicksToMs(std::int32_t t) override {
    const auto first = [&](std::int64_t ticks) { return std::int32_t(ticks * 60000 / (std::int64_t(bpm) * tpq)); };
    if (t < changeTick) return first(t);
    return first(changeTick) + std::int32_t(std::int64_t(t - changeTick) * 60000 / (std::int64_t(bpm2) * tpq));
  }
  std::int32_t MsToTicks(std::int32_t ms) override {
    const std::int64_t at = std::int64_t(changeTick) * 60000 / (std::int64_t(bpm) * tpq);
    if (ms < at) return std::int32_t(std::int64_t(ms) * bpm * tpq / 60000);
    return changeTick + std::int32_t(std::int64_t(ms - at) * bpm2 * tpq / 60000);
  }
  std::int32_t TempoIndexAt(std::int32_t t) override { return t < changeTick ? 0 : 1; }
  std::int32_t TempoCount() override { return changeTick == INT32_MAX ? 1 : 2; }
  void GetTempoAt(std::int32_t i, std::int32_t& t, std::int32_t& tempo) override {
    t = i == 0 ? 0 : changeTick;
    tempo = (i == 0 ? bpm : bpm2) * 100;
  }
  std::int32_t GetTempoBpm() override { return bpm; }
  void GetMeter(std::int32_t& n, std::int32_t& d) override { n = 4, d = 4; }
  void TransportStart(std::int32_t) override {}
  void TransportLoop(std::int32_t) override {}
  void QueueNote(const NoteQueueEntry&) override {}
  void PlayUntil(std::int32_t, bool) override {}
  void Set(std::int32_t tick, std::int32_t ms) {
    currentTick_ = tick;
    currentMs_ = ms;
  }
  void SetMs(std::int32_t ms) { currentMs_ = ms; }

  std::vector<MidiShortMsg> sent;
  std::int32_t tpq = 480, bpm = 120, bpm2 = 120, changeTick = INT32_MAX, timeOffset = 0;
  bool muted = false;
};

// A chord the test recognises by its voice count.
Chord Marked(int letter, std::int16_t mark) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.voicer.voiceCount = mark;
  return c;
}

// A performer on a song port with a chart of four chords (marks 1..4 at measures 0..3) and a view.
struct SliceRig {
  explicit SliceRig(bool realTime = true, bool channelSetup = true) : port(realTime, channelSetup) {
    port.Open(&core, &p);
    p.Attach(&port, &core);
    for (int m = 0; m < 4; ++m) chart.SetChord(ChartPos(m, 0), Marked(m + 1, std::int16_t(m + 1)));
    p.SetChart(&chart);
    p.SetView(&view);
  }
  ~SliceRig() { p.SetChart(nullptr); }
  static constexpr std::int32_t kBar = 1920;  // 4/4 at 480
  void Set(std::int32_t id, std::int32_t v) { core.params.SetValue(id, v, false); }
  // A voicing already voiced, 1st string first.
  void SetVoicing(std::vector<std::int16_t> notes) {
    ChordVoicer& v = p.voicing;
    v.firstRun = 0;
    v.pendingRuns = 0;
    v.voiceCount = std::int16_t(notes.size());
    for (std::size_t i = 0; i < v.voices.size(); ++i) v.voices[i] = VoiceRecord{};
    for (std::size_t i = 0; i < notes.size(); ++i) v.voices[i].note = notes[i];
    v.topNote = notes[0];
    v.rootNote = notes.back();
  }
  // Song position and clock together (120 bpm: 1 tick = 125/120 ms).
  void At(std::int32_t tick) { port.Set(tick, port.TicksToMs(tick)); }
  std::int16_t TakenMark() const { return p.chartVoicing.voiceCount; }
  // Presses a key as the recorder records it, due now.
  void Press(std::int16_t key, std::int16_t velocity = 100) {
    KeySlot& s = p.keyQueue[key];
    s.state = 1;
    s.velocity = velocity;
    ++s.pressCount;
    p.keyQueue.Unlink(key);
    p.keyQueue.Insert(key, p.Now());
  }
  void Release(std::int16_t key) {
    KeySlot& s = p.keyQueue[key];
    s.state = 0;
    s.repress = 0;
    p.keyQueue.Insert(key, p.Now());
  }
  int Count(int type) const {
    int n = 0;
    for (const auto& m : port.sent)
      if ((m.status & 0xF0) == type && (type != 0x90 || m.data2 != 0)) ++n;
    return n;
  }

  RecordingCore core;
  SongPort port;
  CRhythmPerformer p;
  CChordChart chart;
  RecordingView view;
};

// ---- queue order

TEST(KeyQueueOrder, EqualTimesGoAfterTheLastButBeforeAMiddleRecord) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> inserts;  // index, due
    std::vector<int> order;
  };
  const Case cases[] = {
      {"two keys in one millisecond", {{60, 5}, {62, 5}}, {60, 62}},
      {"same time as the last record", {{60, 3}, {61, 5}, {62, 5}}, {60, 61, 62}},
      {"same time as a record that is not the last", {{60, 5}, {61, 9}, {62, 5}}, {62, 60, 61}},
      {"earlier than all", {{60, 5}, {61, 9}, {62, 1}}, {62, 60, 61}},
  };
  for (const Case& c : cases) {
    KeyQueue q;
    for (auto [i, due] : c.inserts) EXPECT_EQ(q.Insert(i, due), 0) << c.what;
    EXPECT_EQ(q.Insert(c.inserts[0].first, 0), 1) << c.what;  // already queued
    std::vector<int> order;
    for (std::int32_t i = q.first; i != -1; i = q.Next(i)) order.push_back(i);
    EXPECT_EQ(order, c.order) << c.what;
    EXPECT_EQ(q.last, c.order.back()) << c.what;
  }
}

// ---- due work

TEST(SliceDueWork, AStrumPlaysItsNoteOnsAtTheirTimesAndItsNoteOffsOnRelease) {
  SliceRig r;
  r.p.SetChart(nullptr);
  r.SetVoicing({64, 59, 55, 52, 47, 40});
  r.port.Set(0, 1000);
  r.p.ProcessSlice();
  r.port.sent.clear();
  r.Press(17);  // NORMAL Down
  r.p.ProcessSlice();
  EXPECT_EQ(r.Count(0x90), 1);  // the first string at once, the others spread over the strum time
  r.port.SetMs(1010);
  r.p.ProcessSlice();
  const int midway = r.Count(0x90);
  EXPECT_GT(midway, 1);
  EXPECT_LT(midway, 6);
  r.port.SetMs(1100);
  r.p.ProcessSlice();
  EXPECT_EQ(r.Count(0x90), 6);
  EXPECT_EQ(r.Count(0x80), 0);
  EXPECT_EQ(r.p.soundingStrings, 6);
  r.Release(17);
  r.p.ProcessSlice();
  EXPECT_EQ(r.Count(0x80), 6);
  EXPECT_TRUE(r.p.keyQueue.IsEmpty());
}

TEST(SliceDueWork, AKeyReleasedUnderThePedalIsHandledOnlyAfterThePedalLifts) {
  SliceRig r;
  r.p.SetChart(nullptr);
  r.SetVoicing({52});
  r.port.Set(0, 1000);
  r.Press(17);
  r.p.ProcessSlice();
  ASSERT_EQ(r.Count(0x90), 1);
  r.p.sustainDown = 1;
  r.p.sustainStrum = 1;  // parameter 446 (on by default) holds the strum layer
  r.Release(17);
  for (std::int32_t ms = 1000; ms < 1010; ++ms) {
    r.port.SetMs(ms);
    r.p.ProcessSlice();
    EXPECT_TRUE(r.p.keyQueue.IsQueued(17));
    EXPECT_EQ(r.p.keyQueue[17].due, ms + 1);  // looked at again one millisecond later
    EXPECT_EQ(r.p.keyQueue[17].heldBySustain, 1);
  }
  EXPECT_EQ(r.Count(0x80), 0);
  r.p.sustainDown = 0;
  r.p.sustainStrum = 0;
  r.port.SetMs(1010);
  r.p.ProcessSlice();
  EXPECT_FALSE(r.p.keyQueue.IsQueued(17));
  EXPECT_EQ(r.Count(0x80), 1);
}

TEST(SliceDueWork, AHeldKeyDoesNotHoldUpTheKeysBehindIt) {
  SliceRig r;
  r.p.SetChart(nullptr);
  r.SetVoicing({52});
  r.port.Set(0, 1000);
  r.Press(17);
  r.p.ProcessSlice();
  r.p.sustainDown = 1;
  r.p.sustainStrum = 1;
  r.Release(17);
  r.Press(18);  // due at the same time, behind the held release
  r.p.ProcessSlice();
  EXPECT_FALSE(r.p.keyQueue.IsQueued(18));
  EXPECT_TRUE(r.p.keyQueue.IsQueued(17));
}

TEST(SliceDueWork, GlissandoShiftFollowsTheVolumePedal) {
  struct Case {
    std::int16_t pedal;
    std::int16_t shift;
  };
  for (const Case c : {Case{127, 0}, Case{0, -3}}) {
    SliceRig r;
    r.p.SetChart(nullptr);
    r.Set(kParamPedalMode, 3);  // "Gliss", ranges 458 and 459 at their default 3
    r.p.volumePedal = c.pedal;
    r.port.Set(0, 1000);
    r.Press(17);
    r.p.ProcessSlice();
    EXPECT_EQ(r.p.fretShiftRange, 3) << c.pedal;
    EXPECT_EQ(r.p.appliedFretShift, c.shift) << c.pedal;
    EXPECT_EQ(r.p.keyQueue[17].fretShift, c.shift) << c.pedal;
  }
}

// ---- push offset

TEST(PushChordOffset, TwentyMillisecondsAhead) {
  SliceRig r;
  r.Set(kParamPushChordTime, 20);
  EXPECT_EQ(r.p.PushChordOffset(960, true), 19);  // 20 ms at 500 ms per quarter of 480
  r.Set(kParamPushChordTime, 0);
  EXPECT_EQ(r.p.PushChordOffset(960, true), 0);
}

TEST(PushChordOffset, CachedUntilTheNextTempoChange) {
  SliceRig r;
  r.port.changeTick = 3840;
  r.port.bpm2 = 60;
  r.Set(kParamPushChordTime, 20);
  EXPECT_EQ(r.p.PushChordOffset(960, true), 19);
  EXPECT_EQ(r.p.pushValidUntil, 3840);
  r.Set(kParamPushChordTime, 200);
  EXPECT_EQ(r.p.PushChordOffset(1000, false), 19);  // cached before the change
  EXPECT_EQ(r.p.PushChordOffset(3840, false), 96);  // 200 ms at 60 bpm
  EXPECT_EQ(r.p.pushValidUntil, -1);
  EXPECT_EQ(r.p.PushChordOffset(9000, false), 96);  // no further change: cached
}

// ---- cursor and chart follow

TEST(ChartFollow, StoppedHostQueuePortDoesNotMoveStoppedRealTimePortMovesAndNotifies) {
  SliceRig hq(false, false);
  hq.At(SliceRig::kBar * 2);
  hq.p.ProcessSlice();
  EXPECT_EQ(hq.p.chartPos, ChartPos(0, 0));
  EXPECT_TRUE(hq.view.cursors.empty());

  SliceRig rt;
  for (int m : {2, 1, 3}) {
    rt.At(SliceRig::kBar * m + 10);
    rt.p.ProcessSlice();
    EXPECT_EQ(rt.p.chartPos, ChartPos(m, 0));
    EXPECT_EQ(rt.TakenMark(), m + 1);
    ASSERT_FALSE(rt.view.cursors.empty());
    EXPECT_EQ(rt.view.cursors.back(), std::make_pair(std::int16_t(m), std::int16_t(0)));
    const OwnerMessage last = OwnerMessage::FromPacked(rt.core.owner.back());
    EXPECT_EQ(last.bytes[0], OwnerMessage::kChartPos);
    EXPECT_EQ(last.bytes[1], m * 32);
  }
  const auto cursors = rt.view.cursors.size();
  rt.p.ProcessSlice();  // no change of position: nothing
  EXPECT_EQ(rt.view.cursors.size(), cursors);
}

TEST(ChartFollow, WhilePlayingOnlyForwardUntilALoopRestart) {
  SliceRig r(false, false);
  r.p.OnStart();
  r.At(SliceRig::kBar * 2 + 100);
  r.p.ProcessSlice();  // the start relocates
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
  r.At(SliceRig::kBar * 1 + 100);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));  // never back while playing
  r.At(SliceRig::kBar * 3 + 100);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(3, 0));
  r.At(SliceRig::kBar * 1 + 100);
  r.p.OnLoop();
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(1, 0));
  EXPECT_EQ(r.TakenMark(), 2);
}

TEST(ChartFollow, TheChordIsTakenPushOffsetAheadOfItsBeat) {
  SliceRig r(false, false);
  r.Set(kParamPushChordTime, 20);
  r.p.OnStart();
  r.At(SliceRig::kBar - 25);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(0, 0));
  r.At(SliceRig::kBar - 19);  // 19 ticks before the bar: inside the push
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(1, 0));
}

TEST(ChartFollow, AChartEditOrAnotherChartIsSeenAtTheNextSlice) {
  SliceRig r(false, false);
  r.p.OnStart();
  const int slot = r.chart.GetMeasureDivisions(1) / 2;
  const std::int32_t slotTick = r.chart.PosToTicks(ChartPos(1, slot), 480);
  r.At(slotTick + 10);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(1, 0));  // the bar's chord covers the slot
  r.At(slotTick + 20);
  r.p.ProcessSlice();
  // A chord put into the slot the song stands in: taken at the next slice.
  r.chart.SetChord(ChartPos(1, slot), Marked(6, 7));
  r.At(slotTick + 30);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(1, slot));
  EXPECT_EQ(r.TakenMark(), 7);

  // Another chart with a chord further on in the same slot.
  CChordChart other;
  other.SetChord(ChartPos(0, 0), Marked(1, 1));
  other.SetChord(ChartPos(1, slot + 1), Marked(2, 8));
  r.p.SetChart(&other);
  const std::int32_t next = other.PosToTicks(ChartPos(1, slot + 1), 480);
  r.At(next + 5);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(1, slot + 1));
  EXPECT_EQ(r.TakenMark(), 8);
  r.p.SetChart(nullptr);
}

// Where no chord covers the song, the follow sleeps until the first chord (the end of a chart
// without chords, for good past the end) instead of waking at every slot; an edit wakes it.
TEST(ChartFollow, WithoutAChordTheFollowSleepsUntilTheFirstChordOrAChartEdit) {
  SliceRig r(false, false);
  r.Set(kParamPushChordTime, 0);
  CChordChart late;
  late.SetLength(8);
  late.SetChord(ChartPos(3, 0), Marked(2, 5));
  late.SetChord(ChartPos(5, 0), Marked(3, 6));
  r.p.SetChart(&late);
  r.p.OnStart();
  const std::int32_t third = late.PosToTicks(ChartPos(3, 0), 480);
  for (const std::int32_t tick : {10, SliceRig::kBar + 7, third - 1}) {
    SCOPED_TRACE(tick);
    r.At(tick);
    r.p.ProcessSlice();
    EXPECT_EQ(r.p.chartPos, ChartPos(0, 0));
    EXPECT_EQ(r.p.NextSliceWake().tick, third);
  }
  r.At(third + 2);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(3, 0));
  EXPECT_EQ(r.TakenMark(), 5);
  // Past the chart's end the start is the first position again: nothing to wake for.
  r.At(late.PosToTicks(ChartPos(8, 0), 480) + 100);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.NextSliceWake().tick, kNever);

  CChordChart empty;
  empty.SetLength(8);
  r.p.SetChart(&empty);
  r.p.OnLoop();
  r.At(100);
  r.p.ProcessSlice();
  // Its end, give or take the push offset's rounding.
  EXPECT_NEAR(r.p.NextSliceWake().tick, empty.PosToTicks(ChartPos(8, 0), 480), 1);
  empty.SetChord(ChartPos(2, 0), Marked(4, 7));
  EXPECT_EQ(r.p.NextSliceWake().tick, kNoTick);  // the edit: asked again at every step
  r.At(empty.PosToTicks(ChartPos(2, 0), 480) + 3);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
  EXPECT_EQ(r.TakenMark(), 7);
  r.p.SetChart(nullptr);
}

// The last wake holds, read without the lock, until anything it rests on changes: a call that
// takes the performer's lock, a parameter, the chart, the view's focus.
TEST(ChartFollow, TheLastWakeHoldsUntilSomethingItRestsOnChanges) {
  SliceRig r(false, false);
  r.p.OnStart();
  r.At(10);
  r.p.ProcessSlice();
  EXPECT_FALSE(r.p.WakeStillHolds());  // not asked since the slice
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"a locked call", [&] { r.p.CueChartPos(ChartPos(2, 0)); }},
      {"a parameter", [&] { r.Set(kParamPushChordTime, 11); }},
      {"the chart", [&] { r.chart.SetChord(ChartPos(1, 0), Marked(6, 6)); }},
      {"the focus", [&] { r.view.focus = !r.view.focus; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    r.p.ProcessSlice();
    r.p.NextSliceWake();
    EXPECT_TRUE(r.p.WakeStillHolds());
    EXPECT_TRUE(r.p.WakeStillHolds());  // reading takes nothing
    change();
    EXPECT_FALSE(r.p.WakeStillHolds());
  }
  r.p.NextSliceWake();
  EXPECT_TRUE(r.p.WakeStillHolds());
}

// The port's thread asks for wakes and reads them back without the lock while another thread keeps
// taking the performer's lock, also to hand it another chart or view: a wake asked before a whole
// call of the other thread never holds after it (and, under ThreadSanitizer, reading it races
// with none of those calls).
TEST(ChartFollow, AWakeReadWithoutTheLockSeesEveryLaterCallOfAnotherThread) {
  SliceRig r(false, false);
  CChordChart otherChart;
  otherChart.SetLength(8);
  RecordingView otherView;
  otherView.focus = r.view.focus;
  int turn = 0;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"a cue", [&] { r.p.CueChartPos(ChartPos(1, 0)); }},  // only takes the lock while playing
      {"another chart and view",
       [&] {
         const bool back = ++turn % 2 == 0;
         r.p.SetChart(back ? &r.chart : &otherChart);
         r.p.SetView(back ? &r.view : &otherView);
       }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.first);
    const auto& call = c.second;
    r.p.SetChart(&r.chart);
    r.p.SetView(&r.view);
    r.p.OnStart();
    r.At(10);
    r.p.ProcessSlice();
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
    std::thread other([&] {
      while (!stop.load()) {
        call();
        done.fetch_add(1, std::memory_order_release);
      }
    });
    int stale = 0;
    for (int i = 0; i < 5000; ++i) {
      r.p.NextSliceWake();
      const int after = done.load(std::memory_order_acquire);
      // The call after the next one began after the answer.
      while (done.load(std::memory_order_acquire) < after + 2) std::this_thread::yield();
      stale += r.p.WakeStillHolds();
    }
    // And read while the other thread's calls run.
    for (int i = 0; i < 20000; ++i) {
      r.p.ProcessSlice();
      r.p.NextSliceWake();
      (void)r.p.WakeStillHolds();
    }
    stop = true;
    other.join();
    EXPECT_EQ(stale, 0);
  }
  r.p.SetChart(&r.chart);
  r.p.SetView(&r.view);
}

TEST(ChartFollow, KeySlotsAreReleasedOnceTheSongPassesTheChordStart) {
  SliceRig r(false, false);
  r.Set(kParamPushChordTime, 20);
  r.p.OnStart();
  r.At(SliceRig::kBar - 50);
  r.p.ProcessSlice();
  KeySlot& held = r.p.keyQueue[60];
  held.state = 1;  // pressed and handled
  r.At(SliceRig::kBar - 10);
  r.p.ProcessSlice();  // the push took the next chord
  EXPECT_EQ(r.p.chartPos, ChartPos(1, 0));
  EXPECT_EQ(held.state, 1);
  EXPECT_FALSE(r.p.releasedAtChordStart);
  r.At(SliceRig::kBar + 1);
  r.p.ProcessSlice();
  EXPECT_EQ(held.state, 0);
  EXPECT_TRUE(r.p.releasedAtChordStart);
  EXPECT_FALSE(r.p.keyQueue.IsQueued(60));  // handled in the same slice
  held.state = 1;
  r.At(SliceRig::kBar + 200);
  r.p.ProcessSlice();
  EXPECT_EQ(held.state, 1);  // once per chord
}

TEST(ChartFollow, ChordSourceSwitchNotifiesReleasesAndRetakes) {
  SliceRig r;
  r.At(SliceRig::kBar * 2);
  r.p.ProcessSlice();
  r.p.keyQueue[60].state = 1;
  r.Set(kParamChordSource, 1);
  r.p.ProcessSlice();
  EXPECT_FALSE(r.p.chartSource);
  EXPECT_EQ(r.view.enables, std::vector<bool>{false});
  EXPECT_EQ(r.p.keyQueue[60].state, 0);
  EXPECT_EQ(r.p.pendingChordChanges, 1);  // the reset leaves one
  r.p.chartVoicing.voiceCount = 0;
  r.Set(kParamChordSource, 0);
  r.p.ProcessSlice();
  EXPECT_TRUE(r.p.chartSource);
  EXPECT_EQ(r.view.enables, (std::vector<bool>{false, true}));
  EXPECT_EQ(r.TakenMark(), 3);  // the chord at the chart position again
}

TEST(ChartFollow, OnlyTheRealTimePortAuditionsTheChordChange) {
  struct Case {
    bool realTime, channelSetup, muted;
    std::size_t auditions;
  };
  const Case cases[] = {
      {true, true, false, 1}, {false, true, false, 0}, {false, false, false, 0}, {true, true, true, 0}};
  for (const Case& c : cases) {
    SliceRig r(c.realTime, c.channelSetup);
    r.port.muted = c.muted;
    r.p.OnStart();
    r.At(SliceRig::kBar + 5);
    r.p.ProcessSlice();
    EXPECT_EQ(r.core.immediate.size(), c.auditions) << c.realTime << c.channelSetup << c.muted;
  }
}

TEST(ChartMoves, StepsSkipNoChordAndLocate) {
  SliceRig r;
  r.chart.SetChord(ChartPos(2, 0), Chord{});  // no chord at measure 2
  r.p.StoreChartPos(ChartPos(1, 0));
  r.p.StepToNextChord(true);
  EXPECT_EQ(r.TakenMark(), 4);
  EXPECT_EQ(r.p.chartPos, ChartPos(3, 0));
  EXPECT_EQ(r.p.chartPosTick, 3 * SliceRig::kBar);
  r.p.StepToPrevChord(false);
  EXPECT_EQ(r.TakenMark(), 2);
  EXPECT_EQ(r.p.chartPos, ChartPos(3, 0));  // not located
  r.p.StepToNextChord(false);               // the last chord: the same one again
  EXPECT_EQ(r.TakenMark(), 4);
}

TEST(ChartMoves, CueAndLocate) {
  SliceRig r(false, false);
  r.p.CueChartPos(ChartPos(2, 1));
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
  EXPECT_EQ(r.TakenMark(), 3);
  r.p.OnStart();
  r.p.CueChartPos(ChartPos(3, 0));  // not while playing
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
  r.p.pendingRelocate = false;
  r.p.LocateChartPos(ChartPos(1, 0));  // host-queue port while playing: at the next slice
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
  EXPECT_TRUE(r.p.pendingRelocate);
  r.view.focus = false;  // the chord bank bar had the attention: the chart is not read
  r.p.OnStop();
  r.p.LocateChartPos(ChartPos(3, 0));
  EXPECT_EQ(r.p.chartPos, ChartPos(2, 0));
}

// ---- option states, split follow, sustain

TEST(OptionStates, DerivedFromTheirInputs) {
  SliceRig r;
  r.p.SetChart(nullptr);
  r.Set(kParamSingleLower, 1);
  r.Set(kParamSingleLowerOnDoubling, 1);
  r.Set(kParamOctaveBassOn, 0);
  r.Set(kParamHold, 1);
  r.Set(kParamRightHandSingle, 1);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.GetParamState(kParamSingleLower), 1);
  EXPECT_EQ(r.p.GetParamState(kParamHold), 1);
  EXPECT_EQ(r.p.GetParamState(kParamSplitDoubling), 0);
  r.Set(kParamRightHandSingle, 0);
  r.Set(kParamHoldOneVoice, 0);
  r.Set(kParamSplitDoubling, 0);
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.GetParamState(kParamHold), 0);
  r.p.ProcessSlice();  // the states' own change seen once more: nothing moves
  EXPECT_EQ(r.p.GetParamState(kParamHold), 0);
  r.p.altOutput = 1;  // the pedal handlers switch it and ask for a refresh
  ++r.p.optionRefresh;
  r.p.ProcessSlice();
  EXPECT_EQ(r.p.GetParamState(kParamHold), 1);
}

TEST(SplitFollow, UpReleasesTheKeysBelowDownDropsHeldChordKeysAbove) {
  SliceRig r;
  r.p.SetChart(nullptr);
  r.p.ProcessSlice();
  const std::int32_t split = r.core.params.SplitKey();
  ASSERT_EQ(r.p.lastSplitKey, split);
  r.p.keyQueue[std::int16_t(split)].state = 1;
  r.p.keyQueue[std::int16_t(split + 1)].state = 1;
  r.p.keyQueue[std::int16_t(split + 3)].state = 1;
  r.p.lastSplitKey = std::int16_t(split - 1);
  r.p.FollowSplitKey();
  EXPECT_EQ(r.p.keyQueue[std::int16_t(split)].state, 1);  // not below the old split..new split range
  r.p.lastSplitKey = std::int16_t(split + 3);
  r.p.keyQueue[std::int16_t(split)].state = 1;
  // Down: held chord keys at or above the new split go.
  r.p.voicing.keyCount = 3;
  r.p.voicing.keys[0].note = std::int16_t(split - 2);
  r.p.voicing.keys[1].note = std::int16_t(split);
  r.p.voicing.keys[2].note = std::int16_t(split + 2);
  for (int i = 0; i < 3; ++i) r.p.voicing.keys[std::size_t(i)].held = 1;
  r.p.FollowSplitKey();
  EXPECT_EQ(r.p.voicing.keyCount, 1);
  EXPECT_EQ(r.p.voicing.keys[0].note, split - 2);
  // Up: key slots from the old split to below the new one are released.
  r.p.lastSplitKey = std::int16_t(split - 3);
  r.p.keyQueue[std::int16_t(split - 3)].state = 1;
  r.p.keyQueue[std::int16_t(split - 1)].state = 1;
  r.p.FollowSplitKey();
  EXPECT_EQ(r.p.keyQueue[std::int16_t(split - 3)].state, 0);
  EXPECT_EQ(r.p.keyQueue[std::int16_t(split - 1)].state, 0);
  EXPECT_EQ(r.p.keyQueue[std::int16_t(split)].state, 1);
  EXPECT_EQ(r.p.lastSplitKey, split);
}

TEST(SustainTest, LayersThePedalHolds) {
  struct Case {
    const char* what;
    std::int16_t melody, harmony, ob, os, layers;
    std::int16_t sustainString, sustainStrum;
    std::vector<std::pair<int, int>> params;
    bool held;
  };
  const Case cases[] = {
      {"strum key, 446 on", 0, 0, 0, 0, 1, 0, 1, {}, true},
      {"strum key, strum layer not held", 0, 0, 0, 0, 1, 0, 0, {}, false},
      {"melody key, 444 off", 1, 0, 0, 0, 1, 1, 1, {}, false},
      {"melody key, 444 on", 1, 0, 0, 0, 1, 1, 1, {{444, 1}}, true},
      {"harmony melody key, 445 on", 1, 1, 0, 0, 1, 1, 0, {}, true},
      {"octave bass one layer, 447", 0, 0, 1, 0, 1, 0, 1, {{447, 1}}, true},
      {"octave bass one layer, 447 off", 0, 0, 1, 0, 1, 0, 1, {}, false},
      {"doubled more layers, 449", 0, 0, 0, 1, 2, 0, 1, {{449, 1}}, true},
  };
  for (const Case& c : cases) {
    SliceRig r;
    for (auto [id, v] : c.params) r.Set(id, v);
    KeySlot& s = r.p.keyQueue[70];
    s.state = 0;
    s.melodyKey = c.melody;
    s.harmonyKey = c.harmony;
    s.obDoubled = c.ob;
    s.osDoubled = c.os;
    s.layerCount = c.layers;
    r.p.sustainString = c.sustainString;
    r.p.sustainStrum = c.sustainStrum;
    EXPECT_EQ(r.p.IsKeyHeldBySustain(70), c.held) << c.what;
    EXPECT_EQ(s.heldBySustain, c.held ? 1 : 0) << c.what;
  }
  SliceRig r;
  r.p.keyQueue[70].state = 1;
  r.p.sustainString = 1;
  EXPECT_FALSE(r.p.IsKeyHeldBySustain(70));   // a pressed key never
  EXPECT_FALSE(r.p.IsKeyHeldBySustain(159));  // outside the key table
  EXPECT_FALSE(r.p.IsKeyHeldBySustain(-1));
}

TEST(SustainTest, TheFirstKeyDecidesAnUndecidedLayer) {
  SliceRig r;
  r.p.sustainStrum = -1;
  r.p.keyQueue[30].state = 1;  // left hand
  r.p.IsKeyHeldBySustain(30);
  EXPECT_EQ(r.p.sustainStrum, 1);
  EXPECT_EQ(r.p.sustainString, 0);
  r.p.sustainStrum = -1;
  r.p.keyQueue[40].state = 0;
  r.p.keyQueue[40].melodyKey = 1;
  r.p.IsKeyHeldBySustain(40);
  EXPECT_EQ(r.p.sustainStrum, 0);
  EXPECT_EQ(r.p.sustainString, 1);
}

TEST(ChordChangeSustain, WhichKeysKeepSoundingAndTheirRelease) {
  SliceRig r;
  r.p.voicing.voiceCount = 6;
  EXPECT_FALSE(r.p.SustainsToChordChange(152));
  EXPECT_FALSE(r.p.SustainsToChordChange(17));  // rhythm articulation "Normal"
  r.Set(kParamRhythmTrackMode, 1);
  EXPECT_TRUE(r.p.SustainsToChordChange(17));
  EXPECT_FALSE(r.p.SustainsToChordChange(200));
  r.Set(kParamLeftHandArticulation, 0);
  EXPECT_FALSE(r.p.SustainsToChordChange(70));
  r.Set(kParamLeftHandArticulation, 1);
  r.p.keyQueue[70].melodyKey = 1;
  EXPECT_FALSE(r.p.SustainsToChordChange(70));
  r.p.keyQueue[70].melodyKey = 0;
  if (!r.core.params.IsStringKey(70)) EXPECT_TRUE(r.p.SustainsToChordChange(70));

  // Pressed keys it selects are released, the spared one stays.
  r.p.keyQueue[17].state = 1;
  r.p.keyQueue[18].state = 1;
  r.p.voicing.sounding = 1;
  r.p.ReleaseSustainedKeys(18);
  EXPECT_EQ(r.p.keyQueue[17].state, 0);
  EXPECT_TRUE(r.p.keyQueue.IsQueued(17));
  EXPECT_EQ(r.p.keyQueue[18].state, 1);
  EXPECT_EQ(r.p.voicing.sounding, 0);
}

TEST(KeySlotRelease, ReleasedOnceAndQueuedNow) {
  SliceRig r;
  r.port.Set(0, 500);
  KeySlot& s = r.p.keyQueue[64];
  s.state = 1;
  s.repress = 1;
  s.pressCount = 2;
  r.p.ReleaseKeySlot(64, false);
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.repress, 0);
  EXPECT_EQ(s.pressCount, 2);
  EXPECT_EQ(s.due, 500);
  r.port.SetMs(600);
  r.p.ReleaseKeySlot(64, true);  // already released: stays where it was queued
  EXPECT_EQ(s.due, 500);
  EXPECT_EQ(s.pressCount, 0);
  r.p.ReleaseKeySlot(159, true);  // outside the table: nothing
  r.p.ReleaseKeySlot(-3, true);
}

}  // namespace
}  // namespace zk::accomp::test
