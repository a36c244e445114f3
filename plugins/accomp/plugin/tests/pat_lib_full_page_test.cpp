// The full pattern library page over a core: the core's library pattern and its export in the
// host's meter and tempo.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "core_fixture.h"
#include "zk/accomp/library_ui/pat_lib_full_form.h"
#include "zk/accomp/plugin/library_pages.h"

namespace zk::accomp::test {
namespace {

// Fixes the host's answers at 90 beats per minute and 3/8, so the exported tempo and meter bytes
// can be predicted.
class HostCore final : public CAccompCore {
 public:
  explicit HostCore(CoreOptions options) : CAccompCore(std::move(options)) {}
  std::int32_t GetHostTempo() override { return 90; }
  void GetHostMeter(std::int32_t& n, std::int32_t& d) override { n = 3, d = 8; }
};

// True when the bytes of part occur as one unbroken run at any offset, so a check needs no
// knowledge of where the event sits in the file.
bool contains(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

class PatLibPage : public PluginAppFixture {};

TEST_F(PatLibPage, TheFactoryMakesThePageAndAChosenPatternIsTheCoresExportedInTheHostsMeter) {
  ASSERT_TRUE(app->OpenDatabases());
  HostCore core{Options()};
  // Without a core the factory answers null even for a page id it knows.
  EXPECT_EQ(CreateLibraryPage(CPatLibFullForm::kDialogId, nullptr), nullptr);
  // Declared after the core, so the page is destroyed first, while the core it was given still
  // exists.
  std::unique_ptr<QWidget> page(CreateLibraryPage(CPatLibFullForm::kDialogId, &core));
  auto* form = qobject_cast<CPatLibFullForm*>(page.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(core.AuditionSource(), 1);

  // The first style of the tree, its second pattern.
  QTreeWidgetItem* style = nullptr;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
    // Parents are tested before their children, and once style is set the rest of the walk changes
    // nothing.
    if (const StyleTreeItem* d = StyleTreeCtrl::ItemData(it); !style && d && d->styleId > 0) style = it;
    for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
  };
  walk(form->stylesTree()->topLevelItem(0));
  ASSERT_NE(style, nullptr);
  form->stylesTree()->setCurrentItem(style);
  // The list fills in steps, driven here by hand instead of by the event loop; the guard ends the
  // loop after 100 steps if filling never finishes.
  for (int guard = 0; form->IsFilling() && guard < 100; ++guard) form->OnFillTimer();
  QTreeWidgetItem* item = form->patternList()->topLevelItem(1);
  ASSERT_NE(item, nullptr);
  form->patternList()->setCurrentItem(item);
  const std::int32_t id = item->data(0, PatternListCtrl::kPatternIdRole).toInt();
  EXPECT_EQ(core.GetLibraryPattern()->GetPatternId(), id);
  EXPECT_FALSE(core.GetLibraryPattern()->notes.IsEmpty());
  EXPECT_EQ(core.GetLibraryPattern()->query.pathCount, form->LibraryPattern().query.pathCount);

  std::vector<std::uint8_t> bytes;
  ByteArrayStream out(bytes);
  core.WriteLibraryPatternSmf(out);
  // The meter event stores the denominator as a power of two: 8 is 2^3, hence the second 3.
  EXPECT_TRUE(contains(bytes, {0xFF, 0x58, 0x04, 3, 3}));              // 3/8
  // Tempo is microseconds per quarter note: 60000000 / 90 = 666666, which is 0x0A2C2A.
  EXPECT_TRUE(contains(bytes, {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2A}));  // 90 per minute
  PatternNoteList back;
  ByteArrayStream in(bytes);
  ASSERT_EQ(back.LoadSmf(in), 0);
  EXPECT_EQ(back.events().size(), core.GetLibraryPattern()->notes.events().size());
}

}  // namespace
}  // namespace zk::accomp::test
