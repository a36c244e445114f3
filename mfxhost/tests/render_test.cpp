// Renders keep every event at its tick: files shaped like real ones (format 0, tempo changes
// between notes, metas among the notes) through no filter and through a pass-through filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "test_filter.h"
#include "zk/mfxhost/render.h"
#include "zk/mfxhost/smf.h"

using namespace zk;
using namespace zk::mfxhost;
using zk::mfxhost::testing::RecordingFilter;

namespace {

// Every event of a track: tick, status, data bytes and payload.
using Row = std::tuple<std::uint32_t, int, int, int, std::vector<std::uint8_t>>;
std::vector<Row> rows(const SmfTrack& t) {
  std::vector<Row> v;
  for (const auto& e : t.events) {
    auto p = t.payload(e);
    v.emplace_back(e.tick, e.status, e.data1, e.data2, std::vector<std::uint8_t>(p.begin(), p.end()));
  }
  return v;
}

struct Item {
  std::uint32_t tick;
  int phase;  // 0: note-off, 1: everything else
  std::size_t order;
  SmfEvent event;
  std::vector<std::uint8_t> payload;
};

// A format-0 song as files have it: at each tick the note-offs first (in the order their notes
// began), then metas, system-exclusive and channel events as written. Tempo changes fall between
// and under sounding notes; markers sit before and after notes of their tick.
SmfFile song(int notes) {
  std::vector<Item> items;
  std::size_t order = 0;
  auto meta = [&](std::uint32_t tick, std::uint8_t type, std::vector<std::uint8_t> data) {
    items.push_back({tick, 1, order++, SmfEvent{tick, 0xFF, type, 0, 0, 0}, std::move(data)});
  };
  auto channel = [&](std::uint32_t tick, std::uint8_t st, std::uint8_t d1, std::uint8_t d2) {
    items.push_back({tick, 1, order++, SmfEvent{tick, st, d1, d2, 0, 0}, {}});
  };
  meta(0, 0x03, {'P', 'i', 'a', 'n', 'o'});
  meta(0, 0x58, {4, 2, 24, 8});
  meta(0, 0x51, {0x07, 0xA1, 0x20});
  for (std::uint8_t ch = 0; ch < 4; ++ch) channel(0, 0xC0 | ch, ch * 5, 0);
  items.push_back({0, 1, order++, SmfEvent{0, 0xF0, 0, 0, 0, 0}, {0x7E, 0x7F, 0x09, 0x01, 0xF7}});
  std::uint32_t seed = 12345, tick = 0;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < notes; ++i) {
    tick += 10 + next(50);
    const std::uint8_t ch = static_cast<std::uint8_t>(i % 4), key = static_cast<std::uint8_t>(30 + i % 60);
    // A tempo change between notes, a marker before a note and a text after one.
    if (next(5) == 0) meta(tick - 1 - next(9), 0x51, {0x07, static_cast<std::uint8_t>(next(256)), 0x20});
    if (next(9) == 0) meta(tick, 0x06, {'m'});
    if (next(13) == 0) channel(tick, 0xB0 | ch, 64, next(2) ? 127 : 0);
    const std::size_t on = order;
    channel(tick, 0x90 | ch, key, 40 + next(80));
    if (next(11) == 0) meta(tick, 0x01, {'t'});
    const std::uint32_t off = tick + 5 + next(400);
    items.push_back({off, 0, on, SmfEvent{off, static_cast<std::uint8_t>(0x80 | ch), key, 64, 0, 0}, {}});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.tick, a.phase, a.order) < std::tie(b.tick, b.phase, b.order);
  });
  SmfFile f;
  f.format = 0;
  f.division = 480;
  f.tracks.resize(1);
  SmfTrack& t = f.tracks[0];
  for (const Item& it : items) {
    if (it.event.status == 0xFF) t.addMeta(it.tick, it.event.data1, it.payload);
    else if (it.event.status == 0xF0) t.addSysex(it.tick, 0xF0, it.payload);
    else t.addChannel(it.tick, it.event.status, it.event.data1, it.event.data2);
  }
  t.endTick = items.back().tick + 480;
  return f;
}

}  // namespace

