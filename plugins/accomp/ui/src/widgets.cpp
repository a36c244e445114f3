/*
 * Draws the page's own widgets, the lights, colour swatches, string display, timing graph and
 * piano keyboard, and routes playing events to them. The widgets that show events register in
 * DisplaySlots and leave it in their destructors. An event posted there is queued to the thread of
 * the DisplaySlots object, which looks the widget up and updates it. Lights and keys store a start
 * time and work out their height when painted, so timers merely ask for repaints. Clicks on a
 * light travel the other way, into the core's RealTimeInput.
 */
#include "zk/accomp/ui/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>
#include <algorithm>

#include "zk/accomp/ui/svl_view.h"
#include "zk/accomp/core/stroke_kind.h"
#include "zk/mm/clock.h"

namespace zk::accomp::ui {

namespace {
// Cut to 32 bits, so it wraps after about 49.7 days. Times are therefore compared by subtraction,
// which stays right across the wrap.
std::uint32_t nowMs() { return static_cast<std::uint32_t>(zk::mm::timeMs()); }

// What a light sends for a click on its left and right half, and its four colours from lit to
// deepest shade.
struct LedRow {
  int left, right;
  QColor bright, middle, dark, shadow;
};

bool ledRow(int id, LedRow& row) {
  switch (id) {
    case 4001: row = {157, 158, {0, 255, 255}, {0, 127, 127}, {0, 85, 85}, {0, 55, 55}}; return true;
    case 4002: row = {151, 154, {0, 255, 0}, {0, 127, 0}, {0, 85, 0}, {0, 55, 0}}; return true;
    case 4003: row = {132, 133, {128, 255, 128}, {60, 127, 60}, {45, 85, 45}, {25, 55, 25}}; return true;
    case 4004: row = {155, 156, {255, 0, 0}, {127, 0, 0}, {85, 0, 0}, {55, 0, 0}}; return true;
    default: break;
  }
  if (id >= 4005 && id <= 4010) {
    // Both halves send the same code, and codes fall as ids rise: 4005 gives 141 and 4010 gives
    // 136. The next group runs from 147 for 4011 down to 142 for 4016.
    row = {4146 - id, 4146 - id, {255, 255, 0}, {127, 127, 0}, {85, 85, 0}, {55, 55, 0}};
    return true;
  }
  if (id >= 4011 && id <= 4016) {
    row = {4158 - id, 4158 - id, {255, 255, 255}, {127, 127, 127}, {85, 85, 85}, {55, 55, 55}};
    return true;
  }
  return false;
}

void triangle(QPainter& p, QPoint a, QPoint b, QPoint c) {
  p.setPen(Qt::white);
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(QPolygon({a, b, c}));
}
}  // namespace

// ---- VeloLedButton

VeloLedButton::VeloLedButton(int controlId, QWidget* parent) : QPushButton(parent), id_(controlId) {
  // A click leaves the keyboard focus where it is, so playing a light does not end the typing in
  // an edit box.
  setFocusPolicy(Qt::NoFocus);
}

// A light destroyed in motion has to give back its share of the page's timer count, or the timer
// would run on. The page sets page_ to null first when it is itself going away.
VeloLedButton::~VeloLedButton() {
  if (core_ && core_->Displays()) core_->Displays()->Unregister(SlotOfControl(id_), this);
  if (animating_ && page_) page_->StopLedAnimation();
}

// Links a control id to its display slot, so 4007 becomes the third string slot. The -1 for other
// ids is ignored by Register and Unregister.
int VeloLedButton::SlotOfControl(int id) {
  switch (id) {
    case 4001: return kSlotStrumSlow;
    case 4002: return kSlotStrumNormal;
    case 4003: return kSlotStrumTop;
    case 4004: return kSlotStrumMuted;
    default: break;
  }
  if (id >= 4005 && id <= 4010) return kSlotString0 + id - 4005;
  if (id >= 4011 && id <= 4016) return kSlotPluck0 + id - 4011;
  return -1;
}

void VeloLedButton::SetCore(IPageCore* core) {
  core_ = core;
  LedRow row;
  // An id without a row gets no colours and no slot, and paintEvent then fills it as a plain
  // button.
  if (!ledRow(id_, row)) return;
  leftCode_ = row.left;
  rightCode_ = row.right;
  bright_ = row.bright;
  middle_ = row.middle;
  dark_ = row.dark;
  shadow_ = row.shadow;
  hasColors_ = true;
  if (core_ && core_->Displays()) core_->Displays()->Register(SlotOfControl(id_), this);
}

// Starts or restarts the falling bar. Switching off just clears active_; a bar in motion runs to
// its end.
void VeloLedButton::Light(bool active, int direction, int level, std::uint32_t startMs) {
  active_ = active;
  if (!active) return;
  direction_ = std::clamp(direction, -1, 1);
  level_ = std::clamp(level, 0, 127);
  start_ = startMs;
  // The page is told once per animation. A new stroke during the fall replaces level and start
  // time without raising the count again, so the single stop call still balances it.
  if (!animating_) {
    if (page_) page_->StartLedAnimation();
    animating_ = true;
  }
  update();
}

void VeloLedButton::OnAnimationTick() {
  if (!animating_) return;
  // The repaint is carried out later, after the check below. On the last tick animating_ is false
  // by then, so the light is drawn at rest without a bar.
  update();
  if (LedAnimationOver(start_, nowMs())) {
    animating_ = false;
    if (page_) page_->StopLedAnimation();
  }
}

int VeloLedButton::BarHeight(int height) const {
  return animating_ ? LedLevelHeight(height, level_, start_, nowMs()) : 0;
}

void VeloLedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (!hasColors_) {
    p.fillRect(r, palette().button());
    return;
  }
  // Resting look: a raised two-pixel frame around the dark body.
  p.fillRect(r, dark_);
  p.setPen(bright_);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(Qt::black);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  const QRect in = r.adjusted(1, 1, -1, -1);
  p.setPen(middle_);
  p.drawLine(in.topLeft(), in.topRight());
  p.drawLine(in.topLeft(), in.bottomLeft());
  p.setPen(shadow_);
  p.drawLine(in.bottomLeft(), in.bottomRight());
  p.drawLine(in.topRight(), in.bottomRight());
  if (!animating_) return;
  // The level: a bar of the bright colour at the bottom of the inner area.
  const QRect frame = r.adjusted(2, 2, -2, -2);
  p.setPen(dark_);
  // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
  // hence the -1 on each.
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  const QRect body = frame.adjusted(1, 1, -1, -1);
  const int h = BarHeight(body.height());
  // QRect counts its bottom row as inside, hence the +1. A button 40 high has a body from row 3 to
  // 36, and a bar of 10 fills rows 27 to 36.
  const QRect bar(body.left(), body.bottom() - h + 1, body.width(), h);
  p.fillRect(QRect(body.left(), body.top(), body.width(), body.height() - h), dark_);
  p.fillRect(bar, bright_);
  if (direction_ != 0 && h > 1) {
    // The arrow has a fixed size, so it is clipped to the bar and a falling bar cuts it off from
    // below.
    p.setClipRect(bar);
    if (direction_ < 0)
      triangle(p, {bar.left() + 4, bar.top() + 4}, {bar.left() + 4, bar.top() + 12}, {bar.left() + 8, bar.top() + 8});
    else
      triangle(p, {bar.right() - 4, bar.top() + 4}, {bar.right() - 4, bar.top() + 12},
               {bar.right() - 8, bar.top() + 8});
  }
}

