/*
 * Builds a page of controls from a dialog template and keeps them in step with a CParamSet. Create
 * must run once after construction; it builds the form, binds controls to parameters by their ids
 * and loads the values. User input then goes through StoreControlValue into the set, and
 * OnParamChanged brings changes back through RefreshControl. The refreshing_ flag is shared by
 * both directions, so that a value being shown is not taken for input and stored again. Preset
 * combos follow their own path, because their contents depend on a preset list as well as on the
 * set.
 */
#include "zk/accomp/ui/parameters_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QValidator>
#include <algorithm>

#include "zk/accomp/core/texts.h"
#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/page_rules.h"
#include "zk/ui/messages.h"

namespace zk::accomp::ui {

namespace {

// What the user types into a preset name stays within 255 characters; names set by the program
// (a longer one read from a file) are shown whole.
class PresetNameValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The size counts UTF-16 units, so a character outside the basic plane uses up two of the 255.
  State validate(QString& input, int&) const override { return input.size() > 255 ? Invalid : Acceptable; }
};

}  // namespace

// The form stays empty here. Controls come from the virtual CreateControl, and a call from this
// constructor would not reach a derived page's override, so building waits for Create.
QXParametersView::QXParametersView(const DialogTemplate& t, CParamSet& set, QWidget* parent)
    : QScrollArea(parent), template_(t), set_(set), form_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setWidget(form_);
  // A replaceable function: savePreset and deletePreset ask through it, so another way of asking
  // can be put in without touching them.
  confirm = [](const QString& text) { return zk::ui::question(kAppName, text.toStdString()) == zk::ui::Answer::Yes; };
}

QXParametersView::~QXParametersView() = default;

QWidget* QXParametersView::CreateControl(const ControlTemplate&, QWidget*) { return nullptr; }

// A second call does nothing, which keeps signals from being connected twice. The order matters:
// the form is built, its children are listed, then controls are bound, then preset combos are
// filled, and the values are loaded last.
void QXParametersView::Create(int hostMode) {
  if (bound_) return;
  bound_ = true;
  // The low byte alone is kept, so 0x102 becomes mode 2.
  hostMode_ = hostMode & 0xFF;
  BuildDialog(template_, form_, [this](const ControlTemplate& c, QWidget* parent) { return CreateControl(c, parent); });
  form_->setMinimumSize(form_->size());
  // RadioGroup finds neighbours by their place in this list, and bindControl calls RadioGroup, so
  // the list has to be complete before the binding loop. Children are listed in the order they
  // were created.
  for (QObject* o : form_->children())
    if (auto* w = qobject_cast<QWidget*>(o)) ordered_.push_back(w);
  for (const auto& c : template_.controls)
    if (c.id != kNoId)
      if (QWidget* w = FindControl(form_, c.id)) bindControl(c, w);
  // bindControl collects presetIds_, so the combos can be filled only after the whole template has
  // been bound.
  for (std::int32_t p : presetIds_) FillPresetCombo(p);
  OnControlsBound();
  LoadAllControls();
}

// Gives null for a control without a binding, such as a command button or a radio button that does
// not lead its group. Callers take that as nothing to do.
const BoundControl* QXParametersView::Binding(int controlId) const {
  for (const auto& b : bindings_)
    if (b.controlId == controlId) return &b;
  return nullptr;
}

QWidget* QXParametersView::Control(int id) const { return FindControl(form_, id); }

std::string QXParametersView::HelpText(const ParamDescriptor& d) { return d.help ? d.help : ""; }

