// The strip window: its picture, the play cursor, the click that moves the song and the drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>

#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/core/streams.h"
#include "zk/numerics.h"
#include "zk/shared/formats.h"

namespace zk::accomp {
namespace {

NoteListEntry event(std::int32_t tick, mfx::MfxKind kind, int data1, int data2, std::int32_t duration = 0) {
  NoteListEntry e;
  e.tick = tick;
  e.event.kind = kind;
  e.event.data1 = static_cast<std::uint8_t>(data1);
  e.event.data2 = static_cast<std::uint8_t>(data2);
  e.event.duration = duration;
  return e;
}

// One bar of 4/4 at 240 per quarter (960 ticks) holding a key-10 note over its third beat.
std::shared_ptr<RhythmPattern> oneKey() {
  auto p = std::make_shared<RhythmPattern>();
  p->notes.InsertEvent(event(480, mfx::MfxNote, 10, 100, 240));
  p->UpdateLength();
  return p;
}

// A client of 1006 × (14 + 6 + H): the pattern's rectangle is (3, 17, 1000, H).
constexpr int L = 3, T = 17, W = 1000;
const QColor kBack(255, 255, 200);

// The margins are 3 pixels left, right and below and 17 above. Magenta marks what the painter
// leaves untouched, and r receives the rectangle it reports for the pattern.
QImage paint(const RhythmPattern* pattern, int H, bool active = true, QRect* r = nullptr) {
  QImage img(W + 6, 14 + 6 + H, QImage::Format_RGB32);
  img.fill(Qt::magenta);
  QPainter p(&img);
  StripLook look;
  look.active = active;
  look.activeBackground = kBack;
  const QRect got = PaintPatternStrip(p, img.rect(), pattern, look);
  if (r) *r = got;
  return img;
}

// Both loops include the last row and column because QRect::bottom() is top + height - 1; a W by
// 100 area therefore counts exactly W * 100 pixels.
int countOf(const QImage& img, const QRect& area, QColor c) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += QColor(img.pixel(x, y)) == c;
  return n;
}

TEST(PatternStripPicture, OneKeyTakesTheMiddleOfFiveRows) {
  auto p = oneKey();
  QRect r;
  const QImage img = paint(p.get(), 100, true, &r);
  EXPECT_EQ(r, QRect(L, T, W, 100));
  // x from 503 for 250 pixels; rows of 20 pixels, the key's row centred at T + 50.
  EXPECT_EQ(QColor(img.pixel(600, T + 50)), QColor(128, 128, 0));
  EXPECT_EQ(QColor(img.pixel(600, T + 40)), QColor(255, 255, 255));  // the light edge on top
  EXPECT_EQ(QColor(img.pixel(600, T + 59)), QColor(0, 0, 0));        // the dark edge below
  // The middle row spans T + 40 to T + 59, so these two probes lie just outside it, above and
  // below.
  EXPECT_EQ(QColor(img.pixel(600, T + 38)), kBack);
  EXPECT_EQ(QColor(img.pixel(600, T + 61)), kBack);
  EXPECT_EQ(QColor(img.pixel(480, T + 50)), kBack);
  // Inactive: grey with a grey light edge.
  const QImage grey = paint(p.get(), 100, false);
  EXPECT_EQ(QColor(grey.pixel(600, T + 50)), QColor(128, 128, 128));
  EXPECT_EQ(QColor(grey.pixel(600, T + 40)), QColor(192, 192, 192));
}

TEST(PatternStripPicture, ControllersAtTickZeroAreLeftOut) {
  // Tick 1 is the nearest neighbour of the excluded tick 0: it lands at x = L + 1, since 1 * 1000
  // / 960 gives 1. The value 127 is full scale, which is why its line must be black even at T + 5.
  for (int tick : {0, 1}) {
    auto p = oneKey();
    p->notes.InsertEvent(event(tick, mfx::MfxController, 7, 127));
    p->UpdateLength();
    const QImage img = paint(p.get(), 100);
    const int x = L + MulDiv(tick, W, 960);
    const QColor expected = tick == 0 ? kBack : QColor(0, 0, 0);
    EXPECT_EQ(QColor(img.pixel(x + (tick == 0 ? 1 : 0), T + 90)), expected) << tick;
    EXPECT_EQ(QColor(img.pixel(x, T + 5)), tick == 0 ? kBack : QColor(0, 0, 0)) << tick;
  }
}

TEST(PatternStripPicture, LowStripsDrawNotesAsLines) {
  auto p = oneKey();
  // 14 pixels for five rows: rows of 2, lines without edges; 20 pixels: framed bars.
  const QImage low = paint(p.get(), 14);
  // Without edges no white pixel may appear anywhere in the pattern's rectangle.
  EXPECT_EQ(countOf(low, QRect(L, T, W, 14), QColor(255, 255, 255)), 0);
  EXPECT_EQ(QColor(low.pixel(600, T + 7)), QColor(128, 128, 0));
  // Fifteen pixels give five rows of three, the first height with room for edges. The note is 250
  // pixels wide, so its light edge alone yields more than 200 white pixels.
  const QImage high = paint(p.get(), 15);
  EXPECT_GT(countOf(high, QRect(L, T, W, 15), QColor(255, 255, 255)), 200);
}

TEST(PatternStripPicture, EmptyPatternsDrawOnlyTheBandAndTheBackground) {
  RhythmPattern empty;
  QRect r;
  const QImage img = paint(&empty, 100, true, &r);
  EXPECT_EQ(r, QRect(L, T, W, 100));
  // An exact count also rules out grid lines: every pixel of the rectangle must keep the
  // background colour.
  EXPECT_EQ(countOf(img, QRect(L, T, W, 100), kBack), W * 100);
  // A null pattern is accepted and reported by an empty rectangle, unlike a pattern without
  // events, which still gets its full one.
  const QImage none = paint(nullptr, 100, true, &r);
  EXPECT_TRUE(r.isEmpty());
}

TEST(PatternStripPicture, OddPatternsStillDraw) {
  // 128 keys in 100 pixels (rows of no height), and a meter of no beats (no grid).
  RhythmPattern wide;
  // The notes lie end to end and the last stops at 127 * 7 + 7 = 896, inside one bar of 960 ticks.
  for (int k = 0; k < 128; ++k) wide.notes.InsertEvent(event(k * 7, mfx::MfxNote, k, 100, 7));
  wide.UpdateLength();
  RhythmPattern noBeats;
  noBeats.notes.SetMeter(Meter(0, 4, 4));
  noBeats.notes.InsertEvent(event(0, mfx::MfxNote, 10, 100, 240));
  noBeats.UpdateLength();
  for (const RhythmPattern* p : {&wide, &noBeats}) {
    const QImage img = paint(p, 100);
    EXPECT_LT(countOf(img, QRect(L, T, W, 100), kBack), W * 100);  // something was drawn
  }
}

// Stands in for the song engine. Tests set the fields directly and read back from located which
// ticks the window asked to move to.
struct FakeCore : PatternStripCore {
  bool playing = true;
  std::int32_t position = 0, tpq = 240, start = 0;
  std::shared_ptr<const RhythmPattern> pattern;
  std::vector<std::int32_t> located;
  bool IsPlaying() override { return playing; }
  std::int32_t GetSongPosition() override { return position; }
  std::int32_t GetTicksPerQuarter() override { return tpq; }
  void Locate(std::int32_t tick) override { located.push_back(tick); }
  // The start is written even for an invalid position; only the returned pointer tells whether a
  // pattern was found.
  std::shared_ptr<const RhythmPattern> FindPatternAt(ChartPos pos, std::int32_t& start240) override {
    start240 = start;
    return pos.IsValid() ? pattern : nullptr;
  }
  // Integer division rounds down to the start of the repetition: 3360 / 960 * 960 is 2880. A
  // pattern without length answers 0, which also avoids dividing by zero.
  std::int32_t RepetitionStart(const RhythmPattern& p, std::int32_t tick) override {
    const auto len = static_cast<std::int32_t>(p.notes.GetBarLength240());
    return len > 0 ? tick / len * len : 0;
  }
};

struct DragCatcher : PatternStripWnd {
  QByteArray dragged;
  int drags = 0;
  // The data belongs to this method once it is called, so it keeps the bytes first and then
  // deletes the object.
  void StartDrag(QMimeData* data) override {
    dragged = data->data(QString::fromLatin1(shared::kSvPatternMime));
    ++drags;
    delete data;
  }
};

// The core is declared before the window because members are destroyed in reverse order, and the
// window holds a pointer to the core.
struct StripWindow : ::testing::Test {
  FakeCore core;
  DragCatcher strip;
  void SetUp() override {
    core.pattern = oneKey();
    core.start = 960;  // placed in the second bar
    strip.SetCore(&core);
    strip.SetBackgroundColor(kBack);
    strip.SetChartPos(ChartPos(1, 0));
    // A height of 120 less the 20 pixels of margins leaves the pattern 100 pixels, the same
    // geometry as in the picture tests.
    strip.resize(W + 6, 120);
    (void)strip.grab();  // paints: the strip rectangle is known from now on
  }
  void press(QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, at, strip.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &e);
  }
  // In a move event no button changes, so the button is NoButton while the held left button
  // appears in the button state.
  void move(QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, strip.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &e);
  }
};

