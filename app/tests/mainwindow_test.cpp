// Drives the real main window offscreen; messages are answered through the recording sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QThread>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "appdir.h"
#include "contexthelp.h"
#include "inifile.h"
#include "mainwindow.h"
#include "tonalith.h"
#include "smallforms.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;
using zk::ui::Answer;

namespace {

const fs::path kSource = ZK_SOURCE_DIR;
const fs::path kTestData = ZK_TEST_DATA_DIR;

// True when at least one text contains the part; an empty list gives false.
bool contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// Gives each test a data folder of its own with the shipped scales and default bank, a sink that
// records messages and answers them from a queue, and a window that exists only after open(). A
// test that needs the window to read a changed file at start writes it before open(); files
// written later have to be loaded through a call on the window.
class TonalithWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capture is switched on before a window exists, so that the MIDI messages of playback can be
    // read back.
    zk::mm::MidiCapture::enable(true);
    // Process id and test name together keep tests and simultaneous runs out of each other's
    // folders.
    dir = zk::privateTempDir() / ("tonalith-test-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "Banks");
    fs::copy_file(kSource / "data" / "scales.qvx", dir / "scales.qvx");
    fs::copy_file(kSource / "data" / "Banks" / "Default.bank", dir / "Banks" / "Default.bank");
    fs::copy_file(kSource / "data" / "Banks" / "Default.perc", dir / "Banks" / "Default.perc");
  }
  void TearDown() override {
    // The window goes first because closing it still writes settings into the folder. A test that
    // did not call open() has no window here.
    if (w) {
      w->close();
      w.reset();
    }
    fs::remove_all(dir);
  }
  // Builds and shows the window on the test's folder. It has to run before bankcache() or any
  // other use of w.
  MainWindow& open() {
    MainWindow::Options o;
    o.appDir = dir;
    w = makeTonalith(std::move(o)).window;
    // The lambda looks up runner at each dialog, so a test can exchange it after the window is
    // open.
    w->setDialogRunner([this](QDialog& d) { return runner(d); });
    // A fixed stamp keeps the clock out of the results, which the comparison with a stored
    // composition needs.
    w->createdStamp = "12:00 01 Jan 2026";
    w->show();
    QApplication::processEvents();
    return *w;
  }
  // Binary mode keeps the \r\n of the given text as it is on every platform.
  void write(const fs::path& rel, const std::string& text) { std::ofstream(dir / rel, std::ios::binary) << text; }
  // Sends one key press per character with key code 0, so the receiver can judge a key only by its
  // text. sendEvent returns after the event was handled, which lets the caller check the field at
  // once.
  static void type(QWidget* target, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
    }
  }
  std::string bankcache() { return zk::readTextFile(w->bankcachePath()); }

  fs::path dir;
  // Members are destroyed in reverse order: the window first, then the scope that installs the
  // sink, then the sink. A message raised while the window goes away therefore still finds its
  // sink.
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scoped{sink};
  std::unique_ptr<MainWindow> w;
  // The dialog runner of the window.
  std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
};

}  // namespace

TEST_F(TonalithWindow, StartsWithDefaultsWithoutSettingsFile) {
  MainWindow& m = open();
  EXPECT_EQ(m.size(), QSize(797, 407));
  EXPECT_EQ(m.document().composer(), "No One");
  EXPECT_EQ(m.document().copyrightName(), "No One");
  EXPECT_EQ(m.document().copyrightYear(), QDate::currentDate().toString("yyyy").toStdString());
  EXPECT_EQ(m.windowTitle(), "Tonalith");
  // The count is that of the copied scales.qvx, whose first entry is Major.
  EXPECT_EQ(m.Scale->count(), 16);
  EXPECT_EQ(m.Scale->currentText(), "Major");
  EXPECT_EQ(m.TimeBeats->currentText(), "4");
  EXPECT_EQ(m.TimeValue->currentText(), "4");
  ASSERT_EQ(m.document().banks().size(), 1u);
  EXPECT_EQ(m.lbBanksLoaded->item(0)->text(), "0 Default.bank");
  EXPECT_EQ(m.row(16).patch->count(), 128);
  EXPECT_EQ(m.row(7).placement->currentText(), "4 MIDI Ticks");
  EXPECT_TRUE(m.row(1).active->isChecked());
  EXPECT_EQ(m.document().activeTrackCount(), 1);
  // The composition file exists from the start, yet the transport stays disabled below until a
  // scan or a loaded MIDI file gives it something to play.
  EXPECT_TRUE(fs::exists(m.bankcachePath()));
  for (auto* b : {m.btnStop, m.btnPause, m.btnPlay, m.btnFfwd}) EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(sink.messages().empty());
  // Controls keep their names as object names.
  EXPECT_EQ(m.findChild<QCheckBox*>("Active7"), m.row(7).active);
  EXPECT_EQ(m.findChild<QLineEdit*>("edtRMap12"), m.row(12).rMap);
}