// Sorts a control by the role of its id, then by its widget class, connects the signal that means
// user input and records the binding. Command buttons are connected but get no binding, as they
// hold no value.
void QXParametersView::bindControl(const ControlTemplate& c, QWidget* w) {
  const int id = c.id;
  const ControlRole role = RoleOfControl(id);
  if (role == ControlRole::Command) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
      connect(b, &QAbstractButton::clicked, this, [this, id] { OnPageCommand(id); });
    return;
  }
  const int p = ParamOfControl(id);
  if (p < 0) return;
  const ParamDescriptor* d = set_.GetDescriptor(p);
  if (!d) return;  // a control for a parameter the registry lacks is left alone

  if (role == ControlRole::SavePreset || role == ControlRole::DeletePreset) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // The preset buttons are flat pictures of their letter.
      if (auto* pb = qobject_cast<QPushButton*>(w)) pb->setFlat(true);
      bindings_.push_back(
          {id, p, role == ControlRole::SavePreset ? BindingKind::SaveButton : BindingKind::DeleteButton, w});
      connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
      // Help texts have two parts split by a newline: the first goes to ShowParamHelp, the rest is
      // the tooltip. "Long text\nSave preset" gives the tooltip "Save preset".
      b->setToolTip(ControlHelp(id).section(QLatin1Char('\n'), 1));
      b->installEventFilter(this);
    }
    return;
  }

  BindingKind kind;
  if (auto* s = qobject_cast<QSlider*>(w)) {
    kind = BindingKind::Slider;
    const auto steps = TrackbarStepsFor(d->min, d->max);
    s->setRange(d->min, d->max);
    s->setTickInterval(steps.tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setPageStep(steps.page);
    s->setSingleStep(steps.line);
    // valueChanged also fires when the program moves the slider, hence the check. The clicked and
    // activated signals used for other controls report user actions alone and need none.
    connect(s, &QSlider::valueChanged, this, [this, w] {
      if (!refreshing_) StoreControlValue(w, 0);
    });
  } else if (auto* e = qobject_cast<QXArrowEdit*>(w)) {
    kind = IsNoteNameParam(*d) ? BindingKind::NoteEdit : BindingKind::Edit;
    // An arrow step is handed on with the text as it stands, so StoreControlValue first reads what
    // was typed and then adds the step to it.
    connect(e, &QXArrowEdit::arrowStep, this, [this, w](int step) { StoreControlValue(w, step); });
    connect(e, &QXArrowEdit::focusLost, this, [this, w] { StoreControlValue(w, 0); });
  } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
    kind = BindingKind::CheckBox;
    connect(cb, &QCheckBox::clicked, this, [this, w] { StoreControlValue(w, 0); });
  } else if (qobject_cast<QRadioButton*>(w)) {
    // A group shares one parameter, so it gets one binding, kept under the leader's id.
    if (!(c.style & kStyleGroup)) return;  // members are read through their leader
    kind = BindingKind::RadioGroup;
    for (QWidget* m : RadioGroup(w))
      connect(static_cast<QRadioButton*>(m), &QRadioButton::clicked, this, [this, w, m] {
        // An auto radio: the clicked one on, the others of the group off.
        const auto group = RadioGroup(w);
        SetRadioGroupIndex(w, static_cast<int>(std::find(group.begin(), group.end(), m) - group.begin()));
        StoreControlValue(w, 0);
      });
  } else if (auto* ec = qobject_cast<QXEnumComboBox*>(w)) {
    kind = BindingKind::EnumCombo;
    connect(ec, &QComboBox::activated, this, [this, w] { StoreControlValue(w, 0); });
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    kind = d->kind == kParamText ? BindingKind::PresetCombo : BindingKind::Combo;
    // presetCombo looks a parameter's combo up under the first control id, so a second combo for
    // the same parameter is not entered again.
    if (kind == BindingKind::PresetCombo && role == ControlRole::FirstControl) presetIds_.push_back(p);
    connect(combo, &QComboBox::activated, this, [this, w] { StoreControlValue(w, 0); });
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    kind = BindingKind::ListBox;
    connect(list, &QListWidget::currentRowChanged, this, [this, w] {
      if (!refreshing_) StoreControlValue(w, 0);
    });
  } else {
    return;  // a class the view does not know: neither wrapped nor read
  }
  bindings_.push_back({id, p, kind, w});
  const std::string help = HelpText(*d);
  const auto nl = help.find('\n');
  w->setToolTip(QString::fromStdString(nl == std::string::npos ? std::string() : help.substr(nl + 1)));
  w->installEventFilter(this);
}

