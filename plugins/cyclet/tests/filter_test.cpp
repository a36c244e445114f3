// The loop-pattern filter against the stand-in host's services and a fake integration provider:
// placing repetitions, replacing channel and port, the stored state, the track values at playback
// start and the host poll.
#include <QApplication>
#include <atomic>
#include <fstream>
#include <thread>

#include "cyclet_fixture.h"
#include "fake_host_provider.h"
#include "small_disk.h"
#include "zk/com/stream.h"
#include "zk/cyclet/app.h"
#include "zk/files.h"
#include "zk/frame/server.h"
#include "zk/reg/registry.h"
#include "zk/shared/host_poll.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::cyclet;
using namespace zk::cyclet::test;

namespace {

// Keeps only the times, in output order, so that a whole run compares with one list.
std::vector<std::int32_t> times(const std::vector<mfx::MfxEvent>& events) {
  std::vector<std::int32_t> t;
  for (const auto& e : events) t.push_back(e.time);
  return t;
}

// Two notes a quarter apart are played over three 4/4 bars. At 960 per quarter a bar is 3840
// ticks, and pattern ticks grow fourfold: 240 becomes 960. A pattern of 1440 ticks becomes 5760,
// which is rounded up to two whole bars, so it starts again at 7680.
TEST_F(CycletTest, RepetitionsStartOnBarLinesAtTheHostsResolution) {
  struct Case {
    const char* what;
    std::int32_t patternLength;  // at 240 per quarter
    std::vector<std::int32_t> expected;
  } cases[] = {
      // One 4/4 bar at 240 in a host at 960: 4 times the ticks, every 3840.
      {"one bar", 960, {0, 960, 3840, 4800, 7680, 8640}},
      // 1.5 bars repeat every 2 bars.
      {"1.5 bars", 1440, {0, 960, 7680, 8640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto f = connected(maps(960));
    f->setPattern(makePattern(c.patternLength, {patternNote(0, 36, 120), patternNote(240, 38, 120)}));
    // The slice size must not change the result. None of these divides the 11520 ticks and the bar
    // alike except 2, so notes fall at the edges and in the middle of slices. A size of 1 would
    // not do: it makes from equal to thru, and such a slice gives nothing.
    for (std::int32_t step : {2, 7, 100, 961}) {
      // The run before ended at tick 11519 and the next begins at 0, so the pattern is set again
      // to make processing begin at its first event.
      f->setPattern(f->pattern());  // start over
      EXPECT_EQ(times(run(*f.get(), 0, 3840 * 3 - 1, step)), c.expected) << "slices of " << step;
    }
    // One quarter is enough to see the first note. The pattern is not set again here, so going
    // back to time 0 must by itself bring the note.
    auto notes = run(*f.get(), 0, 959, 960);
    ASSERT_FALSE(notes.empty());
    // Durations scale like times: 120 ticks at 240 per quarter are 480 at 960.
    EXPECT_EQ(notes[0].duration, 480);
  }
}

// Uses a host at the pattern's own 240 per quarter, so ticks stay as written and only the
// filtering and the channel and port matter.
TEST_F(CycletTest, ChannelPortAndDroppedEvents) {
  auto f = connected(maps(240));
  f->setPattern(makePattern(960, {patternNote(0, 36, 10), patternController(0, 7, 99), patternController(0, 1, 5),
                                  patternNote(480, 38, 10)}));
  // A new filter has no channel of its own, so the events keep the 9 that the pattern helpers give
  // them.
  auto out = run(*f.get(), 0, 959, 960);
  ASSERT_EQ(out.size(), 3u);     // the controller 7 never comes out
  EXPECT_EQ(out[0].channel, 9);  // kept
  EXPECT_EQ(out[1].kind, mfx::MfxController);
  EXPECT_EQ(out[1].data1, 1);
  // With a channel and port set, both are replaced on notes and controllers alike. The number of
  // events stays 3, so controller 7 is still dropped.
  f->SetChannelPort(2, 5);
  f->setPattern(f->pattern());
  out = run(*f.get(), 0, 959, 960);
  ASSERT_EQ(out.size(), 3u);
  for (const auto& e : out) {
    EXPECT_EQ(e.channel, 2);
    EXPECT_EQ(e.port, 5);
  }
  // 0xFFFF is -1 in 16 bits. It has to come back as kKeepChannel and not as channel 65535.
  f->SetChannelPort(0xFFFF, 0);
  EXPECT_EQ(f->channel(), kKeepChannel);

  // An event whose time equals thru comes in that slice; from = thru gives nothing.
  f->setPattern(f->pattern());
  // The slice 0 to 480 includes its end: the note at 0, controller 1 and the note at 480 make
  // three.
  mfxhost::EventQueue in, q;
  f->ProcessEvents(0, 480, &in, &q);
  EXPECT_EQ(q.events().size(), 3u);
  mfxhost::EventQueue none;
  // The pattern is one bar of 960 ticks, so a repetition with a note is due exactly at 960. An
  // empty result therefore shows that the slice was skipped, not that nothing was there.
  f->ProcessEvents(960, 960, &in, &none);
  EXPECT_TRUE(none.events().empty());
}

// The pattern has a note at tick 0, inside the slice, so bypass must hold back the pattern as well
// as let the input through. Whole events are compared, with every field and their order.
TEST_F(CycletTest, BypassPassesTheInputUnchanged) {
  auto f = connected(maps(480));
  f->setPattern(makePattern(960, {patternNote(0, 36, 10)}));
  f->setBypass(true);
  mfxhost::EventQueue in, out;
  mfx::MfxEvent a;
  a.time = 3;
  a.kind = mfx::MfxProgramChange;
  a.data1 = 9;
  mfx::MfxEvent b;
  b.time = 7;
  b.kind = mfx::MfxNote;
  b.data1 = 60;
  b.duration = 5;
  in.events() = {a, b};
  f->ProcessEvents(0, 100, &in, &out);
  EXPECT_EQ(out.events(), in.events());
  f->setBypass(false);
  EXPECT_FALSE(f->bypass());
}

// Returns the bytes that Save writes into a new memory stream. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value; after a failure the caller gets whatever was
// written.
std::vector<std::uint8_t> saved(CCyclet& f) {
  auto s = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create());
  EXPECT_EQ(f.Save(s.get(), 1), com::S_OK);
  return s->data();
}

// Passes the result of Load on unchecked, since callers also feed it records that must be refused.
com::HRESULT load(CCyclet& f, const std::vector<std::uint8_t>& bytes) {
  auto s = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(bytes));
  return f.Load(s.get());
}

// Appends a value as four bytes, lowest first: 3 gives 03 00 00 00 and -1 gives four FF bytes. The
// cast to unsigned lets the shift work on plain bits for negative values.
void put32(std::vector<std::uint8_t>& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i)));
}

