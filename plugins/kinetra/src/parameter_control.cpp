/*
 * Gives one processor parameter a caption, a text field and a vertical slider, and keeps the three
 * in step with the processor's value. Typing, keys and slider moves end in SetParameter; the value
 * is then read back and shown by SetValue, so the display follows what the processor accepted.
 * Ratios are stored as angles in thousandths of a radian and converted only for display, typing
 * and stepping. The host's playback is restarted after typed values and when a slider change ends,
 * not during a drag.
 */
#include "zk/kinetra/parameter_control.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zk/kinetra/curve_view.h"
#include "zk/kinetra/velocity_filter.h"
#include "zk/shared/dialog_font.h"

namespace zk::kinetra {

namespace {

// Halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. Values too large for 32 bits stop at the
// limit, since casting them would be undefined, and a non-finite one gives 0.
std::int32_t RoundEven(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::nearbyint(v);  // the default rounding mode: halves to even
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

// The leading number of the text, or 0 when it has none or it is not finite.
double LeadingNumber(const QByteArray& text) {
  const char* s = text.constData();
  char* end = nullptr;
  double r = std::strtod(s, &end);
  if (end == s || !std::isfinite(r)) return 0.0;
  return r;
}

QFont PixelFont(const QString& family, int pixels, int weight = QFont::Normal) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// The width of the widest text in font f.
int widestText(const QFont& f, const QStringList& texts) {
  const QFontMetrics fm(f);
  int w = 0;
  for (const QString& t : texts) w = std::max(w, fm.horizontalAdvance(t));
  return w;
}

// The largest pixel size from pixels down to smallest at which every text fits width (smallest
// when none does).
QFont FittingFont(const QString& family, int pixels, const QStringList& texts, int width, int smallest = 7) {
  QFont f = PixelFont(family, pixels);
  for (; pixels > smallest; --pixels) {
    f.setPixelSize(pixels);
    const QFontMetrics fm(f);
    if (std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return fm.horizontalAdvance(t) <= width; }))
      break;
  }
  f.setPixelSize(pixels);
  return f;
}

}  // namespace

// The angle's cotangent: 245 gives about 4.00, and a smaller angle gives a larger ratio. The
// result -1 means infinite, which FormatValue shows as INF; the two ends are answered directly
// because the tangent is 0 or extreme there.
double CompressorRatioFromAngle(std::int32_t a) {
  if (a == 0) return -1.0;
  if (a == kVerticalAngle) return 0.0;
  return 1.0 / std::tan(a / 1000.0);
}

// The angle's tangent, so here the ratio grows with the angle and the vertical is the infinite
// end.
double ExpanderRatioFromAngle(std::int32_t a) {
  if (a == kVerticalAngle) return -1.0;
  return std::tan(a / 1000.0);
}

// The reverse of FormatValue, in either letter case. A compressor ratio of 4 becomes 1000 * atan(1
// / 4), rounded to 245, and an expander ratio of 2 becomes 1107. The parameter's own range is not
// applied here.
std::int32_t ParseTypedValue(const QString& text, std::int32_t kind) {
  const QString t = text.trimmed().toUpper();
  const QByteArray bytes = t.toLatin1();
  if (kind == kCompressorRatio) {
    if (t == QLatin1String("INF")) return 0;
    const double r = LeadingNumber(bytes);
    // A ratio of 0, which is also what unreadable text gives, has no reciprocal; it stands for the
    // vertical angle.
    if (r == 0.0) return kVerticalAngle;
    return RoundEven(1000.0 * std::atan(1.0 / r));
  }
  if (kind == kExpanderRatio) {
    if (t == QLatin1String("INF")) return kVerticalAngle;
    return RoundEven(1000.0 * std::atan(LeadingNumber(bytes)));
  }
  // An integer: its leading digits, 0 when there are none.
  const char* s = bytes.constData();
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s) return 0;
  // Digits after a point are ignored, so 12.7 reads as 12. A number beyond 32 bits is held at the
  // limit instead of wrapping.
  return static_cast<std::int32_t>(std::clamp<long long>(v, -2147483647LL - 1, 2147483647LL));
}

QString FormatValue(std::int32_t value, std::int32_t kind) {
  if (kind == kCompressorRatio || kind == kExpanderRatio) {
    const double r = kind == kCompressorRatio ? CompressorRatioFromAngle(value) : ExpanderRatioFromAngle(value);
    if (r < 0) return QStringLiteral("INF");
    return QString::asprintf("%4.2f", r);
  }
  return QString::number(value);
}

// ---- ValueEdit

ValueEdit::ValueEdit(ParameterControl* owner, QWidget* parent) : QLineEdit(parent), owner_(owner) {}

bool ValueEdit::event(QEvent* e) {
  // The field keeps Enter and the tab-free keys from the dialog.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
      // Accepting the override makes Qt deliver the key as an ordinary key press to this field
      // instead of using it as a shortcut.
      e->accept();
      return true;
    }
  }
  return QLineEdit::event(e);
}

