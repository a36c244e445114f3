/*
 * Gives page tests what a view asks of its surroundings, with no plugin running. FixtureCore owns
 * a parameter set, a guitar model and display slots, hands them out through IPageCore, and records
 * real-time input and status prompts in vectors that a test reads back. A test that wants
 * parameter changes to reach its view assigns FixtureSet::changed after construction.
 * WidgetTestTemplate supplies a dialog layout for the custom widgets.
 */
#pragma once
// A core for page tests: the shipped parameters, display slots, a simple guitar model and a log
// of real-time input.
#include <array>
#include <vector>

#include "zk/accomp/ui/page_core.h"
#include "zk/accomp/ui/dialog_template.h"

namespace zk::accomp::ui::test {

class FixtureSet final : public CParamSet {
 public:
  FixtureSet() : CParamSet(CParamRegistry::Instance(), nullptr) { ResetAll(); }
  std::function<void(std::int32_t)> changed;

 protected:
  void OnParamChanged(std::int32_t id) override {
    // The callback is empty during the constructor's ResetAll and after a test clears it, and
    // calling an empty std::function would throw.
    if (changed) changed(id);
  }
};

class FixtureGuitar final : public IGuitarCurves {
 public:
  int StrumTime(int velocity, int notes, StrumOption option) const override {
    return velocity / 4 + notes + static_cast<int>(option) * 3;
  }
  int VoiceVelocity(int voice, int, int velocity, bool up, int kind) const override {
    // With velocity 100, voice 2 and kind 1, up gives 100 + 12 - 4 = 108 and down gives 100 - 12 -
    // 4 = 84.
    return velocity - voice * 6 * (up ? -1 : 1) - kind * 4;
  }
  int RightHandFirstKey() const override { return 60; }
  // Counted from the top, a value of 12 is key 84; otherwise the value is the key.
  int ZoneValueToKey(int value, bool fromTop) const override { return fromTop ? 96 - value : value; }
  int StringZoneHighKey() const override { return 84; }
};

class FixtureCore final : public IPageCore {
 public:
  FixtureSet set;
  FixtureGuitar guitar;
  DisplaySlots displays;
  std::vector<std::array<int, 3>> input;
  std::vector<QString> prompts;

  CParamSet& Params() override { return set; }
  const IGuitarCurves* Guitar() const override { return &guitar; }
  DisplaySlots* Displays() override { return &displays; }
  void RealTimeInput(std::uint8_t s, std::uint8_t d1, std::uint8_t d2) override { input.push_back({s, d1, d2}); }
  void ShowStatusPrompt(const QString& t) override { prompts.push_back(t); }
};

// A page that places the widgets no product page carries.
inline DialogTemplate WidgetTestTemplate() {
  DialogTemplate t{990, 330, 120, {}};
  // The strum graph comes first: the view observes through its last widget, the key-zone view.
  t.controls.push_back({9001, ControlClass::Custom, 160, 48, 160, 70, {}, 0, {}});
  t.controls.push_back({kNoId, ControlClass::Static, 4, 4, 60, 8, "Keyboard", 0, {}});
  t.controls.push_back({9004, ControlClass::Button, 4, 14, 12, 12, "3", kStyleTabStop, {}});
  t.controls.push_back({9003, ControlClass::Custom, 18, 14, 250, 30, {}, 0, {}});
  t.controls.push_back({9005, ControlClass::Button, 270, 14, 12, 12, "4", kStyleTabStop, {}});
  for (int i = 0; i < 7; ++i) t.controls.push_back({4100 + i, ControlClass::Static, 4 + i * 20, 50, 16, 8, {}, 0, {}});
  t.controls.push_back({4002, ControlClass::Button, 4, 64, 8, 40, {}, 0, {}});
  t.controls.push_back({4004, ControlClass::Button, 14, 64, 8, 40, {}, 0, {}});
  return t;
}

}  // namespace zk::accomp::ui::test
