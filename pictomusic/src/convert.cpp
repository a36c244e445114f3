/*
 * Turns pixel colours into note indices, durations and velocities, and map texts into numbers,
 * tick values or graph columns. Lists of numbers are cut up by MapTokens and read by ParseMapFloat
 * or ParseMapInt, which throw ConversionError for a token that is not a number; the other maps are
 * read character by character. The functions keep no state between calls.
 */
#include "zk/pictomusic/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "zk/numerics.h"

namespace zk::pic {

namespace {

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// "'token' is not a valid <what>"
std::string notValid(std::string_view token, std::string_view what) {
  std::string m = "'";
  m.append(token);
  m.append("' is not a valid ");
  m.append(what);
  return m;
}

}  // namespace

int channelValue(Colour c, Channel ch) {
  switch (ch) {
    case Channel::Red: return redOf(c);
    case Channel::Green: return greenOf(c);
    default: return blueOf(c);
  }
}

// A channel value of 0 gives -1, kept apart from index 0, which a weak colour can reach by
// rounding. Over a range of 128, value 128 gives 64.25, so 64, and 255 gives rangeLength itself.
int ColourToNoteIndex(Colour c, Channel ch, int rangeLength) {
  const int v = channelValue(c, ch);
  if (v == 0) return -1;
  const long double f = static_cast<long double>(v) / 255.0L;
  return static_cast<int>(RoundHalfEven(static_cast<double>(f * rangeLength)));
}

// Exclusive-or with the marker undoes a marker drawn in that mode, so the pixel gives the value it
// had before it was marked.
int ColourToNoteIndex(Colour c, Colour marker, Channel ch, int rangeLength) {
  return ColourToNoteIndex(c ^ marker, ch, rangeLength);
}

std::uint8_t ColourToDuration(Colour c, Channel ch) {
  // Ten steps of 25.6: 128 gives index 5, and 255 gives 9.96, cut to 9.
  const int index = static_cast<int>(static_cast<long double>(channelValue(c, ch)) / 25.6L);
  return kColourDurations[static_cast<std::size_t>(std::clamp(index, 0, 9))];
}

std::uint8_t ColourToDuration(Colour c, Colour marker, Channel ch) { return ColourToDuration(c ^ marker, ch); }

int ColourBrightness(Colour c) { return (redOf(c) + greenOf(c) + blueOf(c)) / 3; }

std::uint8_t VelocityScale(std::uint8_t minimum, std::uint8_t maximum, std::uint8_t brightness, int dynamics) {
  if (dynamics <= 0) dynamics = 256;
  const long double span = std::abs(static_cast<int>(maximum) - static_cast<int>(minimum));
  // Minimum 40, maximum 100 and brightness 255 round to 100 at dynamics 256 but to 160 at 128, so
  // the result can pass 127 and the caller has to handle that.
  const long double v = minimum + span * brightness / dynamics;
  const std::int64_t r = RoundHalfEven(static_cast<double>(v));
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(r, 0, 255));
}

