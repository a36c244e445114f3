// The keyboard bar.
#include "zk/accomp/ui/mini_kbd_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cstring>

#include "zk/accomp/ui/frame_art.h"
#include "zk/mm/clock.h"
#include "zk/reg/registry.h"

namespace zk::accomp::ui {

namespace {

// Shows a dockable piano keyboard of 49 notes with the current chord and the notes now sounding.
// SetChord and ShowNote store their data in the bar and ask for a repaint; the inner widget reads
// that state when it paints, and a timer repaints while notes are listed. Buttons and the options
// menu mostly meet in OnCommand, which changes the state and informs the host or the mirror
// callback. Create has to run before there is anything to see, while chord and note calls made
// earlier are just stored. ChordBlock converts the chord to and from a fixed byte layout.
constexpr int kTimerMs = 50;
constexpr int kFloatingW = 12, kDockedW = 10, kFloatingH = 65, kDockedH = 22;
// Key index for each semitone from C. The 20 black keys of four octaves are numbered before the
// white ones, so C# is 0 and C is 20.
constexpr int kIndexOf[12] = {20, 0, 21, 1, 22, 23, 2, 24, 3, 25, 4, 26};
// The white key border, counted in key widths from C, on which each black key sits: C# on 1, D# on
// 2, F# on 4.
constexpr int kBlackOffset[5] = {1, 2, 4, 5, 6};

// The 32-bit time wraps after about 49 days, so times may be compared only by their difference.
std::uint32_t nowMs() { return static_cast<std::uint32_t>(zk::mm::timeMs()); }

// A button that draws an up and a down bitmap.
class BitmapButton final : public QAbstractButton {
 public:
  BitmapButton(QPixmap up, QPixmap down, QWidget* parent) : QAbstractButton(parent), up_(up), down_(down) {
    setFixedSize(up_.size());
    // Without focus on click, using the button doesn't take the keyboard away from the chart.
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, isDown() ? down_ : up_);
    // A translucent veil greys the bitmap, so no separate disabled picture is needed.
    if (!isEnabled()) p.fillRect(rect(), QColor(212, 208, 200, 140));
  }

 private:
  QPixmap up_, down_;
};

// A small button whose text is drawn as an arrow glyph.
class GlyphButton final : public QAbstractButton {
 public:
  GlyphButton(bool up, QWidget* parent) : QAbstractButton(parent), up_(up) { setFocusPolicy(Qt::NoFocus); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(isDown() ? palette().color(QPalette::Dark) : palette().color(QPalette::Light));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(isDown() ? palette().color(QPalette::Light) : palette().color(QPalette::Dark));
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? Qt::black : Qt::gray);
    const double cx = width() / 2.0, cy = height() / 2.0;
    // With up_ the tip points right, towards higher notes, otherwise left.
    const QPointF tri[] = {up_ ? QPointF(cx - 2, cy - 4) : QPointF(cx + 2, cy - 4),
                           up_ ? QPointF(cx + 2, cy) : QPointF(cx - 2, cy),
                           up_ ? QPointF(cx - 2, cy + 4) : QPointF(cx + 2, cy + 4)};
    p.drawPolygon(tri, 3);
  }

 private:
  bool up_;
};

// The gripper title bar: two raised bars at the left edge while docked.
class GripperBar final : public QWidget {
 public:
  explicit GripperBar(QDockWidget* dock) : QWidget(dock), dock_(dock) { setFixedWidth(9); }
  QSize sizeHint() const override { return {9, 10}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    for (int k = 0; k < 2; ++k) {
      // The two bars are 3 wide and start at x 2 and 5, which leaves a margin of 2 or less on each
      // side of the 9 pixels.
      const QRect g(2 + k * 3, 2, 3, height() - 4);
      p.setPen(palette().color(QPalette::Light));
      p.drawLine(g.topLeft(), g.topRight());
      p.drawLine(g.topLeft(), g.bottomLeft());
      p.setPen(palette().color(QPalette::Dark));
      p.drawLine(g.bottomLeft(), g.bottomRight());
      p.drawLine(g.topRight(), g.bottomRight());
    }
  }

 private:
  QDockWidget* dock_;
};

}  // namespace

