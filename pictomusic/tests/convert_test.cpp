/*
 * Checks the conversions from colours and map texts against results worked out by hand. The first
 * two tests turn channel values into note indices, durations and velocities; the MapTexts tests
 * turn text into number lists and then into graph columns. The functions are called on literals
 * and share no state, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include "zk/pictomusic/convert.h"

using namespace zk::pic;

TEST(ColourConversions, NoteIndexDurationAndBrightness) {
  const Colour red = rgb(255, 0, 0);
  EXPECT_EQ(ColourToNoteIndex(red, Channel::Red, 12), 12);
  EXPECT_EQ(ColourToDuration(red, Channel::Red), 1);
  // A zero channel gives -1, one step below the first index, which lets a caller tell black from
  // the lowest note.
  EXPECT_EQ(ColourToNoteIndex(0, Channel::Red, 12), -1);
  EXPECT_EQ(ColourToDuration(0, Channel::Red), 32);
  EXPECT_EQ(ColourToNoteIndex(rgb(0, 51, 0), Channel::Green, 12), 2);  // 2.4
  // The marker form undoes the marker.
  const Colour marker = 0x808080;
  EXPECT_EQ(ColourToNoteIndex(rgb(10, 200, 30) ^ marker, marker, Channel::Green, 24),
            ColourToNoteIndex(rgb(10, 200, 30), Channel::Green, 24));
  // Duration table boundaries: value / 25.6 truncated.
  const std::pair<int, int> durations[] = {{25, 32}, {26, 24}, {51, 24}, {52, 16},
                                           {128, 6}, {230, 2}, {231, 1}, {255, 1}};
  for (auto [v, d] : durations) EXPECT_EQ(ColourToDuration(rgb(0, 0, v), Channel::Blue), d) << v;
  EXPECT_EQ(ColourBrightness(rgb(255, 255, 254)), 254);
}

TEST(ColourConversions, VelocityScaleRoundsHalfEvenAndSaturates) {
  // All rows fit first + |second - first| * third / fourth, rounded: here 40 + 60 * 255 / 256 =
  // 99.77 gives 100. The last row needs the difference without its sign: 127 + 127 * 255 / 128 =
  // 380.
  EXPECT_EQ(VelocityScale(40, 100, 255, 256), 100);
  EXPECT_EQ(VelocityScale(40, 100, 255, 128), 160);
  EXPECT_EQ(VelocityScale(40, 100, 32, 256), 48);   // 47.5
  EXPECT_EQ(VelocityScale(40, 100, 96, 256), 62);   // 62.5
  EXPECT_EQ(VelocityScale(127, 0, 255, 128), 255);  // 380 saturates
}

TEST(MapTexts, ShortestDecimalAndIntegerRows) {
  EXPECT_EQ(ShortestDecimal(1.0), "1");
  EXPECT_EQ(ShortestDecimal(0.3), "0.3");
  EXPECT_EQ(ShortestDecimal(0.0), "0");

  const std::vector<std::string> t = MapTokens(ConvertMapFromIntegers("5*"));
  // The characters share the 100 places evenly, so two get 50 each; a digit counts tenths and '*'
  // means 1.
  ASSERT_EQ(t.size(), 100u);
  EXPECT_EQ(t[0], "0.5");
  EXPECT_EQ(t[49], "0.5");
  EXPECT_EQ(t[50], "1");
  EXPECT_EQ(t[99], "1");
  EXPECT_EQ(ConvertMapFromIntegers("3").substr(0, 8), "0.3 0.3 ");
  EXPECT_EQ(ConvertMapFromIntegers(" 3 ").back(), ' ');
  // Junk characters leave places unchanged; they repeat the value before.
  EXPECT_EQ(MapTokens(ConvertMapFromIntegers("2x"))[99], "0.2");
  EXPECT_THROW(ConvertMapFromIntegers("  "), ConversionError);
}

TEST(MapTexts, IntAndFloatLists) {
  const auto pan = ParseIntMap("64");
  EXPECT_EQ(pan[0], 64);
  for (int i = 1; i < kMapPlaces; ++i) EXPECT_EQ(pan[static_cast<std::size_t>(i)], -1);
  const auto two = ParseIntMap("  1    2 ");
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(two[2], -1);
  EXPECT_THROW(ParseIntMap("1 x"), ConversionError);
  EXPECT_THROW(ParseIntMap("1.5"), ConversionError);
  std::string many;
  for (int i = 0; i < 150; ++i) many += std::to_string(i) + " ";
  EXPECT_EQ(ParseIntMap(many)[100], 100);  // further values are ignored
  // The float map is cut at 101 values but not padded, unlike the integer map with its -1 entries.
  EXPECT_EQ(ParseFloatMap(many).size(), 101u);

  EXPECT_EQ(ParseFloatMap("0.5 1 0.25"), (std::vector<double>{0.5, 1, 0.25}));
  EXPECT_THROW(ParseFloatMap("0.5 half"), ConversionError);
  EXPECT_TRUE(ParseFloatMap("").empty());
}

TEST(MapTexts, DurationAndRhythmMaps) {
  EXPECT_EQ(ParseDurationMap(" 1230 "), (TVelocity{1, 2, 3, 0}));
  EXPECT_TRUE(ParseDurationMap("").empty());
  EXPECT_THROW(ParseDurationMap("1*"), ConversionError);

  EXPECT_EQ(ParseRhythmMap("qq*3E"), (TVelocity{8, 8, 24, 6}));
  EXPECT_EQ(ParseRhythmMap("*"), (TVelocity{8}));
  EXPECT_EQ(ParseRhythmMap("wWhHqQeEsSt7"), (TVelocity{32, 48, 16, 24, 8, 12, 4, 6, 2, 3, 1, 7}));
  // A star takes the next character into its code; an unlisted one, or none at all, gives 8.
  EXPECT_EQ(ParseRhythmMap("*1*2*4*5*x"), (TVelocity{12, 16, 32, 48, 8}));
  EXPECT_THROW(ParseRhythmMap("qx"), ConversionError);
}

TEST(MapTexts, GraphColumns) {
  // Value i goes to column 2i at height 105 - 100 * value, so 0.5 gives 55. Empty text acts like
  // the value 1.
  const auto v = VelocityMapToGraph("1 0 0.5 2");
  EXPECT_EQ(v[0], 5);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 105);
  EXPECT_EQ(v[4], 55);
  EXPECT_EQ(v[6], 0);     // out of range
  EXPECT_EQ(v[200], 55);  // the last kept value
  EXPECT_EQ(VelocityMapToGraph("")[200], 5);
  EXPECT_THROW(VelocityMapToGraph("0.5 ?"), ConversionError);

  const auto c = ControllerMapToGraph("10 200 64");
  EXPECT_EQ(c[0], 10);
  EXPECT_EQ(c[1], kNoPoint);
  EXPECT_EQ(c[2], kNoPoint);
  EXPECT_EQ(c[4], 64);
  EXPECT_EQ(c[200], 64);
  EXPECT_EQ(ControllerMapToGraph("")[200], 5);
}
