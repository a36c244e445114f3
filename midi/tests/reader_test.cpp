/*
 * Checks the way from MIDI file bytes to tracks of events, including the exact messages for
 * malformed input. Most images are built in memory and loaded with LoadFromBuffer; the tests on
 * TempDirTest go through real files, to cover the writer's output and RIFF containers. Loaded
 * tracks are flattened by events() into plain Ev values, so a whole track can be compared in one
 * step. Further tests cover inserting events by hand and the memory stream that grows without
 * moving.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "smf_builder.h"
#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/out_file.h"
#include "zk/midi/riff.h"

#include <tuple>

using namespace zk::midi;
using namespace midi_test;
namespace fs = std::filesystem;

namespace {

struct Ev {
  std::uint32_t time;
  int status;
  int d1;
  int d2;
  bool operator==(const Ev&) const = default;
};
// Lets a failed comparison print the events readably. The stream is set back to decimal after the
// status, as std::hex would otherwise stay in force.
std::ostream& operator<<(std::ostream& o, const Ev& e) {
  return o << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.d1 << ", " << e.d2 << "}";
}

// Events as (time, status, data1, data2); for meta events data1 is the type and data2 the data length.
std::vector<Ev> events(const TMidiTrackStream& t) {
  std::vector<Ev> out;
  for (int i = 0; i < t.EventCount(); ++i) {
    const TEventData& e = *t.GetEvent(i);
    // The stored data of a meta event begins with its type byte, so one is taken off: a text of
    // one character has a DataLength of 2 and is listed as 1.
    if (e.Status == 0xFF) out.push_back({e.Time, 0xFF, e.MetaType(), e.DataLength - 1});
    else if (e.Status >= 0xF0) out.push_back({e.Time, e.Status, e.DataLength, 0});
    else out.push_back({e.Time, e.Status, e.Data[0], e.Data[1]});
  }
  return out;
}

// Returns the text of the exception, or an empty string when the file loads. It also checks that a
// failed load leaves the data inactive and without tracks.
std::string loadError(const zk::Bytes& file) {
  TMidiData d;
  try {
    d.LoadFromBuffer(file);
  } catch (const std::exception& e) {
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(d.TrackCount(), 0);
    return e.what();
  }
  return "";
}

// Gives each test a directory named after it, so tests do not share files. It is cleared before
// the test as well, in case an earlier run ended before TearDown.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zk::privateTempDir() /
           (std::string("midi_reader_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST(ReaderTest, TrackParsingCases) {
  // Deltas add up to absolute times. In the second case the deltas 0, 1, 2, 0 give 0, 1, 3, 3, and
  // the bare 7 takes over status C3. The four-byte delta is the largest the format allows, 4 x 7
  // bits set.
  const struct {
    const char* name;
    zk::Bytes body;
    std::vector<Ev> expected;
  } cases[] = {
      {"running status across a meta event",
       {0, 0x90, 60, 100, 0, 0xFF, 0x01, 1, 'A', 5, 60, 0, 0, 0xFF, 0x2F, 0},
       {{0, 0x90, 60, 100}, {0, 0xFF, 1, 1}, {5, 0x90, 60, 0}, {5, 0xFF, 0x2F, 0}}},
      {"one-byte messages and running status",
       {0, 0xC3, 5, 1, 7, 2, 0xD3, 40, 0, 0xE3, 0, 64, 0, 0xFF, 0x2F, 0},
       {{0, 0xC3, 5, 0}, {1, 0xC3, 7, 0}, {3, 0xD3, 40, 0}, {3, 0xE3, 0, 64}, {3, 0xFF, 0x2F, 0}}},
      {"sysex continued by an F7 packet",
       {0, 0xF0, 3, 0x43, 0x12, 0x00, 5, 0xF7, 2, 0x34, 0xF7, 0, 0xF8, 0, 0xFF, 0x2F, 0},
       {{0, 0xF0, 3, 0}, {5, 0xF7, 2, 0}, {5, 0xF8, 0, 0}, {5, 0xFF, 0x2F, 0}}},
      {"missing end of track goes before the last event",
       {0, 0x90, 60, 100, 16, 0x80, 60, 0},
       {{0, 0x90, 60, 100}, {16, 0xFF, 0x2F, 0}, {16, 0x80, 60, 0}}},
      {"empty track gets an end of track", {}, {{0, 0xFF, 0x2F, 0}}},
      {"four-byte delta",
       {0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0, 0xFF, 0x2F, 0},
       {{0x0FFFFFFF, 0xFE, 0, 0}, {0x0FFFFFFF, 0xFF, 0x2F, 0}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TMidiData d;
    d.LoadFromBuffer(smf({k.body}));
    ASSERT_EQ(d.TrackCount(), 1);
    EXPECT_EQ(events(*d.GetTrack(0)), k.expected);
  }
}

// The sizes sit just past a limit. Nine steps of 0x0FFFFFFF pass 31 bits, while eight give
// 2147483640 and would still fit. The meta event claims 9 bytes where its chunk holds 1; the two
// kEnd blocks behind it supply the other 8, so only a check against the chunk, not the file,
// catches it.
TEST(ReaderTest, MalformedFilesFailWithTheirMessages) {
  // A complete event to stand before the cut delta, so that the error comes from the lone
  // continuation byte 0x81.
  const zk::Bytes note = {0, 0x90, 60, 100};
  const struct {
    const char* name;
    zk::Bytes file;
    const char* message;
  } cases[] = {
      {"sysex not continued", smf({{0, 0xF0, 2, 0x43, 0x12, 0, 0x90, 60, 100}}), "Error in Sysex"},
      {"track begins with a data byte", smf({{0, 60, 100}}), "Error in Running Status"},
      {"running status after only a sysex", smf({{0, 0xF0, 1, 0xF7, 0, 60, 100}}), "Error in Running Status"},
      {"wrong file id", cat({{'M', 'T', 'h', 'x'}, zk::Bytes(10, 0)}), "Invalid MIDI file ID"},
      {"header length 5", header(1, 0, 96, 5), "Invalid MIDI header size"},
      {"a chunk that is not a track, and no track", cat({header(1, 1, 96), {'M', 'T', 'r', 'x', 0, 0, 0, 0}}),
       "Stream read error"},
      {"SMPTE time division", cat({header(1, 0, 0xE728)}),
       "The MIDI file cannot be read: its time division is in SMPTE frames, not in ticks per quarter note."},
      {"time division 0", cat({header(1, 1, 0), track(kEnd)}),
       "The MIDI file cannot be read: its time division is 0 ticks per quarter note."},
      {"fewer tracks than announced", cat({header(1, 2, 96), track(kEnd)}), "Stream read error"},
      {"more tracks than a song may hold", header(1, 1025, 96), "Too many tracks"},
      {"track length beyond the file", cat({header(1, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0xFF}}),
       "Stream read error"},
      {"extra header bytes beyond the file",
       {'M', 'T', 'h', 'd', 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 96, 1, 2},
       "Stream read error"},
      {"file shorter than an id", {'M', 'T'}, "Stream read error"},
      {"note cut by the chunk end", smf({{0, 0x90, 60}}), "Track data ends inside an event"},
      {"meta data beyond the chunk", cat({header(1, 1, 96), track({0, 0xFF, 1, 9, 'A'}), kEnd, kEnd}),
       "Track data ends inside an event"},
      {"sysex length beyond the chunk", smf({{0, 0xF0, 0x83, 0xFF, 0xFF, 0x7F}}), "Track data ends inside an event"},
      {"delta cut", smf({cat({note, {0x81}})}), "Track data ends inside an event"},
      {"five-byte delta", smf({{0x81, 0x81, 0x81, 0x81, 0x01, 0xFE}}), "Invalid variable-length quantity in track"},
      {"time beyond 31 bits",
       smf({{0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE,
             0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE,
             0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE}}),
       "Event time out of range"},
  };
  for (const auto& k : cases) EXPECT_EQ(loadError(k.file), k.message) << k.name;
}

// Chunks of other kinds between tracks are skipped.
TEST(ReaderTest, UnknownChunksBetweenTracksAreSkipped) {
  // The header announces two tracks, and the skipped chunk does not count as one of them. Channels
  // count from 0, so status 0x91 is channel 1.
  TMidiData d;
  d.LoadFromBuffer(cat({header(1, 2, 96),
                        track(kEnd),
                        {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 7, 7},
                        track({0, 0x91, 64, 90, 8, 0x81, 64, 0, 0, 0xFF, 0x2F, 0})}));
  ASSERT_EQ(d.TrackCount(), 2);
  EXPECT_EQ(d.GetTrack(1)->Channel(), 1);
}

TEST(ReaderTest, HeaderWords) {
  TMidiData d;
  EXPECT_EQ(d.PPQN(), 180);
  EXPECT_EQ(d.Format(), 1);
  EXPECT_FALSE(d.Active());
  // A header length of 8 adds two bytes after the six standard ones, and they must be kept. Format
  // 0 and division 480 differ from the defaults, which shows that they come from the file.
  d.LoadFromBuffer(cat({header(0, 1, 480, 8), track(kEnd)}));
  EXPECT_TRUE(d.Active());
  EXPECT_EQ(d.Format(), 0);
  EXPECT_EQ(d.PPQN(), 480);
  EXPECT_EQ(d.ExtraHeaderBytes(), (zk::Bytes{0xA6, 0xA7}));
  EXPECT_FALSE(d.Changed());
  // Setting the value already held does not mark the data as changed.
  d.SetPPQN(480);
  EXPECT_FALSE(d.Changed());
  d.SetPPQN(96);
  EXPECT_TRUE(d.Changed());
  d.ResetChanged();
  EXPECT_FALSE(d.Changed());
  EXPECT_EQ(d.GetTrack(1), nullptr);
  EXPECT_EQ(d.GetTrack(-1), nullptr);
  d.Clear();
  EXPECT_EQ(d.PPQN(), 180);
  EXPECT_TRUE(d.ExtraHeaderBytes().empty());
}

TEST(ReaderTest, EventLimitPerTrack) {
  // Makes runningEvents + 2 events: the program change, its repeats by running status, and the end
  // of track. So 99998 gives 100000, and 150000 gives 150002 with the end of track at index
  // 150001.
  auto body = [](int runningEvents) {
    zk::Bytes b = {0, 0xC0, 5};
    for (int i = 0; i < runningEvents; ++i) b.insert(b.end(), {0, 5});
    zk::put_bytes(b, kEnd);
    return b;
  };
  TMidiData d;
  d.LoadFromBuffer(smf({body(99998)}));
  EXPECT_EQ(d.GetTrack(0)->EventCount(), 100000);
  // A track's storage is sized from what the file holds: a program reads what it writes.
  d.LoadFromBuffer(smf({body(99999), body(150000)}));
  EXPECT_EQ(d.GetTrack(0)->EventCount(), 100001);
  ASSERT_EQ(d.GetTrack(1)->EventCount(), 150002);
  EXPECT_EQ(d.GetTrack(1)->GetEvent(150001)->MetaType(), 0x2F);
  EXPECT_EQ(d.GetTrack(1)->GetEvent(150000)->Data[0], 5);

  // Beyond the cap the track is refused; the end of track a file lacks counts as well.
  auto loadCapped = [](const zk::Bytes& track, std::int32_t maxEvents) -> std::string {
    const zk::Bytes file = smf({track});
    // Skips the 14 bytes of the file header, as the track reader starts at the track chunk.
    zk::ByteReader r(std::span<const std::uint8_t>(file).subspan(14));
    // The first argument does not limit loading: 1000 events fit into a track made with 10. The
    // second is the cap.
    TMidiTrackStream t(10, maxEvents);
    try {
      t.LoadFromStream(r);
    } catch (const EVirtualMemory& e) { return e.what(); }
    EXPECT_EQ(t.EventCount(), maxEvents);
    return "";
  };
  EXPECT_EQ(loadCapped(body(998), 1000), "");
  EXPECT_EQ(loadCapped(body(999), 1000), "Size exceeds capacity");
  zk::Bytes noEnd = {0, 0xC0, 5};
  // One program change and 999 repeats make exactly 1000 events, so the end of track that has to
  // be added is number 1001.
  for (int i = 0; i < 999; ++i) noEnd.insert(noEnd.end(), {0, 5});
  EXPECT_EQ(loadCapped(noEnd, 1000), "Size exceeds capacity");
}

TEST(ReaderTest, NotePairs) {
  // Two overlapping notes of key 60 pair last opened, first closed; a velocity-0 note-on closes.
  TMidiData d;
  d.LoadFromBuffer(smf({{0, 0x90, 60, 100, 1, 0x90, 60, 90, 1, 0x80, 60,   0, 1, 0x80, 60, 0,  //
                         0, 0x90, 61, 100, 1, 0x90, 61, 0,  0, 0xFF, 0x2F, 0}}));
  // The note-off at index 2 closes the later note-on at 1, and the one at 3 closes the note-on at
  // 0. The end of track at 6 has no partner.
  const TMidiTrackStream& t = *d.GetTrack(0);
  EXPECT_EQ(t.GetEvent(1)->Partner, t.GetEvent(2));
  EXPECT_EQ(t.GetEvent(2)->Partner, t.GetEvent(1));
  EXPECT_EQ(t.GetEvent(0)->Partner, t.GetEvent(3));
  EXPECT_EQ(t.GetEvent(4)->Partner, t.GetEvent(5));
  EXPECT_EQ(t.GetEvent(6)->Partner, nullptr);

  // At most five notes of one key are held open. The sixth note-on finds no place, so the first
  // note-off, index 6, closes the fifth note-on, index 4, and the following ones work back to
  // index 0.
  zk::Bytes six;
  for (int i = 0; i < 6; ++i) six.insert(six.end(), {0, 0x90, 60, 100});
  for (int i = 0; i < 6; ++i) six.insert(six.end(), {0, 0x80, 60, 0});
  d.LoadFromBuffer(smf({six}));
  const TMidiTrackStream& u = *d.GetTrack(0);
  EXPECT_EQ(u.GetEvent(5)->Partner, nullptr);  // the sixth overlapping note-on
  EXPECT_EQ(u.GetEvent(4)->Partner, u.GetEvent(6));
  EXPECT_EQ(u.GetEvent(0)->Partner, u.GetEvent(10));
  EXPECT_EQ(u.GetEvent(11)->Partner, nullptr);
}

TEST(ReaderTest, TrackFieldsAndNames) {
  TMidiData d;
  d.LoadFromBuffer(smf({{0, 0xFF, 1, 4, 'T', 'e', 'x', 't', 0,   0xB4, 7,    100,  0, 0xC4, 9, 0, 0xC4, 10,  //
                         0, 0xFF, 3, 5, 'L', 'e', 0,   'a', 'd', 0,    0xFF, 0x2F, 0},
                        {0, 0xFF, 1, 2, 'H', 'i', 0, 0xFF, 1, 2, 'n', 'o', 0, 0xFF, 0x2F, 0},
                        kEnd}));
  const TMidiTrackStream& a = *d.GetTrack(0);
  // The channel comes from the events' status bytes, and the first program change gives the patch:
  // 9, not the later 10. Controller 7 does not touch the bank.
  EXPECT_EQ(a.Channel(), 4);
  EXPECT_EQ(a.Patch(), 9);
  EXPECT_EQ(a.Bank(), 0);
  EXPECT_EQ(a.GetTrackName(), "Le");               // a track-name meta replaces a text; cut at the zero byte
  EXPECT_EQ(d.GetTrack(1)->GetTrackName(), "Hi");  // the first text names the track
  EXPECT_EQ(d.GetTrack(2)->GetTrackName(), "");
  EXPECT_EQ(d.GetTrack(2)->Patch(), 0);
}

TEST(TrackStreamTest, InsertFindAndName) {
  TMidiTrackStream t(100);
  t.InitNewTrack();
  EXPECT_EQ(events(t), (std::vector<Ev>{{0, 0xFF, 0x21, 0}, {0, 0xFF, 3, 0}, {0, 0xFF, 0x2F, 0}}));
  EXPECT_EQ(t.GetTrackName(), "");
  // The result counts the type byte along with the six characters.
  EXPECT_EQ(t.SetTrackName("Take 1"), 7);
  EXPECT_EQ(t.GetTrackName(), "Take 1");
  EXPECT_TRUE(t.Changed());
  // Only the data bytes; the status goes to InsertEvent on its own.
  const std::uint8_t on[] = {60, 100}, off[] = {60, 0};
  t.InsertEvent(10, 0x90, on);  // the end of track moves to 10 and stays last
  t.InsertEvent(20, 0x80, off);
  // An event goes behind those already at the same time. This one takes index 3 and pushes the
  // note-off to 4, and the partners must still match afterwards.
  t.InsertEvent(10, 0xB0, on);
  EXPECT_EQ(events(t), (std::vector<Ev>{{0, 0xFF, 0x21, 0},
                                        {0, 0xFF, 3, 6},
                                        {10, 0x90, 60, 100},
                                        {10, 0xB0, 60, 100},
                                        {20, 0x80, 60, 0},
                                        {20, 0xFF, 0x2F, 0}}));
  EXPECT_EQ(t.GetEvent(2)->Partner, t.GetEvent(4));
  EXPECT_EQ(t.GetTrackName(), "Take 1");
  // Index lookups: first and last of a time, the first later event, -1 past the end.
  EXPECT_EQ(t.FindEventAtTime(10, 0), 2);
  EXPECT_EQ(t.FindEventAtTime(10, 1), 3);
  EXPECT_EQ(t.FindEventAtTime(0, 0), 0);
  EXPECT_EQ(t.FindEventAtTime(0, 1), 1);
  EXPECT_EQ(t.FindEventAtTime(15, 0), 4);
  EXPECT_EQ(t.FindEventAtTime(21, 0), -1);
  EXPECT_EQ(t.GetEvent(6), nullptr);

  // InitNewTrack fills all three places, so one more event exceeds the capacity.
  TMidiTrackStream full(3);
  full.InitNewTrack();
  EXPECT_THROW(full.InsertEvent(0, 0x90, on), EVirtualMemory);
  // An empty track accepts its first event, but the next insertion fails because the track does
  // not finish with an end of track.
  TMidiTrackStream noEnd(10);
  noEnd.InsertEvent(5, 0x90, on);
  try {
    noEnd.InsertEvent(6, 0x90, on);
    FAIL();
  } catch (const EMidiTrackStream& e) { EXPECT_STREQ(e.what(), "System error inserting event"); }
}

// Growth is by at least 1024 bytes, or by what is needed if that is more: 10 becomes 1024, while
// 5003 and 9500 are taken exactly. From 9500 a step would reach 10524, so it stops at 10000.
// Shrinking is exact. The base address has to stay the same throughout, so that pointers into the
// memory remain usable.
TEST(VirtualMemoryTest, GrowsInStepsAndNeverMoves) {
  TVirtualMemoryStream m(10000, 0);
  const std::uint8_t* base = m.Memory();
  m.SetSize(10);
  EXPECT_EQ(m.Size(), 1024u);
  const std::uint8_t bytes[3] = {1, 2, 3};
  // The position may lie beyond the current size; the write then extends the stream to 5003.
  m.SetPosition(5000);
  EXPECT_EQ(m.Write(bytes, 3), 3u);
  EXPECT_EQ(m.Size(), 5003u);
  m.SetSize(9500);
  EXPECT_EQ(m.Size(), 9500u);
  m.SetSize(9600);  // at least one increment, but never beyond the capacity
  EXPECT_EQ(m.Size(), 10000u);
  EXPECT_EQ(m.Memory(), base);
  EXPECT_EQ(base[5001], 2);
  try {
    m.SetSize(10001);
    FAIL();
  } catch (const EVirtualMemory& e) { EXPECT_STREQ(e.what(), "Size exceeds capacity"); }
  m.SetSize(100);
  EXPECT_EQ(m.Size(), 100u);
  m.SetSize(8000);
  EXPECT_EQ(m.Memory(), base);
}

TEST_F(TempDirTest, WriterOutputReadsBackWithTheSameEvents) {
  TMIDI_Container c;
  c.SetTimeSignature(6, 3);
  c.SetKeySignature(3, 0);
  c.SetTempo(140);
  // 200 characters need a two-byte length in the file, as one byte holds at most 127. The
  // controller events 200 ticks apart do the same for the deltas.
  c.AddEvent(std::make_unique<TMeta_Text_Event>(0, 1, 1, std::string(200, 'z')));
  c.AddEvent(std::make_unique<TPatch>(0, -1, 3, 0xC0, 19, 0));
  for (int i = 0; i < 50; ++i) {
    c.AddEvent(std::make_unique<TNote_On>(i * 3, 2, 3, 0x90, 40 + i, 64));
    c.AddEvent(std::make_unique<TNote_Off>(i * 3 + 2, 0, 3, 0x80, 40 + i, 0));
    c.AddEvent(std::make_unique<TNote_On>(i * 200, 0, 1, 0xB0, 10, i));
  }
  const fs::path p = dir_ / "round.mid";
  {
    TMIDI_Out_File f(p);
    f.WriteSong(c);
  }
  TMidiData d;
  d.SetFileName(p);
  d.SetActive(true);
  ASSERT_EQ(d.TrackCount(), 3);
  EXPECT_EQ(d.PPQN(), 8);
  EXPECT_EQ(events(*d.GetTrack(0)),
            (std::vector<Ev>{{0, 0xFF, 0x58, 4}, {0, 0xFF, 0x51, 3}, {0, 0xFF, 0x59, 2}, {0, 0xFF, 0x2F, 0}}));
  // Each channel in use gets a track of its own, with none for the unused channel 2. The container
  // counts channels from 1 and the reader from 0, so channel 3 reads back as 2.
  for (int k = 1; k <= 2; ++k) {
    const int channel = k == 1 ? 1 : 3;
    std::vector<Ev> expected;
    for (int i = 0; i < c.GetCount(); ++i) {
      const TMIDI_Event* e = c.GetEvent(i);
      if (e->GetChannel() != channel) continue;
      const auto time = static_cast<std::uint32_t>(e->GetTime());
      if (e->GetStatus() == 0xFF)
        expected.push_back({time, 0xFF, e->GetData1(), static_cast<int>(e->DataText().size())});
      else expected.push_back({time, e->GetStatus(), e->GetData1(), e->Size() == 2 ? 0 : e->GetData2()});
    }
    expected.push_back({expected.back().time, 0xFF, 0x2F, 0});
    EXPECT_EQ(events(*d.GetTrack(k)), expected) << "channel " << channel;
  }
  EXPECT_EQ(d.GetTrack(1)->GetTrackName(), std::string(200, 'z'));
  EXPECT_EQ(d.GetTrack(2)->Patch(), 19);
  EXPECT_EQ(d.GetTrack(2)->Channel(), 2);
  EXPECT_FALSE(d.IsRiff());
  EXPECT_EQ(d.FileName(), p.string());

  // The golden composition reads back too.
  TMidiData g;
  g.SetFileName(fs::path(ZK_TEST_DATA_DIR) / "small.mid");
  g.LoadFile();
  EXPECT_EQ(g.TrackCount(), 3);
  EXPECT_EQ(g.GetTrack(1)->GetTrackName(), "Melody");
  EXPECT_EQ(g.GetTrack(2)->Channel(), 9);
}

TEST_F(TempDirTest, RiffFileLoadsAndReloadsFromItsRealPath) {
  const zk::Bytes song =
      smf({{0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0}, {0, 0x91, 64, 90, 8, 0x81, 64, 0}});
  // Wraps the song in a RIFF file. The data size is passed separately so that a case can state a
  // wrong one. RIFF sizes are little-endian, unlike those inside the song, and the junk chunk
  // states 3 bytes without counting its pad byte, so a reader has to step over 4.
  auto riff = [&](const char* form, std::uint32_t dataSize) {
    zk::Bytes inner;
    zk::put_text(inner, form);
    zk::put_text(inner, "junk");
    zk::put_u32le(inner, 3);
    inner.insert(inner.end(), {1, 2, 3, 0});  // odd size, padded
    zk::put_text(inner, "data");
    zk::put_u32le(inner, dataSize);
    zk::put_bytes(inner, song);
    zk::Bytes b;
    zk::put_text(b, "RIFF");
    zk::put_u32le(b, static_cast<std::uint32_t>(inner.size()));
    zk::put_bytes(b, inner);
    return b;
  };
  const fs::path p = dir_ / "song.rmi";
  zk::writeFileAtomic(p, riff("RMID", static_cast<std::uint32_t>(song.size())));
  TMidiData d;
  d.SetFileName(p);
  d.SetActive(true);
  EXPECT_TRUE(d.IsRiff());
  ASSERT_EQ(d.TrackCount(), 2);
  EXPECT_EQ(d.GetTrack(1)->Channel(), 1);
  // The reported name has its extension replaced, though no such file was written; SourcePath
  // keeps the one on disk. A RIFF file already named .mid keeps its name, as the loop below shows.
  EXPECT_EQ(d.FileName(), (dir_ / "song.MID").string());
  EXPECT_EQ(d.SourcePath(), p);
  d.SetActive(false);
  EXPECT_EQ(d.TrackCount(), 0);
  d.SetActive(true);  // reloads the real file
  EXPECT_EQ(d.TrackCount(), 2);

  // Told by content: a RIFF MIDI file named .mid, and a plain file named .RMI, both load.
  for (const auto& [name, bytes, riffy] :
       {std::tuple{"song.mid", riff("RMID", static_cast<std::uint32_t>(song.size())), true},
        std::tuple{"plain.RMI", song, false}}) {
    const fs::path q = dir_ / name;
    zk::writeFileAtomic(q, bytes);
    TMidiData e;
    e.SetFileName(q);
    e.LoadFile();
    EXPECT_EQ(e.TrackCount(), 2) << name;
    EXPECT_EQ(e.IsRiff(), riffy) << name;
    EXPECT_EQ(e.FileName(), q.string()) << name;
  }

  // The data chunk is the last one and ends exactly with its parent, so stating one byte more
  // already overruns it. With a size of 0 the chunk is found, but there is no MIDI header to read.
  const struct {
    const char* name;
    zk::Bytes file;
    const char* message;
  } bad[] = {
      {"form type other than RMID", riff("WAVE", static_cast<std::uint32_t>(song.size())), "Invalid MIDI file ID"},
      {"data chunk beyond its parent", riff("RMID", static_cast<std::uint32_t>(song.size() + 1)),
       "Unable to descend into data"},
      {"empty data chunk", riff("RMID", 0), "Stream read error"},
  };
  for (const auto& k : bad) {
    const fs::path q = dir_ / "bad.RMI";
    zk::writeFileAtomic(q, k.file);
    TMidiData e;
    e.SetFileName(q);
    try {
      e.LoadFile();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << k.name;
    } catch (const std::exception& ex) { EXPECT_STREQ(ex.what(), k.message) << k.name; }
    EXPECT_FALSE(e.Active());
  }
  try {
    TRiffChunkInfo info("abc");
    FAIL();
  } catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "RIFF Chunk ID must be four characters long"); }
  EXPECT_THROW(TRiffFileStream(dir_ / "none.rmi", fmOpenRead), EFOpenError);
  // A directory has to be refused like a missing file.
  EXPECT_THROW(TRiffFileStream(dir_, fmOpenRead), EFOpenError);
}