TEST(Render, EveryEventKeepsItsTickWithNoFilterAndThroughAPassThroughFilter) {
  // Written and read back, as the command line does.
  Bytes image;
  writeSmf(song(1500), image);
  SmfFile in;
  std::string err;
  ASSERT_TRUE(readSmf(image, in, err)) << err;
  const auto expected = rows(in.tracks[0]);

  const ChainMaker none = [](std::size_t, FilterChain&, std::string&) { return true; };
  const ChainMaker passThrough = [](std::size_t, FilterChain& chain, std::string&) {
    chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(RecordingFilter::create()), com::GUID_NULL, "rec"});
    return true;
  };
  for (const ChainMaker* maker : {&none, &passThrough}) {
    SCOPED_TRACE(maker == &none ? "no filter" : "pass-through filter");
    SmfFile rendered;
    ASSERT_TRUE(renderSmf(in, *maker, RenderOptions{}, rendered, err)) << err;
    Bytes written;
    writeSmf(rendered, written);
    SmfFile out;
    ASSERT_TRUE(readSmf(written, out, err)) << err;
    ASSERT_EQ(out.format, 0);
    ASSERT_EQ(out.tracks.size(), 1u);
    const auto got = rows(out.tracks[0]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "event " << i;
    EXPECT_EQ(out.tracks[0].endTick, in.tracks[0].endTick);
  }
}

TEST(Render, MetasBetweenAHeldNoteAndTheNextNoteStayWhereTheyAre) {
  // A note held from 0 to 3000, a tempo change at 2560 and a note at 3200: the tempo change must
  // not wait for the note-off.
  SmfFile f;
  f.format = 0;
  f.tracks.resize(1);
  SmfTrack& t = f.tracks[0];
  const std::uint8_t tempo[] = {0x05, 0x00, 0x00};
  t.addChannel(0, 0x90, 60, 100);
  t.addMeta(2560, 0x51, tempo);
  t.addChannel(3000, 0x80, 60, 0);
  t.addChannel(3200, 0x90, 62, 100);
  t.addChannel(3300, 0x80, 62, 0);
  t.endTick = 3300;
  EventList events;
  SmfTrack rest, merged;
  splitTrack(t, 0, events, rest);
  mergeTrack(events, rest, merged);
  EXPECT_EQ(rows(merged), rows(t));
}

TEST(Smf, AWriterGivenEventsOutOfOrderKeepsTheirTicks) {
  SmfFile f;
  f.tracks.resize(1);
  const std::uint8_t text[] = {'x'};
  f.tracks[0].addChannel(100, 0x90, 60, 1);
  f.tracks[0].addMeta(50, 0x01, text);
  f.tracks[0].addChannel(100, 0x80, 60, 0);
  f.tracks[0].addChannel(70, 0xB0, 7, 90);
  Bytes b;
  writeSmf(f, b);
  SmfFile back;
  std::string err;
  ASSERT_TRUE(readSmf(b, back, err)) << err;
  std::vector<std::pair<std::uint32_t, int>> got;
  for (const auto& e : back.tracks[0].events) got.emplace_back(e.tick, e.status);
  EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, int>>{{50, 0xFF}, {70, 0xB0}, {100, 0x90}, {100, 0x80}}));
}

