#pragma once
// The base of the accompaniment's parameter pages: the bound form view plus the plug-in's widgets
// by control id, octave buttons, help contexts, status prompts and the chart's command states.
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zk/accomp/ui/page_core.h"
#include "zk/accomp/ui/parameters_view.h"
#include "zk/accomp/ui/standard_commands.h"

namespace zk::accomp::ui {

class VeloLedButton;
class ColorSwatch;
class QXButton;

// The state a command shows in menus and toolbars.
struct CommandState {
  bool enabled = true;
  bool checked = false;
};

// A chart view that answers command states.
class IChartCommandTarget {
 public:
  virtual ~IChartCommandTarget() = default;
  virtual void UpdateCommandState(int command, CommandState& state) = 0;
};

// The frame as the keyboard bar and the pages reach it (slot order kept).
class IKbdBarHost {
 public:
  virtual ~IKbdBarHost() = default;
  virtual void SetMidiChordInput(std::uint8_t flag) = 0;
  virtual void ShowCurrentVoicing() = 0;
  virtual void SendAuditionCommand(std::int16_t index, std::int16_t state) = 0;
  virtual void PlayAuditionEvent(const std::uint8_t message[3]) = 0;
  // The chord block (40 bytes) travels as a copy.
  virtual void PostSetUserChord(std::int16_t value, const std::array<std::uint8_t, 40>& block) = 0;
  virtual IChartCommandTarget* GetChartView() = 0;
};

// The keyboard bar as the frame feeds it (slot order kept).
class IKbdBarControl {
 public:
  virtual ~IKbdBarControl() = default;
  virtual void SetChordNotes(bool readOnly, const void* chordBlock) = 0;
  virtual void ShowNote(std::uint32_t message) = 0;
  virtual int GetMidiMode() = 0;
  virtual bool IsMidiThru() = 0;
  virtual bool IsBarVisible() = 0;
  virtual bool Create(QWidget* parent, IKbdBarHost* host) = 0;
};

inline constexpr int kChartToggles[5] = {40018, 40019, 40025, 40027, 40028};

class SvlParametersView : public QXParametersView {
  Q_OBJECT
 public:
  SvlParametersView(const DialogTemplate& t, IPageCore& core, QWidget* parent = nullptr);
  ~SvlParametersView() override;

  int PageId() const { return pageId_; }
  IPageCore& Core() const { return core_; }

  void StartLedAnimation();
  void StopLedAnimation();
  bool LedTimerRunning() const { return ledTimer_ != 0; }
  const std::vector<VeloLedButton*>& Leds() const { return leds_; }
  const std::vector<ColorSwatch*>& Swatches() const { return swatches_; }

  // Help for this page (context 0 opens the contents); the application's help is a seam.
  void ShowHelp();
  std::function<void(std::uint32_t context)> openHelp;

  // The state of Undo, Redo, Paste and the chart toggles.
  void UpdateCommandState(int command, CommandState& state);

 protected:
  QWidget* CreateControl(const ControlTemplate& c, QWidget* parent) override;
  void ShowParamHelp(const QString& text) override;
  // The LED buttons' help besides the base's.
  QString ControlHelp(int id) const override;
  void OnPageCommand(int id) override;
  void timerEvent(QTimerEvent* e) override;
  bool event(QEvent* e) override;

 private:
  IKbdBarHost* kbdBarHost() const;

  IPageCore& core_;
  int pageId_;
  std::vector<VeloLedButton*> leds_;
  std::vector<ColorSwatch*> swatches_;
  QXButton* octaveDown_ = nullptr;
  QXButton* octaveUp_ = nullptr;
  int ledTimer_ = 0;
  int ledUsers_ = 0;
};

}  // namespace zk::accomp::ui
