#pragma once
// Filter tests: a fresh registry and data folder per test, the stand-in host's services, and
// patterns built in code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zk/com/unknown.h"
#include "zk/cyclet/cyclet.h"
#include "zk/files.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/services.h"
#include "zk/shared/host_integration.h"

namespace zk::cyclet::test {

class CycletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = privateTempDir() / ("cyclet-test-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("ZENTRIK_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    shared::ResetHostIntegration();
  }
  void TearDown() override {
    shared::ResetHostIntegration();
    ::unsetenv("ZENTRIK_REGISTRY");
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A new filter connected to a context of the maps (4/4 at `tpq` unless changed).
  com::ComPtr<CCyclet> connected(std::shared_ptr<const mfxhost::SongMaps> maps, mfxhost::ServiceSet services = {}) {
    auto f = com::ComPtr<CCyclet>::attach(new CCyclet);
    f->Connect(mfxhost::HostContext::create(std::move(maps), services));
    return f;
  }
  static std::shared_ptr<const mfxhost::SongMaps> maps(int tpq) { return std::make_shared<mfxhost::SongMaps>(tpq); }

  std::filesystem::path dir_;
};

// A new counted reference to a filter the test holds (what a page's source answers).
inline com::ComPtr<CCyclet> counted(CCyclet* f) {
  f->AddRef();
  return com::ComPtr<CCyclet>::attach(f);
}

inline shared::TrackEvent patternNote(std::int32_t tick, std::uint8_t key, std::int32_t duration, std::uint8_t ch = 9) {
  shared::TrackEvent e;
  e.tick = tick;
  e.event.time = tick;
  e.event.kind = mfx::MfxNote;
  e.event.channel = ch;
  e.event.data1 = key;
  e.event.data2 = 100;
  e.event.duration = duration;
  return e;
}

inline shared::TrackEvent patternController(std::int32_t tick, std::uint8_t controller, std::uint8_t value) {
  shared::TrackEvent e;
  e.tick = tick;
  e.event.time = tick;
  e.event.kind = mfx::MfxController;
  e.event.channel = 9;
  e.event.data1 = controller;
  e.event.data2 = value;
  return e;
}

// A pattern at 240 per quarter of `length` ticks holding the events.
inline PatternPtr makePattern(std::int32_t length, std::initializer_list<shared::TrackEvent> events) {
  auto p = std::make_shared<CMidiTrack>();
  p->ppq = 240;
  for (const auto& e : events) p->InsertEvent(e);
  p->length = length;
  return p;
}

// Every event a filter produces for from..thru in slices of `step` ticks.
inline std::vector<mfx::MfxEvent> run(CCyclet& f, std::int32_t from, std::int32_t thru, std::int32_t step) {
  std::vector<mfx::MfxEvent> all;
  for (std::int32_t a = from; a <= thru; a += step) {
    mfxhost::EventQueue in, out;
    f.ProcessEvents(a, std::min(a + step - 1, thru), &in, &out);
    all.insert(all.end(), out.events().begin(), out.events().end());
  }
  return all;
}

}  // namespace zk::cyclet::test
