/*
 * Runs the warning dialog against a private registry file and a recording message sink, so no
 * window opens and the user's settings stay untouched. Each test sets a stored value or queues an
 * answer, runs the dialog, and then compares the recorded messages with the value left in the
 * registry.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "zk/files.h"
#include "zk/shared/warning_dlg.h"
#include "zk/ui/messages.h"

namespace zk::shared {
namespace {

namespace fs = std::filesystem;

class WarningTest : public ::testing::Test {
 protected:
  WarningTest() {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer and leaves the
    // final path in it.
    std::string tmpl = (privateTempDir() / "warning-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    reg_ = std::make_unique<reg::Registry>(dir_ / "registry.reg");
  }
  ~WarningTest() override {
    // The registry is released before the folder that holds its file is deleted.
    reg_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  reg::Profile profile() { return reg::Profile("Zentrik\\Cyclet", "Cyclet", reg_.get()); }
  // Reads the registry directly, which also pins down the full key path that the profile writes
  // to.
  std::optional<std::uint32_t> stored(const std::string& key) {
    return reg_->getDword(reg::Root::CurrentUser, "Software\\Zentrik\\Cyclet\\Cyclet\\Warnings", key);
  }
  int run(const std::string& key) {
    CWarningDlg dlg("Careful.", key, profile(), "Zentrik Cyclet");
    return dlg.DoModal();
  }

  fs::path dir_;
  std::unique_ptr<reg::Registry> reg_;
  ui::RecordingMessageSink sink_;
  // Declared after the sink so that it is undone first, while the sink still exists.
  ui::ScopedMessageSink scope_{sink_};
};

TEST_F(WarningTest, SwitchedOffWarningIsNotShown) {
  profile().writeInt("Warnings", "Loop", 0);
  EXPECT_EQ(run("Loop"), IDOK);
  EXPECT_TRUE(sink_.messages().empty());
  EXPECT_EQ(stored("Loop"), 0u);
}

TEST_F(WarningTest, MissingOrNonZeroValueShowsTheWarningWithItsBox) {
  profile().writeInt("Warnings", "Other", 5);
  EXPECT_EQ(run("Loop"), IDOK);
  EXPECT_EQ(run("Other"), IDOK);
  const auto shown = sink_.messages();
  ASSERT_EQ(shown.size(), 2u);
  const ui::Message& m = shown[0];
  EXPECT_EQ(m.kind, ui::MessageKind::Warning);
  EXPECT_EQ(m.title, "Zentrik Cyclet");
  EXPECT_EQ(m.text, "Careful.");
  ASSERT_TRUE(m.checkBox);
  EXPECT_EQ(m.checkBox->text, "Don't show this message again");
  EXPECT_FALSE(m.checkBox->checked);
  // OK with the box left clear stores 1, even where no value existed before.
  EXPECT_EQ(stored("Loop"), 1u);
}

TEST_F(WarningTest, TickedAndOkStoresZeroCancelKeepsTheStartingState) {
  // The box is ticked but the dialog is cancelled, so the tick is ignored and the warning stays
  // on.
  sink_.queueAnswer(ui::Answer::Cancel, true);
  EXPECT_EQ(run("Loop"), IDCANCEL);
  EXPECT_EQ(stored("Loop"), 1u);

  sink_.queueAnswer(ui::Answer::Ok, true);
  EXPECT_EQ(run("Loop"), IDOK);
  EXPECT_EQ(stored("Loop"), 0u);
  EXPECT_EQ(run("Loop"), IDOK);
  // The third run returned OK without showing anything, so only two messages were recorded.
  EXPECT_EQ(sink_.messages().size(), 2u);
}

TEST_F(WarningTest, EmptyKeyOffersNoBoxAndStoresNothing) {
  profile().writeInt("Warnings", "", 0);  // the section's default value must not switch it off
  sink_.queueAnswer(ui::Answer::Ok, true);
  EXPECT_EQ(run(""), IDOK);
  EXPECT_EQ(run(""), IDOK);
  ASSERT_EQ(sink_.messages().size(), 2u);
  EXPECT_FALSE(sink_.messages()[0].checkBox);
  // This is the 0 written at the start, which neither run replaced.
  EXPECT_EQ(stored(""), 0u);
}

TEST_F(WarningTest, TextFromThePlugInsTable) {
  static constexpr TextEntry kTexts[] = {{7, "Seven."}, {9, "Nine."}};
  // The number 9 picks the text from the table, while "Nine" is the key for the stored setting.
  CWarningDlg dlg(kTexts, 9, "Nine", profile(), "Zentrik Cyclet");
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(sink_.texts(), std::vector<std::string>{"Nine."});
}

}  // namespace
}  // namespace zk::shared