// Fixes the stored layout byte by byte, then checks that a second filter's settings come back
// through it. A change to the layout breaks the first half even when Save and Load still agree
// with each other.
TEST_F(CycletTest, StateOfANewFilterAndItsRoundTrip) {
  auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
  // The fixture points the data home into the test's folder, so the default root lies there. The
  // constructor alone must already have created it.
  const std::string root = f->rootFolder();
  EXPECT_EQ(root, (dir_ / "data" / "zentrik" / "Cyclet" / "Loops").string());
  EXPECT_TRUE(std::filesystem::is_directory(root));
  // The order is version 3, the root's length and bytes, a zero, the 59-byte image of an empty
  // pattern, channel -1 for keep, and port 0. That is 79 bytes plus the length of the root.
  std::vector<std::uint8_t> expected;
  put32(expected, 3);
  put32(expected, static_cast<std::int32_t>(root.size()));
  expected.insert(expected.end(), root.begin(), root.end());
  put32(expected, 0);
  const std::vector<std::uint8_t> golden =
      readFile(std::filesystem::path(ZK_SOURCE_DIR) / "plugins/shared/tests/data/empty_pattern.mid");
  ASSERT_EQ(golden.size(), 59u);
  expected.insert(expected.end(), golden.begin(), golden.end());
  put32(expected, -1);
  put32(expected, 0);
  const auto bytes = saved(*f.get());
  EXPECT_EQ(bytes, expected);
  std::uint64_t size = 0;
  // GetSizeMax has to be exact here and not just an upper bound.
  ASSERT_EQ(f->GetSizeMax(&size), com::S_OK);
  EXPECT_EQ(size, bytes.size());

  // A pattern, folders, channel and port come back; GetSizeMax follows.
  auto g = connected(maps(480));
  g->setPattern(makePattern(960, {patternNote(0, 36, 100), patternNote(480, 38, 100)}));
  g->setStyleFolder("Rock\\Straight");
  g->setRootFolder("/loops");
  g->SetChannelPort(9, 3);
  const auto state = saved(*g.get());
  ASSERT_EQ(g->GetSizeMax(&size), com::S_OK);
  EXPECT_EQ(size, state.size());
  // The target already has its own default root and an empty pattern, so each expectation below
  // shows a value that Load replaced.
  ASSERT_EQ(load(*f.get(), state), com::S_OK);
  EXPECT_EQ(f->styleFolder(), "Rock\\Straight");
  EXPECT_EQ(f->rootFolder(), "/loops");
  EXPECT_EQ(f->channel(), 9);
  EXPECT_EQ(f->port(), 3);
  EXPECT_EQ(f->pattern()->events.size(), 2u);
}

