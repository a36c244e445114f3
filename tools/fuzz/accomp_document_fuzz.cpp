// Document streams from outside (host projects, song files) into a connected core: a stream the
// core refuses leaves what it saves unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_options.h"
#include "zk/ui/messages.h"

namespace {

namespace fs = std::filesystem;

// Answers at once, so no message waits for a user.
struct Quiet : zk::ui::MessageSink {
  zk::ui::Answer show(const zk::ui::Message&) override { return zk::ui::Answer::Ok; }
};

// A core whose warnings go nowhere.
zk::accomp::CoreOptions quietCore() {
  zk::accomp::CoreOptions o;
  o.messageBox = [](const std::string&) {};
  return o;
}

// Member order matters: quiet exists before scoped refers to it, and core, declared last, is
// destroyed before app and registry. The constructor body creates app before it connects the core.
struct Fixture {
  // The process id keeps fuzzers running side by side out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("zk_document_fuzz_" + std::to_string(::getpid()));
  Quiet quiet;
  zk::ui::ScopedMessageSink scoped{quiet};
  std::unique_ptr<zk::reg::Registry> registry;
  std::unique_ptr<zk::accomp::PluginApp> app;
  zk::accomp::CAccompCore core{quietCore()};
  Fixture() {
    fs::create_directories(dir / "lib");
    fs::copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", dir / "lib" / "SvlCWLite", fs::copy_options::recursive);
    registry = std::make_unique<zk::reg::Registry>(dir / "registry.reg");
    zk::accomp::AppPaths p;
    p.libraryDir = dir / "lib";
    p.dataHome = dir / "data";
    p.registry = registry.get();
    app = std::make_unique<zk::accomp::PluginApp>(p);
    if (!core.Connect(nullptr, nullptr)) std::abort();
  }
  ~Fixture() {
    // The core is closed while its app, registry and folder still exist.
    core.Close();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::uint8_t> saved() {
    std::vector<std::uint8_t> b;
    zk::accomp::ByteArrayStream s(b);
    core.SaveDocument(s, false);
    return b;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One core serves the whole run, so an accepted document becomes the starting state of the next
  // input. That is why the reference bytes are taken anew for each call.
  static Fixture f;
  const auto before = f.saved();
  std::vector<std::uint8_t> input(data, data + size);
  zk::accomp::ByteArrayStream s(input);
  // The second save happens only after a refusal; an accepted stream may change anything.
  if (!f.core.LoadDocument(s) && f.saved() != before) std::abort();
  return 0;
}
