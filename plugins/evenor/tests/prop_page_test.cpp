/*
 * Joins a real filter to its property page the way a host does: bind the filter, activate the page
 * inside a parent widget, then work with the view. Edits in the view must reach the filter's
 * setting, and a setting loaded into the filter must come back to the view through the window
 * thread's event queue. The last test lets both sides run at once, with the page switching units
 * while another thread processes events.
 */
#include "zk/evenor/prop_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <atomic>
#include <thread>

#include "fake_host.h"
#include "zk/com/stream.h"
#include "zk/com/taskmem.h"
#include "zk/evenor/evenor.h"

namespace zk::evenor {
namespace {

using test::FakeContext;
using test::FakeQueue;
using test::FakeTempoClock;
using test::note;

struct PropPageFixture : ::testing::Test {
  FakeTempoClock clock;
  CEvenor* filter = new CEvenor;
  CEvenorPropPage* page = new CEvenorPropPage;
  QWidget host;

  void SetUp() override {
    FakeContext context(&clock);
    // Gives Connect a reference to release, so the context ends at its starting count.
    context.AddRef();
    filter->Connect(&context);
  }
  ~PropPageFixture() override {
    // The page is deactivated while host still exists, since its window was created inside that
    // widget. The filter goes last, after the page bound to it.
    page->Deactivate();
    page->Release();
    filter->Release();
  }
  void open() {
    com::IUnknown* objects[] = {filter->unknown()};
    // The filter is bound before activation because the view reads its setting as soon as the
    // window is created.
    ASSERT_EQ(page->SetObjects(1, objects), com::S_OK);
    const com::RECT rect{0, 0, 400, 100};
    ASSERT_EQ(page->Activate(&host, &rect, 0), com::S_OK);
    ASSERT_NE(page->view(), nullptr);
    host.show();
  }
};

TEST_F(PropPageFixture, ShowsAndWritesTheBoundFilter) {
  filter->params().setSetting({6, kNotes});
  open();
  EvenorPageView* view = page->view();
  EXPECT_EQ(view->noteList()->currentText(), "1/4 Note");
  EXPECT_EQ(view->slider()->value(), 6);
  view->unitsList()->setCurrentIndex(kTicks);
  // A quarter note became 480 ticks in the filter itself, so the view converts with the filter's
  // clock and writes the result back.
  EXPECT_EQ(filter->params().setting(), (Setting{480, kTicks}));
}

// A load on the host's thread leaves the page alone there; it refreshes on the window thread.
TEST_F(PropPageFixture, LoadRefreshesThePageOnTheWindowThread) {
  open();
  EvenorPageView* view = page->view();
  const int before = view->edit()->value();
  auto stream = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(encodeSetting({750, kMilliseconds})));
  com::HRESULT loaded = com::E_FAIL;
  std::thread host([&] { loaded = filter->Load(stream.get()); });
  host.join();
  ASSERT_EQ(loaded, com::S_OK);
  EXPECT_EQ(view->edit()->value(), before);  // nothing touched the page from the host's thread
  // The refresh waits in this thread's event queue until it is run here; without this call the
  // view would still show the old values.
  QApplication::processEvents();
  EXPECT_EQ(view->unitsList()->currentIndex(), kMilliseconds);
  EXPECT_EQ(view->edit()->value(), 750);
  EXPECT_EQ(view->slider()->value(), 750);
}

TEST_F(PropPageFixture, DisconnectedFilterIsLeftAlone) {
  filter->params().setSetting({200, kTicks});
  open();
  // The page stays open, but its edits must no longer reach the filter: neither 999 nor the change
  // of units may replace 200 ticks.
  filter->Disconnect();
  page->view()->edit()->setValue(999);
  page->view()->unitsList()->setCurrentIndex(kNotes);
  EXPECT_EQ(filter->params().setting(), (Setting{200, kTicks}));
}

TEST_F(PropPageFixture, PageInfoHasTitleAndTemplateSize) {
  com::PROPPAGEINFO info;
  ASSERT_EQ(page->GetPageInfo(&info), com::S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Evenor");
  // The expected size follows from the default font of a fresh view, so the test holds on systems
  // with different fonts.
  const QSize expected = EvenorPageView::templateSize(EvenorPageView().font());
  EXPECT_EQ(info.size.cx, expected.width());
  EXPECT_EQ(info.size.cy, expected.height());
  // The title was allocated for the caller, who has to free it with the COM task allocator.
  com::CoTaskMemFree(info.pszTitle);
}

// The page switches units on this thread while the host processes on another: every note gets a
// length from one consistent setting.
TEST_F(PropPageFixture, SwitchingUnitsWhileProcessing) {
  filter->params().setSetting({6, kNotes});
  open();
  std::atomic<bool> stop{false};
  std::atomic<int> slices{0};
  std::atomic<int> bad{0};
  std::thread host([&] {
    FakeQueue in, out;
    for (int i = 0; i < 64; ++i) in.events.push_back(note(i * 97, 60, 5));
    while (!stop.load()) {
      out.events.clear();
      filter->ProcessEvents(0, 1 << 20, &in, &out);
      for (const auto& e : out.events)
        if (e.duration < 0 || e.duration > 2000) ++bad;
      ++slices;
    }
  });
  EvenorPageView* view = page->view();
  // Runs at least 3000 rounds, and longer if the other thread has not yet finished 50 slices, so
  // that the two really overlap.
  for (int i = 0; i < 3000 || slices.load() < 50; ++i) {
    view->unitsList()->setCurrentIndex(i % 3);
    // Each round changes the units and then a value. As 3 and 11 share no factor, the note rounds
    // go through all eleven entries.
    if (i % 3 == kNotes) view->noteList()->setCurrentIndex(i % 11);
    else view->slider()->triggerAction(i % 2 ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
  }
  stop = true;
  // After the join no slice is running, so the counters are final.
  host.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(slices.load(), 50);
}

}  // namespace
}  // namespace zk::evenor
