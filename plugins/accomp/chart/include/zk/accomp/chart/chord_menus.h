#pragma once
// The chord menus as one static table: the root lists spelled with sharps and with flats, the
// twenty items of a root popup (ten rows of two columns), the bass lists, and the order of the
// chord-type commands that the chart model and the window menus both derive from it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zk::accomp {

struct ChordMenuItem {
  std::int32_t id;
  const char* text;
};

// One row of a root popup. Column 2 is either a popup " " holding popupItems, or a command " "
// with the column-1 id.
struct ChordMenuRow {
  ChordMenuItem column1;
  std::span<const ChordMenuItem> popupItems;  // empty: column 2 is a command
  bool HasPopup() const { return !popupItems.empty(); }
};

inline constexpr int kChordMenuRows = 10;
inline constexpr int kChordMenuRootCount = 12;
inline constexpr int kBassMenuCount = 13;  // twelve notes and "None"
inline constexpr std::int32_t kChordTypeIdFirst = 20000;
inline constexpr std::int32_t kChordTypeIdLast = 25499;

// The rows of every root popup, in order.
std::span<const ChordMenuRow, kChordMenuRows> ChordMenuRowTable();
// Root popup texts by position 0..11 ("C", "C#" ... or "C", "Db" ...).
std::span<const char* const, kChordMenuRootCount> ChordMenuRootTexts(bool sharps);
// Root command id by position 0..12 (12: no note).
std::int32_t ChordMenuRootCommand(bool sharps, int position);
// The bass menu by position 0..12: the note items and 56017 "None".
std::span<const ChordMenuItem, kBassMenuCount> BassMenuItems(bool sharps);
// The position (0..12) of a root command id in the sharps or the flats list; -1 when not listed.
int ChordMenuPositionOfCommand(bool sharps, std::int32_t id);

// The row a column-1 key selects in a chord-type popup ('m', '7', 'j', 'b', 's', 'a', 'd'; lower
// case only); -1 for any other character.
int ChordMenuRowForKey(char32_t ch);

// Every command of a root popup in menu order: column 1 top to bottom, then column 2 with the
// items of its popups. Positions: level 1 is 0..19 in the root popup (column 2 starts at 10),
// level 2 the item inside a column-2 popup, level 3 unused (-1).
struct ChordTypeMenuEntry {
  std::int16_t type;
  std::int16_t level1;
  std::int16_t level2;
  std::int16_t level3;
  std::int32_t id;
};
const std::vector<ChordTypeMenuEntry>& ChordTypeMenuOrder();
// The first entry of a chord type; null when the menu does not offer it.
const ChordTypeMenuEntry* FindChordTypeMenuEntry(std::int16_t type);

}  // namespace zk::accomp
