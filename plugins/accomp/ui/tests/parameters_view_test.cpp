/*
 * Drives a QXParametersView over real widgets and checks both directions: what a control stores in
 * the parameter set, and what the controls show after the set changes. Page builds the preset
 * store, the set and the view, and PageSet passes changes straight back to the view, so a stored
 * value shows in the other controls bound to it. Changes of the preset list are announced by the
 * tests with OnParamChanged(-1, tag). Questions go to a confirm callback that records the text and
 * returns the answer chosen by the test.
 */
#include "zk/accomp/ui/parameters_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <map>

#include "zk/accomp/ui/controls.h"

namespace zk::accomp::ui {
namespace {

// A set that hands its changes straight to the view, as the frame does through its posted message.
class PageSet final : public CParamSet {
 public:
  // The view pointer is still null while ResetAll runs here, so a change reported that early goes
  // nowhere.
  explicit PageSet(CParamPresetStore* store) : CParamSet(CParamRegistry::Instance(), store) { ResetAll(); }
  QXParametersView* view = nullptr;

 protected:
  void OnParamChanged(std::int32_t id) override {
    if (view) view->OnParamChanged(id, -1);
  }
};

// Member order matters: the set uses the store and the view uses the set, so each is declared
// before its user and destroyed after it.
struct Page {
  CParamPresetStore store;
  CParamGroup userGroup{MakeTag("USER"), CParamRegistry::Instance(), {42, 43, 105, 107, 25}};
  CParamPresetList& user = store.AddList(userGroup);
  PageSet set{&store};
  QXParametersView view;
  std::vector<QString> asked;

