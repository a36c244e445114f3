/*
 * Exercises one parameter column, its caption, slider and text field, against a real processor,
 * and then the panel that lays such columns out. Text goes through FormatValue and
 * ParseTypedValue; typed text, key steps and slider moves end up as a processor value, which the
 * tests read back through value(). Ratios are held as angles in thousandths of a radian, so 785 is
 * close to 45 degrees and 1570 close to 90. The compressor and the expander read the same angle in
 * opposite directions, which decides the sign of steps and the slider's direction.
 */
#include <QDialog>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "ui_fixture.h"
#include "zk/kinetra/parameter_control.h"
#include "zk/kinetra/prop_page.h"

using namespace zk::kinetra;

namespace {

using ParameterControlTest = zk::kinetra::test::UiTest;

// The widget is a child of parent, which deletes it. Members are destroyed in reverse order, so
// parent and the control go before this reference to the processor does.
struct Control {
  std::shared_ptr<VelocityProcessor> p;
  QWidget parent;
  ParameterControl* c;
  Control(std::int32_t fourcc, std::int32_t index) : p(CreateProcessor(fourcc)) {
    c = new ParameterControl(p, index, 0, 0, 218, &parent);
  }
};

}  // namespace

// The expander ratio is the tangent of the angle and the compressor ratio its reciprocal. Angle 0
// is therefore 0.00 for one and INF for the other, and 1570 the reverse.
TEST_F(ParameterControlTest, RatiosShownAsText) {
  struct {
    std::int32_t value, kind;
    const char* text;
  } cases[] = {
      {785, kCompressorRatio, "1.00"},
      {1570, kCompressorRatio, "0.00"},
      {0, kCompressorRatio, "INF"},
      {785, kExpanderRatio, "1.00"},
      {1570, kExpanderRatio, "INF"},
      {0, kExpanderRatio, "0.00"},
      {-12, kPlain, "-12"},
  };
  for (auto c : cases) EXPECT_EQ(FormatValue(c.value, c.kind).toStdString(), c.text) << c.value << " " << c.kind;
}

// Text that is no number counts as 0, and a compressor ratio of 0 is angle 1570, not 0. The word
// "inf" is accepted for ratios only, in any case, while the overflowing "1e999" counts as bad
// text.
TEST_F(ParameterControlTest, TypedTextIncludingBadInput) {
  struct {
    const char* text;
    std::int32_t kind, value;
  } cases[] = {
      {"inf", kCompressorRatio, 0},
      {"Inf", kCompressorRatio, 0},
      {"INF", kCompressorRatio, 0},
      {"0", kCompressorRatio, 1570},
      {"1", kCompressorRatio, 785},
      {"inf", kExpanderRatio, 1570},
      {"1", kExpanderRatio, 785},
      {"nan", kCompressorRatio, 1570},
      {"", kCompressorRatio, 1570},
      {"abc", kExpanderRatio, 0},
      {"nan", kExpanderRatio, 0},
      {"1e999", kExpanderRatio, 0},
      {"42", kPlain, 42},
      {"x7", kPlain, 0},
      {"", kPlain, 0},
      {"nan", kPlain, 0},
      {" 12 ", kPlain, 12},
      {"inf", kPlain, 0},
  };
  for (auto c : cases)
    EXPECT_EQ(ParseTypedValue(QString::fromLatin1(c.text), c.kind), c.value) << c.text << " " << c.kind;

  // The control starts at 785, so a 0 can only come from the typed text. ApplyTyped is called
  // directly to leave the typing timer out.
  Control ratio(kCompressor, 1);
  ratio.c->edit()->setText(QStringLiteral("iNf"));
  ratio.c->ApplyTyped();
  EXPECT_EQ(ratio.p->value(1), 0);
  EXPECT_EQ(ratio.c->edit()->text(), QStringLiteral("INF"));
}

TEST_F(ParameterControlTest, TypedValueAppliesAfterTheLastKeystroke) {
  Control t(kCompressor, 0);
  t.c->edit()->clear();
  QTest::keyClicks(t.c->edit(), QStringLiteral("5"));
  EXPECT_TRUE(t.c->typingTimer()->isActive());
  EXPECT_EQ(t.c->typingTimer()->interval(), 700);
  // Shorter than the 700 ms interval, so the second key arrives while the first is still pending
  // and must restart the timer.
  QTest::qWait(450);
  QTest::keyClicks(t.c->edit(), QStringLiteral("0"));
  QTest::qWait(450);
  EXPECT_EQ(t.p->value(0), 100);  // 900 ms after the first key, 450 after the last
  QTRY_COMPARE_WITH_TIMEOUT(t.p->value(0), 50, 1000);
}