TEST_F(TonalithWindow, SettingsFileIsReadAndWrittenBackAtClose) {
  write("glims.ini",
        "[Positions]\r\nMainTop=40\r\nMainLeft=30\r\nMainHeight=450\r\nMainWidth=820\r\n"
        "[User]\r\ncomposer=  Ada  \r\n[Devices]\r\nBankCtrl=32\r\nMIDIDevice=zz\r\n"
        "[Files]\r\nFile1=/x/one.tprj\r\n[Mine]\r\nKeep=1\r\n");
  MainWindow& m = open();
  EXPECT_EQ(m.size(), QSize(820, 450));
  EXPECT_EQ(m.document().composer(), "Ada");
  EXPECT_EQ(m.document().copyrightName(), "Ada");
  EXPECT_EQ(m.midiDevice(), 0);
  EXPECT_EQ(m.document().recentFiles(), std::vector<std::string>{"/x/one.tprj"});
  m.document().setUserInfo("Bea", "1999", "Bea Co");
  // The path is fetched first because closing deletes the file it names.
  const fs::path cache = m.bankcachePath();
  EXPECT_TRUE(m.close());
  EXPECT_FALSE(fs::exists(cache));
  IniFile ini(dir / "glims.ini");
  // The names changed in the document reach the file at close, while values that were only read,
  // such as BankCtrl and File1, and the foreign [Mine] section are still there.
  EXPECT_EQ(ini.readString("User", "Composer", ""), "Bea");
  EXPECT_EQ(ini.readString("Info", "CoprYear", ""), "1999");
  EXPECT_EQ(ini.readString("Info", "CoprName", ""), "Bea Co");
  EXPECT_EQ(ini.readInteger("Devices", "BankCtrl", 0), 32);
  EXPECT_EQ(ini.readString("Devices", "DeviceName", ""), zk::mm::midiOutDeviceName(0));
  EXPECT_EQ(ini.readInteger("Positions", "MainWidth", 0), 820);
  EXPECT_EQ(ini.readString("Files", "File1", ""), "/x/one.tprj");
  EXPECT_EQ(ini.readString("Mine", "Keep", ""), "1");
  EXPECT_TRUE(fs::exists(dir / "scales.qvx"));
  EXPECT_EQ(readScalesFile(dir / "scales.qvx").size(), 16u);
}

TEST_F(TonalithWindow, MissingScalesAndBanksGiveEmptyListsWithoutCrash) {
  // The files have to go before open(), since the window reads them while it is being created.
  fs::remove(dir / "scales.qvx");
  fs::remove(dir / "Banks" / "Default.bank");
  fs::remove(dir / "Banks" / "Default.perc");
  MainWindow& m = open();
  EXPECT_EQ(m.Scale->count(), 0);
  EXPECT_TRUE(m.document().banks().empty());
  EXPECT_EQ(m.row(1).patch->count(), 0);
  EXPECT_TRUE(contains(sink.texts(), "Could not open the Percussion bank"));
  // Even without any scale the note table keeps one entry for each of the 128 MIDI notes, so code
  // that indexes it by note stays in range.
  EXPECT_EQ(m.scaleNotes().size(), 128u);
}

TEST_F(TonalithWindow, BankLoading) {
  MainWindow& m = open();
  // The second line has a colon and an equals sign but no values, and the third is empty. Both
  // still count as patches, because the position of a line is its patch number.
  write("Banks/Other.bank", "10:20=Low\r\n:=\r\n\r\n");
  write("Banks/Scales.bank", "[Scales]\r\nMajor=101011010101\r\n");
  // A bank that is already in the list is refused with a message, and the list does not grow.
  EXPECT_FALSE(m.LoadBankFile(dir / "Banks" / "Default.bank"));
  EXPECT_TRUE(contains(sink.texts(), "Default.bank is already loaded"));
  EXPECT_EQ(sink.messages().back().title, "Bank Already Loaded");
  EXPECT_EQ(m.document().banks().size(), 1u);
  // An INI file under a .bank name is refused for its content.
  EXPECT_FALSE(m.LoadBankFile(dir / "Banks" / "Scales.bank"));
  EXPECT_TRUE(contains(sink.texts(), "Scales.bank is not a valid Patch list."));
  ASSERT_TRUE(m.LoadBankFile(dir / "Banks" / "Other.bank"));
  EXPECT_EQ(m.lbBanksLoaded->item(1)->text(), "1 Other.bank");
  TrackRow& r = m.row(4);
  // The bank value is an index into the loaded banks, so 1 selects Other.bank. The list is then
  // filled for track 4 from that bank.
  r.bank->setValue(1);
  m.FillPatchList(4, 1);
  ASSERT_EQ(r.patch->count(), 3);
  EXPECT_EQ(r.patch->itemText(0), "Low");
  // The range before the equals sign becomes the row's start and stop notes: 10:20 gives 10 and
  // 20. The two lines without a range give the whole span, 0 to 127.
  struct Case {
    int patch;
    int low, high;
  } cases[] = {{0, 10, 20}, {1, 0, 127}, {2, 0, 127}};
  for (const auto& c : cases) {
    r.patch->setCurrentIndex(c.patch);
    r.active->click();  // on (or off, then on again below)
    if (!r.active->isChecked()) r.active->click();
    EXPECT_EQ(r.start->value(), c.low) << c.patch;
    EXPECT_EQ(r.stop->value(), c.high) << c.patch;
    r.active->click();
  }
  r.bank->setValue(3);  // beyond the loaded banks
  // A start of 50 makes the change visible: with no bank behind index 3, PatchChange sets the row
  // back to the full range.
  r.start->setValue(50);
  m.PatchChange(4);
  EXPECT_EQ(r.start->value(), 0);
  EXPECT_EQ(r.stop->value(), 127);
}

