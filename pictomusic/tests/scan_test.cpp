/*
 * Checks how the linear, banded and random scans walk a picture and turn its pixels into notes per
 * track. Settings choose the active tracks, the scan fills the track array, and the hooks report
 * each visited place, so a test can compare the path with the notes. Tracks are numbered from 1 in
 * the settings but from 0 in the array. Pictures with coordinates coded into their colours show
 * which pixel a note came from.
 */
#include <gtest/gtest.h>

#include <set>

#include "zk/pictomusic/scan.h"
#include "zk/ui/messages.h"

using namespace zk::pic;

namespace {

CompositionSettings settingsWith(std::initializer_list<int> active) {
  CompositionSettings s;
  for (int n : active) {
    s.track(n).active = true;
    s.track(n).patchIndex = -1;  // the full range 0..128
  }
  return s;
}

// Red holds x, green holds y.
Picture coordinatePicture(int w, int h) {
  // Channels hold 8 bits, so coordinates stay distinct for sides up to 256.
  Picture p(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.setPixel(x, y, rgb(x, y, 7));
  return p;
}

struct Recorder {
  std::vector<ScanMarker> markers;
  ScanHooks hooks() {
    // The hook captures this, so the Recorder must outlive the scan that uses it. The second hook
    // stays empty, and the scans must cope with that.
    return ScanHooks{[this](const ScanMarker& m) { markers.push_back(m); }, {}};
  }
  std::vector<ScanMarker> of(ScanMarker::Kind k) const {
    std::vector<ScanMarker> out;
    for (const auto& m : markers)
      if (m.kind == k) out.push_back(m);
    return out;
  }
};

}  // namespace

TEST(PixelEntry, PitchChoices) {
  // Black gives index -1, so the note lies one below the low end: 60 - 1 = 59. With a low end of 0
  // the sum is negative and becomes a rest.
  EXPECT_EQ(PixelEntry(0, PitchChoice::Red, {60, 12}).note, 59);
  EXPECT_EQ(PixelEntry(0, PitchChoice::Red, {0, 12}).note, kRest);
  EXPECT_EQ(PixelEntry(rgb(255, 255, 255), PitchChoice::AvgRGB, {48, 24}), (NoteEntry{72, 255, 1}));
  // "Avg #GB" leaves red out: (i(green) + i(blue) + 2 low) / 2, truncated.
  EXPECT_EQ(PixelEntry(rgb(255, 255, 0), PitchChoice::AvgGB, {10, 10}), (NoteEntry{14, 170, 16}));
}

TEST(Scans, LinearOrderAndPhraseLimitSplitBetweenTracks) {
  CompositionSettings s = settingsWith({1, 2});
  s.phraseLength = 8192;
  const Picture pic = coordinatePicture(200, 200);
  TTrackArray tracks;
  Recorder rec;
  const ScanResult r = LinearScan(pic, s, tracks, rec.hooks());
  EXPECT_EQ(r.count, 8192);  // 40000 / 2 / 1, limited
  ASSERT_EQ(tracks[0].notes.size(), 8192u);
  ASSERT_EQ(tracks[1].notes.size(), 8192u);
  EXPECT_TRUE(tracks[2].notes.empty());
  const auto px = rec.of(ScanMarker::Kind::XorPixel);
  ASSERT_EQ(px.size(), 2u * 8192u);
  // 8191 is 40 * 200 + 191. Track one takes its whole phrase before track two starts, so the
  // tracks hold consecutive parts of the picture and not alternating pixels.
  EXPECT_EQ(px[8191].x, 191);  // track one ends in row 40 at column 191
  EXPECT_EQ(px[8191].y, 40);
  EXPECT_EQ(px[8191].colour, 0xFFFFFFu);
  EXPECT_EQ(px[8192].x, 192);  // track two goes on from there
  EXPECT_EQ(px[8192].colour, 0x808080u);
  const NoteRange full{0, 128};
  // With 200 columns and a step of 1, note 201 comes from pixel (1, 1).
  EXPECT_EQ(tracks[0].notes[201], PixelEntry(pic.pixel(1, 1), PitchChoice::Red, full));
  EXPECT_EQ(tracks[1].notes[0], PixelEntry(pic.pixel(192, 40), PitchChoice::Red, full));
}

TEST(Scans, LinearStepSkipsColumns) {
  CompositionSettings s = settingsWith({1});
  s.scanStep = 3;
  TTrackArray tracks;
  Recorder rec;
  LinearScan(coordinatePicture(10, 4), s, tracks, rec.hooks());
  const auto px = rec.of(ScanMarker::Kind::XorPixel);
  ASSERT_EQ(px.size(), 13u);  // 40 / 1 / 3
  std::vector<int> xs;
  for (int i = 0; i < 5; ++i) xs.push_back(px[static_cast<std::size_t>(i)].x);
  // Each row starts at column 0 again; the step is not carried over the row end, which would give
  // column 2 here.
  EXPECT_EQ(xs, (std::vector<int>{0, 3, 6, 9, 0}));
  EXPECT_EQ(px[4].y, 1);
}

TEST(Scans, BandedTracksReadTheirRowOfTheBand) {
  CompositionSettings s = settingsWith({1, 2});
  s.track(1).pitch = PitchChoice::Green;
  s.track(2).pitch = PitchChoice::Green;
  const Picture pic = coordinatePicture(4, 4);
  TTrackArray tracks;
  Recorder rec;
  const ScanResult r = BandedScan(pic, s, tracks, rec.hooks());
  EXPECT_EQ(r.count, 8);
  const NoteRange full{0, 128};
  for (int i = 0; i < 8; ++i) {
    // Two active tracks make bands of two rows: t is the top row of the band, and i / 4 counts the
    // bands already finished.
    const int x = i % 4, t = (i / 4) * 2;
    EXPECT_EQ(tracks[0].notes[static_cast<std::size_t>(i)], PixelEntry(pic.pixel(x, t), PitchChoice::Green, full));
    EXPECT_EQ(tracks[1].notes[static_cast<std::size_t>(i)], PixelEntry(pic.pixel(x, t + 1), PitchChoice::Green, full));
  }
  const auto lines = rec.of(ScanMarker::Kind::XorVLine);
  ASSERT_EQ(lines.size(), 16u);  // drawn, then drawn again to erase
  // The fifth line already lies in the second band, so the first band is not erased before the
  // scan moves on.
  EXPECT_EQ(lines[4].y, 2);
  EXPECT_EQ(lines[4].length, 2);
  EXPECT_EQ(rec.of(ScanMarker::Kind::XorHLine).size(), 2u);  // rows 1 and 3
}

TEST(Scans, BandedRowsBelowThePictureReadBlack) {
  // Tracks 1 and 3: the band is 2 rows high but track 3 reads 2 rows below the band top.
  CompositionSettings s = settingsWith({1, 3});
  Picture pic(4, 4, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pic.setPixel(x, y, rgb(255, 255, 255));
  TTrackArray tracks;
  BandedScan(pic, s, tracks);
  ASSERT_EQ(tracks[2].notes.size(), 8u);
  EXPECT_EQ(tracks[2].notes[0].velocity, 255);  // row 2
  EXPECT_EQ(tracks[2].notes[4].velocity, 0);    // row 4: outside
  EXPECT_EQ(tracks[2].notes[4].note, kRest);
}

TEST(Scans, RandomCoversEveryPixelOfASmallPicture) {
  CompositionSettings s = settingsWith({1});
  Picture pic(2, 2, 24);
  // The red values 0, 60, 120 and 180 give the velocities 0, 20, 40 and 60, so equal velocities
  // would mean that a pixel was read twice.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) pic.setPixel(x, y, rgb(60 * x + 120 * y, 0, 0));
  TTrackArray tracks;
  zk::TonalithRandom random(42);
  Recorder rec;
  const ScanResult r = RandomScan(pic, s, tracks, random, rec.hooks());
  EXPECT_EQ(r.count, 4);
  std::set<std::pair<int, int>> seen;
  for (const auto& m : rec.of(ScanMarker::Kind::Visited)) seen.insert({m.x, m.y});
  EXPECT_EQ(seen.size(), 4u);
  std::set<int> brightness;
  for (const NoteEntry& e : tracks[0].notes) brightness.insert(e.velocity);
  EXPECT_EQ(brightness.size(), 4u);  // four different pixels

  // The same seed gives the same walk.
  TTrackArray again;
  // A new generator is needed, as the first scan has advanced the state of the other one.
  zk::TonalithRandom random2(42);
  RandomScan(pic, s, again, random2);
  EXPECT_EQ(again[0].notes, tracks[0].notes);
}

TEST(Scans, RandomScanFillsEveryTrackOnAFullPicture) {
  // All pixels are taken: 16 tracks on a 4 x 4 picture take one pixel each.
  CompositionSettings s;
  for (int n = 1; n <= 16; ++n) s.track(n).active = true;
  TTrackArray tracks;
  zk::TonalithRandom random(7);
  Recorder rec;
  // 16 pixels / 16 tracks leaves one note per track. The 16 distinct places below show that tracks
  // do not share pixels.
  EXPECT_EQ(RandomScan(coordinatePicture(4, 4), s, tracks, random, rec.hooks()).count, 1);
  std::set<std::pair<int, int>> seen;
  for (const auto& m : rec.of(ScanMarker::Kind::Visited)) seen.insert({m.x, m.y});
  EXPECT_EQ(seen.size(), 16u);
}

TEST(Scans, NoActiveTrackIsReportedToTheCallerAndSmallPicturesGiveNothing) {
  zk::ui::RecordingMessageSink sink;
  // With the sink installed, a message shown by a scan would be recorded and break the check for
  // an empty list below.
  zk::ui::ScopedMessageSink scoped(sink);
  TTrackArray tracks;
  CompositionSettings none;
  zk::TonalithRandom random(7);
  // The caller shows the message: the scans only say that nothing was scanned.
  EXPECT_FALSE(LinearScan(coordinatePicture(4, 4), none, tracks).scanned);
  EXPECT_FALSE(BandedScan(coordinatePicture(4, 4), none, tracks).scanned);
  EXPECT_FALSE(RandomScan(coordinatePicture(4, 4), none, tracks, random).scanned);
  EXPECT_TRUE(sink.messages().empty());

  CompositionSettings s = settingsWith({1});
  s.scanStep = 8;
  const ScanResult r = LinearScan(coordinatePicture(2, 2), s, tracks);
  EXPECT_TRUE(r.scanned);
  // 4 pixels / 1 track / step 8 is 0 in whole numbers. The scan still counts as done, which
  // separates this case from having no active track.
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(tracks[0].notes.empty());
}