// The horizontal place picks the code, the height the velocity. Codes 128 to 158 do not fit the
// seven data bits of a MIDI note, so they go out under status 0x10 and others under note-on 0x90.
// The left half of control 4002 sends 0x10 with 151.
void VeloLedButton::play(const QPoint& pos) {
  if (!core_) return;
  const int code = pos.x() <= width() / 2 ? leftCode_ : rightCode_;
  const std::uint8_t status = code >= 128 && code <= 158 ? 0x10 : 0x90;
  core_->RealTimeInput(status, static_cast<std::uint8_t>(code & 0xFF),
                       static_cast<std::uint8_t>(LedClickVelocity(pos.y(), height())));
}

void VeloLedButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) play(e->position().toPoint());
  QPushButton::mousePressEvent(e);
}

// Qt reports the second of two quick clicks as a double click instead of a press. Without this
// handler, fast repeated playing would lose strokes.
void VeloLedButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) play(e->position().toPoint());
}

// ---- ColorSwatch

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void ColorSwatch::SetColor(const QColor& c) {
  color_ = c;
  update();
}

// These match the zone colours in KeyZoneView::DrawBackground, so a swatch can serve as a legend
// to the keyboard. A change to one table has to be made in both.
QColor ColorSwatch::ColorOfControl(int id) {
  switch (id) {
    case 4101: return {255, 128, 0};
    case 4102: return Qt::white;
    case 4103: return {128, 128, 0};
    case 4104: return {0, 192, 0};
    case 4105: return {96, 192, 96};
    case 4106: return {192, 192, 0};
    default: return Qt::black;
  }
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color_);
}