TEST_F(TonalithWindow, Track10Percussion) {
  // Replaces the copied file before the window reads it. The empty middle line keeps its place, so
  // Room is entry 2 of three.
  write("Banks/Default.perc", "Standard\r\n\r\nRoom\r\n");
  MainWindow& m = open();
  TrackRow& r = m.row(10);
  EXPECT_EQ(r.label->text(), "P");
  ASSERT_EQ(r.patch->count(), 3);
  EXPECT_EQ(r.patch->itemText(2), "Room");
  // Row 16 can be switched on only while row 10 plays percussion; turning that mode off disables
  // it, as checked below.
  EXPECT_TRUE(m.row(16).active->isEnabled());
  r.patch->setCurrentIndex(2);
  m.mniTrack10->trigger();  // off
  EXPECT_EQ(r.label->text(), "10");
  EXPECT_EQ(r.patch->count(), 128);
  // The index survives the exchange of lists: entry 2 of the percussion list becomes entry 2 of
  // the 128 patches.
  EXPECT_EQ(r.patch->currentIndex(), 2);
  EXPECT_FALSE(m.row(16).active->isEnabled());
  r.patch->setCurrentIndex(1);
  m.mniTrack10->trigger();  // on again: line 1 is empty, so the first line is chosen
  EXPECT_EQ(r.label->text(), "P");
  EXPECT_EQ(r.patch->currentIndex(), 0);
  // A .perc named after the bank wins over Default.perc.
  write("Banks/Other.bank", "0:127=A\r\n");
  write("Banks/Other.perc", "Kit\r\n");
  ASSERT_TRUE(m.LoadBankFile(dir / "Banks" / "Other.bank"));
  // LoadPercussionBank goes by the bank chosen in row 10. Index 1 is Other.bank, so it looks for
  // Other.perc.
  r.bank->setValue(1);
  m.LoadPercussionBank();
  EXPECT_EQ(r.patch->itemText(0), "Kit");
}

TEST_F(TonalithWindow, RowHandlers) {
  MainWindow& m = open();
  m.row(5).start->setValue(61);
  // The octave is the note divided by 12, minus 1: 61 is 5 times 12 plus 1, which gives C# in
  // octave 4. By the same count note 0 is C-1 and note 127 is G9.
  EXPECT_EQ(m.row(5).start->toolTip(), "C#4");
  EXPECT_EQ(noteName(0), "C-1");
  EXPECT_EQ(noteName(127), "G9");
  m.row(3).tie->setValue(0);
  EXPECT_EQ(m.row(3).tie->toolTip(), "No Tie");
  m.row(2).minVel->setValue(40);
  // Setting the minimum sets the maximum to the same value, so code that wants two different
  // values has to set the minimum first.
  EXPECT_EQ(m.row(2).maxVel->value(), 40);

  // The Reset buttons copy the value of row 1 to the other rows and do not restore defaults. Row 1
  // is active from the start, so ResetActive below switches on all sixteen rows.
  m.row(1).tie->setValue(5);
  m.findChild<QToolButton*>("ResetTie")->click();
  for (int n = 2; n <= 16; ++n) EXPECT_EQ(m.row(n).tie->value(), 5);
  m.findChild<QToolButton*>("ResetActive")->click();
  EXPECT_EQ(m.document().activeTrackCount(), 16);
  for (int n = 1; n <= 16; ++n) EXPECT_TRUE(m.row(n).active->isChecked());
  m.row(1).rMap->setText("qe");
  m.findChild<QToolButton*>("ResetRMap")->click();
  EXPECT_EQ(m.row(9).rMap->text(), "qe");
  // Asks for visibility relative to the parent, because plain isVisible() is also false for a
  // control on a page that is not in front.
  EXPECT_TRUE(m.row(9).rLabel->isVisibleTo(m.row(9).rMap->parentWidget()));
  EXPECT_FALSE(m.document().settingsSaved());
}

// A command changes the document; the controls follow it, their handlers run as for an edit, and
// what they can show becomes the document's.
TEST_F(TonalithWindow, ControlsFollowTheDocument) {
  MainWindow& m = open();
  Document& doc = m.document();
  TrackState t = doc.track(4);
  t.minVel = 30;  // the maximum follows the minimum, then takes its own value
  t.maxVel = 90;
  t.eMap = "1 2 3";
  t.patch = 100000;  // past the list: the last patch is shown
  t.pitch = -1;
  doc.setTrack(4, t);
  EXPECT_EQ(m.row(4).minVel->value(), 30);
  EXPECT_EQ(m.row(4).maxVel->value(), 90);
  EXPECT_EQ(m.row(4).eMap->text(), "1 2 3");
  EXPECT_TRUE(m.row(4).eLabel->isVisibleTo(m.row(4).eMap->parentWidget()));
  EXPECT_EQ(m.row(4).patch->currentIndex(), m.row(4).patch->count() - 1);
  // The correction goes back into the document: 100000 is stored as the index of the last patch,
  // together with that patch's name.
  EXPECT_EQ(doc.track(4).patch, m.row(4).patch->currentIndex());
  EXPECT_EQ(doc.track(4).patchName, m.row(4).patch->currentText().toStdString());

  CompositionControls c = doc.controls();
  c.tempo = 90;
  c.seed = "77";
  doc.setControls(c);
  EXPECT_EQ(m.Tempo->value(), 90);
  EXPECT_EQ(m.findChild<QLineEdit*>("edtRandomSeed")->text(), "77");

  // Unlike the Reset buttons this restores defaults, for the global controls as well: tempo
  // returns to 120 and tracks 4 and 5 hold equal states.
  m.ResetTracks();
  EXPECT_EQ(m.row(4).eMap->text(), "");
  EXPECT_EQ(m.row(4).minVel->value(), 100);
  EXPECT_EQ(m.Tempo->value(), 120);
  EXPECT_EQ(doc.track(4), doc.track(5));
}