std::vector<std::string> MapTokens(std::string_view text, std::size_t maxTokens) {
  std::vector<std::string> out;
  const std::string_view t = trim(text);
  std::size_t pos = 0;
  while (pos < t.size() && out.size() < maxTokens) {
    std::size_t end = t.find(' ', pos);
    if (end == std::string_view::npos) end = t.size();
    // Runs of blanks yield no empty tokens. Only the blank separates, and tokens past maxTokens
    // are dropped silently.
    if (end > pos) out.emplace_back(t.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

long double ParseMapFloat(std::string_view token) {
  std::string_view t = token;
  // from_chars takes no leading plus sign. It may also stop early, so the check below wants the
  // whole token used; isfinite turns away "inf" and "nan".
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  long double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
    throw ConversionError(notValid(token, "floating point value"));
  return v;
}

int ParseMapInt(std::string_view token) {
  std::string_view t = trim(token);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw ConversionError(notValid(token, "integer value"));
  return v;
}

std::vector<double> ParseFloatMap(std::string_view text) {
  std::vector<double> out;
  for (const std::string& tok : MapTokens(text)) out.push_back(static_cast<double>(ParseMapFloat(tok)));
  return out;
}

std::array<int, kMapPlaces> ParseIntMap(std::string_view text) {
  std::array<int, kMapPlaces> out;
  out.fill(-1);
  std::size_t i = 0;
  // Places without a token stay -1. The index relies on the default limit of MapTokens not
  // exceeding kMapPlaces.
  for (const std::string& tok : MapTokens(text)) out[i++] = ParseMapInt(tok);
  return out;
}

std::string ShortestDecimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string ConvertMapFromIntegers(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) throw ConversionError("Division by zero");
  // Spreads the characters evenly over 100 places: "159" gives step 33 and puts 0.1, 0.5 and 0.9
  // at places 0, 33 and 66.
  const std::size_t step = 100 / t.size();
  std::array<double, 100> places{};
  for (std::size_t k = 0; k < t.size(); ++k) {
    const std::size_t p = k * step;
    if (p >= places.size()) break;
    const char c = t[k];
    if (c >= '0' && c <= '9') places[p] = (c - '0') / 10.0;
    else if (c == '*') places[p] = 1.0;
  }
  // Going left to right carries a value across the whole gap after it, so places 1..32 also become
  // 0.1 in that example.
  for (std::size_t p = 1; p < places.size(); ++p)
    if (places[p] == 0.0) places[p] = places[p - 1];
  std::string out;
  for (double v : places) {
    out += ShortestDecimal(v);
    out += ' ';
  }
  return out;
}

std::array<int, kGraphColumns> VelocityMapToGraph(std::string_view text) {
  std::array<int, kGraphColumns> cols{};
  int lastKept = -1;
  std::size_t i = 0;
  for (const std::string& tok : MapTokens(text)) {
    const long double v = ParseMapFloat(tok);
    // Rows run downwards from 5 to 105: value 1 gives row 5, 0.5 gives 55 and 0 gives 105. A value
    // off the graph leaves 0, which means no point.
    const long double row = 100.0L - 100.0L * v + 5.0L;
    int value = 0;
    if (row >= 5.0L && row < 106.0L) {
      value = static_cast<int>(std::trunc(row));
      lastKept = value;
    }
    cols[2 * i] = value;
    ++i;
  }
  if (cols[200] < 5 || cols[200] > 105) cols[200] = lastKept >= 0 ? lastKept : 5;
  for (int& c : cols)
    if (c < 5 || c > 105) c = 0;
  return cols;
}

std::array<int, kGraphColumns> ControllerMapToGraph(std::string_view text) {
  std::array<int, kGraphColumns> cols;
  cols.fill(kNoPoint);
  int lastValid = -1;
  std::size_t i = 0;
  // With 100 tokens the highest column filled is 198, so column 200 is left to the rule after the
  // loop. Since 0 is a valid value here, empty columns need kNoPoint.
  for (const std::string& tok : MapTokens(text, 100)) {
    const int v = ParseMapInt(tok);
    if (v >= 0 && v <= 127) {
      cols[2 * i] = v;
      lastValid = v;
    } else {
      cols[2 * i] = kNoPoint;
    }
    ++i;
  }
  if (cols[200] < 0 || cols[200] > 127) cols[200] = lastValid >= 0 ? lastValid : 5;
  for (int& c : cols)
    if (c < 0 || c > 127) c = kNoPoint;
  return cols;
}

TVelocity ParseDurationMap(std::string_view text) {
  TVelocity out;
  for (char c : trim(text)) {
    if (c < '0' || c > '9') throw ConversionError(notValid(std::string_view(&c, 1), "integer value"));
    out.push_back(static_cast<std::uint8_t>(c - '0'));
  }
  return out;
}

TVelocity ParseRhythmMap(std::string_view text) {
  const std::string_view t = trim(text);
  TVelocity out;
  // Values are ticks at 8 per quarter note, and a capital is half as long again: q is 8, Q is 12.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    std::uint8_t v;
    switch (c) {
      case 'w': v = 32; break;
      case 'W': v = 48; break;
      case 'h': v = 16; break;
      case 'H': v = 24; break;
      case 'q': v = 8; break;
      case 'Q': v = 12; break;
      case 'e': v = 4; break;
      case 'E': v = 6; break;
      case 's': v = 2; break;
      case 'S': v = 3; break;
      case 't': v = 1; break;
      case '*': {
        const char n = i + 1 < t.size() ? t[i + 1] : '\0';
        // The character after the star is consumed even when it is not 1..5, so "*q" is a single
        // value of 8.
        if (i + 1 < t.size()) ++i;
        switch (n) {
          case '1': v = 12; break;
          case '2': v = 16; break;
          case '3': v = 24; break;
          case '4': v = 32; break;
          case '5': v = 48; break;
          default: v = 8; break;
        }
        break;
      }
      default:
        if (c >= '0' && c <= '9') {
          v = static_cast<std::uint8_t>(c - '0');
          break;
        }
        throw ConversionError(notValid(std::string_view(&c, 1), "rhythm value"));
    }
    out.push_back(v);
  }
  return out;
}

}  // namespace zk::pic
