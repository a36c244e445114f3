#pragma once
// A form view that binds the controls of a page template to the parameters of a set by their ids:
// user edits set parameters, parameter changes refresh controls, switch parameters enable their
// dependants, preset-name parameters get a preset combo with save and delete buttons.
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zk/accomp/core/param_sets.h"
#include "zk/accomp/ui/dialog_template.h"

class QComboBox;

namespace zk::accomp::ui {

class DocumentObserver {
 public:
  explicit DocumentObserver(const CParamSet& set) : set_(set) {}
  virtual ~DocumentObserver() = default;
  virtual void OnAllParamsChanged() = 0;
  virtual void OnParamChanged(std::int32_t id) = 0;
  const CParamSet& Params() const { return set_; }

 private:
  const CParamSet& set_;
};

// How a bound control is read and written.
enum class BindingKind {
  Slider,
  Edit,
  NoteEdit,
  CheckBox,
  RadioGroup,
  Combo,
  EnumCombo,
  PresetCombo,
  SaveButton,
  DeleteButton,
  ListBox
};

struct BoundControl {
  int controlId = 0;
  int paramId = 0;
  BindingKind kind = BindingKind::Edit;
  QWidget* widget = nullptr;
};

class QXParametersView : public QScrollArea {
  Q_OBJECT
 public:
  QXParametersView(const DialogTemplate& t, CParamSet& set, QWidget* parent = nullptr);
  ~QXParametersView() override;

  // Stores the host mode and binds the template (once).
  void Create(int hostMode);
  int HostMode() const { return hostMode_; }

  const std::vector<BoundControl>& Bindings() const { return bindings_; }
  const BoundControl* Binding(int controlId) const;
  QWidget* Control(int id) const;
  QWidget* Form() const { return form_; }
  CParamSet& Params() const { return set_; }

  // A parameter changed (id), or a preset list changed (id -1, the group's tag).
  virtual void OnParamChanged(std::int32_t id, std::int32_t tag);
  void LoadAllControls();
  virtual void StoreAllControls();
  void RefreshControl(QWidget* control);
  void StoreControlValue(QWidget* control, int step);
  void FillPresetCombo(std::int32_t id);
  void RefreshPresetCombo(QComboBox* combo, std::int32_t id);
  // The save and delete preset buttons.
  void OnCommand(int id);

  // Asks a yes/no question under the application's name; replaceable for tests.
  std::function<bool(const QString& text)> confirm;

  // Radio groups of the template: the leader (a radio with the group style) and its members.
  std::vector<QWidget*> RadioGroup(QWidget* control) const;
  int GetRadioGroupIndex(QWidget* control) const;
  void SetRadioGroupIndex(QWidget* control, int n);

  // Text of string 10000 + parameter: the description and the short name.
  static std::string HelpText(const ParamDescriptor& d);

 protected:
  // Hooks for derived pages: make a widget of their own for a control (nullptr: the default one),
  // then see every control once bound.
  virtual QWidget* CreateControl(const ControlTemplate& c, QWidget* parent);
  virtual void OnControlsBound() {}
  virtual void ShowParamHelp(const QString&) {}
  // The help of a control by id: its status prompt, a newline, its tooltip; empty when none. A
  // parameter's two controls share their parameter's help; the preset buttons have their own.
  virtual QString ControlHelp(int id) const;
  virtual void OnPageCommand(int id);
  void SetObserver(DocumentObserver* o) { observer_ = o; }
  DocumentObserver* Observer() const { return observer_; }
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void bindControl(const ControlTemplate& c, QWidget* w);
  void setEnabledByRules(QWidget* w, const ParamDescriptor& d);
  void savePreset(std::int32_t p);
  void deletePreset(std::int32_t p);
  QComboBox* presetCombo(std::int32_t p) const;
  CParamPresetList* presetList(const ParamDescriptor& d) const;

  const DialogTemplate& template_;
  CParamSet& set_;
  QWidget* form_;
  int hostMode_ = 0;
  bool bound_ = false;
  bool refreshing_ = false;
  std::vector<BoundControl> bindings_;
  std::vector<QWidget*> ordered_;  // all controls in template order
  std::vector<std::int32_t> presetIds_;
  DocumentObserver* observer_ = nullptr;
};

}  // namespace zk::accomp::ui
