/*
 * Sets up and takes down what a screenshot needs: first the application over a private library
 * copy, then a connected filter whose active page supplies the frame. The tools create the sandbox
 * before the host window, so the page and filter go before the application.
 */
#include "frame_shot.h"

#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/mfxhost/services.h"

namespace zk::accomp::shots {

namespace fs = std::filesystem;

ShotSandbox::ShotSandbox(const std::string& prefix) : tmp_(prefix) {
  fs::create_directories(tmp_ / "lib");
  tmp_.copy(fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite", "lib/SvlCWLite");
  registry_ = std::make_unique<reg::Registry>(tmp_ / "registry.reg");
  AppPaths paths;
  paths.libraryDir = tmp_ / "lib";
  paths.dataHome = tmp_ / "data";
  paths.registry = registry_.get();
  app_ = std::make_unique<PluginApp>(paths);
}

ShotSandbox::~ShotSandbox() {
  // The application holds a raw pointer to the registry, so it must go first.
  app_.reset();
  registry_.reset();
}

FrameInHost::FrameInHost(int width, int height) : filter_(new CAccompFilter), page_(new CFilterPropertyPage) {
  filter_->Connect(mfxhost::HostContext::create(std::make_shared<mfxhost::SongMaps>(480)));
  com::IUnknown* objects[] = {filter_->unknown()};
  page_->SetObjects(1, objects);
  host_.setWindowTitle("Zentrik Strumvale");
  host_.resize(width, height);
  auto* pageParent = new QWidget(&host_);
  host_.show();
  com::RECT r{0, 0, width, height};
  page_->Activate(pageParent, &r, 0);
  settle();
  // Stays null when activation recorded no frame, which callers must check.
  if (!FrameRecords().empty()) frame_ = qobject_cast<ui::CChildFrame*>(FrameRecords().back().frame.data());
}

FrameInHost::~FrameInHost() {
  // The host window is a member and outlives this body, so the page's parent still exists here.
  page_->Deactivate();
  page_->Release();
  filter_->Disconnect();
  filter_->Release();
}

}  // namespace zk::accomp::shots
