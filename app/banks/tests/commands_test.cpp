// The bank commands, the small bank dialogs, the scale editor and the patch list editor.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include "bank_forms.h"
#include "banks_fixture.h"
#include "mainwindow.h"  // bankLineRange
#include "patches_form.h"
#include "zk/patchlist/patch_grid.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;
using zk::app::test::FakeHost;
using zk::app::test::TempFolder;
using zk::ui::Answer;

namespace {

// Each test gets its own folder, host and commands. Dialogs go through runner and messages to
// sink_, so nothing waits for a user.
class BankCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three lists of four programs each are written to disk, but no bank is loaded until a test
    // calls load().
    for (const char* name : {"Default", "Strings", "Drums"})
      test::writeLines(dir_.path / "Banks" / (std::string(name) + ".bank"), test::bankLines(name, 4));
  }
  void TearDown() override {}
  // Bank numbers follow the order of the names. A failed ASSERT_TRUE leaves only this helper, not
  // the calling test.
  void load(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_TRUE(host_.LoadBankFile(dir_.path / "Banks" / n));
  }
  QStringList listLines() {
    QStringList out;
    for (int i = 0; i < host_.banksList()->count(); ++i) out << host_.banksList()->item(i)->text();
    return out;
  }

  // The declaration order matters: host_ needs the folder's path and commands_ holds on to host_,
  // so they are built in this order and destroyed in reverse.
  TempFolder dir_;
  FakeHost host_{dir_.path};
  BankCommands commands_{host_};
  // The dialog runner of the commands (drives the dialogs in the tests).
  std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
  // The initializer is used for its side effect, hooking up runDialog during construction. The
  // hook looks up runner at each call, so a test can replace runner later.
  bool runnerSet_ = [this] {
    commands_.runDialog = [this](QDialog& d) { return runner(d); };
    return true;
  }();
  zk::ui::RecordingMessageSink sink_;
  zk::ui::ScopedMessageSink scoped_{sink_};
};

TEST_F(BankCommandsTest, StrictBankControlPullsTheBankDown) {
  // Connects the track controls to the commands, so the setValue calls below act as user input
  // does.
  commands_.connectControls();
  load({"Default.bank", "Strings.bank"});
  TrackRow& r = host_.row(3);
  host_.strictBanks()->setChecked(true);
  r.bank->setValue(5);
  // Two banks are loaded, so 1 is the highest number and 5 is pulled down to it.
  EXPECT_EQ(r.bank->value(), 1);
  EXPECT_EQ(r.patch->itemText(0), "Strings 0");

  host_.strictBanks()->setChecked(false);
  r.bank->setValue(5);
  EXPECT_EQ(r.bank->value(), 5) << "without the option the number stays";
  EXPECT_EQ(r.patch->itemText(0), "Strings 0") << "and the names stay those of the previous bank";
  EXPECT_GT(host_.configChanges, 0);

  r.patch->setCurrentIndex(2);
  EXPECT_EQ(r.patch->toolTip(), "MIDI Instrument Patch 2");
}

TEST_F(BankCommandsTest, RemovingABankRenumbersTheList) {
  load({"Default.bank", "Strings.bank", "Drums.bank"});
  host_.row(1).bank->setValue(1);
  host_.row(2).bank->setValue(2);
  // connectControls() is not called in this test, so changing the spin boxes fills no names; track
  // 2 gets its Drums names by hand.
  host_.FillPatchList(2, 2);
  host_.banksList()->setCurrentRow(1);

  // The first double click is answered No and must leave all three banks in place.
  sink_.queueAnswer(Answer::No);
  commands_.lbBanksLoadedDblClick();
  EXPECT_EQ(host_.banks().size(), 3u);

  sink_.queueAnswer(Answer::Yes);
  commands_.lbBanksLoadedDblClick();
  EXPECT_EQ(sink_.messages().back().title, "Remove");
  EXPECT_EQ(sink_.texts().back(), "Remove 1 Strings.bank?");
  EXPECT_EQ(listLines(), QStringList({"0 Default.bank", "1 Drums.bank"}));
  EXPECT_EQ(host_.row(1).patch->itemText(0), "Drums 0") << "bank 1 is now the former bank 2";
  // Only banks 0 and 1 remain, yet track 2 keeps the number 2 and its old names.
  EXPECT_EQ(host_.row(2).bank->value(), 2);
  EXPECT_EQ(host_.row(2).patch->itemText(0), "Drums 0") << "a track beyond the banks keeps its names";
  // One change in all: the refused removal must not count as a change.
  EXPECT_EQ(host_.configChanges, 1);
}