TEST_F(TonalithWindow, MapEditsDropKeysTheirMapDoesNotTake) {
  MainWindow& m = open();
  // Each map has its own set of characters. Here x is dropped from the rhythm-style text while
  // letters, digits and the star stay; of the keys tried below, dMap keeps just the digits, and
  // eMap keeps the digit and the star but drops the letter.
  type(m.row(2).rMap, "qx*3E");
  EXPECT_EQ(m.row(2).rMap->text(), "q*3E");
  type(m.row(2).dMap, "1*2a");
  EXPECT_EQ(m.row(2).dMap->text(), "12");
  type(m.row(2).eMap, "5*q");
  EXPECT_EQ(m.row(2).eMap->text(), "5*");
  // Dropped keys aside, typing into a map is enough to mark the project as unsaved.
  EXPECT_FALSE(m.document().projectSaved());
}

TEST_F(TonalithWindow, ScanWithoutActiveTrackDoesNothing) {
  MainWindow& m = open();
  // Row 1 is the one row active at start, so this click leaves none.
  m.row(1).active->click();
  EXPECT_EQ(m.document().activeTrackCount(), 0);
  m.btnBandedClick(m.btnRandom);
  // The seed field is empty, which would raise a question in a random scan. Silence shows that the
  // track check comes before it.
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(TonalithWindow, RandomScanAsksForASeedAndRepeatsWithOne) {
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  ASSERT_TRUE(m.document().pictureLoaded());
  // The answer has to be queued beforehand, because the question is asked and answered inside
  // btnBandedClick.
  sink.queueAnswer(Answer::No);
  m.btnBandedClick(m.btnRandom);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Truly Random");
  // An empty name shows that the answer No stopped the scan before it began.
  EXPECT_EQ(m.document().scanTypeName(), "");

  m.edtRandomSeed->setText("42");
  sink.clear();
  m.btnBandedClick(m.btnRandom);
  EXPECT_TRUE(sink.messages().empty());
  EXPECT_EQ(m.document().scanTypeName(), "Random Scan");
  const std::string first = bankcache();
  m.btnBandedClick(m.btnRandom);
  // The same seed gives the same file byte for byte. The size check after it rules out that two
  // empty compositions were compared.
  EXPECT_EQ(bankcache(), first);
  EXPECT_GT(first.size(), 100u);
  EXPECT_TRUE(m.btnPlay->isEnabled());
  // Turning auto-raise off marks the button of the scan just made; the other scan buttons keep it
  // on.
  EXPECT_FALSE(m.btnRandom->autoRaise());
  EXPECT_TRUE(m.btnLinear->autoRaise());

  // A negative duration on an active track asks too; on an inactive one it does not.
  m.edtRandomSeed->clear();
  m.row(3).duration->setValue(-4);
  sink.clear();
  // No question is expected from this scan. The answer is there so that an unexpected one would be
  // refused and show up in the list.
  sink.queueAnswer(Answer::No);
  m.btnBandedClick(m.btnLinear);
  EXPECT_TRUE(sink.messages().empty());
  // Switching row 3 on is the only difference from the scan before. The question thus depends on
  // whether the scan needs random numbers, even for the linear one.
  m.row(3).active->click();
  sink.queueAnswer(Answer::No);
  m.btnBandedClick(m.btnLinear);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Truly Random");
}

TEST_F(TonalithWindow, LinearScanWritesTheGoldenComposition) {
  // A fixed composer and year keep the composition independent of the day on which the test runs.
  write("glims.ini", "[User]\r\nComposer=Tess\r\n[Info]\r\nCoprYear=2025\r\n");
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  // The combo boxes are set by index, so the result also depends on the order of entries in the
  // shipped scales.qvx.
  m.Key->setCurrentIndex(2);    // D
  m.Scale->setCurrentIndex(2);  // Harmonic Minor
  m.Tempo->setValue(96);
  TrackRow& r2 = m.row(2);
  // The row is switched on before its note range is set, because activating a row can replace
  // start and stop with the range of its patch.
  r2.active->click();
  r2.pitch->setCurrentIndex(3);
  r2.start->setValue(48);
  r2.stop->setValue(72);
  r2.duration->setValue(0);
  r2.rMap->setText("qee");
  r2.pan->setText("30");
  m.row(1).start->setValue(60);
  m.row(1).stop->setValue(84);
  m.row(1).tie->setValue(0);
  m.btnBandedClick(m.btnLinear);
  EXPECT_TRUE(sink.messages().empty());
  const std::string got = bankcache();
  const fs::path golden = kTestData / "golden_linear.bankcache";
  // With this variable set the stored file is replaced by the current result, so the comparison
  // after it cannot fail. Such a run renews the expectation and tests nothing.
  if (std::getenv("ZK_UPDATE_GOLDEN")) zk::writeFileAtomic(golden, got);
  EXPECT_EQ(got, zk::readTextFile(golden));
  EXPECT_EQ(m.imageWindow()->windowTitle(), "Image - 24 x 16");
}

TEST_F(TonalithWindow, PictureThatCannotBeDecodedKeepsTheState) {
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  ASSERT_TRUE(m.document().pictureLoaded());
  const std::string before = m.document().imageFile();
  m.LoadImageClick(QString::fromStdString((kTestData / "broken.bmp").string()));
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Fatal Error");
  EXPECT_TRUE(contains(sink.texts(), "Could not load Image. The error was:"));
  // A failed load changes neither the stored file name nor the working picture, which is still 24
  // pixels wide.
  EXPECT_EQ(m.document().imageFile(), before);
  EXPECT_EQ(m.imageWindow()->working().width, 24);
}

TEST_F(TonalithWindow, APictureOpensByItsContentNotItsName) {
  MainWindow& m = open();
  const auto renamed = zk::makePrivateTempFile("bitmap", ".jpg");
  // overwrite_existing lets the copy land on a temporary file that is already there. The file then
  // holds BMP data under a .jpg name.
  std::filesystem::copy_file(kTestData / "fixture.bmp", renamed, std::filesystem::copy_options::overwrite_existing);
  m.LoadImageClick(QString::fromStdString(renamed.string()));
  EXPECT_TRUE(sink.messages().empty());
  ASSERT_TRUE(m.document().pictureLoaded());
  EXPECT_EQ(m.imageWindow()->working().width, 24);
  std::filesystem::remove(renamed);
}

TEST_F(TonalithWindow, EachWindowKeepsItsOwnWorkingComposition) {
  // Two programs on one data folder: neither overwrites nor deletes the other's composition.
  MainWindow& m = open();
  MainWindow::Options o;
  o.appDir = dir;
  // The second window shares the data folder but gets a composition file of its own, outside that
  // folder.
  auto other = makeTonalith(std::move(o)).window;
  ASSERT_FALSE(m.bankcachePath().empty());
  EXPECT_NE(other->bankcachePath(), m.bankcachePath());
  EXPECT_FALSE(fs::exists(dir / "bankcache"));
  EXPECT_NE(m.bankcachePath().parent_path(), dir);
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  m.btnBandedClick(m.btnLinear);
  const std::string mine = bankcache();
  // The scan makes this composition longer than the other window's. With equal contents, the
  // comparison after the other one closes could not show a mix-up.
  EXPECT_GT(mine.size(), zk::readTextFile(other->bankcachePath()).size());
  // Copied while the window still exists, because other is closed and destroyed before the path is
  // checked.
  const fs::path theirs = other->bankcachePath();
  EXPECT_TRUE(other->close());
  other.reset();
  EXPECT_FALSE(fs::exists(theirs));
  EXPECT_EQ(bankcache(), mine);
  // A window that goes away without being closed removes its file too.
  MainWindow::Options o3;
  o3.appDir = dir;
  auto third = makeTonalith(std::move(o3)).window;
  const fs::path third_cache = third->bankcachePath();
  EXPECT_TRUE(fs::exists(third_cache));
  third.reset();
  EXPECT_FALSE(fs::exists(third_cache));
  // TearDown closes the first window, whose loaded picture is not saved in a project. This answers
  // the question about saving, so that the close goes through.
  sink.queueAnswer(Answer::No);
}

TEST_F(TonalithWindow, CloseQuery) {
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  // Cancel makes close() return false and leaves the composition file in place, so work can go on.
  // The answer No further down closes without saving the project, but the settings file is still
  // written.
  sink.queueAnswer(Answer::Cancel);
  EXPECT_FALSE(m.close());
  EXPECT_EQ(sink.messages().back().title, "Save Project?");
  const fs::path cache = m.bankcachePath();
  EXPECT_TRUE(fs::exists(cache));
  sink.queueAnswer(Answer::No);
  EXPECT_TRUE(m.close());
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(dir / "glims.ini"));
}