TEST_F(StripWindow, CursorFollowsThePlacedPatternOnly) {
  ASSERT_EQ(strip.StripRect(), QRect(L, T, W, 100));
  // The cursor is the offset into the pattern scaled to 1000 pixels: (1200 - 960) * 1000 / 960 =
  // 250. Position 2400 lies beyond the end at 1920, yet CursorX is expected to be 500, the place
  // 480 ticks into the next repetition. CursorX alone therefore does not tell whether the cursor
  // is visible; IsOutside has to be read with it.
  struct Step {
    std::int32_t position;
    int cursor;
    bool outside;
  } steps[] = {
      {480, -1, true},  // before the pattern: no cursor
      {1200, 250, false},
      {1680, 750, false},
      {2400, 500, true},  // past its end: the cursor goes
  };
  for (const auto& s : steps) {
    core.position = s.position;
    strip.OnTimer();
    EXPECT_EQ(strip.CursorX(), s.cursor) << s.position;
    EXPECT_EQ(strip.IsOutside(), s.outside) << s.position;
  }
  // Drawn over the picture while inside.
  core.position = 1200;
  strip.OnTimer();
  const QImage shown = strip.grab().toImage();
  // XOR with white inverts each channel, so the blue value 200 becomes 55 and the two channels at
  // 255 become 0.
  EXPECT_EQ(QColor(shown.pixel(L + 250, T + 20)), QColor(0, 0, 55));  // white over the background, XOR
  EXPECT_EQ(QColor(shown.pixel(L + 251, T + 20)), kBack);
}

