// The SoundFont manager link and the load form, against the manager library over the built-in
// synthesizer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "banks_fixture.h"
#include "sf2_builder.h"
#include "sfload_form.h"
#include "sfmanager.h"
#include "zk/mm/synth.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;
using zk::app::test::TempFolder;

namespace {

// A small font with one preset in bank 0, program 0; `tune` shifts its pitch so fonts differ.
zk::Bytes smallFont(const std::string& name, std::uint16_t tune) {
  zk::sf::test::Sf2Zone zone{0, {}, {}, {{51, tune}}};
  return zk::sf::test::buildSf2({{name, 0, 0, {zone}}}, {name});
}

// Whether a rendered WAV file holds any sound.
bool audible(const zk::Bytes& wav) {
  // A plain WAV header takes 44 bytes, so a file of just that size counts as silent, as does one
  // whose samples are all zero.
  return wav.size() > 44 && std::any_of(wav.begin() + 44, wav.end(), [](std::uint8_t b) { return b != 0; });
}

// Shows the dialog and runs the event loop until it closes or `ms` pass; true when it closed.
bool runFor(QDialog& d, int ms) {
  // The closing dialog and the timer end the same loop, and visibility tells them apart: a
  // finished dialog is hidden, while one that ran out of time is still open and can be used
  // further by the test.
  QEventLoop loop;
  QObject::connect(&d, &QDialog::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  d.show();
  loop.exec();
  return !d.isVisible();
}

class SoundFontLoadTest : public ::testing::Test {
 protected:
  // Three patch lists are written but fonts for just two of them. The place in banks_ is the bank
  // number, so bank 0 (Default) has no font while banks 1 and 2 (Strings, Drums) do.
  void SetUp() override {
#ifndef ZK_HAVE_SFMAN
    GTEST_SKIP() << "the SoundFont manager library is not part of this build";
#endif
    fonts_ = dir_.path / "SoundFonts";
    fs::create_directories(fonts_);
    for (const char* name : {"Default.bank", "Strings.bank", "Drums.bank"})
      test::writeLines(dir_.path / "Banks" / name, test::bankLines(name, 3));
    zk::writeFileAtomic(fonts_ / "Strings.sf2", smallFont("Strings", 0));
    zk::writeFileAtomic(fonts_ / "Drums.sf2", smallFont("Drums", 12));
    banks_ = {dir_.path / "Banks" / "Default.bank", dir_.path / "Banks" / "Strings.bank",
              dir_.path / "Banks" / "Drums.bank"};
  }
  // The synthesizer is one instance for the whole process, so loaded fonts would reach the next
  // test. The override has to be cleared first: otherwise this manager would bind the missing or
  // fake library of the test and leave the real banks full.
  void TearDown() override {
    TSFMgr::libraryOverride.clear();
    TSFMgr mgr;
    if (mgr.OpenDevice(0) == TSFMgr::kOk) mgr.ClearAllBanks(true);
  }

  // Renders one note in the given bank. The order matters, since a MIDI program change uses the
  // bank selected before it. For bank 2 the first message is 0x000200B0: status 0xB0, controller
  // 0, value 2. Program 0 and note 60 at velocity 100 follow.
  zk::Bytes render(int bank) {
    const fs::path out = dir_.path / ("bank" + std::to_string(bank) + ".wav");
    std::vector<zk::mm::TimedShortMessage> m = {
        {0, 0xB0u | (std::uint32_t(bank) << 16)}, {0, 0xC0}, {5, 0x90u | (60u << 8) | (100u << 16)}};
    std::string error;
    EXPECT_TRUE(zk::mm::BuiltinSynth::instance().renderToWav(out.string(), m, 200, &error, 22050)) << error;
    return zk::readFile(out);
  }

  TempFolder dir_;
  fs::path fonts_;
  std::vector<fs::path> banks_;
  zk::ui::RecordingMessageSink sink_;
  // Built from sink_, so it must stay declared after it; members are destroyed in reverse order,
  // which ends the redirection while the sink still exists.
  zk::ui::ScopedMessageSink scoped_{sink_};
};

TEST_F(SoundFontLoadTest, ManagerAnswers) {
  TSFMgr mgr;
  ASSERT_EQ(mgr.bindResult(), TSFMgr::kOk);
  std::vector<std::string> names;
  EXPECT_EQ(mgr.GetDeviceNames(names, true), TSFMgr::kOk);
  // With the flag set the names carry the device number in front, while FindDevice below takes the
  // bare name.
  EXPECT_EQ(names, std::vector<std::string>{"0 Built-in Synthesizer"});
  EXPECT_EQ(mgr.FindDevice("Built-in Synthesizer"), 0);
  EXPECT_EQ(mgr.FindDevice("Other Card"), -1);
  EXPECT_EQ(mgr.OpenDevice(1), TSFMgr::kDeviceRange);
  ASSERT_EQ(mgr.OpenDevice(0), TSFMgr::kOk);
  EXPECT_EQ(mgr.CurrentDevice, 0);
  EXPECT_EQ(mgr.IsBankLoaded(5), -1);

  // The cases run in order on bank 5. The first loads a font and the other three fail, for a
  // missing file, a file that is no SoundFont and a name of 1100 characters. The check after the
  // loop then shows that failed loads leave the earlier font in place.
  struct Case {
    std::string path;
    const char* text;
  } cases[] = {
      {(fonts_ / "Strings.sf2").string(), ""},
      {(fonts_ / "Missing.sf2").string(), "Pathname Invalid"},
      {(dir_.path / "Banks" / "Default.bank").string(), "Format Invalid"},
      {std::string(1100, 'x'), "Pathname Invalid"},
  };
  for (const auto& c : cases) {
    mgr.LoadBank(5, c.path);
    EXPECT_EQ(mgr.ErrorText(), c.text) << c.path.substr(0, 80);
  }
  EXPECT_EQ(mgr.IsBankLoaded(5), 5);
  EXPECT_EQ(mgr.ClearBank(5), TSFMgr::kOk);
  EXPECT_EQ(mgr.IsBankLoaded(5), -1);

  // The static form turns a code into text without a manager. Code 901 has its own text,
  // "Undefined Error", while a number outside the table, such as 42, gives "Unknown Error".
  EXPECT_EQ(TSFMgr::ErrorText(0), "");
  EXPECT_EQ(TSFMgr::ErrorText(113), "Device Invalid");
  EXPECT_EQ(TSFMgr::ErrorText(206), "Last Contention");
  EXPECT_EQ(TSFMgr::ErrorText(901), "Undefined Error");
  EXPECT_EQ(TSFMgr::ErrorText(42), "Unknown Error");
}

TEST_F(SoundFontLoadTest, LoadsEachPatchListsFontIntoItsBankAndTheBankPlaysIt) {
  auto& synth = zk::mm::BuiltinSynth::instance();
  TfrmSFLoad form(banks_, fonts_);
  EXPECT_EQ(form.windowTitle(), "Load SoundFonts");
  EXPECT_EQ(form.cbDevices->currentText(), "Built-in Synthesizer");
  ASSERT_TRUE(runFor(form, 3000)) << "a single device loads by itself and the form closes";
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const QString strings = QString::fromStdString((fonts_ / "Strings.sf2").string());
  const QString drums = QString::fromStdString((fonts_ / "Drums.sf2").string());
  // Two lines for each font tried. Bank 0 adds none, so three patch lists give four lines.
  EXPECT_EQ(form.memoLines(),
            QStringList({"Loading " + strings, " -- Status OK", "Loading " + drums, " -- Status OK"}));

  // A second manager sees what the form loaded because the banks belong to the shared synthesizer
  // and not to the TSFMgr object.
  TSFMgr mgr;
  ASSERT_EQ(mgr.OpenDevice(0), TSFMgr::kOk);
  EXPECT_EQ(mgr.IsBankLoaded(0), -1) << "bank 0 has no SoundFont of its own";
  EXPECT_EQ(mgr.IsBankLoaded(1), 1);
  EXPECT_EQ(mgr.IsBankLoaded(2), 2);

  // Bank select and program change pick the loaded fonts.
  const zk::Bytes b1 = render(1), b2 = render(2);
  EXPECT_TRUE(audible(b1));
  EXPECT_TRUE(audible(b2));
  // The two fonts differ in tuning, 0 against 12, so equal output would mean that bank select had
  // no effect.
  EXPECT_NE(b1, b2);
  // Comparisons with bank 0 need General MIDI sounds, which this fixture does not supply, so they
  // depend on what the synthesizer has found.
  if (synth.generalMidiLoaded()) { EXPECT_NE(render(0), b1); }
  mgr.ClearBank(1);
  if (synth.generalMidiLoaded()) { EXPECT_EQ(render(1), render(0)) << "a cleared bank falls back to bank 0"; }
}

TEST_F(SoundFontLoadTest, FailedLoadsAreReportedAndTheFormStaysOpen) {
  fs::remove(fonts_ / "Strings.sf2");
  zk::writeFileAtomic(fonts_ / "Drums.sf2", std::string_view("not a SoundFont at all"));
  TfrmSFLoad form(banks_, fonts_);
  // After successful loads the form would close by itself, so still being open when the time is up
  // is the point of this check.
  EXPECT_FALSE(runFor(form, 600));
  const QStringList lines = form.memoLines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1], " -- Pathname Invalid");
  EXPECT_EQ(lines[3], " -- Format Invalid");
  EXPECT_FALSE(form.btnOK->isEnabled());
  form.btnCancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(SoundFontLoadTest, ABankLoadedTwiceIsClearedCompletelyBeforeLoading) {
  auto& synth = zk::mm::BuiltinSynth::instance();
  ASSERT_TRUE(synth.start());
  // Counted after the start, so that fonts the synthesizer already holds drop out of the sums
  // below.
  const std::size_t base = synth.loadedSoundFonts().size();
  {
    TSFMgr mgr;
    ASSERT_EQ(mgr.OpenDevice(0), TSFMgr::kOk);
    ASSERT_EQ(mgr.LoadBank(1, (fonts_ / "Drums.sf2").string()), TSFMgr::kOk);
    ASSERT_EQ(mgr.LoadBank(1, (fonts_ / "Drums.sf2").string()), TSFMgr::kOk);
    ASSERT_EQ(mgr.LoadBank(7, (fonts_ / "Drums.sf2").string()), TSFMgr::kOk);
  }
  // Loading a bank again adds a font instead of replacing the first: two in bank 1 and one in bank
  // 7 make three. They also outlive the manager that loaded them, which is gone by now.
  EXPECT_EQ(synth.loadedSoundFonts().size(), base + 3);
  TfrmSFLoad form(banks_, fonts_);
  // Calling the timer's handler directly does the clearing and loading at once, with no event
  // loop. The three old fonts go and two new ones come, hence base + 2.
  form.TimerTimer();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(synth.loadedSoundFonts().size(), base + 2) << "banks 1 and 2 hold one font each, bank 7 none";
}

TEST_F(SoundFontLoadTest, MissingManagerLibrary) {
  // Must be set before the form is built, because the constructor already looks for the library
  // and reports its absence.
  TSFMgr::libraryOverride = dir_.path / "libmissing.so";
  TfrmSFLoad form(banks_, fonts_);
  ASSERT_EQ(sink_.texts(), std::vector<std::string>{"SoundFont Manager not installed."});
  EXPECT_EQ(sink_.messages()[0].title, "Error");
  EXPECT_FALSE(form.btnOK->isEnabled());
  EXPECT_FALSE(form.Timer.isActive());
  EXPECT_FALSE(runFor(form, 300));
  form.TimerTimer();  // harmless without a manager
  form.LoadSoundFonts();
  // A single empty line is the untouched memo: neither call above wrote to it.
  EXPECT_EQ(form.memoLines(), QStringList({""}));
}

TEST_F(SoundFontLoadTest, DeviceChoice) {
  TSFMgr::libraryOverride = fs::path(ZK_BINARY_DIR) / "bin" / "libzk_fake_sfman.so";
  ::setenv("ZK_FAKE_SFMAN_DEVICES", "0", 1);
  {
    TfrmSFLoad form(banks_, fonts_);
    EXPECT_EQ(form.memoLines(), QStringList({"No SoundFont device was found."}));
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_FALSE(form.Timer.isActive());
  }

  // Several devices: the user is asked to choose; Cancel closes the form without loading.
  ::setenv("ZK_FAKE_SFMAN_DEVICES", "3", 1);
  {
    TfrmSFLoad form(banks_, fonts_);
    EXPECT_EQ(form.cbDevices->count(), 3);
    // The fake names its devices backwards, so "Card 1" in first place shows that the list is
    // sorted by name.
    EXPECT_EQ(form.cbDevices->itemText(0), "Card 1");
    // Queued before the form runs, because the question comes up inside the event loop, where the
    // test cannot step in.
    sink_.queueAnswer(zk::ui::Answer::Cancel);
    EXPECT_TRUE(runFor(form, 2000));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(sink_.messages().back().title, "Choose a Device");
    EXPECT_EQ(sink_.texts().back(), "Multiple SoundFont devices were found.\r\nSelect one and press Use Device");
    EXPECT_EQ(form.memoLines(), QStringList({""}));
  }
  {
    TfrmSFLoad form(banks_, fonts_);
    sink_.queueAnswer(zk::ui::Answer::Ok);
    EXPECT_FALSE(runFor(form, 400)) << "OK leaves the choice to the user";
    form.cbDevices->setCurrentIndex(0);
    form.btnOK->click();
    // The first entry of the sorted list belongs to device 2, so the form must go by the stored
    // device number and not by the list index.
    EXPECT_EQ(form.manager()->CurrentDevice, 2) << "Card 1 is the third device";
    // The fake refuses each load with this error, so the text proves that pressing the button got
    // as far as loading.
    EXPECT_EQ(form.memoLines().value(1), " -- Pathname Invalid");
    form.reject();
  }
  ::unsetenv("ZK_FAKE_SFMAN_DEVICES");
}

TEST_F(SoundFontLoadTest, FontPathIsAJoin) {
  EXPECT_EQ(soundFontFor("/x/fonts", "/a/Strings.bank"), fs::path("/x/fonts/Strings.sf2"));
  // The extension is matched without regard to case, and a slash at the end of the folder is not
  // doubled.
  EXPECT_EQ(soundFontFor("/x/fonts/", "/a/My.BANK"), fs::path("/x/fonts/My.sf2"));
  // Each ".bank" in the name is replaced, not just the last one.
  EXPECT_EQ(soundFontFor("/x/fonts", "/a/odd.bank.bank"), fs::path("/x/fonts/odd.sf2.sf2"));
}

}  // namespace
