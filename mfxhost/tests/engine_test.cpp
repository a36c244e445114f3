/*
 * Drives the MFX host's parts without a real plug-in or sound device and checks what comes out.
 * Recording filters sit in a chain; a transport, the offline renderer or the test itself pushes
 * events through it, and both the output queue and the filter's own log of calls and windows are
 * then compared. Services reach the filters through a host context that answers from shared song
 * maps. The project and session tests build files byte by byte or with the writer, read them back,
 * and expect a refusal to leave earlier data as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <filesystem>

#include "host_fixture.h"
#include "test_filter.h"
#include "zk/files.h"
#include "zk/mfxhost/big_alloc.h"
#include "zk/mfxhost/project.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/services.h"
#include "zk/mfxhost/session.h"
#include "zk/mfxhost/transport.h"

using namespace zk;
using namespace zk::mfxhost;
using zk::mfxhost::testing::note;
using zk::mfxhost::testing::RecordingFilter;

namespace {

// A chain of one recording filter it keeps a pointer to.
RecordingFilter* addRecording(FilterChain& chain) {
  // The chain's smart pointer takes over the reference that create() returns, so the chain owns
  // the filter. The returned raw pointer is borrowed: it is good only while the chain keeps the
  // filter, unless the caller takes a reference of its own.
  RecordingFilter* f = RecordingFilter::create();
  chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), com::GUID_NULL, "rec"});
  return f;
}

// Channel events of a track as (tick, status, d1, d2), note-on velocity 0 read as note-off.
std::vector<std::tuple<std::uint32_t, int, int, int>> channelEvents(const SmfTrack& t) {
  // System exclusive and meta events (status 0xF0 and up) are left out, so two tracks compare
  // equal when their channel messages agree in order, tick and data.
  std::vector<std::tuple<std::uint32_t, int, int, int>> v;
  for (const auto& e : t.events) {
    if (e.status >= 0xF0) continue;
    int st = e.status, d2 = e.data2;
    // For example 0x92 with velocity 0 becomes 0x82, with the channel kept in the low four bits. A
    // true note-off keeps its release velocity, so losing that value would still show as a
    // difference.
    if ((st & 0xF0) == 0x90 && d2 == 0) st = 0x80 | (st & 0x0F);
    v.emplace_back(e.tick, st, e.data1, d2);
  }
  return v;
}

}  // namespace

TEST(Transport, SlicesAreContiguousInclusiveWindowsAndEveryEventArrivesOnce) {
  FilterChain chain;
  RecordingFilter* rec = addRecording(chain);
  auto maps = std::make_shared<SongMaps>(480);  // 120 BPM: 100 ms = 96 ticks
  Transport t(chain, maps);
  t.setSliceMs(100);
  // The notes at 95 and 96 lie on the two sides of the first slice boundary, where an off-by-one
  // window would play one of them twice or not at all.
  t.setEvents({note(0, 60, 10), note(95, 61, 10), note(96, 62, 10), note(500, 63, 10)});
  EventQueue out;
  // beginPlay comes before the first slice and endPlay after the last; the filter's log is checked
  // for this order below.
  t.beginPlay(0, out);
  std::vector<SliceWindow> ws;
  while (t.position() <= 600) ws.push_back(t.processNext(out));
  t.loopPlay(0, 601, out);
  t.endPlay(out);

  ASSERT_GE(ws.size(), 6u);
  EXPECT_EQ(ws[0].from, 0);
  EXPECT_EQ(ws[0].thru, 95);
  // Both ends of a window belong to it, so the next one starts at thru + 1; starting at thru would
  // process the boundary tick twice.
  for (std::size_t i = 1; i < ws.size(); ++i) EXPECT_EQ(ws[i].from, ws[i - 1].thru + 1);
  ASSERT_EQ(out.events().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out.events()[i].data1, 60 + int(i));
  EXPECT_EQ(rec->calls.front(), "BeginPlay 0");
  // Slices are logged in windows and not in calls, which is why the loop comes straight after
  // BeginPlay in this list however many slices ran between them.
  EXPECT_EQ(rec->calls[1], "LoopPlay 0 601");
  EXPECT_EQ(t.position(), 0);
  EXPECT_EQ(rec->windows.size(), ws.size());

  // Slices follow the tempo: at 60 BPM a slice of 100 ms is 48 ticks.
  auto slow = std::make_shared<SongMaps>(480);
  slow->tempo.setTempo(60);
  t.setMaps(slow);
  // 100 ms at 60 BPM is a tenth of a quarter note, 480 / 10 = 48 ticks, and an inclusive window of
  // 48 ticks from 960 ends at 960 + 47 = 1007.
  EXPECT_EQ(t.sliceThru(960), 960 + 47);
  t.setSliceMs(0);  // never a slice of fewer than two ticks
  EXPECT_EQ(t.sliceThru(5), 6);
}

TEST(Transport, EverySliceSpansAtLeastTwoTicks) {
  FilterChain chain;
  RecordingFilter* rec = addRecording(chain);
  auto maps = std::make_shared<SongMaps>(4);  // 4 per quarter at 120 BPM: 125 ms a tick
  Transport t(chain, maps);
  t.setSliceMs(10);
  EventQueue out;
  t.beginPlay(0, out);
  // The rows run in order on one transport, and each starts where the one before ended: thru 1
  // gives from 2, thru 4 gives from 5, thru 6 gives from 7. Moving or removing a row changes the
  // expected numbers of those after it.
  const struct {
    std::int32_t limit;
    std::int32_t from, thru;
  } steps[] = {
      {INT32_MAX, 0, 1},  // a 10 ms window is shorter than a tick: two ticks
      {4, 2, 4},          // one tick would be left before the limit: taken along
      {5, 5, 6},          // the limit leaves one tick: the slice passes it by one
      {100, 7, 8},
  };
  for (const auto& s : steps) {
    const SliceWindow w = t.processNext(out, s.limit);
    EXPECT_EQ(w.from, s.from);
    EXPECT_EQ(w.thru, s.thru);
  }
  // A window of a single tick handed in directly does not reach the filter: the count stays at the
  // four slices from the table.
  t.processWindow(SliceWindow{20, 20}, out);
  EXPECT_EQ(rec->windows.size(), 4u);
  for (auto [from, thru] : rec->windows) EXPECT_GT(thru, from);

  // Long slices at a limit.
  t.setSliceMs(1000);
  // At 125 ms a tick, 1000 ms is 8 ticks, so a slice from 0 would end at 7 if no limit interfered.
  // nextWindow only works out the window and leaves the position alone, so all three calls start
  // from tick 0.
  t.locate(0);
  EXPECT_EQ(t.nextWindow(5).thru, 5);
  EXPECT_EQ(t.nextWindow(8).thru, 8);  // 0..7 would leave 8 alone
  EXPECT_EQ(t.nextWindow(9).thru, 7);  // 8..9 is a slice of its own
}

TEST(Transport, ChainFeedsEachFilterTheOutputOfTheOneBefore) {
  FilterChain chain;
  // The two amounts differ so that the result tells which filters ran: 60 + 2 + 10 = 72, whereas
  // one filter alone would give 62 or 70.
  addRecording(chain)->transpose = 2;
  addRecording(chain)->transpose = 10;
  EventQueue in, out;
  in.events() = {note(0, 60, 1)};
  chain.processEvents(0, 10, in, out);
  ASSERT_EQ(out.events().size(), 1u);
  EXPECT_EQ(out.events()[0].data1, 72);

  DataQueue din, dout;
  mfx::MfxInputRecord r;
  // The MIDI message sits in bytes 4 to 6, so the key is at index 5. Only that byte may change
  // from 60 to 72; the bytes around the message have distinct values so that a filter step that
  // rebuilt the record without them would be noticed.
  r.bytes = {1, 2, 3, 4, 0x90, 60, 100, 8};
  din.records() = {r};
  chain.processMidiInput(din, dout);
  ASSERT_EQ(dout.records().size(), 1u);
  EXPECT_EQ(dout.records()[0].data1(), 72);
  EXPECT_EQ(dout.records()[0].bytes[0], 1);
  EXPECT_EQ(dout.records()[0].bytes[7], 8);
}

TEST(Services, EachServiceCanBeWithheldAndReferencesComeBack) {
  struct Case {
    ServiceSet set;
  };
  // The first set has three services and no offline marker, the next three withhold one of those
  // services in turn, and the last offers the marker alone. The filter must find exactly what the
  // set grants.
  const Case cases[] = {
      {{true, true, true, false}},  {{false, true, true, false}},  {{true, false, true, false}},
      {{true, true, false, false}}, {{false, false, false, true}},
  };
  for (const Case& c : cases) {
    {
      // The chain, the filter and the context live in an inner block, so all their references are
      // gone before the live objects are counted after it.
      FilterChain chain;
      RecordingFilter* rec = addRecording(chain);
      auto ctx = com::ComPtr<HostContext>::attach(HostContext::create(std::make_shared<SongMaps>(96), c.set));
      chain.connect(ctx.get());
      EXPECT_EQ(rec->hasTempo, c.set.tempoClock);
      EXPECT_EQ(rec->hasMeter, c.set.meter);
      EXPECT_EQ(rec->hasKey, c.set.key);
      EXPECT_EQ(rec->offline, c.set.offline);
      // The tempo pointer is null in the sets without a tempo clock, hence the guard.
      if (rec->tempo) { EXPECT_EQ(rec->tempo->TicksPerQuarter(), 96); }
      chain.disconnect();
    }
    // A service reference that the filter or the chain failed to give back would keep an object
    // alive and the count above zero.
    EXPECT_EQ(HostContext::liveObjects(), 0);
  }
}

TEST(Services, AnswerFromTheSongMaps) {
  auto maps = std::make_shared<SongMaps>(480);
  // The tempo is given in microseconds per quarter: 1,000,000 is 60 BPM, starting after one 4/4
  // bar of 1920 ticks at the default 120 BPM.
  maps->tempo.addChange(1920, 1'000'000);
  // The denominator is a power of two, as in a MIDI file: 3 and 2 mean 3/4, so from here a bar has
  // 3 * 480 = 1440 ticks.
  maps->meter.addChange(1920, 3, 2);
  maps->key.addChange(1920 + 1440, -3, false);
  auto ctx = com::ComPtr<HostContext>::attach(HostContext::create(maps));
  com::ComPtr<mfx::IHostTempoClock> tempo;
  com::ComPtr<mfx::IHostMeterService> meter;
  com::ComPtr<mfx::IHostKeyService> key;
  ASSERT_EQ(ctx->QueryInterface(mfx::IID_IHostTempoClock, tempo.putVoid()), com::S_OK);
  ASSERT_EQ(ctx->QueryInterface(mfx::IID_IHostMeterService, meter.putVoid()), com::S_OK);
  ASSERT_EQ(ctx->QueryInterface(mfx::IID_IHostKeyService, key.putVoid()), com::S_OK);
  // Four quarters at 500 ms make 2000 ms up to tick 1920, and one more quarter at 60 BPM adds 1000
  // ms. The next line goes the same way back: 3000 ms is tick 2400.
  EXPECT_EQ(tempo->TicksToMs(1920 + 480), 3000);
  EXPECT_EQ(tempo->MsToTicks(3000), 2400);
  std::int32_t start = 0, bpm = 0;
  EXPECT_EQ(tempo->GetTempoAt(1, &start, &bpm), com::S_OK);
  EXPECT_EQ(start, 1920);
  // The service reports tempo in hundredths of a BPM, so 60 BPM reads 6000.
  EXPECT_EQ(bpm, 6000);
  // There are two tempo entries, the one at the start and the change at 1920, so index 2 is just
  // past the end.
  EXPECT_EQ(tempo->GetTempoAt(2, &start, &bpm), com::E_INVALIDARG);
  std::int32_t m = 0, b = 0, tk = 0;
  meter->TicksToMeasure(1920 + 1440 + 481, &m, &b, &tk);
  // Bar 1 ends at 1920 and bar 2 (3/4) at 3360, so the tick asked for lies 481 into bar 3. That is
  // one whole beat of 480 plus one tick: measures and beats count from 1, ticks within the beat
  // from 0.
  EXPECT_EQ(std::tie(m, b, tk), std::make_tuple(3, 2, 1));
  std::int32_t first = 0, num = 0, den = 0;
  EXPECT_EQ(meter->GetMeterAt(meter->MeterIndexAt(5000), &first, &num, &den), com::S_OK);
  // A meter's start is reported as a measure number and not as a tick: the change at tick 1920
  // opens measure 2.
  EXPECT_EQ(std::tie(first, num, den), std::make_tuple(2, 3, 2));
  std::int32_t sf = 0;
  key->GetKeySigAt(1920 + 1440 + 5, &first, &sf);
  EXPECT_EQ(sf, -3);
  // Key signatures are placed by measure too: tick 3360 is where measure 3 begins.
  EXPECT_EQ(first, 3);
  com::IUnknown* nothing = nullptr;
  // A context created without a service set has no offline marker, so a filter can tell live
  // playing from a render.
  EXPECT_EQ(ctx->QueryInterface(mfx::IID_IHostOfflineMarker, reinterpret_cast<void**>(&nothing)), com::E_NOINTERFACE);
}

// Maps swapped while a filter's thread reads: every answer comes whole from one of the maps, and
// after the swap the held services answer from the new one.
TEST(Services, HeldServicesFollowMapsSwappedWhileTheyAreRead) {
  auto slow = std::make_shared<SongMaps>(480);
  slow->tempo.setTempo(60);
  auto fast = std::make_shared<SongMaps>(96);
  fast->tempo.setTempo(240);
  auto ctx = com::ComPtr<HostContext>::attach(HostContext::create(slow));
  com::ComPtr<mfx::IHostTempoClock> tempo;
  ASSERT_EQ(ctx->QueryInterface(mfx::IID_IHostTempoClock, tempo.putVoid()), com::S_OK);
  // The two maps give different answers for the same question, 480 ticks a second for slow and 96
  // * 4 = 384 for fast, so a mixture of both, such as 96 ticks per quarter at 60 BPM, would
  // produce a third number.
  EXPECT_EQ(tempo->MsToTicks(1000), 480);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      // A swap may fall between these two calls, so the values may come from different maps. Each
      // is therefore checked by itself; demanding that they match would fail on correct behaviour.
      const std::int32_t tpq = tempo->TicksPerQuarter(), ticks = tempo->MsToTicks(1000);
      if ((tpq != 480 && tpq != 96) || (ticks != 480 && ticks != 384)) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) ctx->setMaps(i % 2 ? slow : fast);
  // The loop ends on i = 1999, which is odd and installs slow, so this last swap fixes which map
  // the checks after the join expect.
  ctx->setMaps(fast);
  stop = true;
  // The reader uses the tempo service and both flags by reference and must have ended before they
  // go out of scope.
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(ctx->maps(), fast);
  EXPECT_EQ(tempo->TicksPerQuarter(), 96);
  EXPECT_EQ(tempo->MsToTicks(1000), 384);
  EXPECT_EQ(tempo->TicksToMs(384), 1000);
}

TEST(Queues, FailureInjection) {
  RecordingFilter* f = RecordingFilter::create();
  auto hold = com::ComPtr<mfx::IMfxEventFilter>::attach(f);
  EventQueue in, out;
  in.events() = {note(0, 60, 1), note(1, 61, 1), note(2, 62, 1), note(3, 63, 1)};

  in.setFaults(QueueFaults{true, -1, {}});  // failing GetCount ends processing
  EXPECT_EQ(f->ProcessEvents(0, 10, &in, &out), com::E_FAIL);
  EXPECT_TRUE(out.events().empty());

  in.setFaults(QueueFaults{false, -1, {1, 3}});  // failing GetAt skips the record
  f->ProcessEvents(0, 10, &in, &out);
  ASSERT_EQ(out.events().size(), 2u);
  // Of records 0 to 3, numbers 1 and 3 cannot be read, so keys 60 and 62 remain, in their old
  // order.
  EXPECT_EQ(out.events()[1].data1, 62);
  // Draining the queue skips unreadable records as well, which leaves 2 of 4.
  EXPECT_EQ(drainQueue(&in).size(), 2u);

  out.clear();
  out.setFaults(QueueFaults{false, 1, {}});  // Add fails once the queue holds one record
  in.setFaults(QueueFaults{});
  f->ProcessEvents(0, 10, &in, &out);
  EXPECT_EQ(out.events().size(), 1u);
  mfx::MfxEvent e;
  // The limit binds direct callers just as it does the filter: the queue holds its one record and
  // takes no second.
  EXPECT_EQ(out.Add(&e), com::E_OUTOFMEMORY);
  EXPECT_EQ(in.GetAt(9, &e), com::E_INVALIDARG);
  // The filter may use the queues during the call only; a reference it kept would show here.
  EXPECT_EQ(out.outstandingReferences(), 0);

  DataQueue dq;
  // With a limit of 0 even the first Add fails, on an empty queue.
  dq.setFaults(QueueFaults{true, 0, {}});
  mfx::MfxInputRecord r;
  std::int32_t n = 0;
  EXPECT_EQ(dq.Add(&r), com::E_OUTOFMEMORY);
  EXPECT_EQ(dq.GetCount(&n), com::E_FAIL);
}

TEST(BigAlloc, LargeBlocksWorkAndImpossibleSizesThrow) {
  // The odd 123 bytes make the size no multiple of a block, so writing the last byte shows that
  // the rounded-up tail is really there.
  std::size_t bytes = kBigBlock + 123;
  auto* p = static_cast<unsigned char*>(bigAllocate(bytes));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2u << 20), 0u);
  p[0] = 1;
  p[bytes - 1] = 2;
  // The size is passed again on release and must be the one that was asked for.
  bigFree(p, bytes);
  // Sizes whose rounding would wrap round must not give a small block.
  for (std::size_t huge : {SIZE_MAX, SIZE_MAX - 100, SIZE_MAX - (2u << 20)})
    EXPECT_THROW(bigAllocate(huge), std::bad_alloc);
}

TEST(Session, AppendMovesTimesToTheSongsDivisionAndRefusesTimesThatNoLongerFit) {
  auto songFile = [](std::uint16_t division, std::uint32_t endTick) {
    SmfFile f;
    f.format = 1;
    f.division = division;
    SmfTrack t;
    t.events.push_back(SmfEvent{100, 0x90, 60, 100});
    t.events.push_back(SmfEvent{200, 0x80, 60, 0});
    t.endTick = endTick;
    f.tracks.push_back(std::move(t));
    Bytes b;
    writeSmf(f, b);
    // The process id and the division are part of the name, so neither the two files of this test
    // nor parallel runs overwrite each other.
    auto path = zk::privateTempDir() /
                ("mfxhost-append-" + std::to_string(::getpid()) + "-" + std::to_string(division) + ".mid");
    writeFileAtomic(path, b);
    return path.string();
  };
  PluginLoader loader;
  Session session(loader);  // 480 ticks per quarter
  std::string error;
  // Going from 240 to 480 ticks per quarter doubles all times. Going from 1 to 480 multiplies the
  // end tick 0x0FFFFFFF by 480, about 1.3e11, which does not fit in 32 bits.
  std::string half = songFile(240, 400), tooLong = songFile(1, 0x0FFFFFFF);
  ASSERT_TRUE(session.appendSong(half, error)) << error;
  std::size_t tracks = session.trackCount();
  const auto& added = session.track(tracks - 1).events;
  // The note-on at 100 and the note-off at 200 become one event with a duration: time 100 * 2,
  // duration (200 - 100) * 2.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].time, 200);
  EXPECT_EQ(added[0].duration, 200);

  EXPECT_FALSE(session.appendSong(tooLong, error));
  EXPECT_FALSE(error.empty());
  // The refused append has added nothing, not even an empty track.
  EXPECT_EQ(session.trackCount(), tracks);
  std::filesystem::remove(half);
  std::filesystem::remove(tooLong);
}

TEST(Render, PassThroughGivesBackTheSameEvents) {
  SmfFile in;
  in.format = 1;
  in.division = 120;
  in.tracks.resize(2);
  const std::uint8_t tempo[] = {0x07, 0xA1, 0x20};
  const std::uint8_t name[] = {'b', 'a', 's', 's'};
  const std::uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  in.tracks[0].addMeta(0, 0x51, tempo);
  in.tracks[0].endTick = 2000;
  SmfTrack& t = in.tracks[1];
  t.addMeta(0, 0x03, name);
  t.addSysex(0, 0xF0, sysex);
  t.addChannel(0, 0xC2, 33);
  t.addChannel(0, 0xB2, 7, 90);
  t.addChannel(10, 0x92, 40, 100);
  t.addChannel(10, 0x92, 44, 90);
  t.addChannel(50, 0xE2, 0x00, 0x50);
  t.addChannel(60, 0xA2, 40, 30);
  t.addChannel(70, 0xD2, 55);
  t.addChannel(130, 0x82, 40, 64);
  t.addChannel(130, 0x92, 40, 0);    // note-off without its note passes by
  t.addChannel(130, 0x92, 40, 110);  // the same key again at once
  t.addChannel(500, 0x82, 44, 0);
  t.addChannel(900, 0x82, 40, 0);
  t.addChannel(1000, 0x92, 50, 1);  // never ended: ends with the track
  t.endTick = 1500;

  std::vector<RecordingFilter*> made;
  auto maker = [&](std::size_t, FilterChain& chain, std::string&) {
    made.push_back(addRecording(chain));
    // The chain made inside renderSmf drops its reference when the render is done, so this extra
    // one keeps the filter readable afterwards. The loop at the end of the test releases every
    // filter collected, including those of the later renders with this maker.
    made.back()->AddRef();  // looked at after the render
    return true;
  };
  RenderOptions opt;
  // At 120 ticks per quarter and 120 BPM, 7 ms is 1.68 ticks, so slices are about as short as they
  // can be and the notes stretch over many of them.
  opt.sliceMs = 7;
  SmfFile out;
  std::string err;
  ASSERT_TRUE(renderSmf(in, maker, opt, out, err)) << err;
  ASSERT_EQ(made.size(), 1u);  // the tempo track gets no chain
  EXPECT_TRUE(made[0]->offline);
  EXPECT_EQ(out.division, 120);
  ASSERT_EQ(out.tracks.size(), 2u);
  auto expected = channelEvents(t);
  // It can simply be appended because 1500 is later than all other channel events of the track.
  expected.emplace_back(1500, 0x82, 50, 0);  // the note left open ends with its track
  EXPECT_EQ(channelEvents(out.tracks[1]), expected);
  // Nothing is dropped or merged, meta and system exclusive events included; the one extra event
  // is the added note-off.
  ASSERT_EQ(out.tracks[1].events.size(), t.events.size() + 1);
  EXPECT_EQ(out.tracks[1].events[0].status, 0xFF);
  // The name and the system exclusive message share tick 0 with channel events, and the order
  // within that tick must survive.
  EXPECT_EQ(out.tracks[1].events[1].status, 0xF0);
  auto p = out.tracks[1].payload(out.tracks[1].events[1]);
  EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()),
            std::vector<std::uint8_t>(std::begin(sysex), std::end(sysex)));
  EXPECT_EQ(out.tracks[0].events.size(), 1u);
  EXPECT_EQ(out.tracks[1].endTick, 1500u);

  // A chain that transposes changes notes only.
  auto transposing = [&](std::size_t, FilterChain& chain, std::string&) {
    addRecording(chain)->transpose = 12;
    return true;
  };
  ASSERT_TRUE(renderSmf(in, transposing, opt, out, err)) << err;
  int notes = 0;
  for (const auto& e : out.tracks[1].events)
    if ((e.status & 0xF0) == 0x90 && e.data2) {
      // The lowest key in the track is 40, and 40 + 12 = 52. Adding 12 to the data of controllers
      // or pitch bends would show only in a comparison like the one above; this loop looks at
      // notes.
      EXPECT_GE(e.data1, 52);
      ++notes;
    }
  // The note-ons with a velocity are keys 40, 44, 40 again and 50; the one with velocity 0 counts
  // as a note-off.
  EXPECT_EQ(notes, 4);

  // A song that lasts to the last tick ends all the same.
  SmfFile longest;
  longest.division = 32767;
  longest.tracks.resize(1);
  // 0x0003E8 is 1000 microseconds per quarter, so at 32767 ticks per quarter one slice of 7 ms
  // covers 7 * 32767 = 229369 ticks and the last tick is reached in a manageable number of slices.
  const std::uint8_t fastest[] = {0x00, 0x03, 0xE8};
  longest.tracks[0].addMeta(0, 0x51, fastest);
  longest.tracks[0].addChannel(0, 0xB0, 7, 100);
  longest.tracks[0].endTick = kMaxSmfTick;
  ASSERT_TRUE(renderSmf(longest, maker, opt, out, err)) << err;
  EXPECT_EQ(out.tracks[0].endTick, kMaxSmfTick);
  // With one tick per millisecond and slices of 1 ms, each slice covers just the minimum of two
  // ticks. The same length would need vastly more slices, and the render refuses it.
  opt.sliceMs = 1;
  longest.division = 1;
  EXPECT_FALSE(renderSmf(longest, maker, opt, out, err));
  EXPECT_NE(err.find("too long"), std::string::npos);

  auto failing = [&](std::size_t, FilterChain&, std::string& error) {
    error = "no such filter";
    return false;
  };
  EXPECT_FALSE(renderSmf(in, failing, opt, out, err));
  // The maker's own message comes through unchanged.
  EXPECT_EQ(err, "no such filter");
  for (RecordingFilter* f : made) f->Release();
}

TEST(Project, SavesAndReloadsFilterStates) {
  FilterChain chain;
  RecordingFilter* a = addRecording(chain);
  a->transpose = 7;
  Project p;
  p.songPath = "song.mid";
  p.sliceMs = 25;
  p.tracks.push_back(ProjectTrack{"Piano", {}});
  std::string err;
  Bytes state;
  ASSERT_TRUE(saveFilterState(static_cast<mfx::IMfxEventFilter*>(a), state, err)) << err;
  p.tracks[0].filters.push_back(
      ProjectFilter{com::makeGuid(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}), "Zentrik Test", state});
  Bytes file = writeProject(p);

  Project back;
  ASSERT_TRUE(readProject(file, back, err)) << err;
  EXPECT_EQ(back.songPath, "song.mid");
  EXPECT_EQ(back.sliceMs, 25u);
  ASSERT_EQ(back.tracks.size(), 1u);
  ASSERT_EQ(back.tracks[0].filters.size(), 1u);
  EXPECT_EQ(back.tracks[0].filters[0].clsid, p.tracks[0].filters[0].clsid);
  FilterChain other;
  RecordingFilter* b = addRecording(other);
  ASSERT_TRUE(loadFilterState(static_cast<mfx::IMfxEventFilter*>(b), back.tracks[0].filters[0].state, err)) << err;
  // The transposition has gone from one filter through the project's bytes into another, which
  // started without it.
  EXPECT_EQ(b->transpose, 7);

  // Save writing more than GetSizeMax announced is refused.
  a->saveBytes = 3;
  EXPECT_FALSE(saveFilterState(static_cast<mfx::IMfxEventFilter*>(a), state, err));
  EXPECT_NE(err.find("announced at most 1"), std::string::npos);
  // Data the filter cannot read is refused.
  EXPECT_FALSE(loadFilterState(static_cast<mfx::IMfxEventFilter*>(b), {}, err));
}

TEST(Project, RefusesHostileFiles) {
  Project p;
  p.tracks.push_back(ProjectTrack{"T", {ProjectFilter{com::GUID_NULL, "F", Bytes(10, 1)}}});
  Bytes good = writeProject(p);
  const std::size_t lenAt = good.size() - 4 - 10 - 4;  // before the state and the (empty) song

  // The last field is the 4-byte length of the song, so cutting 3 bytes leaves it incomplete.
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes oversized = good;
  // The limit must be checked before the remaining length; otherwise this file would be reported
  // as truncated.
  store_u32le(oversized.data() + lenAt, kMaxFilterState + 1);
  Bytes longer = good;
  // The state has 10 bytes, so a length of 11 takes in the first byte of the song's length and
  // leaves only 3 bytes where 4 are needed.
  store_u32le(longer.data() + lenAt, 11);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes manyTracks = writeProject(Project{});
  // A project without tracks ends with its track count and its song length, 4 bytes each, so the
  // count starts 8 bytes before the end.
  store_u32le(manyTracks.data() + manyTracks.size() - 8, 0xFFFFFFFF);
  Bytes songPastEnd = good;
  store_u32le(songPastEnd.data() + songPastEnd.size() - 4, 5);
  Project withSong = p;
  withSong.song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};  // its one track is missing
  Bytes damagedSong = writeProject(withSong);
  // The offset adds up to 29: magic 8, version 2, a further 2, path length 2 with an empty path,
  // slice length 4, bars 4, track count 4, then the name's length and its one letter, 3. Channels
  // run from 0 to 15, so 16 is the first bad one.
  Bytes badChannel = good;
  // The track's properties follow the slice length, bar count, track count and name ("T").
  store_u32le(badChannel.data() + 8 + 2 + 2 + 2 + 4 + 4 + 4 + 3, 16);
  Bytes badMagic = good;
  badMagic[0] = 'X';
  Bytes version = good;
  version[8] = 9;
  struct Case {
    const char* name;
    // The cases refer to the buffers above without copying them, so those must outlive the table.
    const Bytes& data;
    const char* says;
  };
  const Case cases[] = {
      {"truncated data", truncated, "truncated"},
      {"oversized data", oversized, "larger than"},
      {"length past end", longer, "truncated"},
      {"trailing bytes", trailing, "after its last track"},
      {"too many tracks", manyTracks, "too many"},
      {"not a project", badMagic, "Not a project"},
      {"other version", version, "version 9"},
      {"song past the end", songPastEnd, "song in the project file is truncated"},
      {"damaged song", damagedSong, "song in the project file is damaged"},
      {"channel out of range", badChannel, "Track 1 of the project file has a bad channel"},
  };
  for (const Case& c : cases) {
    Project out;
    std::string err;
    EXPECT_FALSE(readProject(c.data, out, err)) << c.name;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    // A failed read hands out no half-read tracks, even when the damage comes after them in the
    // file.
    EXPECT_TRUE(out.tracks.empty()) << c.name;
  }
}

TEST(Project, VersionTwoHoldsTheSongTrackPropertiesAndLengthAndVersionOneIsStillRead) {
  Project p;
  p.songPath = "song.mid";
  p.sliceMs = 25;
  p.songBars = 12;
  ProjectTrack t{"Lead", {ProjectFilter{com::makeGuid(1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}), "F", {1, 2, 3}}}};
  t.channel = 3;
  t.port = 1;
  t.bank = 300;
  t.bankSelectMethod = 2;
  t.patch = 40;
  t.volume = 100;
  t.pan = 64;
  t.muted = true;
  p.tracks.push_back(t);
  SmfFile song;
  song.tracks.resize(1);
  song.tracks[0].addChannel(0, 0x93, 60, 100);
  song.tracks[0].addChannel(96, 0x83, 60, 0);
  song.tracks[0].endTick = 96;
  writeSmf(song, p.song);
  const Bytes file = writeProject(p);
  // The version is the 16-bit number right after the 8 bytes of the magic.
  EXPECT_EQ(load_u16le(file.data() + 8), 2);  // without a loop

  Project back;
  std::string err;
  ASSERT_TRUE(readProject(file, back, err)) << err;
  EXPECT_EQ(back.version, 2);
  EXPECT_EQ(back.songBars, 12u);
  // The song is carried as the bytes of a MIDI file and comes back unchanged, byte for byte.
  EXPECT_EQ(back.song, p.song);
  ASSERT_EQ(back.tracks.size(), 1u);
  const ProjectTrack& b = back.tracks[0];
  EXPECT_EQ(
      std::tie(b.name, b.channel, b.port, b.bank, b.bankSelectMethod, b.patch, b.volume, b.pan, b.muted, b.soloed),
      std::tie(t.name, t.channel, t.port, t.bank, t.bankSelectMethod, t.patch, t.volume, t.pan, t.muted, t.soloed));
  ASSERT_EQ(b.filters.size(), 1u);
  EXPECT_EQ(b.filters[0].state, (Bytes{1, 2, 3}));

  // The same project as version 1 wrote it: no length, no track properties, no song.
  Bytes v1;
  // Each text is preceded by its length and each list by its count, so these numbers must follow
  // the text: 8 for the path, 4 for the track's name, 1 for the filter's name, 3 for its state.
  put_text(v1, "ZKMFXPRJ");
  put_u16le(v1, 1);
  put_u16le(v1, 0);
  put_u16le(v1, 8);
  put_text(v1, "song.mid");
  put_u32le(v1, 25);
  put_u32le(v1, 1);
  put_u16le(v1, 4);
  put_text(v1, "Lead");
  put_u32le(v1, 1);
  auto id = t.filters[0].clsid.toBytes();
  put_bytes(v1, id);
  put_u16le(v1, 1);
  put_text(v1, "F");
  put_u32le(v1, 3);
  put_bytes(v1, Bytes{1, 2, 3});
  // The result goes into the project filled from version 2 above, so the checks also show that old
  // values do not linger: 12 bars become 0, the song becomes empty and channel 3 becomes -1.
  ASSERT_TRUE(readProject(v1, back, err)) << err;
  EXPECT_EQ(back.version, 1);
  EXPECT_EQ(back.songPath, "song.mid");
  EXPECT_EQ(back.songBars, 0u);
  EXPECT_TRUE(back.song.empty());
  ASSERT_EQ(back.tracks.size(), 1u);
  EXPECT_EQ(back.tracks[0].name, "Lead");
  EXPECT_EQ(back.tracks[0].channel, -1);
  EXPECT_EQ(back.tracks[0].filters[0].state, (Bytes{1, 2, 3}));
  v1.push_back(0);  // version 1 ends with its last track
  EXPECT_FALSE(readProject(v1, back, err));
}

TEST(Transport, AFilterThatRefusesConnectIsNeverCalledAgainAndTheChainPlaysWithoutIt) {
  FilterChain chain;
  RecordingFilter* refusing = addRecording(chain);
  refusing->connectResult = com::E_FAIL;
  // A different amount from the other filter's, so a call to this one by mistake would give 73 and
  // not 72.
  refusing->transpose = 1;
  RecordingFilter* other = addRecording(chain);
  other->transpose = 12;
  auto context = com::ComPtr<HostContext>::attach(HostContext::create(std::make_shared<const SongMaps>()));
  // The failure is returned although the second filter has connected: one refusal does not keep
  // the rest of the chain from being tried.
  EXPECT_EQ(chain.connect(context.get()), com::E_FAIL);
  EXPECT_FALSE(chain.filters()[0].usable());
  EXPECT_TRUE(chain.filters()[1].usable());
  EXPECT_EQ(chain.connectProblems(), "\"rec\" refused to connect (0x80004005).");

  Transport transport(chain, nullptr);
  transport.setEvents({note(0, 60, 10)});
  EventQueue out;
  transport.beginPlay(0, out);
  transport.processNext(out);
  transport.loopPlay(0, 100, out);
  transport.endPlay(out);
  chain.connect(context.get());  // connecting again leaves it out still
  chain.disconnect();
  ASSERT_EQ(out.events().size(), 1u);
  EXPECT_EQ(out.events()[0].data1, 72);  // through the other filter only
  // Neither playing, nor the second connect, nor the disconnect has added a call, so a refused
  // filter gets no Disconnect either.
  EXPECT_EQ(refusing->calls, std::vector<std::string>{"Connect"});
  EXPECT_EQ(other->calls.front(), "Connect");
  EXPECT_EQ(other->calls.back(), "Disconnect");

  // A render fails, naming the filter and its track.
  SmfFile in;
  in.tracks.resize(1);
  in.tracks[0].addChannel(0, 0x90, 60, 100);
  in.tracks[0].endTick = 100;
  auto maker = [](std::size_t, FilterChain& c, std::string&) {
    addRecording(c)->connectResult = com::E_FAIL;
    return true;
  };
  SmfFile result;
  std::string err;
  // Live playing goes on without the filter, but a render gives up and hands out no tracks, so a
  // file lacking an effect is not mistaken for a finished one.
  EXPECT_FALSE(renderSmf(in, maker, RenderOptions{}, result, err));
  EXPECT_EQ(err, "Track 1: \"rec\" refused to connect (0x80004005).");
  EXPECT_TRUE(result.tracks.empty());
}

TEST(Session, ASongLengthInBarsOutlastsEmptyTracks) {
  PluginLoader loader;
  Session session(loader);  // one empty track, 4/4 at 480 per quarter
  EXPECT_EQ(session.songEnd(), 0);
  EXPECT_EQ(session.tracksBars(), 1u);
  EXPECT_FALSE(session.modified());
  session.setSongBars(8);
  EXPECT_TRUE(session.modified());
  // 4/4 at 480 per quarter makes 1920 ticks a bar. The length in bars is a minimum for the end of
  // the song and does not cut longer tracks.
  EXPECT_EQ(session.songEnd(), 8 * 1920);
  session.track(0).rest.endTick = 10 * 1920 + 1;  // a longer track wins
  EXPECT_EQ(session.songEnd(), 10 * 1920 + 1);
  // One tick past bar 10 already counts as an eleventh bar: the number is rounded up.
  EXPECT_EQ(session.tracksBars(), 11u);
}

namespace {
using ProjectFiles = zk::mfxhost::testing::TempRegistry;
}  // namespace

// The writer refuses, with its reason, what the reader would not take back (or would take back
// changed), and leaves the file as it was; what lies just within the limits is written.
TEST_F(ProjectFiles, SavingRefusesWhatCouldNotBeReadBack) {
  const std::string path = file("p.mfxp").string();
  Project good;
  good.songPath = std::string(kMaxProjectText, 'a');  // as long as a path may be
  // The filter state is at its limit as well, so both limits are shown to be inclusive on writing
  // and on reading.
  good.tracks.push_back(ProjectTrack{"T", {ProjectFilter{com::GUID_NULL, "F", Bytes(kMaxFilterState, 1)}}});
  std::string err;
  ASSERT_TRUE(saveProjectFile(path, good, err)) << err;
  const Bytes written = readFile(path);
  Project back;
  ASSERT_TRUE(readProject(written, back, err)) << err;
  EXPECT_EQ(back.songPath, good.songPath);

  struct Case {
    const char* name;
    std::function<void(Project&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"long song path", [](Project& p) { p.songPath = std::string(kMaxProjectText + 1, 'a'); },
       "The song's path is longer than 4096 bytes"},
      {"long port name", [](Project& p) { p.tracks[0].portName = std::string(kMaxProjectText + 1, 'p'); },
       "Track 1: the output port's name is too long"},
      {"too many tracks", [](Project& p) { p.tracks.resize(kMaxProjectTracks + 1); }, "at most 1024 tracks"},
      {"too many filters", [](Project& p) { p.tracks[0].filters.resize(kMaxFiltersPerTrack + 1); },
       "Track 1 holds more than 64 filters"},
      {"song too large", [](Project& p) { p.song.assign(kMaxSmfBytes + 1, 0); }, "The song is larger than 64 MiB"},
      {"over 256 MiB in all",
       [](Project& p) {
         p.tracks[0].filters.clear();
         // Each of the sixteen states is within the limit for one filter; only their sum, with the
         // rest of the file, is too much.
         for (int i = 0; i < 16; ++i)
           p.tracks[0].filters.push_back(ProjectFilter{com::GUID_NULL, "F", Bytes(kMaxFilterState, 2)});
       },
       "more than the 256 MiB a project file may hold"},
  };
  for (const Case& c : cases) {
    Project p = good;
    // The large state is replaced by one byte so that the case's own change is the only reason for
    // refusal.
    p.tracks[0].filters[0].state = Bytes(1, 1);
    c.make(p);
    err.clear();
    EXPECT_FALSE(saveProjectFile(path, p, err)) << c.name;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
    // Compared as a bool because a failed EXPECT_EQ would try to print both of these very large
    // buffers.
    EXPECT_TRUE(readFile(path) == written) << c.name;
  }
}

// A version-1 project names its song's file. While that file cannot be opened, the project keeps
// naming it: saving writes the path back (from another folder, the path that reaches the same
// file), and the song opens with the project's tracks once the file is there again.
TEST_F(ProjectFiles, AMissingSongStaysNamedWhenTheProjectIsSaved) {
  Bytes v1;
  put_text(v1, "ZKMFXPRJ");
  put_u16le(v1, 1);
  put_u16le(v1, 0);
  put_u16le(v1, 8);
  put_text(v1, "song.mid");
  put_u32le(v1, 25);
  put_u32le(v1, 1);  // one track without filters
  put_u16le(v1, 4);
  put_text(v1, "Lead");
  put_u32le(v1, 0);
  writeFileAtomic(file("old.mfxp"), v1);

  PluginLoader loader;
  Session session(loader);
  std::vector<std::string> problems;
  std::string err;
  // A missing song does not make the load fail: it goes into the list of problems, and the tracks
  // are loaded.
  ASSERT_TRUE(session.loadProject(file("old.mfxp").string(), err, &problems)) << err;
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("The song \"song.mid\" cannot be opened"), std::string::npos) << problems[0];
  EXPECT_EQ(session.missingSong(), "song.mid");
  EXPECT_EQ(session.track(0).name, "Lead");

  ASSERT_TRUE(session.saveProject(file("old.mfxp").string(), err)) << err;
  std::filesystem::create_directories(file("elsewhere"));
  // A relative "song.mid" would point into the new folder from here, so the saved path has to
  // change, while the save beside the song keeps it as it was.
  ASSERT_TRUE(session.saveProject(file("elsewhere/moved.mfxp").string(), err)) << err;
  for (const auto& [name, songPath] :
       {std::pair{"old.mfxp", std::string("song.mid")},
        std::pair{"elsewhere/moved.mfxp", file("song.mid").lexically_normal().string()}}) {
    Project back;
    ASSERT_TRUE(loadProjectFile(file(name).string(), back, err)) << err;
    EXPECT_EQ(back.songPath, songPath) << name;
    EXPECT_TRUE(back.song.empty()) << name;
    ASSERT_EQ(back.tracks.size(), 1u);
    EXPECT_EQ(back.tracks[0].name, "Lead");
    EXPECT_EQ(back.sliceMs, 25u);
  }

  SmfFile song;
  song.tracks.resize(1);
  song.tracks[0].addChannel(0, 0x90, 60, 100);
  song.tracks[0].addChannel(96, 0x80, 60, 0);
  song.tracks[0].endTick = 96;
  Bytes b;
  writeSmf(song, b);
  writeFileAtomic(file("song.mid"), b);
  for (const char* name : {"old.mfxp", "elsewhere/moved.mfxp"}) {
    // A new session for each file, so a song found for the first cannot stand in for the second.
    Session again(loader);
    problems.clear();
    ASSERT_TRUE(again.loadProject(file(name).string(), err, &problems)) << err;
    EXPECT_TRUE(problems.empty()) << name;
    EXPECT_EQ(again.missingSong(), "");
    ASSERT_EQ(again.trackCount(), 1u);
    EXPECT_EQ(again.track(0).name, "Lead");
    // The note-on at 0 and the note-off at 96 are one event in the session, and it lands in the
    // project's track, whose name is kept.
    EXPECT_EQ(again.track(0).events.size(), 1u) << name;
  }
}
