#pragma once
// What the frame's screenshot tools share: the output folder and exit code, a private copy of the
// built library with its registry and application, and the frame inside a host window.
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "zk/accomp/app/app.h"
#include "zk/reg/registry.h"

namespace zk::accomp {
class CAccompFilter;
class CFilterPropertyPage;
namespace ui {
class CChildFrame;
}
}  // namespace zk::accomp

namespace zk::accomp::shots {

// Lets queued events run (layouts, repaints).
void Settle();

// The command line "TOOL OUTPUT_FOLDER": the folder is made; without it the usage is printed and
// ok() is false. Audio stays off.
class ShotTool {
 public:
  ShotTool(int argc, char** argv, const char* usage);
  bool ok() const { return ok_; }
  // Writes NAME.png into the folder; a failure sets the exit code.
  void Save(const QPixmap& picture, const QString& name);
  // Prints the message; the exit code becomes 1.
  void Fail(const char* message);
  int rc() const { return rc_; }

 private:
  QDir dir_;
  bool ok_ = false;
  int rc_ = 0;
};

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
  std::filesystem::path tmp_;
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
