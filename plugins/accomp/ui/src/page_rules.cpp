/*
 * Turns control ids, typed text, keys and clock values into the results that parameter pages need,
 * without touching widgets or keeping state between calls. Control ids resolve to a role first and
 * then to a parameter id. Whether a parameter is enabled depends on its place in the registry:
 * SwitchesAllow looks backwards for the switches it needs, and SwitchDependants looks forwards
 * from a switch. The remaining functions compute key and level geometry from sizes and times
 * passed in by the caller.
 */
#include "zk/accomp/ui/page_rules.h"

#include <Qt>
#include <algorithm>
#include <cctype>
#include <limits>

#include "zk/accomp/core/param_pages.h"

namespace zk::accomp::ui {

ControlRole RoleOfControl(int id) {
  if (id >= 4000 && id <= 4099) return ControlRole::Led;
  if (id >= 4100 && id <= 4199) return ControlRole::Swatch;
  if (id >= 10000 && id <= 11999) return ControlRole::FirstControl;
  if (id >= 12000 && id <= 13999) return ControlRole::SecondControl;
  if (id >= 14000 && id <= 15999) return ControlRole::SavePreset;
  if (id >= 16000 && id <= 17999) return ControlRole::DeletePreset;
  if ((id >= 9000 && id <= 9999) || (id >= 18000 && id <= 20031)) return ControlRole::Command;
  return ControlRole::None;
}

int ParamOfControl(int id) {
  switch (RoleOfControl(id)) {
    case ControlRole::FirstControl: return id - 10000;
    case ControlRole::SecondControl: return id - 12000;
    case ControlRole::SavePreset:
    // Both preset bands are 2000 wide, so the remainder maps 14005 and 16005 to the same
    // parameter, 5.
    case ControlRole::DeletePreset: return (id - 14000) % 2000;
    default: return -1;
  }
}

TrackbarSteps TrackbarStepsFor(int minimum, int maximum) {
  // Widened to 64 bits so that extreme limits cannot overflow the subtraction.
  const std::int64_t d = std::int64_t(maximum) - minimum;
  int s;
  if (d >= 5000) s = 500;
  else if (d >= 999) s = 100;
  else if (d >= 500) s = 50;
  else if (d >= 200) s = 20;
  else if (maximum == 127) s = 16;
  else if (d >= 50) s = 10;
  else if (d < 20) s = 1;
  else s = 5;
  return {s, s, std::max(1, s / 10)};
}

namespace {
constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Digits with an optional leading '-', saturated; nullopt when not of that form.
std::optional<std::int32_t> parseSigned(std::string_view t) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && t[i] == '-') {
    neg = true;
    ++i;
  }
  if (i == t.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    // Stop accumulating once past the 32-bit range, so long input cannot overflow v, but keep
    // checking the remaining characters. The extra 1 leaves room for the most negative value.
    if (v <= std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) v = v * 10 + (t[i] - '0');
  }
  if (neg) v = -v;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

std::string FormatNoteName(int note) {
  if (note < 0) return {};
  // Octaves start at -2: note 0 is "C-2", 60 is "C3" and 127 is "G8".
  return std::string(kNoteNames[note % 12]) + std::to_string(note / 12 - 2);
}

// Reads a note name or a plain number; the result is not limited to a range. Empty text gives
// minimum, a lone "-" gives current, and other unreadable text gives 24.
int ParseNoteName(std::string_view text, int minimum, int current) {
  text = text.substr(0, 255);
  if (text.empty()) return minimum;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (c >= 'A' && c <= 'G') {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};
    // 24 is C of octave 0, matching FormatNoteName: "C3" gives 24 + 36 = 60, and "A#-1" gives 34 -
    // 12 = 22. Only one octave digit is read.
    int base = kSemitone[c - 'A'] + 24;
    std::size_t i = 1;
    if (i < text.size() && text[i] == '#') {
      ++base;
      ++i;
    } else if (i < text.size() && text[i] == 'b') {
      --base;
      ++i;
    }
    bool neg = false;
    if (i < text.size() && text[i] == '-') {
      neg = true;
      ++i;
    }
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      const int d = text[i] - '0';
      return neg ? base - 12 * d : base + 12 * d;
    }
    // Without an octave digit the note lands in octave 5, so "C" gives 84.
    return base + 60;
  }
  bool numeric = true;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!((text[i] >= '0' && text[i] <= '9') || (text[i] == '-' && i == 0))) numeric = false;
  if (numeric) return parseSigned(text).value_or(current);
  return 24;
}

