/*
 * Describes the dialog pages as tables of controls in dialog units and turns such a table into Qt
 * widgets. Page functions fill a Builder, FindPageTemplate() hands out the finished tables by id,
 * and BuildDialog() converts the units to pixels and creates one widget per entry. A factory may
 * supply its own widget for an entry, with the built-in kinds as fallback. The control id is
 * stored on each widget, which lets FindControl() and ControlIdOf() translate between ids and
 * widgets afterwards.
 */
#include "zk/accomp/ui/dialog_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <map>

#include "zk/accomp/ui/controls.h"
#include "zk/accomp/core/param_pages.h"
#include "zk/frame/dialog_units.h"

namespace zk::accomp::ui {

namespace {

constexpr const char* kIdProperty = "zkControlId";

// Collects controls in dialog units. The slider, check and combo helpers take a parameter number
// and derive the control id from it, while add() and edit() expect the full id.
struct Builder {
  DialogTemplate t;
  Builder(int id, int w, int h) { t = {id, w, h, {}}; }
  void add(int id, ControlClass c, int x, int y, int w, int h, std::string text = {}, std::uint32_t style = 0,
           std::vector<std::string> items = {}) {
    t.controls.push_back({id, c, x, y, w, h, std::move(text), style, std::move(items)});
  }
  void label(int x, int y, int w, std::string text, std::uint32_t style = 0) {
    add(kNoId, ControlClass::Static, x, y, w, 8, std::move(text), style);
  }
  void group(int x, int y, int w, int h, std::string text = {}) {
    add(kNoId, ControlClass::GroupBox, x, y, w, h, std::move(text));
  }
  // Adds a trackbar and its edit field, linked by number: slider(42, 36, 3, 70) creates trackbar
  // 10042 at x 36 to 106 and edit 12042 at x 108 to 132.
  void slider(int p, int x, int y, int w) {
    add(10000 + p, ControlClass::Trackbar, x, y, w, 12, {}, kStyleTabStop);
    add(12000 + p, ControlClass::Edit, x + w + 2, y, 24, 12, {}, kStyleTabStop);
  }
  void check(int p, int x, int y, int w, std::string text = {}) {
    add(10000 + p, ControlClass::Button, x, y, w, 10, std::move(text), kStyleCheckBox | kStyleTabStop);
  }
  // The height of 80 is for the open list; BuildDialog gives the closed field its own height.
  void combo(int p, int x, int y, int w, std::vector<std::string> items) {
    add(10000 + p, ControlClass::ComboBox, x, y, w, 80, {}, kStyleTabStop, std::move(items));
  }
  void edit(int id, int x, int y, int w = 24) { add(id, ControlClass::Edit, x, y, w, 12, {}, kStyleTabStop); }
};

// Both ends are included, and from > to yields an empty list.
std::vector<std::string> numbers(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back(std::to_string(i));
  return v;
}

DialogTemplate page171() {
  Builder b(kPageMain, 330, 50);
  b.label(4, 4, 30, "Treble");
  b.slider(42, 36, 3, 70);
  b.label(4, 18, 30, "Bass");
  b.slider(43, 36, 17, 70);
  b.label(4, 33, 30, "Voices");
  b.combo(105, 36, 31, 30, numbers(1, 6));
  b.label(70, 33, 24, "Muted");
  // The edit helper adds no offset, so the id is written out in full, unlike the combo above,
  // where 105 becomes 10105.
  b.edit(10107, 96, 31);
  b.label(122, 33, 20, "(ms)");
  b.label(140, 4, 34, "Arpeggio");
  b.slider(25, 176, 3, 60);
  b.label(264, 4, 20, "(ms)");
  b.label(140, 18, 34, "Preset");
  b.add(10009, ControlClass::ComboBox, 176, 17, 86, 80, {}, kStyleDropDown | kStyleTabStop);
  b.add(14009, ControlClass::Button, 264, 17, 12, 12, "S", kStyleTabStop);
  b.add(16009, ControlClass::Button, 278, 17, 12, 12, "D", kStyleTabStop);
  b.label(140, 33, 40, "norm mute");
  b.label(140, 41, 40, "top  slow");
  // LEDs: the four strums, then six 'string' notes and six plucks.
  for (int i = 0; i < 4; ++i) b.add(4001 + i, ControlClass::Button, 182 + i * 9, 31, 8, 14);
  // Ids run from 4005 to 4010 here and from 4011 to 4016 in the next row. Both rows use the same x
  // positions, so each note sits above its pluck.
  for (int i = 0; i < 6; ++i) b.add(4005 + i, ControlClass::Button, 220 + i * 9, 31, 8, 6);
  for (int i = 0; i < 6; ++i) b.add(4011 + i, ControlClass::Button, 220 + i * 9, 39, 8, 6);
  return b.t;
}

// Some parameters, such as 105 and 25, are also on the main page and get the same control ids
// there, so an id is unique within a form but not across pages.
DialogTemplate page179() {
  // The last row's combo reaches 53 units down: the page and its boxes end below it.
  Builder b(kPageVoices, 360, 56);
  b.group(2, 0, 110, 56);
  b.group(114, 0, 244, 56);
  b.label(6, 2, 40, "Type");
  b.label(60, 2, 40, "Voices");
  b.label(120, 2, 60, "Arpeggiation");
  struct Row {
    const char* name;
    int voices, on, speed;
    const char* unit;
  } rows[] = {{"Normal", 105, 24, 25, "(ms)"},
              {"Muted", 102, 30, 31, "(%)"},
              {"Slow", 104, 35, 36, "(ms)"},
              {"Top", 103, 26, 27, "(%)"}};
  int y = 11;
  for (const auto& r : rows) {
    b.label(6, y + 1, 50, r.name);
    b.combo(r.voices, 60, y, 30, numbers(1, 6));
    b.check(r.on, 120, y + 1, 10);
    // The trackbar ends at 284 and its edit covers 286 to 310, which leaves the unit label free to
    // start at 312.
    b.slider(r.speed, 134, y, 150);
    b.label(312, y + 1, 24, r.unit);
    y += 10;
  }
  return b.t;
}

DialogTemplate page180() {
  Builder b(kPageVelocity, 436, 66);
  // Both boxes end below the last row's edits (56 units down).
  b.group(2, 0, 250, 58, "Stroke type voice balance");
  b.group(254, 0, 96, 58, "Stroke type voice balance");
  b.label(150, 8, 30, "(+/-)");
  b.label(258, 8, 24, "velo+");
  b.label(286, 8, 20, "(%)");
  struct Row {
    const char* name;
    int on, upper, lower, add;
  } rows[] = {
      {"Normal", 40, 42, 43, 38}, {"Muted", 51, 52, 53, 39}, {"Slow", 54, 55, 56, 57}, {"Strings", 58, 59, 60, 61}};
  int y = 17;
  for (const auto& r : rows) {
    b.check(r.on, 6, y + 1, 10);
    b.label(18, y + 1, 30, r.name);
    b.slider(r.upper, 50, y, 70);
    b.slider(r.lower, 150, y, 70);
    // The added velocity has an edit but no trackbar, so it uses the 10000 range directly, for
    // example 10038 in the first row.
    b.edit(10000 + r.add, 260, y);
    y += 9;
  }
  b.add(9002, ControlClass::Custom, 354, 2, 80, 62);
  return b.t;
}

DialogTemplate page182() {
  Builder b(kPageChart, 318, 60);
  b.group(2, 0, 104, 58, "Chord audition");
  b.label(6, 12, 50, "Arpeggio time");
  b.edit(12070, 58, 10);
  b.label(84, 12, 18, "(ms)");
  b.label(6, 26, 50, "Sustain time");
  b.edit(12071, 58, 24);
  b.label(84, 26, 18, "(sec)");
  b.label(6, 40, 50, "Velocity");
  b.edit(12072, 58, 38);
  b.group(108, 0, 110, 58, "Chords to MIDI convertion");
  b.label(112, 12, 34, "Duration");
  b.combo(74, 148, 10, 64, {"Full", "Whole", "Half", "Quarter", "Eighth", "Sixteenth"});
  b.label(112, 26, 34, "Velocity");
  b.edit(12073, 148, 24);
  b.check(75, 112, 40, 100, "Use voice balance");
  b.group(220, 0, 96, 58, "Output");
  b.label(224, 12, 44, "Channel");
  // The leading "--" makes the list index equal the channel number. The port list has no such
  // entry, so port 1 is at index 0.
  std::vector<std::string> channels{"--"};
  for (auto& s : numbers(1, 16)) channels.push_back(s);
  b.combo(12, 270, 10, 40, channels);
  b.label(224, 26, 44, "Port number");
  b.combo(13, 270, 24, 40, numbers(1, 16));
  return b.t;
}

}  // namespace

// The tables are built on the first call and live until the program ends, so callers may keep the
// pointer but don't own it. An unknown id gives null.
const DialogTemplate* FindPageTemplate(int id) {
  static const std::map<int, DialogTemplate> pages = {
      {kPageMain, page171()}, {kPageVoices, page179()}, {kPageVelocity, page180()}, {kPageChart, page182()}};
  auto it = pages.find(id);
  return it == pages.end() ? nullptr : &it->second;
}

// Finds the factor by which widths must grow for the tightest text to fit; it is never below 1, so
// pages don't shrink. With a base unit of 8, a label 30 units wide has 30 * 8 / 4 = 60 pixels;
// text needing 75 with its margin gives 1.25.
double TextStretch(const DialogTemplate& t, const QFont& font) {
  const auto units = zk::frame::dialogBaseUnits(font);
  if (units.x <= 0) return 1.0;
  const QFontMetrics fm(font);
  QStyle* style = QApplication::style();
  const int indicator =
      style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  double stretch = 1.0;
  for (const auto& c : t.controls) {
    // Glyph texts are painted as arrows, so their width as letters doesn't matter, and a zero
    // width would divide by zero below.
    if (c.text.empty() || c.w <= 0 || (c.style & kStyleGlyph)) continue;
    int extra = 0;
    switch (c.cls) {
      case ControlClass::Static: extra = 1; break;
      case ControlClass::GroupBox: extra = kGroupTitleMargin; break;
      // Check boxes and radio buttons also need room for the indicator and the gap before the
      // label.
      case ControlClass::Button: extra = (c.style & (kStyleCheckBox | kStyleRadio)) ? indicator + 2 : 4; break;
      // Inside the switch, continue moves on to the next control, so edits, lists and the like
      // don't affect the factor.
      default: continue;
    }
    const double room = c.w * units.x / 4.0;
    stretch = std::max(stretch, (fm.horizontalAdvance(QString::fromStdString(c.text)) + extra) / room);
  }
  return stretch;
}

// Creates the controls as children of form and resizes form to the template. The stretch applies
// to horizontal units alone; heights follow the plain dialog units.
void BuildDialog(const DialogTemplate& t, QWidget* form, const WidgetFactory& factory) {
  const auto units = zk::frame::dialogBaseUnits(form->font());
  // Horizontal units widened until every text of the template reads whole in the form's font.
  const double xUnit = units.x * TextStretch(t, form->font()) / 4.0;
  auto px = [xUnit](int du) { return static_cast<int>(std::lround(du * xUnit)); };
  auto unitRect = [&](int x, int y, int w, int h) {
    const QRect r = zk::frame::dialogRect(x, y, w, h, units);
    // Width is the difference of two rounded edges, so neighbours meet exactly. At 1.5 pixels per
    // unit, x = 3 and w = 3 give edges 5 and 9, hence width 4; rounding w by itself would give 5
    // and overlap a control starting at 6.
    return QRect(px(x), r.y(), px(x + w) - px(x), r.height());
  };
  form->resize(px(t.w), zk::frame::dialogSize(t.w, t.h, units).height());
  // New children stack above older ones, so a group box has to precede the fields inside it in the
  // template.
  for (const auto& c : t.controls) {
    // A widget from the factory still gets its parent, id, style and geometry below, but not the
    // text or list items, so the factory must set those itself.
    QWidget* w = factory ? factory(c, form) : nullptr;
    const QString text = QString::fromStdString(c.text);
    if (!w) {
      switch (c.cls) {
        case ControlClass::Button:
          if (c.style & kStyleCheckBox) w = new QCheckBox(text, form);
          else if (c.style & kStyleRadio) {
            auto* r = new QRadioButton(text, form);
            r->setAutoExclusive(false);  // groups follow the template, led by the grouped button
            w = r;
          } else {
            auto* b = new QXButton(text, form);
            b->setGlyphMode(c.style & kStyleGlyph);
            w = b;
          }
          break;
        case ControlClass::Edit: w = new QXArrowEdit(form); break;
        case ControlClass::ComboBox: {
          auto* cb = new QXParamComboBox(form);
          cb->setEditable(c.style & kStyleDropDown);
          for (const auto& item : c.items) cb->addItem(QString::fromStdString(item));
          // Adding the first item can select it, so the selection is cleared and the combo shows
          // no value before one is set.
          cb->setCurrentIndex(-1);
          w = cb;
          break;
        }
        case ControlClass::Trackbar: w = new QSlider(Qt::Horizontal, form); break;
        case ControlClass::GroupBox: w = new QGroupBox(text, form); break;
        case ControlClass::ListBox: w = new QListWidget(form); break;
        case ControlClass::Static: {
          auto* l = new QLabel(text, form);
          if (c.style & kStyleRight) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
          w = l;
          break;
        }
        case ControlClass::Custom: w = new QWidget(form); break;
      }
    }
    w->setParent(form);
    w->setProperty(kIdProperty, c.id);
    w->setProperty("zkStyle", static_cast<unsigned>(c.style));
    // Controls with kNoId, such as labels and group boxes, get no name and can't be found through
    // FindControl.
    if (c.id != kNoId) w->setObjectName(QStringLiteral("c%1").arg(c.id));
    // Combos take the height of their closed field; the template's height is the drop-down list.
    QRect r = unitRect(c.x, c.y, c.w, c.h);
    if (c.cls == ControlClass::ComboBox) r.setHeight(zk::frame::dialogUnitsToPixelsY(12, units));
    w->setGeometry(r);
    // Without the tab stop style the widget keeps its own default policy, so it may still accept
    // focus.
    w->setFocusPolicy(c.style & kStyleTabStop ? Qt::StrongFocus : w->focusPolicy());
    // Qt hides a widget when its parent changes, and children added to a visible form start
    // hidden, so each one is shown explicitly.
    w->show();
  }
}

// Looks for the name given in BuildDialog, such as "c10042", among direct children, so controls of
// nested forms with equal ids aren't picked up. Returns null when there is no match.
QWidget* FindControl(QWidget* form, int id) {
  return form->findChild<QWidget*>(QStringLiteral("c%1").arg(id), Qt::FindDirectChildrenOnly);
}

// Widgets that didn't come from BuildDialog lack the property and yield kNoId, the same as
// unnumbered labels. w must not be null.
int ControlIdOf(const QWidget* w) {
  const QVariant v = w->property(kIdProperty);
  return v.isValid() ? v.toInt() : kNoId;
}

}  // namespace zk::accomp::ui
