#pragma once
// An application over private folders for a core under test, and a recording performer pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "test_util.h"
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_options.h"
#include "zk/accomp/engine/performer_stand_in.h"
#include "zk/accomp/engine/plain_chart.h"
#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::accomp::test {

inline const std::filesystem::path kShippedData = std::filesystem::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";

// Passes what it is given on to its port, and keeps it.
class RecordingPerformer final : public RhythmPerformer {
 public:
  void OnParamChanged(std::int32_t) override {}
  void OnParamsChanged(std::int32_t) override {}
  void Idle() override {}
  void OnStop() override {}
  void OnStart() override {}
  void OnLoop() override {}
  void OnMidiInput(MidiShortMsg m, std::int32_t) override {
    received.push_back(m);
    if (port_) port_->OutputMessage(m, port_->GetOutputPort());
  }
  void ProcessSlice() override {}
  void Reset() override {}
  void CueToTick(std::int32_t tick) override { cues.push_back(tick); }
  std::vector<MidiShortMsg> received;
  std::vector<std::int32_t> cues;
};

// An application over a copy of the shipped data in a temporary folder; cores of derived fixtures
// made with Options() play with the real performers and keep their warnings in `shown`.
class PluginAppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    lib = tmp.path() / "lib";
    fs::create_directories(lib);
    fs::copy(kShippedData, lib / "SvlCWLite", fs::copy_options::recursive);
    registry = std::make_unique<reg::Registry>(tmp.path() / "registry.reg");
    AppPaths p;
    p.libraryDir = lib;
    p.dataHome = tmp.path() / "data";
    p.registry = registry.get();
    app = std::make_unique<PluginApp>(p);
  }
  CoreOptions Options() {
    CoreOptions o;
    o.messageBox = [this](const std::string& t) { shown.push_back(t); };
    return o;
  }

  TempDir tmp;
  std::filesystem::path lib;
  std::unique_ptr<reg::Registry> registry;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::unique_ptr<PluginApp> app;
  std::vector<std::string> shown;
};

// The same with recording performers in place of the real ones.
class AppFixture : public PluginAppFixture {
 protected:
  CoreOptions Options() {
    CoreOptions o = PluginAppFixture::Options();
    o.performers = [] { return std::make_unique<RecordingPerformer>(); };
    if (plainChart_) o.chartDoc = [] { return std::make_unique<PlainChartDoc>(); };
    return o;
  }
  // Cores made with Options() after this take the plain chart, whose patterns tests place directly.
  void UsePlainChart() { plainChart_ = true; }
  CoreOptions PlainChartOptions() {
    UsePlainChart();
    return Options();
  }

 private:
  bool plainChart_ = false;
};

// A one-bar pattern: one note of the key at tick 0.
inline std::shared_ptr<RhythmPattern> OneBarPattern(int key) {
  auto p = std::make_shared<RhythmPattern>();
  NoteListEntry e;
  e.tick = 0;
  e.event.kind = mfx::MfxNote;
  e.event.data1 = static_cast<std::uint8_t>(key);
  e.event.data2 = 90;
  e.event.duration = 120;
  p->notes.InsertEvent(e);
  p->UpdateLength();
  return p;
}

// A connected core over the plain chart: 8 measures, a one-bar pattern of key 17 at measure 0 and
// one of key 18 at measure 2.
class TwoPatternChartFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
    auto& chart = static_cast<PlainChart&>(core.GetDocument()->Chart());
    std::unique_lock l(chart);
    chart.SetSongLength(8);
    chart.SetPatterns({{OneBarPattern(17), ChartPos(0, 0)}, {OneBarPattern(18), ChartPos(2, 0)}});
  }
  void TearDown() override {
    core.Close();
    AppFixture::TearDown();
  }
  CAccompCore core{PlainChartOptions()};
};

}  // namespace zk::accomp::test
