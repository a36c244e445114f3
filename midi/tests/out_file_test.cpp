/*
 * Writes containers through TMIDI_Out_File into a temporary folder and checks the resulting bytes:
 * header, conductor track, one track per used channel, delta times and chunk lengths. The other
 * half covers completion: the file appears under its name only when the writer is closed or
 * destroyed normally, and after a failure neither a partial file nor a temporary remains. Tests of
 * content go through write(), and chunks() then splits the result and checks each length on the
 * way.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/bytes.h"
#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/out_file.h"
#include "zk/ui/messages.h"

using namespace zk::midi;
namespace fs = std::filesystem;

namespace {

class OutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name in the path keeps the tests' folders apart, so directory listings see only a
    // test's own files.
    dir_ = zk::privateTempDir() / ("midi_out_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                   "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  zk::Bytes write(const TMIDI_Container& c) {
    const fs::path p = dir_ / "out.mid";
    {
      // The inner scope matters: the destructor completes the file, so reading has to wait until
      // the writer is gone.
      TMIDI_Out_File f(p);
      f.WriteSong(c);
    }
    return zk::readFile(p);
  }

  fs::path dir_;
};

struct Chunk {
  std::string id;
  zk::Bytes data;
};

// Splits a file into chunks; fails the test when a length does not match what follows.
std::vector<Chunk> chunks(const zk::Bytes& file) {
  std::vector<Chunk> out;
  zk::ByteReader r(file);
  while (!r.atEnd()) {
    Chunk c;
    std::uint32_t len = 0;
    EXPECT_TRUE(r.text(4, c.id));
    EXPECT_TRUE(r.u32be(len));
    std::span<const std::uint8_t> v;
    EXPECT_TRUE(r.view(len, v)) << "chunk " << out.size() << " claims " << len;
    // A chunk that could not be read in full is not kept, and the loop ends after the failed
    // expectations above.
    if (r.shortRead()) break;
    c.data.assign(v.begin(), v.end());
    out.push_back(std::move(c));
  }
  return out;
}

// n must not exceed the size of b.
zk::Bytes tail(const zk::Bytes& b, std::size_t n) { return zk::Bytes(b.end() - static_cast<long>(n), b.end()); }

// Uses channels 1 and 10, so the file has a header, a conductor track and two channel tracks. A
// change here also changes the bytes compared with the golden file.
void buildSmall(TMIDI_Container& c) {
  c.SetTimeSignature(3, 2);
  c.SetKeySignature(254, 1);  // two flats, minor
  c.SetTempo(96);
  c.AddEvent(std::make_unique<TMeta_Text_Event>(0, 1, 1, "Small piece"));
  c.AddEvent(std::make_unique<TMeta_Text_Event>(0, 1, 3, "Melody"));
  c.AddEvent(std::make_unique<TPatch>(0, -1, 1, 0xC0, 73, 0));
  // The status argument decides the kind of message, so this TNote_On is written as controller 10
  // with value 40.
  c.AddEvent(std::make_unique<TNote_On>(0, 0, 1, 0xB0, 10, 40));
  const std::uint8_t melody[] = {67, 69, 70, 72};
  for (int i = 0; i < 4; ++i) {
    // Notes follow without a gap: at tick 8 the note-off of 67 is added before the note-on of 69,
    // and AddEvent keeps that order.
    c.AddEvent(std::make_unique<TNote_On>(i * 8, 8, 1, 0x90, melody[i], 90 + i));
    c.AddEvent(std::make_unique<TNote_Off>(i * 8 + 8, 0, 1, 0x80, melody[i], 0));
  }
  c.AddEvent(std::make_unique<TMeta_Text_Event>(0, 10, 3, "Drums"));
  // The second channel starts at tick 0 again, so its events have to be sorted in among the
  // melody.
  for (int i = 0; i < 6; ++i) {
    c.AddEvent(std::make_unique<TNote_On>(i * 4, 2, 10, 0x90, i % 2 ? 38 : 36, 100));
    c.AddEvent(std::make_unique<TNote_Off>(i * 4 + 2, 0, 10, 0x80, i % 2 ? 38 : 36, 0));
  }
}

}  // namespace

TEST_F(OutFileTest, EmptyContainerGivesTheConductorTrackOnly) {
  TMIDI_Container c;
  c.SetTimeSignature(4, 2);
  c.SetTempo(120);
  const auto file = write(c);
  // The track length 0x19 is 25: 8 bytes of time signature, 7 of tempo, 6 of key signature and 4
  // of end-of-track, each with its delta. The header gives format 1, one track and 8 ticks per
  // quarter note.
  const zk::Bytes expected = {'M', 'T',  'h',  'd', 0,    0,    0,    6,    0, 1, 0, 1, 0, 8,  //
                              'M', 'T',  'r',  'k', 0,    0,    0,    0x19,                    //
                              0,   0xFF, 0x58, 4,   4,    2,    24,   8,                       //
                              0,   0xFF, 0x51, 3,   0x07, 0xA1, 0x20,                          //
                              0,   0xFF, 0x59, 2,   0,    0,                                   //
                              0,   0xFF, 0x2F, 0};
  EXPECT_EQ(file, expected);
}

TEST_F(OutFileTest, TempoBytes) {
  // The three bytes are microseconds per quarter note, 60000000 / bpm with the fraction dropped:
  // 120 gives 500000, or 07 A1 20, and 7 gives 8571428, or 82 CA 24.
  const struct {
    std::int16_t bpm;
    zk::Bytes bytes;
  } cases[] = {
      {120, {0x07, 0xA1, 0x20}}, {1000, {0x00, 0xEA, 0x60}}, {60, {0x0F, 0x42, 0x40}}, {7, {0x82, 0xCA, 0x24}}};
  for (const auto& k : cases) {
    TMIDI_Container c;
    c.SetTempo(k.bpm);
    const auto ch = chunks(write(c));
    ASSERT_EQ(ch.size(), 2u);
    const zk::Bytes& t = ch[1].data;
    // The time signature fills the first eight bytes of the conductor track, so the tempo event
    // occupies bytes 8 to 14.
    EXPECT_EQ(zk::Bytes(t.begin() + 8, t.begin() + 15),
              (zk::Bytes{0, 0xFF, 0x51, 3, k.bytes[0], k.bytes[1], k.bytes[2]}))
        << k.bpm;
  }
}

TEST_F(OutFileTest, OneTrackPerUsedChannelWithMatchingLengths) {
  TMIDI_Container c;
  c.SetTempo(120);
  // Channel 10 is added first, yet its track is expected after that of channel 1: tracks follow
  // channel numbers, not the order of insertion.
  c.AddEvent(std::make_unique<TNote_On>(0, 200, 10, 0x90, 36, 100));
  c.AddEvent(std::make_unique<TNote_On>(0, 8, 1, 0x90, 60, 100));
  c.AddEvent(std::make_unique<TNote_Off>(8, 0, 1, 0x80, 60, 0));
  c.AddEvent(std::make_unique<TNote_Off>(200, 0, 10, 0x80, 36, 0));
  c.AddEvent(std::make_unique<TMeta_Text_Event>(200, 1, 1, std::string(130, 'x')));
  const auto file = write(c);
  const auto ch = chunks(file);  // checks every length against the bytes up to the next chunk
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[0].id, "MThd");
  // Three tracks: the conductor and one each for channels 1 and 10.
  EXPECT_EQ(ch[0].data, (zk::Bytes{0, 1, 0, 3, 0, 8}));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(ch[i].id, "MTrk");
    EXPECT_EQ(tail(ch[i].data, 4), (zk::Bytes{0, 0xFF, 0x2F, 0}));
  }
  // Channel 1: note on, note off after 8, the 130-character text after 192 (81 40) with a 2-byte length.
  const zk::Bytes& t1 = ch[2].data;
  // Note-on, note-off, a two-byte delta, the text event of 2 + 2 + 130 bytes, and end-of-track.
  ASSERT_EQ(t1.size(), 4u + 4u + 2u + 134u + 4u);
  EXPECT_EQ(zk::Bytes(t1.begin(), t1.begin() + 8), (zk::Bytes{0, 0x90, 60, 100, 8, 0x80, 60, 0}));
  EXPECT_EQ(zk::Bytes(t1.begin() + 8, t1.begin() + 14), (zk::Bytes{0x81, 0x40, 0xFF, 1, 0x81, 0x02}));
  // Channel 10: the delta of 200 ticks is 81 48.
  EXPECT_EQ(ch[3].data, (zk::Bytes{0, 0x99, 36, 100, 0x81, 0x48, 0x89, 36, 0, 0, 0xFF, 0x2F, 0}));
}

TEST_F(OutFileTest, SmallCompositionMatchesTheGoldenFile) {
  TMIDI_Container c;
  buildSmall(c);
  const auto file = write(c);
  const fs::path golden = fs::path(ZK_TEST_DATA_DIR) / "small.mid";
  // With ZK_UPDATE_GOLDEN set the golden file is rewritten first, so the comparison below then
  // holds whatever was written. Look through the new file before keeping it.
  if (std::getenv("ZK_UPDATE_GOLDEN")) zk::writeFileAtomic(golden, file);
  EXPECT_EQ(file, zk::readFile(golden));
  EXPECT_EQ(chunks(file).size(), 4u);
}

TEST_F(OutFileTest, NegativeDeltaIsRefusedAndNothingIsLeftUnderTheName) {
  const fs::path p = dir_ / "neg.mid";
  zk::writeFileAtomic(p, std::string_view("old"));
  TMIDI_Container c;
  // The track starts at tick 0, so an event at -5 would need a delta of -5, which the format
  // cannot express.
  c.AddEvent(std::make_unique<TNote_On>(-5, 1, 2, 0x90, 60, 100));
  {
    TMIDI_Out_File f(p);
    EXPECT_THROW(f.WriteSong(c), EMidiOutFile);
    // A failed write stays failed: Close must refuse as well, or the half-written song would
    // replace the old file.
    EXPECT_THROW(f.Close(), EMidiOutFile);
  }
  EXPECT_EQ(zk::readTextFile(p), "old");
  // Also catches a temporary file left beside the target.
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "neg.mid");
}

TEST_F(OutFileTest, WriterDestroyedByAnExceptionCommitsNothing) {
  const fs::path p = dir_ / "unwind.mid";
  try {
    TMIDI_Out_File f(p);
    // There is content to commit, so the missing file shows that unwinding gave it up, not that
    // there was nothing to write.
    f.WriteByte(1);
    throw std::runtime_error("caller failed");
  } catch (const std::runtime_error&) {}
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(OutFileTest, FileThatCannotBeCreatedNamesThePath) {
  // The folder "missing" is never created, so opening a file inside it has to fail.
  const fs::path p = dir_ / "missing" / "song.mid";
  try {
    TMIDI_Out_File f(p);
    FAIL() << "no error";
  } catch (const zk::FileError& e) { EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos); }
}

// The base event cannot be written: it has no way of writing itself.
static_assert(std::is_abstract_v<TMIDI_Event>);

TEST_F(OutFileTest, CloseCompletesTheFile) {
  // Declared ahead of the writer so that the sink is still in place when the writer's destructor
  // runs.
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scope(sink);
  const fs::path p = dir_ / "closed.mid";
  TMIDI_Out_File f(p);
  f.WriteByte(0x42);
  // Until Close the bytes are not visible under the final name.
  EXPECT_FALSE(fs::exists(p));
  f.Close();
  EXPECT_EQ(zk::readFile(p), (zk::Bytes{0x42}));
}

TEST_F(OutFileTest, FailedCompletionInTheDestructorIsReported) {
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scope(sink);
  const fs::path p = dir_ / "taken";
  fs::create_directories(p / "inside");  // a folder with content cannot be replaced by the file
  {
    // WriteSong succeeds here, and the failure comes at the closing brace. An exception cannot
    // usefully leave a destructor, so the error is expected as a message naming the path.
    TMIDI_Out_File f(p);
    f.WriteSong(TMIDI_Container());
  }
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].kind, zk::ui::MessageKind::Error);
  EXPECT_NE(sink.messages()[0].text.find(p.string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(p));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}
