// The page: its COM side, layout, keys, tool tips, pad changes and the drag-out.
#include <QCursor>
#include <QMimeData>
#include <QUrl>
#include <fstream>
#include <sstream>

#include "ui_fixture.h"
#include "zk/com/taskmem.h"
#include "zk/files.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/ui/panel.h"
#include "zk/tabrix/ui/texts.h"

namespace zk::tabrix::test {
namespace {

using ui::CTabrixPanel;
using ui::TabrixPanel;

// Drives the property page both as a COM object and as a Qt widget, and checks the filter's state,
// the page's geometry and the texts it shows. The fixture creates the page; a test then attaches
// the filter, activates the page inside a plain host widget and sends it synthetic keys, mouse and
// enter events. Calls from the page act on the filter at once, while changes in the filter reach
// the page's widgets queued, so tests let the event loop settle before they look at buttons. The
// site defined here is a stub that lives on the stack.
struct FakeSite final : Uncounted<com::IPropertyPageSite> {
  com::HRESULT OnStatusChange(com::DWORD) override { return com::S_OK; }
  com::HRESULT GetLocaleID(com::LCID*) override { return com::E_NOTIMPL; }
  com::HRESULT GetPageContainer(com::IUnknown**) override { return com::E_NOTIMPL; }
  com::HRESULT TranslateAccelerator(com::MSG*) override { return com::S_FALSE; }
};

struct PanelTest : UiTest {
  QWidget host;
  CTabrixPanel* page = nullptr;
  void SetUp() override {
    UiTest::SetUp();
    host.resize(600, 400);
    QCursor::setPos(5000, 5000);  // no tool under the mouse
    // The fixture owns this first reference and gives it back in TearDown.
    page = new CTabrixPanel;
  }
  // The page goes first, because it may still hold the filter that the base fixture takes down.
  void TearDown() override {
    if (page) page->Release();
    UiTest::TearDown();
  }
  // Has to precede activate, as the page refuses to open without an object. A failed assertion
  // here leaves just this helper, not the calling test.
  void attach() {
    com::IUnknown* obj = static_cast<ITabrix*>(f.get());
    ASSERT_EQ(page->SetObjects(1, &obj), com::S_OK);
  }
  // Returns after queued events have run, so the views already show the filter's first state.
  TabrixPanel* activate(com::RECT r = {0, 0, 600, 400}) {
    EXPECT_EQ(page->Activate(&host, &r, 0), com::S_OK);
    host.show();
    settle();
    return page->panel();
  }
  // The browser's height sets the height of the top row, and with it where the slice views begin.
  int h() const { return ui::LoopBrowser::TemplateSize().height(); }
};

TEST_F(PanelTest, CallsOutOfOrderAreRefused) {
  com::RECT r{0, 0, 600, 400};
  com::PROPPAGEINFO info;
  // Until SetObjects has succeeded, calls that need the filter fail as unexpected and change
  // nothing.
  EXPECT_EQ(page->Activate(&host, &r, 0), com::E_UNEXPECTED);
  EXPECT_EQ(page->GetPageInfo(&info), com::E_UNEXPECTED);
  EXPECT_EQ(page->Show(com::SW_SHOW), com::E_UNEXPECTED);
  EXPECT_EQ(page->Move(&r), com::E_UNEXPECTED);
  EXPECT_EQ(page->Deactivate(), com::E_UNEXPECTED);
  // The failures are told apart: a null list or null entry is a bad pointer, an object that is no
  // Tabrix filter lacks the interface, and more than one object is unexpected.
  EXPECT_EQ(page->SetObjects(1, nullptr), com::E_POINTER);
  com::IUnknown* none = nullptr;
  EXPECT_EQ(page->SetObjects(1, &none), com::E_POINTER);
  Uncounted<com::IUnknown> stranger;
  com::IUnknown* s = &stranger;
  EXPECT_EQ(page->SetObjects(1, &s), com::E_NOINTERFACE);
  EXPECT_EQ(page->SetObjects(2, &s), com::E_UNEXPECTED);
  FakeSite site;
  EXPECT_EQ(page->SetPageSite(nullptr), com::S_OK);
  EXPECT_EQ(page->SetPageSite(&site), com::S_OK);
  // A site cannot replace another directly; it has to be cleared with null first.
  EXPECT_EQ(page->SetPageSite(&site), com::E_UNEXPECTED);
  EXPECT_EQ(page->SetPageSite(nullptr), com::S_OK);
  attach();
  com::IUnknown* obj = static_cast<ITabrix*>(f.get());
  EXPECT_EQ(page->SetObjects(1, &obj), com::E_UNEXPECTED);
  EXPECT_EQ(f->refs, 2);  // the page holds one reference
  // Zero objects detaches: the page drops its reference and takes its views out of the slices, so
  // the filter is left with no pointer to them.
  EXPECT_EQ(page->SetObjects(0, nullptr), com::S_OK);
  EXPECT_EQ(f->refs, 1);
  EXPECT_FALSE(page->attached());
  EXPECT_EQ(f->GetSlice(0)->View(), nullptr);
}

TEST_F(PanelTest, PageInfoAndSize) {
  attach();
  com::PROPPAGEINFO info;
  ASSERT_EQ(page->GetPageInfo(&info), com::S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Tabrix");
  // The title is allocated by the page as task memory and is the caller's to free.
  com::CoTaskMemFree(info.pszTitle);
  const QSize view = ui::LoopSliceView::TemplateSize();
  EXPECT_EQ(info.size.cx, view.width());
  // The height adds up the browser row, six slice views and 25 pixels for the status row.
  EXPECT_EQ(info.size.cy, 25 + 6 * view.height() + h());
}

TEST_F(PanelTest, LayoutOfA600By400Page) {
  attach();
  TabrixPanel* p = activate();
  ASSERT_NE(p, nullptr);
  const int h = this->h();
  EXPECT_EQ(p->randomButton()->geometry(), QRect(2, 2, 24, 24));
  for (int i = 0; i < 10; ++i) {
    // Two rows of five pads, 15 by 10 each, centred in the top row. Pad index 7 is row 1, column
    // 2, so its left edge is 32 + 30 = 62.
    const int r = i / 5, c = i % 5;
    TabrixPanel::QSButton* b = p->pad(i);
    EXPECT_EQ(b->geometry(), QRect(32 + 15 * c, (h - 20) / 2 + 10 * r, 15, 10)) << i;
    EXPECT_EQ(b->text(), QString::number(i + 1));
    EXPECT_EQ(b->objectName(), QString::number(7000 + i));
    EXPECT_EQ(b->selected(), i == f->GetCurrentPad());
    // The picture holds ten rows of equal height, one for each pad, and the button is given the
    // top of its own.
    EXPECT_EQ(b->row(), (ui::picture(ui::kPicPads).height() / 10) * i);
  }
  EXPECT_EQ(page->browser()->geometry(), QRect(109, 0, 480 - 109, h));
  EXPECT_EQ(p->optionsButton()->geometry(), QRect(482, 3, 21, 21));
  EXPECT_EQ(p->dragButton()->geometry(), QRect(506, 3, 598 - 506, h - 3));
  EXPECT_EQ(p->dragButton()->text(), QStringLiteral("Drag from here"));
  // The views share what is left after the top row and the 25-pixel status row. The division drops
  // up to five pixels, which end up below the status row, since that follows the last view
  // directly.
  const int v = (400 - h - 25) / 6;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(page->view(k)->geometry(), QRect(0, h + k * v, 600, v)) << k;
  const int y6 = h + 6 * v;
  EXPECT_EQ(p->logoButton()->geometry(), QRect(521, y6 + 2, 76, 21));
  EXPECT_EQ(p->statusBar()->geometry(), QRect(3, y6 + 3, 514, 18));
  EXPECT_EQ(p->statusText(), QStringLiteral("For Help, press F1"));
  // The bottom slice has the focus frame when the page opens.
  EXPECT_EQ(p->currentView(), 5);
  EXPECT_TRUE(page->view(5)->focused());
}

TEST_F(PanelTest, AShortRectangleStillLaysOut) {
  attach();
  // Only 10 pixels remain under the top row, fewer than the 25 of the status row, so the space for
  // the views comes out negative and layout must cope with it.
  TabrixPanel* p = activate({0, 0, 300, h() + 10});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(page->view(0)->y(), h());
  EXPECT_EQ(p->currentView(), 5);
}

TEST_F(PanelTest, ActivateAfterDeactivateReusesTheWindows) {
  attach();
  TabrixPanel* p = activate();
  ui::LoopSliceView* v0 = page->view(0);
  EXPECT_EQ(page->Deactivate(), com::S_OK);
  // Deactivate keeps the windows, so pointers taken before it stay valid and the next Activate
  // merely places them again.
  EXPECT_EQ(page->panel(), p);
  EXPECT_EQ(page->Show(com::SW_HIDE), com::S_OK);
  TabrixPanel* again = activate({0, 0, 500, 300});
  EXPECT_EQ(again, p);
  EXPECT_EQ(page->view(0), v0);
  EXPECT_EQ(again->geometry(), QRect(0, 0, 500, 300));
  // The rectangle gives edges, not a size: 10 to 610 is a width of 600.
  com::RECT moved{10, 20, 610, 420};
  EXPECT_EQ(page->Move(&moved), com::S_OK);
  EXPECT_EQ(again->geometry(), QRect(10, 20, 600, 400));
}

TEST_F(PanelTest, KeysOfThePage) {
  attach();
  TabrixPanel* p = activate();
  ui::LoopSliceView* bottom = page->view(5);
  // Digits of either keyboard choose pads; keys a view does not use reach the page.
  key(bottom, Qt::Key_3);
  // Digits count from one and pads from zero, so 3 selects index 2, and 0 stands for the tenth
  // pad.
  EXPECT_EQ(f->GetCurrentPad(), 2);
  key(bottom, Qt::Key_0);
  EXPECT_EQ(f->GetCurrentPad(), 9);
  key(bottom, Qt::Key_1, Qt::KeypadModifier);
  EXPECT_EQ(f->GetCurrentPad(), 0);
  key(bottom, Qt::Key_0, Qt::KeypadModifier);
  EXPECT_EQ(f->GetCurrentPad(), 9);
  // The filter has switched already; the buttons follow with queued events.
  settle();
  EXPECT_TRUE(p->pad(9)->selected());
  EXPECT_FALSE(p->pad(0)->selected());
  key(bottom, Qt::Key_Return);
  key(bottom, Qt::Key_Enter, Qt::KeypadModifier);
  // One draw for each of the two Enter keys.
  EXPECT_EQ(f->randoms, 2);
  key(bottom, Qt::Key_Space);
  EXPECT_EQ(f->commands, (std::vector<std::uint32_t>{98333}));
  // Up in the top view goes to the bottom one, Down in the bottom view to the top one.
  p->Focus(0);
  key(page->view(0), Qt::Key_Up);
  EXPECT_EQ(p->currentView(), 5);
  key(page->view(5), Qt::Key_Down);
  EXPECT_EQ(p->currentView(), 0);
  key(page->view(0), Qt::Key_Down);
  EXPECT_EQ(p->currentView(), 1);
  // Insert saves a new loop through the browser.
  key(page->view(1), Qt::Key_Insert);
  EXPECT_TRUE(std::filesystem::exists(loops() / "loop01.tbl"));
  // S asks for a name; Shift+S saves over the loop just made and selected.
  int asked = 0;
  // Stands in for the file dialog, which would block the test, and counts how often a name is
  // asked for.
  page->browser()->chooseSavePath = [&](const QString&, const QString&) {
    ++asked;
    return QString();
  };
  key(page->view(1), Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
  EXPECT_EQ(asked, 1);
  // With the file gone, its return below can come only from Shift+S, and the unchanged count shows
  // that no name was asked for.
  std::filesystem::remove(loops() / "loop01.tbl");
  key(page->view(1), Qt::Key_S, Qt::ShiftModifier, QStringLiteral("S"));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::filesystem::exists(loops() / "loop01.tbl"));
}

TEST_F(PanelTest, XPlaysAMutedSlice) {
  attach();
  activate();
  LoopSlice* s = f->GetSlice(2);
  // The slice has to be muted first for the flag to make a difference to what plays.
  s->setMute(true, false);
  EXPECT_FALSE(s->PlayWhenMuted());
  key(page->view(2), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  EXPECT_TRUE(s->PlayWhenMuted());
}

TEST_F(PanelTest, ClickingAPatternMovesTheFocusFrame) {
  attach();
  TabrixPanel* p = activate();
  // The press lands on the pattern bar, a child of the view, and still has to move the frame from
  // slice 5 to slice 2.
  mouse(page->view(2)->bar(), QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(p->currentView(), 2);
  EXPECT_TRUE(page->view(2)->focused());
  EXPECT_FALSE(page->view(5)->focused());
}

TEST_F(PanelTest, ToolTipsAndDescriptions) {
  attach();
  TabrixPanel* p = activate();
  // The pointer is parked far away, so hovering is imitated with an enter event. sendEvent
  // delivers it at once, and the status text can be read straight after.
  auto enter = [](QWidget* w) {
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
  };
  EXPECT_EQ(p->randomButton()->toolTip(), QStringLiteral("Random selecton"));
  enter(p->randomButton());
  EXPECT_EQ(p->statusText(), QStringLiteral("Randomly select patterns for all slices simultaneously [Enter]"));
  EXPECT_EQ(p->optionsButton()->toolTip(), QStringLiteral("Settings"));
  enter(p->optionsButton());
  EXPECT_EQ(p->statusText(), QStringLiteral("Open Seetings dialog to create Drum Maps and edit options"));
  // Hovering a place that is no tool keeps the last description.
  enter(p);
  EXPECT_EQ(p->statusText(), QStringLiteral("Open Seetings dialog to create Drum Maps and edit options"));
  const std::pair<QWidget*, const char*> tools[] = {
      {p->logoButton(), "About Tabrix"},
      {p->dragButton(), "Drag out Loop"},
      {p->pad(7), "Quick Pad panel"},
      {page->view(1)->muteButton(), "Mute/Solo slice"},
      {page->view(1)->lockButton(), "Random off/on"},
      {page->view(1)->title(), "Slice Title"},
      {page->view(1)->bar(), "Pattern view"},
      {page->view(1)->prevButton(), "Previous pattern"},
      {page->view(1)->nextButton(), "Next pattern"},
      {page->view(1)->velocityField(), "Velo+"},
      {page->view(1)->keyField(), "Key+"},
      {page->browser()->tree(), "Loops Tree"},
      {page->browser()->saveButton(), "Save As Loop"},
      {page->browser()->deleteButton(), "Delete Loop"},
  };
  // The tips are set on the widgets themselves and need no hovering; the status text does.
  for (const auto& [w, tip] : tools) EXPECT_EQ(w->toolTip(), QString::fromUtf8(tip));
  enter(page->view(1)->lockButton());
  EXPECT_EQ(p->statusText(), QStringLiteral("Off/on random [R]; right click - \"solo/unsolo\" [<Ctrl>+R]"));
  // The status bar has no text of its own: both parts empty.
  enter(p->statusBar());
  EXPECT_EQ(p->statusBar()->toolTip(), QString());
  EXPECT_EQ(p->statusText(), QString());
}

TEST_F(PanelTest, APadPressSwitchesThePadAndItsButtons) {
  attach();
  TabrixPanel* p = activate();
  p->pad(4)->click();
  EXPECT_EQ(f->GetCurrentPad(), 4);
  settle();
  EXPECT_TRUE(p->pad(4)->selected());
  EXPECT_FALSE(p->pad(0)->selected());
  // A change from elsewhere (a remote note on the host's thread) arrives queued.
  f->SelectPad(6, false);
  // Still the old button: the filter is on pad 6 already, but the notice waits in the event queue
  // until settle.
  EXPECT_TRUE(p->pad(4)->selected());
  settle();
  EXPECT_TRUE(p->pad(6)->selected());
  EXPECT_FALSE(p->pad(4)->selected());
}

TEST_F(PanelTest, EveryDragOffersAPrivateFileOfItsOwn) {
  // Static because the filter keeps the context until the fixture's TearDown, after the locals of
  // this test are gone.
  static FakeContext hostContext(480);
  hostContext.AddRef();
  ASSERT_EQ(f->hostConnect(&hostContext), com::S_OK);
  attach();
  TabrixPanel* p = activate();
  std::vector<std::filesystem::path> files;
  std::vector<std::string> contents;
  // Replaces the real drag, which would wait for a drop. It takes over the mime data and so
  // deletes it, and it must read the file here, as the file is gone once it returns.
  p->startDrag = [&](QMimeData* d) {
    const QList<QUrl> urls = d->urls();
    delete d;
    ASSERT_EQ(urls.size(), 1);
    files.emplace_back(urls[0].toLocalFile().toStdString());
    std::ifstream in(files.back(), std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    contents.push_back(got.str());
  };
  // A press and a move within the drag distance do nothing.
  QWidget* b = p->dragButton();
  // One pixel more than the drag distance.
  const int far = QApplication::startDragDistance() + 1;
  mouse(b, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
  // This move is exactly the drag distance from the press and starts nothing; the next one, a
  // pixel longer, does.
  mouse(b, QEvent::MouseMove, QPoint(5 + far - 1, 5), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(files.empty());
  mouse(b, QEvent::MouseMove, QPoint(5, 5 + far), Qt::NoButton, Qt::LeftButton);
  ASSERT_EQ(files.size(), 1u);
  // Called directly, a second drag must make a file of its own instead of reusing the first.
  p->DragOut();
  ASSERT_EQ(files.size(), 2u);
  std::string expected;
  shared::CUniString stream(expected);
  // Rendered again from the unchanged filter, this gives the bytes both dragged files must have
  // held.
  ASSERT_TRUE(com::SUCCEEDED(f->RenderLoop(stream)));
  EXPECT_FALSE(expected.empty());
  EXPECT_NE(files[0], files[1]);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].parent_path(), privateTempDir());
    EXPECT_EQ(files[i].extension(), ".mid");
    EXPECT_EQ(contents[i], expected);
    EXPECT_FALSE(std::filesystem::exists(files[i]));  // removed once the drop is done
  }

  // A failed render is reported and starts no drag.
  f->renderFails = true;
  p->DragOut();
  EXPECT_EQ(files.size(), 2u);
  ASSERT_EQ(sink.messages().size(), 1u);
  // Compares the beginning alone, since the reason that follows the colon is not fixed here.
  EXPECT_EQ(sink.messages()[0].text.rfind("The loop cannot be written to \"Tabrix.mid\": ", 0), 0u);
}

}  // namespace
}  // namespace zk::tabrix::test