// Load must read a whole record and check it before it changes the filter. The filter begins with
// channel 4, port 2 and a root of its own, so a record applied in part would show.
TEST_F(CycletTest, LoadTakesOnlyWholeValidRecords) {
  auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
  f->SetChannelPort(4, 2);
  f->setRootFolder("/mine");
  const std::vector<std::uint8_t> golden =
      readFile(std::filesystem::path(ZK_SOURCE_DIR) / "plugins/shared/tests/data/empty_pattern.mid");
  // Builds a record with a root of rootLength letters. Channel and port are written only from
  // version 3 on, as older records have none. A negative length is stored as it is and followed by
  // no root bytes.
  auto record = [&](std::int32_t version, std::int32_t rootLength, std::int32_t channel, std::int32_t port) {
    std::vector<std::uint8_t> b;
    put32(b, version);
    put32(b, rootLength);
    for (int i = 0; i < rootLength; ++i) b.push_back('r');
    put32(b, 0);
    b.insert(b.end(), golden.begin(), golden.end());
    if (version >= 3) {
      put32(b, channel);
      put32(b, port);
    }
    return b;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    com::HRESULT result;
  } cases[] = {
      {"version 2 keeps channel and port", record(2, 3, 0, 0), com::S_OK},
      {"version 1 stored nothing more", record(1, 3, 0, 0), com::S_OK},
      {"version 0", record(0, 3, 0, 0), com::E_FAIL},
      {"negative version", record(-3, 3, 0, 0), com::E_FAIL},
      {"a later version", record(4, 3, 0, 0), com::E_FAIL},
      {"another plug-in's state", record(7, 3, 0, 0), com::E_FAIL},
      {"root length 0 keeps the root", record(3, 0, 4, 2), com::S_OK},
      {"channel 16", record(3, 2, 16, 0), com::E_FAIL},
      {"channel -2", record(3, 2, -2, 0), com::E_FAIL},
      {"port 256", record(3, 2, 1, 256), com::E_FAIL},
      {"root longer than 4096", record(3, 4097, 1, 1), com::E_FAIL},
      {"negative root length", record(3, -1, 1, 1), com::E_FAIL},
  };
  // Channel 4 and port 2 are expected after every case. Refused records must not touch them,
  // versions 1 and 2 do not carry them, and the one accepted version 3 record holds the same 4 and
  // 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Accepted records replace the root with their own letters, so it is set again before each
    // case.
    f->setRootFolder("/mine");
    EXPECT_EQ(load(*f.get(), c.bytes), c.result);
    EXPECT_EQ(f->channel(), 4);
    EXPECT_EQ(f->port(), 2);
  }
  EXPECT_EQ(f->rootFolder(), "/mine");  // the last case failed: nothing changed
  ASSERT_EQ(load(*f.get(), record(2, 3, 0, 0)), com::S_OK);
  EXPECT_EQ(f->rootFolder(), "rrr");

  // Cut anywhere, a record changes nothing.
  const auto whole = record(3, 3, 7, 1);
  // The record has 82 bytes: 8 before the root, 3 of root, 4 of zero, 59 of image and 8 for
  // channel and port. Each length from 0 to 81 is tried. The longest cuts already contain channel
  // 7 in full, so the filter must not take over any value before the last one is read.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    f->setRootFolder("/mine");
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(load(*f.get(), cut), com::S_OK) << n;
    EXPECT_EQ(f->rootFolder(), "/mine");
    EXPECT_EQ(f->channel(), 4);
  }
  EXPECT_EQ(f->Load(nullptr), com::E_POINTER);
}

