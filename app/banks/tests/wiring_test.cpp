// The bank commands on the real main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QTableWidget>

#include "banks_fixture.h"
#include "projectcommands.h"
#include "sf2_builder.h"
#include "sfload_form.h"
#include "bank_forms.h"
#include "mainwindow.h"
#include "tonalith.h"
#include "patches_form.h"
#include "zk/mm/midi_out.h"
#include "zk/patchlist/patch_grid.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;
using zk::ui::Answer;

namespace {

class BanksOnMainWindow : public ::testing::Test {
 protected:
  // The folder must be complete before makeTonalith runs, because the program loads Default.bank
  // while starting. Strings gets a percussion list of its own next to its patch list; Drums has
  // none.
  void SetUp() override {
    zk::mm::MidiCapture::enable(true);
    fs::copy_file(fs::path(ZK_SOURCE_DIR) / "data" / "scales.qvx", dir_.path / "scales.qvx");
    fs::copy_file(fs::path(ZK_SOURCE_DIR) / "data" / "Banks" / "Default.perc", dir_.path / "Banks" / "Default.perc");
    test::writeLines(dir_.path / "Banks" / "Strings.perc", {"Kick (035-035)", "Snare (038-038)"});
    for (const char* name : {"Default", "Strings", "Drums"})
      test::writeLines(dir_.path / "Banks" / (std::string(name) + ".bank"), test::bankLines(name, 5));
    MainWindow::Options o;
    o.appDir = dir_.path;
    Tonalith t = makeTonalith(std::move(o));
    w_ = std::move(t.window);
    parts_ = t.parts;
    // The lambda looks up the member at the time of each call, so a test can assign another runner
    // after SetUp.
    w_->setDialogRunner([this](QDialog& d) { return runner(d); });
    w_->show();
    QApplication::processEvents();
  }
  // The window is destroyed here and not with the members: runner is declared after w_ and would
  // be gone before the window that calls it.
  void TearDown() override {
    w_->close();
    w_.reset();
  }
  QStringList listLines() {
    QStringList out;
    for (int i = 0; i < w_->lbBanksLoaded->count(); ++i) out << w_->lbBanksLoaded->item(i)->text();
    return out;
  }

  zk::ui::RecordingMessageSink sink_;
  zk::ui::ScopedMessageSink scoped_{sink_};
  test::TempFolder dir_;
  std::unique_ptr<MainWindow> w_;
  TonalithParts parts_;
  std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
};

TEST_F(BanksOnMainWindow, CommandsAreInPlace) {
  BankCommands* c = parts_.banks;
  ASSERT_NE(c, nullptr);
  for (const char* name : {"mmiNewPatches", "mmiBank", "mmiBankList", "Patches", "ConfigScales"})
    EXPECT_NE(w_->findChild<QAction*>(name), nullptr) << name;
  EXPECT_NE(w_->findChild<QPushButton*>("btnLoad"), nullptr);
#ifdef ZK_HAVE_SFMAN
  EXPECT_TRUE(soundFontManagerPresent()) << "the manager library is built beside the programs";
#endif
  EXPECT_EQ(w_->mniAutoloadSoundFonts->isEnabled(), soundFontManagerPresent());
  EXPECT_EQ(listLines(), QStringList({"0 Default.bank"}));
  // Row 0 of the grid is not a patch: patch n stands in row n + 1, so row 1 shows patch 0.
  EXPECT_EQ(zk::patchlist::patchCell(c->patchesForm()->grdPatch, 1, 3), "Default 0") << "the grid shows the last bank";
}

TEST_F(BanksOnMainWindow, StrictBanksAndRemoval) {
  ASSERT_TRUE(w_->LoadBankFile(dir_.path / "Banks" / "Strings.bank"));
  ASSERT_TRUE(w_->LoadBankFile(dir_.path / "Banks" / "Drums.bank"));
  // With strict banks on, a bank number is held to the loaded ones. Three banks are loaded,
  // numbered 0 to 2, so 9 becomes 2 and the row shows Drums.
  w_->mniStrictBanks->setChecked(true);
  w_->row(4).bank->setValue(9);
  EXPECT_EQ(w_->row(4).bank->value(), 2);
  EXPECT_EQ(w_->row(4).patch->itemText(0), "Drums 0");
  w_->row(3).bank->setValue(1);
  EXPECT_EQ(w_->row(3).patch->itemText(0), "Strings 0");

  // Removing bank 1 moves Drums from number 2 to 1. Row 3 keeps its number 1 but now shows the
  // patches of Drums, and row 4 keeps the number 2.
  w_->lbBanksLoaded->setCurrentRow(1);
  sink_.queueAnswer(Answer::Yes);
  // The signal is sent by hand in place of a real double click; the Yes queued above answers the
  // question that follows.
  emit w_->lbBanksLoaded->itemDoubleClicked(w_->lbBanksLoaded->item(1));
  EXPECT_EQ(listLines(), QStringList({"0 Default.bank", "1 Drums.bank"}));
  EXPECT_EQ(w_->row(3).patch->itemText(0), "Drums 0");
  EXPECT_EQ(w_->row(4).bank->value(), 2);
  // Removing a bank changes both the project and its settings, so both must count as unsaved.
  EXPECT_FALSE(w_->document().projectSaved());
  EXPECT_FALSE(w_->document().settingsSaved());
}

TEST_F(BanksOnMainWindow, PatchesCommandShowsTheChosenBank) {
  ASSERT_TRUE(w_->LoadBankFile(dir_.path / "Banks" / "Strings.bank"));
  // The dialog is never shown: accept() sets the result without an event loop, which is enough for
  // the command to read the spin box.
  runner = [](QDialog& d) {
    auto* spin = d.findChild<QSpinBox*>("spnBank");
    spin->setValue(1);
    d.accept();
    return d.result();
  };
  w_->findChild<QAction*>("Patches")->trigger();
  TfrmPatches* p = parts_.banks->patchesForm();
  // The patch grid is a window that stays open after the command returns, unlike the dialog that
  // asked for the bank.
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->BankName(), "Strings");
  EXPECT_EQ(zk::patchlist::patchCell(p->grdPatch, 2, 3), "Strings 1");
  p->close();
}

