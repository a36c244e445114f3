#pragma once
// What the frame's screenshot tools share: a private copy of the built library with its registry
// and application, and the frame inside a host window (the output folder is the shared harness's).
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "zk/accomp/app/app.h"
#include "zk/reg/registry.h"
#include "zk/shots.h"

namespace zk::accomp {
class CAccompFilter;
class CFilterPropertyPage;
namespace ui {
class CChildFrame;
}
}  // namespace zk::accomp

namespace zk::accomp::shots {

using zk::shots::settle;
using zk::shots::ShotTool;

// A copy of the built SvlCWLite library in a private temporary folder (named by prefix and the
// process id), a registry there and the application over them; all removed at the end.
class ShotSandbox {
 public:
  explicit ShotSandbox(const std::string& prefix);
  ~ShotSandbox();
  ShotSandbox(const ShotSandbox&) = delete;
  ShotSandbox& operator=(const ShotSandbox&) = delete;
  PluginApp& app() { return *app_; }

 private:
  zk::shots::ScratchDir tmp_;
  std::unique_ptr<reg::Registry> registry_;
  std::unique_ptr<PluginApp> app_;
};

// The filter connected to a stand-in host's song (480 ticks per quarter) and its property page
// active in a host window "Zentrik Strumvale" of the given size; frame() is the frame the page
// made (null: none). The page and filter are released at the end.
class FrameInHost {
 public:
  FrameInHost(int width, int height);
  ~FrameInHost();
  FrameInHost(const FrameInHost&) = delete;
  FrameInHost& operator=(const FrameInHost&) = delete;
  QWidget& host() { return host_; }
  ui::CChildFrame* frame() const { return frame_; }

 private:
  CAccompFilter* filter_ = nullptr;
  CFilterPropertyPage* page_ = nullptr;
  QWidget host_;
  ui::CChildFrame* frame_ = nullptr;
};

}  // namespace zk::accomp::shots