TEST_F(ParameterControlTest, KeyboardSteps) {
  {
    Control t(kCompressor, 0);
    t.c->ApplyValue(127);
    // At the upper limit a further step has no effect; the value neither wraps nor overshoots.
    t.c->Step(1);
    EXPECT_EQ(t.p->value(0), 127);
    t.c->Step(-10);
    EXPECT_EQ(t.p->value(0), 117);
    t.c->Step(-32768);
    EXPECT_EQ(t.p->value(0), 1);
  }
  {
    Control r(kCompressor, 1);
    // Up means a larger ratio, which for the compressor is a smaller angle, so the largest step
    // ends at 0 and not at 1570.
    r.c->Step(32767);  // Home
    EXPECT_EQ(r.p->value(1), 0);
    EXPECT_EQ(r.c->edit()->text(), QStringLiteral("INF"));
    r.c->Step(-32768);  // End
    EXPECT_EQ(r.p->value(1), 1570);
  }
  {
    Control e(kExpander, 1);
    e.c->ApplyValue(0);
    // One angle unit would still show as 0.00, so the step is enlarged until the field changes:
    // tan(0.020) shows as 0.02.
    e.c->Step(1);
    EXPECT_EQ(e.c->edit()->text(), QStringLiteral("0.02"));
    EXPECT_EQ(e.p->value(1), 20);
  }
  {
    // Where one angle unit moves the ratio by 0.01 or more, a step is one unit; near 1.00 it is not.
    Control e(kExpander, 1);
    // tan(1.400) is about 5.80 and tan(1.401) about 5.83, so a single unit is already visible
    // here.
    e.c->ApplyValue(1400);
    e.c->Step(1);
    EXPECT_EQ(e.p->value(1), 1401);
    e.c->ApplyValue(785);
    // tan(0.786) would still show 1.00; about ten units are needed to reach 1.02.
    e.c->Step(1);
    EXPECT_EQ(e.c->edit()->text(), QStringLiteral("1.02"));
  }
}

// Every caption and every value a field can hold fit whole in their boxes.
TEST_F(ParameterControlTest, CaptionsAndValuesFitTheirBoxes) {
  for (std::int32_t fourcc : {kEnhancer, kCompressor, kExpander, kCompExp, kCurve3, kCurve5, kCurve7}) {
    const auto probe = CreateProcessor(fourcc);
    for (std::int32_t i = 0; i < probe->count(); ++i) {
      Control t(fourcc, i);
      const QFontMetrics cm(t.c->caption()->font());
      EXPECT_LE(cm.horizontalAdvance(t.c->caption()->text()), t.c->caption()->width() - 2)
          << t.c->caption()->text().toStdString();
      EXPECT_LE(cm.height(), t.c->caption()->height());
      const ParameterDescriptor& d = probe->descriptor(i);
      QStringList texts{FormatValue(d.min, d.kind), FormatValue(d.max, d.kind)};
      // The limits of a ratio show as INF and 0.00, so the widest text lies between them:
      // compressor angle 1 gives 1 / tan(0.001), about 1000.00.
      if (d.kind != kPlain) texts << QStringLiteral("1000.00") << QStringLiteral("1.00");
      for (const QString& text : texts) {
        // A marker text, so that the text measured below is what SetValue wrote.
        t.c->edit()->setText(QStringLiteral("x"));
        t.c->SetValue(ParseTypedValue(text, d.kind));
        // Taken after SetValue, so that the font in use for this very text is measured.
        const QFontMetrics fm(t.c->edit()->font());
        EXPECT_LE(fm.horizontalAdvance(t.c->edit()->text()), t.c->edit()->contentsRect().width() - 2)
            << t.c->caption()->text().toStdString() << " " << text.toStdString();
        EXPECT_LE(fm.height(), t.c->edit()->contentsRect().height());
        if (text == QStringLiteral("1.00")) EXPECT_GE(t.c->edit()->font().pixelSize(), 9);  // readable
      }
    }
  }
}

