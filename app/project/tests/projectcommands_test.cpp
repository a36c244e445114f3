// The project commands driven on the real main window, offscreen; messages go to the recording sink.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "mainwindow.h"
#include "tonalith.h"
#include "pathsform.h"
#include "projectcommands.h"
#include "zk/files.h"
#include "zk/midi/midi_data.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;
using zk::ui::Answer;

namespace {

// Runs the project commands on a real main window inside a private folder tree, then checks the
// files on disk, the window's controls and the recorded messages. Each test calls open() first,
// directly or through makeSavedProject(), which leaves a saved project behind. A second open()
// replaces the window, so whatever the test finds afterwards came from the files. Dialogs go to
// the fixture's runner and message boxes to its sink, so an answer has to be queued before the
// command that asks for it.
const fs::path kSource = ZK_SOURCE_DIR;
const fs::path kAppTestData = kSource / "app" / "tests" / "data";

// Builds a list of equal entries: ones(3) gives "1 1 1". The spaces matter, since a map of digits
// alone would be converted when the settings are read.
std::string ones(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += i ? " 1" : "1";
  return s;
}

// The test framework builds a new fixture for each test, so a runner or a queued answer set in one
// test does not reach the next.
class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    zk::mm::MidiCapture::enable(true);
    // The process id and the test name keep runs that go on at the same time out of each other's
    // folders. The remove_all() below clears what an earlier run with the same id may have left.
    dir = zk::privateTempDir() / ("tonalith-project-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    app = dir / "app";
    fs::create_directories(app / "Banks");
    fs::create_directories(dir / "songs");
    fs::create_directories(dir / "pics");
    fs::copy_file(kSource / "data" / "scales.qvx", app / "scales.qvx");
    for (const char* b : {"Default.bank", "Default.perc"})
      fs::copy_file(kSource / "data" / "Banks" / b, app / "Banks" / b);
    // Strings.bank has the same content as Default.bank, so the tests can tell the two apart only
    // by file name.
    fs::copy_file(kSource / "data" / "Banks" / "Default.bank", app / "Banks" / "Strings.bank");
    fs::copy_file(kAppTestData / "fixture.bmp", dir / "pics" / "fixture.bmp");
    // Accepts every dialog without running it. The member's initial value calls exec(), which
    // would wait for a user.
    runner = [](QDialog&) { return int(QDialog::Accepted); };
  }
  // The window goes before the folder, so that nothing it does while closing meets a missing
  // folder or leaves a new file behind.
  void TearDown() override {
    closeWindow();
    fs::remove_all(dir);
  }
  // Ends the previous window first, so a MainWindow reference taken from an earlier open() is dead
  // after this call. Tests that call makeSavedProject() and then open() must use the new
  // reference.
  MainWindow& open() {
    closeWindow();
    MainWindow::Options o;
    o.appDir = app;
    Tonalith t = makeTonalith(std::move(o));
    w = std::move(t.window);
    // A plain pointer that closeWindow() does not reset. cmd() may be used only between an open()
    // and the next closeWindow().
    project = t.parts.project;
    // The lambda looks up the runner member at each dialog, so a test can assign a new runner
    // while the window is already open.
    w->setDialogRunner([this](QDialog& d) { return runner(d); });
    w->createdStamp = "12:00 01 Jan 2026";
    w->show();
    // Lets the pending show events run before a test touches the controls.
    QApplication::processEvents();
    return *w;
  }
  // Does nothing when there is no window, and then leaves the sink alone too. Otherwise the
  // default answer is set to No before close(), so a question about unsaved work is answered
  // without saving, and the messages of the old window are dropped before the next one opens.
  void closeWindow() {
    if (!w) return;
    sink.setDefaultAnswer(Answer::No);
    w->close();
    w.reset();
    sink.clear();
  }
  ProjectCommands& cmd() { return *project; }
  ProjectCommands* project = nullptr;
  // Binary mode keeps the CR LF pairs exactly as the test spells them. The stream is a temporary,
  // so the file is complete and closed when the statement ends.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Looks for the part in all messages since the last clear. A test that expects the same text
  // twice has to clear the sink in between, or the first message would satisfy both checks.
  bool shown(const std::string& part) {
    for (const auto& t : sink.texts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }
  // A project with a picture, two banks and some settings changed, saved.
  void makeSavedProject() {
    MainWindow& m = open();
    cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
    m.LoadImageClick(QString::fromStdString((dir / "pics" / "fixture.bmp").string()));
    // A failed ASSERT here leaves only this helper, and the calling test goes on with a half-made
    // project.
    ASSERT_TRUE(m.document().pictureLoaded());
    ASSERT_TRUE(m.LoadBankFile(app / "Banks" / "Strings.bank"));
    m.Key->setCurrentIndex(3);
    m.Tempo->setValue(90);
    m.edtRandomSeed->setText("42");
    m.row(1).active->setChecked(true);
    m.row(2).active->setChecked(true);
    m.row(2).eMap->setText("0.5");
    // 101 entries, to show that a long map passes through the settings file whole.
    m.row(3).eMap->setText(QString::fromStdString(ones(101)));
    m.row(5).pan->setText("0 127");
    m.row(2).bank->setValue(1);
    m.row(4).placement->setCurrentIndex(3);
    // Reports the changes to the window by hand, as the other tests do before they expect a save
    // or a question about unsaved work.
    m.ConfigChanged();
    ASSERT_TRUE(cmd().SaveProjectClick());
  }

  fs::path dir, app;
  zk::ui::RecordingMessageSink sink;
  zk::ui::ScopedMessageSink scoped{sink};
  std::unique_ptr<MainWindow> w;
  // The dialog runner of the windows the tests open.
  std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
};

}  // namespace