// Position 1200 gives a cursor at 250 in the test above. Each lambda changes one condition, and
// the answer must then be -1.
TEST_F(StripWindow, NoCursorWhenItCannotBePlaced) {
  core.position = 1200;
  auto empty = std::make_shared<RhythmPattern>();
  struct Case {
    const char* what;
    std::function<void()> set;
  } cases[] = {
      {"empty pattern", [&] { core.pattern = empty; }},
      {"no ticks per quarter", [&] { core.tpq = 0; }},
      {"not playing", [&] { core.playing = false; }},
      {"inactive", [&] { strip.SetActive(false); }},
      {"no width",
       [&] {
         strip.resize(0, 120);
         (void)strip.grab();
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    core.position = 1200;
    // SetUp leaves the active flag as it is, so it is turned on here before the case applies its
    // change.
    strip.SetActive(true);
    c.set();
    strip.OnTimer();
    EXPECT_EQ(strip.CursorX(), -1) << c.what;
  }
}

TEST_F(StripWindow, OwnersPatternsShowTheCursorInTheirRepetition) {
  auto p = oneKey();
  // The window gets a raw pointer, so p has to stay alive while the timer runs. The owner's
  // pattern has no place in the song: the cursor comes from RepetitionStart, with 3360 - 2880 =
  // 480 ticks giving x = 500.
  strip.SetPattern(p.get());
  core.position = 960 * 3 + 480;
  strip.OnTimer();
  EXPECT_EQ(strip.CursorX(), 500);
  EXPECT_FALSE(strip.IsOutside());
}

TEST_F(StripWindow, ClickInTheTopQuarterLocatesTheSong) {
  // For a strip 100 pixels high the top quarter reaches down to T + 25 inclusive. A click at x =
  // 500 means 500 * 960 / 1000 = 480 ticks; added to the start at 960 that is 1440, which at 480
  // ticks per quarter becomes 2880. The conversion to the song's resolution comes last, after the
  // start is added.
  struct Case {
    int x, y;
    std::int32_t tpq, start;
    std::vector<std::int32_t> located;
  } cases[] = {
      {L, T, 240, 960, {960}},
      {L + 500, T + 25, 480, 960, {MulDiv(960 + MulDiv(500, 960, W), 480, 240)}},
      {L + 999, T + 10, 96, 0, {MulDiv(MulDiv(999, 960, W), 96, 240)}},
      {L + 500, T + 26, 240, 960, {}},  // below the top quarter
      {L + W, T, 240, 960, {}},         // right of the strip
  };
  for (const auto& c : cases) {
    core.located.clear();
    core.tpq = c.tpq;
    core.start = c.start;
    int clicks = 0;
    // The connection is made anew for each case because the lambda refers to the local counter,
    // which ends with the iteration.
    auto conn = QObject::connect(&strip, &PatternStripWnd::clicked, [&] { ++clicks; });
    press(QPoint(c.x, c.y));
    QObject::disconnect(conn);
    EXPECT_EQ(core.located, c.located) << c.x << "," << c.y;
    // The signal comes once for every press, also for those that do not move the song.
    EXPECT_EQ(clicks, 1);
  }
}

TEST_F(StripWindow, DragCarriesOnePatternRecord) {
  // At y = 80 the press is below the top quarter, so it only arms the drag. The distance is
  // measured from this point and not from the previous move.
  press(QPoint(100, 80));
  move(QPoint(101, 80));
  EXPECT_EQ(strip.drags, 0);  // within the drag distance
  move(QPoint(100 + QApplication::startDragDistance() + 1, 80));
  ASSERT_EQ(strip.drags, 1);
  move(QPoint(300, 80));
  EXPECT_EQ(strip.drags, 1);  // disarmed until the next press

  std::vector<std::uint8_t> bytes(strip.dragged.begin(), strip.dragged.end());
  ByteArrayStream s(bytes);
  // The record is a two-byte count, the pattern itself and a four-byte zero, read in that order
  // with nothing left over.
  std::int16_t count = 0;
  ASSERT_EQ(s.Read(&count, 2), 2);
  EXPECT_EQ(count, 1);
  RhythmPattern back;
  ASSERT_TRUE(back.Read(s));
  // Starting at -1 keeps a value that was never read from passing as the expected zero.
  std::int32_t end = -1;
  ASSERT_EQ(s.Read(&end, 4), 4);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(s.remaining(), 0u);
  ASSERT_EQ(back.notes.events().size(), 1u);
  EXPECT_EQ(back.notes.events()[0].tick, 480);
  EXPECT_EQ(back.notes.events()[0].event.data1, 10);

  // An empty pattern is not dragged.
  core.pattern = std::make_shared<RhythmPattern>();
  // This press arms the drag again and the move is 100 pixels long, so only the empty pattern can
  // hold it back. The count stays at the 1 from the first drag.
  press(QPoint(100, 80));
  move(QPoint(200, 80));
  EXPECT_EQ(strip.drags, 1);
}

}  // namespace
}  // namespace zk::accomp
