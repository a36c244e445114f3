// Core utilities: the database error report, one-number queries with bound values, the warning
// box through the application's profile, the chord-type commands and bars in ticks.
#include <gtest/gtest.h>

#include "test_util.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/app/core_utils.h"
#include "zk/accomp/core/texts.h"
#include "zk/accomp/core/meter.h"
#include "zk/db/db.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;

namespace {

// Opens the built library in place and not a copy, so tests on this fixture must only read from
// it.
class UtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { styles.open(fs::path(ZK_BINARY_DIR) / "bin" / "StylesLite.db", db::Database::Kind::Styles); }
  db::Database styles;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
};

}  // namespace

TEST_F(UtilsTest, DatabaseErrorsAreWarningsTitledWithTheApplication) {
  // A null error is accepted and shows nothing.
  ReportDbError(nullptr);
  EXPECT_TRUE(messages.messages().empty());
  db::Error e("The file x.db is not a library database.");
  ReportDbError(&e);
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].kind, ui::MessageKind::Warning);
  EXPECT_EQ(messages.messages()[0].title, "Strumvale 2 Lite");
  EXPECT_EQ(messages.messages()[0].text, e.what());
}

TEST_F(UtilsTest, TempoGroupAndMeterLookupsBindTheirValues) {
  // The pairs sit on both sides of each border: 89 is still group 1 and 90 already group 2, and
  // likewise at 130 and 170. 300 is the last tempo with a group. Outside the range the answer is
  // empty, not the nearest group.
  struct Tempo {
    std::int32_t tempo;
    std::optional<std::int32_t> group;
  } tempos[] = {{60, 1},
                {89, 1},
                {90, 2},
                {129, 2},
                {130, 3},
                {169, 3},
                {170, 4},
                {300, 4},
                {301, std::nullopt},
                {39, std::nullopt},
                {-5, std::nullopt}};  // the factory library's groups
  for (const Tempo& t : tempos) EXPECT_EQ(LookupTempoGroup(styles, t.tempo), t.group) << t.tempo;
  struct MeterCase {
    std::int32_t n, d;
    std::optional<std::int32_t> id;
  } meters[] = {{4, 4, 1}, {3, 4, 2}, {6, 8, 3}, {12, 8, 6}, {7, 8, std::nullopt}};
  for (const MeterCase& m : meters) EXPECT_EQ(LookupMeterId(styles, m.n, m.d), m.id) << m.n << "/" << m.d;
  // Finding no row, as for 7/8 or tempo 301, is an ordinary answer and is not reported.
  EXPECT_TRUE(messages.messages().empty());

  LongColumnRecordset rs(db::Sql("SELECT MeterID FROM Meters WHERE Meter = ?", {std::string("6/8")}), "MeterID",
                         styles);
  // The statement keeps its placeholder; the value "6/8" travels beside it and is not pasted into
  // the text.
  EXPECT_EQ(rs.GetDefaultSQL().text, "SELECT MeterID FROM Meters WHERE Meter = ?");
  ASSERT_TRUE(rs.Open());
  EXPECT_EQ(rs.Value(), 3);
  // A query that fails is reported and answers nothing.
  db::Database closed;
  // A database that was never opened makes the query itself fail. The result equals that of a
  // tempo without a group, so only the message tells the two apart.
  EXPECT_EQ(LookupTempoGroup(closed, 100), std::nullopt);
  ASSERT_EQ(messages.messages().size(), 1u);
}

TEST(MeterTicks, BarsAtTwoHundredFortyPerQuarter) {
  // An eighth is 240 * 4 / 8 = 120 ticks, so six make 720, the same as three quarters of 240.
  EXPECT_EQ(Meter(6, 8, 8).GetTicksPerBar(240), 720);
  EXPECT_EQ(Meter(3, 4, 4).GetTicksPerBar(240), 720);
  EXPECT_EQ(Meter(4, 4, 4).GetTicksPerBar(240), 960);
}

TEST(WarningBox, ShownUnlessSwitchedOffAndRememberedInTheApplicationsProfile) {
  test::TempDir tmp;
  reg::Registry registry(tmp.path() / "registry.reg");
  AppPaths p;
  p.libraryDir = tmp.path();
  p.dataHome = tmp.path() / "data";
  p.registry = &registry;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped(messages);
  PluginApp app(p);
  // Only a stored 0 hides the box; no value and -1 count as on. The case without a value must come
  // first, because what a case stores stays for the next.
  struct Case {
    std::optional<int> stored;
    bool shown;
  } cases[] = {{std::nullopt, true}, {-1, true}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    if (c.stored) app.WriteProfileInt("Warnings", "Probe", *c.stored);
    messages.clear();
    CWarningDlg dlg("Careful.", "Probe", &app);
    // A box that is switched off still answers OK, so callers go on as if it had been confirmed.
    EXPECT_EQ(dlg.DoModal(), shared::IDOK);
    ASSERT_EQ(messages.messages().size(), c.shown ? 1u : 0u) << c.stored.value_or(99);
    if (c.shown) {
      EXPECT_EQ(messages.messages()[0].title, "Strumvale 2 Lite");
      EXPECT_EQ(messages.messages()[0].text, "Careful.");
    }
  }
  // Ticking the box switches it off in the application's profile.
  app.WriteProfileInt("Warnings", "Probe", 1);
  // Queued before the box runs, since DoModal takes its answer at once; true stands for the ticked
  // box.
  messages.queueAnswer(ui::Answer::Ok, true);
  { CWarningDlg(std::string("Careful."), "Probe", &app).DoModal(); }
  // The default 5 is neither on nor off, so a value that was never written cannot pass for a 0.
  EXPECT_EQ(app.GetProfileInt("Warnings", "Probe", 5), 0);

  // From the string table: the entry's text, switched off under its own key like any other.
  messages.clear();
  { CWarningDlg(kTextRealTime, "RealTime", &app).DoModal(); }
  ASSERT_EQ(messages.messages().size(), 1u);
  EXPECT_EQ(messages.messages()[0].title, "Strumvale 2 Lite");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(messages.messages()[0].text.rfind("Note: We don't recommend to set Instant position", 0), 0u);
  EXPECT_EQ(CWarningDlg(kTextMissingPatterns, "").DoModal(), shared::IDOK);
  // The list was not cleared since the box before, so the newest entry is the one to look at.
  EXPECT_EQ(messages.messages().back().text, kMissingPatternsString);
  app.WriteProfileInt("Warnings", "RealTime", 0);
  messages.clear();
  EXPECT_EQ(CWarningDlg(kTextRealTime, "RealTime", &app).DoModal(), shared::IDOK);
  EXPECT_TRUE(messages.messages().empty());
}