// Maps a control id to its two-part help text. The second control of a parameter shares the first
// one's help: 12005 becomes 10005, which is parameter 5. Ids outside the known ranges give an
// empty string.
QString QXParametersView::ControlHelp(int id) const {
  if (id >= 14000 && id <= 15999)
    return QStringLiteral("Save the current values under the preset name typed in the box\nSave preset");
  if (id >= 16000 && id <= 17999) return QStringLiteral("Delete the preset named in the box\nDelete preset");
  if (id >= 12000 && id <= 13999) id -= 2000;
  if (id < 10000 || id > 11999) return {};
  const auto* d = set_.GetDescriptor(id - 10000);
  return d ? QString::fromStdString(HelpText(*d)) : QString();
}

// Watches for the tooltip event to show the long help as well. The event is passed on, so the
// tooltip itself still appears.
bool QXParametersView::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      const QString help = ControlHelp(ControlIdOf(w));
      if (!help.isEmpty()) ShowParamHelp(help.section(QLatin1Char('\n'), 0, 0));
    }
  }
  return QScrollArea::eventFilter(watched, e);
}

// The observer is told first, so a graph on the page has taken in the whole set before the single
// controls are refreshed.
void QXParametersView::LoadAllControls() {
  if (observer_) observer_->OnAllParamsChanged();
  for (const auto& b : bindings_)
    if (IsBoundControl(b.controlId)) RefreshControl(b.widget);
}

// Takes in what the controls show now, including text in an edit box that has not lost the focus
// yet. StoreControlValue skips the disabled ones.
void QXParametersView::StoreAllControls() {
  for (const auto& b : bindings_) StoreControlValue(b.widget, 0);
}

// Walks back from the given button to the nearest one with the group style, then forward to the
// next leader or the first widget that is no radio button. With label, R1 (leader), R2, R3, R4
// (leader), asking for R3 gives R1, R2, R3. The result is empty for other widgets and for a run
// without a leader.
std::vector<QWidget*> QXParametersView::RadioGroup(QWidget* control) const {
  std::vector<QWidget*> group;
  auto it = std::find(ordered_.begin(), ordered_.end(), control);
  if (it == ordered_.end()) return group;
  // Back to the leader.
  while (true) {
    auto* r = qobject_cast<QRadioButton*>(*it);
    if (!r) return group;
    if (r->property("zkStyle").toUInt() & kStyleGroup) break;
    if (it == ordered_.begin()) return group;
    --it;
  }
  group.push_back(*it);
  for (++it; it != ordered_.end(); ++it) {
    auto* r = qobject_cast<QRadioButton*>(*it);
    if (!r || (r->property("zkStyle").toUInt() & kStyleGroup)) break;
    group.push_back(r);
  }
  return group;
}

int QXParametersView::GetRadioGroupIndex(QWidget* control) const {
  const auto group = RadioGroup(control);
  for (std::size_t i = 0; i < group.size(); ++i)
    if (static_cast<QRadioButton*>(group[i])->isChecked()) return static_cast<int>(i);
  return -1;
}

// Signals are blocked because this shows a state and is not a choice by the user. An n outside the
// group matches no button.
void QXParametersView::SetRadioGroupIndex(QWidget* control, int n) {
  const auto group = RadioGroup(control);
  for (std::size_t i = 0; i < group.size(); ++i) {
    QSignalBlocker block(group[i]);
    static_cast<QRadioButton*>(group[i])->setChecked(static_cast<int>(i) == n);
  }
}

