// The publishing commands and the map editors on the real main window, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "graph_forms.h"
#include "imagewindow.h"
#include "mainwindow.h"
#include "tonalith.h"
#include "projectcommands.h"
#include "report_commands.h"
#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/events.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;

namespace {

// The build supplies the source folder, and the tests copy their data from there instead of
// relying on an installed program.
const fs::path kSource = ZK_SOURCE_DIR;

// A separator inside the text is kept after the last copy too, so callers that expect no trailing
// blank add the last value by hand.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Gives a test its own program folder and a real window whose dialogs, messages and browser calls
// land in members it can inspect. The window's dialog hook reads runner at the moment of the call,
// so a test changes the behaviour by assigning a new function, even in the middle of the test.
class ReportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs out of one another's folders.
    dir = zk::privateTempDir() / ("tonalith-report-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an aborted run with the same id has to go first, because copy_file throws
    // when its target exists. Creating Banks also creates the program folder above it.
    fs::remove_all(dir);
    fs::create_directories(dir / "Banks");
    fs::copy_file(kSource / "data" / "scales.qvx", dir / "scales.qvx");
    fs::copy_file(kSource / "data" / "Banks" / "Default.bank", dir / "Banks" / "Default.bank");
    fs::copy_file(kSource / "data" / "Banks" / "Default.perc", dir / "Banks" / "Default.perc");
    MainWindow::Options o;
    o.appDir = dir;
    Tonalith t = makeTonalith(std::move(o));
    w = std::move(t.window);
    w->setDialogRunner([this](QDialog& d) { return runner(d); });
    w->show();
    QApplication::processEvents();
    // A plain pointer to a part that belongs to the window, so it is valid only until TearDown
    // resets w.
    cmds = t.parts.report;
    cmds->openInBrowser = [this](const QString& p) { opened << p; };
  }
  // The window is destroyed here and not by the member destructors: runner and opened are declared
  // after w, so they would be gone before a window whose hooks still refer to them.
  void TearDown() override {
    w->close();
    w.reset();
    fs::remove_all(dir);
  }
  // Sends the event straight to the widget and returns when it has been handled, so results can be
  // checked on the next line. For a release the set of held buttons is empty, since Qt no longer
  // counts the button that was just let go.
  static void press(QWidget* target, int x, int y, QEvent::Type type, Qt::MouseButton b = Qt::LeftButton) {
    QMouseEvent e(type, QPointF(x, y), target->mapToGlobal(QPointF(x, y)), b,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : b, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
  static void click(QWidget* target, int x, int y) {
    press(target, x, y, QEvent::MouseButtonPress);
    press(target, x, y, QEvent::MouseButtonRelease);
  }
  // Sends one key press per character and no releases. With the default key of 0 a handler can
  // judge by the text alone; a given key is repeated for the whole text.
  static void type(QWidget* target, const QString& text, int key = 0) {
    for (QChar c : text) {
      QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &e);
    }
  }
  // A fixed answer for the commands' files hook. The web folder ends in a slash because names are
  // appended to it directly, and nothing here creates that folder.
  PublishFiles webFiles() const {
    PublishFiles f;
    f.projectSection = "Sea & Sky";
    f.fileChosen = true;
    f.projectFileName = "Sea";
    f.webFolder = (dir / "web" / "deep").string() + "/";
    f.webName = "SeaPage";
    f.webFullPath = f.webFolder + "SeaPage.htm";
    f.midiName = "Sea";
    return f;
  }

  fs::path dir;
  zk::ui::RecordingMessageSink sink;
  // Declared after the sink so that it is destroyed before it, and the redirection ends while its
  // target still exists.
  zk::ui::ScopedMessageSink scoped{sink};
  std::unique_ptr<MainWindow> w;
  ReportCommands* cmds = nullptr;
  QStringList opened;
  // The dialog runner of the window.
  std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
};

TEST_F(ReportWindow, PrintsTheReportToPdf) {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdfinfo").isEmpty())
    GTEST_SKIP() << "poppler-utils is not installed";
  const fs::path pdf = dir / "report.pdf";
  // Stands in for the user: the dialog is not run, its printer is merely pointed at a PDF file and
  // the dialog reported as accepted. The cast to a reference throws if the command opens some
  // other kind of dialog.
  runner = [&](QDialog& d) {
    auto& pd = dynamic_cast<QPrintDialog&>(d);
    pd.printer()->setOutputFormat(QPrinter::PdfFormat);
    pd.printer()->setOutputFileName(QString::fromStdString(pdf.string()));
    return int(QDialog::Accepted);
  };
  // Only row 2 is switched on by hand. The report must list tracks 1 and 2 but not 3, which shows
  // that inactive tracks are left out.
  w->row(2).active->setChecked(true);
  w->row(2).pan->setText("100");
  w->mniBoostDynamics->setChecked(true);
  cmds->PrintSettingsClick();
  ASSERT_TRUE(fs::exists(pdf));
  QProcess text;
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
  ASSERT_TRUE(text.waitForFinished(20000));
  // Folding runs of blanks and line breaks into single spaces lets the phrases below match
  // whatever column spacing the PDF layout gives.
  const QString out = QString::fromUtf8(text.readAllStandardOutput()).simplified();
  for (const char* part : {"Title: Untitled", "Time Signature: 4/4", "Boost Dynamics Yes",
                           "Track 1 Patch:", "Track 2 Patch:", "Pan: 100", "Note Placement: 4 MIDI Ticks"})
    EXPECT_TRUE(out.contains(part)) << part << "\n" << out.toStdString();
  EXPECT_FALSE(out.contains("Track 3"));

  // A cancelled print dialog prints nothing.
  fs::remove(pdf);
  runner = [](QDialog&) { return int(QDialog::Rejected); };
  cmds->PrintSettingsClick();
  EXPECT_FALSE(fs::exists(pdf));

  // Once a project file was chosen the title is its name; the document is named after the project.
  cmds->files = [this] { return webFiles(); };
  EXPECT_EQ(cmds->reportTitle(), "Sea");
  runner = [&](QDialog& d) {
    auto& pd = dynamic_cast<QPrintDialog&>(d);
    pd.printer()->setOutputFormat(QPrinter::PdfFormat);
    pd.printer()->setOutputFileName(QString::fromStdString(pdf.string()));
    return int(QDialog::Accepted);
  };
  cmds->PrintSettingsClick();
  QProcess info;
  info.start("pdfinfo", {QString::fromStdString(pdf.string())});
  ASSERT_TRUE(info.waitForFinished(20000));
  // Two names are at work: the document name comes from the project section, "Sea & Sky", while
  // the title printed on the page comes from the project file's name, "Sea". The pattern allows
  // for the padding pdfinfo puts after the label.
  EXPECT_TRUE(
      QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Title: +Sea & Sky Settings\\n")));
  text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
  ASSERT_TRUE(text.waitForFinished(20000));
  EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).simplified().contains("Title: Sea Key:"));
}