void ValueEdit::keyPressEvent(QKeyEvent* e) {
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      owner_->Step(0);
      e->accept();
      return;
    case Qt::Key_PageUp:
      owner_->Step(10);
      e->accept();
      return;
    case Qt::Key_PageDown:
      owner_->Step(-10);
      e->accept();
      return;
    case Qt::Key_Home:
      // 32767 and -32768 are not distances: Step reads them as the top and the bottom of the
      // slider.
      owner_->Step(32767);
      e->accept();
      return;
    case Qt::Key_End:
      owner_->Step(-32768);
      e->accept();
      return;
    case Qt::Key_Up:
      owner_->Step(1);
      e->accept();
      return;
    case Qt::Key_Down:
      owner_->Step(-1);
      e->accept();
      return;
    case Qt::Key_Plus:
      // Only the keypad's plus and minus step the value; those of the main keys go on to the line
      // edit as text.
      if (keypad) {
        owner_->Step(1);
        e->accept();
        return;
      }
      break;
    case Qt::Key_Minus:
      if (keypad) {
        owner_->Step(-1);
        e->accept();
        return;
      }
      break;
    default: break;
  }
  QLineEdit::keyPressEvent(e);
}

// ---- ParameterControl

ParameterControl::ParameterControl(std::shared_ptr<VelocityProcessor> processor, std::int32_t index, int originX,
                                   int top, int bottom, QWidget* parent, VelocityFilter* filter, CurveView* view)
    : QWidget(parent), processor_(std::move(processor)), filter_(filter), view_(view), index_(index) {
  // The processor must not be null: its descriptor and rectangles are needed at once to lay out
  // the control.
  const ParameterDescriptor& d = processor_->descriptor(index);
  min_ = d.min;
  max_ = d.max;
  kind_ = d.kind;
  setObjectName(QStringLiteral("parameter%1").arg(index));
  const Rect col = processor_->GetColumnRect(index);
  const Rect arrows = processor_->GetArrowsRect(index);
  Rect value = processor_->GetValueRect(index);
  value.left -= 1;
  value.right += 1;
  // The control covers the caption column, the slider and the value box together. The processor's
  // rectangles share one origin, so each child's x is taken relative to left.
  const int left = std::min({col.left, arrows.left, value.left});
  const int right = std::max({col.right, arrows.right, value.right});
  setGeometry(originX + left, top, right - left, bottom - top);
  const int h = bottom - top;

  // Caption and field take the font size at which their texts fit whole (a gap of a pixel or two
  // either side keeps neighbouring captions apart).
  const QString name = QString::fromLatin1(d.name);
  caption_ = new QLabel(name, this);
  caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Three pixels less than the column, so the text does not touch the next caption.
  caption_->setFont(FittingFont(shared::TahomaFamily(), 9, {name}, col.right - col.left - 3));
  const int captionH = std::max(11, QFontMetrics(caption_->font()).height());
  caption_->setGeometry(col.left - left, 0, col.right - col.left, captionH);

  edit_ = new ValueEdit(this, this);
  edit_->setAlignment(Qt::AlignCenter);
  // Ratios are sized for the usual ones; a rare larger ratio gets a smaller font of its own.
  const QStringList widest = kind_ == kCompressorRatio || kind_ == kExpanderRatio
                                 ? QStringList{QStringLiteral("99.99"), QStringLiteral("INF")}
                                 : QStringList{QString::number(min_), QString::number(max_)};
  // Inside the 1-pixel border, with a pixel to spare each side. A value box too narrow for a
  // readable size grows over the control's width, centred on where it stood.
  int editW = value.right - value.left;
  QFont editFont = FittingFont(shared::TahomaFamily(), 13, widest, editW - 6, 9);
  if (widestText(editFont, widest) > editW - 6) {
    editW = std::min(width(), widestText(editFont, widest) + 6);
    editFont = FittingFont(shared::TahomaFamily(), 13, widest, editW - 6);
  }
  edit_->setFont(editFont);
  editPixels_ = editFont.pixelSize();
  const int editH = std::max(17, QFontMetrics(editFont).height() + 2);
  // Centred on the value box: a box from 10 to 40 with left 5 and editW 30 gives 25 - 5 - 15 = 5.
  // editW never exceeds the control's width, so the upper bound of the clamp is not negative.
  const int editX = std::clamp((value.left + value.right) / 2 - left - editW / 2, 0, width() - editW);
  edit_->setFrame(false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); padding: 0px; }"));
  edit_->setTextMargins(0, 0, 0, 0);
  edit_->setGeometry(editX, h - editH - 1, editW, editH);

  slider_ = new QSlider(Qt::Vertical, this);
  slider_->setRange(min_, max_);
  slider_->setPageStep(10);
  slider_->setTickPosition(QSlider::NoTicks);
  slider_->setGeometry(arrows.left - left, captionH, arrows.right - arrows.left, h - editH - 1 - captionH);

  const QString tip = QString::fromLatin1(d.description);
  slider_->setToolTip(tip);
  edit_->setToolTip(tip);

  typing_ = new QTimer(this);
  typing_->setSingleShot(true);
  typing_->setInterval(kTypingDelayMs);
  connect(typing_, &QTimer::timeout, this, &ParameterControl::ApplyTyped);
  // Each edit restarts the single-shot timer, so a number is applied once typing pauses and not
  // digit by digit. textEdited comes only from the user, so the setText in SetValue does not start
  // it.
  connect(edit_, &QLineEdit::textEdited, this, [this] { typing_->start(); });
  connect(slider_, &QSlider::valueChanged, this, &ParameterControl::onSliderAction);
  connect(slider_, &QSlider::sliderReleased, this, &ParameterControl::onSliderReleased);

  SetValue(processor_->value(index));
}