// Reads a control, adds the arrow step, writes the sum to the set and shows what the set then
// holds. Returns early while a refresh is running, for unbound or disabled controls and for
// contents that give no number.
void QXParametersView::StoreControlValue(QWidget* control, int step) {
  if (!control || refreshing_) return;
  const int id = ControlIdOf(control);
  if (!IsBoundControl(id)) return;
  const BoundControl* b = Binding(id);
  if (!b) return;
  // A disabled control (switch or host rule) never stores.
  if (!control->isEnabled()) return;
  const int p = b->paramId;
  const ParamDescriptor* d = set_.GetDescriptor(p);
  if (!d) return;
  // Keeps the low 16 bits as a signed number, so 65535 counts as a step of -1.
  step = static_cast<std::int16_t>(step);

  if (d->IsString()) {
    auto* combo = qobject_cast<QComboBox*>(control);
    // Without a chosen list entry nothing is stored, so a name merely typed into the box does not
    // reach the set from here.
    if (!combo || combo->currentIndex() < 0) return;
    set_.SetText(p, combo->itemText(combo->currentIndex()).toStdString(), true);
    RefreshPresetCombo(combo, p);
    return;
  }

  std::int32_t v = 0;
  switch (b->kind) {
    case BindingKind::Slider: v = static_cast<QSlider*>(control)->value(); break;
    case BindingKind::Edit: {
      auto* e = static_cast<QLineEdit*>(control);
      const EditNumber n = ParseEditNumber(e->text().toStdString());
      // Text that the parser marks as not to be stored leaves both the box and the parameter as
      // they are.
      if (!n.store) return;
      if (n.rewrite) e->setText(QStringLiteral("0"));
      v = n.value;
      break;
    }
    case BindingKind::NoteEdit: {
      const std::string text = static_cast<QLineEdit*>(control)->text().toStdString();
      // A lone minus may be the start of a negative octave or number, so it is left for the user
      // to finish.
      if (text == "-") return;
      v = ParseNoteName(text, d->min, set_.GetValue(p));
      step = NoteNameStep(step);
      break;
    }
    case BindingKind::CheckBox: v = static_cast<QCheckBox*>(control)->isChecked() ? 1 : 0; break;
    case BindingKind::RadioGroup: {
      const int index = GetRadioGroupIndex(control);
      if (index < 0) return;
      // Positions count from the parameter's minimum: with a minimum of 1, the third button has
      // index 2 and stores 3. Combos and list boxes below follow the same rule.
      v = d->min + index;
      break;
    }
    case BindingKind::EnumCombo: {
      auto* c = static_cast<QXEnumComboBox*>(control);
      if (c->currentIndex() < 0) return;
      // The value comes from the item's data, so the entries may stand in any order and need not
      // be consecutive.
      v = c->SelectedData();
      break;
    }
    case BindingKind::Combo: {
      const int index = static_cast<QComboBox*>(control)->currentIndex();
      if (index < 0) return;
      v = d->min + index;
      break;
    }
    case BindingKind::ListBox: {
      const int row = static_cast<QListWidget*>(control)->currentRow();
      if (row < 0) return;
      v = d->min + row;
      break;
    }
    default: return;
  }
  set_.SetValue(p, AddStep(v, step), true);
  // The set may have clamped the value, or kept it: show what it holds.
  RefreshControl(control);
}

void QXParametersView::setEnabledByRules(QWidget* w, const ParamDescriptor& d) {
  const auto value = [this](std::int32_t id) { return set_.GetValue(id); };
  const bool on = ControlEnabled(set_.Registry(), d.id, value, hostMode_);
  w->setEnabled(on);
}