TEST_F(CycletTest, SaveReportsAStreamThatRefusesBytes) {
  auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
  // A new filter's state takes 79 bytes and the root path, so a stream limited to 10 refuses a
  // part of it. Save must pass that failure on instead of reporting success.
  auto s = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create({}, 10));
  EXPECT_EQ(f->Save(s.get(), 1), com::STG_E_WRITEFAULT);
}

// 20000 notes repeated 32767 times would be over 655 million notes, so the request must end with
// an error text and an empty image. Two repetitions of the same pattern are still accepted.
TEST_F(CycletTest, AHugeRepeatedImageIsRefused) {
  auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
  auto p = std::make_shared<CMidiTrack>();
  for (int i = 0; i < 20000; ++i) p->InsertEvent(patternNote(i, 60, 1));
  f->setPattern(p);
  std::vector<std::uint8_t> image;
  std::string error;
  EXPECT_FALSE(f->PatternImage(32767, image, error));
  EXPECT_EQ(error, "The pattern repeated 32767 times is too large.");
  EXPECT_TRUE(image.empty());
  EXPECT_TRUE(f->PatternImage(2, image, error));
  EXPECT_FALSE(image.empty());
}

TEST_F(CycletTest, TheOfflineWarningShowsAfterTheHostsCallReturns) {
  ui::RecordingMessageSink sink;
  ui::ScopedMessageSink scoped(sink);
  mfxhost::ServiceSet offline;
  offline.offline = true;
  auto f = connected(maps(480), offline);
  EXPECT_TRUE(sink.messages().empty());  // nothing inside Connect
  // The message waits for the event loop, which does not run during Connect. Several rounds are
  // made so that work queued by an earlier round is handled too.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].text, text(kTextOffline));
}

// --- with a host integration provider ----------------------------------------------------------

class CycletHostTest : public CycletTest {
 protected:
  // The base part resets the host integration, so the provider is put in place after it and before
  // a test connects its first filter.
  void SetUp() override {
    CycletTest::SetUp();
    shared::fakehost::g_fakeProvider = &host_;
  }
  void TearDown() override {
    // The provider pointer is cleared first, so that the reset in the base part and the next test
    // cannot reach this fixture's provider.
    shared::fakehost::g_fakeProvider = nullptr;
    CycletTest::TearDown();
  }
  shared::fakehost::FakeHostProvider host_;
};

