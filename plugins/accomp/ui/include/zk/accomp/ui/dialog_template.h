#pragma once
// Page templates as data, and the builder that turns one into Qt widgets named "c<id>" in
// template order, placed in dialog units of the application font.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFont;
class QWidget;

namespace zk::accomp::ui {

enum class ControlClass { Button, Edit, ComboBox, Trackbar, Static, GroupBox, ListBox, Custom };

enum ControlStyle : std::uint32_t {
  kStyleGroup = 1u << 0,
  kStyleTabStop = 1u << 1,
  kStyleCheckBox = 1u << 2,  // auto check box
  kStyleRadio = 1u << 3,     // auto radio button
  kStyleDropDown = 1u << 4,  // combo with an edit part
  kStyleGlyph = 1u << 5,     // button text drawn as arrow glyphs
  kStyleRight = 1u << 6,     // static text aligned right
};

inline constexpr int kNoId = -1;

struct ControlTemplate {
  int id = kNoId;
  ControlClass cls = ControlClass::Static;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  std::string text;
  std::uint32_t style = 0;
  std::vector<std::string> items;  // initial combo items
};

struct DialogTemplate {
  int id = 0;
  int w = 0, h = 0;  // dialog units
  std::vector<ControlTemplate> controls;
};

// The parameter pages 171, 179, 180 and 182; nullptr for other ids.
const DialogTemplate* FindPageTemplate(int id);

// Makes the widget of one control; nullptr leaves it to the builder.
using WidgetFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

// Room a group box's title needs beside its text.
inline constexpr int kGroupTitleMargin = 16;

// How many times wider than its dialog units a template is laid out so that every label, check
// box, group box and button text reads whole in the font (1 when the units give room enough).
double TextStretch(const DialogTemplate& t, const QFont& font);

// Creates the controls on form in template order (so focus and child order follow the template),
// each named "c<id>" when it has an id, and sizes form to the template.
void BuildDialog(const DialogTemplate& t, QWidget* form, const WidgetFactory& factory = {});

// The widget made for a control id, nullptr when absent.
QWidget* FindControl(QWidget* form, int id);
// The control id of a widget built by BuildDialog, kNoId otherwise.
int ControlIdOf(const QWidget* w);

}  // namespace zk::accomp::ui