namespace {
// The project part as the window sees it: records what it is asked.
struct RecordingProject {
  QStringList opened;
  int saves = 0;
  bool saveSucceeds = true;
  // The calls hold a pointer to this recorder and read saveSucceeds when they run, so a test can
  // change the outcome after handing them over. readProject reports success for any path and just
  // notes it.
  MainWindow::PartCalls calls() {
    MainWindow::PartCalls c;
    c.readProject = [this](const QString& path) {
      opened << path;
      return true;
    };
    c.saveProject = [this] {
      ++saves;
      return saveSucceeds;
    };
    return c;
  }
};
}  // namespace

TEST_F(TonalithWindow, RecentFileCancelStopsTheCommand) {
  MainWindow& m = open();
  RecordingProject rw;
  m.setPartCalls(rw.calls());
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  sink.queueAnswer(Answer::Cancel);
  // The loaded picture makes the project unsaved, so choosing a recent file asks first. Cancel
  // leaves both the save and the open undone.
  m.MRUClick("/p/a.tprj");
  EXPECT_TRUE(rw.opened.isEmpty());
  sink.queueAnswer(Answer::Yes);
  m.MRUClick("/p/a.tprj");
  EXPECT_EQ(rw.opened, QStringList{"/p/a.tprj"});
  // Yes saves once and then opens the file.
  EXPECT_EQ(rw.saves, 1);
}

TEST_F(TonalithWindow, FailedSaveInThePromptStopsTheCommand) {
  MainWindow& m = open();
  RecordingProject rw;
  m.setPartCalls(rw.calls());
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  // With a save that fails, the answer Yes has to act like Cancel, or opening the next project
  // would discard the unsaved one. The same holds for the close question below, hence two
  // attempts. No does not depend on saving and opens the file.
  rw.saveSucceeds = false;
  sink.queueAnswer(Answer::Yes);
  m.MRUClick("/p/a.tprj");
  EXPECT_TRUE(rw.opened.isEmpty());
  sink.queueAnswer(Answer::Yes);
  EXPECT_FALSE(m.FormCloseQuery());
  EXPECT_EQ(rw.saves, 2);
  sink.queueAnswer(Answer::No);
  m.MRUClick("/p/a.tprj");
  EXPECT_EQ(rw.opened, QStringList{"/p/a.tprj"});
}

TEST(TonalithHelp, ControlsCarryTheirContexts) {
  EXPECT_TRUE(helpText(1000).isEmpty());
  EXPECT_TRUE(helpText(1059).isEmpty());
  EXPECT_EQ(helpText(1019), "Set the Pan value of the Track.  \n64 = Centered, 0 = Full Left, 127 = Full Right.");
  auto* h = ContextHelp::install();
  // The second value packs a screen point: y in the upper 16 bits and x in the lower ones, so (20
  // << 16) | 10 is the point 10, 20.
  h->applicationHelp(13, (20u << 16) | 10u);
  EXPECT_EQ(h->popupPoint(), QPoint(10, 20));
  // A context without text shows no popup and returns false.
  EXPECT_FALSE(h->showPopup(1000));
  EXPECT_FALSE(h->showPopup(1059));
  EXPECT_TRUE(h->showPopup(1004));
  EXPECT_FALSE(h->applicationHelp(3, 0));
}