TEST_F(BankCommandsTest, BankControllerAndBankChooser) {
  host_.setBankCtrl(7);
  // The dialog is driven through its widgets instead of exec(); the click on btnOK sets the result
  // that is returned.
  runner = [](QDialog& d) {
    auto& f = dynamic_cast<TfrmBank&>(d);
    EXPECT_EQ(f.windowTitle(), "Bank Controller Number");
    EXPECT_EQ(f.spnBank->value(), 7);
    f.spnBank->setValue(32);
    f.btnOK->click();
    return d.result();
  };
  commands_.mmiBankClick();
  EXPECT_EQ(host_.bankCtrl(), 32);

  TfrmBankSelect select(3);
  select.spnBank->setValue(9);
  // Three banks are numbered 0 to 2, so 9 is limited to 2.
  EXPECT_EQ(select.spnBank->value(), 2);
  select.spnBank->setValue(1);
  EXPECT_EQ(select.spnBank->value(), 1);
}

TEST_F(BankCommandsTest, LoadAdditionalPatches) {
  load({"Default.bank"});
  // From files: each chosen file is loaded by name from the Banks folder.
  sink_.queueAnswer(Answer::No);
  commands_.chooseFiles = [](const QString&, const QString& filter, const QString&) {
    EXPECT_EQ(filter, "Patches (*.bank)");
    // Only the file names count, since the folder does not exist. Strings.bank is found in Banks,
    // Default.bank is already loaded and Nothing.bank is missing, so one bank is added.
    return QStringList{"/elsewhere/Strings.bank", "/elsewhere/Default.bank", "/elsewhere/Nothing.bank"};
  };
  commands_.mmiNewPatchesClick();
  EXPECT_EQ(listLines(), QStringList({"0 Default.bank", "1 Strings.bank"}));
  // The patch grid is filled once, for the newly added bank 1.
  EXPECT_EQ(host_.gridBanks, std::vector<int>{1});

  // From a project: its Bank<i> values, by file name, replace the list.
  const fs::path project = dir_.path / "Song.tprj";
  // Bank0 holds a Windows path with backslashes; it must still be reduced to Drums.bank and found
  // in the test's own folder.
  zk::writeFileAtomic(project,
                      std::string_view("[Song]\r\nBank0=C:\\Old\\Banks\\Drums.bank\r\nBank1=Strings.bank\r\n"));
  commands_.chooseFile = [&](const QString&, const QString&, const QString&) {
    return QString::fromStdString(project.string());
  };
  sink_.queueAnswer(Answer::Yes);
  commands_.mmiNewPatchesClick();
  EXPECT_EQ(listLines(), QStringList({"0 Drums.bank", "1 Strings.bank"}));

  // A project without banks falls back to the default bank.
  zk::writeFileAtomic(project, std::string_view("[Song]\r\nTempo=120\r\n"));
  // chooseFile still returns the same project, whose contents have just been replaced.
  sink_.queueAnswer(Answer::Yes);
  commands_.mmiNewPatchesClick();
  EXPECT_EQ(listLines(), QStringList({"0 Default.bank"}));
  EXPECT_EQ(host_.row(1).patch->itemText(0), "Default 0");
}

TEST_F(BankCommandsTest, StartsThePatchListToolWithItsFolder) {
  QString program;
  QStringList args;
  commands_.startDetached = [&](const QString& p, const QStringList& a) {
    program = p;
    args = a;
    // The start is reported as failed on purpose: the last check expects no message even then.
    return false;
  };
  commands_.mmiBankListClick();
  const QString folder = QString::fromStdString(zk::patchlist::programFolder().string());
  EXPECT_EQ(program, folder + "/duzuve");
  EXPECT_EQ(args, QStringList{folder});
  EXPECT_TRUE(sink_.texts().empty());
}