// Gives -1 for a note outside the 49 shown. With octave 4 the base is 48: note 61 is 13 above it,
// so table value 0 plus one octave of 5 black keys gives 5, and note 60 gives 20 + 7 = 27.
int KbdKeyIndex(int note, int octave) {
  const int b = 12 * octave;
  if (note < b || note > b + 48) return -1;
  const int d = note - b;
  const int t = kIndexOf[d % 12];
  return t + (d / 12) * (t < kKbdBlackKeys ? 5 : 7);
}

QRect KbdKeyRect(int index, bool floating, int x0, int y0) {
  const int w = floating ? kFloatingW : kDockedW;
  const int h = floating ? kFloatingH : kDockedH;
  if (index >= kKbdBlackKeys) {
    const int i = index - kKbdBlackKeys;
    // This QRect constructor takes inclusive corners, hence the -1 on both.
    return QRect(QPoint(x0 + w * i, y0), QPoint(x0 + w * (i + 1) - 1, y0 + h - 1));
  }
  // Centres a key 8 wide on its border. Floating, index 5 is the C# of the second octave: 84 + 12
  // - 4 puts it at x0 + 92, around the border at x0 + 96.
  const int x = x0 + 7 * w * (index / 5) + kBlackOffset[index % 5] * w - 4;
  // Black keys are 39 high floating and 11 docked.
  const int blackH = floating ? h - h * 2 / 5 : h - h / 2;
  return QRect(x, y0, 8, blackH);
}

// ---- the keyboard's widget

