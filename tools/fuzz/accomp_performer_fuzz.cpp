// Drives a pair of guitar performers on capture ports with a small chart from arbitrary bytes:
// three-byte MIDI messages (data bytes with bit 7 set included) with either input port flag,
// internal key events, time steps with slices, parameter changes within their ranges, chord-source
// switches, transport calls and chart moves. Every message sent must be a valid MIDI message, and
// after ResetBoth no note may still sound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "fuzz_bytes.h"
#include "performer_fakes.h"
#include "zk/accomp/chart/chord_chart.h"

namespace {

using namespace zk::accomp;
using namespace zk::accomp::test;

// Stays a macro so that __LINE__ names the failing check. The do/while makes it a single
// statement, which the unbraced if in Take relies on.
#define check(c)                                                   \
  do {                                                             \
    if (!(c)) {                                                    \
      std::fprintf(stderr, "check failed at line %d\n", __LINE__); \
      std::abort();                                                \
    }                                                              \
  } while (0)

// Parameters of key handling, strums, input and controllers.
constexpr std::int32_t kParams[] = {
    11,  12,  24,  25,  37,  38,  63,  64,  65,  66,  67,  68,  70,  71,  72,  76,  77,  78,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  99,  100, 102, 103, 104, 105, 106, 107, 112, 113, 114, 115, 116, 117,
    118, 119, 120, 121, 127, 135, 136, 137, 138, 139, 140, 141, 142, 147, 148, 149, 150, 151, 160, 164, 168, 169, 170,
    171, 172, 173, 174, 175, 176, 177, 178, 179, 181, 187, 188, 189, 190, 191, 192, 193, 196, 198, 200, 201, 205, 206,
    207, 208, 209, 210, 211, 213, 265, 266, 267, 268, 269, 270, 271, 405, 413, 423, 425, 426, 427, 428, 429, 430, 431,
    432, 433, 434, 435, 436, 437, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 448, 449, 450, 451, 452, 453, 454,
    455, 456, 457, 458, 459, 463, 464, 465, 468, 470, 471, 475, 483, 486, 499, 500, 501, 503, 504, 505, 515, 516, 517,
    518, 519, 520, 521, 522, 523, 524, 525, 526, 527, 528, 529, 530, 531, 532, 849, 850, 851, 852, 856, 927};

// Builds a chord whose root and position share one letter and differ in octave, 4 against 5.
Chord TableChord(int letter, int type) {
  Chord c;
  c.root.Set(letter, 0);
  c.root.octave = 4;
  c.position.Set(letter, 0);
  c.position.octave = 5;
  c.type = static_cast<std::int16_t>(type);
  return c;
}

// Every message a port receives is a valid MIDI message; note-ons and note-offs are tracked, but
// for note-ons passed through while bypassed: their note-offs are the player's.
class Sounding {
 public:
  // The trace is on whenever the environment variable exists, even with an empty value, since only
  // its presence is tested.
  explicit Sounding(const CapturePort& port) : port_(port), trace_(std::getenv("PERFORMER_FUZZ_TRACE") != nullptr) {}
  // Reads only the messages added since the last call. The thru flag covers that whole batch, so
  // this must run after each operation, before messages of another kind are mixed in.
  void Take(bool thru) {
    const CapturePort& port = port_;
    for (std::size_t i = seen_; i < port.sent.size(); ++i) {
      const MidiShortMsg m = port.sent[i].msg;
      if (trace_)
        std::fprintf(stderr, "  %s %d: %02x %02x %02x\n", port.IsRealTime() ? "rt" : "hq", port.sent[i].time, m.status,
                     m.data1, m.data2);
      // The bytes are printed first because check reports only a line number. The third byte
      // counts only in messages three bytes long.
      if (m.status < 0x80 || m.data1 > 127 || (m.Length() == 3 && m.data2 > 127))
        std::fprintf(stderr, "message %zu: %02x %02x %02x\n", i, m.status, m.data1, m.data2);
      check(m.status >= 0x80);
      check(m.data1 <= 127);
      if (m.Length() == 3) check(m.data2 <= 127);
      // Notes are told apart by port, channel and number, and presses are not counted: two
      // note-ons 90 3C followed by one 80 3C leave nothing sounding.
      const auto key = std::tuple(port.sent[i].port, m.status & 0x0F, m.data1);
      // The repeated-press marker (note 49 at 127 on channel 10) is a drum hit without a note-off.
      const bool marker = m.status == 0x99 && m.data1 == 49 && m.data2 == 127;
      // Other note messages erase the key even in a thru batch. Erasing a key that was never
      // entered does nothing, so the player's own note-offs do no harm.
      if (IsNoteOn(m)) {
        if (!thru && !marker) on_[key] = true;
      } else if (m.IsNoteType()) on_.erase(key);
    }
    // This index stays right only while the port's list grows at its end and is not cleared during
    // a run.
    seen_ = port.sent.size();
  }
  // Lists each leftover note before answering, so a failed final check shows which port, channel
  // and note it was.
  bool Empty() const {
    for (const auto& [key, on] : on_)
      std::fprintf(stderr, "sounding: port %d channel %d note %d\n", std::get<0>(key), std::get<1>(key),
                   std::get<2>(key));
    return on_.empty();
  }

 private:
  const CapturePort& port_;
  bool trace_;
  std::size_t seen_ = 0;
  // Presence of a key is what counts; the stored value is only ever true.
  std::map<std::tuple<std::int32_t, int, int>, bool> on_;
};

}  // namespace