// ---- StringStateDisplay

namespace {
// Indexed by stroke kind: 0 green, 1 red, 2 cyan, 3 yellow, the same colours as the matching
// lights. The dark set draws bars and resting curves, the bright set the curve of the last stroke.
const QColor kDarkKind[4] = {{0, 85, 0}, {85, 0, 0}, {0, 85, 85}, {85, 85, 0}};
const QColor kBrightKind[4] = {{0, 255, 0}, {255, 0, 0}, {0, 255, 255}, {255, 255, 0}};
}  // namespace

StringStateDisplay::StringStateDisplay(const CParamSet& set, IPageCore* core, QWidget* parent)
    : QWidget(parent), DocumentObserver(set), core_(core) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (core_ && core_->Displays()) core_->Displays()->Register(kSlotStringDisplay, this);
}

StringStateDisplay::~StringStateDisplay() {
  if (core_ && core_->Displays()) core_->Displays()->Unregister(kSlotStringDisplay, this);
}

// Begins a new stroke and wipes the strings with 255, the mark for not struck. Levels for the
// stroke must therefore arrive after this call.
void StringStateDisplay::SetStrum(int kind, int direction) {
  kind_ = kind;
  direction_ = static_cast<std::uint8_t>(direction == 1 ? 1 : 0);
  states_.fill(255);
  update();
}

void StringStateDisplay::SetStringState(int velocity, int stringIndex) {
  if (stringIndex < 0 || stringIndex > 5) return;
  // Limited to 127, so a level cannot be mistaken for the 255 mark.
  states_[static_cast<std::size_t>(stringIndex)] = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
  update();
}

// Lists the parameters that lead to a redraw. A parameter newly read in paintEvent belongs here
// too, or the picture stays stale until something else repaints it.
void StringStateDisplay::OnParamChanged(std::int32_t id) {
  if ((id >= 40 && id <= 56) || (id >= 58 && id <= 60) || (id >= 122 && id <= 124) || (id >= 128 && id <= 131))
    update();
}

// Paints back to front into a pixmap: the dark curves, the bars of the struck strings, then the
// bright curve of the last stroke. The finished picture is copied in one go, which avoids flicker.
void StringStateDisplay::paintEvent(QPaintEvent*) {
  QPixmap buffer(size());
  buffer.fill(Qt::black);
  QPainter p(&buffer);
  const QRect r = rect().adjusted(4, 4, -4, -4);
  // Six columns are spread over the width, leaving 16 pixels for a bar. A widget 216 wide gives
  // (208 - 16) / 5 = 38 pixels from one column to the next.
  const int c = std::max(1, (r.width() - 16) / 5);
  const int H = r.height();
  const auto column = [&](int k) { return r.left() + 8 + k * c; };
  // Level 0 lies at the bottom and 127 five pixels under the top. With H = 132, level 64 comes out
  // 68 pixels below the top.
  const auto y = [&](int v) { return r.top() + H - (H - 5) * std::clamp(v, 0, 127) / 127; };
  const CParamSet& set = Params();
  const IGuitarCurves* g = core_ ? core_->Guitar() : nullptr;
  const auto curve = [&](int kind, int v, bool up, bool dashed, bool bright) {
    if (!g || kind < 0 || kind > 3) return;
    QPen pen(bright ? kBrightKind[kind] : kDarkKind[kind], 1, dashed ? Qt::DashLine : Qt::SolidLine);
    p.setPen(pen);
    // A curve is two straight lines: from the velocity of string 5 at the left, through the base
    // level in column 3, to the velocity of string 0 at the right.
    const QPoint a(column(0), y(g->VoiceVelocity(5, 6, v, up, kind)));
    const QPoint m(column(3), y(v));
    const QPoint b(column(5), y(g->VoiceVelocity(0, 6, v, up, kind)));
    p.drawLine(a, m);
    p.drawLine(m, b);
  };
  const auto on = [&](int id) { return set.GetValue(id) != 0; };
  // The muted curves are drawn only if the normal balance is on as well. Dashed lines stand for up
  // strums.
  const auto balanceCurves = [&](int v) {
    if (on(kParamNormalBalanceOn)) {
      curve(0, v, false, false, false);
      if (on(kParamUpStrumBalanceOn)) curve(0, v, true, true, false);
      if (on(kParamMutedBalanceOn)) {
        curve(1, v, false, false, false);
        if (on(kParamUpStrumBalanceOn)) curve(1, v, true, true, false);
      }
    }
  };
  const int base = set.GetValue(kParamBalanceBasePoint);
  balanceCurves(base);
  if (on(kParamSlowBalanceOn)) curve(2, base, false, false, false);
  if (on(kParamStringsBalanceOn)) curve(3, base, false, false, false);
  if (on(kParamAdditionalBalanceOn)) balanceCurves(set.GetValue(kParamAdditionalBalancePoint));
  // Kept within 0 to 3 because it indexes the colour tables; kind_ itself may hold another number.
  const int kind = std::clamp(kind_, 0, 3);
  for (int i = 0; i < 6; ++i) {
    const int state = states_[static_cast<std::size_t>(i)];
    if (state == 255) continue;
    // Strings run from right to left: index 0 stands in the last column and index 5 in the first,
    // which agrees with the ends of the curves.
    const QRect bar(QPoint(r.left() + (5 - i) * c, r.bottom() - (r.bottom() - 5) * state / 127),
                    QPoint(r.left() + (5 - i) * c + 15, r.bottom()));
    p.fillRect(bar, kDarkKind[kind]);
    if (kind_ != 3) {
      if (direction_ == 1)
        triangle(p, {bar.right() - 4, bar.top() + 4}, {bar.right() - 4, bar.top() + 12},
                 {bar.right() - 8, bar.top() + 8});
      else
        triangle(p, {bar.left() + 4, bar.top() + 4}, {bar.left() + 4, bar.top() + 12}, {bar.left() + 8, bar.top() + 8});
    }
  }
  const bool balanceOn = (kind <= 1 && on(kParamNormalBalanceOn)) || (kind == 2 && on(kParamSlowBalanceOn)) ||
                         (kind == 3 && on(kParamStringsBalanceOn));
  if (balanceOn) {
    const bool up = direction_ == 1;
    // Drawn after the bars so that they do not cover it.
    curve(kind, base, up, on(kParamUpStrumBalanceOn) && up && kind <= 1, true);
    if (kind <= 1 && on(kParamAdditionalBalanceOn))
      curve(kind, set.GetValue(kParamAdditionalBalancePoint), up, on(kParamUpStrumBalanceOn) && up, true);
  }
  // Sunken edge.
  p.setPen(QColor(128, 128, 128));
  p.drawLine(0, 0, width() - 1, 0);
  p.drawLine(0, 0, 0, height() - 1);
  p.setPen(Qt::white);
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  // The painter has to finish with the pixmap before the pixmap is drawn onto the widget.
  p.end();
  QPainter(this).drawPixmap(0, 0, buffer);
}