  Page(const DialogTemplate& t, int hostMode = 0) : view(t, set) {
    set.view = &view;
    view.confirm = [this](const QString& q) {
      asked.push_back(q);
      return answer;
    };
    view.Create(hostMode);
  }
  bool answer = true;
  // EXPECT rather than ASSERT, because ASSERT can return only from a void function; a control that
  // is missing or of another class is reported and then returned as null.
  template <class W>
  W* c(int id) {
    auto* w = qobject_cast<W*>(view.Control(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
};

using K = BindingKind;
using Table = std::map<int, std::pair<int, BindingKind>>;

// Keyed by control id so that tables compare without regard to the order of the bindings.
Table bindings(const QXParametersView& v) {
  Table t;
  for (const auto& b : v.Bindings()) t[b.controlId] = {b.paramId, b.kind};
  return t;
}

// A control's kind does not follow from its id range: 10042 is a slider, 10105 a combo and 10107
// an edit. Sliders pair with an edit 2000 higher for the same parameter, such as 10042 and 12042.
TEST(ParametersView, PageBindingTables) {
  const std::map<int, Table> want = {
      {171,
       {{10042, {42, K::Slider}},
        {12042, {42, K::Edit}},
        {10043, {43, K::Slider}},
        {12043, {43, K::Edit}},
        {10105, {105, K::Combo}},
        {10107, {107, K::Edit}},
        {10025, {25, K::Slider}},
        {12025, {25, K::Edit}},
        {10009, {9, K::PresetCombo}},
        {14009, {9, K::SaveButton}},
        {16009, {9, K::DeleteButton}}}},
      {179,
       {{10105, {105, K::Combo}},
        {10024, {24, K::CheckBox}},
        {10025, {25, K::Slider}},
        {12025, {25, K::Edit}},
        {10102, {102, K::Combo}},
        {10030, {30, K::CheckBox}},
        {10031, {31, K::Slider}},
        {12031, {31, K::Edit}},
        {10104, {104, K::Combo}},
        {10035, {35, K::CheckBox}},
        {10036, {36, K::Slider}},
        {12036, {36, K::Edit}},
        {10103, {103, K::Combo}},
        {10026, {26, K::CheckBox}},
        {10027, {27, K::Slider}},
        {12027, {27, K::Edit}}}},
      {180, {{10040, {40, K::CheckBox}}, {10042, {42, K::Slider}}, {12042, {42, K::Edit}},     {10043, {43, K::Slider}},
             {12043, {43, K::Edit}},     {10038, {38, K::Edit}},   {10051, {51, K::CheckBox}}, {10052, {52, K::Slider}},
             {12052, {52, K::Edit}},     {10053, {53, K::Slider}}, {12053, {53, K::Edit}},     {10039, {39, K::Edit}},
             {10054, {54, K::CheckBox}}, {10055, {55, K::Slider}}, {12055, {55, K::Edit}},     {10056, {56, K::Slider}},
             {12056, {56, K::Edit}},     {10057, {57, K::Edit}},   {10058, {58, K::CheckBox}}, {10059, {59, K::Slider}},
             {12059, {59, K::Edit}},     {10060, {60, K::Slider}}, {12060, {60, K::Edit}},     {10061, {61, K::Edit}}}},
      {182,
       {{12070, {70, K::Edit}},
        {12071, {71, K::Edit}},
        {12072, {72, K::Edit}},
        {10074, {74, K::Combo}},
        {12073, {73, K::Edit}},
        {10075, {75, K::CheckBox}},
        {10012, {12, K::Combo}},
        {10013, {13, K::Combo}}}},
  };
  for (const auto& [id, table] : want) {
    Page page(*FindPageTemplate(id));
    EXPECT_EQ(bindings(page.view), table) << "page " << id;
    for (const auto& [control, row] : table)
      EXPECT_EQ(page.view.Control(control)->objectName(), QStringLiteral("c%1").arg(control));
  }
  EXPECT_EQ(FindPageTemplate(181), nullptr);
}

TEST(ParametersView, OutputCombosAndDuration) {
  Page page(*FindPageTemplate(182));
  auto* channel = page.c<QComboBox>(10012);
  auto* port = page.c<QComboBox>(10013);
  // Channel 0 is a real entry, shown as --, unlike a value outside the list, which leaves the
  // combo without a selection.
  page.set.SetValue(kParamOutputChannel, 0, false);
  EXPECT_EQ(channel->currentText(), "--");
  page.set.SetValue(kParamOutputChannel, 16, false);
  EXPECT_EQ(channel->currentText(), "16");
  page.set.SetValue(kParamOutputPort, 17, false);
  EXPECT_EQ(port->currentIndex(), -1);
  page.view.StoreAllControls();
  EXPECT_EQ(page.set.GetValue(kParamOutputPort), 17);  // no selection: nothing stored

  auto* duration = page.c<QComboBox>(10074);
  duration->setCurrentIndex(duration->findText("Sixteenth"));
  page.view.StoreControlValue(duration, 0);
  EXPECT_EQ(page.set.GetValue(kParamChordNotesDuration), 5);
  duration->setCurrentIndex(duration->findText("Full"));
  // Qt sends activated for a user's choice, not for setCurrentIndex, so the test emits it to take
  // that path.
  emit duration->activated(0);
  EXPECT_EQ(page.set.GetValue(kParamChordNotesDuration), 0);
}

TEST(ParametersView, HostModeDisablesOutputAndItNeverStores) {
  Page page(*FindPageTemplate(182), 128);
  EXPECT_FALSE(page.c<QComboBox>(10012)->isEnabled());
  EXPECT_FALSE(page.c<QComboBox>(10013)->isEnabled());
  EXPECT_TRUE(page.c<QComboBox>(10074)->isEnabled());
  page.set.SetValue(kParamOutputChannel, 3, false);
  // The combo now shows another entry than the stored 3; StoreAllControls must pass over it
  // because it is disabled.
  page.c<QComboBox>(10012)->setCurrentIndex(9);
  page.view.StoreAllControls();
  EXPECT_EQ(page.set.GetValue(kParamOutputChannel), 3);
}

TEST(ParametersView, SwitchesEnableTheirRows) {
  Page page(*FindPageTemplate(179));
  page.set.SetValue(kParamNormalStrumSpeedOn, 1, false);
  EXPECT_TRUE(page.c<QSlider>(10025)->isEnabled());
  page.c<QCheckBox>(10024)->click();
  EXPECT_EQ(page.set.GetValue(kParamNormalStrumSpeedOn), 0);
  EXPECT_FALSE(page.c<QSlider>(10025)->isEnabled());
  EXPECT_FALSE(page.c<QLineEdit>(12025)->isEnabled());
  // The muted and slow rows are sub-switches of the strum-speed section; the top row is a section.
  EXPECT_FALSE(page.c<QCheckBox>(10030)->isEnabled());
  EXPECT_FALSE(page.c<QSlider>(10031)->isEnabled());
  EXPECT_FALSE(page.c<QSlider>(10036)->isEnabled());
  EXPECT_TRUE(page.c<QCheckBox>(10026)->isEnabled());
  EXPECT_TRUE(page.c<QComboBox>(10105)->isEnabled());
  page.set.SetValue(kParamNormalStrumSpeedOn, 1, false);
  EXPECT_TRUE(page.c<QSlider>(10025)->isEnabled());
  // Switch 30 kept its own value while the section was off, so its row comes back with the
  // section.
  EXPECT_TRUE(page.c<QSlider>(10031)->isEnabled());
  page.c<QCheckBox>(10030)->click();
  EXPECT_FALSE(page.c<QSlider>(10031)->isEnabled());
  EXPECT_TRUE(page.c<QSlider>(10036)->isEnabled());
}

TEST(ParametersView, SlidersStepAndStore) {
  Page page(*FindPageTemplate(179));
  auto* arpeggio = page.c<QSlider>(10025);  // 0..150
  EXPECT_EQ(arpeggio->pageStep(), 10);
  EXPECT_EQ(arpeggio->singleStep(), 1);
  // Unlike a combo's activated, a slider's valueChanged is sent for setValue too; the edit then
  // gets 77 through the set.
  arpeggio->setValue(77);
  EXPECT_EQ(page.set.GetValue(kParamNormalStrumSpeed), 77);
  EXPECT_EQ(page.c<QLineEdit>(12025)->text(), "77");
}

// A page with a note-name edit and a numeric edit.
DialogTemplate editPage() {
  DialogTemplate t{900, 100, 40, {}};
  // Ids 10063 and 10070 bind to parameters 63 and 70. Both controls are plain edits, so it is the
  // parameter, not the template, that makes the first show note names.
  t.controls.push_back({10063, ControlClass::Edit, 2, 2, 30, 12, {}, kStyleTabStop, {}});
  t.controls.push_back({10070, ControlClass::Edit, 2, 16, 30, 12, {}, kStyleTabStop, {}});
  return t;
}

TEST(ParametersView, NoteNameEdit) {
  const auto t = editPage();
  Page page(t);
  auto* note = page.c<QXArrowEdit>(10063);
  page.set.SetValue(kParamKeyboardLowest, 60, false);
  EXPECT_EQ(note->text(), "C3");
  // Empty text gives 0 for this parameter; x cannot be read as a note and gives 24.
  const std::pair<const char*, int> cases[] = {{"c#4", 73}, {"Bb", 94}, {"E-1", 16}, {"", 0}, {"x", 24}};
  for (const auto& [text, want] : cases) {
    note->setText(text);
    page.view.StoreControlValue(note, 0);
    EXPECT_EQ(page.set.GetValue(kParamKeyboardLowest), want) << text;
  }
  page.set.SetValue(kParamKeyboardLowest, 60, false);
  // PageUp's step of 10 becomes an octave in a note edit: 60 + 12 = 72, which is C4.
  QTest::keyClick(note, Qt::Key_PageUp);
  EXPECT_EQ(page.set.GetValue(kParamKeyboardLowest), 72);
  EXPECT_EQ(note->text(), "C4");
}

TEST(ParametersView, NumericEdit) {
  const auto t = editPage();
  Page page(t);
  auto* edit = page.c<QXArrowEdit>(10070);  // 0..300
  page.set.SetValue(kParamAuditionArpeggioTime, 100, false);
  // A lone minus may be the start of a negative number, so neither the parameter nor the text is
  // touched.
  edit->setText("-");
  page.view.StoreControlValue(edit, 0);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 100);
  EXPECT_EQ(edit->text(), "-");
  edit->setText("abc");
  page.view.StoreControlValue(edit, 0);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 0);
  EXPECT_EQ(edit->text(), "0");
  // Reading stops at the int limit, 2147483647, and the parameter's range then brings it to 300.
  edit->setText("99999999999");
  page.view.StoreControlValue(edit, 0);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 300);

