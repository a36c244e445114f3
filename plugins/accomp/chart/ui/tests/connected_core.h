#pragma once
// End-to-end fixture: the plug-in application over a copy of the shipped data in a temporary
// folder, for tests that connect cores of their own; with the state and pattern helpers they share.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "test_util.h"
#include "zk/accomp/chord_song.h"
#include "zk/accomp/pattern_recordsets.h"
#include "zk/ui/messages.h"

namespace zk::accomp::test_support {

class PluginAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = tmp.path() / "lib";
    std::filesystem::create_directories(lib);
    std::filesystem::copy(std::filesystem::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", lib / "SvlCWLite",
                          std::filesystem::copy_options::recursive);
    registry = std::make_unique<reg::Registry>(tmp.path() / "registry.reg");
    AppPaths p;
    p.libraryDir = lib;
    p.dataHome = tmp.path() / "data";
    p.registry = registry.get();
    app = std::make_unique<PluginApp>(p);
    SetCoreMessageBox([](const std::string&) {});
  }
  void TearDown() override { SetCoreMessageBox(nullptr); }

  test::TempDir tmp;
  std::filesystem::path lib;
  std::unique_ptr<reg::Registry> registry;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::unique_ptr<PluginApp> app;
};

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