// ---- StrumTimeGraph

StrumTimeGraph::StrumTimeGraph(const CParamSet& set, IPageCore* core, QWidget* parent)
    : QWidget(parent), DocumentObserver(set), core_(core) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Only these parameters change the picture. One newly used in paintEvent has to be added here.
void StrumTimeGraph::OnParamChanged(std::int32_t id) {
  if ((id >= 24 && id <= 27) || (id >= 30 && id <= 34) || id == 36 || id == 86 || id == 107 || id == 125 || id == 126)
    update();
}

void StrumTimeGraph::paintEvent(QPaintEvent*) {
  QPixmap buffer(size());
  buffer.fill(Qt::white);
  QPainter p(&buffer);
  const int W = width() - 20;
  const IGuitarCurves* g = core_ ? core_->Guitar() : nullptr;
  const CParamSet& set = Params();
  // Draws one strum as n overlapping bars, one per string, each starting when its string sounds. A
  // time of 50 fills the width W: with W = 200, t = 25 and six strings, the bars start at 0, 20,
  // 40, 60, 80 and 100. Time and width are multiplied in 64 bits before the division, which keeps
  // precision.
  const auto row = [&](int top, int n, std::int64_t t, std::int64_t lastWidth = 20, bool fixedLength = false,
                       std::int64_t len = 0) {
    for (int i = 0; i < n; ++i) {
      std::int64_t x0, x1;
      if (fixedLength) {
        x0 = len * i / std::max(1, n - 1);
        x1 = x0 + len;
      } else {
        x0 = t * i * W / std::max(1, n - 1) / 50;
        x1 = (i == n - 1) ? x0 + lastWidth : (i + 1) * t * W / std::max(1, n - 1) / 50 + 1;
      }
      // Each later bar sits two pixels higher. Six bars of 10 rows take up 20 rows, which fits the
      // 22 pixels between the rows of the graph. The maximum keeps a bar visible when the time is
      // 0.
      const QRect bar(QPoint(static_cast<int>(x0), top + (n - 1 - i) * 2),
                      QPoint(static_cast<int>(std::max(x0 + 1, x1)), top + (n - 1 - i) * 2 + 9));
      p.fillRect(bar, QColor(170, 170, 170));
      p.setPen(Qt::black);
      p.drawRect(bar);
    }
  };
  const int velocity = set.GetValue(kParamVelocityFunctionLevel);
  int top = 4;
  // Five rows for strums over 6 down to 2 strings, with tops at 4, 26, 48, 70 and 92. The three
  // further rows start at 119, 146 and 173.
  for (int n = 6; n >= 2; --n) {
    row(top, n, g ? g->StrumTime(velocity, n, IGuitarCurves::kNormal) : 0);
    top += 22;
  }
  top += 5;
  row(top, 3, g ? g->StrumTime(velocity, 3, IGuitarCurves::kTop) : 0);
  top += 27;
  // The muted row: bars as long as the muted length.
  row(top, 6, g ? g->StrumTime(velocity, 6, IGuitarCurves::kMuted) : 0, 20, true,
      std::int64_t(set.GetValue(kParamMutedStrumLength)) * W / 50);
  top += 27;
  // The six-string strum again at full velocity, to compare with the first row at the current
  // level.
  row(top, 6, g ? g->StrumTime(127, 6, IGuitarCurves::kNormal) : 0);
  p.setPen(Qt::black);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.end();
  QPainter(this).drawPixmap(0, 0, buffer);
}