TEST_F(BanksOnMainWindow, PercussionTrackKeepsPercussionNames) {
  ASSERT_TRUE(w_->LoadBankFile(dir_.path / "Banks" / "Strings.bank"));
  // Track 10 counts as percussion only while this option is ticked. Row 10 then takes bank 1 from
  // Strings.perc, while row 11 takes the same number from Strings.bank.
  ASSERT_TRUE(w_->mniTrack10->isChecked());
  w_->row(10).bank->setValue(1);
  EXPECT_EQ(w_->row(10).patch->itemText(0), "Kick (035-035)");
  w_->row(11).bank->setValue(1);
  EXPECT_EQ(w_->row(11).patch->itemText(0), "Strings 0");
  EXPECT_TRUE(sink_.texts().empty());
}

TEST_F(BanksOnMainWindow, LoadBanksAsksForTheFolderThenLoads) {
#ifndef ZK_HAVE_SFMAN
  GTEST_SKIP() << "the SoundFont manager library is not part of this build";
#endif
  const fs::path fonts = dir_.path / "SoundFonts";
  fs::create_directories(fonts);
  zk::writeFileAtomic(fonts / "Strings.sf2",
                      zk::sf::test::buildSf2({{"Strings", 0, 0, {zk::sf::test::Sf2Zone{0, {}, {}, {}}}}}, {"Strings"}));
  ASSERT_TRUE(w_->LoadBankFile(dir_.path / "Banks" / "Strings.bank"));
  QStringList memo;
  int selects = 0, loads = 0;
  // Stands in for the user in both dialogs of the command and tells them apart by type. The folder
  // dialog is filled in and confirmed; the load form has its timer handler called directly, so its
  // memo is complete before the form goes away.
  runner = [&](QDialog& d) {
    if (auto* s = dynamic_cast<TfrmSelect*>(&d)) {
      ++selects;
      s->setFolder(QString::fromStdString(fonts.string()));
      s->btnOK->click();
    } else if (auto* f = dynamic_cast<TfrmSFLoad*>(&d)) {
      ++loads;
      f->TimerTimer();
      memo = f->memoLines();
    }
    return d.result();
  };
  w_->findChild<QPushButton*>("btnLoad")->click();
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(loads, 1);
  // Just one font is listed although two banks are loaded, since bank 0 is left out.
  EXPECT_EQ(memo,
            QStringList({"Loading " + QString::fromStdString((fonts / "Strings.sf2").string()), " -- Status OK"}));

  // A project opened with "Autoload SoundFonts" ticked shows the load form.
  ProjectCommands& p = *parts_.project;
  // The hook is set from outside ProjectCommands, so the test makes sure that it is there before
  // calling it.
  ASSERT_TRUE(p.autoloadSoundFonts);
  p.autoloadSoundFonts();
  // The folder dialog has not come up again: the load form ran twice but the folder was asked for
  // once.
  EXPECT_EQ(selects, 1) << "the folder is known now";
  EXPECT_EQ(loads, 2);
  // The fonts sit in the synthesizer shared by the process and would otherwise still be loaded for
  // later tests.
  TSFMgr mgr;
  if (mgr.OpenDevice(0) == TSFMgr::kOk) mgr.ClearAllBanks(true);
}

}  // namespace