class KbdBarWidget final : public QWidget {
 public:
  explicit KbdBarWidget(CMiniKBDBar* bar) : QWidget(bar), bar_(bar) {
    // Qt no longer clears the background with this set, so paintEvent must fill the whole widget
    // itself, as its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }
  bool floating() const { return bar_->isFloating(); }
  int x0() const { return floating() ? 46 : 48; }
  int y0() const { return floating() ? 4 : 2; }
  int keyH() const { return floating() ? kFloatingH : kDockedH; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int w = floating() ? kFloatingW : kDockedW;
    const QRect area(x0(), y0(), 29 * w, keyH());
    p.fillRect(area, Qt::white);
    p.setPen(Qt::black);
    // 29 white keys need 30 lines; neighbours share one, and the last closes the right end.
    for (int i = 0; i <= 29; ++i) p.drawLine(x0() + i * w, y0(), x0() + i * w, y0() + keyH() - 1);
    p.drawLine(area.left(), area.top(), area.left() + 29 * w, area.top());
    p.drawLine(area.left(), area.top() + keyH() - 1, area.left() + 29 * w, area.top() + keyH() - 1);
    // Black keys come after the white key lines, which would otherwise show through them.
    for (int i = 0; i < kKbdBlackKeys; ++i) p.fillRect(KbdKeyRect(i, floating(), x0(), y0()), Qt::black);
    const std::uint32_t now = nowMs();
    const int b = 12 * bar_->octave_;
    // The highest MIDI note is 127, so in the upper octaves the loop ends before the last key.
    for (int n = b; n <= b + 48 && n <= 127; ++n) {
      const bool lit = std::find(bar_->highlights_.begin(), bar_->highlights_.end(), n) != bar_->highlights_.end();
      const PlayingNote* entry = nullptr;
      for (const PlayingNote& e : bar_->playing_)
        if (e.note == n) entry = &e;
      if (lit || entry) drawKey(p, n, lit, entry, now);
    }
    if (!bar_->highlights_.empty()) {
      if (bar_->topMark_ >= 0) drawMark(p, bar_->topMark_, true);
      // One key carries one mark, and the top mark wins.
      if (bar_->bassMark_ >= 0 && bar_->bassMark_ != bar_->topMark_) drawMark(p, bar_->bassMark_, false);
    }
    if (b <= 60 && 60 <= b + 48) middleC(p);
  }

 private:
  QRect keyRect(int note) const {
    const int i = KbdKeyIndex(note, bar_->octave_);
    return i < 0 ? QRect() : KbdKeyRect(i, floating(), x0(), y0());
  }
  void middleC(QPainter& p) {
    const QRect r = keyRect(60);
    p.fillRect(QRect(r.left() + 1, r.bottom() - 4, 4, 4), Qt::black);
  }
  void drawKey(QPainter& p, int note, bool lit, const PlayingNote* entry, std::uint32_t now) {
    QRect r = keyRect(note);
    if (r.isNull()) return;
    const bool black = IsBlackKey(note);
    // The inset keeps the fill off the key borders; white keys give up one more pixel at the left
    // and bottom.
    r.adjust(1, 1, -1, -1);
    if (!black) r.adjust(1, 0, 0, -1);
    // Only the lower part of a key is coloured. A floating white key has 62 pixels left after the
    // inset, so 18 are filled; docked, a black key's 9 are its whole inside.
    const int partH = black ? (floating() ? r.height() / 2 : 9) : (floating() ? r.height() * 3 / 10 : 8);
    QRect part(r.left(), r.bottom() - partH + 1, r.width(), partH);
    QColor fill = black ? (lit ? QColor(196, 196, 196) : Qt::black) : (lit ? QColor(127, 127, 127) : Qt::white);
    p.fillRect(part, fill);
    if (entry) {
      const int lh = LevelHeight(part.height(), *entry, now);
      // The level strip stands on the bottom of the coloured part and covers it from below as the
      // level rises.
      if (lh > 0) p.fillRect(QRect(part.left(), part.bottom() - lh + 1, part.width(), lh), QColor(0, 180, 0));
    }
    // The fill above has just covered the middle C dot, so it is drawn again.
    if (note == 60) middleC(p);
  }
  void drawMark(QPainter& p, int note, bool top) {
    const QRect r = keyRect(note);
    if (r.isNull()) return;
    const bool black = IsBlackKey(note);
    const bool lit = std::find(bar_->highlights_.begin(), bar_->highlights_.end(), note) != bar_->highlights_.end();
    int x = r.left() + 3 + (black ? -1 : (floating() ? 1 : 0));
    int y = r.bottom() + 1 - 9 - (floating() ? 1 : 0);
    static const QImage glyphs = MarkGlyphs();
    // An unlit black key takes the white-on-black glyph as it is. On other keys the black-on-white
    // one is combined by AND: its white ground leaves the key's colour alone and only the ink
    // shows.
    if (black && !lit) {
      p.drawImage(QPoint(x, y), glyphs, QRect(top ? 39 : 69, 0, 5, 7));
    } else {
      p.save();
      p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      p.drawImage(QPoint(x, y), glyphs, QRect(top ? 15 : 57, 0, 5, 7));
      p.restore();
    }
  }

  CMiniKBDBar* bar_;
};

// ---- CMiniKBDBar

QSize CMiniKBDBar::FloatingSize() { return {414, 72}; }
QSize CMiniKBDBar::DockedSize() { return {FloatingSize().width() - 12, kDockedH + 4}; }

CMiniKBDBar::CMiniKBDBar(reg::Profile* profile, QWidget* parent)
    : QDockWidget(QStringLiteral("Keyboard"), parent), profile_(profile) {
  if (profile_) {
    midiThru_ = profile_->getInt("General", "MIDIThru", 1) != 0 ? 1 : 0;
    midiMode_ = profile_->getInt("General", "MIDIMode", 2);
    // A stored mode outside 0 to 2 falls back to 2, so the menu can always tick one of the three
    // modes.
    if (midiMode_ < 0 || midiMode_ > 2) midiMode_ = 2;
  }
}

CMiniKBDBar::~CMiniKBDBar() {
  killDisplayTimer();
  if (profile_) profile_->writeInt("General", "MIDIThru", midiThru_);
}

// Builds the widget, then the buttons as its children, and only then calls layoutControls, which
// uses the buttons without testing them. The host is asked for the voicing last, when there is a
// widget to show it.
bool CMiniKBDBar::Create(QWidget* parent, IKbdBarHost* host) {
  host_ = host;
  if (parent && parentWidget() != parent) setParent(parent);
  setObjectName(QStringLiteral("bar41803"));
  setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable |
              QDockWidget::DockWidgetVerticalTitleBar);
  setTitleBarWidget(new GripperBar(this));
  widget_ = new KbdBarWidget(this);
  setWidget(widget_);
  playing_.clear();
  highlights_.clear();
  drawn_.clear();
  topMark_ = bassMark_ = oldTopMark_ = oldBassMark_ = -1;