// ---- PianoKeyboardWnd

PianoKeyboardWnd::PianoKeyboardWnd(int low, int high, QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Named with its class because virtual calls in a constructor stay in this class anyway; the
  // override in KeyZoneView does not run here.
  PianoKeyboardWnd::SetRange(low, high);
}

PianoKeyboardWnd::~PianoKeyboardWnd() {
  if (timer_) killTimer(timer_);
}

// Takes a half-open range: low is included, high is not. Lit keys are dropped, and the rectangles
// stay blank until layoutKeys fills them.
void PianoKeyboardWnd::SetRange(int low, int high) {
  NormalizeKeyRange(low, high);
  low_ = low;
  high_ = high;
  playing_.clear();
  keys_.assign(static_cast<std::size_t>(high_ - low_), KeyRect{});
  update();
}

// The layout depends on the widget's height, so it is made anew before each use for drawing
// instead of when the range is set.
void PianoKeyboardWnd::layoutKeys() { keys_ = KeyLayout(low_, high_, height()); }

QRect PianoKeyboardWnd::keyRect(int note) const {
  if (note < low_ || note >= high_) return {};
  const KeyRect& k = keys_[static_cast<std::size_t>(note - low_)];
  // KeyRect excludes its right and bottom edge while QRect includes them. Edges 10 and 20 give
  // columns 10 to 19.
  return QRect(QPoint(k.left, k.top), QPoint(k.right - 1, k.bottom - 1));
}

// Measures a layout of its own and leaves keys_ alone, so it can be asked before the first paint.
// The +1 adds a pixel: edges 0 and 350 give 351.
int PianoKeyboardWnd::KeyboardWidth() const {
  const auto keys = KeyLayout(low_, high_, height());
  if (keys.empty()) return 0;
  return keys.back().right - keys.front().left + 1;
}

bool PianoKeyboardWnd::HasMiddleCMark() const {
  return 60 >= low_ && 60 < high_ && !KeyLayout(low_, high_, height())[static_cast<std::size_t>(60 - low_)].Empty();
}

// Takes a MIDI message packed into one number, with the status in the lowest byte: 0x643C90 is
// note-on for note 60 at velocity 100. A non-zero wParam or a note of 128 puts out all keys.
void PianoKeyboardWnd::KeyboardNote(std::uint32_t wParam, std::uint32_t message) {
  const int status = message & 0xFF;
  const int d1 = (message >> 8) & 0xFF;
  const int d2 = (message >> 16) & 0xFF;
  if (wParam != 0 || d1 == 128) {
    playing_.clear();
    update();
    return;
  }
  if ((status & 0xF0) == 0x90 && d2 > 0) {
    // An earlier entry for the same key is removed first, so a repeated note starts afresh and has
    // one entry.
    playing_.erase(std::remove_if(playing_.begin(), playing_.end(), [&](const PlayingNote& e) { return e.note == d1; }),
                   playing_.end());
    playing_.push_back({static_cast<std::int16_t>(d1), static_cast<std::uint8_t>(d2), nowMs(), true});
    if (!timer_) timer_ = startTimer(50);
  } else {
    // A message that is no sounding note-on, including one with velocity 0, marks the key as
    // released. The entry stays so that its light can fade out.
    for (auto& e : playing_)
      if (e.note == d1) e.held = false;
  }
  update();
}