// At playback start the filter sends the values of its track: program with bank, then controller 7
// for volume and controller 10 for pan. All three carry the start time and the track's channel and
// port.
TEST_F(CycletHostTest, BeginPlaySendsTheTracksProgramVolumeAndPan) {
  auto f = connected(maps(480));
  ASSERT_TRUE(shared::HostIntegrationActive());
  mfxhost::EventQueue none;
  f->BeginPlay(100, &none);
  EXPECT_TRUE(none.events().empty());  // no track found

  mfx::HostTrackInfo t;
  t.patch = 5;
  t.bank = 2;
  t.bankSelectMethod = 1;
  t.volume = 100;
  t.pan = 30;
  t.channel = 3;
  t.port = 1;
  // Tracks are looked up by the filter's address. Until this entry exists the provider knows no
  // track, which is the case tried just above.
  host_.tracks[f.get()] = t;
  mfxhost::EventQueue out;
  f->BeginPlay(1920, &out);
  ASSERT_EQ(out.events().size(), 3u);
  for (const auto& e : out.events()) {
    EXPECT_EQ(e.time, 1920);
    EXPECT_EQ(e.channel, 3);
    EXPECT_EQ(e.port, 1);
  }
  EXPECT_EQ(out.events()[0].kind, mfx::MfxProgramChange);
  EXPECT_EQ(out.events()[0].data1, 5);
  // For a program change the second data byte carries the bank select method, and the bank has a
  // field of its own.
  EXPECT_EQ(out.events()[0].data2, 1);
  EXPECT_EQ(out.events()[0].bank, 2);
  EXPECT_EQ(out.events()[1].data1, 7);
  EXPECT_EQ(out.events()[1].data2, 100);
  EXPECT_EQ(out.events()[2].data1, 10);
  EXPECT_EQ(out.events()[2].data2, 30);
  EXPECT_TRUE(f->playing());
}

TEST_F(CycletHostTest, SwitchedOffNothingIsReadOrSent) {
  // The switch is stored before the filter connects, so the integration is off from the beginning.
  reg::Profile("Zentrik\\Cyclet", "1").writeInt("Undocumented", "CWIntegration", 0);
  auto f = connected(maps(480));
  EXPECT_FALSE(shared::HostIntegrationActive());
  // The track has a program that would be sent, so silence can only come from the switch. The
  // query count below shows that the provider was not even asked.
  host_.tracks[f.get()].patch = 5;
  mfxhost::EventQueue out;
  f->BeginPlay(0, &out);
  EXPECT_TRUE(out.events().empty());
  EXPECT_EQ(host_.trackQueries, 0);
}

TEST_F(CycletHostTest, ThePollSetsTheTracksChannelAndPort) {
  auto f = connected(maps(480));
  f->SetChannelPort(7, 1);
  shared::HostPoll::pollNow();  // in no track yet: the filter's own settings stay
  EXPECT_EQ(f->channel(), 7);
  EXPECT_EQ(f->port(), 1);
  // Indexing creates the track entry, so from here on the provider finds the filter in a track and
  // its channel and port win over 7 and 1.
  host_.tracks[f.get()].channel = 4;
  host_.tracks[f.get()].port = 3;
  shared::HostPoll::pollNow();
  EXPECT_EQ(f->channel(), 4);
  EXPECT_EQ(f->port(), 3);
  // A track without a channel gives -1, which must turn into kKeepChannel and not leave the
  // earlier 4 in place.
  host_.tracks[f.get()].channel = -1;
  shared::HostPoll::pollNow();
  EXPECT_EQ(f->channel(), kKeepChannel);
  f->Disconnect();
  QApplication::processEvents();  // the poll's timer goes
}