TEST_F(Project, NewProjectWritesTheFiveHeaderLines) {
  open();
  cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  const std::string s = (dir / "songs").string();
  // A new project is written at once with full paths, and the picture, settings, MIDI and web
  // names all derive from "Sun". There are no bank lines yet, and the project still counts as
  // unsaved. Relative paths come with the first real save.
  EXPECT_EQ(zk::readTextFile(dir / "songs" / "Sun.tprj"), "[Sun]\r\nImage=" + s + "/Sun.jpg\r\nSettings=" + s +
                                                              "/Sun.tnlc\r\nMIDI=" + s + "/Sun.mid\r\nWeb=" + s +
                                                              "/Sun.htm\r\n");
  EXPECT_EQ(cmd().ProjectSection, "Sun");
  EXPECT_FALSE(w->document().projectSaved());
  // The File menu carries the commands, "Save MIDI" among them.
  for (const char* name :
       {"NewProject", "OpenProject", "SaveProject", "LoadSavedSettings", "SaveSettings", "SaveMIDI"}) {
    const QAction* a = w->findChild<QAction*>(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->isVisible()) << name;
  }
  EXPECT_EQ(w->findChild<QAction*>("SaveMIDI")->toolTip(), "Save the current MIDI file");
}

TEST_F(Project, SavedProjectOpensWithTheSameSettingsBanksAndPicture) {
  makeSavedProject();
  // Paths are now relative to the project's folder and use backslashes: from songs/ the picture in
  // pics/ becomes "..\pics\fixture.bmp", and files beside the project keep only their names. An
  // empty line parts them from the banks.
  EXPECT_EQ(zk::readTextFile(dir / "songs" / "Sun.tprj"),
            "[Sun]\r\nImage=..\\pics\\fixture.bmp\r\nSettings=Sun.tnlc\r\nMIDI=Sun.mid\r\nWeb=Sun.htm\r\n\r\n"
            "Bank0=Default.bank\r\nBank1=Strings.bank\r\n");
  EXPECT_TRUE(w->document().projectSaved());
  EXPECT_TRUE(w->document().settingsSaved());
  // Taken before open(), which destroys the window these values come from.
  SettingsModel before = cmd().settingsFromWindow();
  EXPECT_EQ(before.scanType, "");  // no scan yet: read back as the default
  // An empty scan type does not survive the trip: reading gives "Banded Scan" instead. Without
  // this line the comparison of the two texts below would fail.
  before.scanType = "Banded Scan";
  const QString project = QString::fromStdString((dir / "songs" / "Sun.tprj").string());
  ASSERT_FALSE(w->document().recentFiles().empty());
  EXPECT_EQ(w->document().recentFiles().front(), project.toStdString());

  MainWindow& m = open();
  ASSERT_TRUE(cmd().ReadProjectFile(project));
  // The streamed text is evaluated only when the check fails, and then the sink holds at least one
  // message, so front() is valid here.
  EXPECT_TRUE(sink.messages().empty()) << sink.texts().front();
  EXPECT_EQ(SettingsText(cmd().settingsFromWindow()), SettingsText(before));
  EXPECT_EQ(m.row(2).eMap->text(), "0.5");
  EXPECT_EQ(m.row(3).eMap->text().toStdString(), ones(101));
  ASSERT_EQ(m.document().banks().size(), 2u);
  EXPECT_EQ(m.document().banks()[1].path.filename(), "Strings.bank");
  EXPECT_TRUE(m.document().pictureLoaded());
  EXPECT_EQ(m.document().imageFile(), (dir / "pics" / "fixture.bmp").string());
  EXPECT_EQ(cmd().SettingsFile.fullPath, (dir / "songs" / "Sun.tnlc").string());
  EXPECT_TRUE(m.document().projectSaved());
  // Rows 1 and 2, the two that makeSavedProject() switched on.
  EXPECT_EQ(m.document().activeTrackCount(), 2);
}

