/*
 * Checks how scanned notes become a MIDI container and a file. Most tests fill a Fixture with
 * notes by hand, run the length search and the build in that order, and compare flat copies of the
 * resulting events. The last two start from a picture instead, write a file and read it back, one
 * for identical bytes and one for size and playback. Several expected numbers are sums of the set
 * duration, so a change in tie, placement or map rules shows up as a different tick count.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/position.h"
#include "zk/midi/track_outputs.h"
#include "zk/pictomusic/builder.h"
#include "zk/pictomusic/convert.h"
#include "zk/pictomusic/scan.h"
#include "zk/ui/messages.h"

using namespace zk::pic;
using zk::midi::TMeta_Text_Event;
using zk::midi::TMIDI_Container;
using zk::midi::TMIDI_Event;

namespace {

// A plain copy of one event, so that tests can compare and filter without holding pointers into
// the container.
struct Ev {
  int time;
  int duration;
  int channel;
  int command;
  int data1;
  int data2;
  std::string text;
};

// Channel 0 stands for no filter. Container order is kept, which the header and timing tests
// depend on.
std::vector<Ev> eventsOf(const TMIDI_Container& c, int channel = 0) {
  std::vector<Ev> out;
  for (int i = 0; i < c.GetCount(); ++i) {
    const TMIDI_Event* e = c.GetEvent(i);
    if (channel && e->GetChannel() != channel) continue;
    // Events of other types fail the cast and get an empty text.
    const auto* t = dynamic_cast<const TMeta_Text_Event*>(e);
    out.push_back({e->GetTime(), e->GetDuration(), e->GetChannel(), e->GetCommand(), e->GetData1(), e->GetData2(),
                   t ? t->GetText() : std::string()});
  }
  return out;
}

// A negative data1 matches any value; the order of the input is kept.
std::vector<Ev> withCommand(const std::vector<Ev>& evs, int command, int data1 = -1) {
  std::vector<Ev> out;
  for (const Ev& e : evs)
    if (e.command == command && (data1 < 0 || e.data1 == data1)) out.push_back(e);
  return out;
}

// Owns everything a build needs. The scale admits all twelve semitones, so no note turns into a
// rest unless a test replaces the scale, and the fixed seed keeps the runs repeatable.
struct Fixture {
  CompositionSettings settings;
  TTrackArray tracks;
  TMIDI_Container container;
  TNoteArray scale = BuildScaleNoteArray("111111111111", 0);
  zk::TonalithRandom random{42};

  Fixture() {
    settings.composer = "Ann";
    settings.copyrightYear = "2026";
    settings.projectSection = "Project";
    settings.midiFile = "C:\\Music\\song.mid";
  }
  // Activates track n and appends notes that share one velocity and duration. The returned row is
  // the one in settings, so a test can go on adjusting it before the build.
  TrackRow& track(int n, std::vector<int> notes, int velocity = 100, int duration = 8) {
    TrackRow& r = settings.track(n);
    r.active = true;
    r.patchIndex = 5;
    r.patchName = "Piano";
    for (int note : notes)
      tracks[static_cast<std::size_t>(n - 1)].notes.push_back(
          {static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), static_cast<std::uint8_t>(duration)});
    return r;
  }
  BuildContext context() { return BuildContext{container, tracks, settings, scale, random, {}, "12:00 01 Jan 2026"}; }
  // The length must be found first, since BuildComposition takes it as an argument; it is returned
  // so that tests can check it.
  int build() {
    BuildContext ctx = context();
    const int length = FindShortestTrack(ctx);
    BuildComposition(ctx, length);
    return length;
  }
};

}  // namespace

TEST(Builder, HeadersComeOutInReverseBeforeTheNotes) {
  Fixture f;
  TrackRow& r = f.track(1, {60, 62});
  // Reverb, chorus and bank get different values, so that a mix-up between their controllers
  // shows.
  r.reverb = 40;
  r.chorus = 30;
  r.bank = 3;
  f.settings.bankCtrl = 0;
  f.build();
  const auto ev = eventsOf(f.container, 1);
  ASSERT_GE(ev.size(), 10u);
  // Texts added last at time 0 stand first, in reverse.
  EXPECT_EQ(ev[0].text, "Project");
  EXPECT_EQ(ev[1].text, "Created: 12:00 01 Jan 2026");
  EXPECT_EQ(ev[2].text, "\xA9 2026 Ann");
  EXPECT_EQ(ev[3].text, "song created by Ann with Tonalith");
  EXPECT_EQ(ev[4].text, "Piano");
  EXPECT_EQ(ev[5].text, "Track/Patch/Name - 1 5 Piano");
  EXPECT_EQ(ev[6].command, 0xC0);
  EXPECT_EQ(ev[6].data1, 5);
  // Chorus 30 travels on controller 93, reverb 40 on 91 and bank 3 on 0; all three stand after the
  // program change and before the first note.
  EXPECT_EQ((std::pair{ev[7].data1, ev[7].data2}), (std::pair{93, 30}));
  EXPECT_EQ((std::pair{ev[8].data1, ev[8].data2}), (std::pair{91, 40}));
  EXPECT_EQ((std::pair{ev[9].data1, ev[9].data2}), (std::pair{0, 3}));
  EXPECT_EQ(ev[10].command, 0x90);
}

TEST(Builder, TitleFallsBackToAnonymousAndPercentSignsStayLiteral) {
  Fixture f;
  f.settings.composer.clear();
  // The name would be altered if it were ever used as a format string; it must come through letter
  // for letter.
  f.track(1, {60}).patchName = "100% %s Pad";
  f.build();
  const auto ev = eventsOf(f.container, 1);
  EXPECT_EQ(ev[3].text, "song created by Anonymous with Tonalith");
  EXPECT_EQ(ev[2].text, "\xA9 2026 Anonymous");
  EXPECT_EQ(ev[5].text, "Track/Patch/Name - 1 5 100% %s Pad");
}

// The context works on the fixture's own tracks, so the rests made by the search are visible in
// f.tracks afterwards. Track 3 becomes 60, rest, 62 and still measures 3: a rest between notes
// counts towards the length.
TEST(Builder, FindingTheShortestTrackOnlyTrimsAndMeasures) {
  Fixture f;
  f.track(1, {60, 61, 62, 63});
  f.track(3, {60, 61, 62});
  f.scale = BuildScaleNoteArray("101011010101", 0);  // C major: 61 and 63 become rests
  BuildContext ctx = f.context();
  EXPECT_EQ(FindShortestTrack(ctx), 3);
  EXPECT_EQ(f.container.GetCount(), 0);  // nothing is built
  EXPECT_EQ(f.tracks[0].notes[1].note, kRest);
  EXPECT_EQ(f.tracks[0].notes[2].note, 62);
}

TEST(Builder, ShortestTrackSetsTheLengthAndTrack10TakesAFreeChannel) {
  Fixture f;
  // With percussion off, track 10 must leave channel 10. Channels 1 and 3 are taken by active
  // tracks, so it lands on 2, the lowest one free.
  f.settings.track10Percussion = false;
  f.track(1, {60, 61, 62, 63});
  f.track(3, {60, 61, 62});
  f.track(10, {60, 61});
  // Track 10 has two notes and is the shortest, so tracks 1 and 3 are cut to two notes as well.
  EXPECT_EQ(f.build(), 2);
  EXPECT_EQ(withCommand(eventsOf(f.container, 1), 0x90).size(), 2u);
  EXPECT_EQ(withCommand(eventsOf(f.container, 3), 0x90).size(), 2u);
  EXPECT_EQ(withCommand(eventsOf(f.container, 2), 0x90).size(), 2u);  // track 10
  // The patch has to follow the notes to the new channel.
  EXPECT_EQ(withCommand(eventsOf(f.container, 2), 0xC0).size(), 1u);
  EXPECT_FALSE(f.container.IsChannelUsed(10));
  EXPECT_TRUE(f.tracks[2].notes.empty());  // emptied after the build
}

TEST(Builder, FirstFreeTrackWhenAllAreActive) {
  zk::ui::RecordingMessageSink sink;
  // Declared after the sink, so it is destroyed first and never refers to a sink that is gone.
  zk::ui::ScopedMessageSink scoped(sink);
  CompositionSettings s;
  for (auto& t : s.tracks) t.active = true;
  EXPECT_EQ(FirstFreeTrack(s), 10);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Warning");
  EXPECT_EQ(sink.messages()[0].text, "No open track is available.  Track 10 will remain Track 10");
}

// Consecutive placement starts each note where the last one ends. The tick placements use a fixed
// grid whatever the duration: 12-tick notes on the 8-tick grid overlap, and 3-tick notes on the
// 16-tick grid leave gaps.
TEST(Builder, PlacementsAndDurations) {
  struct Case {
    Placement placement;
    int duration;
    std::vector<int> starts;
    int length;
  } cases[] = {
      {Placement::Consecutive, 8, {0, 8, 16}, 8},
      {Placement::Ticks8, 12, {0, 8, 16}, 12},
      {Placement::Ticks16, 3, {0, 16, 32}, 3},
  };
  for (const Case& c : cases) {
    Fixture f;
    TrackRow& r = f.track(1, {60, 62, 64, 65});
    r.tie = 0;
    r.placement = c.placement;
    r.duration = c.duration;
    f.build();
    const auto on = withCommand(eventsOf(f.container, 1), 0x90);
    ASSERT_EQ(on.size(), 4u);
    // The starts are given for the first three notes; the fourth is only counted.
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(on[i].time, c.starts[i]);
      EXPECT_EQ(on[i].duration, c.length);
    }
  }
}

TEST(Builder, TieJoinsEqualNeighbours) {
  Fixture f;
  TrackRow& r = f.track(1, {60, 60, 62, 64, 67});
  r.tie = 1;
  r.placement = Placement::Consecutive;
  r.duration = 8;
  f.build();
  const auto ev = eventsOf(f.container, 1);
  const auto on = withCommand(ev, 0x90);
  ASSERT_GE(on.size(), 2u);
  // In mode 1 a run of n equal notes lasts n + 1 durations here: the two 60s give 3 x 8 = 24 and
  // the lone 62 gives 2 x 8 = 16.
  EXPECT_EQ((std::tuple{on[0].data1, on[0].time, on[0].duration}), (std::tuple{60, 0, 24}));
  EXPECT_EQ((std::tuple{on[1].data1, on[1].time, on[1].duration}), (std::tuple{62, 32, 16}));
  const auto off = withCommand(ev, 0x80);
  // The note-off falls at the start plus the joined length, 0 + 24.
  EXPECT_EQ(off[0].time, 24);
}

TEST(Builder, TieModesTable) {
  // Notes 60 60 60 70 and a final note; duration 8; the first note's length per mode.
  const std::pair<int, int> lengths[] = {{0, 8}, {1, 32}, {2, 8 + 8 + 4 + 2}, {7, 4}, {8, 8 + 3 * 4}};
  for (auto [mode, length] : lengths) {
    Fixture f;
    TrackRow& r = f.track(1, {60, 60, 60, 70, 72});
    r.tie = mode;
    r.duration = 8;
    f.build();
    const auto on = withCommand(eventsOf(f.container, 1), 0x90);
    EXPECT_EQ(on[0].duration, length) << "mode " << mode;
  }
}

TEST(Builder, TieModesFiveAndSixHoldUntilTheNoteRecurs) {
  // Mode 5 holds over notes and rests, mode 6 stops at a rest; the passed notes still sound.
  const std::pair<int, int> lengths[] = {{5, 32}, {6, 16}};
  for (auto [mode, length] : lengths) {
    Fixture f;
    TrackRow& r = f.track(1, {60, 62, kRest, 64, 60, 72});
    r.tie = mode;
    r.duration = 8;
    r.placement = Placement::Consecutive;
    f.build();
    const auto on = withCommand(eventsOf(f.container, 1), 0x90);
    // Six places, one of them a rest, leave five sounding notes in both modes.
    ASSERT_EQ(on.size(), 5u) << "mode " << mode;
    EXPECT_EQ(on[0].duration, length) << "mode " << mode;
    EXPECT_EQ(on[1].data1, 62);
  }
}

TEST(Builder, UniformRunWithTiesNeverGoesNegative) {
  Fixture f;
  // 2000 notes of 32 ticks make 64000, more than a signed 16-bit value can hold, so the joined
  // length has to be capped rather than wrap round.
  TrackRow& r = f.track(1, std::vector<int>(2000, 60));
  r.tie = 1;
  r.duration = 32;
  r.placement = Placement::Consecutive;
  r.dMap = "9";
  f.build();
  const auto ev = eventsOf(f.container, 1);
  int last = 0;
  for (const Ev& e : ev) {
    EXPECT_GE(e.time, last);
    // -1 is accepted because events such as control changes carry it as their duration.
    EXPECT_GE(e.duration, -1);
    last = e.time;
  }
  const auto on = withCommand(ev, 0x90);
  ASSERT_EQ(on.size(), 2u);  // the run, then the last note on its own
  // 32767 is the largest signed 16-bit value.
  EXPECT_EQ(on[0].duration, 32767);
}

TEST(Builder, VelocityScalingWithBoostIsLimited) {
  Fixture f;
  f.settings.boostDynamics = true;
  TrackRow& r = f.track(1, {60, 62}, 255);
  r.minVel = 40;
  r.maxVel = 100;
  r.tie = 0;
  f.build();
  const auto on = withCommand(eventsOf(f.container, 1), 0x90);
  // Boosting a velocity of 255 must still stop at the track's maximum.
  EXPECT_EQ(on[0].data2, 100);

  Fixture g;
  TrackRow& s = g.track(1, {60}, 128);
  s.minVel = 40;
  s.maxVel = 100;
  g.build();
  // Without the boost, 128 lies halfway up the scale: 40 plus half of the 60 between minimum and
  // maximum is 70.
  EXPECT_EQ(withCommand(eventsOf(g.container, 1), 0x90)[0].data2, 70);
}

TEST(Builder, PanAndModulationCurves) {
  struct Case {
    const char* pan;
    const char* mod;
    // The controllers listed are 10 for pan and 1 for modulation. A value is sent when it changes,
    // so the second 0 at the end of 0 50 0 0 adds nothing; a pan of 64 and a modulation of 0 send
    // nothing from the start. Text that is not a number is ignored, and 200 is limited to 127.
    std::vector<std::pair<int, int>> controllers;  // (controller, value) in order
  } cases[] = {
      {"100", "0", {{10, 100}}},
      {"64", "0", {}},
      {"64", "0 50 0 0", {{1, 50}, {1, 0}}},  // a curve may return to 0
      {"10 20", "0", {{10, 10}, {10, 20}}},   // places without a value send nothing
      {"junk", "junk", {}},
      {"200", "-5", {{10, 127}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Five notes give each curve enough places to send all its values.
    TrackRow& r = f.track(1, {60, 61, 62, 63, 64});
    r.tie = 0;
    r.pan = c.pan;
    r.mod = c.mod;
    f.build();
    std::vector<std::pair<int, int>> got;
    for (const Ev& e : eventsOf(f.container, 1))
      if (e.command == 0xB0 && e.duration == -1) got.push_back({e.data1, e.data2});
    EXPECT_EQ(got, c.controllers) << c.pan << " / " << c.mod;
  }
}

TEST(Builder, ExpressionRhythmAndDurationMaps) {
  Fixture f;
  TrackRow& r = f.track(1, {60, 61, 62, 63, 64});
  r.tie = 0;
  // Duration 0 lets the rhythm map decide the lengths; the second part of this test shows that a
  // fixed duration overrides it.
  r.duration = 0;
  r.rMap = "qe";
  r.eMap = "0.5 2";
  f.build();
  const auto ev = eventsOf(f.container, 1);
  const auto on = withCommand(ev, 0x90);
  std::vector<int> d;
  for (const Ev& e : on) d.push_back(e.duration);
  // q gives 8 ticks and e gives 4, and the two-letter map starts over until all five notes have a
  // length.
  EXPECT_EQ(d, (std::vector<int>{8, 4, 8, 4, 8}));
  const auto expr = withCommand(ev, 0xB0, 11);
  ASSERT_EQ(expr.size(), 5u);
  // Half of 127 is 63.5, and the fraction is dropped.
  EXPECT_EQ(expr[0].data2, 63);
  EXPECT_EQ(expr[1].data2, 127);  // 2 x 127 is limited
  EXPECT_EQ(expr[4].data2, 127);  // places past the map take its last value

  // A rhythm map has no effect with a fixed duration; a duration map longer than the piece works.
  Fixture g;
  TrackRow& s = g.track(1, {60, 61, 62});
  s.tie = 0;
  s.duration = 4;
  s.rMap = "w";
  s.dMap = "0123456789";
  g.build();
  std::vector<int> gd;
  for (const Ev& e : withCommand(eventsOf(g.container, 1), 0x90)) gd.push_back(e.duration);
  // Digits 0 and 1 both leave the 4 ticks as they are and digit 2 doubles them to 8; the seven
  // digits left over have no notes to act on.
  EXPECT_EQ(gd, (std::vector<int>{4, 4, 8}));

  Fixture h;
  // x is no rhythm letter, and the error must reach the caller of the build rather than be
  // skipped.
  h.track(1, {60}).rMap = "qx";
  EXPECT_THROW(h.build(), ConversionError);
}

// Runs scan, build and file writing twice from the same seed, then compares the bytes with each
// other and with a stored file. The picture and all settings that matter are set inside the
// lambda, so nothing carries over from the first run to the second.
TEST(Builder, SameSeedAndPictureGiveTheGoldenFile) {
  const auto once = [](const std::filesystem::path& out) {
    Picture pic(4, 4, 24);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) pic.setPixel(x, y, rgb(x * 80, y * 80, (x * y * 37) % 256));
    CompositionSettings s;
    s.scaleName = "Major";
    s.key = 2;
    s.scaleMask = "101011010101";
    s.tempo = 96;
    s.timeBeats = 3;
    s.composer = "Ann";
    s.copyrightYear = "2026";
    s.projectSection = "Golden";
    s.midiFile = "golden.mid";
    for (int n : {1, 2}) {
      TrackRow& r = s.track(n);
      r.active = true;
      r.patchIndex = n;
      r.patchName = n == 1 ? "Piano" : "Strings";
      r.start = 48;
      r.stop = 72;
      r.minVel = 40;
      r.maxVel = 110;
      r.pan = "30 90";
      r.mod = "0 20";
      r.eMap = "0.8 0.4";
    }
    s.track(1).pitch = PitchChoice::AvgRGB;
    // The two tracks differ in pitch source, duration and placement, so one file covers several
    // paths through the builder.
    s.track(1).duration = -8;
    s.track(1).placement = Placement::Consecutive;
    s.track(2).pitch = PitchChoice::Blue;
    s.track(2).duration = 0;
    s.track(2).rMap = "qe";
    TTrackArray tracks;
    // The scan and the build share this one generator, so the numbers drawn by the scan decide
    // where the build takes over in the sequence.
    zk::TonalithRandom random(42);
    RandomScan(pic, s, tracks, random);
    zk::midi::TMIDI_Container container;
    const TNoteArray scale = BuildScaleNoteArray(s.scaleMask, s.key);
    // The last member names the output file, which the build writes and the next lines read back
    // and remove.
    BuildContext ctx{container, tracks, s, scale, random, {}, "09:30 16 Dec 2026", out};
    BuildComposition(ctx, FindShortestTrack(ctx));
    const auto bytes = zk::readFile(out);
    std::filesystem::remove(out);
    return bytes;
  };
  // The two runs write to different paths, so the bytes must not depend on the file name either.
  const auto a = once(zk::makePrivateTempFile("golden", ".mid"));
  const auto b = once(zk::makePrivateTempFile("golden", ".mid"));
  EXPECT_EQ(a, b);
  const std::filesystem::path golden = std::filesystem::path(ZK_TEST_DATA_DIR) / "golden_4x4.mid";
  // With this variable set, the stored file is replaced first and the check below compares the
  // output with itself. Set it only when the output is meant to change.
  if (std::getenv("ZK_UPDATE_GOLDEN")) zk::writeFileAtomic(golden, a);
  EXPECT_EQ(a, zk::readFile(golden));
}

namespace {

// Counts what a player sends.
class CountingOutputs : public zk::midi::ITrackOutputs {
 public:
  // Keeps a reference to the data, which must outlive this object. One cursor is made per track at
  // this point, so the file has to be loaded before.
  explicit CountingOutputs(const zk::midi::TMidiData& d)
      : data_(d), next_(static_cast<std::size_t>(d.TrackCount()), 0) {}
  void Rewind() override { std::fill(next_.begin(), next_.end(), 0); }
  void SendPatches() override {}
  int OutputCount() const override { return data_.TrackCount(); }
  const zk::midi::TMidiTrackStream* OutputTrack(int i) const override { return data_.GetTrack(i); }
  std::int32_t NextEvent(int i) const override { return next_[static_cast<std::size_t>(i)]; }
  void SetNextEvent(int i, std::int32_t n) override { next_[static_cast<std::size_t>(i)] = n; }
  void OutputShortMsg(int, std::uint8_t status, std::uint8_t, std::uint8_t) override {
    // The channel is masked off and the velocity is ignored; the test counts the loaded events by
    // the same rule, so the two numbers can be compared.
    if ((status & 0xF0) == 0x90) ++noteOns;
  }
  void EventSent(zk::midi::TMidiIterator&, int, const zk::midi::TEventData&) override {}
  std::int64_t noteOns = 0;

 private:
  const zk::midi::TMidiData& data_;
  std::vector<std::int32_t> next_;
};

}  // namespace

// A 200 x 200 picture on one chromatic track with an expression map gives about 120,000 events
// in one track: the composition written must load and play.
TEST(Builder, LargeOneTrackCompositionLoadsAndPlays) {
  Picture pic(200, 200, 24);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) pic.setPixel(x, y, rgb((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256));
  CompositionSettings s;
  s.scaleMask = "111111111111";
  s.composer = "Ann";
  s.midiFile = "large.mid";
  // The phrase length caps the entries per track, and a smaller value would cut the 40000 notes.
  s.phraseLength = 65535;
  TrackRow& r = s.track(1);
  r.active = true;
  r.patchName = "Piano";
  r.start = 24;
  r.stop = 108;
  r.duration = 4;
  r.eMap = "0.2 0.9 0.5";
  TTrackArray tracks;
  LinearScan(pic, s, tracks);
  // One active track at a scan step of 1 takes every one of the 200 x 200 pixels.
  ASSERT_EQ(tracks[0].notes.size(), 40000u);

  zk::midi::TMIDI_Container container;
  const TNoteArray scale = BuildScaleNoteArray(s.scaleMask, s.key);
  zk::TonalithRandom random(1);
  const auto out = zk::makePrivateTempFile("large", ".mid");
  BuildContext ctx{container, tracks, s, scale, random, {}, "09:30 16 Dec 2026", out};
  BuildComposition(ctx, FindShortestTrack(ctx));

  zk::midi::TMidiData d;
  d.SetFileName(out);
  d.LoadFile();
  std::filesystem::remove(out);
  // The one composed track is read from index 1, after another track at index 0.
  ASSERT_EQ(d.TrackCount(), 2);
  const zk::midi::TMidiTrackStream& t = *d.GetTrack(1);
  // Proves that the track really outgrows the default capacity; a smaller one would leave the case
  // untested.
  EXPECT_GT(t.EventCount(), zk::midi::TMidiTrackStream::kDefaultCapacity);
  std::int64_t notes = 0;
  for (int i = 0; i < t.EventCount(); ++i) notes += (t.GetEvent(i)->Status & 0xF0) == 0x90;

  CountingOutputs outputs(d);
  zk::midi::TMidiIterator it;
  it.SetTrackOutputs(&outputs);
  it.SetMidiData(&d);
  // Without this check a player that is at its end from the start would skip the loop.
  ASSERT_FALSE(it.AtEnd());
  while (!it.AtEnd()) it.Advance(60000);
  EXPECT_EQ(outputs.noteOns, notes);
  // Two equal counts could both be far too small, so a lower bound is checked as well.
  EXPECT_GT(notes, 30000);
}