void PianoKeyboardWnd::OnDisplayTimer() {
  const std::uint32_t now = nowMs();
  playing_.erase(std::remove_if(playing_.begin(), playing_.end(),
                                [&](const PlayingNote& e) {
                                  // Held keys stay however long they last. For released ones the
                                  // time counts from the start of the note, not from the release.
                                  // The signed difference stays right when the clock wraps.
                                  return !e.held && std::int32_t(now - e.start) > kKeyHoldMs + kKeyFadeMs;
                                }),
                 playing_.end());
  // The timer lives only while there are entries; the next note-on starts it again.
  if (playing_.empty() && timer_) {
    killTimer(timer_);
    timer_ = 0;
  }
  update();
}

void PianoKeyboardWnd::timerEvent(QTimerEvent* e) {
  if (e->timerId() == timer_) OnDisplayTimer();
}

void PianoKeyboardWnd::DrawBackground(QPainter& p, const QRect& r) { p.fillRect(r, Qt::white); }

// Repaints the front part of a key, the lower half of a black one and the lowest three tenths of a
// white one, with the green level bar rising from the bottom. The upper part keeps its background,
// where KeyZoneView shows its zones.
void PianoKeyboardWnd::drawKey(QPainter& p, int note, const PlayingNote* entry, std::uint32_t now) {
  if (note < low_ || note >= high_) return;
  QRect r = keyRect(note).adjusted(1, 1, -1, -1);
  const bool black = IsBlackKey(note);
  if (black) {
    r.setTop(r.top() + r.height() / 2);
  } else {
    r.adjust(1, 0, 0, -1);
    r.setTop(r.top() + r.height() * 7 / 10);
  }
  if (r.isEmpty()) return;
  int bar = 0;
  if (entry) {
    bar = std::min(LevelHeight(r.height(), *entry, now), r.height());
    p.fillRect(QRect(r.left(), r.bottom() - bar + 1, r.width(), bar), QColor(0, 180, 0));
  }
  p.fillRect(QRect(r.left(), r.top(), r.width(), r.height() - bar), black ? Qt::black : Qt::white);
}

void PianoKeyboardWnd::paintEvent(QPaintEvent*) {
  // Must come first, since keyRect reads keys_ and the range or the height may have changed since
  // the last paint.
  layoutKeys();
  QPixmap buffer(size());
  buffer.fill(palette().color(QPalette::Button));
  QPainter p(&buffer);
  if (!keys_.empty()) {
    const QRect board(QPoint(keys_.front().left, 0), QPoint(keys_.back().right - 1, height() - 1));
    DrawBackground(p, board);
    p.setPen(Qt::black);
    p.drawLine(board.topLeft(), board.topRight());
    p.drawLine(board.bottomLeft(), board.bottomRight());
    p.drawLine(board.topLeft(), board.bottomLeft());
    for (int n = low_; n < high_; ++n) {
      const QRect k = keyRect(n);
      // White keys are part of the background and get just their right border; black keys are
      // filled over it.
      if (IsBlackKey(n)) p.fillRect(k, Qt::black);
      else p.drawLine(k.topRight(), k.bottomRight());
    }
    const std::uint32_t now = nowMs();
    for (const auto& e : playing_) drawKey(p, e.note, &e, now);
    if (HasMiddleCMark()) {
      const QRect c = keyRect(60);
      p.fillRect(QRect(c.left(), c.bottom() - 3, 4, 4), Qt::black);
    }
  }
  p.end();
  QPainter(this).drawPixmap(0, 0, buffer);
}

// ---- KeyZoneView

KeyZoneView::KeyZoneView(const CParamSet& set, IPageCore* core, QWidget* parent)
    : PianoKeyboardWnd(set.GetValue(kParamKeyboardLowest), set.GetValue(kParamKeyboardHighest) + 1, parent),
      DocumentObserver(set),
      core_(core) {
  if (core_ && core_->Displays()) core_->Displays()->Register(kSlotKeyZone, this);
}

KeyZoneView::~KeyZoneView() {
  if (core_ && core_->Displays()) core_->Displays()->Unregister(kSlotKeyZone, this);
}

// An empty or reversed range becomes a single key. Changes are counted by comparing with the old
// ends, so this has to happen before the base class replaces them.
void KeyZoneView::SetRange(int low, int high) {
  if (high <= low) high = low + 1;
  if (low != Low() || high != High()) ++rangeChanges_;
  PianoKeyboardWnd::SetRange(low, high);
}