TEST_F(Project, RenamedProjectOpensWithItsSettings) {
  makeSavedProject();
  // The copy still has the section [Sun] inside, while its file name asks for "Renamed". The
  // values come from the only section there is, and the section name then follows the file.
  fs::copy_file(dir / "songs" / "Sun.tprj", dir / "songs" / "Renamed.tprj");
  MainWindow& m = open();
  ASSERT_TRUE(cmd().ReadProjectFile(QString::fromStdString((dir / "songs" / "Renamed.tprj").string())));
  EXPECT_EQ(m.Tempo->value(), 90);
  EXPECT_EQ(m.document().banks().size(), 2u);
  EXPECT_TRUE(m.document().pictureLoaded());
  EXPECT_EQ(cmd().ProjectSection, "Renamed");
}

TEST_F(Project, ProjectWrittenOnWindowsOpensHere) {
  fs::create_directories(dir / "songs" / "sub");
  // Track 1 is switched off on purpose: the checks at the end show that opening the project
  // switches it on again.
  write(dir / "songs" / "sub" / "Win.tnlc", "[Global]\r\nTempo=77\r\n[Track1]\r\nActive=0\r\n[Track4]\r\nActive=1\r\n");
  write(dir / "songs" / "Win.tprj",
        "[Win]\r\nImage=C:\\Pictures\\Sun.jpg\r\nSettings=sub\\Win.tnlc\r\nMIDI=..\\songs\\Win.mid\r\nWeb=\r\n\r\n"
        "Bank0=C:\\Program Files\\Tonalith\\Banks\\Strings.bank\r\nBank5=..\\..\\Default.bank\r\n");
  MainWindow& m = open();
  ASSERT_TRUE(cmd().ReadProjectFile(QString::fromStdString((dir / "songs" / "Win.tprj").string())));
  EXPECT_EQ(m.Tempo->value(), 77);
  ASSERT_EQ(m.document().banks().size(), 2u);
  // Only the file name of a bank line counts, and it is looked up in the program's own Banks
  // folder. Both the drive-letter path and the "..\..\" path end there. The gap between Bank0 and
  // Bank5 closes, so Bank5 becomes the second bank.
  EXPECT_EQ(m.document().banks()[0].path, app / "Banks" / "Strings.bank");
  EXPECT_EQ(m.document().banks()[1].path, app / "Banks" / "Default.bank");
  // "..\songs\Win.mid" is taken from the project's folder: one step up from songs/ and back into
  // it.
  EXPECT_EQ(cmd().MidiFile.fullPath, (dir / "songs" / "Win.mid").string());
  // The drive-letter picture is missing here, and reported like any missing file.
  EXPECT_TRUE(shown("Unable to load C:/Pictures/Sun.jpg"));
  EXPECT_FALSE(m.document().pictureLoaded());
  // Track 1 is active after an open, whatever the settings say.
  EXPECT_TRUE(m.row(1).active->isChecked());
  EXPECT_TRUE(m.row(4).active->isChecked());
  EXPECT_EQ(m.document().activeTrackCount(), 2);
  // The missing picture does not make the project count as changed.
  EXPECT_TRUE(m.document().projectSaved());
}