TEST_F(BankCommandsTest, SoundFontFolderAndLoadBanks) {
  int dialogs = 0;
  runner = [&](QDialog&) {
    ++dialogs;
    return int(QDialog::Rejected);
  };
  load({"Default.bank"});
  commands_.btnLoadClick();
  // Bank 0 has no SoundFont, so with that bank alone not even the folder question appears.
  EXPECT_EQ(dialogs, 0) << "only the default bank: nothing happens";

  load({"Strings.bank"});
  runner = [&](QDialog& d) {
    ++dialogs;
    auto& f = dynamic_cast<TfrmSelect&>(d);
    // Coming from the Load button, the "Don't Ask Again" box is disabled; in the autoload case
    // further down it can be ticked.
    EXPECT_FALSE(f.chkDontAsk->isEnabled());
    f.btnCancel->click();
    return d.result();
  };
  commands_.btnLoadClick();
  EXPECT_EQ(dialogs, 1) << "Cancel ends the command before the load form";
  EXPECT_TRUE(host_.fontDir().isEmpty());

  // Autoload asks for the folder; "Don't Ask Again" clears the question for later.
  const QString folder = QString::fromStdString((dir_.path / "Banks").string());
  runner = [&](QDialog& d) {
    // The reference cast throws on a dialog of another type, so this also checks that only the
    // folder question is shown.
    auto& f = dynamic_cast<TfrmSelect&>(d);
    EXPECT_EQ(f.windowTitle(), "Select SoundFont Directory");
    f.setFolder(folder);
    f.chkDontAsk->setChecked(true);
    f.btnOK->click();
    return d.result();
  };
  host_.autoloadSoundFonts()->setChecked(true);
  commands_.AutoloadSoundFontsClick();
  // The folder is stored with a trailing slash even though it was set without one.
  EXPECT_EQ(host_.fontDir(), folder + "/");
  EXPECT_FALSE(host_.askFontDir());
}

TEST_F(BankCommandsTest, ScaleNames) {
  std::vector<ScaleEntry> scales = {{"Major", "101011010101"}, {"Minor Blues", "100101110010"}};
  struct Case {
    std::string name;
    // "minor_blues" clashes with "Minor Blues": case is ignored and an underscore counts as a
    // space, which is how names are written to the scale file. Names with '=', line breaks,
    // brackets or outer spaces are refused as well.
    bool ok;
  } cases[] = {{"Dorian", true},      {"minor_blues", false}, {"MAJOR", false},  {"A=B", false},
               {"Two\nLines", false}, {" Lead", false},       {"Trail ", false}, {"", false},
               {"[Scales]", false},   {"Minor Blues 2", true}};
  for (const auto& c : cases) EXPECT_EQ(scaleNameProblem(c.name, scales).empty(), c.ok) << c.name;
  // The third argument is the index of the entry being named, which is left out of the duplicate
  // check.
  EXPECT_TRUE(scaleNameProblem("Major", scales, 0).empty()) << "an entry keeps its own name";
}

TEST_F(BankCommandsTest, ScaleEditorAddsDeletesAndWritesBack) {
  host_.setScales({{"Major", "101011010101"}, {"Minor", "101101011010"}});
  // The callback is the form's way to write back, so each change can be checked in the host right
  // after the click.
  TfrmScales form(host_.scales(), [this](const std::vector<ScaleEntry>& s) { host_.storeScales(s); });
  EXPECT_EQ(form.edtName->text(), "Major");
  // The mask of Major begins with "10": the first note is on and the second is off.
  EXPECT_TRUE(form.NoteOn[0]->isChecked());
  EXPECT_FALSE(form.NoteOn[1]->isChecked());

  form.btnNew->click();
  EXPECT_TRUE(form.edtName->text().isEmpty());
  // One mask digit stands for each of the 12 notes, so 0, 3, 5, 7 and 10 give 100101010010, the
  // value expected below.
  for (int k : {0, 3, 5, 7, 10}) form.NoteOn[k]->setChecked(true);
  form.edtName->setText("major");  // a name already there, in other case
  form.btnAdd->click();
  EXPECT_EQ(sink_.texts().back(), "This scale (or scale name) already exists.");
  EXPECT_EQ(sink_.messages().back().title, "Can Not Add");
  form.edtName->setText("Minor Pentatonic");
  form.btnAdd->click();
  ASSERT_EQ(host_.scales().size(), 3u);
  EXPECT_EQ(host_.scales()[2].mask, "100101010010");
  EXPECT_EQ(host_.scaleList()->itemText(2), "Minor Pentatonic");
  EXPECT_EQ(form.ScaleIndex(), 2);

  // The same mask under another name is refused too.
  form.edtName->setText("Other");
  form.btnAdd->click();
  EXPECT_EQ(host_.scales().size(), 3u);

  // Removing entry 1 moves Minor Pentatonic from index 2 to 1, where the file check below looks
  // for it.
  form.ShowScale(1);
  sink_.queueAnswer(Answer::Yes);
  form.btnDelete->click();
  EXPECT_EQ(sink_.texts().back(), "Are you SURE you want to delete the Minor scale?");
  ASSERT_EQ(host_.scales().size(), 2u);
  EXPECT_EQ(host_.scaleList()->count(), 2);
  EXPECT_EQ(form.edtName->text(), "Major") << "scale 0 is shown";

  const fs::path file = dir_.path / "scales.qvx";
  writeScalesFile(file, host_.scales());
  const auto back = readScalesFile(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name, "Minor Pentatonic");
  EXPECT_EQ(back[1].mask, "100101010010");
  // The file holds the name with an underscore, while reading it back gives the space again.
  EXPECT_NE(zk::readTextFile(file).find("Minor_Pentatonic="), std::string::npos);

  // The first delete removes Major and leaves one scale; the second must be refused.
  sink_.queueAnswer(Answer::Yes);
  form.btnDelete->click();
  sink_.queueAnswer(Answer::Yes);
  form.btnDelete->click();
  EXPECT_EQ(host_.scales().size(), 1u) << "the last scale stays";
  EXPECT_EQ(sink_.texts().back(), "The last scale cannot be deleted.");
}