void KeyZoneView::OnAllParamsChanged() {
  // The parameter names the last key itself, while the range excludes its end: 36 to 84 becomes
  // the range from 36 up to but not including 85.
  SetRange(Params().GetValue(kParamKeyboardLowest), Params().GetValue(kParamKeyboardHighest) + 1);
  update();
}

void KeyZoneView::OnParamChanged(std::int32_t id) {
  if ((id >= kParamKeyboardLowest && id <= kParamStrumZoneBlackKeys) || id == kParamChordSource ||
      (id >= kParamAuditionZoneOn && id <= kParamBassLayerZoneColour) || id == kParamChordMidiInput)
    OnAllParamsChanged();
}

// Paints the zones as bands over the upper seven tenths of the keys. Later fills cover earlier
// ones, so the order of the statements decides which zone is seen where they overlap.
void KeyZoneView::DrawBackground(QPainter& p, const QRect& r) {
  p.fillRect(r, Qt::white);
  const int bandBottom = (height() - 3) * 7 / 10;
  // Both end keys are included and cut to the visible range. A zone wholly outside ends up
  // reversed and is skipped.
  const auto fill = [&](int a, int c, const QBrush& brush) {
    a = std::max(a, Low());
    c = std::min(c, High() - 1);
    if (c < a) return;
    p.fillRect(QRect(QPoint(keyRect(a).left(), r.top()), QPoint(keyRect(c).right(), bandBottom)), brush);
  };
  const CParamSet& s = Params();
  const auto v = [&](int id) { return s.GetValue(id); };
  const IGuitarCurves* g = core_ ? core_->Guitar() : nullptr;
  // R is the first key of the right-hand part. Without a guitar it lies past the last key, so the
  // left-hand part spans the whole keyboard.
  const int R = g ? g->RightHandFirstKey() : High();
  const auto key = [&](int id, bool fromTop = false) { return g ? g->ZoneValueToKey(v(id), fromTop) : v(id); };
  const QColor orange(255, 128, 0), olive(128, 128, 0), green(0, 192, 0), lightGreen(96, 192, 96),
      darkYellow(192, 192, 0), grey(128, 128, 128);
  if (v(84) == 0) {
    fill(Low(), R - 1, orange);
    if (v(139)) fill(key(140), std::min(key(141), R - 1), orange);
    if (v(135)) fill(key(136), std::min(key(137), R - 1), olive);
    fill(v(63), v(63), olive);
    if (v(856)) fill(Low(), R - 1, Qt::white);
  } else {
    fill(Low(), R - 1, Qt::white);
    if (v(84) != 1) fill(v(63), v(63), olive);
  }
  fill(R, High() - 1, green);
  // Marks a zone with slanted lines. The two calls swap the near and other key, so for different
  // keys and parameter 66 at 1 or 2 their slants are opposite: keys 60 and 72 with a setting of 1
  // give forward lines for the first and backward for the second.
  const auto hatch = [&](int onId, int nearId, int otherId, int endId) {
    if (!v(onId)) return;
    const int nearKey = key(nearId), otherKey = key(otherId);
    const bool forward = (nearKey < otherKey && v(66) == 1) || (nearKey > otherKey && v(66) == 2);
    fill(std::max(R, nearKey), key(endId, true), QBrush(Qt::black, forward ? Qt::FDiagPattern : Qt::BDiagPattern));
  };
  hatch(156, 157, 153, 158);
  hatch(152, 153, 157, 154);
  if (v(160)) fill(std::max(R, key(161)), key(162), lightGreen);
  if (v(147)) fill(std::max(R, key(148)), g ? g->StringZoneHighKey() : key(148), darkYellow);
  if (v(143)) fill(std::max(R, key(144)), key(145), grey);
  // Comes last so that keys up to 22 are grey whatever zone reaches down to them.
  fill(0, 22, grey);
}

// Paints the zones into a picture and reads one pixel, so the answer follows the same rules of
// overlap as the screen. A note outside the range or a widget without size gives an invalid
// colour.
QColor KeyZoneView::ZoneColorAt(int note) {
  if (note < Low() || note >= High()) return {};
  if (width() <= 0 || height() <= 0) return {};
  QPixmap img(size());
  img.fill(Qt::white);
  layoutKeys();
  {
    QPainter p(&img);
    DrawBackground(p, rect());
  }
  const QRect k = keyRect(note);
  // Sample a white part of the key's column, inside the zone band.
  return img.toImage().pixelColor(k.left() + 2, 1);
}