TEST_F(Project, DriveLetterFoldersAreNotCreatedHere) {
  write(dir / "songs" / "Win.tprj", "[Win]\r\nSettings=C:\\Music\\Win.tnlc\r\n");
  MainWindow& m = open();
  ASSERT_TRUE(cmd().ReadProjectFile(QString::fromStdString((dir / "songs" / "Win.tprj").string())));
  m.ConfigChanged();
  // The save has to fail here. The drive-letter folder is neither made nor replaced by another
  // place, and the message shows it with forward slashes.
  EXPECT_FALSE(cmd().SaveProjectClick());
  EXPECT_TRUE(shown("C:/Music/ does not exist!"));
  // On this file system "C:" is an ordinary relative name, so a careless folder creation would
  // leave a folder called "C:" in the working directory.
  EXPECT_FALSE(fs::exists("C:"));
  // The project file keeps the stored form of the path.
  EXPECT_NE(zk::readTextFile(dir / "songs" / "Win.tprj").find("Settings=C:\\Music\\Win.tnlc\r\n"), std::string::npos);
}

TEST_F(Project, SettingsFileCommands) {
  MainWindow& m = open();
  const fs::path path = dir / "songs" / "Mine.tnlc";
  m.Tempo->setValue(100);
  cmd().SaveSettingsClick(QString::fromStdString(path.string()));
  // Read now, because the next two saves replace the content. After the saves with tempo 100, 101
  // and 102 the file holds 102 and the backup 101, so 100 is left only in this string.
  const std::string first = zk::readTextFile(path);
  m.Tempo->setValue(101);
  cmd().SaveSettingsClick(QString::fromStdString(path.string()));
  m.Tempo->setValue(102);
  cmd().SaveSettingsClick(QString::fromStdString(path.string()));
  // One ".bak": the file before the last save.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "songs")) names.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Mine.tnlc", "Mine.tnlc.bak"}));
  EXPECT_NE(zk::readTextFile(dir / "songs" / "Mine.tnlc.bak").find("Tempo=101\r\n"), std::string::npos);
  EXPECT_NE(first.find("Tempo=100\r\n"), std::string::npos);
  EXPECT_TRUE(m.document().settingsSaved());

  // A legacy file read through "Add Settings to Project": the global velocity map fills flagged tracks.
  write(dir / "songs" / "Old.tnlc",
        "[Global]\r\nVMap=0.2 0.4\r\nRMap=qh\r\nScanType=random scan\r\n"
        "[Track2]\r\nVMap=1\r\nDuration=0\r\n[Track3]\r\nVelMap=5\r\n");
  m.ConfigChanged();
  // Answers the question about the unsaved Mine.tnlc, so loading goes on without writing it.
  sink.queueAnswer(Answer::No);
  cmd().LoadSavedSettingsClick(QString::fromStdString((dir / "songs" / "Old.tnlc").string()));
  EXPECT_TRUE(shown("You haven't saved " + path.string() + "\rSave it first?"));
  // Track 2 has VMap=1 and takes the global velocity map, and its Duration=0 brings in the global
  // rhythm map. Track 1 has no Duration line, so it gets the default 8 and its rhythm map stays
  // empty.
  EXPECT_EQ(m.row(2).eMap->text(), "0.2 0.4");
  EXPECT_EQ(m.row(2).rMap->text(), "qh");
  EXPECT_EQ(m.row(1).rMap->text(), "");
  // The track's own "5" is a digit map and arrives converted to the list form, whose entries are
  // parted by spaces.
  EXPECT_TRUE(m.row(3).eMap->text().contains(' '));
  // The scan type matches by case: "random scan" selects the banded button.
  EXPECT_FALSE(m.btnBanded->autoRaise());
  EXPECT_TRUE(m.btnRandom->autoRaise());
  EXPECT_TRUE(m.document().settingsSaved());
  // The settings match the file just read, but the project is marked as changed.
  EXPECT_FALSE(m.document().projectSaved());
  EXPECT_EQ(cmd().SettingsFile.name, "Old");
}