  auto* clear = new BitmapButton(KbdButtonBitmap(1226), KbdButtonBitmap(1227), widget_);
  auto* play = new BitmapButton(KbdButtonBitmap(1228), KbdButtonBitmap(1229), widget_);
  auto* midi = new BitmapButton(KbdButtonBitmap(1226), KbdButtonBitmap(1227), widget_);
  auto* down = new GlyphButton(false, widget_);
  auto* up = new GlyphButton(true, widget_);
  clear_ = clear, play_ = play, midi_ = midi, down_ = down, up_ = up;
  const std::pair<QAbstractButton*, int> ids[] = {
      {clear, 40140}, {play, 40141}, {midi, 40026}, {down, 40142}, {up, 40143}};
  for (auto [b, id] : ids) {
    // eventFilter reads this property to learn which command a button stands for.
    b->setProperty("zkCommand", id);
    b->setObjectName(QStringLiteral("c%1").arg(id));
    b->installEventFilter(this);
  }
  midi->hide();
  connect(clear, &QAbstractButton::clicked, this, [this] { OnCommand(40140); });
  connect(down, &QAbstractButton::clicked, this, [this] { OnCommand(40142); });
  connect(up, &QAbstractButton::clicked, this, [this] { OnCommand(40143); });
  // Audition starts on the press rather than the click. Letting go just returns the focus to the
  // chart.
  connect(play, &QAbstractButton::pressed, this, [this] {
    if (host_) host_->SendAuditionCommand(-1, -1);
  });
  connect(play, &QAbstractButton::released, this, [this] { focusChart(); });
  // Floating and docked layouts differ in key size and button places, so each change needs a new
  // layout.
  connect(this, &QDockWidget::topLevelChanged, this, [this] { layoutControls(); });
  connect(this, &QDockWidget::visibilityChanged, this, [this] { pushMirror(); });
  layoutControls();
  if (host_) host_->ShowCurrentVoicing();
  pushMirror();
  return true;
}

QAbstractButton* CMiniKBDBar::ButtonOf(int id) const {
  switch (id) {
    case 40140: return clear_;
    case 40141: return play_;
    case 40026: return midi_;
    case 40142: return down_;
    case 40143: return up_;
    default: return nullptr;
  }
}

void CMiniKBDBar::layoutControls() {
  // Before Create there are no buttons to place.
  if (!widget_) return;
  const bool f = isFloating();
  const int h = f ? kFloatingH : kDockedH;
  clear_->move(f ? QPoint(6, 4) : QPoint(10, 2));
  play_->move(f ? QPoint(6, 47) : QPoint(354, 2));
  // These places must agree with x0 and the key widths. Floating, the keys run from 46 to 393
  // between buttons at 32 and 398; docked, from 48 to 337 between 34 and 341.
  down_->setGeometry(f ? QRect(32, 4, 12, h) : QRect(34, 2, 12, h));
  up_->setGeometry(f ? QRect(398, 4, 12, h) : QRect(341, 2, 12, h));
  if (!f) {
    // Docked, the bitmaps squeeze into the key height.
    clear_->setFixedSize(22, h);
    play_->setFixedSize(22, h);
  } else {
    clear_->setFixedSize(22, 20);
    play_->setFixedSize(22, 20);
  }
  widget_->setFixedSize(f ? FloatingSize() : DockedSize());
  widget_->update();
}

void CMiniKBDBar::SetChordNotes(bool readOnly, const void* chordBlock) {
  // Without a block only the read-only flag changes and the shown chord stays. Otherwise the
  // pointer must lead to kSize readable bytes.
  if (!chordBlock) {
    readOnly_ = readOnly;
    return;
  }
  SetChord(readOnly, ChordBlock::Unpack({static_cast<const std::uint8_t*>(chordBlock), ChordBlock::kSize}));
}

