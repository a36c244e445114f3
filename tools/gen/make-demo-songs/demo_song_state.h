#pragma once
// The accompaniment plug-in's saved state for a chart of chords played with given factory
// patterns, made by a core of this process (the application and its databases must be open).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zk/bytes.h"

namespace zk::accomp {
class CAccompCore;
}

namespace zk::accomp::gen {

struct ChartRecipe {
  std::string meter = "4/4";
  std::vector<int> chordLetters;         // one major chord per measure, letters 0..6 = C..B
  std::vector<std::int32_t> patternIds;  // placed one after the other, repeated to the chart's end
};

// Throws std::runtime_error when the core does not connect or a pattern is not in the database.
Bytes ChartState(const ChartRecipe& recipe);
// The state loaded into a core of this process, changed by `edit`, saved again. Throws like
// ChartState, and when the state does not load.
Bytes EditState(const Bytes& state, const std::function<void(CAccompCore&)>& edit);
// The pattern ids of the chart a state holds, in chart order; false when the state does not load.
// slotPerBeat (when given): every measure has as many chord slots as beats.
bool ChartPatternIds(const Bytes& state, std::vector<std::int32_t>& ids, int& measures, bool* slotPerBeat = nullptr);

}  // namespace zk::accomp::gen
