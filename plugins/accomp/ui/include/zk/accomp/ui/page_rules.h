#pragma once
// The plain rules of the parameter pages: control ids, trackbar steps, note names, edit numbers,
// the enable walk over switch parameters, the host rule, level heights and the key layout.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/accomp/core/params.h"

namespace zk::accomp::ui {

// What a control id means on a page.
enum class ControlRole {
  None,           // labels, group boxes: left alone
  FirstControl,   // 10000..11999
  SecondControl,  // 12000..13999
  SavePreset,     // 14000..15999
  DeletePreset,   // 16000..17999
  Command,        // 9000..9999 and 18000..20031
  Led,            // 4000..4099
  Swatch,         // 4100..4199
};

ControlRole RoleOfControl(int id);
// The parameter a control of roles First/Second/Save/Delete serves; -1 otherwise.
int ParamOfControl(int id);
inline bool IsBoundControl(int id) { return id >= 10000 && id <= 13999; }

inline constexpr int kStrumTimeGraphId = 9001;
inline constexpr int kStringStateId = 9002;
inline constexpr int kKeyZoneId = 9003;
inline constexpr int kOctaveDownId = 9004;
inline constexpr int kOctaveUpId = 9005;

struct TrackbarSteps {
  int tick = 1;
  int page = 1;
  int line = 1;
};
// Ticks and pages follow the span; the line size is a tenth of that, at least 1.
TrackbarSteps TrackbarStepsFor(int minimum, int maximum);

// "C3" for 60, "C-2" for 0; empty for a negative note.
std::string FormatNoteName(int note);
// A typed note name or number (first 255 characters): empty text the minimum, a letter name by its
// octave digit (octave 5 without one), digits as a number (saturated), anything else 24.
int ParseNoteName(std::string_view text, int minimum, int current);

// How a numeric edit's text is stored.
struct EditNumber {
  bool store = false;  // false for a lone "-": the user is typing a negative number
  std::int32_t value = 0;
  bool rewrite = false;  // the text was not a number: the edit shows "0"
};
// A signed decimal number, saturated to int32; anything else stores 0 and asks for a rewrite.
EditNumber ParseEditNumber(std::string_view text);

// Adds a step to a value without overflow (the parameter set clamps afterwards).
std::int32_t AddStep(std::int32_t value, int step);

// The step of a key in an arrow edit (Qt key codes); nullopt for keys typed as usual.
std::optional<int> ArrowStepForKey(int qtKey, bool keypad);
// Page keys move a note-name parameter by an octave.
inline int NoteNameStep(int step) { return step == 10 || step == -10 ? step * 12 / 10 : step; }

// Descriptor fields as the pages read them.
inline int SwitchMask(const ParamDescriptor& d) { return d.viewFlags & 0xFFFF; }
inline int ProvidedBits(const ParamDescriptor& d) { return (SwitchMask(d) >> 8) & 0xFF; }
inline int DependsOnBits(const ParamDescriptor& d) { return SwitchMask(d) & 0xFF; }
inline int HostByte(const ParamDescriptor& d) { return d.viewClass & 0xFF; }
inline bool IsNoteNameParam(const ParamDescriptor& d) { return (d.viewClass & 0x100) != 0; }

// Both the view's host mode and the descriptor's host byte have one of their high four bits set.
bool HostRuleDisables(int hostMode, const ParamDescriptor& d);

using ValueOf = std::function<std::int32_t(std::int32_t id)>;
// False when a switch the parameter depends on (the nearest provider of each bit before it in
// registry order) is 0.
bool SwitchesAllow(const CParamRegistry& registry, std::int32_t id, const ValueOf& value);
// Switches and the host rule together.
bool ControlEnabled(const CParamRegistry& registry, std::int32_t id, const ValueOf& value, int hostMode);
// The parameters whose controls follow a switch: after it in registry order while their mask is not
// 0 and their own provided bits are below the switch's, those depending on one of its bits.
std::vector<std::int32_t> SwitchDependants(const CParamRegistry& registry, std::int32_t id);

// The played-note bar of a keyboard key.
struct PlayingNote {
  std::int16_t note = 0;
  std::uint8_t velocity = 0;
  std::uint32_t start = 0;  // ms
  bool held = false;
};
inline constexpr int kKeyHoldMs = 200;
inline constexpr int kKeyFadeMs = 1000;
// Full for 200 ms, fades until 1000 ms (at least 1 pixel), then 1 while held, else 0.
int LevelHeight(int height, const PlayingNote& entry, std::uint32_t now);

inline constexpr int kLedHoldMs = 200;
inline constexpr int kLedFadeMs = 700;
// The bar of a velocity LED: full for 200 ms, fades to 2/7 at 700 ms, empty after.
int LedLevelHeight(int height, int level, std::uint32_t start, std::uint32_t now);
// The LED stops animating once this is true.
bool LedAnimationOver(std::uint32_t start, std::uint32_t now);
// Velocity of a click at y in a client of this height (bottom 40, top 127; 127 when the client
// less 6 pixels has no height).
int LedClickVelocity(int y, int clientHeight);

bool IsBlackKey(int note);
struct KeyRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool black = false;
  bool Empty() const { return right <= left || bottom <= top; }
};
// One rectangle per note of low..high-1 for a keyboard of this height.
std::vector<KeyRect> KeyLayout(int low, int high, int height);
// The range a keyboard shows: at least one key, inside 0..128.
void NormalizeKeyRange(int& low, int& high);

// Help context of a page id (0: the contents).
std::uint32_t HelpContextForPage(int pageId);

// The octave buttons on the keyboard range; false when the range cannot move.
bool ShiftKeyboardOctave(std::int32_t& low, std::int32_t& high, bool up);

}  // namespace zk::accomp::ui