// Takes over a chord and works out the highlighted keys and the two marks from it. The former
// marks are kept in oldTopMark_ and oldBassMark_, so they have to be saved before the new ones are
// set.
void CMiniKBDBar::SetChord(bool readOnly, const ChordBlock& data) {
  readOnly_ = readOnly;
  block_ = data;
  highlights_.clear();
  for (int i = 0; i < data.ShownCount(); ++i) highlights_.push_back(data.notes[static_cast<std::size_t>(i)]);
  oldTopMark_ = topMark_;
  oldBassMark_ = bassMark_;
  topMark_ = data.top.MidiNote();
  bassMark_ = data.bass.MidiNote();
  // When both names mean the same key, only the top mark remains.
  if (bassMark_ == topMark_) bassMark_ = -1;
  // A chord without shown notes gets no marks, even if its names are filled in.
  if (data.ShownCount() == 0) topMark_ = bassMark_ = -1;
  // The block follows what is shown.
  block_.count = static_cast<std::int16_t>(highlights_.size());
  // Slots past the shown notes are zeroed, so a later Pack carries no leftovers.
  for (std::size_t i = 0; i < block_.notes.size(); ++i)
    block_.notes[i] = i < highlights_.size() ? static_cast<std::int16_t>(highlights_[i]) : 0;
  if (topMark_ >= 0 && block_.top.MidiNote() != topMark_) block_.top.SetMidiNote(static_cast<std::int16_t>(topMark_));
  if (bassMark_ >= 0 && block_.bass.MidiNote() != bassMark_)
    block_.bass.SetMidiNote(static_cast<std::int16_t>(bassMark_));
  drawn_ = highlights_;
  if (widget_) widget_->update();
}

void CMiniKBDBar::ShowNote(std::uint32_t message) {
  // The message is packed from the low byte up: 0x643C90 is status 0x90, note 60, velocity 100.
  const int status = int(message & 0xFF), data1 = int((message >> 8) & 0xFF), data2 = int((message >> 16) & 0xFF);
  // MIDI notes end at 127, so 128 is free to mean that all notes are dropped. It is tested before
  // the status, which doesn't matter here.
  if (data1 == 128) {
    playing_.clear();
    if (widget_) widget_->update();
    return;
  }
  // The mask ignores the channel. By MIDI convention a note-on with velocity 0 is a release.
  if ((status & 0xF0) == 0x90 && data2 > 0) {
    // A repeated note replaces its entry, so there is one per pitch and its level starts anew.
    playing_.erase(
        std::remove_if(playing_.begin(), playing_.end(), [&](const PlayingNote& e) { return e.note == data1; }),
        playing_.end());
    playing_.push_back({static_cast<std::int16_t>(data1), static_cast<std::uint8_t>(data2), nowMs(), true});
    startTimerIfNone();
  } else {
    // A released note stays in the list; timerEvent removes it once its time is over.
    for (PlayingNote& e : playing_)
      if (e.note == data1) e.held = false;
  }
  if (widget_) widget_->update();
}

void CMiniKBDBar::startTimerIfNone() {
  if (!timer_) timer_ = startTimer(kTimerMs);
}

void CMiniKBDBar::killDisplayTimer() {
  if (timer_) killTimer(timer_);
  timer_ = 0;
}

void CMiniKBDBar::timerEvent(QTimerEvent* e) {
  // QDockWidget may run timers of its own, so other ids go to the base class.
  if (e->timerId() != timer_) {
    QDockWidget::timerEvent(e);
    return;
  }
  const std::uint32_t now = nowMs();
  playing_.erase(std::remove_if(playing_.begin(), playing_.end(),
                                [&](const PlayingNote& p) {
                                  // Held notes stay. The age counts from the start of the note,
                                  // and the unsigned difference survives the clock's wrap: from
                                  // 0xFFFFFFF0 to 0x10 is 32 ms.
                                  return !p.held && std::int32_t(now - p.start) > kKeyHoldMs + kKeyFadeMs;
                                }),
                 playing_.end());
  if (widget_) widget_->update();
  // With no notes left nothing moves, so the timer stops until ShowNote starts it again.
  if (playing_.empty()) killDisplayTimer();
}