EditNumber ParseEditNumber(std::string_view text) {
  // A lone minus sign gets its own result, apart from other text that does not parse, such as an
  // empty string.
  if (text == "-") return {false, 0, false};
  if (auto v = parseSigned(text)) return {true, *v, false};
  return {true, 0, true};
}

// Saturates at the 32-bit limits, so the large Home and End steps cannot wrap around.
std::int32_t AddStep(std::int32_t value, int step) {
  const std::int64_t v = std::int64_t(value) + step;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::optional<int> ArrowStepForKey(int qtKey, bool keypad) {
  switch (qtKey) {
    case Qt::Key_Return:
    // Zero is a recognised key with no change, unlike nullopt, which means the key is not a step
    // key.
    case Qt::Key_Enter: return 0;
    case Qt::Key_PageUp: return 10;
    case Qt::Key_PageDown: return -10;
    case Qt::Key_Home: return 32767;
    case Qt::Key_End: return -32768;
    case Qt::Key_Up: return 1;
    case Qt::Key_Down: return -1;
    case Qt::Key_Plus: return keypad ? std::optional<int>(1) : std::nullopt;
    case Qt::Key_Minus: return keypad ? std::optional<int>(-1) : std::nullopt;
    default: return std::nullopt;
  }
}

bool HostRuleDisables(int hostMode, const ParamDescriptor& d) {
  // Any upper bit on each side is enough; they need not match, so mode 0x10 disables a parameter
  // with host byte 0x20.
  return (hostMode & 0xF0) != 0 && (HostByte(d) & 0xF0) != 0;
}

// For each bit the parameter depends on, the nearest earlier descriptor providing it decides, and
// a value of 0 there blocks. Bits without a provider do not block, nor does an unknown id.
bool SwitchesAllow(const CParamRegistry& registry, std::int32_t id, const ValueOf& value) {
  const int index = registry.GetIndex(id);
  if (index < 0) return true;
  int m = DependsOnBits(registry.GetDescriptorAt(index));
  bool allowed = true;
  for (int i = index - 1; i >= 0 && m != 0; --i) {
    const auto& s = registry.GetDescriptorAt(i);
    const int provided = ProvidedBits(s);
    if ((provided & m) == 0) continue;
    if (value(s.id) == 0) allowed = false;
    // Drop the bits just settled, so a provider further back cannot override the nearer one.
    m &= ~provided;
  }
  return allowed;
}

bool ControlEnabled(const CParamRegistry& registry, std::int32_t id, const ValueOf& value, int hostMode) {
  const ParamDescriptor* d = registry.Find(id);
  if (!d) return true;
  return SwitchesAllow(registry, id, value) && !HostRuleDisables(hostMode, *d);
}

std::vector<std::int32_t> SwitchDependants(const CParamRegistry& registry, std::int32_t id) {
  std::vector<std::int32_t> out;
  const int index = registry.GetIndex(id);
  if (index < 0) return out;
  const int b = ProvidedBits(registry.GetDescriptorAt(index));
  if (b == 0) return out;
  for (int i = index + 1; i < registry.GetCount(); ++i) {
    const auto& d = registry.GetDescriptorAt(i);
    // The switch's group ends at a descriptor without a switch mask or with provided bits
    // numerically no lower. For b = 2, a nested switch providing 1 continues the group, while one
    // providing 2 or 4 ends it.
    if (SwitchMask(d) == 0 || ProvidedBits(d) >= b) break;
    if (DependsOnBits(d) & b) out.push_back(d.id);
  }
  return out;
}

int LevelHeight(int height, const PlayingNote& entry, std::uint32_t now) {
  // Unsigned subtraction survives a wrap of the millisecond clock: start 0xFFFFFFF0 and now 0x10
  // give 32. A start in the future becomes negative and shows the full level.
  const std::int64_t t = std::int64_t(std::int32_t(now - entry.start));
  const std::int64_t v = entry.velocity;
  if (t < kKeyHoldMs) return static_cast<int>(v * height / 127);
  if (t > kKeyFadeMs) return entry.held ? 1 : 0;
  // Linear fade that stays at least one pixel high: at t = 700 the factor is 500 / 1000, so
  // velocity 127 on height 50 gives 25.
  return static_cast<int>(std::max<std::int64_t>(1, (1200 - t) * v * height / (1000 * 127)));
}

int LedLevelHeight(int height, int level, std::uint32_t start, std::uint32_t now) {
  const std::int64_t t = std::int64_t(std::int32_t(now - start));
  const std::int64_t l = level;
  if (t < kLedHoldMs) return static_cast<int>(l * height / 127);
  if (t > kLedFadeMs) return 0;
  return static_cast<int>(std::max<std::int64_t>(1, (900 - t) * l * height / (700 * 127)));
}

bool LedAnimationOver(std::uint32_t start, std::uint32_t now) {
  // Comparing the signed difference keeps the order right across a clock wrap; the exact end
  // moment does not count as over.
  return std::int32_t(now - (start + kLedHoldMs + kLedFadeMs)) > 0;
}

int LedClickVelocity(int y, int clientHeight) {
  const int h = clientHeight - 6;  // the client shrunk by 3 pixels on each side
  if (h <= 0) return 127;
  const int bottom = clientHeight - 3;
  // Higher clicks are louder. For a client height of 106, y = 53 gives 50 * 127 / 100 = 63, and
  // the bottom edge is raised from 0 to 40.
  const std::int64_t v = std::int64_t(bottom - y) * 127 / h;
  return static_cast<int>(std::clamp<std::int64_t>(v, 40, 127));
}

bool IsBlackKey(int note) {
  static constexpr bool kBlack[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  // The second remainder keeps the index valid for negative notes: -1 becomes 11.
  return kBlack[((note % 12) + 12) % 12];
}

// Lays out notes from low up to but not including high. Black keys overlap their white neighbours
// and the list is in note order, so a caller must treat black keys as lying on top.
std::vector<KeyRect> KeyLayout(int low, int high, int height) {
  std::vector<KeyRect> keys;
  if (high <= low) return keys;
  const int w = height / 5;
  const int b = w * 4 / 5;
  const int blackBottom = height * 3 / 5;
  int whiteEnd = 0;
  keys.reserve(static_cast<std::size_t>(high - low));
  for (int n = low; n < high; ++n) {
    KeyRect r;
    r.black = IsBlackKey(n);
    if (r.black) {
      // Centred on the edge between white keys, without advancing it. At height 50, C spans 0 to
      // 10, C# 6 to 14 and D 10 to 20; a range starting on a black key begins at -4.
      r.left = whiteEnd - b / 2;
      r.right = r.left + b;
      r.bottom = blackBottom;
    } else {
      r.left = whiteEnd;
      r.right = r.left + w;
      r.bottom = height;
      whiteEnd = r.right;
    }
    keys.push_back(r);
  }
  return keys;
}

void NormalizeKeyRange(int& low, int& high) {
  // Low is limited first, so low + 1 is at most 128 and the range keeps at least one key: 130 and
  // 10 become 127 and 128.
  low = std::clamp(low, 0, 127);
  if (high <= low) high = low + 1;
  high = std::min(high, 128);
}

std::uint32_t HelpContextForPage(int pageId) {
  switch (pageId) {
    case kPageMain: return 0x10002;
    case 172: return 0x10005;
    case 173:
    case kPageVelocity: return 0x10004;
    case 174:
    case kPageVoices: return 0x10003;
    case 175: return 0x10007;
    case 176: return 0x10008;
    case 177:
    case kPageChart: return 0x10006;
    case 183: return 0x10011;
    case kPageRhythmLibrary: return 0x1000F;
    default: return 0;
  }
}

// Moves both ends or neither, keeping the span. The limits hold results within 0 to 127: 115 may
// rise to 127, and 12 may drop to 0.
bool ShiftKeyboardOctave(std::int32_t& low, std::int32_t& high, bool up) {
  if (up) {
    if (low > 115 || high > 115) return false;
    low += 12;
    high += 12;
  } else {
    if (low <= 11 || high <= 11) return false;
    low -= 12;
    high -= 12;
  }
  return true;
}

}  // namespace zk::accomp::ui
