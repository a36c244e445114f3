#pragma once
// A host integration provider for tests: the test program exports the entry a host exports, and
// the provider answers from a table of filters. Its calls can take a mutex of the "host" (as
// mfxhost does with its session lock) to show that plug-in code never deadlocks against it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zk/mfx/host_integration.h"
#include "zk/mfx/mfx.h"

namespace zk::shared::fakehost {

class FakeHostProvider final : public mfx::IHostIntegration {
 public:
  int versionNumber = 2;
  std::recursive_mutex hostMutex;  // taken by trackOf, like a host's own lock
  std::map<mfx::IMfxEventFilter*, mfx::HostTrackInfo> tracks;
  std::vector<std::uint32_t> posted;
  std::vector<std::int32_t> located;
  std::vector<std::string> journal;  // posts and moves in their order: "post 98333", "locate 480"
  std::vector<std::pair<mfx::IMfxEventFilter*, std::uint32_t>> sent;
  std::vector<std::string> opened;
  std::string position = "1:1:0";
  int trackQueries = 0;
  QWidget* window = reinterpret_cast<QWidget*>(this);  // only compared, never used

  int version() const override { return versionNumber; }
  QWidget* mainWindow() override { return window; }
  void postCommand(std::uint32_t c) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    posted.push_back(c);
    journal.push_back("post " + std::to_string(c));
  }
  void sendCommand(std::uint32_t c) override { postCommand(c); }
  bool positionText(std::string& t) override {
    t = position;
    return true;
  }
  bool transportText(std::string& t) override { return positionText(t); }
  void setStatusText(const std::string&) override {}
  std::int32_t nowTime() override { return 0; }
  bool trackOf(mfx::IMfxEventFilter* f, mfx::HostTrackInfo& info) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    ++trackQueries;
    auto it = tracks.find(f);
    if (it == tracks.end()) return false;
    info = it->second;
    return true;
  }
  bool sendShortMessage(mfx::IMfxEventFilter* f, std::uint32_t m) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    sent.emplace_back(f, m);
    return true;
  }
  void locate(std::int32_t tick) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    located.push_back(tick);
    journal.push_back("locate " + std::to_string(tick));
  }
  void openDocument(const std::string& path) override {
    std::lock_guard<std::recursive_mutex> l(hostMutex);
    opened.push_back(path);
  }
};

// The provider the exported entry answers (null: none).
inline mfx::IHostIntegration* g_fakeProvider = nullptr;

}  // namespace zk::shared::fakehost

extern "C" __attribute__((visibility("default"))) zk::mfx::IHostIntegration* ZkMfxHostIntegration() {
  return zk::shared::fakehost::g_fakeProvider;
}