void CMiniKBDBar::focusChart() {
  if (!host_) return;
  // The host's view need not be a chart pane; the cast then gives null and the focus stays where
  // it is.
  if (auto* pane = dynamic_cast<IChartPane*>(host_->GetChartView()))
    if (QWidget* w = pane->Widget()) w->setFocus();
}

void CMiniKBDBar::pushMirror() {
  if (mirror) mirror(midiThru_ != 0, midiMode_, isVisible());
}

CommandState CMiniKBDBar::CommandStateOf(int id) const {
  CommandState s;
  switch (id) {
    case 40140:
    // Both commands change the chord, so a read-only one disables them.
    case 40026: s.enabled = !readOnly_; break;
    case 40171: s.checked = midiThru_ != 0; break;
    case 40172: s.checked = midiMode_ == 0; break;
    case 40173: s.checked = midiMode_ == 1; break;
    case 40174: s.checked = midiMode_ == 2; break;
    default: break;
  }
  return s;
}

void CMiniKBDBar::OnCommand(int id) {
  switch (id) {
    case 40140: {
      // Tested here too, because a button's enabled state is refreshed only when it is painted and
      // OnCommand can be called without one.
      if (readOnly_) return;
      oldTopMark_ = topMark_;
      oldBassMark_ = bassMark_;
      highlights_.clear();
      drawn_.clear();
      topMark_ = bassMark_ = -1;
      block_.count = 0;
      block_.notes.fill(0);
      if (widget_) widget_->update();
      // Pack writes the names whatever the count is, so the bass name has to be cleared
      // separately.
      if (bassMark_ < 0) block_.bass.letter = kNoLetter;
      // Posted last, so the packed block already holds the emptied chord.
      if (host_) host_->PostSetUserChord(0, block_.Pack());
      focusChart();
      break;
    }
    case 40142:
    case 40143: {
      const int before = octave_;
      // The octave stays within 0 and 10. At a limit nothing is repainted, but the chart still
      // gets the focus.
      if (id == 40143 && octave_ < 10) ++octave_;
      if (id == 40142 && octave_ > 0) --octave_;
      if (before != octave_ && widget_) widget_->update();
      focusChart();
      break;
    }
    case 40171:
      midiThru_ = midiThru_ ? 0 : 1;
      pushMirror();
      break;
    case 40172:
    case 40173:
    case 40174:
      // The three ids follow one another, so 40173 gives mode 1.
      midiMode_ = id - 40172;
      pushMirror();
      break;
    default: break;
  }
}

// Ticks and enabled states are read while the menu is built, so a fresh one is needed for each
// opening. The caller deletes it.
QMenu* CMiniKBDBar::CreateMidiOptionsMenu(QWidget* parent) {
  auto* m = new QMenu(parent);
  const std::pair<int, const char*> items[] = {{40171, "Auditioning notes from MIDI keyboard"},
                                               {40172, "Entering notes without revoicing"},
                                               {40173, "Single finger Chords assigning"},
                                               {40174, "Root position Chords assigning"}};
  for (const auto& item : items) {
    const int id = item.first;
    const char* text = item.second;
    QAction* a = m->addAction(QString::fromLatin1(text));
    a->setData(id);
    a->setCheckable(true);
    const CommandState s = CommandStateOf(id);
    a->setChecked(s.checked);
    a->setEnabled(s.enabled);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
  return m;
}

void CMiniKBDBar::showEvent(QShowEvent* e) {
  QDockWidget::showEvent(e);
  // hideEvent stops the timer, so notes listed by now need it running again.
  if (!playing_.empty()) startTimerIfNone();
  if (host_) host_->ShowCurrentVoicing();
  pushMirror();
}

void CMiniKBDBar::hideEvent(QHideEvent* e) {
  QDockWidget::hideEvent(e);
  midiInputState_ = 0;
  killDisplayTimer();
  // The list is emptied so that old notes don't reappear when the bar is shown again.
  playing_.clear();
  if (widget_) widget_->update();
  pushMirror();
}

bool CMiniKBDBar::eventFilter(QObject* watched, QEvent* e) {
  auto* b = qobject_cast<QAbstractButton*>(watched);
  if (!b) return QDockWidget::eventFilter(watched, e);
  const int id = b->property("zkCommand").toInt();
  switch (e->type()) {
    case QEvent::Enter:
      // Only the first line of the prompt goes to the status bar.
      if (statusPrompt && promptText) statusPrompt(promptText(id).section(QLatin1Char('\n'), 0, 0), true);
      break;
    case QEvent::Leave:
      if (statusPrompt) statusPrompt(QStringLiteral("For Help, press F1"), false);
      break;
    case QEvent::MouseButtonRelease:
      if (b == midi_) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::RightButton) {
          QMenu* menu = CreateMidiOptionsMenu(this);
          menu->exec(b->mapToGlobal(QPoint(0, b->height())));
          delete menu;
          // The release is swallowed after the menu has closed, so the button doesn't handle it as
          // well.
          return true;
        }
        focusChart();
      }
      break;
    default: break;
  }
  // Command states on every show of the bar's buttons.
  if (e->type() == QEvent::Paint && id) b->setEnabled(CommandStateOf(id).enabled);
  return QDockWidget::eventFilter(watched, e);
}