TEST_F(TonalithWindow, HelpContextsOfTheMainWindow) {
  MainWindow& m = open();
  struct Case {
    const char* name;
    int context;
  } cases[] = {{"Key", 1001},
               {"Scale", 1002},
               {"TimeValue", 1003},
               {"Tempo", 1004},
               {"spnStep", 1005},
               {"Active7", 1006},
               {"Patch3", 1007},
               {"MaxVel2", 1008},
               {"Stop16", 1009},
               {"Pitch1", 1010},
               {"Tie4", 1011},
               {"Duration9", 1012},
               {"spnPhraseLength", 1013},
               {"edtRandomSeed", 1014},
               {"edtEMap5", 1015},
               {"edtDMap5", 1016},
               {"edtRMap5", 1017},
               {"lbBanksLoaded", 1018},
               {"Pan8", 1019},
               {"Mod8", 1020},
               {"Bank8", 1021},
               {"Placement8", 1022},
               {"Reverb8", 1023},
               {"Chorus8", 1024},
               {"pnlScan", 1050},
               {"pnlControllerButtons", 1052},
               {"pnlMapButtons", 1057}};
  // The controls are looked up by object name, so renaming one breaks its entry here. Each must
  // carry the context number and also that context's text as its What's This help.
  for (const auto& c : cases) {
    QWidget* wdg = m.findChild<QWidget*>(c.name);
    ASSERT_TRUE(wdg) << c.name;
    EXPECT_EQ(helpContextOf(wdg), c.context) << c.name;
    EXPECT_EQ(wdg->whatsThis(), helpText(c.context)) << c.name;
  }
  EXPECT_EQ(helpContextOf(m.imageWindow()->TrackBar), 1027);
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  // The key goes straight to the control, so the result does not depend on which widget has the
  // focus. 1011 is the context of the tie boxes.
  QApplication::sendEvent(m.row(4).tie, &f1);
  EXPECT_EQ(ContextHelp::install()->lastShown(), helpText(1011));
}

TEST_F(TonalithWindow, PictureWindowEdits) {
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  ImageWindow* img = m.imageWindow();
  ASSERT_TRUE(img->isVisible());
  EXPECT_TRUE(m.document().settingsSaved());
  const zk::pic::Picture before = img->working();
  // Moving the slider away and back must give the identical picture. That holds only if each
  // effect is computed from the unchanged picture and not from the result of the previous step.
  img->TrackBar->setValue(100);
  img->TrackBar->setValue(0);
  EXPECT_EQ(img->working(), before);
  EXPECT_EQ(m.document().imageEffect(), 0);
  img->btnShrink->click();
  EXPECT_EQ(img->windowTitle(), "Image - 22 x 15");
  EXPECT_FALSE(m.document().settingsSaved());
  // Read after shrinking, because the negative applies to the smaller picture.
  const zk::pic::Colour c = img->working().pixel(3, 3);
  img->btnNegative->click();
  // The exclusive-or inverts the three 8-bit channels at once: 0x102030 becomes 0xEFDFCF.
  EXPECT_EQ(img->working().pixel(3, 3), c ^ 0xFFFFFFu);
  // Scan markers go to the display copy only; a click on the picture removes them.
  m.btnBandedClick(m.btnLinear);
  const zk::pic::Picture scanned = img->working();
  // The colours are taken apart and rebuilt with qRgb, so that both sides use Qt's channel order.
  EXPECT_NE(img->displayed().pixel(0, 0),
            qRgb(zk::pic::redOf(scanned.pixel(0, 0)), zk::pic::greenOf(scanned.pixel(0, 0)),
                 zk::pic::blueOf(scanned.pixel(0, 0))));
  img->restoreDisplay();
  // The mask drops the alpha byte, which qRgb sets to 255, and leaves just the colour to compare.
  EXPECT_EQ(img->displayed().pixel(0, 0) & 0xFFFFFF,
            qRgb(zk::pic::redOf(scanned.pixel(0, 0)), zk::pic::greenOf(scanned.pixel(0, 0)),
                 zk::pic::blueOf(scanned.pixel(0, 0))) &
                0xFFFFFF);
}

TEST(TonalithForms, UpdaterArgumentsAndMissingProgram) {
  Updrift u;
  u.url = "https://example.invalid/update";
  u.fileVersion = "1.2.3";  // shorter than 7 characters
  QString program;
  QStringList args;
  int quits = 0;
  // Stands in for the process start and records what would have been run.
  u.starter = [&](const QString& p, const QStringList& a) {
    program = p;
    args = a;
    return true;
  };
  u.requestQuit = [&] { ++quits; };
  u.programPath = "/nonexistent/Updrift";
  // The missing program is noticed before the starter is called, so nothing is recorded.
  EXPECT_FALSE(u.execute());
  EXPECT_TRUE(program.isEmpty());
  EXPECT_EQ(u.currentVersion, "0.0.0.0");
  u.programPath = "/bin/true";
  // Exactly 7 characters, the shortest length that is passed on as a version.
  u.fileVersion = "1.2.3.4";
  EXPECT_TRUE(u.execute());
  EXPECT_EQ(program, "/bin/true");
  // Three leading arguments and the six default extraArgs make 9, so args[8] is the last extra
  // one.
  ASSERT_EQ(args.size(), 9);
  EXPECT_EQ(args[0], "https://example.invalid/update");
  EXPECT_EQ(args[1], "1.2.3.4");
  EXPECT_EQ(args[8], "def");
  EXPECT_EQ(quits, 1);
  // Without permission to quit, execute() refuses even though program and version are acceptable.
  u.canQuit = false;
  EXPECT_FALSE(u.execute());
}

