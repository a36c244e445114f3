/*
 * Produces two kinds of text for the user: the bare reason held in a file error, and the title and
 * description of a control. Both functions depend on nothing but their argument and keep no state,
 * so they can be called in any order. The texts of a control live in one literal, title first, and
 * are split at the line break once the lookup has found them.
 */
#include "zk/tabrix/ui/texts.h"

namespace zk::tabrix::ui::texts {

// The path is cut off only as an exact ": path" ending: "cannot open: /a/b.mid" for the path
// /a/b.mid gives "cannot open", and a message that ends otherwise comes back whole.
std::string fileErrorReason(const FileError& e) {
  std::string what = e.what();
  const std::string tail = ": " + e.path().string();
  // The size test must come first: with a shorter message the subtraction would wrap round and
  // compare would throw std::out_of_range.
  if (what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
    what.resize(what.size() - tail.size());
  return what;
}

std::pair<std::string, std::string> toolTexts(int id) {
  const char* s = nullptr;
  switch (id) {
    case 3000: s = "Random selecton\nRandomly select patterns for all slices simultaneously [Enter]"; break;
    case 3001: s = "Settings\nOpen Seetings dialog to create Drum Maps and edit options"; break;
    case 3002: s = "About Tabrix\nShows About Dialog Box"; break;
    case 3005: s = "Drag out Loop\nDrag & drop current Loop to Cakewalk MIDI track or GM file"; break;
    case 4000: s = "Mute/Solo slice\nMute/unmute slice [M]; right click - solo/all unmuted [<Ctrl>+M]"; break;
    case 4007: s = "Slice Title\nDisplays the title of current Pattern set and pattern number"; break;
    case 4009: s = "Pattern view\nDisplays rhythmic content of current pattern"; break;
    case 4011: s = "Random off/on\nOff/on random [R]; right click - \"solo/unsolo\" [<Ctrl>+R]"; break;
    case 4012: s = "Loops Tree\nSave/Load/Organize Drum Loops"; break;
    case 4013: s = "Save As Loop\n'Save as' current Loop [S]; <Shift>+click - 'Save' Loop [<Shift>+S]"; break;
    case 4016: s = "Delete Loop\nDelete Loop from tree"; break;
    case 4017: s = "Next pattern\nSelect next pattern for the slice [<right> arrow]"; break;
    case 4018: s = "Previous pattern\nSelect previous pattern for the slice [<left> arrow]"; break;
    case 4020: s = "Velo+\nAdd/reduce output velocity [+/- numpad, up/down, mouse wheel]"; break;
    case 4021: s = "Key+\nUp/Down transpose by steps [up/down, mouse wheel]"; break;
    default:
      if (id >= 7000 && id <= 7009) s = "Quick Pad panel\nPads for storing and instant recalling Loops";
      break;
  }
  // An id without a text gives two empty strings.
  if (!s) return {};
  const std::string text(s);
  const std::size_t nl = text.find('\n');
  if (nl == std::string::npos) return {text, std::string()};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

}  // namespace zk::tabrix::ui::texts
