/*
 * Tests the property page and the view inside it: layout, the way clicks act on the filter, and
 * how the page holds and follows its filter. View tests build the view directly on a filter and
 * call its methods. Page tests go through SetObjects() and Activate(), after which filter changes
 * arrive by the event queue, so they wait with QTRY macros instead of checking at once.
 */
#include <QTest>

#include "ui_fixture.h"
#include "zk/com/taskmem.h"
#include "zk/kinetra/prop_page.h"

using namespace zk;
using namespace zk::kinetra;
using zk::kinetra::test::FilterRef;

namespace {

using PageTest = zk::kinetra::test::UiTest;

// (left, top, right, bottom) of a widget in its parent.
std::array<int, 4> Ltrb(const QWidget* w) {
  const QRect g = w->geometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// Holds the page's first reference and gives it up in the destructor; the page is counted, so it
// must not be deleted directly.
struct Page {
  KinetraPropPage* page = new KinetraPropPage;
  ~Page() { page->Release(); }
  com::HRESULT Set(VelocityFilter* f) {
    // SetObjects() takes an array, so the address of this one local pointer serves as an array of
    // length one.
    com::IUnknown* o = f->unknown();
    return page->SetObjects(1, &o);
  }
};

}  // namespace

TEST_F(PageTest, LayoutOfThePage) {
  FilterRef f;
  KinetraPageView view(f.f);
  EXPECT_EQ(view.size(), QSize(468, 272));
  EXPECT_EQ(Ltrb(view.selector()), (std::array<int, 4>{1, 1, 79, 271}));
  EXPECT_EQ(view.selector()->clientRect().height(), 266);
  const char* names[] = {"Enhancer",    "Compressor",  "Expander",   "Comp./Exp.",
                         "3-pt. Curve", "5-pt. Curve", "7-pt. Curve"};
  ASSERT_EQ(view.selector()->rows(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(view.selector()->button(i)->text().toStdString(), names[i]);
    EXPECT_EQ(view.selector()->button(i)->height(), 38);
  }
  // The compressor is the type a new filter starts with.
  EXPECT_TRUE(view.selector()->button(1)->isChecked());
  EXPECT_EQ(Ltrb(view.buttons()), (std::array<int, 4>{309, 1, 469, 26}));
  EXPECT_EQ(view.buttons()->bypass()->text(), QStringLiteral("Bypass"));
  EXPECT_EQ(view.buttons()->reset()->text(), QStringLiteral("Reset"));
  EXPECT_EQ(view.buttons()->instant()->text(), QStringLiteral("Instant"));
  EXPECT_EQ(Ltrb(view.parameters()), (std::array<int, 4>{309, 27, 469, 245}));
  ASSERT_EQ(view.parameters()->count(), 3);
  // Three controls of 38 pixels take 114 of the panel's 160, so (160 - 114) / 2 = 23 centres them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(view.parameters()->control(i)->geometry(), QRect(23 + 38 * i, 0, 38, 218));
  EXPECT_EQ(Ltrb(view.logo()), (std::array<int, 4>{391, 250, 467, 271}));
  EXPECT_EQ(view.editor()->geometry(), QRect(82, 0, 225, 270));

  // A panel whose client width is no multiple of three starts that many pixels further right.
  ButtonsPanel odd(nullptr, QRect(309, 1, 162, 25), nullptr);
  // With 2-pixel borders, 162 leaves 158 = 3 * 52 + 2, so the panel moves from 309 to 311. The
  // normal width of 160 leaves 156 and needs no shift.
  EXPECT_EQ(odd.x(), 311);
  EXPECT_EQ(odd.bypass()->width(), 52);
}

TEST_F(PageTest, ButtonsAndSelectorActOnTheFilter) {
  FilterRef f;
  KinetraPageView view(f.f);
  view.buttons()->bypass()->click();
  EXPECT_TRUE(f->bypass());
  f->processor()->SetParameter(0, 50, true);
  view.buttons()->reset()->click();
  // Reset acts as a push button: it springs back, restores the default 100 and also switches
  // bypass off.
  EXPECT_FALSE(view.buttons()->reset()->isChecked());
  EXPECT_FALSE(view.buttons()->bypass()->isChecked());
  EXPECT_FALSE(f->bypass());
  EXPECT_EQ(f->processor()->value(0), 100);
  view.buttons()->instant()->click();
  EXPECT_EQ(view.buttons()->instant()->isChecked(), f->instant());

  view.selector()->button(4)->click();
  EXPECT_EQ(f->processor()->fourcc(), kCurve3);
  // The click changes the filter; the test itself then tells the view to rebuild its controls and
  // graph for the new type.
  view.OnProcessorReplaced(kCurve3);
  EXPECT_EQ(view.parameters()->count(), 1);
  EXPECT_NE(dynamic_cast<FreeCurveView*>(view.editor()->GetGraphView()), nullptr);
  // SyncSelector() does more than move the highlight: the filter's type changes with it.
  view.selector()->SyncSelector(kExpander);
  EXPECT_EQ(f->processor()->fourcc(), kExpander);
  EXPECT_TRUE(view.selector()->button(2)->isChecked());
}

TEST_F(PageTest, OnlyTheLogoOpensTheAboutPicture) {
  FilterRef f;
  KinetraPageView view(f.f);
  int opened = 0;
  // A counter stands in for the about picture, so no dialog opens and waits for input.
  view.runAbout = [&](QWidget*) { ++opened; };
  view.show();
  // Same height as the logo but left of its edge at 391; the second click, at 400, is inside.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(330, 260));
  EXPECT_EQ(opened, 0);
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(400, 260));
  EXPECT_EQ(opened, 1);
}

TEST_F(PageTest, SetObjectsHoldsTheFilterCounted) {
  FilterRef a, b;
  Page p;
  const auto base = a->refCount();
  ASSERT_EQ(p.Set(a.f), com::S_OK);
  EXPECT_EQ(a->refCount(), base + 1);
  EXPECT_EQ(p.page->velocityFilter(), a.f);

  com::IUnknown* two[] = {a->unknown(), b->unknown()};
  // More than one object is refused, and the refusal must leave the held filter and its count
  // alone.
  EXPECT_EQ(p.page->SetObjects(2, two), com::E_UNEXPECTED);
  EXPECT_EQ(p.page->velocityFilter(), a.f);
  EXPECT_EQ(a->refCount(), base + 1);

  ASSERT_EQ(p.Set(b.f), com::S_OK);  // the first is let go
  EXPECT_EQ(a->refCount(), base);
  EXPECT_EQ(b->refCount(), base + 1);
  EXPECT_EQ(p.page->SetObjects(0, nullptr), com::S_OK);
  EXPECT_EQ(b->refCount(), base);
  EXPECT_EQ(p.page->velocityFilter(), nullptr);
  EXPECT_EQ(p.page->IsPageDirty(), com::S_FALSE);

  com::PROPPAGEINFO info{};
  ASSERT_EQ(p.page->GetPageInfo(&info), com::S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Kinetra");
  EXPECT_EQ(info.size.cx, 468);
  EXPECT_EQ(info.size.cy, 272);
  // The title is handed over in task memory, so the caller frees it.
  com::CoTaskMemFree(info.pszTitle);
}

TEST_F(PageTest, ActivatedPageFollowsTheFilterAndLetsGoOnDisconnect) {
  FilterRef f;
  Page p;
  QWidget host;
  // The page needs its filter before Activate() builds the view.
  ASSERT_EQ(p.Set(f.f), com::S_OK);
  com::RECT r{0, 0, 468, 272};
  ASSERT_EQ(p.page->Activate(&host, &r, 0), com::S_OK);
  ASSERT_NE(p.page->view(), nullptr);
  ASSERT_NE(p.page->view()->editor(), nullptr);
  // A processor change from the filter reaches the page through the queue.
  f->SelectProcessorType(kEnhancer);
  // The null check comes first because the condition is tried repeatedly while queued events are
  // handled. Five controls instead of the compressor's three show that the rebuild is done.
  QTRY_VERIFY(p.page->view()->parameters() && p.page->view()->parameters()->count() == 5);
  EXPECT_TRUE(p.page->view()->selector()->button(0)->isChecked());
  // A parameter changed elsewhere shows in its control.
  f->processor()->SetParameter(1, 70, true);
  QTRY_COMPARE(p.page->view()->parameters()->control(1)->edit()->text(), QStringLiteral("70"));

  // Read after the rebuild, so the drop by one can be put down to Disconnect(). The page lets go
  // through the queue; its view stays without an editor, and Deactivate() must still succeed.
  const auto refs = f->refCount();
  f->Disconnect();
  QTRY_COMPARE(f->refCount(), refs - 1);
  EXPECT_EQ(p.page->view()->editor(), nullptr);
  EXPECT_EQ(p.page->Deactivate(), com::S_OK);
}