TEST(TonalithForms, SplashSaysWhenTheUpdaterIsMissing) {
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scoped(sink);
  // The answers are used in order: Ok closes the note about the missing updater, No declines the
  // offer to use the browser, so the test opens none.
  sink.queueAnswer(Answer::Ok);
  sink.queueAnswer(Answer::No);
  auto* s = new SplashForm(nullptr, true);
  // Set after construction and before the click, because imageClick reads the path when it runs.
  s->updrift.programPath = "/nonexistent/Updrift";
  s->imageClick();
  ASSERT_EQ(sink.messages().size(), 2u);
  EXPECT_TRUE(contains(sink.texts(), "/nonexistent/Updrift is not there."));
  EXPECT_EQ(sink.messages()[1].title, "Sorry");
  EXPECT_TRUE(
      contains(sink.texts(), "Couldn't check for a new version\rWould you like to try connecting via your browser?"));
  s->show();
  EXPECT_EQ(s->lblVersion->text(), "version " + s->updrift.fileVersion);
  delete s;
}

TEST(TonalithForms, UserInfoCopiesTheComposerIntoAnEmptyHolder) {
  UserInfoForm f(nullptr, "Ann", "2024", "");
  // Leaving the composer field fills the holder only while that is empty. Ann is copied; after
  // Other has been entered, the change to Bob leaves it alone.
  f.edtComposerExit();
  EXPECT_EQ(f.edtCopyright->text(), "Ann");
  f.edtCopyright->setText("Other");
  f.edtComposer->setText("Bob");
  f.edtComposerExit();
  EXPECT_EQ(f.edtCopyright->text(), "Other");
  f.btnOKClick();
  // The result strings are read after btnOKClick because that is what copies the fields into them.
  EXPECT_EQ(f.composer, "Bob");
  EXPECT_EQ(f.holder, "Other");
}