// The host holds its lock while it calls processing, and its provider takes the lock too.
TEST_F(CycletHostTest, PollAndProcessingUnderTheHostLockNeverDeadlock) {
  auto f = connected(maps(480));
  f->setPattern(makePattern(960, {patternNote(0, 36, 10), patternNote(480, 38, 10)}));
  // The track is entered before the threads start, because the provider's map is read by them from
  // then on.
  host_.tracks[f.get()].channel = 2;
  std::atomic<bool> stop{false};
  // Plays the host: it holds the host's lock across both processing calls, for slices of 100 ticks
  // that follow each other without a gap.
  std::thread processing([&] {
    std::int32_t t = 0;
    while (!stop) {
      std::lock_guard<std::recursive_mutex> lock(host_.hostMutex);
      mfxhost::EventQueue in, out;
      f->ProcessEvents(t, t + 99, &in, &out);
      mfxhost::DataQueue din, dout;
      f->ProcessMidiInput(&din, &dout);
      t += 100;
    }
  });
  // Takes the opposite way, from the poll into the provider and its lock. If the filter kept a
  // lock of its own during that query while processing waited for it, each thread would wait for
  // the other.
  std::thread poll([&] {
    while (!stop) shared::HostPoll::pollNow();
  });
  // Adds a third party that changes the pattern and bypass for at least 200 milliseconds. A
  // deadlock shows as a test that hangs here or in the joins, not as a failed expectation.
  for (int i = 0; i < 200; ++i) {
    f->setPattern(f->pattern());
    f->setBypass(i % 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  processing.join();
  poll.join();
  // Channel 2 comes only from the track, so it proves that the poll got through while the host was
  // processing.
  EXPECT_EQ(f->channel(), 2);
  f->Disconnect();
  QApplication::processEvents();
}

}  // namespace

namespace {

TEST_F(CycletTest, DefaultRootComesFromTheMachineKeyAndNeverOverwritesIt) {
  reg::Registry& r = reg::Registry::instance();
  const std::string key = "Software\\Zentrik\\Loops";
  {
    // Each block lets its filter go before the key is changed, and the next filter reads the key
    // anew in its constructor.
    auto f = com::ComPtr<CCyclet>::attach(new CCyclet);  // none stored: the data folder's, stored
    EXPECT_EQ(r.getString(reg::Root::LocalMachine, key, ""), f->rootFolder());
  }
  ASSERT_EQ(r.setString(reg::Root::LocalMachine, key, "", (dir_ / "mine").string()), reg::Status::Ok);
  {
    auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
    EXPECT_EQ(f->rootFolder(), (dir_ / "mine").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "mine"));
  }
  // 5000 characters are too many for a root, as Load also refuses more than 4096. The filter uses
  // the default for itself but must leave the stored text alone.
  const std::string tooLong(5000, 'x');
  ASSERT_EQ(r.setString(reg::Root::LocalMachine, key, "", tooLong), reg::Status::Ok);
  {
    auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
    EXPECT_EQ(f->rootFolder(), (dir_ / "data" / "zentrik" / "Cyclet" / "Loops").string());
    EXPECT_EQ(r.getString(reg::Root::LocalMachine, key, ""), tooLong);  // kept
    // "." without the host: the default root; a trailing separator is cut.
    f->setRootFolder(".");
    EXPECT_EQ(f->GetRootFolderPath(), (dir_ / "data" / "zentrik" / "Cyclet" / "Loops").string());
    f->setRootFolder("/loops/");
    EXPECT_EQ(f->GetRootFolderPath(), "/loops");
  }
}

// The user's data folder is seeded once from the installed library; what the user deletes later
// stays deleted, and the user's own files are never replaced.
TEST_F(CycletTest, TheUsersLibraryIsSeededOnceFromTheInstalledOne) {
  // An installed library of the test's own: the build's folder is shared by tests running side by side.
  const std::filesystem::path installed = dir_ / "share" / "zentrik" / "Cyclet";
  // The first call below finds no user folder and copies everything. The second finds one and has
  // to decide file by file.
  std::filesystem::create_directories(installed / "Loops" / "Rock");
  writeFileAtomic(installed / "Loops" / "Rock" / "Groove.mid", std::string_view("shipped"));
  writeFileAtomic(installed / "Loops" / "Rock" / "Fill.mid", std::string_view("shipped"));
  const std::filesystem::path home = dir_ / "data" / "zentrik" / "Cyclet";
  const std::filesystem::path user = home / "Loops" / "Rock";
  EXPECT_EQ(seededDataDir(installed, home), home);
  EXPECT_EQ(readTextFile(user / "Groove.mid"), "shipped");
  // Prepares the cases for the second call: Fill was deleted and must stay away, Groove was
  // changed and must be kept, and Intro exists but is empty, so it is copied again.
  std::filesystem::remove(user / "Fill.mid");
  writeFileAtomic(user / "Groove.mid", std::string_view("mine"));
  writeFileAtomic(installed / "Loops" / "Rock" / "Intro.mid", std::string_view("shipped"));
  writeFileAtomic(user / "Intro.mid", std::string_view(""));  // left empty by a copy that failed
  seededDataDir(installed, home);
  EXPECT_FALSE(std::filesystem::exists(user / "Fill.mid"));
  EXPECT_EQ(readTextFile(user / "Groove.mid"), "mine");
  EXPECT_EQ(readTextFile(user / "Intro.mid"), "shipped");

  // A first copy onto a full disk leaves no user folder: the installed library is used, and the
  // reason is told.
  zk::testing::SmallDisk disk(16);
  if (disk.ok()) {
    // A file of 64 KiB does not fit on the small disk, so the copy fails on the way. Nothing half
    // filled may remain, and the answer is the installed folder, which still works.
    writeFileAtomic(installed / "Loops" / "Rock" / "Long.mid", std::string(64 * 1024, 'x'));
    ui::RecordingMessageSink messages;
    ui::ScopedMessageSink scoped(messages);
    EXPECT_EQ(seededDataDir(installed, disk.path() / "zentrik" / "Cyclet"), installed);
    EXPECT_FALSE(std::filesystem::exists(disk.path() / "zentrik" / "Cyclet"));
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("No space left on device"), std::string::npos) << messages.texts()[0];
  }
}