// The field shows the value that applies after any step, also one that changes nothing.
TEST_F(ParameterControlTest, TheFieldShowsTheValueThatApplies) {
  Control r(kCompressor, 1);
  r.c->Step(32767);  // Home
  r.c->Step(-1);     // Down
  EXPECT_EQ(r.c->edit()->text(), FormatValue(r.p->value(1), kCompressorRatio));
  Control t(kCompressor, 0);
  t.c->ApplyValue(127);
  // 5000 clamps to the 127 already set, so the processor sees no change, yet the field must still
  // be rewritten.
  t.c->edit()->setText(QStringLiteral("5000"));
  t.c->ApplyTyped();
  EXPECT_EQ(t.p->value(0), 127);
  EXPECT_EQ(t.c->edit()->text(), QStringLiteral("127"));
}

TEST_F(ParameterControlTest, SliderDirectionAndKeysInTheField) {
  Control t(kCompressor, 0);
  t.c->ApplyValue(127);
  EXPECT_EQ(t.c->slider()->value(), t.c->slider()->maximum());  // the top of a vertical slider
  Control r(kCompressor, 1);
  r.c->ApplyValue(0);  // INF, the largest ratio, stands highest
  EXPECT_EQ(r.c->slider()->value(), r.c->slider()->maximum());
  r.c->slider()->setValue(r.c->slider()->minimum());
  EXPECT_EQ(r.p->value(1), 1570);

  QDialog dlg;
  auto p = std::shared_ptr<VelocityProcessor>(CreateProcessor(kCompressor));
  auto* c = new ParameterControl(p, 0, 0, 0, 218, &dlg);
  dlg.show();
  c->edit()->setFocus();
  // From the default 100, Up adds 1, Page Down takes off 10, and the keypad plus adds 1 instead of
  // being typed.
  QTest::keyClick(c->edit(), Qt::Key_Up);
  EXPECT_EQ(p->value(0), 101);
  QTest::keyClick(c->edit(), Qt::Key_PageDown);
  EXPECT_EQ(p->value(0), 91);
  QTest::keyClick(c->edit(), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(p->value(0), 92);
  QTest::keyClick(c->edit(), Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());  // Enter closes nothing
  EXPECT_EQ(p->value(0), 92);
}

TEST_F(ParameterControlTest, ColumnsOfThePanel) {
  // The base columns are centred in the 160-pixel panel; comp./exp. columns alternate 30 and 34.
  {
    auto p = std::shared_ptr<VelocityProcessor>(CreateProcessor(kCompressor));
    ParameterPanel panel(nullptr, QRect(309, 27, 160, 218), nullptr);
    panel.BuildControls(p, nullptr);
    ASSERT_EQ(panel.count(), 3);
    // Three columns of 38 take 114 of the 160 pixels, which leaves 23 on each side.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(panel.control(i)->geometry(), QRect(23 + 38 * i, 0, 38, 218)) << i;
    EXPECT_EQ(panel.control(0)->caption()->text(), QStringLiteral("threshold"));
    EXPECT_EQ(panel.control(0)->slider()->geometry().top(), 11);
    EXPECT_EQ(panel.control(0)->edit()->geometry(), QRect(4, 200, 30, 17));
  }
  {
    auto p = std::shared_ptr<VelocityProcessor>(CreateProcessor(kCompExp));
    ParameterPanel panel(nullptr, QRect(309, 27, 160, 218), nullptr);
    panel.BuildControls(p, nullptr);
    ASSERT_EQ(panel.count(), 5);
    const int x0 = panel.control(0)->x();
    for (int i = 0; i < 5; ++i) {
      // Each full pair of columns adds 4 pixels to the plain 30 per column: column 3 starts at 90
      // + 4 = 94.
      EXPECT_EQ(panel.control(i)->x() - x0, 30 * i + 4 * (i / 2)) << i;
      EXPECT_EQ(panel.control(i)->width(), i % 2 ? 34 : 30) << i;
    }
  }
  {
    auto p = std::shared_ptr<VelocityProcessor>(CreateProcessor(kEnhancer));
    ParameterPanel panel(nullptr, QRect(309, 27, 160, 218), nullptr);
    panel.BuildControls(p, nullptr);
    ASSERT_EQ(panel.count(), 5);
    for (int i = 0; i < 5; ++i) {
      const Rect col = p->GetColumnRect(i);
      // Each control may fall short of the processor's column by 4 pixels a side. Column 0 starts
      // at -4, so the first control just meets the limit.
      EXPECT_LE(panel.control(i)->x() - panel.control(0)->x(), col.left + 4) << i;
      // QRect::right() is the last pixel inside, so 1 is added to compare it with the exclusive
      // right edge of col.
      EXPECT_GE(panel.control(i)->geometry().right() + 1 - panel.control(0)->x(), col.right - 4 + 0) << i;
    }
  }
}
