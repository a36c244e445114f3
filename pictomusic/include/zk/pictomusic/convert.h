#pragma once
// Colour to note, duration and brightness; velocity scaling; the map text readers.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zk/pictomusic/notes.h"
#include "zk/pictomusic/picture.h"

namespace zk::pic {

enum class Channel : std::uint8_t { Red, Green, Blue };

// A map text that cannot be read (a token that is not a number, a character a map does not take).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Durations in ticks (8 per quarter note) for channel values 0..25, 26..51, ... 230..255.
inline constexpr std::array<std::uint8_t, 10> kColourDurations = {32, 24, 16, 12, 8, 6, 4, 3, 2, 1};

constexpr int kMapPlaces = 101;
constexpr int kGraphColumns = 201;
constexpr int kNoPoint = 133;  // a controller graph column without a point

int channelValue(Colour c, Channel ch);

// -1 for a channel value of 0, else channel / 255 x rangeLength rounded half to even (0..rangeLength).
int ColourToNoteIndex(Colour c, Channel ch, int rangeLength);
// The form taking a marker colour first combines it with the colour by exclusive-or.
int ColourToNoteIndex(Colour c, Colour marker, Channel ch, int rangeLength);
std::uint8_t ColourToDuration(Colour c, Channel ch);
std::uint8_t ColourToDuration(Colour c, Colour marker, Channel ch);
int ColourBrightness(Colour c);

// min + |max - min| x brightness / dynamics, rounded half to even; results above 255 give 255.
std::uint8_t VelocityScale(std::uint8_t minimum, std::uint8_t maximum, std::uint8_t brightness, int dynamics);

// The blank-separated tokens of a text (at most maxTokens; further tokens are ignored).
std::vector<std::string> MapTokens(std::string_view text, std::size_t maxTokens = kMapPlaces);
// Whole-token number readers; throw ConversionError.
long double ParseMapFloat(std::string_view token);
int ParseMapInt(std::string_view token);

// The expression map: the values read, at most 101 (places beyond them hold no value).
std::vector<double> ParseFloatMap(std::string_view text);
// The pan or modulation list: 101 places, -1 where the text gave no value.
std::array<int, kMapPlaces> ParseIntMap(std::string_view text);
// A row of digits and "*" as an expression map text of 100 values. Throws ConversionError when empty.
std::string ConvertMapFromIntegers(std::string_view text);
// The graph columns of the map editors.
std::array<int, kGraphColumns> VelocityMapToGraph(std::string_view text);
std::array<int, kGraphColumns> ControllerMapToGraph(std::string_view text);
// The duration map (one digit per byte) and the rhythm map (ticks per letter) of a track's texts.
TVelocity ParseDurationMap(std::string_view text);
TVelocity ParseRhythmMap(std::string_view text);

// The shortest decimal text of a value ("1" for 1.0, "0.3" for 0.3).
std::string ShortestDecimal(double v);

}  // namespace zk::pic