// Shows the set's value in one control and then applies the enabling rules. Each case compares
// before it writes, or writes under the refreshing_ guard, so that nothing shown here is stored
// back.
void QXParametersView::RefreshControl(QWidget* control) {
  if (!control) return;
  const BoundControl* b = Binding(ControlIdOf(control));
  if (!b) return;
  const ParamDescriptor* d = set_.GetDescriptor(b->paramId);
  if (!d) return;
  // The earlier state is put back at the end instead of plain false, so a refresh nested in
  // another one does not lift the outer guard.
  const bool wasRefreshing = refreshing_;
  refreshing_ = true;
  if (d->IsString()) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) RefreshPresetCombo(combo, b->paramId);
  } else {
    const std::int32_t v = set_.GetValue(b->paramId);
    switch (b->kind) {
      case BindingKind::EnumCombo: {
        auto* c = static_cast<QXEnumComboBox*>(control);
        if (c->SelectedData() != v || c->currentIndex() < 0) c->SelectData(v);
        break;
      }
      case BindingKind::Combo: {
        auto* c = static_cast<QComboBox*>(control);
        // Worked out in 64 bits, since a value of 2147483647 with a minimum of -1 would overflow
        // 32. A value without an entry gives -1, which clears the selection.
        const std::int64_t index = std::int64_t(v) - d->min;
        const int want = index >= 0 && index < c->count() ? static_cast<int>(index) : -1;
        if (c->currentIndex() != want) c->setCurrentIndex(want);
        break;
      }
      case BindingKind::ListBox: {
        auto* l = static_cast<QListWidget*>(control);
        const std::int64_t index = std::int64_t(v) - d->min;
        l->setCurrentRow(index >= 0 && index < l->count() ? static_cast<int>(index) : -1);
        break;
      }
      case BindingKind::RadioGroup:
        // The clamp in the call below fits the difference into an int: any value under the minimum
        // becomes -1, and a very large one becomes an index far beyond the buttons.
        if (std::int64_t(v) - d->min != GetRadioGroupIndex(control))
          SetRadioGroupIndex(control,
                             static_cast<int>(std::clamp<std::int64_t>(std::int64_t(v) - d->min, -1, 1 << 20)));
        break;
      case BindingKind::CheckBox: {
        auto* c = static_cast<QCheckBox*>(control);
        if (c->isChecked() != (v != 0)) c->setChecked(v != 0);
        break;
      }
      case BindingKind::Edit:
      case BindingKind::NoteEdit: {
        auto* e = static_cast<QLineEdit*>(control);
        const QString text =
            b->kind == BindingKind::NoteEdit ? QString::fromStdString(FormatNoteName(v)) : QString::number(v);
        // setText moves the cursor to the end, so equal text is left alone and the user's place in
        // the box survives.
        if (e->text() != text) e->setText(text);
        break;
      }
      case BindingKind::Slider: {
        auto* s = static_cast<QSlider*>(control);
        // The slider limits the number to its own range. Because refreshing_ is set, that limited
        // number does not overwrite the parameter.
        if (s->value() != v) s->setValue(v);
        break;
      }
      default: break;
    }
  }
  setEnabledByRules(control, *d);
  // Only the leader is bound and judged by the rules, so its state is copied to the other buttons
  // of the group.
  if (b->kind == BindingKind::RadioGroup)
    for (QWidget* m : RadioGroup(control)) m->setEnabled(control->isEnabled());
  refreshing_ = wasRefreshing;
}

// Handles two kinds of notice. With an id, that parameter's controls and those depending on it as
// a switch are refreshed. With id -1 and a tag, the preset list behind the tag has changed and its
// combo is filled again. If both are -1 nothing happens.
void QXParametersView::OnParamChanged(std::int32_t id, std::int32_t tag) {
  if (id != -1) {
    if (observer_) observer_->OnParamChanged(id);
    RefreshControl(Control(id + 10000));
    RefreshControl(Control(id + 12000));
    for (std::int32_t dep : SwitchDependants(set_.Registry(), id)) {
      RefreshControl(Control(dep + 10000));
      RefreshControl(Control(dep + 12000));
    }
    // Any parameter may belong to a preset, so each change can alter whether the current values
    // still match the chosen one.
    for (std::int32_t p : presetIds_) RefreshPresetCombo(presetCombo(p), p);
    return;
  }
  if (tag == -1) return;
  const std::int32_t p = set_.Registry().IdFromTag(tag);
  if (p >= 0 && presetCombo(p)) FillPresetCombo(p);
}

QComboBox* QXParametersView::presetCombo(std::int32_t p) const { return qobject_cast<QComboBox*>(Control(10000 + p)); }

CParamPresetList* QXParametersView::presetList(const ParamDescriptor& d) const {
  return set_.Presets() ? set_.Presets()->FindList(d.tag) : nullptr;
}

// Rebuilds the entries from the preset list, then lets RefreshPresetCombo restore the selection
// that clear() removed. Without a list the old entries stay.
void QXParametersView::FillPresetCombo(std::int32_t p) {
  const ParamDescriptor* d = set_.GetDescriptor(p);
  QComboBox* combo = presetCombo(p);
  if (!d || d->kind != kParamText || !combo) return;
  if (CParamPresetList* list = presetList(*d)) {
    QSignalBlocker block(combo);
    // The combo is filled many times but keeps its edit line, so the validator is added once; the
    // edit line owns it.
    if (QLineEdit* edit = combo->lineEdit(); edit && !edit->validator())
      edit->setValidator(new PresetNameValidator(edit));
    combo->clear();
    for (const auto& name : list->Names()) combo->addItem(QString::fromStdString(name));
    // Spoils the remembered count, so RefreshPresetCombo compares with the preset again after the
    // refill.
    if (auto* pc = qobject_cast<QXParamComboBox*>(combo)) pc->seenListChanges = -1;
  }
  RefreshPresetCombo(combo, p);
}

