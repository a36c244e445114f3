#pragma once
// The chart's end-to-end tests: the plug-in application fixture (real performers) for tests that
// connect cores of their own, with the state and pattern helpers they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "core_fixture.h"
#include "zk/accomp/engine/chord_song.h"
#include "zk/accomp/library/pattern_recordsets.h"

namespace zk::accomp::test_support {

using PluginAppTest = test::PluginAppFixture;

// The core's document stream, as a project saves it.
inline std::vector<std::uint8_t> SavedState(CAccompCore& core) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  core.SaveDocument(s, false);
  return b;
}

// The first factory patterns in style and number order.
inline std::vector<RhythmPattern> FactoryPatterns(int count) {
  std::vector<RhythmPattern> out;
  db::Database* styles = StylesDatabase();
  if (!styles) return out;
  CPatternsRecordSet set(*styles);
  set.recordset().setSort("Styles.StyleID, Patterns.Number");
  set.Open();
  for (; !set.IsEOF() && static_cast<int>(out.size()) < count; set.MoveNext()) {
    if (set.patternIdNull) continue;
    RhythmPattern p;
    if (p.LoadFromDb(set.patternId, &set, false)) out.push_back(std::move(p));
  }
  return out;
}

inline RhythmPattern FirstFactoryPattern() {
  auto patterns = FactoryPatterns(1);
  return patterns.empty() ? RhythmPattern{} : std::move(patterns.front());
}

}  // namespace zk::accomp::test_support
