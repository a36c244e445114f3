// The stand-in host's file reader reads the chart's chord export: lyrics and notes at the chart's
// ticks, note lengths following the chord-notes duration setting.
#include <gtest/gtest.h>

#include <string>

#include "chart_test_util.h"
#include "zk/mfxhost/smf.h"

namespace zk::accomp {
namespace {

// Exports four chords to a MIDI file in memory, parses it with the host's reader and compares what
// comes back under several duration settings. readBack folds the event stream into one Seen per
// lyric: its tick and text, the number of notes begun and the tick of the last note-off.
struct Seen {
  std::uint32_t tick;
  std::string lyric;
  int notesOn = 0;
  std::uint32_t offTick = 0;
};

std::vector<Seen> readBack(const test::Bytes& bytes) {
  mfxhost::SmfFile file;
  std::string error;
  EXPECT_TRUE(mfxhost::readSmf(bytes, file, error)) << error;
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, 240);
  EXPECT_EQ(file.tracks.size(), 2u);
  std::vector<Seen> out;
  // The expectations above do not stop the function, so this return keeps the track indexing below
  // in range.
  if (file.tracks.size() < 2) return out;
  EXPECT_TRUE(file.tracks[0].events.empty());
  const mfxhost::SmfTrack& t = file.tracks[1];
  for (const auto& e : t.events) {
    // A lyric opens a new entry and the notes after it are counted there, so a chord's lyric has
    // to precede its notes.
    if (e.status == 0xFF && e.data1 == 0x05) {
      const auto text = t.payload(e);
      out.push_back(Seen{e.tick, std::string(text.begin(), text.end())});
    } else if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
      EXPECT_EQ(e.tick, out.back().tick);
      ++out.back().notesOn;
    } else if ((e.status & 0xF0) == 0x80) {
      out.back().offTick = e.tick;
    }
  }
  return out;
}

TEST(ChordChartExportHost, HostReadsTheExportedChords) {
  test::FakeOwner owner;
  CChordChart chart(&owner);
  chart.ChangeMeter(2, Meter(3, 4, 3), -1);
  Chord c = test::tableChord(0), g = test::tableChord(4), am = test::tableChord(5, 36);
  Chord bb = test::tableChord(6, 2, -1);
  bb.bass.Set(3, 0);
  // Voicing comes before the list is built, so that the list takes the voiced chords.
  for (Chord* x : {&c, &g, &am, &bb}) owner.VoiceChord(*x);
  const TickChordList chords{{c, 0}, {g, 1440}, {am, 2640}, {bb, 2640 + 480}};

  // Setting 0 holds a chord until the next one starts, as in 2640 - 1440 = 1200, and the last for
  // 240; setting 2 expects the smaller of that length and 480.
  struct Case {
    int duration;
    std::uint32_t lengths[4];
  } cases[] = {
      {0, {1440, 1200, 480, 240}}, {2, {480, 480, 480, 240}}, {4, {120, 120, 120, 120}}, {5, {60, 60, 60, 60}}};
  for (const auto& k : cases) {
    owner.params.SetValue(kParamChordNotesDuration, k.duration, false);
    test::Bytes bytes;
    ByteArrayStream s(bytes);
    ASSERT_TRUE(chart.ExportChordsAsMidi(s, chords));
    const auto seen = readBack(bytes);
    ASSERT_EQ(seen.size(), 4u);
    const std::uint32_t starts[] = {0, 1440, 2640, 3120};
    const char* lyrics[] = {"Cma ", "Gma ", "Am ", "Bb 7/F "};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(seen[i].tick, starts[i]);
      EXPECT_EQ(seen[i].lyric, lyrics[i]);
      EXPECT_EQ(seen[i].notesOn, 6);
      EXPECT_EQ(seen[i].offTick - seen[i].tick, k.lengths[i]) << "duration " << k.duration << " chord " << i;
    }
  }
}

}  // namespace
}  // namespace zk::accomp
