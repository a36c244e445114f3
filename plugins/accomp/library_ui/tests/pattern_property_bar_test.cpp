// The Pattern Properties window on a copy of the factory library: the velocity edit's limits,
// stepping through the combo, what the combo lists for saved and unsaved patterns, and the
// controls of bank mode and of no pattern.
#include "zk/accomp/library_ui/pattern_property_bar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <random>

#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library_ui/pattern_strip.h"
#include "zk/accomp/ui/controls.h"
#include "zk/ui/messages.h"

namespace zk::accomp {
namespace {

// Runs the property bar on a temporary copy of the library and checks its controls and what the
// fake host recorded. Showing a part pattern starts a fill of the combo that goes on in timer
// ticks; the tests call those ticks themselves, so the rows and the counter are complete only once
// the fill has ended. Showing a bank pattern switches to a smaller set of controls, and showing
// none leaves a hint. Choices and velocity edits go from the controls to the host, which keeps ids
// and offsets in the order they arrive. The library databases are set globally, before the bar is
// made, and cleared after it is gone.
struct FakeHost : PatternPropertyHost {
  void SetPropertyBar(CPatternPropertyBar* b) override { registered = b; }
  PatternStripCore* StripCore() override { return nullptr; }
  bool IsAuditionSource(int s) override { return source == s; }
  void SetAuditionSource(int s) override { source = s; }
  StyleQuery LibraryQuery() override { return library; }
  std::optional<RhythmPattern> CurrentPartPattern() override { return part; }
  // Takes the pattern over exactly as passed, velocity offset included, so a later look at the
  // part shows what the bar put into it.
  void ReplaceCurrentPartPattern(const RhythmPattern& p) override {
    replaced.push_back(p.GetPatternId());
    part = p;
  }
  bool HasFrame() override { return true; }
  void SetCurrentPartVelocityOffset(std::int16_t v) override { offsets.push_back(v); }
  void RestartHostPlayback() override { ++restarts; }