// Shows the preset name held by the set. A listed name is selected; one missing from the list is
// still shown, but in italics with no entry selected; no name at all leaves the box blank.
void QXParametersView::RefreshPresetCombo(QComboBox* combo, std::int32_t p) {
  const ParamDescriptor* d = set_.GetDescriptor(p);
  if (!combo || !d) return;
  QSignalBlocker block(combo);
  auto* pc = qobject_cast<QXParamComboBox*>(combo);
  const auto name = set_.GetText(p);
  if (name) {
    const QString text = QString::fromStdString(*name);
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index);
    if (pc) pc->setItalic(index < 0);
    if (combo->isEditable()) combo->setEditText(text);
  } else {
    combo->setCurrentIndex(-1);
    if (pc) pc->setItalic(false);
    if (combo->isEditable()) combo->setEditText(QString());
  }
  CParamPresetList* list = presetList(*d);
  if (!list || !pc) return;
  const std::int32_t setChanges = set_.GetChangeCount();
  const std::int32_t listChanges = list->GetChangeCount();
  // The two change counts serve as a cache key. If neither the set nor the list has changed since
  // the last comparison, its result stands and the comparison over the preset's values is spared.
  if (setChanges == pc->seenSetChanges && listChanges == pc->seenListChanges) return;
  const std::string selected = combo->currentIndex() >= 0 ? combo->itemText(combo->currentIndex()).toStdString() : "";
  pc->setMatchesPreset(list->DiffersFromPreset(selected, set_) == 0);
  pc->seenSetChanges = setChanges;
  pc->seenListChanges = listChanges;
}

void QXParametersView::OnPageCommand(int) {}

void QXParametersView::OnCommand(int id) {
  const ControlRole role = RoleOfControl(id);
  if (role == ControlRole::SavePreset) savePreset(ParamOfControl(id));
  else if (role == ControlRole::DeletePreset) deletePreset(ParamOfControl(id));
  else if (role == ControlRole::Command) OnPageCommand(id);
}

// Stores the current values under the name in the box. An existing name needs a yes first, and a
// full list refuses a new one with a warning. The set takes the name last, so after a refusal or a
// failure it keeps its former name.
void QXParametersView::savePreset(std::int32_t p) {
  const ParamDescriptor* d = set_.GetDescriptor(p);
  if (!d || d->kind != kParamText) return;
  CParamPresetList* list = presetList(*d);
  QComboBox* combo = presetCombo(p);
  if (!list || !combo || !combo->isEditable()) return;
  const std::string name = combo->currentText().toStdString();
  if (name.empty()) return;
  if (list->FindPreset(name) &&
      !confirm(QStringLiteral("Are you sure you want to replace preset \"%1\"?").arg(QString::fromStdString(name))))
    return;
  if (!list->SavePreset(name, set_)) {
    zk::ui::warning(kAppName, "The preset \"" + name + "\" was not saved: a list holds at most " +
                                  std::to_string(CParamPresetList::kMaxPresets) +
                                  " presets. Delete a preset first, or replace one by its name.");
    return;
  }
  set_.SetText(p, name, false);
}

void QXParametersView::deletePreset(std::int32_t p) {
  const ParamDescriptor* d = set_.GetDescriptor(p);
  if (!d || d->kind != kParamText) return;
  CParamPresetList* list = presetList(*d);
  QComboBox* combo = presetCombo(p);
  if (!list || !combo || !combo->isEditable()) return;
  const std::string name = combo->currentText().toStdString();
  if (name.empty()) return;
  if (!confirm(QStringLiteral("Are you sure you want to delete preset \"%1\"?").arg(QString::fromStdString(name))))
    return;
  // Asked before the deletion, since afterwards the name would be missing in either case. If there
  // was no such preset, the name held by the set is left alone.
  const bool existed = list->FindPreset(name).has_value();
  list->DeletePreset(name);
  if (existed) set_.SetText(p, std::nullopt, false);
}

}  // namespace zk::accomp::ui