namespace {

mfx::MfxEvent hostEvent(std::int32_t kind, int data1, int data2, int wheel = 0, int bank = 0) {
  mfx::MfxEvent e;
  e.kind = kind;
  e.channel = 5;
  e.data1 = static_cast<std::uint8_t>(data1);
  e.data2 = static_cast<std::uint8_t>(data2);
  e.wheel = static_cast<std::int16_t>(wheel);
  e.bank = static_cast<std::int16_t>(bank);
  return e;
}

// Note-ons of key 36 (what the pattern filter plays) per track.
std::vector<std::uint32_t> beats(const SmfTrack& t) {
  std::vector<std::uint32_t> v;
  for (const auto& e : t.events)
    if ((e.status & 0xF0) == 0x90 && e.data2 && e.data1 == 36) v.push_back(e.tick);
  return v;
}

// A chain of one filter that plays a note every `every` ticks besides passing its input on.
ChainMaker patternChain(int every) {
  return [every](std::size_t, FilterChain& chain, std::string&) {
    RecordingFilter* f = RecordingFilter::create();
    f->beatEvery = every;
    chain.add(ChainFilter{com::ComPtr<mfx::IMfxEventFilter>::attach(f), com::GUID_NULL, "pattern"});
    return true;
  };
}

// Format 1 at 480 per quarter, two bars: a conductor track of metas, then two tracks of notes.
SmfFile threeTracks() {
  SmfFile f;
  f.format = 1;
  f.division = 480;
  f.tracks.resize(3);
  const std::uint8_t tempo[] = {0x07, 0xA1, 0x20};
  const std::uint8_t name[] = {'C'};
  f.tracks[0].addMeta(0, 0x03, name);
  f.tracks[0].addMeta(0, 0x51, tempo);
  f.tracks[0].endTick = 0;
  for (std::uint8_t t = 1; t < 3; ++t) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      f.tracks[t].addChannel(i * 960 + 10, 0x90 | t, std::uint8_t(60 + i), 90);
      f.tracks[t].addChannel(i * 960 + 400, 0x80 | t, std::uint8_t(60 + i), 0);
    }
    f.tracks[t].endTick = 3840;
  }
  return f;
}

}  // namespace

TEST(Render, ShortMessagesCarryEveryKindBothWays) {
  struct Case {
    const char* name;
    mfx::MfxEvent event;
    std::uint32_t message;
  };
  const Case cases[] = {
      {"note", hostEvent(mfx::MfxNote, 60, 100), 0x95 | 60u << 8 | 100u << 16},
      {"key pressure", hostEvent(mfx::MfxKeyAftertouch, 61, 33), 0xA5 | 61u << 8 | 33u << 16},
      {"channel pressure", hostEvent(mfx::MfxChannelAftertouch, 0, 77), 0xD5 | 77u << 8},
      {"controller", hostEvent(mfx::MfxController, 7, 90), 0xB5 | 7u << 8 | 90u << 16},
      {"program with bank", hostEvent(mfx::MfxProgramChange, 12, 0, 0, 300), 0xC5 | 12u << 8},
      {"wheel lowest", hostEvent(mfx::MfxPitchWheel, 0, 0, -8192), 0xE5},
      {"wheel centre", hostEvent(mfx::MfxPitchWheel, 0, 0, 0), 0xE5 | 0x40u << 16},
      {"wheel highest", hostEvent(mfx::MfxPitchWheel, 0, 0, 8191), 0xE5 | 0x7Fu << 8 | 0x7Fu << 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortMessageOf(c.event), c.message);
    mfx::MfxEvent back;
    ASSERT_TRUE(eventOfShortMessage(c.message, back));
    EXPECT_EQ(back.kind, c.event.kind);
    EXPECT_EQ(back.channel, 5);
    EXPECT_EQ(back.data1, c.event.data1);
    EXPECT_EQ(back.data2, c.event.data2);
    EXPECT_EQ(back.wheel, c.event.wheel);
    if (c.event.kind == mfx::MfxProgramChange) {
      EXPECT_EQ(back.bank, -1);  // a program message holds no bank
    }
  }
}