TEST_F(BankCommandsTest, PatchEditorSavesAListBothProgramsRead) {
  std::vector<std::string> lines = test::bankLines("Piano", 128);
  lines[5] = "";  // a program without an entry
  TfrmPatches form;
  form.showBank(lines, "Piano");
  form.show();
  // Rows are counted from 1 here, so the first program is row 1.
  EXPECT_EQ(form.CurrentRow(), 1);
  EXPECT_EQ(form.edtFrom->toolTip(), "C-1") << "the hint follows the value once it changes";

  // Unchanged, the list is written back as it was read, an empty row as ":=".
  const fs::path same = dir_.path / "Same.bank";
  ASSERT_TRUE(form.saveTo(same));
  auto read = zk::patchlist::readPatchListFile(same);
  ASSERT_EQ(read.size(), 128u);
  EXPECT_EQ(read[5], ":=");
  // The empty entry was written as ":=", so it is set back to "" before the other 127 lines are
  // compared exactly.
  read[5] = "";
  EXPECT_EQ(read, lines);

  form.grdPatch->setCurrentCell(60, 0);
  EXPECT_EQ(form.CurrentRow(), 61);
  form.edtFrom->setValue(36);
  form.edtTo->setValue(84);
  // Note 0 is C-1, so 84 is seven octaves higher, C6.
  EXPECT_EQ(form.edtTo->toolTip(), "C6");
  form.edtPatch->setText("Warm Pad");
  form.btnSave->click();
  EXPECT_EQ(zk::patchlist::patchCell(form.grdPatch, 61, 3), "Warm Pad");
  EXPECT_EQ(zk::patchlist::patchCell(form.grdPatch, 60, 3), "Piano 59");

  const fs::path saved = dir_.path / "Banks" / "Piano.bank";
  TfrmPatches::saveChooser = [&](QWidget*, const QString&, const QString& name) {
    EXPECT_EQ(name, "Piano.bank");
    return QString::fromStdString(saved.string());
  };
  form.btnSaveListClick();
  // saveChooser is static and the lambda refers to locals of this test, so it is cleared before
  // they go out of scope.
  TfrmPatches::saveChooser = nullptr;
  // Tonalith's reader and range rule, and the patch-list tool's line split.
  ASSERT_TRUE(host_.LoadBankFile(saved));
  const auto& back = host_.banks().back().lines;
  ASSERT_EQ(back.size(), 128u);
  int low = -1, high = -1;
  bankLineRange(back[60], low, high);
  EXPECT_EQ(low, 36);
  EXPECT_EQ(high, 84);
  EXPECT_EQ(zk::patchlist::splitBankLine(back[60]).name, "Warm Pad");
  bankLineRange(back[5], low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 127);
}

TEST_F(BankCommandsTest, DamagedBankLinesGiveTheFullRange) {
  struct Case {
    std::string line;
    // The first case is the only valid one. The others lack a part, hold letters, go beyond 127,
    // have one colon too many or are far too long for a number, and each must give 0 to 127.
    int low, high;
  } cases[] = {{"12:60=Flute", 12, 60}, {"", 0, 127},
               {"Flute", 0, 127},       {"x:y=Flute", 0, 127},
               {"12=Flute", 0, 127},    {"200:300=Big", 0, 127},
               {"1:2:3=Odd", 0, 127},   {std::string(5000, '7'), 0, 127}};
  for (const auto& c : cases) {
    // Starting from -1 shows up a call that leaves its outputs unset, since no case expects -1.
    int low = -1, high = -1;
    bankLineRange(c.line, low, high);
    // Only the first 20 characters go into the failure text, because one case is 5000 digits long.
    EXPECT_EQ(low, c.low) << c.line.substr(0, 20);
    EXPECT_EQ(high, c.high) << c.line.substr(0, 20);
  }
}

}  // namespace