TEST_F(Project, CancelInTheSavePromptStopsTheCommand) {
  makeSavedProject();
  write(dir / "songs" / "Other.tprj", "[Other]\r\n");
  MainWindow& m = open();
  cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "Moon.tprj").string()));
  m.LoadImageClick(QString::fromStdString((dir / "pics" / "fixture.bmp").string()));
  m.Tempo->setValue(133);
  m.ConfigChanged();
  // Shared check after each cancelled command: the question came up, and the project, the tempo
  // and the unsaved state are as before. It clears the sink at the end, so the next command has to
  // raise the question itself.
  const auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(shown("You haven't saved Moon\rSave it first?"));
    EXPECT_EQ(cmd().ProjectFile.name, "Moon");
    EXPECT_EQ(m.Tempo->value(), 133);
    EXPECT_FALSE(m.document().projectSaved());
    sink.clear();
  };
  sink.queueAnswer(Answer::Cancel);
  cmd().OpenProjectClick(QString::fromStdString((dir / "songs" / "Other.tprj").string()));
  check("open");
  sink.queueAnswer(Answer::Cancel);
  cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "New.tprj").string()));
  check("new");
  // The cancel has to come before anything is written, since a new project otherwise creates its
  // file at once.
  EXPECT_FALSE(fs::exists(dir / "songs" / "New.tprj"));
  sink.queueAnswer(Answer::Cancel);
  m.MRUClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  check("recent");
  sink.queueAnswer(Answer::Cancel);
  m.LoadMIDIClick(QString::fromStdString((kAppTestData / "golden_linear.bankcache").string()));
  check("load MIDI");
  // No: the project opens without saving.
  sink.queueAnswer(Answer::No);
  cmd().OpenProjectClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  // 90 is the tempo makeSavedProject() stored, so Sun.tprj was really read. The missing Moon.tnlc
  // shows that No saved nothing on the way.
  EXPECT_EQ(m.Tempo->value(), 90);
  EXPECT_FALSE(fs::exists(dir / "songs" / "Moon.tnlc"));
}

TEST_F(Project, SaveThatDoesNotHappenInThePromptStopsTheCommand) {
  makeSavedProject();
  MainWindow& m = open();
  cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "Moon.tprj").string()));
  m.LoadImageClick(QString::fromStdString((dir / "pics" / "fixture.bmp").string()));
  m.Tempo->setValue(133);
  m.ConfigChanged();
  runner = [](QDialog&) { return int(QDialog::Rejected); };  // the save is cancelled
  // Yes starts a save, but its dialog is rejected. The command has to look at the result of that
  // save and not just at the answer, or the unsaved work would be lost. The recent files list is
  // held to the same rule below.
  sink.queueAnswer(Answer::Yes);
  cmd().OpenProjectClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  EXPECT_EQ(cmd().ProjectFile.name, "Moon");
  sink.queueAnswer(Answer::Yes);
  m.MRUClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  EXPECT_EQ(cmd().ProjectFile.name, "Moon");
  EXPECT_EQ(m.Tempo->value(), 133);
  EXPECT_FALSE(m.document().projectSaved());
}