TEST_F(ReportWindow, WebPageWithMidiCopyBackupsAndBrowser) {
  // The markup characters must reach the page as entities, so A&B <x> is looked for as A&amp;B
  // &lt;x&gt;.
  w->document().setUserInfo("A&B <x>", "2026", "");
  w->row(2).active->setChecked(true);
  w->row(4).active->setChecked(true);
  cmds->files = [this] { return webFiles(); };
  // A single note is enough for the command to have a composition to write.
  zk::midi::TMIDI_Container song;
  song.AddEvent(std::make_unique<zk::midi::TNote_On>(0, 8, 1, 0x90, 60, 100));
  cmds->container = [&song] { return &song; };
  const PublishFiles f = webFiles();
  // The project's own MIDI file already lives in the web folder.
  fs::create_directories(f.webFolder);
  // The marker text is not valid MIDI, so the checks can tell the old file, moved to the .bak
  // name, from the new one, which starts with the MThd header of a standard MIDI file.
  std::ofstream(f.webFolder + "Sea.mid", std::ios::binary) << "project midi";

  cmds->ShowSettingsasWebPageClick();
  ASSERT_TRUE(sink.messages().empty()) << sink.messages().front().text;
  const std::string page = zk::readTextFile(f.webFullPath);
  EXPECT_NE(page.find("<!-- Composition created by A&amp;B &lt;x&gt; with Tonalith -->\r\n"), std::string::npos);
  EXPECT_NE(page.find("<A HREF=\"Sea.mid\">MIDI File</A>"), std::string::npos);
  EXPECT_NE(page.find("Track <B>4</B><BR>"), std::string::npos);
  EXPECT_NE(page.find("</TD></TR><TR>\r\n</TABLE></BODY></HTML>\r\n"), std::string::npos);
  EXPECT_NE(page.find("<P>Time: <B></B>"), std::string::npos);  // nothing loaded for playback
  EXPECT_EQ(zk::readTextFile(f.webFolder + "Sea.mid.bak"), "project midi");
  EXPECT_EQ(zk::readTextFile(f.webFolder + "Sea.mid").substr(0, 4), "MThd");
  // Stops the test if nothing was recorded, as the next line reads the first entry.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toStdString(), f.webFullPath);
  EXPECT_NE(page.find("<IMG SRC=\"tnlSeaPage.jpg\" WIDTH=\"0\" HEIGHT=\"0\">"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.webFolder + "tnlSeaPage.jpg"));  // no picture yet

  // With a picture the JPEG is the part the picture control shows.
  w->imageWindow()->setPicture(zk::pic::Picture(600, 40));
  // The picture is 600 wide, but what counts is the visible part: a control 320 wide gives 320,
  // and one of 600 or more gives the full 600. The height of 40 is expected uncut.
  const int shown = std::min(600, w->imageWindow()->Image->width());
  cmds->ShowSettingsasWebPageClick();
  EXPECT_NE(zk::readTextFile(f.webFullPath).find("WIDTH=\"" + std::to_string(shown) + "\" HEIGHT=\"40\""),
            std::string::npos);
  const QImage jpeg(QString::fromStdString(f.webFolder + "tnlSeaPage.jpg"));
  EXPECT_EQ(jpeg.size(), QSize(shown, 40));

  // A further page keeps the one before as its backup.
  const std::string before = zk::readTextFile(f.webFullPath);
  // With the name empty the page has to fall back to Anonymous, which also makes the new page
  // differ from its backup.
  w->document().setUserInfo("", "", "");
  cmds->ShowSettingsasWebPageClick();
  EXPECT_EQ(zk::readTextFile(f.webFullPath + ".bak"), before);
  EXPECT_NE(zk::readTextFile(f.webFullPath).find("created by Anonymous with"), std::string::npos);
}

