// The chord menu table and the chord-type order derived from it.
#include "zk/accomp/chart/chord_menus.h"

#include "zk/accomp/voicing/chord_types.h"
#include "zk/accomp/voicing/note_name.h"

namespace zk::accomp {

namespace {

// Maps between menu positions, command ids, shortcut letters and chord types, working from
// constant tables of labels and ids. A type row holds a main command and, for some rows, a popup
// of variants; root and bass names come in two spellings picked by a flag. The first request for
// the type order walks the rows, turns each command id into a chord type and keeps the list, which
// type lookups then search. Row indexes tie the table, that order and the shortcut letters
// together, so they have to change together.
constexpr ChordMenuItem kMajorPopup[] = {{21102, "6  "}};
constexpr ChordMenuItem kMinorPopup[] = {{22102, "6  "}};
// An item's index becomes its second level in the type order, so the sequence matters and need not
// follow the ids: 21107 stands after 21205.
constexpr ChordMenuItem kSeventhPopup[] = {{23102, "4"},  {21104, "b5"}, {21105, "#5"},     {21203, "9"},
                                           {21204, "b9"}, {21205, "#9"}, {21107, "7/13  "}, {21401, "13"}};
constexpr ChordMenuItem kMinorSeventhPopup[] = {{22203, "9  "}};

// The character after & in a label is the one ChordMenuRowForKey maps to that row; rows 0, 4 and 6
// have neither.
constexpr std::array<ChordMenuRow, kChordMenuRows> kRows = {{
    {{21101, "major"}, kMajorPopup},
    {{22101, "&minor"}, kMinorPopup},
    {{21103, "&7"}, kSeventhPopup},
    {{21108, "ma&j7"}, {}},
    {{22104, "m7"}, kMinorSeventhPopup},
    {{22106, "m7(&b5)"}, {}},
    {{22107, "m(maj7)"}, {}},
    {{23101, "&sus"}, {}},
    {{25101, "&aug"}, {}},
    {{24101, "&dim7"}, {}},
}};

constexpr std::array<const char*, kChordMenuRootCount> kSharpTexts = {"C",  "C#", "D",  "D#", "E",  "F",
                                                                      "F#", "G",  "G#", "A",  "A#", "B"};
constexpr std::array<const char*, kChordMenuRootCount> kFlatTexts = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                                     "Gb", "G",  "Ab", "A",  "Bb", "B"};

// Naturals share their id with the flat table, while altered notes differ: C# is 56001 and Db
// 56002, so the id alone tells the spelling.
constexpr std::array<ChordMenuItem, kBassMenuCount> kSharpBass = {{{56000, "C"},
                                                                   {56001, "C#"},
                                                                   {56003, "D"},
                                                                   {56004, "D#"},
                                                                   {56006, "E"},
                                                                   {56007, "F"},
                                                                   {56008, "F#"},
                                                                   {56010, "G"},
                                                                   {56011, "G#"},
                                                                   {56013, "A"},
                                                                   {56014, "A#"},
                                                                   {56016, "B"},
                                                                   {56017, "None"}}};
constexpr std::array<ChordMenuItem, kBassMenuCount> kFlatBass = {{{56000, "C"},
                                                                  {56002, "Db"},
                                                                  {56003, "D"},
                                                                  {56005, "Eb"},
                                                                  {56006, "E"},
                                                                  {56007, "F"},
                                                                  {56009, "Gb"},
                                                                  {56010, "G"},
                                                                  {56012, "Ab"},
                                                                  {56013, "A"},
                                                                  {56015, "Bb"},
                                                                  {56016, "B"},
                                                                  {56017, "None"}}};

std::int16_t typeOfCommand(std::int32_t id) {
  // Past the base, the thousands, the hundreds digit and the last two digits are the lookup keys:
  // an offset of 2305 gives 2, 3 and 5.
  const std::int32_t m = id - kChordTypeIdFirst;
  return ChordTypeTable::FindByIds(m / 1000, (m / 100) % 10, m % 100);
}

std::vector<ChordTypeMenuEntry> buildOrder() {
  std::vector<ChordTypeMenuEntry> out;
  auto add = [&](std::int32_t id, int l1, int l2) {
    out.push_back(
        ChordTypeMenuEntry{typeOfCommand(id), static_cast<std::int16_t>(l1), static_cast<std::int16_t>(l2), -1, id});
  };
  // Main commands go in first because FindChordTypeMenuEntry stops at the first match; a row
  // without a popup is entered again in the second pass, and its type is still found here.
  for (int row = 0; row < kChordMenuRows; ++row) add(kRows[static_cast<std::size_t>(row)].column1.id, row, -1);
  for (int row = 0; row < kChordMenuRows; ++row) {
    const ChordMenuRow& r = kRows[static_cast<std::size_t>(row)];
    if (!r.HasPopup()) {
      add(r.column1.id, kChordMenuRows + row, -1);
      continue;
    }
    // Adding kChordMenuRows keeps these levels apart from the first pass: b9, item 4 of row 2,
    // gets kChordMenuRows + 2 and 4.
    for (std::size_t i = 0; i < r.popupItems.size(); ++i)
      add(r.popupItems[i].id, kChordMenuRows + row, static_cast<int>(i));
  }
  return out;
}

}  // namespace

std::span<const ChordMenuRow, kChordMenuRows> ChordMenuRowTable() { return kRows; }

std::span<const char* const, kChordMenuRootCount> ChordMenuRootTexts(bool sharps) {
  return sharps ? std::span<const char* const, kChordMenuRootCount>(kSharpTexts)
                : std::span<const char* const, kChordMenuRootCount>(kFlatTexts);
}

std::int32_t ChordMenuRootCommand(bool sharps, int position) {
  // Position 12 is accepted as well, so both command tables need at least 13 entries; other values
  // yield the no-note command instead of indexing out of range.
  if (position < 0 || position > 12) return kRootCommandNoNote;
  return (sharps ? kSharpRootCommands : kFlatRootCommands)[static_cast<std::size_t>(position)];
}

std::span<const ChordMenuItem, kBassMenuCount> BassMenuItems(bool sharps) {
  return sharps ? std::span<const ChordMenuItem, kBassMenuCount>(kSharpBass)
                : std::span<const ChordMenuItem, kBassMenuCount>(kFlatBass);
}

// Searches only the table of the given spelling and returns -1 when the id is not in it.
int ChordMenuPositionOfCommand(bool sharps, std::int32_t id) {
  const auto& table = sharps ? kSharpRootCommands : kFlatRootCommands;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == id) return static_cast<int>(i);
  return -1;
}

int ChordMenuRowForKey(char32_t ch) {
  // Matching is case-sensitive, so an upper-case M gives -1.
  switch (ch) {
    case U'7': return 2;
    case U'a': return 8;
    case U'b': return 5;
    case U'd': return 9;
    case U'j': return 3;
    case U'm': return 1;
    case U's': return 7;
    default: return -1;
  }
}

const std::vector<ChordTypeMenuEntry>& ChordTypeMenuOrder() {
  // Built once and not changed afterwards, so the entry pointers FindChordTypeMenuEntry returns
  // stay valid.
  static const std::vector<ChordTypeMenuEntry> order = buildOrder();
  return order;
}

const ChordTypeMenuEntry* FindChordTypeMenuEntry(std::int16_t type) {
  for (const auto& e : ChordTypeMenuOrder())
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace zk::accomp