// ---- the chord block

namespace {
// The low byte comes first on any machine: -2 becomes FE FF. Going through unsigned gives the
// shift a defined result for negative values.
void put16(std::uint8_t* p, std::int16_t v) { p[0] = std::uint8_t(v), p[1] = std::uint8_t(std::uint16_t(v) >> 8); }
void put32(std::uint8_t* p, std::int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(std::uint32_t(v) >> (8 * i));
}
// The bytes are joined as an int, and narrowing brings the sign back: FE FF is 0xFFFE, which
// becomes -2.
std::int16_t get16(const std::uint8_t* p) { return std::int16_t(p[0] | p[1] << 8); }
std::int32_t get32(const std::uint8_t* p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}
}  // namespace

// The count is at byte 0, six notes fill bytes 2 to 13, and the two names start at 16 and 28.
// Bytes 14 and 15 stay zero. Unpack reads the same offsets, so both must change together.
std::array<std::uint8_t, ChordBlock::kSize> ChordBlock::Pack() const {
  std::array<std::uint8_t, kSize> b{};
  put16(&b[0], count);
  for (std::size_t i = 0; i < 6; ++i) put16(&b[2 + 2 * i], notes[i]);
  const NoteName* names[2] = {&top, &bass};
  for (int k = 0; k < 2; ++k) {
    std::uint8_t* p = &b[16 + 12 * k];
    put32(p, names[k]->accidental);
    put32(p + 4, names[k]->letter);
    put16(p + 8, names[k]->octave);
    // Each name ends with two flag bytes: top takes flags 0 and 1, bass 2 and 3.
    p[10] = flags[std::size_t(2 * k)];
    p[11] = flags[std::size_t(2 * k + 1)];
  }
  return b;
}

// Too few bytes give a default block. Otherwise the count and the name fields are forced into
// range, while notes and flags are taken as they are.
ChordBlock ChordBlock::Unpack(std::span<const std::uint8_t> bytes) {
  ChordBlock c;
  if (bytes.size() < kSize) return c;
  const std::uint8_t* b = bytes.data();
  // There are six note slots, so the count is kept between 0 and 6: a stored 9 becomes 6.
  c.count = std::clamp<std::int16_t>(get16(b), 0, 6);
  for (std::size_t i = 0; i < 6; ++i) c.notes[i] = get16(b + 2 + 2 * i);
  NoteName* names[2] = {&c.top, &c.bass};
  for (int k = 0; k < 2; ++k) {
    const std::uint8_t* p = b + 16 + 12 * k;
    std::int32_t accidental = get32(p);
    std::int32_t letter = get32(p + 4);
    // A letter out of range becomes no letter rather than the nearest one, which would name a
    // wrong note.
    if (letter < 0 || letter > 7) letter = kNoLetter;
    names[k]->accidental = std::clamp(accidental, -1, 1);
    names[k]->letter = letter;
    names[k]->octave = std::clamp<std::int16_t>(get16(p + 8), 0, 10);
    c.flags[std::size_t(2 * k)] = p[10];
    c.flags[std::size_t(2 * k + 1)] = p[11];
  }
  return c;
}

}  // namespace zk::accomp::ui