TEST(TonalithForms, GotoClampsToTheSong) {
  std::vector<std::array<int, 3>> moves;
  // The song has 3 bars of 4 beats with 8 ticks each. Bar and beat are entered from 1 and handed
  // over from 0; the tick counts from 0 on both sides.
  GotoForm f(nullptr, 1, 1, 0, {3, 4, 8}, [&](int b, int be, int t) { moves.push_back({b, be, t}); });
  f.edBar->setValue(99);
  f.edBeat->setValue(-2);
  f.edTick->setValue(12);
  f.btnApplyClick();
  f.edBar->setValue(1);
  f.edBeat->setValue(1);
  f.edTick->setValue(0);
  f.btnSetClick();
  ASSERT_EQ(moves.size(), 2u);
  // Bar 99 is held at 3 and becomes 2, beat -2 is raised to 1 and becomes 0, tick 12 is held at 7.
  EXPECT_EQ(moves[0], (std::array<int, 3>{2, 0, 7}));
  EXPECT_EQ(moves[1], (std::array<int, 3>{0, 0, 0}));
  // Both buttons pass the position on; Set also ends the dialog as accepted.
  EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST(TonalithForms, EmptyCompositionResource) {
  fs::path p = zk::privateTempDir() / ("tonalith-res-" + std::to_string(::getpid()));
  FileResource::emptyComposition().saveToFile(p);
  zk::Bytes b = zk::readFile(p);
  // 14 bytes is the length of a MIDI file header: the 4 letters, a 4-byte length and 6 bytes of
  // data.
  ASSERT_GE(b.size(), 14u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "MThd");
  // Written over the file from before, so a size of 0 also shows that the old content is replaced.
  FileResource().saveToFile(p);
  EXPECT_EQ(fs::file_size(p), 0u);
  fs::remove(p);
}

namespace {
// Runs the event loop in short turns until the condition holds or the time is up. A timeout is not
// reported, so callers have to check the condition again afterwards.
void waitFor(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}
}  // namespace

TEST_F(TonalithWindow, TransportFollowsThePlayerOnTheCaptureDevice) {
  MainWindow& m = open();
  m.LoadImageClick(QString::fromStdString((kTestData / "fixture.bmp").string()));
  // At 600 beats per minute a quarter lasts 100 ms, which keeps the waits short.
  m.Tempo->setValue(600);
  m.btnBandedClick(m.btnLinear);
  ASSERT_TRUE(m.btnPlay->isEnabled());
  // 384 notes times 4 ticks are 1536 ticks or 192 quarters, that is 19.2 seconds, shown without
  // the fraction.
  EXPECT_EQ(m.statusLength(), "0:00:19");  // 384 notes, 4 ticks apart, 8 ticks per 100 ms quarter
  EXPECT_TRUE(m.btnStop->isChecked());
  // Emptied before playing, so that a note found later belongs to this playback.
  zk::mm::MidiCapture::clear();

  m.btnPlay->click();
  // The button goes down when the player's event arrives and not with the click, hence the wait.
  waitFor([&] { return m.btnPlay->isChecked(); });
  EXPECT_TRUE(m.btnPlay->isChecked());
  EXPECT_TRUE(m.UpdateTimer.isActive());
  EXPECT_FALSE(m.mniSelectDevice->isEnabled());
  auto noteOnSent = [] {
    // The mask removes the channel from the status byte, leaving 0x90 for note-on. A note-on with
    // velocity 0 means note-off in MIDI and is not counted.
    for (const auto& c : zk::mm::MidiCapture::messages(0))
      if ((c.status() & 0xF0) == 0x90 && c.data2() > 0) return true;
    return false;
  };
  waitFor(noteOnSent);
  EXPECT_TRUE(noteOnSent());

  m.btnPause->click();  // stops, keeping the position
  waitFor([&] { return !m.UpdateTimer.isActive(); });
  EXPECT_TRUE(m.btnPause->isChecked());
  // A paused song still holds the device; the device choice comes back with Stop, which also
  // returns the position to 0.
  EXPECT_FALSE(m.mniSelectDevice->isEnabled());
  int bar = 0, beat = 0, tick = 0;
  m.playback()->barBeatTick(bar, beat, tick);
  const std::int64_t paused = m.playback()->timeMs();
  EXPECT_GT(paused, 0);

  m.btnStop->click();  // stopped already: no stop event, Stop stays down
  QApplication::processEvents();
  EXPECT_TRUE(m.btnStop->isChecked());
  EXPECT_TRUE(m.mniSelectDevice->isEnabled());
  EXPECT_EQ(m.playback()->timeMs(), 0);

  m.btnFfwd->click();
  waitFor([&] { return m.btnFfwd->isChecked(); });
  EXPECT_TRUE(m.btnFfwd->isChecked());
  EXPECT_FALSE(m.mniSelectDevice->isEnabled());  // no device change under a running player
  m.btnStop->click();                            // while running: the player's stop event leaves Pause down
  waitFor([&] { return m.btnPause->isChecked(); });
  EXPECT_TRUE(m.btnPause->isChecked());
  EXPECT_TRUE(m.mniSelectDevice->isEnabled());

  // Position display boxes step the player; Goto is clamped to the song.
  m.PosDisplayBoxClicked(1, 0);
  // Bars are counted from 0 here, so 1 is the second bar.
  m.playback()->barBeatTick(bar, beat, tick);
  EXPECT_EQ(bar, 1);
  // Fills in the form and presses Set without running a modal loop, which would wait for a user.
  // The cast relies on mmiGoToClick being the next to open a dialog.
  runner = [](QDialog& d) {
    auto* g = static_cast<GotoForm*>(&d);
    g->edBar->setValue(1000);
    g->edBeat->setValue(0);
    g->edTick->setValue(-5);
    g->btnSetClick();
    return d.result();
  };
  m.mmiGoToClick();
  // Put back at once, because the cast above would be wrong for a dialog of another type.
  runner = [](QDialog& d) { return d.exec(); };
  m.playback()->barBeatTick(bar, beat, tick);
  const SongLimits l = m.playback()->limits();
  // Bar 1000 is held at the last bar, which is bars - 1 when counted from 0; beat 0 is raised to
  // the first beat and tick -5 to 0.
  EXPECT_EQ(bar, l.bars - 1);
  EXPECT_EQ(beat, 0);
  EXPECT_EQ(tick, 0);

  // Played to its end, the song gives the device choice back.
  const SongLimits end = m.playback()->limits();
  // Starts on the last beat of the last bar, so that the end comes after a moment and not after
  // the whole song.
  m.playback()->setBarBeatTick(end.bars - 1, end.beatsPerBar - 1, 0);
  m.btnPlay->click();
  waitFor([&] { return m.btnPlay->isChecked(); });
  EXPECT_FALSE(m.mniSelectDevice->isEnabled());
  // Reaching the end leaves Pause down, as the player's stop event does after a running song is
  // stopped.
  waitFor([&] { return m.btnPause->isChecked(); }, 5000);
  EXPECT_TRUE(m.btnPause->isChecked());
  EXPECT_TRUE(m.mniSelectDevice->isEnabled());
}

TEST_F(TonalithWindow, DeviceChoiceAndUnreadableMidiFile) {
  MainWindow& m = open();
  runner = [](QDialog& d) {
    // The click itself stores the choice, so the form need not be shown; the return value 1 equals
    // QDialog::Accepted.
    static_cast<MidiDeviceForm*>(&d)->grpMIDIDeviceClick(0);
    return 1;
  };
  m.SelectMIDIDeviceClick();
  runner = [](QDialog& d) { return d.exec(); };
  EXPECT_EQ(m.midiDevice(), 0);
  EXPECT_EQ(m.deviceName().toStdString(), zk::mm::midiOutDeviceName(0));
  EXPECT_TRUE(sink.messages().empty());

  // A readable file: the transport opens on it; the empty composition is 0:00:00 long.
  m.LoadMIDIClick(QString::fromStdString(m.bankcachePath().string()));
  EXPECT_TRUE(m.btnPlay->isEnabled());
  EXPECT_EQ(m.statusLength(), "0:00:00");
  EXPECT_TRUE(m.btnStop->isChecked());
  // A composition file is an ordinary MIDI file, so the stored one can serve as a song with a
  // length above zero.
  fs::copy_file(kTestData / "golden_linear.bankcache", dir / "song.mid");
  m.LoadMIDIClick(QString::fromStdString((dir / "song.mid").string()));
  EXPECT_NE(m.statusLength(), "0:00:00");
  EXPECT_TRUE(sink.messages().empty());

  // The text begins with the right four letters, so the failure comes from what follows them.
  write("bad.mid", "MThd nonsense");
  m.LoadMIDIClick(QString::fromStdString((dir / "bad.mid").string()));
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Load MIDI");
  // The song loaded before is not kept: after a failed load there is nothing to play.
  EXPECT_FALSE(m.btnPlay->isEnabled());
}
