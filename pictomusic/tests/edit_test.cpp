/*
 * Checks the picture edits on small pictures whose results can be worked out by hand: resampling,
 * shrinking, depth reduction, negative, brightness and presets. Most edits change the picture
 * passed in and report success or the new depth, while Brightness returns a new picture. A refused
 * size must leave the picture as it was, which is why width is read again after a failed call.
 */
#include <gtest/gtest.h>

#include "zk/pictomusic/edit.h"
#include "zk/pictomusic/image_io.h"
#include "zk/ui/messages.h"

using namespace zk::pic;

TEST(Resample, AreaAveragingExamples) {
  // Halving averages neighbours, (10 + 20) / 2 = 15; doubling repeats samples without blending
  // them.
  EXPECT_EQ(ResampleSamples(std::vector<int>{10, 20, 30, 40}, 2), (std::vector<int>{15, 35}));
  EXPECT_EQ(ResampleSamples(std::vector<int>{10, 20}, 4), (std::vector<int>{10, 10, 20, 20}));
  // Uneven ratios keep a flat row flat.
  EXPECT_EQ(ResampleSamples(std::vector<int>{255, 255, 255}, 7), std::vector<int>(7, 255));
  EXPECT_EQ(ResampleSamples(std::vector<int>(7, 200), 3), std::vector<int>(3, 200));
}

TEST(Resample, PicturesKeepTheirDepth) {
  Picture p(4, 2, 24);
  for (int x = 0; x < 4; ++x) p.setPixel(x, 0, rgb(10 * (x + 1), 0, 0));
  ASSERT_TRUE(ResizeBitmap(p, 2, 1, false));
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(redOf(p.pixel(0, 0)), 7);  // rows 10 and 0 average to 5, columns 10 and 20 to 15: (15 + 0) / 2
  Picture q = ConvertDepth(Picture(8, 8, 24), 8);
  ASSERT_TRUE(ResizeBitmap(q, 3, 5, false));
  EXPECT_EQ(q.depth, 8);
  ASSERT_TRUE(ResizeBitmap(q, 6, 6, true));
  EXPECT_EQ(q.depth, 8);
  EXPECT_FALSE(ResizeBitmap(q, 0, 6, false));
  EXPECT_EQ(q.width, 6);
}

TEST(Shrink, Sizes) {
  // The longer side is brought to 200 and the other follows, truncated: 300 * 200 / 900 = 66. A
  // picture already at 200 loses 5 percent instead, so 150 becomes 142.
  EXPECT_EQ(ShrinkSize(640, 480), (Size{200, 150}));
  EXPECT_EQ(ShrinkSize(200, 150), (Size{190, 142}));
  EXPECT_EQ(ShrinkSize(300, 900), (Size{66, 200}));
  Picture tiny(1, 1, 24);
  // Another 5 percent off one pixel truncates to 0, so the call is refused.
  EXPECT_FALSE(Shrink(tiny, true));
  EXPECT_EQ(tiny.width, 1);
  Picture p(640, 480, 32);
  ASSERT_TRUE(Shrink(p, false));
  EXPECT_EQ((Size{p.width, p.height}), (Size{200, 150}));
  EXPECT_EQ(p.depth, 32);
}

TEST(Depth, FivePressesEndAtOneBit) {
  Picture p(3, 1, 32);
  p.setPixel(0, 0, rgb(255, 0, 0));
  p.setPixel(1, 0, rgb(250, 250, 250));
  p.setPixel(2, 0, rgb(20, 30, 40));
  const int expected[] = {24, 16, 8, 4, 1, 1};
  // One bit is the floor: the sixth press changes nothing and still returns 1.
  for (int d : expected) EXPECT_EQ(ReduceDepth(p), d);
  EXPECT_EQ(p.depth, 1);
  EXPECT_EQ(p.pixel(0, 0), rgb(0, 0, 0));  // red is nearer black than white
  EXPECT_EQ(p.pixel(1, 0), rgb(255, 255, 255));

  Picture q(1, 1, 24);
  q.setPixel(0, 0, rgb(255, 0, 0));
  for (int i = 0; i < 3; ++i) ReduceDepth(q);
  EXPECT_EQ(q.depth, 4);
  EXPECT_EQ(q.pixel(0, 0), rgb(255, 0, 0));  // a VGA colour
}

TEST(Edits, NegativeBrightnessAndPreset) {
  Picture p(2, 2, 24);
  p.setPixel(0, 0, rgb(10, 20, 30));
  p.setPixel(1, 1, rgb(250, 250, 250));
  Negative(p, 1, 1);
  EXPECT_EQ(p.pixel(0, 0), rgb(245, 235, 225));
  EXPECT_EQ(p.pixel(1, 1), rgb(250, 250, 250));  // outside the rectangle

  Picture grey = ConvertDepth(p, 8);
  const Colour before = grey.pixel(1, 1);
  Negative(grey);
  // The complement also flips the unused top byte, so the mask is needed before comparing.
  EXPECT_EQ(grey.pixel(1, 1), ~before & 0xFFFFFF);

  const Picture bright = Brightness(grey, 100);
  EXPECT_EQ(bright.depth, 24);
  const Colour g = grey.pixel(0, 0);
  EXPECT_EQ(bright.pixel(0, 0),
            rgb(std::min(redOf(g) + 100, 255), std::min(greenOf(g) + 100, 255), std::min(blueOf(g) + 100, 255)));
  EXPECT_EQ(Brightness(p, -255).pixel(1, 1), 0u);

  zk::ui::RecordingMessageSink sink;
  // The sink has to be in place before ApplyPreset runs, because the refusal is reported as a
  // message as well as by the return value.
  zk::ui::ScopedMessageSink scoped(sink);
  EXPECT_FALSE(ApplyPreset(p, 0, 10, 0));
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Preset");
  EXPECT_EQ(sink.messages()[0].text, "There are no preset values.");
  ASSERT_TRUE(ApplyPreset(p, 4, 3, 10));
  EXPECT_EQ((Size{p.width, p.height}), (Size{4, 3}));
}