// Runs one input as a series of operations on a fresh pair, checks the sent messages after each
// one, then resets and looks for hanging notes. The core and both ports are declared before the
// pair, so they are destroyed after it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  RecordingCore core;
  CapturePort rt(true, true), hq(false, false);
  PerformerPair pair;
  rt.Open(&core, &pair.First());
  hq.Open(&core, &pair.Second());
  pair.Attach(&rt, &hq, &core);
  CChordChart chart;
  chart.SetChord(ChartPos(1, 0), TableChord(4, 0));
  chart.SetChord(ChartPos(2, 0), TableChord(3, 0));
  chart.SetChord(ChartPos(2, 2), Chord());  // No Chord
  chart.SetChord(ChartPos(3, 0), TableChord(5, 0));
  pair.SetChart(&chart);
  RecordingView view;
  const bool withView = in.next() & 1;
  if (withView) pair.SetView(&view);

  std::int32_t now = 1000, tick = 0;
  // Moves time and ticks by the same amount on both ports, so one unit of time is one tick and the
  // performers see the same clock.
  auto step = [&](int ms) {
    now += ms;
    tick += ms;
    for (CapturePort* p : {&rt, &hq}) {
      p->SetNow(now);
      p->SetTick(tick);
    }
  };
  // Gives both ports their starting time of 1000 and tick 0 before any operation runs.
  step(0);
  Sounding rtNotes(rt), hqNotes(hq);
  int ops = 0;
  // The limit of 4000 operations bounds the running time of long inputs.
  while (!in.empty() && ops++ < 4000) {
    // Read before the operation, which may itself change parameters: what it sends is judged by
    // the state in which the input arrived.
    const bool bypassed = core.params.GetValue(kParamBypass) != 0;
    bool thru = false;
    switch (in.next() % 10) {
      case 0:
      case 1: {
        CRhythmPerformer& p = in.next() & 1 ? pair.Second() : pair.First();
        // Braces evaluate their parts from left to right, so the input bytes become status, first
        // data byte and second data byte in that order.
        const MidiShortMsg m{in.next(), in.next(), in.next()};
        p.OnMidiInput(m, in.next() % 4 == 0 ? 1 : 0);
        thru = bypassed;
        break;
      }
      // Statuses 0x10 and 0x00 lie below 0x80, so they cannot be mistaken for MIDI messages from
      // outside.
      case 2: {
        CRhythmPerformer& p = in.next() & 1 ? pair.Second() : pair.First();
        const std::uint8_t status = in.next() & 1 ? 0x10 : 0x00;
        p.OnMidiInput(MidiShortMsg{status, in.next(), in.next()}, 0);
        break;
      }
      case 3:
        step(in.range(0, 250));
        pair.First().ProcessSlice();
        pair.Second().ProcessSlice();
        break;
      case 4: {
        const std::int32_t id = kParams[in.next() % (sizeof kParams / sizeof kParams[0])];
        const ParamDescriptor* d = CParamRegistry::Instance().Find(id);
        if (!d || d->IsString()) break;
        const std::int32_t span = d->max - d->min;
        const std::int32_t raw = in.next() | in.next() << 8;
        // The remainder maps the raw number onto min..max with both ends included. With min -2 and
        // max 2 the span is 4, and raw 13 gives 13 % 5 = 3, so the value is 1. A span of zero
        // gives min.
        core.params.SetValue(id, d->min + (span > 0 ? raw % (span + 1) : 0), false);
        pair.OnParamChanged(id);
        break;
      }
      case 5:
        // Only the core's parameters are set here; unlike the parameter case above, this one does
        // not call pair.OnParamChanged.
        core.params.SetValue(kParamChordSource, in.range(0, 7), false);
        if (in.next() & 1) core.params.SetValue(kParamChordMidiInput, in.next() & 1, false);
        break;
      // Start, stop and loop come in any order and may repeat, so a stop without a start is
      // covered too.
      case 6:
        switch (in.next() % 3) {
          case 0: pair.OnStart(); break;
          case 1: pair.OnStop(); break;
          default: pair.First().OnLoop(); break;
        }
        break;
      case 7:
        // Measures run from 0 to 4 while the chart has chords in 1 to 3, so places before the
        // first chord and after the last are reached.
        if (in.next() & 1) pair.LocateChartPos(ChartPos(std::int16_t(in.range(0, 4)), std::int16_t(in.range(0, 3))));
        else pair.SetCurrentChord(chart.GetChordAt(ChartPos(std::int16_t(in.range(0, 3)), 0)));
        break;
      case 8:
        pair.SendAuditionCommand(std::int16_t(in.range(-1, 5)), std::int16_t(in.range(-1, 1)));
        // The core's ring hands them to the first performer.
        {
          // The messages are moved out before delivery, so anything added to the ring meanwhile
          // cannot disturb the loop. The clear is needed because a moved-from vector has no
          // specified content.
          const std::vector<MidiShortMsg> ring = std::move(core.immediate);
          core.immediate.clear();
          for (const MidiShortMsg& m : ring) pair.First().OnMidiInput(m, 0);
        }
        break;
      // A short step that slices only the first performer, so the two do not always advance
      // together.
      default:
        step(in.range(0, 3));
        pair.First().ProcessSlice();
        break;
    }
    rtNotes.Take(thru);
    hqNotes.Take(thru);
  }
  // The reset may send closing note-offs, so both trackers must take them in before they are asked
  // whether they are empty.
  pair.ResetBoth();
  rtNotes.Take(false);
  hqNotes.Take(false);
  check(rtNotes.Empty());
  check(hqNotes.Empty());
  // The view and chart are declared after the pair and so are destroyed before it; the pair must
  // let go of them first.
  pair.SetView(nullptr);
  pair.SetChart(nullptr);
  return 0;
}