// An unsaved project stops the command with one error. The web folder must still be absent
// afterwards, so the refusal has to come before anything is created on disk.
TEST_F(ReportWindow, WebPageRefusals) {
  cmds->files = [this] { return webFiles(); };
  w->ConfigChanged();  // unsaved project
  cmds->ShowSettingsasWebPageClick();
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0].title, "Error");
  EXPECT_EQ(sink.messages()[0].text, "You must save the Project first.");
  EXPECT_FALSE(fs::exists(webFiles().webFolder));
}

TEST_F(ReportWindow, GraphEditorsSetTheirTexts) {
  // Declared outside the blocks because the dialogs' apply functions hold a reference to it, and
  // it must outlive them.
  QLineEdit target;
  {
    report::TfrmGraph g(w.get());
    g.apply = [&target](const QString& t) { target.setText(t); };
    g.show();
    g.btnSet->click();
    // An untouched velocity curve gives 101 values of 1.00 with a blank after the last one. The
    // other editor writes its 101 values without that final blank, hence the different way of
    // building the expected text below.
    EXPECT_EQ(target.text().toStdString(), repeat("1.00 ", 101));
  }
  {
    report::TfrmPanMod p(w.get());
    p.apply = [&target](const QString& t) { target.setText(t); };
    p.MapText = "64";
    p.show();
    // Plays the user entering the spin box; without it the new value would be ignored, as the last
    // block shows. Here the 100 replaces the starting 64 at all 101 points.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(p.spnValue, &in);
    p.spnValue->setValue(100);
    p.btnSet->click();
    EXPECT_EQ(target.text().toStdString(), repeat("100 ", 100) + "100");
  }
  {
    // A spin change before the spin is entered is ignored.
    report::TfrmPanMod p(w.get());
    p.apply = [&target](const QString& t) { target.setText(t); };
    // With no map text given, the curve starts from this value, so the ignored 90 leaves 101
    // zeros.
    p.NeutralValue = 0;
    p.show();
    p.spnValue->setValue(90);
    p.btnSet->click();
    EXPECT_EQ(target.text().toStdString(), repeat("0 ", 100) + "0");
  }
}

