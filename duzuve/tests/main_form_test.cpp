/*
 * Drives the patch-list window through its public widgets and methods, with scripted answers
 * standing in for file dialogs and a recording sink collecting messages. Each test starts with a
 * new folder holding a small built SoundFont. Opening a bank fills the 128-row grid, the edit
 * fields change the current row, and saving writes .bank, .perc and .misc files that are read back
 * from disk. An answer has to be queued before the click that consumes it, because an empty queue
 * counts as a cancelled dialog. One test passes no chooser and meets the real Qt dialog instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <deque>
#include <filesystem>

#include "sf2_builder.h"
#include "zk/duzuve/main_form.h"
#include "zk/soundfont/sfedit_api.h"
#include "zk/files.h"
#include "zk/patchlist/patchlist.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using zk::duzuve::TfrmMain;

namespace {

// Open and save draw from the same answer queue, so a test queues its answers in the order of its
// clicks. The start folders and suggested names are recorded even when the call ends as a cancel.
struct RecordingChooser : zk::duzuve::FileChooser {
  std::optional<QString> openSoundFont(QWidget*, const QString& startFolder) override {
    openFolders.push_back(startFolder);
    return next();
  }
  std::optional<QString> saveBank(QWidget*, const QString& startFolder, const QString& baseName) override {
    saveFolders.push_back(startFolder);
    saveNames.push_back(baseName);
    return next();
  }
  std::optional<QString> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::optional<QString>> answers;
  QStringList openFolders, saveFolders, saveNames;
};

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart, and the removal below clears what a
    // crashed run with the same id may have left behind.
    dir_ = zk::privateTempDir() / ("duzuve-window-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sf2_ = dir_ / "Fixture.sf2";
    zk::writeFileAtomic(sf2_, zk::sf::test::fixtureSf2());
  }
  void TearDown() override { fs::remove_all(dir_); }
  QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

  fs::path dir_, sf2_;
  // Members are destroyed in reverse order: scoped_ refers to messages_, so it is declared after
  // it and goes first. The form is local to each test and therefore dies before the chooser it
  // points to.
  RecordingChooser chooser_;
  zk::ui::RecordingMessageSink messages_;
  zk::ui::ScopedMessageSink scoped_{messages_};
};

TEST_F(Window, ControlsCarryTheirCaptionsAndHints) {
  TfrmMain form({"duzuve"}, &chooser_);
  EXPECT_EQ(form.windowTitle(), "Bank Patch List");
  EXPECT_EQ(form.StartFolder(), q(zk::patchlist::programFolder()));
  EXPECT_EQ(form.grdPatch->rowCount(), 128);
  EXPECT_EQ(form.grdPatch->columnCount(), 3);
  EXPECT_EQ(form.grdPatch->verticalHeaderItem(0)->text(), "0");
  EXPECT_EQ(form.grdPatch->verticalHeaderItem(127)->text(), "127");
  EXPECT_EQ(form.btnSave->text(), "Set Changes");
  EXPECT_EQ(form.btnSave->toolTip(), "Applies changes grid");
  EXPECT_EQ(form.btnOpen->text(), "Open SoundFont");
  EXPECT_EQ(form.btnOpen->toolTip(), "Open a SoundFont file");
  EXPECT_EQ(form.btnSaveList->text(), "Save Bank Patches");
  EXPECT_EQ(form.btnSaveList->toolTip(), "Save Bank to file");
  EXPECT_EQ(form.edtFrom->value(), 0);
  EXPECT_EQ(form.edtTo->value(), 127);
  EXPECT_EQ(form.edtFrom->toolTip(), "Set MIDI Tempo");
  EXPECT_EQ(form.grdPatch->item(5, 0)->toolTip(), "The default low MIDI note for this instrument");
  EXPECT_EQ(form.grdPatch->item(5, 1)->toolTip(), "The default high MIDI note for this instrument");
  EXPECT_EQ(form.grdPatch->item(5, 2)->toolTip(), "The instrument name");
  EXPECT_TRUE(form.grdPatch->item(5, 0)->textAlignment() & Qt::AlignRight);
  EXPECT_TRUE(form.grdPatch->item(5, 1)->textAlignment() & Qt::AlignRight);
  EXPECT_TRUE(form.grdPatch->item(5, 2)->textAlignment() & Qt::AlignLeft);
  // Only the field whose value changes gets a note name as its hint: 60 gives C4, while edtFrom,
  // still at its initial 0, keeps its first text.
  form.edtTo->setValue(60);
  EXPECT_EQ(form.edtTo->toolTip(), "C4");
  EXPECT_EQ(form.edtFrom->toolTip(), "Set MIDI Tempo");
}

TEST_F(Window, OpensEditsAndSavesThePatchLists) {
  TfrmMain form({"duzuve", q(dir_)}, &chooser_);
  form.show();
  // CurrentRow counts from 1 while grid cells count from 0, so cell row 60 below reports 61.
  EXPECT_EQ(form.CurrentRow(), 1);
  chooser_.answers.push_back(q(sf2_));
  form.btnOpen->click();
  ASSERT_EQ(chooser_.openFolders, QStringList{q(dir_)});  // the folder from the command line
  EXPECT_TRUE(messages_.texts().empty());
  EXPECT_EQ(form.BaseName(), "Fixture");
  // Loaded limits keep the three-digit text of the bank line, while edited ones come back unpadded
  // from the number fields. Both forms reach the saved file, as 036:096 and 36:84.
  EXPECT_EQ(form.grdPatch->item(48, 0)->text(), "036");
  EXPECT_EQ(form.grdPatch->item(48, 1)->text(), "096");
  EXPECT_EQ(form.grdPatch->item(48, 2)->text(), "Strings");
  EXPECT_EQ(form.grdPatch->item(49, 2)->text(), "Strings1");

  // Row 61: new range and name; only that row changes.
  form.grdPatch->setCurrentCell(60, 0);
  EXPECT_EQ(form.CurrentRow(), 61);
  form.edtFrom->setValue(36);
  form.edtTo->setValue(84);
  form.edtPatch->setText("Lead");
  EXPECT_EQ(form.edtFrom->toolTip(), "C2");
  form.btnSave->click();
  EXPECT_EQ(form.grdPatch->item(60, 0)->text(), "36");
  EXPECT_EQ(form.grdPatch->item(60, 1)->text(), "84");
  EXPECT_EQ(form.grdPatch->item(60, 2)->text(), "Lead");
  EXPECT_EQ(form.grdPatch->item(59, 2)->text(), "");

  // Selecting a row shows it in the edits; a cleared name saves as an empty line.
  form.grdPatch->setCurrentCell(49, 0);
  EXPECT_EQ(form.edtPatch->text(), "Strings1");
  EXPECT_EQ(form.edtFrom->value(), 0);
  EXPECT_EQ(form.edtTo->value(), 127);
  // The range fields still hold 0 and 127 here; the missing name alone makes the saved line empty.
  form.edtPatch->clear();
  form.btnSave->click();

  chooser_.answers.push_back(q(dir_ / "MySet"));
  form.btnSaveList->click();
  // The suggested name comes from the opened bank, but the start folder is Banks under the data
  // folder, not the folder from the command line. The answer has no extension, and the three files
  // take theirs from the list they hold.
  ASSERT_EQ(chooser_.saveNames, QStringList{"Fixture"});
  EXPECT_EQ(chooser_.saveFolders.first(), q(zk::patchlist::dataFolder() / "Banks"));
  EXPECT_TRUE(messages_.texts().empty());
  auto bank = zk::patchlist::readPatchListFile(dir_ / "MySet.bank");
  ASSERT_EQ(bank.size(), 128u);
  EXPECT_EQ(bank[48], "036:096=Strings");
  EXPECT_EQ(bank[49], "");
  EXPECT_EQ(bank[60], "36:84=Lead");
  EXPECT_EQ(zk::patchlist::readPatchListFile(dir_ / "MySet.perc")[0], "Kit (035-081)");
  EXPECT_EQ(zk::readTextFile(dir_ / "MySet.misc"),
            "Bank/Patch  Name (MIDI Note Range)\r\n008/004     Bells    (048-072)\r\n");
  EXPECT_EQ(form.BaseName(), "MySet");

  // Cancelled dialogs change nothing.
  form.btnOpen->click();
  // The queue ran dry with the save, so this click received no answer and the loaded bank has to
  // stay.
  EXPECT_EQ(form.grdPatch->item(48, 2)->text(), "Strings");
}

TEST_F(Window, TellsWhenTheEngineIsMissingOrTheFileIsNoBank) {
  TfrmMain form({"duzuve"}, &chooser_);
  form.setEngineLibrary("/nonexistent/libzksfedit.so");
  form.openSoundFont(q(sf2_));
  ASSERT_EQ(messages_.texts().size(), 1u);
  EXPECT_NE(messages_.texts()[0].find("could not be loaded"), std::string::npos);
  EXPECT_EQ(form.grdPatch->item(48, 2)->text(), "");

  // Emptying the sink lets the size check below count only the second failure.
  messages_.clear();
  zk::writeFileAtomic(dir_ / "Text.sf2", std::string_view("not a bank"));
  form.setEngineLibrary(zk::sf::kSfEditLibraryName);
  form.openSoundFont(q(dir_ / "Text.sf2"));
  ASSERT_EQ(messages_.texts().size(), 1u);
  EXPECT_NE(messages_.texts()[0].find("is not a SoundFont bank: it is not a RIFF \"sfbk\" file."), std::string::npos);
  EXPECT_FALSE(form.lists().hasPercussion);
}

TEST_F(Window, AFileThatCannotBeWrittenIsNamedAndNothingIsWritten) {
  TfrmMain form({"duzuve"}, &chooser_);
  form.openSoundFont(q(sf2_));
  fs::create_directories(dir_ / "Busy.misc");  // a folder where the misc list should go
  // The bank fixture has a misc preset, so all three files are due. The blocked one must stop the
  // other two as well, which the checks on .bank and .perc prove.
  EXPECT_FALSE(form.saveLists(q(dir_ / "Busy.bank")));
  ASSERT_EQ(messages_.texts().size(), 1u);
  EXPECT_NE(messages_.texts()[0].find("Busy.misc"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "Busy.bank"));
  EXPECT_FALSE(fs::exists(dir_ / "Busy.perc"));
}

TEST_F(Window, TheOpenDialogStartsInTheFolderFromTheCommandLine) {
  TfrmMain form({"duzuve", q(dir_)});
  QString seen;
  // The timer is set before btnOpenClick because that call blocks in the dialog's own event loop,
  // which is where the timer fires. If no visible dialog is found, seen stays empty and the last
  // check fails.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
        seen = dialog->directory().absolutePath();
        EXPECT_EQ(dialog->nameFilters(), QStringList{"SoundFonts (*.sf2)"});
        // Without this the dialog would stay open and btnOpenClick would not return.
        dialog->reject();
      }
  });
  form.btnOpenClick();
  EXPECT_EQ(seen, q(dir_));
}

TEST_F(Window, EightBitNamesShowAsLatin1AndSaveUnchanged) {
  using namespace zk::sf::test;
  // The bytes E9 and FF are not valid UTF-8 in this string, so reading the name as UTF-8 would
  // lose them. The grid must show the Latin-1 characters, and saving must give back the same
  // single bytes.
  std::vector<Sf2Preset> presets = {{"Caf\xe9 \xff", 0, 1, {Sf2Zone{0, {}, {}, {}}}}};
  zk::writeFileAtomic(sf2_, buildSf2(presets, {"Inst"}));
  TfrmMain form({"duzuve"}, &chooser_);
  form.openSoundFont(q(sf2_));
  EXPECT_EQ(form.grdPatch->item(1, 2)->text(), QString::fromUtf8("Caf\u00e9 \u00ff"));
  ASSERT_TRUE(form.saveLists(q(dir_ / "Names.bank")));
  EXPECT_EQ(zk::patchlist::readPatchListFile(dir_ / "Names.bank")[1], "000:127=Caf\xe9 \xff");
}

}  // namespace
