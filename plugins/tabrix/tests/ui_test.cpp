// The window kit, slice views, loop browser and settings dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>
#include <sstream>

#include "ui_fixture.h"
#include "zk/files.h"
#include "zk/numerics.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/ui/loop_slice_view.h"
#include "zk/tabrix/ui/loop_browser.h"
#include "zk/tabrix/ui/options_dlg.h"
#include "zk/tabrix/ui/warning_dlg.h"

namespace zk::tabrix::test {
namespace {

using ui::FlatButton;
using ui::LoopSliceView;

// Reads in binary so that the result can be compared byte for byte with what SaveLoop wrote. A
// file that does not exist gives an empty string.
std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- kit

struct KitTest : UiTest {
  QWidget parent;
  FlatButton* b = new FlatButton(&parent);
  void SetUp() override {
    UiTest::SetUp();
    // The mute picture is 40 by 10, so cells 10 wide give four of them: 0 at rest, 1 under the
    // mouse, 2 pressed or selected, 3 disabled.
    b->SetBitmap(&ui::picture(ui::kPicMute), 10, 0);
    b->SizeToBitmap();
    // Large enough for (40, 40) to lie in the parent but outside the button.
    parent.resize(100, 100);
    parent.show();
  }
};

TEST_F(KitTest, HoverPressAndCapture) {
  EXPECT_EQ(b->size(), QSize(10, 10));
  EXPECT_EQ(b->currentCell(), 0);
  mouse(b, QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(b->currentCell(), 1);
  mouse(b, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(b->currentCell(), 0);
  // With no button pressed, leaving ends the capture at once.
  EXPECT_FALSE(b->holdsCapture());
  // Pressed inside and dragged out: the capture stays until the release.
  mouse(b, QEvent::MouseMove, QPoint(4, 4), Qt::NoButton, Qt::NoButton);
  mouse(b, QEvent::MouseButtonPress, QPoint(4, 4), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(b->currentCell(), 2);
  mouse(b, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(b->holdsCapture());
  mouse(b, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(b->holdsCapture());
  EXPECT_EQ(b->currentCell(), 0);
}

// The press alone reports nothing; the release sends rightClicked once, without clicked, and gives
// up the capture.
TEST_F(KitTest, RightClickNotifiesOnceOnRelease) {
  QSignalSpy right(b, &FlatButton::rightClicked);
  QSignalSpy left(b, &QAbstractButton::clicked);
  mouse(b, QEvent::MouseButtonPress, QPoint(4, 4), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(right.count(), 0);
  mouse(b, QEvent::MouseButtonRelease, QPoint(4, 4), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(right.count(), 1);
  EXPECT_EQ(left.count(), 0);
  EXPECT_FALSE(b->holdsCapture());
}

TEST_F(KitTest, DisabledShowsCellThreeEvenWhenSelected) {
  b->SetSelected(true);
  EXPECT_EQ(b->currentCell(), 2);
  // Disabled wins over selected, so a button that cannot be used does not look pressed.
  b->setEnabled(false);
  EXPECT_EQ(b->currentCell(), 3);
}

TEST_F(KitTest, PicturesHaveTheirCellLayouts) {
  const std::pair<int, QSize> sizes[] = {
      {ui::kPicMute, {40, 10}},    {ui::kPicLock, {48, 11}},    {ui::kPicSave, {84, 21}},  {ui::kPicDelete, {84, 21}},
      {ui::kPicOptions, {84, 21}}, {ui::kPicRandom, {96, 24}},  {ui::kPicPrev, {44, 8}},   {ui::kPicNext, {44, 8}},
      {ui::kPicLogo, {76, 21}},    {ui::kPicAbout, {459, 345}}, {ui::kPicPads, {60, 100}},
  };
  // Buttons show one cell of their picture, so a changed size would shift the cells: kPicSave, 84
  // wide, holds four of 21.
  for (const auto& [id, size] : sizes) EXPECT_EQ(ui::picture(id).size(), size) << id;
  EXPECT_TRUE(ui::picture(1).isNull());
}

// The picture is centred first and then pushed inside the desktop. Over the first parent x is 100
// + (600 - 459) / 2 = 170 and y is 100 + (400 - 345) / 2 = 127. Near the bottom-right corner the
// centred x of 771 is cut to 1024 - 459 = 565.
TEST_F(KitTest, AboutPictureStaysOnTheDesktop) {
  const QRect desktop(0, 0, 1024, 768);
  const QSize s(459, 345);
  // Centred over the parent.
  EXPECT_EQ(ui::CAboutDlg::placement(desktop, QRect(100, 100, 600, 400), s), QPoint(170, 127));
  // Near the bottom-right corner: pushed up and left.
  EXPECT_EQ(ui::CAboutDlg::placement(desktop, QRect(900, 700, 200, 100), s), QPoint(1024 - 459, 768 - 345));
  // Near the top-left corner: kept inside.
  EXPECT_EQ(ui::CAboutDlg::placement(desktop, QRect(-50, -50, 100, 100), s), QPoint(0, 0));
  // Without a parent: centred on the desktop.
  EXPECT_EQ(ui::CAboutDlg::placement(desktop, std::nullopt, s), QPoint((1024 - 459) / 2, (768 - 345) / 2));
}

TEST_F(KitTest, AboutPictureClosesOnAKeyOrALeftClick) {
  for (int how = 0; how < 2; ++how) {
    ui::CAboutDlg about(ui::picture(ui::kPicAbout), &parent);
    about.OnInitDialog();
    EXPECT_EQ(about.size(), QSize(459, 345));
    about.show();
    // A new dialog's result is already 0, so another value is set first; the 0 expected below then
    // comes from the closing.
    about.setResult(-1);
    if (how == 0) key(&about, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    else mouse(&about, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), 0);
  }
}

TEST_F(KitTest, KeyTables) {
  ui::AcceleratorTable t;
  EXPECT_FALSE(t.Load(1));
  ASSERT_TRUE(t.Load(2051));
  auto translate = [&](int k, Qt::KeyboardModifiers m) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    return t.Translate(&e).value_or(0);
  };
  EXPECT_EQ(translate(Qt::Key_M, Qt::NoModifier), 4000);
  // The modifiers must match exactly: M and Ctrl+M are separate commands, and Shift+M is neither.
  EXPECT_EQ(translate(Qt::Key_M, Qt::ControlModifier), 4023);
  EXPECT_EQ(translate(Qt::Key_M, Qt::ShiftModifier), 0);
  EXPECT_EQ(translate(Qt::Key_Plus, Qt::KeypadModifier), 4046);
  EXPECT_EQ(translate(Qt::Key_Plus, Qt::NoModifier), 0);  // the main keyboard's + does not step
}

// ---------------------------------------------------------------- slice view

TEST_F(KitTest, WarningWindowIsLaidOutFromItsTemplate) {
  for (bool offerBox : {true, false}) {
    std::unique_ptr<QDialog> dlg(ui::WarningDlg::Create(QStringLiteral("Text"), offerBox, true));
    dlg->show();
    EXPECT_EQ(dlg->objectName(), QStringLiteral("5020"));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tabrix Lite"));
    EXPECT_EQ(dlg->size(), ui::templateSize(216, 146));
    EXPECT_EQ(dlg->font().family(), ui::templateFont().family());
    // Child widgets are named after their control numbers. The ASSERT below stops the test before
    // a missing one is used.
    auto* text = dlg->findChild<QLabel*>(QStringLiteral("5021"));
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("1"));
    auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("5022"));
    ASSERT_TRUE(text && ok && box);
    EXPECT_EQ(text->geometry(), ui::templateRect(7, 4, 202, 120));
    EXPECT_EQ(ok->geometry(), ui::templateRect(159, 126, 50, 14));
    EXPECT_TRUE(ok->isDefault());
    // Only the corner is compared with the template; as for its width, the box just has to end
    // before the OK button.
    EXPECT_EQ(box->pos(), ui::templateRect(7, 130, 113, 10).topLeft());
    EXPECT_LT(box->geometry().right(), ok->x());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->isVisible(), offerBox);  // a warning without a key offers no box
  }
}

struct ViewTest : UiTest {
  // A member of the derived fixture, so the page and the view on it are destroyed before the
  // filter, while the slice still exists.
  QWidget page;
  LoopSliceView* view = nullptr;
  LoopSlice* slice = nullptr;
  void SetUp() override {
    UiTest::SetUp();
    slice = f->GetSlice(1);
    view = new LoopSliceView(slice);
    page.resize(600, 60);
    view->Create(&page, QRect(0, 0, 600, 40));
    page.show();
    settle();
  }
};

TEST_F(ViewTest, TitleIsThePatternTitleAndABlank) {
  EXPECT_EQ(view->title()->text(), QString::fromStdString(slice->PatternTitle()) + QLatin1Char(' '));
  EXPECT_FALSE(slice->PatternTitle().empty());
  slice->Next();
  settle();
  EXPECT_EQ(view->title()->text(), QString::fromStdString(slice->PatternTitle()) + QLatin1Char(' '));
  EXPECT_EQ(slice->View(), view);
  delete view;
  // The view takes itself off the slice when it is destroyed; otherwise the slice would keep a
  // pointer to a deleted object.
  EXPECT_EQ(slice->View(), nullptr);
}

TEST_F(ViewTest, TypingInTheVelocityField) {
  LoopSliceView::Param* velo = view->velocityField();
  velo->setText(QString());
  velo->setFocus();
  // A lone minus sign is the start of a number: it is accepted without a beep and the offset stays
  // as it was.
  type(velo, QStringLiteral("-"));
  EXPECT_EQ(slice->VelocityOffset(), 0);
  type(velo, QStringLiteral("5"));
  EXPECT_EQ(slice->VelocityOffset(), -5);
  EXPECT_EQ(beeps, 0);
  velo->setText(QString());
  type(velo, QStringLiteral("20"));
  EXPECT_EQ(slice->VelocityOffset(), 20);
  // This would make 200, above the top of 127, so the key is refused with a beep and both text and
  // offset stay at 20.
  type(velo, QStringLiteral("0"));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(velo->text(), QStringLiteral("20"));
  EXPECT_EQ(slice->VelocityOffset(), 20);
  type(velo, QStringLiteral("q"));
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(velo->text(), QStringLiteral("20"));
}

TEST_F(ViewTest, WheelAndArrowSteps) {
  LoopSliceView::Param* key = view->keyField();
  key->showValue(0);
  // Steps are delta / 120 rounded to the nearest whole number, with a half counting as a full
  // step: 60 gives 1, 59 gives 0, -60 gives -1, -240 gives -2. The second number is the running
  // offset, starting from 0, so the order of the entries matters.
  const std::pair<int, int> steps[] = {{120, 1}, {60, 2}, {59, 2}, {-59, 2}, {-60, 1}, {-240, -1}};
  for (const auto& [delta, expected] : steps) {
    wheel(key, delta);
    EXPECT_EQ(slice->KeyOffset(), expected) << delta;
    EXPECT_EQ(key->text(), QString::number(expected));
  }
  // Qualified because the local variable key hides the helper function.
  test::key(key, Qt::Key_Up);
  EXPECT_EQ(slice->KeyOffset(), 0);
  key->showValue(127);
  test::key(key, Qt::Key_Up);
  EXPECT_EQ(slice->KeyOffset(), 127);
}

TEST_F(ViewTest, KeypadPlusAtTheTopKeepsIt) {
  slice->SetVelocityOffset(127);
  view->velocityField()->showValue(127);
  key(view->velocityField(), Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
  EXPECT_EQ(slice->VelocityOffset(), 127);
  EXPECT_EQ(view->velocityField()->text(), QStringLiteral("127"));
  // This time the key goes to the view itself, which steps the velocity and brings its field
  // along.
  key(view, Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
  EXPECT_EQ(slice->VelocityOffset(), 126);
  EXPECT_EQ(view->velocityField()->text(), QStringLiteral("126"));
}

TEST_F(ViewTest, RightClicksSoloThenUnmuteAll) {
  FlatButton* mute = view->muteButton();
  // The button acts on the release, so both events are needed; settle lets the view catch up
  // before the checks.
  auto rightClick = [&] {
    mouse(mute, QEvent::MouseButtonPress, QPoint(2, 2), Qt::RightButton, Qt::RightButton);
    mouse(mute, QEvent::MouseButtonRelease, QPoint(2, 2), Qt::RightButton, Qt::NoButton);
    settle();
  };
  rightClick();
  // The view belongs to slice 1, so that one stays audible while the others are muted. A second
  // right click, with slice 1 already alone, unmutes them all.
  for (int i = 0; i < kSliceCount; ++i) EXPECT_EQ(f->GetSlice(i)->IsMuted(), i != 1) << i;
  rightClick();
  for (int i = 0; i < kSliceCount; ++i) EXPECT_FALSE(f->GetSlice(i)->IsMuted()) << i;
}

TEST_F(ViewTest, AMutedViewIsDimAndItsLockDisabled) {
  slice->setMute(false, false);
  settle();
  // Whether showing the page gives the view the focus depends on the platform, so the expected
  // green does too.
  EXPECT_EQ(view->bar()->patternColour(), view->focused() ? QColor(128, 255, 128) : QColor(0, 255, 0));
  key(view, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
  EXPECT_TRUE(slice->IsMuted());
  settle();
  EXPECT_TRUE(view->muteButton()->selected());
  EXPECT_FALSE(view->lockButton()->isEnabled());
  EXPECT_EQ(view->lockButton()->currentCell(), 3);
  // A muted view has one dim green in place of the two bright ones above.
  EXPECT_EQ(view->bar()->patternColour(), QColor(64, 128, 64));
  EXPECT_LT(view->bar()->cursorColumn(), 0);
  key(view, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));  // the lock key still acts on the slice
  key(view, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
  settle();
  EXPECT_TRUE(view->lockButton()->isEnabled());
}

TEST_F(ViewTest, AFocusedViewWearsAClientEdgeInsideItsRectangle) {
  // Focus events are sent by hand, because real focus needs an active window, which a test run may
  // not have.
  auto focus = [&](bool on) {
    QFocusEvent e(on ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(view, &e);
    settle();
  };
  // The view may have taken the focus when the page was shown; clearing it gives a known state to
  // measure the unfocused positions in.
  focus(false);
  ASSERT_FALSE(view->focused());
  const QRect geometry = view->geometry();
  const QPoint lock = view->lockButton()->pos(), key = view->keyField()->pos();
  EXPECT_EQ(view->clientArea(), view->rect());

  focus(true);
  ASSERT_TRUE(view->focused());
  const int e = LoopSliceView::kClientEdge;
  EXPECT_EQ(view->geometry(), geometry);  // neither moved nor sized
  EXPECT_EQ(view->clientArea(), view->rect().adjusted(e, e, -e, -e));
  // The children follow the client area: the left ones move in, the right ones stay inside it.
  EXPECT_EQ(view->lockButton()->pos().x(), lock.x() + e);
  EXPECT_EQ(view->keyField()->pos().x(), key.x() - e);
  for (QWidget* w : {static_cast<QWidget*>(view->lockButton()), static_cast<QWidget*>(view->bar()),
                     static_cast<QWidget*>(view->keyField())})
    EXPECT_TRUE(view->clientArea().contains(w->geometry())) << w->objectName().toStdString();
  const QImage img = view->grab().toImage();
  const QPalette pal = view->palette();
  // All samples are in row 10, below the top edge. From the left come the dark and the shadow
  // line, then at e the red frame, in the first column of the client area. On the right the light
  // line is outermost and the red lies e further in.
  struct {
    QPoint at;
    QColor colour;
  } pixels[] = {{{0, 10}, pal.color(QPalette::Dark)},
                {{1, 10}, pal.color(QPalette::Shadow)},
                {{view->width() - 1, 10}, pal.color(QPalette::Light)},
                {{e, 10}, QColor(255, 0, 0)},
                {{view->width() - 1 - e, 10}, QColor(255, 0, 0)}};
  // Setting the top byte makes the grabbed pixel opaque, as the value from QColor::rgb() is for
  // these colours, so only the colour is compared.
  for (const auto& px : pixels)
    EXPECT_EQ(img.pixel(px.at) | 0xff000000u, px.colour.rgb()) << px.at.x() << "," << px.at.y();

  focus(false);
  EXPECT_EQ(view->clientArea(), view->rect());
  EXPECT_EQ(view->lockButton()->pos(), lock);
  EXPECT_EQ(view->keyField()->pos(), key);
  EXPECT_NE(view->grab().toImage().pixel(e, 10) | 0xff000000u, QColor(255, 0, 0).rgb());
}

TEST_F(ViewTest, PlayCursorMovesByColumns) {
  view->SetPlayCursor(0, 4);
  settle();
  EXPECT_EQ(view->bar()->cursorColumn(), 0);
  view->SetPlayCursor(2, 4);
  settle();
  // 2 of 4 is half the bar: a bar 300 wide puts the cursor at column 150.
  EXPECT_EQ(view->bar()->cursorColumn(), zk::MulDiv(2, view->bar()->width(), 4));
  view->SetPlayCursor(-1, 1);
  settle();
  EXPECT_LT(view->bar()->cursorColumn(), 0);
}

// A tall, wide row: controls centred, fields at the right edge, the picture over the row; a long
// title keeps its start.
TEST_F(ViewTest, ARowLaysItselfOutAtItsSize) {
  view->resize(1280, 113);
  settle();
  const int middle = 113 / 2;
  // Each control's centre may be off the middle, 56, by at most half its own height plus 4 pixels.
  for (QWidget* w :
       std::initializer_list<QWidget*>{view->muteButton(), view->title(), view->keyField(), view->velocityField()})
    EXPECT_LE(std::abs(w->geometry().center().y() - middle), w->height() / 2 + 4) << w->objectName().toStdString();
  EXPECT_GE(view->keyField()->geometry().right(), 1280 - 20);
  EXPECT_GE(view->bar()->height(), 100);
  EXPECT_LT(view->bar()->geometry().right(), view->prevButton()->x());
  EXPECT_GT(view->bar()->x(), view->title()->geometry().right());
  // This pattern is added after the filter was made. It is selected by its folder, with a closing
  // backslash, and its file name.
  test::writePattern(dir.path() / "Patterns" / "L" / "Reggae One-Drop With A Very Long Name Indeed.mid",
                     test::notes({{0, 38}}, 960));
  slice->SelectPattern("L\\", std::string("Reggae One-Drop With A Very Long Name Indeed.mid"));
  settle();
  const QString shown = view->title()->text();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Reggae"))) << shown.toStdString();
  EXPECT_LE(view->title()->fontMetrics().horizontalAdvance(shown), view->title()->contentsRect().width());
}

// A 3/4 pattern in a 4/4 song repeats every 4/4 measure: the picture spans that measure as the
// play cursor does, with a pale beat tick per inner beat of the pattern.
TEST_F(ViewTest, ThePictureSpansTheRepetitionWithItsBeats) {
  test::writePattern(dir.path() / "Patterns" / "W" / "Waltz.mid", test::notes({{0, 38}, {480, 38}}, 720, 240, 3, 2));
  // The host is a local and dies before the filter, so the test disconnects it at the end.
  test::FakeContext host(480);
  host.AddRef();
  ASSERT_EQ(f->hostConnect(&host), com::S_OK);
  slice->ApplyMute(false);
  slice->SelectPattern("W\\", std::string("Waltz.mid"));
  // A 4/4 measure at the pattern's 240 ticks per quarter is 4 * 240 = 960 ticks, not the pattern's
  // own 720.
  EXPECT_EQ(slice->PictureLength(), 960);
  settle();
  const QImage img = view->bar()->grab().toImage();
  const int w = img.width();
  auto lit = [&](int x) {
    for (int y = 0; y < img.height(); ++y)
      if (img.pixelColor(x, y).green() > 100) return true;
    return false;
  };
  // The second hit is at tick 480, and 480 / 960 is one half. Were the picture only as long as the
  // pattern, the hit would show at 480 / 720, two thirds.
  EXPECT_TRUE(lit(w / 2 + 1));       // the third beat at half the measure
  EXPECT_FALSE(lit(w * 2 / 3 + 1));  // not at two thirds
  // Beat ticks at 1/4 and 1/2 of the picture, pale yellow, at the top.
  auto pale = [&](int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
      if (img.pixelColor(x + dx, y) == QColor(255, 255, 204)) return true;
    return false;
  };
  EXPECT_TRUE(pale(w / 4, 0));
  // The beat ticks are short: at half the height the same column has none.
  EXPECT_FALSE(pale(w / 4, img.height() / 2));
  // Beats are 240 ticks apart, a quarter of 960, so nothing is drawn at one eighth.
  EXPECT_FALSE(pale(w / 8, 0));
  f->hostDisconnect();
}

// ---------------------------------------------------------------- loop browser

struct BrowserTest : UiTest {
  QWidget page;
  ui::LoopBrowser* browser = nullptr;
  QString root;
  void SetUp() override {
    UiTest::SetUp();
    // The root ends up with an empty folder Funk and the loops 01 and 03; the insert test fills
    // the gap at 02. All of it exists before the browser is made, and tests that add files later
    // call Refresh() before they look for them.
    std::filesystem::create_directories(loops() / "Funk");
    save(loops() / "loop01.tbl");
    save(loops() / "loop03.tbl");
    root = QString::fromStdString(loops().string());
    browser = new ui::LoopBrowser(f.get(), root, QStringLiteral(".tbl"));
    page.resize(600, 60);
    browser->Create(&page, QRect(109, 0, 371, ui::LoopBrowser::TemplateSize().height()));
    page.show();
    settle();
  }
  // The filter's current loop in a file.
  void save(const std::filesystem::path& p) {
    std::string bytes;
    shared::CUniString s(bytes);
    ASSERT_TRUE(com::SUCCEEDED(f->SaveLoop(s)));
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The filter's loop as it would be saved now. Comparing it with a file or with an earlier result
  // shows whether a save or a load took place.
  std::string loopBytes() {
    std::string bytes;
    shared::CUniString s(bytes);
    f->SaveLoop(s);
    return bytes;
  }
  shared::CTreeCombo* tree() const { return browser->tree(); }
};

TEST_F(BrowserTest, ButtonsStayFlushRight) {
  // QRect::right() is the last column inside, hence the + 1; 371 is the browser's width from
  // SetUp.
  EXPECT_EQ(browser->deleteButton()->geometry().right() + 1, 371);
  // The template places the two buttons 14 units apart, and the test expects that distance
  // whatever the browser's width.
  EXPECT_EQ(browser->saveButton()->x(),
            browser->deleteButton()->x() - (ui::templateRect(256, 2, 1, 1).x() - ui::templateRect(242, 2, 1, 1).x()));
  EXPECT_LT(tree()->geometry().right(), browser->saveButton()->x());
}

TEST_F(BrowserTest, SaveWithAFolderSelectedAsksInThatFolder) {
  tree()->SetCurSel(tree()->FindString(QStringLiteral("Funk")));
  QString askedFolder, askedName;
  // Takes the place of the file dialog: the test notes what would be proposed and answers with a
  // path at once.
  browser->chooseSavePath = [&](const QString& folder, const QString& name) {
    askedFolder = folder;
    askedName = name;
    return folder + QStringLiteral("/groove.tbl");
  };
  // 4100 saves over a selected loop without asking; with a folder selected there is no file to
  // save over, so it asks.
  browser->OnCommand(4100);
  EXPECT_EQ(askedFolder, root + QStringLiteral("/Funk"));
  EXPECT_EQ(askedName, QStringLiteral("loop01"));
  EXPECT_EQ(fileText(loops() / "Funk" / "groove.tbl"), loopBytes());
  EXPECT_EQ(tree()->GetWindowText(), QStringLiteral("Funk/groove"));
}

TEST_F(BrowserTest, SavingOverTheSelectedLoopAndSaveAsReplace) {
  tree()->SetCurSel(tree()->FindString(QStringLiteral("loop03")));
  // SetUp already saved these same loop bytes to the file, so only other content makes the save
  // visible.
  std::ofstream(loops() / "loop03.tbl") << "old";
  int asked = 0;
  browser->chooseSavePath = [&](const QString& folder, const QString&) {
    ++asked;
    // For a loop in the root the folder arrives with its closing slash, so the name is appended
    // directly, unlike in the Funk case above.
    return folder + QStringLiteral("loop01.tbl");
  };
  browser->OnCommand(4100);  // Shift+S: no question
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(fileText(loops() / "loop03.tbl"), loopBytes());
  std::ofstream(loops() / "loop01.tbl") << "old";
  browser->OnCommand(4101);  // S: Save As over an existing file replaces it, unasked
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fileText(loops() / "loop01.tbl"), loopBytes());
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(BrowserTest, InsertMakesTheNextFreeLoop) {
  // 01 and 03 exist, so the first free number is 02; after that 01 to 03 are taken and the next is
  // 04.
  browser->OnCommand(4102);
  EXPECT_EQ(fileText(loops() / "loop02.tbl"), loopBytes());
  EXPECT_EQ(tree()->GetWindowText(), QStringLiteral("loop02"));
  browser->OnCommand(4102);
  EXPECT_TRUE(std::filesystem::exists(loops() / "loop04.tbl"));
}

TEST_F(BrowserTest, DeleteAsksOnlyForALoop) {
  tree()->SetCurSel(tree()->FindString(QStringLiteral("Funk")));
  browser->OnCommand(4103);
  EXPECT_TRUE(sink.messages().empty());
  tree()->SetCurSel(tree()->FindString(QStringLiteral("loop03")));
  // The answer must be queued before the command, which asks its question while it runs.
  sink.queueAnswer(zk::ui::Answer::No);
  browser->OnCommand(4103);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].text, "Are you sure you want to delete loop\n\"loop03\"?");
  EXPECT_TRUE(std::filesystem::exists(loops() / "loop03.tbl"));
  sink.queueAnswer(zk::ui::Answer::Yes);
  browser->OnCommand(4103);
  EXPECT_FALSE(std::filesystem::exists(loops() / "loop03.tbl"));
  // The entry has to leave the tree along with the file, or it could still be selected.
  EXPECT_EQ(tree()->FindString(QStringLiteral("loop03")), nullptr);
}

TEST_F(BrowserTest, SelectingALoopLoadsIt) {
  // Saved with slice 0 muted, then changed: choosing the file brings the mute back.
  f->GetSlice(0)->setMute(true, false);
  save(loops() / "muted.tbl");
  f->GetSlice(0)->setMute(false, false);
  // The file is newer than the tree, so the tree must read the folder again before the loop can be
  // found.
  tree()->Refresh();
  tree()->SetCurSel(tree()->FindString(QStringLiteral("muted")));
  EXPECT_TRUE(f->GetSlice(0)->IsMuted());
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(BrowserTest, SelectingALoopWhilePlayingRestartsTheHostTwice) {
  // Static, so the host outlives the filter even if an ASSERT ends the test before hostDisconnect.
  static FakeContext host(480);
  host.AddRef();
  ASSERT_EQ(f->hostConnect(&host), com::S_OK);
  f->hostBeginPlay(0, nullptr);
  ASSERT_TRUE(f->IsPlaying());
  ASSERT_TRUE(f->GetInstant());
  f->commands.clear();
  tree()->SetCurSel(tree()->FindString(QStringLiteral("loop03")));
  // In instant mode a load during play posts the same command twice.
  EXPECT_EQ(f->commands, (std::vector<std::uint32_t>{98333, 98333}));
  // Buffered: the host is left alone.
  f->SetInstant(0);
  f->commands.clear();
  tree()->SetCurSel(tree()->FindString(QStringLiteral("loop01")));
  EXPECT_TRUE(f->commands.empty());
  f->hostDisconnect();
}

TEST_F(BrowserTest, ALoopThatCannotBeReadIsReported) {
  std::ofstream(loops() / "broken.tbl") << "no loop at all";
  tree()->Refresh();
  // Taken before the selection, to show that a failed load leaves the current loop as it was.
  const std::string before = loopBytes();
  tree()->SetCurSel(tree()->FindString(QStringLiteral("broken")));
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].text, "\"" + (loops() / "broken.tbl").string() + "\" cannot be read as a loop.");
  EXPECT_EQ(loopBytes(), before);
}

TEST_F(BrowserTest, AFailedSaveIsReported) {
  // The folder in this path does not exist, so the file cannot be opened for writing.
  browser->chooseSavePath = [&](const QString&, const QString&) { return root + QStringLiteral("/no/such/x.tbl"); };
  browser->OnCommand(4101);
  ASSERT_EQ(sink.messages().size(), 1u);
  // Only the start is compared, with rfind at 0, because the text after the colon is the reason
  // and may differ between systems.
  EXPECT_EQ(
      sink.messages()[0].text.rfind("The loop cannot be saved to \"" + loops().string() + "/no/such/x.tbl\": ", 0), 0u);
}

// ---------------------------------------------------------------- settings dialog

struct OptionsTest : UiTest {
  std::unique_ptr<ui::OptionsDlg> dlg;
  // The dialog takes its first values from the filter, so a test sets the filter up before calling
  // this.
  void make() { dlg = std::make_unique<ui::OptionsDlg>(f.get(), nullptr); }
  static QStringList items(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
    return l;
  }
  // Rows count from the top, where the highest key is: row 0 is key 127, row 127 is key 0.
  void select(int row) {
    dlg->mapList()->setCurrentItem(dlg->mapList()->topLevelItem(row));
    dlg->mapList()->topLevelItem(row)->setSelected(true);
  }
};

TEST_F(OptionsTest, TemplateAndLists) {
  make();
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tabrix Settings"));
  QStringList numbers;
  for (int i = 1; i <= 16; ++i) numbers << QString::number(i);
  // The channel box has "---" in front, so channel n, counted from 0, is entry n + 1 and entry 0
  // stands for -1. The port box has no such entry, so port n is entry n.
  EXPECT_EQ(items(dlg->channelCombo()), QStringList{QStringLiteral("---")} + numbers);
  EXPECT_EQ(items(dlg->portCombo()), numbers);
  EXPECT_EQ(items(dlg->dragModeCombo()), (QStringList{"Single track", "Multiple tracks"}));
  EXPECT_EQ(items(dlg->modeCombo()), (QStringList{"Instant (via Stop/Start)", "Buffered (Cakewalk default)"}));
  QTreeWidget* list = dlg->mapList();
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Instrument"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("MIDI Note"));
  EXPECT_EQ(list->columnWidth(1), 70);
  // Row rectangles have a meaning only once the list is shown and laid out.
  dlg->show();
  settle();
  QTreeWidgetItem* bassDrum = nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0).contains(QStringLiteral("Acoustic Bass Drum (B2)")) ||
        list->topLevelItem(i)->text(1).contains(QStringLiteral("Acoustic Bass Drum (B2)")))
      bassDrum = list->topLevelItem(i);
  ASSERT_NE(bassDrum, nullptr);
  EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(bassDrum)));
  // The named drums above it are in view, the unnamed keys below it are not.
  auto row = [&](int key) { return list->topLevelItem(127 - key); };
  EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(row(38))));  // Acoustic Snare
  EXPECT_FALSE(list->viewport()->rect().intersects(list->visualItemRect(row(30))));
  EXPECT_EQ(dlg->saveButton()->size(), QSize(21, 21));
  EXPECT_EQ(dlg->deleteButton()->x(), dlg->saveButton()->geometry().right() + 1);
}

TEST_F(OptionsTest, AppliesEverythingOnOk) {
  f->SetOutput(3, 2);
  make();
  EXPECT_EQ(dlg->channelCombo()->currentIndex(), 4);
  EXPECT_EQ(dlg->portCombo()->currentIndex(), 2);
  dlg->channelCombo()->setCurrentIndex(0);  // "---"
  dlg->portCombo()->setCurrentIndex(5);
  dlg->measuresEdit()->setText(QStringLiteral("8"));
  dlg->dragModeCombo()->setCurrentIndex(1);
  dlg->keyEdit()->setText(QStringLiteral("60"));
  dlg->modeCombo()->setCurrentIndex(1);
  ASSERT_TRUE(dlg->Apply());
  std::int32_t channel = 0, port = 0;
  f->GetOutput(channel, port);
  EXPECT_EQ(channel, -1);
  EXPECT_EQ(port, 5);
  EXPECT_EQ(f->GetDragLength(), 8);
  EXPECT_EQ(f->GetMultiTrack(), 1);
  EXPECT_EQ(f->GetRemoteBase(), 60);
  EXPECT_EQ(f->GetInstant(), 0);
}

TEST_F(OptionsTest, UnderHostIntegrationChannelAndPortAreShownOnly) {
  f->SetOutput(7, 1);
  f->linkInactive = 0;
  make();
  EXPECT_FALSE(dlg->channelCombo()->isEnabled());
  EXPECT_FALSE(dlg->portCombo()->isEnabled());
  // After Apply the filter reports 7 and 1, the values from before the dialog was made, not these
  // zeros.
  f->SetOutput(0, 0);
  ASSERT_TRUE(dlg->Apply());
  std::int32_t channel = 0, port = 0;
  f->GetOutput(channel, port);
  EXPECT_EQ(channel, 7);
  EXPECT_EQ(port, 1);
}

TEST_F(OptionsTest, OutOfRangeValuesKeepItOpen) {
  make();
  const std::int32_t length = f->GetDragLength();
  // 0 and 10000 lie just outside 1 to 9999, and 128 just above the highest key; x is no number at
  // all.
  const std::pair<QLineEdit*, const char*> bad[] = {
      {dlg->measuresEdit(), "0"}, {dlg->measuresEdit(), "10000"}, {dlg->keyEdit(), "128"}, {dlg->keyEdit(), "x"}};
  for (const auto& [edit, text] : bad) {
    // Both fields are made valid again first, so each round has one bad field and exactly one
    // message.
    dlg->measuresEdit()->setText(QStringLiteral("5"));
    dlg->keyEdit()->setText(QStringLiteral("36"));
    edit->setText(QString::fromUtf8(text));
    sink.clear();
    dlg->show();
    dlg->accept();
    EXPECT_TRUE(dlg->isVisible()) << text;
    EXPECT_EQ(sink.messages().size(), 1u) << text;
    // Nothing may be stored while a field is bad, so a wrong key must not let the measures through
    // either.
    EXPECT_EQ(f->GetDragLength(), length);
  }
  // The last round entered x, which is not a number, so the message names no range.
  EXPECT_EQ(sink.messages()[0].text, "Please enter an integer.");
  dlg->measuresEdit()->setText(QStringLiteral("0"));
  sink.clear();
  dlg->accept();
  EXPECT_EQ(sink.messages()[0].text, "Please enter an integer between 1 and 9999.");
}

TEST_F(OptionsTest, KeypadStepsTheSelectedRowWithinRange) {
  make();
  select(0);  // key 127
  const QString before = dlg->mapList()->topLevelItem(0)->text(1);
  // Key 127 maps to 127 at first, the top of the range, so plus changes neither the map nor the
  // text.
  key(dlg->mapList(), Qt::Key_Plus, Qt::KeypadModifier, QStringLiteral("+"));
  EXPECT_EQ(dlg->workingMap()[127], 127);
  EXPECT_EQ(dlg->mapList()->topLevelItem(0)->text(1), before);
  key(dlg->mapList(), Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
  EXPECT_EQ(dlg->workingMap()[127], 126);
  EXPECT_NE(dlg->mapList()->topLevelItem(0)->text(1), before);
  // The main keyboard's keys do not act.
  EXPECT_FALSE(dlg->Adjust(Qt::Key_Plus, Qt::NoModifier));
}

TEST_F(OptionsTest, MapsAreSavedOnceLoadedAndDeleted) {
  make();
  select(0);
  key(dlg->mapList(), Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
  QComboBox* combo = dlg->mapCombo();
  combo->setEditText(QStringLiteral("Mine"));
  dlg->SaveMap();
  dlg->SaveMap();
  EXPECT_EQ(items(combo).count(QStringLiteral("Mine")), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "DrumMaps" / "Mine.tbm"));
  // A name that is refused is reported and not added.
  combo->setEditText(QStringLiteral("a/b"));
  dlg->SaveMap();
  EXPECT_EQ(items(combo).count(QStringLiteral("a/b")), 0);
  // This one message is for a/b, so saving Mine twice brought none.
  EXPECT_EQ(sink.messages().size(), 1u);
  // "<default>" brings the identity map back.
  const int def = combo->findText(QStringLiteral("<default>"));
  ASSERT_GE(def, 0);
  combo->setCurrentIndex(def);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the test
  // emits it to make the dialog load the map.
  emit combo->activated(def);
  EXPECT_EQ(dlg->workingMap()[127], 127);
  // Loading the saved map again.
  combo->setCurrentIndex(combo->findText(QStringLiteral("Mine")));
  emit combo->activated(combo->currentIndex());
  // 127 here would mean that the default map had stayed in the list.
  EXPECT_EQ(dlg->workingMap()[127], 126);
  sink.queueAnswer(zk::ui::Answer::Yes);
  dlg->DeleteMap();
  EXPECT_EQ(items(combo).count(QStringLiteral("Mine")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "DrumMaps" / "Mine.tbm"));
}

TEST_F(OptionsTest, AfterADeleteTheBoxAndTheListShowOneMap) {
  make();
  QComboBox* combo = dlg->mapCombo();
  combo->setEditText(QStringLiteral("Toms"));
  dlg->SaveMap();  // the identity map
  select(0);
  key(dlg->mapList(), Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"));
  combo->setEditText(QStringLiteral("ZZ Test"));
  dlg->SaveMap();
  // Toms holds 127 for key 127 and ZZ Test holds 126, so that entry tells the two maps apart.
  const std::string tomsBefore = zk::readTextFile(dir.path() / "DrumMaps" / "Toms.tbm");
  combo->setCurrentIndex(combo->findText(QStringLiteral("ZZ Test")));
  sink.queueAnswer(zk::ui::Answer::Yes);
  dlg->DeleteMap();
  EXPECT_EQ(items(combo).count(QStringLiteral("ZZ Test")), 0);
  // Whatever the box names now, the list holds that map's entries, not the deleted one's.
  const std::string shown = combo->currentText().toStdString();
  DrumMap expected;
  ASSERT_TRUE(DrumMapFolder(dir.path() / "DrumMaps").Load(shown, expected)) << shown;
  EXPECT_EQ(dlg->workingMap()[127], expected[127]) << shown;
  EXPECT_EQ(dlg->mapList()->topLevelItem(0)->text(1), QString::fromStdString(DrumMap::NoteName(expected[127])));
  // Saving now writes the shown map as it is.
  dlg->SaveMap();
  EXPECT_EQ(zk::readTextFile(dir.path() / "DrumMaps" / "Toms.tbm"), tomsBefore);
}

}  // namespace
}  // namespace zk::tabrix::test
