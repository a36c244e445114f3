/*
 * Checks a pattern's note list against raw Standard MIDI File bytes and against song positions.
 * The file tests build bytes, read them with load(), write them with written(), and then either
 * search the output for exact byte runs or load it again and compare. The position tests fill a
 * list with InsertEvent and ask which event comes next when the pattern repeats, first in plain
 * bars and then along the measures of a chart. In those, the iterator and the repetition count or
 * start belong together and are carried from one call to the next.
 */
#include "zk/accomp/library/pattern_note_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pattern_test_util.h"

namespace zk::accomp {
namespace {

using test::Bytes;
using test::smfFile;

PatternNoteList load(const Bytes& file, int* result = nullptr) {
  PatternNoteList l;
  // The stream works on a vector that can be changed, while the file passed in is const.
  Bytes copy = file;
  ByteArrayStream s(copy);
  int r = l.LoadSmf(s);
  if (result) *result = r;
  return l;
}

Bytes written(const PatternNoteList& l) {
  Bytes out;
  ByteArrayStream s(out);
  l.WriteSmf(s);
  return out;
}

// A plain byte search that knows nothing of event borders, so the runs looked for must be long
// enough not to match by chance.
bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The tick is kept beside the event, not in it. The length is stored as a duration, so a list has
// one entry per note and no separate note-off.
NoteListEntry note(std::int32_t tick, int key, int velocity, std::int32_t duration, int channel = 0) {
  NoteListEntry e;
  e.tick = tick;
  e.event.kind = mfx::MfxNote;
  e.event.data1 = static_cast<std::uint8_t>(key);
  e.event.data2 = static_cast<std::uint8_t>(velocity);
  e.event.duration = duration;
  e.event.channel = static_cast<std::uint8_t>(channel);
  return e;
}

NoteListEntry controller(std::int32_t tick, int number, int value) {
  NoteListEntry e;
  e.tick = tick;
  e.event.kind = mfx::MfxController;
  e.event.data1 = static_cast<std::uint8_t>(number);
  e.event.data2 = static_cast<std::uint8_t>(value);
  return e;
}

TEST(PatternNoteList, LyricGivesNameAndIdTextAndIsWrittenBackAsTrackNameAndLyric) {
  const Bytes lyric = {'S', 'a', 'm', 'b', 'a', ' ', '2', '/', '1', '1', '7'};
  Bytes track = {0x00, 0xFF, 0x05, static_cast<std::uint8_t>(lyric.size())};
  track.insert(track.end(), lyric.begin(), lyric.end());
  track.insert(track.end(), {0x00, 0x90, 17, 100, 0x78, 0x80, 17, 0, 0x00, 0xFF, 0x2F, 0x00});
  int r = -1;
  PatternNoteList l = load(smfFile(240, {track}), &r);
  ASSERT_EQ(r, 0);
  // The lyric is split at the slash: the part before it is the name, the part after it the id
  // text.
  EXPECT_EQ(l.GetName(), "Samba 2");
  EXPECT_EQ(l.GetIdText(), "117");
  ASSERT_EQ(l.events().size(), 1u);
  EXPECT_EQ(l.events()[0].event.duration, 0x78);
  // The note starts at 0 and lasts 0x78 = 120 ticks, which is also the length of the list.
  EXPECT_EQ(l.GetLength(), 0x78);

  // The expected text has an underscore where the lyric had a space, because the name is cleaned
  // when written. It is still 11 bytes long.
  const Bytes text = {'S', 'a', 'm', 'b', 'a', '_', '2', '/', '1', '1', '7'};
  Bytes trackName = {0xFF, 0x03, 11}, lyricEvent = {0x00, 0xFF, 0x05, 11};
  trackName.insert(trackName.end(), text.begin(), text.end());
  lyricEvent.insert(lyricEvent.end(), text.begin(), text.end());
  const Bytes out = written(l);
  EXPECT_TRUE(contains(out, trackName));
  EXPECT_TRUE(contains(out, lyricEvent));
  // And it reads back the same.
  PatternNoteList back = load(out);
  // The name comes back in its cleaned form, so a first save can change a name.
  EXPECT_EQ(back.GetName(), "Samba_2");
  EXPECT_EQ(back.GetIdText(), "117");
  EXPECT_EQ(back.events().size(), 1u);
}

TEST(PatternNoteList, NoteOffsCloseTheOldestOpenNoteOfTheirChannel) {
  // Two overlapping C4 on channel 0, a note-off on channel 1 between them, then two offs.
  const Bytes track = {0x00, 0x90, 60, 100, 0x0A, 0x90, 60, 90, 0x05, 0x81, 60,   0,
                       0x05, 0x80, 60, 0,   0x0A, 0x90, 60, 0,  0x00, 0xFF, 0x2F, 0x00};
  // The last event is a note-on with velocity 0, which counts as a note-off. The off on channel 1
  // at tick 15 must not close either note, or the first would last 15 ticks.
  PatternNoteList l = load(smfFile(240, {track}));
  ASSERT_EQ(l.events().size(), 2u);
  EXPECT_EQ(l.events()[0].event.duration, 20);  // the first off (tick 20) closes the earlier note
  EXPECT_EQ(l.events()[1].event.duration, 20);  // tick 30 - tick 10
  EXPECT_EQ(l.GetLowestNote(), 60);
  EXPECT_EQ(l.GetHighestNote(), 60);

  // The channel 1 off alone leaves the note open: written with duration 0.
  const Bytes open = {0x00, 0x90, 62, 100, 0x10, 0x81, 62, 0, 0x00, 0xFF, 0x2F, 0x00};
  PatternNoteList o = load(smfFile(240, {open}));
  ASSERT_EQ(o.events().size(), 1u);
  EXPECT_EQ(o.events()[0].event.duration, -1);
  // The open note has no end to add, so the length comes from tick 16, where the unmatched
  // note-off stands.
  EXPECT_EQ(o.GetLength(), 0x10);
  const Bytes out = written(o);
  // The note-off follows at once with a delta of 0 and repeats the note's velocity of 100. Without
  // it the written file would leave the note sounding.
  EXPECT_TRUE(contains(out, {0x00, 0x90, 62, 100, 0x00, 0x80, 62, 100, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(PatternNoteList, BarLengthsAndTheEmptyCases) {
  PatternNoteList fresh;
  EXPECT_EQ(fresh.GetBarLength(240), 960);
  std::int32_t count = 7;
  // Without events there is nothing to seek to, so the end iterator is returned and must not be
  // dereferenced.
  EXPECT_EQ(fresh.SeekRepeating(100, 240, count), fresh.NotesEnd());
  EXPECT_EQ(fresh.GetBarCount(), 0);

  PatternNoteList l;
  l.InsertEvent(note(0, 17, 100, 1900));
  EXPECT_EQ(l.GetLength(), 1900);
  // The bar length covers the whole pattern, rounded up to full bars: 1900 ticks need two bars of
  // 960, so 1920. The argument is the resolution of the result, so 480 per quarter doubles it.
  EXPECT_EQ(l.GetBarLength(240), 1920);
  EXPECT_EQ(l.GetBarLength(480), 3840);
  EXPECT_EQ(l.GetBarCount(), 2);

  // Length 0: bar length 0, and every walk treats it as empty.
  PatternNoteList zero;
  zero.InsertEvent(note(0, 17, 100, 0));
  EXPECT_EQ(zero.GetLength(), 0);
  // A list can hold an event and still be empty in this sense, because what counts is its length.
  EXPECT_TRUE(zero.IsEmpty());
  EXPECT_EQ(zero.GetBarLength(240), 0);
  EXPECT_EQ(zero.SeekRepeating(10, 240, count), zero.NotesEnd());
  test::MeterChart chart({{4, 4}});
  // Without a length the repetition cannot move forward, so the start that was passed in is
  // returned.
  EXPECT_EQ(zero.NextRepetitionStart(chart, 240, 0), 0);
  auto it = zero.NotesBegin();
  std::int32_t start = 0;
  // Wrapping is on, yet the seek has to end: going on to the next repetition would make no
  // progress with a bar length of 0.
  zero.SeekLooped(500, 240, chart, it, start, true);
  EXPECT_EQ(it, zero.NotesEnd());
}

TEST(PatternNoteList, WrittenFilesCarryNoProgramChangesNorMixerControllers) {
  PatternNoteList l;
  NoteListEntry program;
  program.event.kind = mfx::MfxProgramChange;
  program.event.data1 = 25;
  l.InsertEvent(program);
  // These are bank select, volume and pan, each with its fine part 32 higher: 0 and 32, 7 and 39,
  // 10 and 42. Pedal controller 64 is not among them and is kept.
  for (int c : {0, 7, 10, 32, 39, 42}) l.InsertEvent(controller(0, c, 99));
  l.InsertEvent(controller(0, 64, 127));
  l.InsertEvent(note(0, 17, 100, 100));
  const Bytes out = written(l);
  EXPECT_FALSE(contains(out, {0xC0}));
  for (std::uint8_t c : {0, 7, 10, 32, 39, 42}) EXPECT_FALSE(contains(out, {0xB0, c, 99})) << int(c);
  EXPECT_TRUE(contains(out, {0xB0, 64, 127}));
  PatternNoteList back = load(out);
  // Of the eight events and the note's own entry handed in, only the pedal and the note come back,
  // in the order they were inserted.
  ASSERT_EQ(back.events().size(), 2u);
  EXPECT_EQ(back.events()[0].event.kind, mfx::MfxController);
  EXPECT_EQ(back.events()[1].event.kind, mfx::MfxNote);
}

TEST(PatternNoteList, MetaTrackOfBothWriters) {
  PatternNoteList l;
  l.SetMeter(Meter(12, 8, 8));
  const Bytes a = written(l);
  // The beat value is stored as a power of two, so 8 becomes 3. Key signature and tempo follow,
  // and 0x07A120 is 500000 microseconds per quarter, or 120 beats a minute.
  EXPECT_TRUE(contains(a, {0x00, 0xFF, 0x58, 0x04, 12,   3,    0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0,
                           0,    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}));
  Bytes b;
  ByteArrayStream s(b);
  l.WriteSmfWithMeter(s, 6, 8, 120);
  EXPECT_TRUE(contains(b, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}));
  Bytes c;
  ByteArrayStream s2(c);
  // 60000000 / 100 gives 600000 microseconds, or 0x0927C0. Power 2 stands for a quarter note.
  l.WriteSmfWithMeter(s2, 3, 0, 100);  // no beat value: power 2; 600000 us
  EXPECT_TRUE(contains(c, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}));
  EXPECT_TRUE(contains(c, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}));
  // Header: format 1, two tracks, own division; a meta track of 25 bytes.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 22),
            (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 240, 'M', 'T', 'r', 'k', 0, 0, 0, 25}));
}

TEST(PatternNoteList, RefusedFilesLeaveTheListUnchanged) {
  PatternNoteList l;
  l.SetName("keep");
  l.InsertEvent(note(0, 17, 100, 240));
  const Bytes good = {0x00, 0x90, 17, 100, 0x10, 0x80, 17, 0, 0x00, 0xFF, 0x2F, 0x00};
  Bytes smpte = smfFile(240, {good});
  // A negative high byte marks a division in frames per second, so the value is not a number of
  // ticks per quarter and can't be used as one.
  smpte[12] = 0xE7;  // -25 fps
  smpte[13] = 0x28;
  Bytes longChunk = smfFile(240, {good});
  // Byte 21 is the low byte of the first track's length. 0x40 promises 64 bytes where 12 follow.
  longChunk[21] = 0x40;  // claims more than remains
  Bytes past = smfFile(240, {{0xFF, 0xFF, 0xFF, 0x7F, 0x90, 17, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 17, 0, 0x00, 0xFF,
                              0x2F, 0x00}});  // deltas of 0x0FFFFFFF, nine in all: past 2^31
  // The events go in before the last four bytes, which are the track end. Eight such deltas reach
  // 2147483640, still below 2^31, so the ninth is the one that overflows the tick.
  for (int i = 0; i < 7; ++i) past.insert(past.end() - 4, {0xFF, 0xFF, 0xFF, 0x7F, 0xB0, 1, 1});
  // The length byte is corrected after the inserts, so the file is refused for its ticks and not
  // for a wrong chunk size.
  past[21] = static_cast<std::uint8_t>(past.size() - 22);
  const Bytes cases[] = {smfFile(0, {good}), smpte, longChunk, past, Bytes{'M', 'T', 'h', 'd'}, Bytes{}};
  for (const auto& c : cases) {
    PatternNoteList copy = l;
    Bytes bytes = c;
    ByteArrayStream s(bytes);
    Meter m(3, 4, 4);
    // A name and a meter are passed in as well, and neither may reach the list when loading fails.
    // Loading therefore has to finish before the list is changed.
    EXPECT_EQ(copy.LoadSmf(s, "other", &m), PatternNoteList::kLoadFailed);
    EXPECT_EQ(copy.GetName(), "keep");
    EXPECT_EQ(copy.events().size(), 1u);
    EXPECT_EQ(copy.GetMeter(), Meter(4, 4, 4));
  }
}

TEST(PatternNoteList, TimeSignatureRules) {
  struct Case {
    // The second value is a power of two: 6 and 3 mean 6/8. A numerator of 0 or a power of 7 is
    // ignored and leaves 4/4, while power 6, a beat of 1/64, is still accepted.
    std::uint8_t n, p;
    Meter expected;
  } cases[] = {{6, 3, Meter(6, 8, 8)}, {0, 2, Meter(4, 4, 4)}, {3, 7, Meter(4, 4, 4)}, {3, 6, Meter(3, 64, 64)}};
  for (const auto& c : cases) {
    const Bytes meta = {0x00, 0xFF, 0x58, 0x04, c.n, c.p, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};
    const Bytes notes = {0x00, 0x90, 17, 100, 0x10, 0x80, 17, 0, 0x00, 0xFF, 0x2F, 0x00};
    PatternNoteList l = load(smfFile(96, {meta, notes}));
    EXPECT_EQ(l.GetMeter(), c.expected) << int(c.n) << "/" << int(c.p);
    EXPECT_EQ(l.GetTicksPerQuarter(), 96);
    // Accepting a 0 from the file would give bars without length, and the repeating seeks divide
    // time by bars.
    EXPECT_GT(l.GetBarLength(240), 0);
  }
  // A given meter and name replace those of the file.
  Meter m(3, 4, 4);
  Bytes f = smfFile(240, {{0x00, 0x90, 17, 100, 0x10, 0x80, 17, 0, 0x00, 0xFF, 0x2F, 0x00}});
  ByteArrayStream s(f);
  PatternNoteList l;
  ASSERT_EQ(l.LoadSmf(s, "given", &m), 0);
  EXPECT_EQ(l.GetName(), "given");
  EXPECT_EQ(l.GetMeter(), m);
}

TEST(PatternNoteList, RoundTripKeepsEveryEvent) {
  PatternNoteList l;
  l.SetName("Folk-Strum 1");
  l.SetIdText("12");
  l.InsertEvent(note(0, 17, 110, 200));
  l.InsertEvent(note(120, 18, 80, 100, 3));
  l.InsertEvent(note(240, 8, 90, 480));
  l.InsertEvent(note(240, 17, 90, 240));
  NoteListEntry wheel;
  wheel.tick = 300;
  wheel.event.kind = mfx::MfxPitchWheel;
  wheel.event.wheel = -1000;
  l.InsertEvent(wheel);
  l.InsertEvent(controller(400, 64, 0));
  PatternNoteList back = load(written(l));
  ASSERT_EQ(back.events().size(), l.events().size());
  // Entries are compared by position, so the two notes at tick 240 also have to keep their order.
  // The negative wheel value checks that the sign survives the unsigned bytes of the file.
  for (std::size_t i = 0; i < l.events().size(); ++i) {
    EXPECT_EQ(back.events()[i].tick, l.events()[i].tick) << i;
    EXPECT_EQ(back.events()[i].event, l.events()[i].event) << i;
  }
  // The longest reach comes from the note at 240 with duration 480, not from the last event at
  // 400.
  EXPECT_EQ(back.GetLength(), 720);
  EXPECT_EQ(back.GetName(), "Folk_Strum_1");

  // A gap beyond the largest delta time keeps its length.
  PatternNoteList far;
  far.InsertEvent(note(0, 17, 100, 10));
  // One delta time holds at most 0x0FFFFFFF ticks, so the writer has to spread this gap over more
  // than one.
  far.InsertEvent(controller(0x0FFFFFFF * 2 + 5, 64, 1));
  PatternNoteList farBack = load(written(far));
  // Whatever fills the gap in the file must not come back as an extra event.
  ASSERT_EQ(farBack.events().size(), 2u);
  EXPECT_EQ(farBack.events()[1].tick, 0x0FFFFFFF * 2 + 5);
}

TEST(PatternNoteList, RepeatingSeeks) {
  PatternNoteList l;  // 4/4, one bar at 240
  l.InsertEvent(note(0, 17, 100, 100));
  l.InsertEvent(note(480, 18, 100, 100));
  l.InsertEvent(note(720, 17, 100, 100));
  std::int32_t count = 0;
  // 3380 is three bars of 960 and 500 ticks. The first event at or after 500 is the one at 720.
  auto it = l.SeekRepeating(960 * 3 + 500, 240, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(it->tick, 720);
  it = l.SeekRepeating(960 + 900, 240, count);  // past the last event: the first of the next bar
  EXPECT_EQ(count, 2);
  EXPECT_EQ(it, l.NotesBegin());
  // A position before the start is treated as the start, so the count does not become negative.
  it = l.SeekRepeating(-5, 480, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(it, l.NotesBegin());
  it = l.SeekRepeating(961, 480, count);  // at 480 per quarter the bar is 1920: r 961 → tick 720 (1440)
  // Halving 961 to whole ticks would give 480 and find the event there. At the finer resolution
  // that event is at 960, already past, so the one at 1440 is next.
  EXPECT_EQ(it->tick, 720);
  it = l.NextEventRepeating(it, count);
  EXPECT_EQ(it, l.NotesBegin());
  EXPECT_EQ(count, 1);
}

TEST(PatternNoteList, RepetitionAlongTheChartMeasures) {
  // At 240 per quarter the measures start at 0, 960, 1680 and 2640. The pattern is one bar long,
  // so each repetition takes up one measure whatever its meter.
  test::MeterChart chart({{4, 4}, {3, 4}, {4, 4}, {4, 4}});
  PatternNoteList l;
  l.InsertEvent(note(0, 17, 100, 100));
  l.InsertEvent(note(480, 18, 100, 100));
  EXPECT_EQ(l.NextRepetitionStart(chart, 240, 0), 960);
  EXPECT_EQ(l.NextRepetitionStart(chart, 240, 960), 1680);
  // At 480 the second measure runs from 1920 for three quarters of 480, so the next one starts at
  // 3360.
  EXPECT_EQ(l.NextRepetitionStart(chart, 480, 1920), 3360);

  auto it = l.NotesEnd();
  std::int32_t start = -1;
  // 1700 lies 20 ticks into the repetition that starts at 1680, so the next event is the one at
  // 480. The iterator and start passed in are out of date and are replaced.
  l.SeekLooped(1700, 240, chart, it, start, false);
  EXPECT_EQ(start, 1680);
  EXPECT_EQ(it->tick, 480);
  // Still right: kept; then stepping wraps to the next repetition.
  l.SeekLooped(1690, 240, chart, it, start, false);
  EXPECT_EQ(it->tick, 480);
  l.NextEventLooped(it, 240, chart, start);
  EXPECT_EQ(it, l.NotesBegin());
  EXPECT_EQ(start, 2640);
  // Past the last event: without wrap the end, with wrap the first of the next repetition.
  l.SeekLooped(1680 + 600, 240, chart, it, start, false);
  // The seek goes back from the repetition at 2640 to the one at 1680, where 600 ticks is past the
  // last event at 480.
  EXPECT_EQ(it, l.NotesEnd());
  l.SeekLooped(1680 + 600, 240, chart, it, start, true);
  EXPECT_EQ(it, l.NotesBegin());
  EXPECT_EQ(start, 2640);
}

}  // namespace
}  // namespace zk::accomp