TEST_F(Project, SaveMidiWritesTheComposition) {
  MainWindow& m = open();
  cmd().NewProjectClick(QString::fromStdString((dir / "songs" / "Sun.tprj").string()));
  m.LoadImageClick(QString::fromStdString((dir / "pics" / "fixture.bmp").string()));
  m.edtRandomSeed->setText("42");
  // click() also emits clicked(), which setChecked() would not.
  m.row(2).active->click();
  // The handler takes the pressed button as its argument, so passing the linear one asks for that
  // scan. It has to produce a composition before there is anything to save.
  m.btnBandedClick(m.btnLinear);
  ASSERT_TRUE(m.document().composition() != nullptr);
  cmd().SaveMIDIClick();
  // The second save finds the first file in place: it moves that to ".bak" without asking.
  cmd().SaveMIDIClick();
  EXPECT_TRUE(sink.messages().empty());
  const fs::path mid = dir / "songs" / "Sun.mid";
  EXPECT_TRUE(fs::exists(fs::path(mid.string() + ".bak")));
  // The saved file has to match the window's cache file byte for byte.
  EXPECT_EQ(zk::readFile(mid), zk::readFile(m.bankcachePath()));
  zk::midi::TMidiData data;
  data.SetFileName(mid);
  data.LoadFile();
  EXPECT_EQ(data.Division(), 8);
  ASSERT_GE(data.TrackCount(), 3);  // conductor and two channels
  int notes = 0;
  for (int t = 0; t < data.TrackCount(); ++t)
    for (int i = 0; i < data.GetTrack(t)->EventCount(); ++i)
      if ((data.GetTrack(t)->GetEvent(i)->Status & 0xF0) == 0x90) ++notes;
  EXPECT_GT(notes, 0);
}