  // End and Home are steps of -32768 and 32767, larger than the range, so clamping turns them into
  // its ends; Home goes up to 300.
  QTest::keyClick(edit, Qt::Key_End);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 0);
  QTest::keyClick(edit, Qt::Key_Home);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 300);
  QTest::keyClick(edit, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(page.set.GetValue(kParamAuditionArpeggioTime), 299);
  EXPECT_EQ(edit->text(), "299");
}

// A preset's name lives in text parameter 9 and its values in the USER list. The combo keeps two
// marks apart: italic for a name missing from the list, and no match when the current values
// differ from the preset's.
TEST(ParametersView, Presets) {
  Page page(*FindPageTemplate(171));
  auto* combo = page.c<QXParamComboBox>(10009);
  ASSERT_TRUE(combo->isEditable());

  // An empty name does nothing.
  combo->setEditText("");
  page.view.OnCommand(14009);
  EXPECT_TRUE(page.user.Names().empty());

  page.set.SetValue(kParamNormalBalanceUpper, 5, false);
  combo->setEditText("Soft");
  page.view.OnCommand(14009);
  EXPECT_TRUE(page.asked.empty());
  EXPECT_EQ(page.set.GetText(9), "Soft");
  // Id -1 with the group's tag is the notice on which the combo takes up the changed list.
  page.view.OnParamChanged(-1, MakeTag("USER"));
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->currentText(), "Soft");
  EXPECT_FALSE(combo->isItalic());
  EXPECT_TRUE(combo->matchesPreset());

