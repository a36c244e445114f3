#pragma once
// Changes to the library files on behalf of the library's lists: id allocation, saving patterns
// into the user banks, labels (banks) of patterns, renumbering, copying and moving patterns, and
// duplicating styles. Each change runs in one transaction; errors are reported and roll it back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zk/accomp/library/rhythm_pattern.h"
#include "zk/db/db.h"

namespace zk::accomp {

// Pattern ids 1..99999 live in the styles file; user pattern ids start here.
inline constexpr std::int32_t kFirstUserPatternId = 100000;
inline constexpr std::int32_t kLastFactoryPatternId = 99999;
inline constexpr int kMaxLabelMenuItems = 96;
inline constexpr int kFirstLabelCommand = 30105;
inline constexpr std::size_t kMaxNameBytes = 255;

// The next id of a table ("[Patterns]", "[Meters]" ...) from the LastIDs of the user file (flag
// set) or of the styles file, drawn in one immediate transaction. A table without a row starts
// above its largest id. Throws db::Error (also when the counter is damaged or the factory pattern
// ids are used up).
std::int32_t IdAllocator(const std::string& tableName, bool userDb);

// A pattern list as the operations see it: every item's pattern id and label text, and the
// selected items in selection order. The Qt lists fill one and read the label texts back.
struct PatternSelection {
  struct Item {
    std::int32_t patternId = 0;
    std::string labels;  // the label column
  };
  std::vector<Item> items;
  std::vector<int> selected;  // item indexes, in selection order
  std::vector<std::int32_t> SelectedIds() const;
};

// The label submenu: at most 96 labels by id, checked when a selected pattern carries it.
struct LabelMenuItem {
  std::int32_t labelId = 0;
  std::string text;
  bool checked = false;
  int command = 0;  // 30105 + position
};
using LabelMenuModel = std::vector<LabelMenuItem>;

// Asks for a name (the pattern name dialog): false on Cancel.
using NamePrompt = std::function<bool(const std::string& caption, std::string& text)>;
void SetPatternNamePrompt(NamePrompt prompt);

// Names as stored: blanks and '-' become '_'; longer than 255 bytes cut at a character boundary.
std::string CleanPatternName(std::string name);
std::string CutName(std::string name);
// The first free name from name: its trailing number + 1 (or 1), counting up until taken says
// no. The number saturates on long digit runs.
std::string ProposeFreeName(const std::string& name, const std::function<bool(const std::string&)>& taken);

// The largest pattern number of the style + 1; 1 for a style without patterns, 0 on an error.
std::int32_t NextPatternNumber(std::int32_t styleId);
// Saves the pattern into the user banks under a unique name; its id, 0 when the user cancelled
// or on an error.
std::int32_t SavePatternToUserBank(RhythmPattern& pattern, const NamePrompt& prompt = {});

// Fills the menu model; errors are reported and the model keeps what was added.
void FillLabelMenu(LabelMenuModel& menu, const PatternSelection& list);
// Gives the label to every selected pattern, or takes it from all when all carry it.
void ToggleLabel(std::int32_t labelId, PatternSelection& list);
// The pattern's label names joined by ", ".
std::string GetPatternLabels(std::int32_t patternId);

// An unsaved pattern (negative id) of the list as a pattern to save; nullopt when not found.
using PatternSource = std::function<std::optional<RhythmPattern>(std::int32_t patternId, int source)>;
// Gives the label to every item of the list, saving unsaved patterns first.
void AssignLabelToList(std::int32_t labelId, PatternSelection& list, int source, const PatternSource& patterns,
                       const NamePrompt& prompt = {});

void RenumberPatterns(std::int32_t first, const PatternSelection& list);
void CopyPatternsToStyle(std::int32_t styleId, const std::vector<std::int32_t>& patternIds);
void MovePatternsToStyle(std::int32_t styleId, const std::vector<std::int32_t>& patternIds);
// The new style's id; 0 when the style was not found or on an error.
std::int32_t DuplicateStyle(std::int32_t styleId);

using db::Transaction;

}  // namespace zk::accomp