TEST_F(Project, OverwriteImageWritesAJpegThatTheProjectNames) {
  makeSavedProject();
  cmd().mniOverwriteImage->setChecked(true);
  runner = [](QDialog& d) {
    // The dialog is never shown, so isVisible() would be false in any case. isVisibleTo() tells
    // whether the label would appear with it. The cast relies on PathsForm being the dialog this
    // save opens.
    EXPECT_TRUE(static_cast<PathsForm&>(d).lblOverwrite->isVisibleTo(&d));
    return int(QDialog::Accepted);
  };
  ASSERT_TRUE(cmd().SaveProjectClick());
  // The picture is written beside the original with the new extension. The bitmap stays, and the
  // project file now names the JPEG.
  EXPECT_TRUE(fs::exists(dir / "pics" / "fixture.jpg"));
  EXPECT_TRUE(fs::exists(dir / "pics" / "fixture.bmp"));
  EXPECT_NE(zk::readTextFile(dir / "songs" / "Sun.tprj").find("Image=..\\pics\\fixture.jpg\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "songs" / "Sun.tprj.bak"));
  MainWindow& m = open();
  ASSERT_TRUE(cmd().ReadProjectFile(QString::fromStdString((dir / "songs" / "Sun.tprj").string())));
  EXPECT_TRUE(m.document().pictureLoaded());
  EXPECT_EQ(cmd().imageFile().ext, ".jpg");
}

TEST_F(Project, FilesLocationsChangesWhereTheProjectGoes) {
  makeSavedProject();
  fs::path blocked = dir / "blocked";
  // A plain file stands where the settings folder would have to be, so making that folder fails.
  write(blocked, "a file, not a folder");
  // Cancel: nothing is written.
  runner = [](QDialog&) { return int(QDialog::Rejected); };
  // Removed first, so that its absence after the cancelled save proves that nothing was written.
  fs::remove(dir / "songs" / "Sun.tprj");
  EXPECT_FALSE(cmd().SaveProjectClick());
  EXPECT_FALSE(fs::exists(dir / "songs" / "Sun.tprj"));
  // A settings folder that cannot be made: the message, and no settings file.
  runner = [&](QDialog& d) {
    auto& f = static_cast<PathsForm&>(d);
    EXPECT_EQ(f.edits[0]->text().toStdString(), (dir / "songs" / "Sun.tprj").string());
    // The folder "moved" does not exist yet. The save has to make it, as the project file read
    // further down shows.
    f.edits[0]->setText(QString::fromStdString((dir / "moved" / "Moon.tprj").string()));
    f.edits[1]->setText(QString::fromStdString((blocked / "Moon.tnlc").string()));
    return int(QDialog::Accepted);
  };
  w->ConfigChanged();
  EXPECT_FALSE(cmd().SaveProjectClick());
  EXPECT_TRUE(shown(blocked.string() + "/ does not exist!"));
  EXPECT_EQ(sink.messages().back().title, "Cannot Save");
  EXPECT_FALSE(w->document().projectSaved());
  // The project file was written before the failing step, under its new name and section.
  EXPECT_EQ(zk::readTextFile(dir / "moved" / "Moon.tprj").substr(0, 7), "[Moon]\r");
  EXPECT_EQ(cmd().ProjectSection, "Moon");
  // An emptied project edit keeps the project where it was.
  runner = [&](QDialog& d) {
    auto& f = static_cast<PathsForm&>(d);
    f.edits[0]->clear();
    f.edits[1]->setText(QString::fromStdString((dir / "moved" / "Moon.tnlc").string()));
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(cmd().SaveProjectClick());
  EXPECT_EQ(cmd().ProjectFile.fullPath, (dir / "moved" / "Moon.tprj").string());
}

TEST_F(Project, PathsFormBrowsesFromTheEditsText) {
  // The five paths stand for project, settings, picture, MIDI and web, in that order. The web path
  // is empty.
  PathsForm f(nullptr, {"/a/p.tprj", "/a/p.tnlc", "/b/pic.bmp", "/a/p.mid", ""}, false);
  EXPECT_FALSE(f.lblOverwrite->isVisibleTo(&f));
  EXPECT_EQ(f.browseButtons[3]->toolTip(), "Press to Find or Create a directory");
  // The chooser is static and shared by all forms. The replacement refers to local variables of
  // this test, so the old one has to be back before the test ends.
  auto saved = PathsForm::chooser;
  QStringList seen;
  QString answer = "/c/other.bmp";
  PathsForm::chooser = [&](const QString& ext, const QString& name, const QString& filter, const QString& folder) {
    seen << ext << name << filter << folder;
    return answer;
  };
  f.browse(2);
  // The form hands over the extension, the full path, a filter made from the extension and the
  // folder, all taken from the edit's present text.
  EXPECT_EQ(seen, (QStringList{".bmp", "/b/pic.bmp", "*.bmp (*.bmp)", "/b/"}));
  EXPECT_EQ(f.paths()[2], "/c/other.bmp");
  // An empty answer means nothing was chosen, and the edit keeps its path.
  answer.clear();
  f.browse(2);
  EXPECT_EQ(f.paths()[2], "/c/other.bmp");
  PathsForm::chooser = saved;
}

TEST_F(Project, ErrorReportWithoutSupportAddress) {
  MainWindow& m = open();
  m.ShowErrorReport("Disk full");
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Fatal Error");
  // The whole text is compared, so it also shows that no address follows the last sentence.
  EXPECT_EQ(sink.messages()[0].text,
            "The error was:\r\n\r\nDisk full\r\n\r\nIf unable to correct it on your own, please send a copy of this "
            "error message and all the project files.");
}