  CPatternPropertyBar* registered = nullptr;
  int source = 0;
  StyleQuery library;
  std::optional<RhythmPattern> part;
  std::vector<std::int32_t> replaced;
  std::vector<std::int16_t> offsets;
  int restarts = 0;
};

// A copy of the factory styles library.
class PropertyBar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test runs that overlap from sharing, and deleting, one directory.
    dir = std::filesystem::temp_directory_path() / ("zkprop_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const auto bin = std::filesystem::path(ZK_BINARY_DIR) / "bin";
    std::filesystem::copy_file(bin / "StylesLite.db", dir / "StylesLite.db");
    std::filesystem::copy_file(bin / "UserBanksTemplate.db", dir / "UserBanks.db");
    db.open(dir / "StylesLite.db", db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    SetLibraryDatabases(&db, nullptr);
    // Kept so that TearDown can put back the sink that was in place before. The recording sink
    // collects messages that tests count or expect to be absent.
    previous = zk::ui::setMessageSink(&sink);
    bar = std::make_unique<CPatternPropertyBar>(host, nullptr);
  }
  void TearDown() override {
    // The order matters: the bar goes first, while the host, the message sink and the databases it
    // may use still exist. The database is closed before its directory is removed, since some
    // platforms refuse to delete an open file.
    bar.reset();
    zk::ui::setMessageSink(previous);
    SetLibraryDatabases(nullptr, nullptr);
    db.close();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static RhythmPattern factory(std::int32_t id) {
    RhythmPattern p;
    // EXPECT is used because ASSERT needs a function returning void; on failure the id is printed
    // and the unloaded pattern is returned.
    EXPECT_TRUE(p.LoadById(id)) << id;
    return p;
  }
  // Runs the fill's ticks by hand instead of waiting for the timer. The limit of 100 turns a fill
  // that never ends into a failure and not a hang.
  void fillAll() {
    for (int i = 0; i < 100 && bar->filling(); ++i) bar->OnFillTimer();
    ASSERT_FALSE(bar->filling());
  }
  std::vector<std::int32_t> listedIds() const {
    std::vector<std::int32_t> ids;
    for (const QString& t : bar->combo()->columnTexts(0)) ids.push_back(t.toInt());
    return ids;
  }
  std::int32_t selectedId() const {
    // Column 0 holds the id as text. Without a selection there is no text, and the result is 0.
    auto t = bar->combo()->GetColumnText(0);
    return t ? t->toInt() : 0;
  }
  QString text(int id) const { return static_cast<QLabel*>(bar->control(id))->text(); }
  // The controls shown (in the window's own terms, it being hidden itself).
  std::vector<int> shownControls() const {
    std::vector<int> ids;
    // The ids come out in the order of this list, whatever the layout, so expected vectors have to
    // follow it.
    for (int id : {C::kStrip, C::kCombo, C::kSlider, C::kNext, C::kPrevious, C::kCaption, C::kHint, C::kStripLabel,
                   C::kVelocityLabel, C::kCounter, C::kDescription, C::kVelocityEdit})
      if (!bar->control(id)->isHidden()) ids.push_back(id);
    return ids;
  }

  using C = CPatternPropertyBar;
  std::filesystem::path dir;
  db::Database db;
  zk::ui::RecordingMessageSink sink;
  zk::ui::MessageSink* previous = nullptr;
  // Declared before the bar, so it is still alive when the bar signs off from it in its
  // destructor.
  FakeHost host;
  std::unique_ptr<CPatternPropertyBar> bar;
};

TEST_F(PropertyBar, VelocityEditIsHeldToItsRange) {
  RhythmPattern p = factory(24);
  p.velocityOffset = 3;
  bar->ShowPartPattern(&p, ChartPos(0, 0));
  EXPECT_EQ(bar->velocityEdit()->text(), "3");
  EXPECT_EQ(bar->slider()->value(), -3);
  // The text is read as a number, the step is applied and the result is held between -50 and 50:
  // "7" with step 1 gives 8, and "80" with step 0 gives 50. The extreme rows cover text too long
  // for an int and a step below the smallest int; both must end at the limit and not wrap to the
  // other sign.
  struct Case {
    const char* typed;
    int step;
    int offset;
    const char* shown;
  } cases[] = {
      {"80", 0, 50, "50"},
      {"-48", -10, -50, "-50"},
      {"-48", 10, -43, "-43"},
      {"0", 32767, 50, "50"},
      {"0", -32768, -50, "-50"},
      {"7", 1, 8, "8"},
      {" 12", 0, 12, " 12"},
      {"99999999999999999999", 1, 50, "50"},
      {"-2147483648", -1, -50, "-50"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so the size check shows that one call sends exactly one offset to the
    // host.
    host.offsets.clear();
    bar->velocityEdit()->setText(c.typed);
    bar->ApplyVelocity(c.step);
    ASSERT_EQ(host.offsets.size(), 1u) << c.typed << " " << c.step;
    EXPECT_EQ(host.offsets[0], c.offset) << c.typed << " " << c.step;
    EXPECT_EQ(bar->slider()->value(), -c.offset) << c.typed;
    // The edit is rewritten only when the result differs from what was typed.
    EXPECT_EQ(bar->velocityEdit()->text(), c.shown) << c.typed;
  }

  // Typed keys wait for the delay; the arrow edit's Home key steps by 32767.
  bar->show();
  host.offsets.clear();
  bar->velocityEdit()->clear();
  QTest::keyClicks(bar->velocityEdit(), "80");
  EXPECT_TRUE(host.offsets.empty());
  // Nothing has reached the host right after the typing, and the single 50 that arrives later
  // shows that "8" was not sent on its own before "80" was complete.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.offsets.empty(); }, 3000));
  EXPECT_EQ(host.offsets, (std::vector<std::int16_t>{50}));
  EXPECT_EQ(bar->velocityEdit()->text(), "50");
  bar->velocityEdit()->setText("-20");
  QTest::keyClick(bar->velocityEdit(), Qt::Key_Home);
  EXPECT_EQ(host.offsets.back(), 50);

  // The slider: position -v.
  bar->slider()->setValue(20);
  EXPECT_EQ(host.offsets.back(), -20);
  EXPECT_EQ(bar->velocityEdit()->text(), "-20");
}

TEST_F(PropertyBar, FactoryPatternListsItsStyleSelectedFromTheFirstTick) {
  RhythmPattern p = factory(28);  // the last of "Rock Eighths"
  bar->ShowPartPattern(&p, ChartPos(3, 0));
  EXPECT_EQ(bar->fillSource(), 1);
  EXPECT_EQ(bar->fillStyleName(), "Rock Eighths");
  EXPECT_EQ(text(C::kCaption), "Style: Rock Eighths");
  EXPECT_EQ(text(C::kCounter), "");
  ASSERT_TRUE(bar->filling());
  // The first tick puts in the shown pattern ahead of its turn, together with 23 and 24, so the
  // selection is right at once while the total of 6 is already known. When the fill is done, 28
  // stands at the end, once, and the counter can give its place.
  bar->OnFillTimer();
  EXPECT_EQ(selectedId(), 28);
  EXPECT_EQ(bar->totalRows(), 6);
  EXPECT_EQ(bar->combo()->count(), 3);  // the shown one and the first two
  fillAll();
  EXPECT_EQ(listedIds(), (std::vector<std::int32_t>{23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(selectedId(), 28);
  EXPECT_EQ(text(C::kCounter), "#6 of 6");
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(PropertyBar, StepsWrapAndReplaceThePartPattern) {
  RhythmPattern p = factory(28);
  host.part = p;
  // Set on the host's copy, not on p, so that this offset belongs to the placement in the chart
  // and not to the library pattern.
  host.part->velocityOffset = -7;
  bar->ShowPartPattern(&p, ChartPos(3, 0));
  // Wrapping needs the complete list: stepping forward from 28 reaches 23 because 28 is the last
  // of all six rows.
  fillAll();

  bar->StepPattern(true);  // from the last entry to the first
  EXPECT_EQ(selectedId(), 23);
  bar->StepPattern(false);  // and back
  EXPECT_EQ(selectedId(), 28);
  bar->combo()->setCurrentIndex(-1);
  bar->StepPattern(false);  // without a selection: the last
  EXPECT_EQ(selectedId(), 28);
  bar->combo()->setCurrentIndex(-1);
  bar->StepPattern(true);  // and forward: the first
  // One entry for each step, in order. The second 28 and the last 23 come from steps made without
  // a selection, and each step also restarts playback once.
  EXPECT_EQ(host.replaced, (std::vector<std::int32_t>{23, 28, 28, 23}));
  EXPECT_EQ(host.restarts, 4);
  // The host stores whatever it is given, so -7 can only survive if the bar copies the old offset
  // into each new pattern.
  EXPECT_EQ(host.part->velocityOffset, -7);  // the placement keeps its offset
  EXPECT_EQ(text(C::kCounter), "#1 of 6");

  // Without a part pattern in the chart a choice changes nothing.
  host.part.reset();
  bar->StepPattern(true);
  EXPECT_EQ(host.replaced.size(), 4u);
}

TEST_F(PropertyBar, UnsavedPatternListsTheLibraryQueryUnderItsCaption) {
  // A style name with quotes and an ampersand.
  const std::string name = "Rock 'n' \"Roll\" & Blues";
  // The name is bound as a parameter, so its quotes need no escaping in this statement; the bar's
  // own queries have to cope with them afterwards.
  db.execute({"UPDATE Styles SET Name=? WHERE Name='Rock Eighths'", {db::Value(name)}});
  host.library.SetSelectionName(name);
  RhythmPattern p = factory(25);
  // An id of -3 leads to no style in the library, so the fill takes its rows from the host's
  // library query, as source 0 shows.
  p.SetPatternId(-3);  // an unsaved pattern
  bar->ShowPartPattern(&p, ChartPos(0, 0));
  EXPECT_EQ(bar->fillSource(), 0);
  // A label reads a single ampersand as the mark of a shortcut key, so the caption doubles it to
  // show one.
  EXPECT_EQ(text(C::kCaption), "Style: Rock 'n' \"Roll\" && Blues");
  fillAll();
  EXPECT_EQ(listedIds(), (std::vector<std::int32_t>{23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(bar->combo()->currentIndex(), -1);
  // With no row selected there is no place to give, and the counter shows the bare total.
  EXPECT_EQ(text(C::kCounter), "6");

  // The same style found for a saved pattern of it.
  RhythmPattern q = factory(24);
  bar->ShowPartPattern(&q, ChartPos(0, 0));
  EXPECT_EQ(bar->fillStyleName(), name);
  fillAll();
  EXPECT_EQ(listedIds().size(), 6u);
  EXPECT_EQ(selectedId(), 24);
  EXPECT_TRUE(sink.messages().empty());

  // A database error stops the fill with a message.
  bar->ShowPartPattern(&q, ChartPos(0, 0));
  db.execute({"DROP TABLE Patterns"});
  // The fill was started before the table was dropped, so the error comes up in the middle of it.
  // The tick has to end the fill, or each later tick would report the same error again.
  bar->OnFillTimer();
  EXPECT_FALSE(bar->filling());
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(PropertyBar, BankModeShowsTheDescriptionAndHidesThePartControls) {
  RhythmPattern part = factory(24);
  bar->ShowPartPattern(&part, ChartPos(0, 0));
  const int partWidth = bar->strip()->width();
  EXPECT_EQ(bar->windowTitle(), "Pattern Properties");

  // Changed before the pattern is loaded, so that its description carries the ampersand into the
  // label.
  db.execute({"UPDATE Patterns SET PName='Push & pull' WHERE PatternID=73"});
  RhythmPattern p = factory(73);
  bar->ShowBankPattern(&p, "Mine");
  EXPECT_EQ(bar->windowTitle(), "Pattern Properties (Mine)");
  EXPECT_EQ(shownControls(), (std::vector<int>{C::kStrip, C::kStripLabel, C::kDescription}));
  EXPECT_EQ(text(C::kDescription), QString::fromStdString(p.GetDescription(4)).replace("&", "&&"));
  EXPECT_TRUE(text(C::kDescription).contains("Push && pull"));
  EXPECT_GT(bar->strip()->width(), partWidth);
  // The part shown earlier had started a fill that was never run to its end; switching to bank
  // mode has to stop it.
  EXPECT_FALSE(bar->filling());

  // A click on the strip auditions the bar's pattern; in part mode the song.
  EXPECT_FALSE(bar->strip()->IsActive());
  bar->OnStripClicked();
  EXPECT_EQ(host.source, kAuditionProperties);
  // The click only tells the host about the new source; the strip looks active once its state is
  // refreshed from the host.
  bar->RefreshStripState();
  EXPECT_TRUE(bar->strip()->IsActive());
  bar->ShowPartPattern(&part, ChartPos(0, 0));
  // The host's source is still the properties audition, but in part mode the strip stands for the
  // song, so it goes inactive until it is clicked.
  EXPECT_FALSE(bar->strip()->IsActive());
  bar->OnStripClicked();
  EXPECT_EQ(host.source, kAuditionSong);
}

TEST_F(PropertyBar, NoPatternShowsOnlyTheHint) {
  EXPECT_EQ(host.registered, bar.get());
  EXPECT_EQ(shownControls(), (std::vector<int>{C::kHint}));
  EXPECT_EQ(text(C::kHint), "Click on the rhythm strip to select and edit pattern");
  RhythmPattern p = factory(24);
  bar->ShowPartPattern(&p, ChartPos(0, 0));
  // Comes from part mode with a fill under way: the null pattern must hide the part controls and
  // stop the fill, whatever bank name is passed.
  bar->ShowBankPattern(nullptr, "Mine");
  EXPECT_EQ(shownControls(), (std::vector<int>{C::kHint}));
  EXPECT_FALSE(bar->filling());
  // Destroying the bar clears the host's pointer, so the host is not left holding a deleted
  // window.
  bar.reset();
  EXPECT_EQ(host.registered, nullptr);
}

}  // namespace
}  // namespace zk::accomp