  // A changed value greys the name; choosing the preset applies it again.
  page.set.SetValue(kParamNormalBalanceUpper, 9, false);
  EXPECT_FALSE(combo->matchesPreset());
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_EQ(page.set.GetValue(kParamNormalBalanceUpper), 5);
  EXPECT_TRUE(combo->matchesPreset());

  // Saving over it asks; declining changes nothing.
  page.set.SetValue(kParamNormalBalanceUpper, 11, false);
  page.answer = false;
  combo->setEditText("Soft");
  page.view.OnCommand(14009);
  ASSERT_EQ(page.asked.size(), 1u);
  EXPECT_EQ(page.asked[0], "Are you sure you want to replace preset \"Soft\"?");
  // The set now holds 11, so 5 shows that the declined save left the preset alone.
  EXPECT_EQ(page.user.FindPreset("Soft")->At(0).number, 5);

  // A name that is not in the list is italic; long names are not cut.
  const std::string longName(400, 'n');
  page.set.SetText(9, longName, false);
  EXPECT_TRUE(combo->isItalic());
  EXPECT_EQ(combo->currentText().size(), 400);
  // What the user types stops at 255 characters.
  combo->lineEdit()->clear();
  // The limit is for typing alone: setEditText below still has to take 400 characters, so a
  // maxLength on the line edit would not do, as it also cuts text set from code.
  QTest::keyClicks(combo->lineEdit(), QString(300, 'x'));
  EXPECT_EQ(combo->lineEdit()->text().size(), 255);
  combo->setEditText(QString::fromStdString(longName));
  page.answer = true;
  page.view.OnCommand(16009);
  EXPECT_EQ(page.asked.back(), QString::fromStdString("Are you sure you want to delete preset \"" + longName + "\"?"));
  EXPECT_EQ(page.set.GetText(9), longName);  // no such preset: the name stays

  combo->setEditText("Soft");
  page.view.OnCommand(16009);
  // Deleting a preset that exists clears the name as well, unlike the delete above that found
  // none.
  EXPECT_FALSE(page.set.GetText(9).has_value());
  page.view.OnParamChanged(-1, MakeTag("USER"));
  EXPECT_EQ(combo->count(), 0);
}

// The slider and the edit of one parameter share a tooltip, since the text belongs to the
// parameter and not to the control.
TEST(ParametersView, TooltipsAreShortNames) {
  Page page(*FindPageTemplate(171));
  EXPECT_EQ(page.view.Control(10025)->toolTip(), "Normal Strum speed");
  EXPECT_EQ(page.view.Control(12025)->toolTip(), "Normal Strum speed");
  EXPECT_EQ(page.view.Control(10009)->toolTip(), "User Presets");
}

}  // namespace
}  // namespace zk::accomp::ui