// What "Set" stores equals the curve on the screen: the top-most black pixel of each column.
TEST_F(ReportWindow, DrawnCurveReadsBackAsPainted) {
  for (bool velocity : {true, false}) {
    std::unique_ptr<report::GraphDialogBase> d;
    if (velocity) d = std::make_unique<report::TfrmGraph>(w.get());
    else d = std::make_unique<report::TfrmPanMod>(w.get());
    QLineEdit target;
    d->apply = [&target](const QString& t) { target.setText(t); };
    d->show();
    // Point k of the curve lies at x = 5 + 2k, so these clicks hit points 14, 36, 37, 69 and 91.
    // Points 36 and 37 are neighbours, which makes a steep drop right beside a peak.
    for (auto [x, y] : {std::pair{33, 90}, {77, 20}, {79, 100}, {143, 60}, {187, 10}}) click(d->canvas, x, y);
    // Column 205 is point 100, the right end. Press and release differ in height with no move
    // event between them.
    press(d->canvas, 205, 50, QEvent::MouseButtonPress);
    press(d->canvas, 205, 70, QEvent::MouseButtonRelease);
    // The image has the canvas's size, so a pixel in it has the same coordinates as on the canvas.
    QImage img(d->canvas->size(), QImage::Format_RGB32);
    {
      QPainter p(&img);
      d->canvas->paintGraph(p, false);
    }
    d->btnSet->click();
    const QStringList values = target.text().split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(values.size(), 101);
    // The height that stands for zero: 105 on the velocity graph and 132 on the other. The top
    // edge at 5 then means 1.00 or 127.
    const int bottom = velocity ? 105 : 132;
    for (int k = 0; k <= 100; ++k) {
      const int x = 5 + 2 * k;
      int top = -1;
      // Searches downwards and stops at the first black pixel, so on a steep line that fills
      // several pixels of a column the highest one counts.
      for (int y = 5; y <= bottom && top < 0; ++y)
        if (img.pixel(x, y) == qRgb(0, 0, 0)) top = y;
      ASSERT_GE(top, 0) << x;
      // A top pixel at height 60 reads as (105 - 60) / 100 = 0.45 on the velocity graph and as 132
      // - 60 = 72 on the other.
      const QString expected = velocity ? QString::number((105 - top) / 100.0, 'f', 2) : QString::number(132 - top);
      if (!velocity && (k == 0 || k == 100)) continue;  // the ends are the stored end values
      EXPECT_EQ(values[k], expected) << "column " << x;
    }
    EXPECT_EQ(values[36], velocity ? "0.85" : "112");  // the peak drawn at column 77
  }
}