void KeyZoneView::paintEvent(QPaintEvent* e) {
  // Done once, on the first paint, because the final height is known only then. The flag is
  // cleared before resize, which may lead to another paint.
  if (fit_ && height() > 0) {
    fit_ = false;
    resize(KeyboardWidth(), height());
    // The next window of the parent starts one pixel right of the keyboard.
    if (QWidget* parent = parentWidget()) {
      const auto siblings = parent->children();
      const auto at = siblings.indexOf(this);
      // Moves the first widget that follows this one among the parent's children. At x = 10 with a
      // width of 351 it lands at 362. The test on at covers a keyboard missing from the list.
      for (auto i = at + 1; at >= 0 && i < siblings.size(); ++i)
        if (auto* next = qobject_cast<QWidget*>(siblings[i])) {
          next->move(x() + width() + 1, y());
          break;
        }
    }
  }
  PianoKeyboardWnd::paintEvent(e);
  const IGuitarCurves* g = core_ ? core_->Guitar() : nullptr;
  if (!g) return;
  const int R = g->RightHandFirstKey();
  // The red line marks where the right-hand part begins and is left out when that key is not
  // shown.
  if (R >= Low() && R < High()) {
    QPainter p(this);
    p.fillRect(QRect(keyRect(R).left(), 0, 2, height()), Qt::red);
  }
}

// ---- DisplaySlots

void DisplaySlots::Register(int slot, QWidget* w) {
  if (slot < 0 || slot >= kSlotCount) return;
  std::lock_guard lock(mutex_);
  // The latest widget takes the slot, whoever held it before.
  slots_[slot] = w;
}

void DisplaySlots::Unregister(int slot, QWidget* w) {
  if (slot < 0 || slot >= kSlotCount) return;
  std::lock_guard lock(mutex_);
  // Clears the slot only for its present holder. If a newer widget has registered meanwhile, the
  // late destructor of the old one does not remove it.
  if (slots_[slot] == w) slots_[slot] = nullptr;
}

// The lock covers the lookup, not the use of the result. The pointer should therefore be used on
// the thread that destroys the widgets, which is why the Post methods queue their work.
QWidget* DisplaySlots::At(int slot) const {
  if (slot < 0 || slot >= kSlotCount) return nullptr;
  std::lock_guard lock(mutex_);
  return slots_[slot];
}

// Can be called from another thread: the values are copied into a queued call that runs on this
// object's thread, where widgets may be touched. The slot is looked up at delivery, so a page
// closed in between is simply not found.
void DisplaySlots::PostStrum(int kind, bool up, bool on, int level, int stringIndex, std::uint32_t timeMs) {
  QMetaObject::invokeMethod(
      this,
      [this, kind, up, on, level, stringIndex, timeMs] { DeliverStrum(kind, up, on, level, stringIndex, timeMs); },
      Qt::QueuedConnection);
}

void DisplaySlots::PostKeyboardNote(std::uint32_t wParam, std::uint32_t message) {
  QMetaObject::invokeMethod(
      this,
      [this, wParam, message] {
        if (auto* view = qobject_cast<KeyZoneView*>(At(kSlotKeyZone))) view->KeyboardNote(wParam, message);
      },
      Qt::QueuedConnection);
}

void DisplaySlots::DeliverStrum(int kind, bool up, bool on, int level, int stringIndex, std::uint32_t timeMs) {
  auto* display = qobject_cast<StringStateDisplay*>(At(kSlotStringDisplay));
  // A strum wipes the string display before its levels come in. A pluck skips this and sets its
  // one string below, so plucks build up on what is shown.
  if (kind != kStrokePluck && display) display->SetStrum(kind, up ? 1 : -1);
  const bool validString = stringIndex >= 0 && stringIndex < 6;
  int slot = -1, direction = 0;
  switch (kind) {
    case kStrokeNormal: slot = kSlotStrumNormal; break;
    case kStrokeMuted: slot = kSlotStrumMuted; break;
    case kStrokeSlow: slot = kSlotStrumSlow; break;
    case kStrokeTop: slot = kSlotStrumTop; break;
    // A string number outside 0 to 5 gives slot -1, for which At returns null, and no light is
    // touched.
    case kStrokeString: slot = validString ? kSlotString0 + stringIndex : -1; break;
    case kStrokePluck: slot = validString ? kSlotPluck0 + stringIndex : -1; break;
    default: return;
  }
  // Direction codes 0 down, 1 none, 2 up as the LED takes them (minus one).
  if (kind <= kStrokeSlow || kind == kStrokeTop) direction = up ? 1 : -1;
  if (auto* led = qobject_cast<VeloLedButton*>(At(slot))) led->Light(on, direction, level, timeMs);
  if (kind == kStrokePluck && display && validString) display->SetStringState(level, stringIndex);
}

}  // namespace zk::accomp::ui
