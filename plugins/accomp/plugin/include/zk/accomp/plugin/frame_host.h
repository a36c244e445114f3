#pragma once
// The plug-in's frame window: the core as the frame and its pages see it, and the frame slot
// through which the core's other threads reach the frame.
#include <QPointer>
#include <memory>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/ui/frame_core.h"
#include "zk/com/unknown.h"

class QMainWindow;

namespace zk::accomp {

class CAccompFilter;
class DnDSource;

class FrameHost final : public ui::IFrameCore, public ui::IPageCore {
 public:
  // Keeps the filter that owns the core (null for a core of its own) counted for as long as the
  // host lives, which is past its frame: a filter the host application releases while the frame
  // still shows stays alive until then.
  FrameHost(CAccompCore& core, CAccompFilter* filter);
  ~FrameHost() override;

  // IPageCore
  CParamSet& Params() override;
  // The core's guitar parameters; null before the core is connected.
  const ui::IGuitarCurves* Guitar() const override;
  ui::DisplaySlots* Displays() override { return &displays_; }
  void RealTimeInput(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
  void ShowStatusPrompt(const QString& text) override;

  // IFrameCore
  ui::IPageCore& PageCore() override { return *this; }
  std::int32_t GetParam(std::int32_t id) override;
  void SetParamValue(std::int32_t id, std::int32_t value) override;
  bool RealTimeMode() override;
  void SetRealTimeMode(bool on) override;
  int HostMode() override;
  bool ImportChart(const std::filesystem::path& path) override;
  bool ExportChart(const std::filesystem::path& path) override;
  bool LoadSong(const std::filesystem::path& path, std::string& why) override;
  bool SaveSong(const std::filesystem::path& path) override;
  std::optional<std::vector<std::uint8_t>> RenderSongToSmf() override;
  void ClearChartDocument() override;
  void LoadUserDefaults(bool save) override;
  bool SaveUserDefaults() override;
  void ResetToFactoryDefaults() override;
  bool SaveFactoryDefaults() override;
  bool SaveSessionFiles() override;
  std::int16_t ParametersHeight() override;
  std::int16_t ChartHeight() override;
  void StoreSplitterRows(std::int16_t chart, std::int16_t parameters) override;
  std::int32_t CurrentPageId() override;
  void SetCurrentPageId(std::int32_t id) override;
  int PageCount() override;
  QString PageName(int index) override;
  std::int32_t PageDialogId(int index) override;
  QWidget* CreatePage(std::int32_t dialogId, QWidget* parent) override;
  ui::IChartPane* CreateChartPane(QWidget* parent) override;
  std::vector<ui::IFrameBar*> CreateBars(QMainWindow* frame) override;
  void SetMidiChordInput(bool on) override;
  void ShowCurrentVoicing() override;
  void SendAuditionCommand(std::int16_t index, std::int16_t state) override;
  int OutputChannel() override;
  void OutputMidiMessage(std::uint32_t message) override;
  void MirrorKeyboardBar(bool midiThru, int midiMode, bool visible) override;
  void ShowStatusPrompt(QWidget* window, const QString& text, bool force) override;
  reg::Profile& Profile() override;
  std::filesystem::path ModuleFolder() override;
  void WinHelp(std::uint32_t data, std::uint32_t command) override;
  std::vector<std::uint8_t> IntroSound() override;
  std::filesystem::path DragFilePath() override;
  void AttachFrame(ui::CChildFrame* frame) override;
  void ShowDragSource(const std::filesystem::path& file) override;
  // The frame's drag source window; null before the frame is attached and after it is gone.
  DnDSource* DragSource() const;

 private:
  com::ComPtr<CAccompFilter> filter_;  // first, so that it goes last
  CAccompCore& core_;
  ParameterPageProvider pages_;
  ui::DisplaySlots displays_;
  ui::CChildFrame* frame_ = nullptr;
  QPointer<DnDSource> dragSource_;
  class Curves;
  std::unique_ptr<Curves> curves_;
  GuitarParameters fallback_{CParamRegistry::Instance(), nullptr, nullptr};
};

// The frame window of a core inside a host window (null when it could not be created).
QWidget* CreateAccompFrame(QWidget* parent, CAccompCore* core, bool inDialog);

}  // namespace zk::accomp