TEST_F(ReportWindow, PopupCommandsAndColumnButtons) {
  QLineEdit* pan3 = w->row(3).pan;
  // The right press selects the field that the popup commands will act on, so it has to come
  // before them.
  press(pan3, 5, 5, QEvent::MouseButtonPress, Qt::RightButton);
  EXPECT_EQ(cmds->CurrentMapEdit, "Pan3");
  type(pan3, "7a");
  EXPECT_EQ(pan3->text(), "64");  // typing changes nothing
  runner = [](QDialog& d) {
    auto& p = dynamic_cast<report::TfrmPanMod&>(d);
    EXPECT_EQ(p.NeutralValue, 64);
    p.show();
    // Horizontal 105 is point 50 and height 32 means 132 - 32 = 100, so the middle of the curve
    // rises while its start stays at 64.
    click(p.canvas, 105, 32);
    p.btnSet->click();
    return int(QDialog::Accepted);
  };
  cmds->mmiSetGraphicallyClick();
  EXPECT_TRUE(pan3->text().startsWith("64 ")) << pan3->text().toStdString();
  // Empty parts are counted in this split, so 101 also proves that there is no blank at the end.
  EXPECT_EQ(pan3->text().split(' ').size(), 101);
  EXPECT_FALSE(cmds->P[2]->isHidden());
  EXPECT_EQ(pan3->toolTip(), pan3->text());
  EXPECT_FALSE(w->document().projectSaved());
  cmds->mmiResetClearClick();
  EXPECT_EQ(pan3->text(), "64");
  EXPECT_TRUE(cmds->P[2]->isHidden());

  // Velocity map: convert, copy, paste, clear.
  QLineEdit* e1 = w->row(1).eMap;
  e1->setText("5*");
  // Naming the field directly replaces the right click; the commands find their target by this
  // text.
  cmds->CurrentMapEdit = "edtEMap1";
  // The whole number 5 becomes 0.5, and the single starred entry must turn into a run of that
  // value.
  cmds->ConvertfromintegersClick();
  EXPECT_TRUE(e1->text().startsWith("0.5 0.5 ")) << e1->text().toStdString();
  cmds->mmiCopyClick();
  // The target changes between copy and paste, so the text travels from row 1 to row 2.
  cmds->CurrentMapEdit = "edtEMap2";
  cmds->mmiPasteClick();
  EXPECT_EQ(w->row(2).eMap->text(), e1->text());
  cmds->mmiClearClick();
  EXPECT_TRUE(w->row(2).eMap->text().isEmpty());

  // Column buttons.
  w->row(1).mod->setText("9");
  w->row(1).reverb->setValue(30);
  w->row(1).placement->setCurrentIndex(3);
  // These buttons copy row 1's value to the other rows, so row 1 is set beforehand. They are found
  // by object name and type, which must both match.
  for (const char* name : {"ResetMod", "ResetReverb", "ResetPlacement"}) w->findChild<QToolButton*>(name)->click();
  for (int n = 2; n <= 16; ++n) {
    EXPECT_EQ(w->row(n).mod->text(), "9");
    EXPECT_EQ(w->row(n).reverb->value(), 30);
    EXPECT_EQ(w->row(n).placement->currentIndex(), 3);
    // Rows count from 1 and these arrays from 0.
    EXPECT_FALSE(cmds->V[static_cast<std::size_t>(n - 1)]->isHidden());
    EXPECT_FALSE(cmds->M[static_cast<std::size_t>(n - 1)]->isHidden());
  }
  // The second set of buttons returns all 16 rows, row 1 included, to the default. For placement
  // that is index 1, not 0.
  for (const char* name : {"btnMod", "btnReverb", "btnPlacement"}) w->findChild<QPushButton*>(name)->click();
  for (int n = 1; n <= 16; ++n) {
    EXPECT_EQ(w->row(n).mod->text(), "0");
    EXPECT_EQ(w->row(n).reverb->value(), 0);
    EXPECT_EQ(w->row(n).placement->currentIndex(), 1);
    EXPECT_TRUE(cmds->V[static_cast<std::size_t>(n - 1)]->isHidden());
  }
  EXPECT_EQ(w->findChild<QToolButton*>("ResetPan")->toolTip(), "Set all Pan values to Track 1 values");
  EXPECT_EQ(w->findChild<QPushButton*>("btnBank")->toolTip(), "Set all Bank values to 0 (default bank)");
}