std::int32_t ParameterControl::current() const { return processor_->value(index_); }

// The slider's maximum is at its top: larger values stand higher, and for the compressor ratio the
// smaller angle (the larger ratio) does.
std::int32_t ParameterControl::sliderToValue(int pos) const {
  // The mirror image within the range: with limits 100 and 900, position 700 is angle 300. The
  // same formula turns an angle back into a position, as SetValue does.
  return kind_ == kCompressorRatio ? min_ + max_ - pos : pos;
}

void ParameterControl::SetValue(std::int32_t v) {
  {
    // Without the block, showing a value would run onSliderAction and apply it again.
    const QSignalBlocker block(slider_);
    slider_->setValue(kind_ == kCompressorRatio ? min_ + max_ - v : v);
  }
  const QString text = FormatValue(v, kind_);
  fitText(text);
  edit_->setText(text);
  if (edit_->hasFocus()) edit_->selectAll();
}

void ParameterControl::fitText(const QString& text) {
  // Fitting starts from the normal size every time, so the font grows back once a long ratio is
  // replaced by a short one.
  const QFont f = FittingFont(shared::TahomaFamily(), editPixels_, {text}, edit_->width() - 6);
  if (f.pixelSize() != edit_->font().pixelSize()) edit_->setFont(f);
}

void ParameterControl::ApplyValue(std::int32_t v) {
  processor_->SetParameter(index_, v, true);
  SetValue(current());  // the value that applies, also when it did not change
  if (view_) view_->update();
}

void ParameterControl::ApplyTyped() {
  typing_->stop();
  const bool changed = processor_->SetParameter(index_, ParseTypedValue(edit_->text(), kind_), true);
  SetValue(current());
  // Playback is restarted only if the parameter really changed; retyping the same value leaves it
  // running.
  if (changed && filter_) filter_->RestartHostPlayback();
  if (view_) view_->update();
}

void ParameterControl::Step(std::int32_t delta) {
  // For the compressor ratio the ends are swapped, since its largest ratio lies at the smallest
  // angle.
  if (delta == -32768) return ApplyValue(kind_ == kCompressorRatio ? max_ : min_);
  if (delta == 32767) return ApplyValue(kind_ == kCompressorRatio ? min_ : max_);
  const std::int32_t c = current();
  if (kind_ == kCompressorRatio || kind_ == kExpanderRatio) {
    const bool comp = kind_ == kCompressorRatio;
    auto ratio = [comp](std::int32_t a) { return comp ? CompressorRatioFromAngle(a) : ExpanderRatioFromAngle(a); };
    const std::int32_t n = comp ? c - delta : c + delta;
    const double r0 = ratio(c), r1 = ratio(n);
    // One step of angle is enough if it moves the ratio by at least 0.01. An infinite ratio also
    // goes by angle, because -1 is only a mark and cannot be added to.
    if (std::fabs(r1 - r0) >= 0.01 || r0 < 0) return ApplyValue(n);
    // Otherwise the ratio moves by 0.02 a step, so that the two decimals shown do change: expander
    // angle 785 shows 1.00, and one step up gives about 1.019, which is angle 795 and shows 1.02.
    double r = r0 + 0.02 * delta;
    // A ratio at or below 0 has no usable reciprocal and ends at the vertical angle.
    if (comp) return ApplyValue(r <= 0 ? kVerticalAngle : RoundEven(1000.0 * std::atan(1.0 / r)));
    return ApplyValue(RoundEven(1000.0 * std::atan(std::max(r, 0.0))));
  }
  ApplyValue(std::clamp(c + delta, min_, max_));
}

void ParameterControl::onSliderAction() {
  if (view_) {
    // The view follows one handle at a time, so a drag open for another parameter is ended before
    // this one begins. Further moves of the same slider continue the drag.
    if (view_->clueHandle() != index_) {
      if (view_->clueHandle() >= 0) view_->EndClueDrag();
      view_->BeginClueDrag(index_);
    } else {
      view_->RestoreParameters(false);
    }
  }
  ApplyValue(sliderToValue(slider_->value()));
  // Keys, the wheel and clicks beside the handle bring no release signal, so the drag is closed
  // and playback restarted here.
  if (!slider_->isSliderDown()) onSliderReleased();
}

void ParameterControl::onSliderReleased() {
  if (view_ && view_->clueHandle() >= 0) view_->EndClueDrag();
  if (filter_) filter_->RestartHostPlayback();
}

}  // namespace zk::kinetra
