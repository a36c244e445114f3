// A minimal plug-in on the frame: a filter that passes events through and a page with a fixed size.
// Its setting is any bytes it is given; it refuses one that starts with kRefused, and refuses to
// connect with the one-byte setting kRefuseConnect.
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

#include "probe.h"
#include "probe_plugin.h"
#include "zk/com/taskmem.h"

namespace zk::testplugin {
namespace {

using namespace com;

// Owns the failing allocator while the task memory code uses it through a plain pointer, so it
// must live as long as it is installed.
std::unique_ptr<FailingTaskAllocator> g_allocator;
// Shared by the whole module: a count set through a filter's or a page's probe is used up by
// whichever page creates its window next.
std::atomic<int> g_windowFailures{0};

// The order matters both ways. The normal allocator is put back before the failing one is
// destroyed, and a new one is installed before the assignment destroys its predecessor. Moving the
// unique_ptr does not move the object, so the installed pointer stays valid.
void failTaskAllocationsImpl(int succeed) {
  if (succeed < 0) {
    setTaskAllocator(nullptr);
    g_allocator.reset();
    return;
  }
  auto a = std::make_unique<FailingTaskAllocator>(succeed);
  setTaskAllocator(a.get());
  g_allocator = std::move(a);
}

class TestFilter final : public frame::probe::WithProbe<frame::FilterBase, ITestProbe, IID_ITestProbe> {
 public:
  TestFilter() : WithProbe(CLSID_TestFilter, CLSID_TestPage) {}

  // Gives up the reference it is handed even when it refuses. Only the exact one-byte setting is
  // refused: 0xC0 alone fails, 0xC0 followed by another byte connects.
  HRESULT Connect(IUnknown* context) override {
    if (context) context->Release();
    return setting_.size() == 1 && setting_[0] == kRefuseConnect ? E_FAIL : S_OK;
  }
  // The setting is the stream's bytes as they come; one starting with kRefused is refused.
  HRESULT Load(IStream* s) override {
    // Collects into a local vector, so a failed or refused load leaves the previous setting
    // untouched.
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[256];
    ULONG done = 0;
    // A full buffer means there may be more; a short read ends the loop. 300 bytes come as 256 and
    // 44, and exactly 256 bytes need a second read that returns 0.
    do {
      if (FAILED(s->Read(buf, sizeof buf, &done))) return E_FAIL;
      bytes.insert(bytes.end(), buf, buf + done);
      // Bounds what an endless stream can make it store; exactly 4096 bytes still pass.
      if (bytes.size() > 4096) return E_FAIL;
    } while (done == sizeof buf);
    if (!bytes.empty() && bytes[0] == kRefused) return E_FAIL;
    setting_ = std::move(bytes);
    return S_OK;
  }
  HRESULT Save(IStream* s, BOOL) override {
    ULONG done = 0;
    // An empty setting leaves the stream untouched, and loading an empty stream gives the empty
    // setting back.
    return setting_.empty() ? S_OK : s->Write(setting_.data(), static_cast<ULONG>(setting_.size()), &done);
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (!size) return E_POINTER;
    *size = setting_.size();
    return S_OK;
  }

  bool bound() override { return page() != nullptr; }
  QWidget* pageWindow() override { return nullptr; }
  void failTaskAllocations(int succeed) override { failTaskAllocationsImpl(succeed); }
  void failWindowCreation(int count) override { g_windowFailures = count; }
  std::int32_t liveObjects() override { return frame::module::liveObjects(); }

 private:
  std::vector<std::uint8_t> setting_;
};

class TestPage final : public frame::probe::WithProbe<frame::PageBase, ITestProbe, IID_ITestProbe> {
 public:
  TestPage() : WithProbe(CLSID_TestFilter) {}

  bool bound() override { return filter() != nullptr; }
  QWidget* pageWindow() override { return window(); }
  void failTaskAllocations(int succeed) override { failTaskAllocationsImpl(succeed); }
  void failWindowCreation(int count) override { g_windowFailures = count; }
  std::int32_t liveObjects() override { return frame::module::liveObjects(); }

 protected:
  // Each pretended failure uses up one of the count, so after a count of 2 the third attempt
  // succeeds.
  QWidget* createWindow(QWidget* parent) override {
    if (g_windowFailures > 0) {
      --g_windowFailures;
      return nullptr;
    }
    auto* w = new QWidget(parent);
    w->setObjectName("TestPage");
    // The label is owned by its parent widget and is deleted with it.
    new QLabel("Test", w);
    w->resize(kPageWidth, kPageHeight);
    return w;
  }
  std::string title() const override { return "Test Filter"; }
  std::filesystem::path helpFile() const override { return frame::moduleDir() / "ZkTestFilter.html"; }
};

}  // namespace
}  // namespace zk::testplugin

const zk::frame::PluginDescriptor& zk::frame::pluginDescriptor() {
  using namespace testplugin;
  // Built on the first call and kept, so the returned reference stays valid. The mayUnload
  // argument is left at its default, null.
  static const PluginDescriptor d = probe::Describe<TestFilter, TestPage>(
      CLSID_TestFilter, CLSID_TestPage, "Zentrik Test Filter", "Zentrik Test Filter Property Page");
  return d;
}