TEST_F(ReportWindow, SeedFieldFiltersKeysAndMendsOnExit) {
  QLineEdit* seed = w->edtRandomSeed;
  seed->clear();
  // Letters, blanks and points are dropped as they are typed, which leaves the minus sign and the
  // digits.
  type(seed, "-1x2 .3");
  EXPECT_EQ(seed->text(), "-123");
  type(seed, "\b", Qt::Key_Backspace);
  EXPECT_EQ(seed->text(), "-123");
  // Input on the left, text after leaving the field on the right. A lone minus, a misplaced minus
  // and a number too big for 32 bits become 12345, while an empty field and blanks around a number
  // are left alone.
  const std::pair<const char*, const char*> cases[] = {{"-", "12345"},           {"", ""},         {"-123", "-123"},
                                                       {"99999999999", "12345"}, {"1-2", "12345"}, {" 42 ", " 42 "}};
  for (auto [in, out] : cases) EXPECT_EQ(seedAfterExit(in).toStdString(), out) << in;
  seed->setText("-");
  QFocusEvent leave(QEvent::FocusOut);
  // The table tests the function by itself; this event shows that the field really applies it when
  // the focus leaves.
  QApplication::sendEvent(seed, &leave);
  EXPECT_EQ(seed->text(), "12345");
}

}  // namespace

namespace {

// The commands read the project's files; the title needs a file chosen through an open dialog.
TEST_F(ReportWindow, ProjectFilesFeedTheCommands) {
  // The chooser below refers to this path, so it is declared before the window and outlives it.
  const fs::path picture = kSource / "app" / "tests" / "data" / "fixture.bmp";
  std::unique_ptr<MainWindow> fresh;
  TonalithParts parts;
  {
    // A window built by the program's start-up, with this test's open chooser.
    MainWindow::Options o;
    o.appDir = dir;
    // The chooser must be in the options before the window is built, because composing the parts
    // wraps it to note that a file was chosen. One assigned later would replace that wrapper and
    // the title would stay Untitled.
    o.choosers.open = [&](const QString&, const QString&) { return QString::fromStdString(picture.string()); };
    Tonalith t = makeTonalith(std::move(o));
    fresh = std::move(t.window);
    parts = t.parts;
  }
  ReportCommands* r = parts.report;
  ASSERT_NE(r, nullptr);
  parts.project->NewProjectClick(QString::fromStdString((dir / "proj" / "Tide.tprj").string()));
  EXPECT_EQ(r->snapshot().projectSection, "Tide");
  EXPECT_EQ(r->reportTitle(), "Untitled");  // a project, but nothing chosen in an open dialog
  const PublishFiles f = r->files();
  EXPECT_EQ(f.webFullPath, (dir / "proj" / "Tide.htm").string());
  EXPECT_EQ(f.midiName, "Tide");
  // Called without a path, this asks the open chooser. That the answer is a picture does not
  // matter: any file chosen there releases the title, which is still the project's name.
  fresh->LoadImageClick();
  EXPECT_EQ(r->reportTitle(), "Tide");
  // The MIDI copy is the window's composition.
  if (!fresh->row(1).active->isChecked()) fresh->row(1).active->click();
  fresh->btnBandedClick(fresh->btnLinear);
  ASSERT_NE(r->container(), nullptr);
  EXPECT_GT(r->container()->GetCount(), 0);
  fresh->close();
}

}  // namespace