TEST(Render, TheChainSitsOnTheChosenTracksAndNeverOnATrackOfMetasAlone) {
  const SmfFile in = threeTracks();
  struct Case {
    std::vector<std::size_t> tracks;
    std::vector<std::size_t> patternBeats;  // per track
  };
  const Case cases[] = {
      {{}, {0, 8, 8}},   // every track with channel events
      {{2}, {0, 0, 8}},  // one chosen track
      {{0, 1}, {8, 8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tracks));
    RenderOptions options;
    options.tracks = c.tracks;
    SmfFile out;
    std::string err;
    ASSERT_TRUE(renderSmf(in, patternChain(480), options, out, err)) << err;
    ASSERT_EQ(out.tracks.size(), 3u);
    for (std::size_t t = 0; t < 3; ++t) {
      EXPECT_EQ(beats(out.tracks[t]).size(), c.patternBeats[t]) << "track " << t + 1;
      if (c.patternBeats[t] == 0) { EXPECT_EQ(rows(out.tracks[t]), rows(in.tracks[t])) << "track " << t + 1; }
    }
  }
  // A song without channel events: the chain plays on its empty tracks; with metas alone, nowhere.
  SmfFile frame = in;
  frame.tracks[1] = SmfTrack{};
  frame.tracks[2] = SmfTrack{};
  frame.tracks[2].endTick = 3840;
  SmfFile played;
  std::string why;
  ASSERT_TRUE(renderSmf(frame, patternChain(480), RenderOptions{}, played, why)) << why;
  EXPECT_EQ(beats(played.tracks[0]).size(), 0u);
  EXPECT_EQ(beats(played.tracks[1]).size(), 8u);
  EXPECT_EQ(beats(played.tracks[2]).size(), 8u);
  frame.tracks.resize(1);
  EXPECT_FALSE(renderSmf(frame, patternChain(480), RenderOptions{}, played, why));
  EXPECT_EQ(why, "The song holds only meta events: name the track for the filters with --track.");

  RenderOptions none;
  none.tracks = {3};
  SmfFile out;
  std::string err;
  EXPECT_FALSE(renderSmf(in, patternChain(480), none, out, err));
  EXPECT_EQ(err, "The song has no track 4 (it has 3).");
}

TEST(Render, ANoteAFilterLeavesSoundingEndsAtTheSongsEnd) {
  const SmfFile in = threeTracks();  // ends at 3840
  for (int ms : {1, 100}) {
    SCOPED_TRACE(ms);
    RenderOptions options;
    options.sliceMs = ms;
    SmfFile out;
    std::string err;
    ASSERT_TRUE(renderSmf(in, patternChain(1800), options, out, err)) << err;  // the last would end at 4500
    EXPECT_EQ(beats(out.tracks[1]), (std::vector<std::uint32_t>{0, 1800, 3600}));
    for (const auto& t : out.tracks) {
      EXPECT_LE(t.endTick, 3840u);
      for (const auto& e : t.events) EXPECT_LE(e.tick, 3840u);
    }
    const auto& last = out.tracks[1].events.back();
    EXPECT_EQ(std::make_tuple(last.tick, last.status & 0xF0, int(last.data1)), std::make_tuple(3840u, 0x80, 36));
  }
}

TEST(Render, TheLastSliceEndsAtTheSongsEndWhateverTheSliceLength) {
  const SmfFile in = threeTracks();  // ends at 3840, two bars
  Bytes first;
  for (int ms : {1, 10, 100, 1000, 60000}) {
    SCOPED_TRACE(ms);
    RenderOptions options;
    options.sliceMs = ms;
    SmfFile out;
    std::string err;
    ASSERT_TRUE(renderSmf(in, patternChain(480), options, out, err)) << err;
    EXPECT_EQ(beats(out.tracks[1]), (std::vector<std::uint32_t>{0, 480, 960, 1440, 1920, 2400, 2880, 3360}));
    EXPECT_EQ(out.tracks[1].endTick, 3840u);
    Bytes bytes;
    writeSmf(out, bytes);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
  }
  // A song length longer than the tracks, in bars or ticks: the pattern plays to its end.
  RenderOptions bars, ticks;
  bars.bars = 3;
  ticks.endTick = 5760;
  for (const RenderOptions* options : {&bars, &ticks}) {
    SmfFile out;
    std::string err;
    ASSERT_TRUE(renderSmf(in, patternChain(480), *options, out, err)) << err;
    const auto got = beats(out.tracks[1]);
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got.back(), 5280u);
    EXPECT_EQ(out.tracks[1].endTick, 5760u);
  }
}