// A damaged file in the user's folder that cannot be copied again (a full disk) leaves the user's
// loops in use, and the reason is told.
TEST_F(CycletTest, AFileThatCannotBeCopiedAgainKeepsTheUsersLoops) {
  zk::testing::SmallDisk disk(256);
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small file system: " << disk.why();
  const std::filesystem::path installed = dir_ / "share" / "zentrik" / "Cyclet";
  std::filesystem::create_directories(installed / "Loops" / "Rock");
  writeFileAtomic(installed / "Loops" / "Rock" / "Groove.mid", std::string_view("shipped"));
  writeFileAtomic(installed / "Loops" / "Rock" / "Long.mid", std::string(64 * 1024, 'x'));
  const std::filesystem::path user = disk.path() / "zentrik" / "Cyclet";
  // This first copy still fits, so the user's folder is complete before the disk is filled.
  EXPECT_EQ(seededDataDir(installed, user), user);
  writeFileAtomic(user / "Loops" / "Rock" / "Groove.mid", std::string_view("mine"));
  writeFileAtomic(user / "Loops" / "Rock" / "Long.mid", std::string_view(""));  // left empty by a failed copy
  {
    std::ofstream filler(disk.path() / "filler", std::ios::binary);
    const std::string block(16 * 1024, 'x');
    // Writes 16 KiB blocks until one fails. The flush makes each block reach the disk at once, so
    // a full disk is noticed at that block. Less than a block may stay free, too little for the 64
    // KiB file.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {}
  }
  // The sink is set up after the first copy, so the single message counted below belongs to the
  // second call.
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped(messages);
  // Unlike a failed first copy, this one must not switch to the installed library, since that
  // would hide the user's changed Groove.
  EXPECT_EQ(seededDataDir(installed, user), user);
  EXPECT_EQ(readTextFile(user / "Loops" / "Rock" / "Groove.mid"), "mine");
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find("No space left on device"), std::string::npos) << messages.texts()[0];
}

}  // namespace
