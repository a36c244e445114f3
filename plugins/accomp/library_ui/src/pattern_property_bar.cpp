/*
 * Builds a small tool window that shows one rhythm pattern, either from the song part or from a
 * pattern bank, and passes the user's changes on to the host. Both entry points copy the pattern
 * into shown_, give the strip something to draw and end in showPattern or showNothing. Edits in
 * part mode go to the host, not to the copy; FollowChart refreshes the copy once the chart's write
 * generation has moved. Three timers drive the rest: one fills the combo in batches, one moves the
 * strip's cursor and polls the chart, one delays typed velocities.
 */
#include "zk/accomp/library_ui/pattern_property_bar.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library/pattern_bank.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/ui/controls.h"
#include "zk/accomp/ui/dialog_template.h"
#include "zk/shared/dialog_font.h"
#include "zk/shared/qt_text.h"

namespace zk::accomp {

namespace {

using C = CPatternPropertyBar;

using shared::q;

QString doubledAmpersands(const std::string& s) { return q(s).replace(QLatin1Char('&'), QStringLiteral("&&")); }

ui::ControlTemplate item(int id, ui::ControlClass cls, int x, int y, int w, int h, const char* text,
                         std::uint32_t style = 0) {
  ui::ControlTemplate c;
  c.id = id;
  c.cls = cls;
  c.x = x, c.y = y, c.w = w, c.h = h;
  c.text = text;
  c.style = style;
  return c;
}

// Dialog 406 (291 x 66 dialog units).
const ui::DialogTemplate& dialogTemplate() {
  using ui::ControlClass;
  // Some rectangles overlap on purpose: the hint lies inside the strip's area and the description
  // shares the combo's row. showNothing and showPattern therefore have to hide one of each pair
  // whenever they show the other.
  static const ui::DialogTemplate t{
      kPatternPropertiesDialogId,
      291,
      66,
      {
          item(C::kStripLabel, ControlClass::Static, 4, 2, 100, 8, "Rhythm pattern:"),
          item(C::kCounter, ControlClass::Static, 140, 2, 96, 8, "", ui::kStyleRight),
          item(C::kStrip, ControlClass::Custom, 4, 11, 210, 30, ""),
          item(C::kCaption, ControlClass::Static, 4, 42, 232, 8, ""),
          item(C::kDescription, ControlClass::Static, 4, 53, 272, 10, ""),
          item(C::kHint, ControlClass::Static, 4, 26, 283, 12, "Click on the rhythm strip to select and edit pattern"),
          item(C::kCombo, ControlClass::ComboBox, 4, 51, 210, 120, "", ui::kStyleTabStop),
          item(C::kPrevious, ControlClass::Button, 215, 51, 10, 12, "5", ui::kStyleGlyph | ui::kStyleTabStop),
          item(C::kNext, ControlClass::Button, 226, 51, 10, 12, "6", ui::kStyleGlyph | ui::kStyleTabStop),
          item(C::kVelocityLabel, ControlClass::Static, 244, 2, 44, 8, "+/- velo"),
          item(C::kSlider, ControlClass::Trackbar, 256, 11, 20, 38, "", ui::kStyleTabStop),
          item(C::kVelocityEdit, ControlClass::Edit, 248, 51, 36, 12, "", ui::kStyleTabStop),
      }};
  return t;
}

}  // namespace

CPatternPropertyBar::CPatternPropertyBar(PatternPropertyHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool), host_(host) {
  setObjectName(QStringLiteral("CPatternPropertyBar"));
  setWindowTitle(QStringLiteral("Pattern Properties"));
  setFont(shared::TahomaFont(8));
  // The callback makes the three widgets that need a class of their own and stores them on the
  // way; nullptr leaves the control to the builder.
  ui::BuildDialog(dialogTemplate(), this, [this](const ui::ControlTemplate& c, QWidget* form) -> QWidget* {
    switch (c.id) {
      case kStrip: return strip_ = new PatternStripWnd(form);
      case kCombo: return combo_ = new MultiColumnComboBox(MultiColumnComboBox::Style::DropDownList, form);
      case kSlider: return slider_ = new QSlider(Qt::Vertical, form);
      default: return nullptr;
    }
  });
  setFixedSize(size());
  // These casts are unchecked and rely on the control class given in dialogTemplate, so a class
  // changed there needs its cast changed here.
  next_ = static_cast<ui::QXButton*>(control(kNext));
  previous_ = static_cast<ui::QXButton*>(control(kPrevious));
  edit_ = static_cast<ui::QXArrowEdit*>(control(kVelocityEdit));
  edit_->setAlignment(Qt::AlignCenter);
  caption_ = static_cast<QLabel*>(control(kCaption));
  hint_ = static_cast<QLabel*>(control(kHint));
  hint_->setAlignment(Qt::AlignCenter);
  stripLabel_ = static_cast<QLabel*>(control(kStripLabel));
  velocityLabel_ = static_cast<QLabel*>(control(kVelocityLabel));
  counter_ = static_cast<QLabel*>(control(kCounter));
  description_ = static_cast<QLabel*>(control(kDescription));
  // Plain text keeps names from the database from being read as rich text.
  for (QLabel* l : {caption_, description_, counter_}) l->setTextFormat(Qt::PlainText);

  // The strip: the core as owner, the pale active background, the selected look.
  strip_->SetCore(host_.StripCore());
  strip_->SetBackgroundColor(QColor(255, 255, 128));
  strip_->SetHighlighted(true);
  // The slider holds the negated offset: an offset of 10 is position -10. Every read and write of
  // the slider has to flip the sign.
  slider_->setRange(kMinVelocityOffset, kMaxVelocityOffset);
  slider_->setTickPosition(QSlider::TicksBothSides);
  slider_->setTickInterval(kMaxVelocityOffset);
  slider_->setInvertedAppearance(true);  // the minimum (the largest offset) at the top

  fillTimer_.setInterval(kFillInterval);
  stripTimer_.setInterval(kStripInterval);
  velocityTimer_.setInterval(kVelocityDelay);
  velocityTimer_.setSingleShot(true);
  connect(&fillTimer_, &QTimer::timeout, this, &CPatternPropertyBar::OnFillTimer);
  // The strip has no timer of its own; its cursor moves only while stripTimer_ runs.
  connect(&stripTimer_, &QTimer::timeout, strip_, &PatternStripWnd::OnTimer);
  connect(&stripTimer_, &QTimer::timeout, this, &CPatternPropertyBar::FollowChart);
  connect(&velocityTimer_, &QTimer::timeout, this, [this] { ApplyVelocity(0); });
  // activated comes from the user's choice and not from setCurrentIndex, so selecting a row in
  // code does not replace the part's pattern.
  connect(combo_, &QComboBox::activated, this, [this] { OnPatternChosen(); });
  connect(previous_, &QPushButton::clicked, this, [this] { StepPattern(false); });
  connect(next_, &QPushButton::clicked, this, [this] { StepPattern(true); });
  connect(slider_, &QSlider::valueChanged, this, &CPatternPropertyBar::OnSliderMoved);
  // textEdited is not emitted by setText, so values written by the code do not start the velocity
  // delay.
  connect(edit_, &QLineEdit::textEdited, this, [this] { OnVelocityEdited(); });
  connect(edit_, &ui::QXArrowEdit::focusLost, this, [this] { ApplyVelocity(0); });
  connect(edit_, &ui::QXArrowEdit::arrowStep, this, [this](int step) { ApplyVelocity(step); });
  connect(strip_, &PatternStripWnd::clicked, this, [this] { OnStripClicked(); });

  // Registered only now, when all widgets and connections exist, so the host can call in from here
  // on.
  host_.SetPropertyBar(this);
  ShowPartPattern(nullptr, ChartPos(-1, -1));
  combo_->setFocus();
  hide();
}

CPatternPropertyBar::~CPatternPropertyBar() {
  // The host drops its pointer first, before anything of the window is taken apart.
  host_.SetPropertyBar(nullptr);
  // The children go after this part of the window: nothing of theirs may call back.
  for (QObject* child : children()) child->disconnect(this);
  fillTimer_.stop();
  stripTimer_.stop();
  velocityTimer_.stop();
}

// FindControl wants a non-const widget, hence the cast. The caller has to know the control's real
// class.
QWidget* CPatternPropertyBar::control(int id) const {
  return ui::FindControl(const_cast<CPatternPropertyBar*>(this), id);
}

// Switches to part mode and shows a copy of the pattern; null gives the empty state with the hint.
// The argument must not be shown_ itself, which is released before the copy is made.
void CPatternPropertyBar::ShowPartPattern(const RhythmPattern* pattern, ChartPos pos) {
  bankMode_ = false;
  setWindowTitle(QStringLiteral("Pattern Properties"));
  // The strip may still hold a raw pointer to the old copy, so each path below has to give it a
  // new source before it paints again.
  shown_.reset();
  partPos_ = pattern ? pos : ChartPos(-1, -1);
  // Taking the generation now keeps FollowChart from reacting to writes made before this call.
  if (PatternStripCore* core = host_.StripCore()) chartGeneration_ = core->ChartWriteGeneration();
  if (!pattern) {
    showNothing();
    return;
  }
  shown_ = std::make_unique<RhythmPattern>(*pattern);
  // The chart's own placement when the strip can find it, else the copy.
  if (pos.IsValid() && host_.StripCore()) strip_->SetChartPos(pos);
  else strip_->SetPattern(shown_.get());
  showPattern();
}

// Shows a bank pattern without any editing controls. The invalid partPos_ and bankMode_ keep
// FollowChart and the velocity handlers from touching the song part.
void CPatternPropertyBar::ShowBankPattern(const RhythmPattern* pattern, const std::string& bankName) {
  bankMode_ = true;
  partPos_ = ChartPos(-1, -1);
  setWindowTitle(QStringLiteral("Pattern Properties (") + q(bankName) + QLatin1Char(')'));
  shown_.reset();
  if (!pattern) {
    showNothing();
    return;
  }
  shown_ = std::make_unique<RhythmPattern>(*pattern);
  strip_->SetPattern(shown_.get());
  showPattern();
}

// The empty state: only the hint stays visible and the strip lets go of its pattern. A velocity
// delay still pending ends in ApplyVelocity, which returns while shown_ is null.
void CPatternPropertyBar::showNothing() {
  patternId_ = -1;
  strip_->SetPattern(nullptr);
  for (QWidget* w : std::initializer_list<QWidget*>{slider_, edit_, combo_, strip_, next_, previous_, velocityLabel_,
                                                    caption_, description_, stripLabel_, counter_})
    w->hide();
  hint_->show();
  stripTimer_.stop();
  stopFill();
}

// Needs shown_ and bankMode_ to be set. It fills every control from the copy and, in part mode,
// starts the combo list that suits the pattern.
void CPatternPropertyBar::showPattern() {
  const bool part = !bankMode_;
  for (QWidget* w :
       std::initializer_list<QWidget*>{combo_, next_, previous_, counter_, slider_, edit_, velocityLabel_, caption_})
    w->setVisible(part);
  description_->setVisible(bankMode_);
  layoutStrip();
  strip_->show();
  stripLabel_->show();
  hint_->hide();
  stripTimer_.start();
  RefreshStripState();

  const std::int16_t v = shown_->velocityOffset;
  {
    // Without the blocker, setValue would reach OnSliderMoved and write the offset back to the
    // part as if the user had moved the slider.
    const QSignalBlocker block(slider_);
    slider_->setValue(-v);
  }
  edit_->setText(QString::number(v));
  // A delay started by typing for the previous pattern must not fire for this one.
  velocityTimer_.stop();
  patternId_ = shown_->GetPatternId();

  if (bankMode_) {
    stopFill();
    description_->setText(doubledAmpersands(shown_->GetDescription(4)));
  } else {
    // An id below 1 has no row to look up, so the combo lists the host's library query. With an id
    // such as 57 it lists the patterns of that pattern's style.
    if (patternId_ < 1) {
      fillSource_ = 0;
    } else {
      fillSource_ = 1;
      // Cleared first, so that a failed lookup does not leave the previous pattern's style name
      // behind.
      fillStyleName_.clear();
      if (db::Database* styles = StylesDatabase()) {
        try {
          // The LEFT JOIN still finds a pattern whose StyleID matches no style.
          LookupRecordset rs("SELECT PatternID, Name FROM Patterns LEFT JOIN Styles ON Patterns.StyleID=Styles.StyleID",
                             "PatternID", "Name", *styles);
          rs.SetFilter("PatternID=?", {db::Value(std::int64_t{patternId_})});
          rs.Open();
          if (!rs.IsEOF()) fillStyleName_ = rs.text;
        } catch (const db::Error& e) { db::reportDbError(e); }
      }
    }
    startFill();
  }
  strip_->Invalidate();
}

// Bank mode: to the slider's right edge and the caption's bottom; part mode: as wide as the combo
// and 2 pixels above the caption.
void CPatternPropertyBar::layoutStrip() {
  const QPoint topLeft = strip_->geometry().topLeft();
  QRect r(topLeft, topLeft);
  if (bankMode_) {
    r.setRight(slider_->geometry().right());
    r.setBottom(caption_->geometry().bottom());
  } else {
    r.setRight(topLeft.x() + combo_->width() - 1);
    // QRect's bottom is the last row inside it: with the caption's top at 80 the strip ends at 77,
    // which leaves rows 78 and 79 free.
    r.setBottom(caption_->geometry().top() - 3);
  }
  strip_->setGeometry(r);
}

// The strip looks active when the host's audition source is the one that belongs to the current
// mode.
void CPatternPropertyBar::RefreshStripState() {
  strip_->SetActive(host_.IsAuditionSource(bankMode_ ? kAuditionProperties : kAuditionSong));
}

void CPatternPropertyBar::FocusCombo() {
  if (!isVisible()) show();
  raise();
  activateWindow();
  combo_->setFocus();
}

// ---- the combo fill

void CPatternPropertyBar::stopFill() {
  // May be called at any time, also with no fill running. Rows already in the combo stay there.
  fillTimer_.stop();
  if (patterns_ && patterns_->IsOpen()) patterns_->Close();
}

// Prepares the query and starts the timer; the record set is opened on the first tick, not here.
// Without a styles database the counter is blank and the combo and caption stay as they were.
void CPatternPropertyBar::startFill() {
  stopFill();
  totalRows_ = -1;
  updateCounter();
  db::Database* styles = StylesDatabase();
  if (!styles) return;
  StyleQuery query;
  if (fillSource_ == 0) {
    query = host_.LibraryQuery();
  } else {
    query.SetSelectionName(fillStyleName_);
  }
  // The bits are filled in along with the SQL and describe that statement, so both have to go to
  // SetSql together.
  AttributeBits bits;
  db::Sql sql = query.BuildPatternsSql(&bits);
  patterns_ = std::make_unique<CPatternsRecordSet>(*styles);
  patterns_->SetSql(std::move(sql), bits);
  caption_->setText(doubledAmpersands(query.GetCaption(*styles)));
  rowsFilled_ = 0;
  fillTimer_.start();
}

void CPatternPropertyBar::OnFillTimer() {
  if (!patterns_) {
    fillTimer_.stop();
    return;
  }
  PatternComboFill rows(*combo_);
  try {
    // rowsFilled_ of 0 marks the first tick, which opens the set, prepares the combo and learns
    // the total. Later ticks only add the next batch, so a long list does not block the window.
    const bool first = rowsFilled_ == 0;
    if (first) {
      patterns_->Open();
      patterns_->StartComboFill(rows, false, patternId_, rowCount_);
      totalRows_ = static_cast<std::int32_t>(patterns_->recordset().recordCount());
    }
    const int n = first ? kFirstFillRows : kFillRows;
    patterns_->FillComboRows(rows, n, patternId_, rowCount_);
    updateCounter();
    combo_->update();
    // Adds the rows asked for, not the rows received; the sum is only compared with 0.
    rowsFilled_ += n;
    if (patterns_->IsEOF()) {
      patterns_->Close();
      fillTimer_.stop();
    }
  } catch (const db::Error& e) {
    fillTimer_.stop();
    db::reportDbError(e);
  }
}

// Blank while the total is unknown (-1), the bare total with no selection, otherwise a position
// counted from 1: index 4 of 120 rows reads "#5 of 120".
void CPatternPropertyBar::updateCounter() {
  const int s = combo_->currentIndex();
  if (totalRows_ == -1) counter_->clear();
  else if (s < 0) counter_->setText(QString::number(totalRows_));
  else counter_->setText(QStringLiteral("#%1 of %2").arg(s + 1).arg(totalRows_));
}

// Runs on each strip timer tick and returns early unless the chart was written since the last
// look. A vanished pattern gives the empty state, another id or name reloads everything, and a
// mere change of content updates the copy in place, so a pointer the strip holds to it stays
// valid.
void CPatternPropertyBar::FollowChart() {
  if (bankMode_ || !shown_ || !partPos_.IsValid()) return;
  PatternStripCore* core = host_.StripCore();
  if (!core) return;
  const std::uint32_t generation = core->ChartWriteGeneration();
  if (generation == chartGeneration_) return;
  chartGeneration_ = generation;
  std::int32_t start = 0;
  const std::shared_ptr<const RhythmPattern> now = core->FindPatternAt(partPos_, start);
  if (!now) {
    ShowPartPattern(nullptr, ChartPos(-1, -1));
    return;
  }
  // Another pattern: its style's list, its counter.
  if (now->GetPatternId() != shown_->GetPatternId() || now->GetPatternName() != shown_->GetPatternName()) {
    ShowPartPattern(now.get(), partPos_);
    return;
  }
  *shown_ = *now;
  const std::int16_t v = shown_->velocityOffset;
  if (slider_->value() != -v) {
    const QSignalBlocker block(slider_);
    slider_->setValue(-v);
  }
  // Matching text is left alone, since setText would move the caret. Text that differs, including
  // typing not yet applied, gives way to the chart's value and its delay is cancelled.
  if (edit_->text() != QString::number(v)) {
    velocityTimer_.stop();
    edit_->setText(QString::number(v));
  }
  strip_->Invalidate();
}

// ---- the user's steps

void CPatternPropertyBar::OnPatternChosen() {
  if (combo_->currentIndex() < 0) return;
  try {
    // The change starts from the host's current part pattern, not from shown_, and reaches the
    // host only after the load succeeded. Column 0 supplies the pattern id; text that is no number
    // ends the step without a change.
    std::optional<RhythmPattern> part = host_.CurrentPartPattern();
    if (!part) return;
    const std::optional<QString> idText = combo_->GetColumnText(0);
    bool ok = false;
    const int id = idText ? idText->toInt(&ok) : 0;
    if (!ok) return;
    // A pattern that did not load leaves the part as it was.
    if (!part->LoadById(id)) return;
    host_.ReplaceCurrentPartPattern(*part);
  } catch (const db::Error& e) {
    db::reportDbError(e);
    return;
  }
  updateCounter();
  host_.RestartHostPlayback();
  strip_->Invalidate();
  strip_->update();
}

// Steps through the rows filled so far and wraps at both ends: with 5 rows, forward from 4 gives 0
// and back from 0 gives 4. With no selection it starts at the first or last row.
void CPatternPropertyBar::StepPattern(bool forward) {
  combo_->setFocus();
  const int c = combo_->count();
  if (c == 0) return;
  const int last = c - 1;
  const int s = combo_->currentIndex();
  int to = 0;
  if (s < 0) to = forward ? 0 : last;
  else if (forward) to = s >= last ? 0 : s + 1;
  else to = s <= 0 ? last : s - 1;
  combo_->setCurrentIndex(to);
  // setCurrentIndex does not emit activated, so the choice has to be applied by hand.
  OnPatternChosen();
}

// Applies each slider move at once, without the delay used for typing.
void CPatternPropertyBar::OnSliderMoved(int position) {
  if (bankMode_ || !shown_ || !host_.HasFrame()) return;
  const auto v = static_cast<std::int16_t>(-position);
  host_.SetCurrentPartVelocityOffset(v);
  edit_->setText(QString::number(v));
}

// Every keystroke restarts the single-shot timer, so a run of typing is applied once, after a
// pause of kVelocityDelay.
void CPatternPropertyBar::OnVelocityEdited() { velocityTimer_.start(); }

// Takes the text of the edit, changed by step for the arrow keys or as it stands for 0. Stopping
// the timer first avoids a second run for the same typing, for example after the focus was lost.
void CPatternPropertyBar::ApplyVelocity(std::int32_t step) {
  velocityTimer_.stop();
  if (bankMode_ || !shown_) return;
  const VelocityEdit r = ApplyVelocityEdit(edit_->text().toStdString(), step);
  host_.SetCurrentPartVelocityOffset(static_cast<std::int16_t>(r.value));
  {
    const QSignalBlocker block(slider_);
    slider_->setValue(-r.value);
  }
  // The text is replaced only when the parsed result asks for it, so the caret is not moved
  // needlessly while the user types.
  if (r.rewrite) edit_->setText(QString::number(r.value));
}

void CPatternPropertyBar::OnStripClicked() {
  setFocus();
  // Only tells the host; the strip's active look changes when RefreshStripState is next called.
  host_.SetAuditionSource(bankMode_ ? kAuditionProperties : kAuditionSong);
}

}  // namespace zk::accomp
