/*
 * Builds the main window and joins it to its project, bank and report commands. Three small host
 * classes carry the commands' requests to the window and its document, while callbacks set in
 * composeParts carry the window's requests back. The project part is made first because the later
 * steps hook into it: the bank part supplies its SoundFont form, and the report part reads its
 * file names. The window is told that the parts are there only after its callbacks are set and the
 * patches window has been filled.
 */
#include "tonalith.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "bank_commands.h"
#include "projectcommands.h"
#include "report_commands.h"

namespace zk::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The bank state of a window as the bank commands see it: the document's banks, scales and bank
// options, and the window's bank controls.
class WindowBanksHost : public BanksHost {
 public:
  // Keeps references to the window and to the document inside it, so the host must not outlive the
  // window. The bank commands own the host and are themselves owned by the window.
  explicit WindowBanksHost(MainWindow& w) : w_(w), doc_(w.document()) {}

  QWidget* window() override { return &w_; }
  std::filesystem::path appDir() const override { return w_.appDir(); }
  const std::vector<LoadedBank>& banks() const override { return doc_.banks(); }
  void clearBanks() override { doc_.clearBanks(); }
  void removeBank(std::size_t i) override { doc_.removeBank(i); }
  bool LoadBankFile(const std::filesystem::path& path) override { return w_.LoadBankFile(path); }
  void FillPatchList(int n, int bank) override { w_.FillPatchList(n, bank); }
  void FillPatchesGrid(int bank) override { w_.FillPatchesGrid(bank); }
  QListWidget* banksList() override { return w_.lbBanksLoaded; }
  TrackRow& row(int n) override { return w_.row(n); }
  QAction* strictBanks() override { return w_.mniStrictBanks; }
  QAction* autoloadSoundFonts() override { return w_.mniAutoloadSoundFonts; }
  int bankCtrl() const override { return doc_.bankCtrl(); }
  void setBankCtrl(int controller) override { doc_.setBankCtrl(controller); }
  QString fontDir() const override { return q(doc_.fontDir()); }
  void setFontDir(const QString& folder) override { doc_.setFontDir(folder.toStdString()); }
  bool askFontDir() const override { return doc_.askFontDir(); }
  void setAskFontDir(bool ask) override { doc_.setAskFontDir(ask); }
  void ConfigChanged() override { w_.ConfigChanged(); }
  QString projectFolder() const override {
    const auto& recent = doc_.recentFiles();
    // Uses the folder of the first recent file, so /music/Sea.tprj gives /music. With no recent
    // files it falls back to the program folder.
    return recent.empty() ? q(w_.appDir().string()) : QFileInfo(q(recent.front())).absolutePath();
  }
  const std::vector<ScaleEntry>& scales() const override { return doc_.scales(); }
  void storeScales(std::vector<ScaleEntry> scales) override { doc_.setScales(std::move(scales)); }
  bool track10Percussion() override { return w_.mniTrack10->isChecked(); }
  void LoadPercussionBank() override { w_.LoadPercussionBank(); }

 private:
  MainWindow& w_;
  Document& doc_;
};

// What the project commands ask of a window.
class WindowProjectHost : public ProjectHost {
 public:
  explicit WindowProjectHost(MainWindow& w) : w_(w) {}

  QMainWindow* window() override { return &w_; }
  std::filesystem::path appDir() const override { return w_.appDir(); }
  FileChoosers& fileChoosers() override { return w_.fileChoosers(); }
  int runDialog(QDialog& d) override { return w_.runDialog(d); }
  ImageWindow* imageWindow() override { return w_.imageWindow(); }
  void showErrorReport(const QString& text) override { w_.ShowErrorReport(text); }
  void stopPlaying() override {
    // Stop is pressed only if a player exists, so a project can be opened before anything was
    // played.
    if (w_.playback()->hasPlayer()) w_.btnStopClick();
  }
  void resetTracks() override { w_.ResetTracks(); }
  bool loadBankFile(const std::filesystem::path& path) override { return w_.LoadBankFile(path); }
  void fillPatchList(int n, int bank) override { w_.FillPatchList(n, bank); }
  void showBankInGrid(int bank) override { w_.FillPatchesGrid(bank); }
  void loadPercussionBank() override { w_.LoadPercussionBank(); }
  void scaleChanged() override { w_.ScaleChange(); }
  void showFirstPage() override { w_.Pages->setCurrentIndex(0); }
  void showScanType(ScanKind kind) override {
    // Whatever is neither linear nor random selects the banded button, so a newly added scan kind
    // would end up there unless this line is extended.
    w_.ShowScanType(kind == ScanKind::Linear ? w_.btnLinear : kind == ScanKind::Random ? w_.btnRandom : w_.btnBanded);
  }
  void trackActivated(int n) override { w_.ActiveClick(n); }
  void loadMidiForPlayback(const std::filesystem::path& path) override { w_.LoadMidiForPlayback(path); }
  void loadPicture() override { w_.LoadPicture(); }
  bool autoloadSoundFontsChecked() const override { return w_.mniAutoloadSoundFonts->isChecked(); }

 private:
  MainWindow& w_;
};

// What the report commands ask of a window.
class WindowReportHost : public ReportHost {
 public:
  explicit WindowReportHost(MainWindow& w) : w_(w) {}

  QMainWindow* window() override { return &w_; }
  TrackRow& row(int n) override { return w_.row(n); }
  QLineEdit* seedEdit() override { return w_.edtRandomSeed; }
  int runDialog(QDialog& d) override { return w_.runDialog(d); }
  ImageWindow* imageWindow() override { return w_.imageWindow(); }
  QString statusLength() const override { return w_.statusLength(); }
  void configChanged() override { w_.ConfigChanged(); }

 private:
  MainWindow& w_;
};

// Inserts the new item in front of the given action. Repeated calls with the same action therefore
// leave the items in the order of the calls. A null hint leaves the tooltip to Qt, which derives
// it from the text.
QAction* addCommand(QMenu* menu, QAction* before, const char* name, const char* text, const char* hint) {
  auto* a = new QAction(QString::fromLatin1(text), menu);
  a->setObjectName(QString::fromLatin1(name));
  if (hint) a->setToolTip(QString::fromLatin1(hint));
  menu->insertAction(before, a);
  return a;
}

// The bank commands with their menu items and the "Load Banks" button.
BankCommands* addBankCommands(MainWindow& w) {
  auto* c = new BankCommands(std::make_unique<WindowBanksHost>(w), &w);
  c->setObjectName("BankCommands");
  // The choosers are looked up through the window at the time of the call, so a chooser replaced
  // later is still the one used.
  c->chooseFiles = [&w](const QString& t, const QString& f, const QString& d) {
    return w.fileChoosers().openMany(t, f, d);
  };
  c->chooseFile = [&w](const QString& t, const QString& f, const QString& d) {
    return w.fileChoosers().openIn(t, f, d);
  };
  c->runDialog = [&w](QDialog& d) { return w.runDialog(d); };
  c->connectControls();

  // The bank commands go into the menu of the bank options.
  QMenu* menu = nullptr;
  // An action may sit in several widgets, such as a toolbar and a menu; the first menu wins. A
  // failed cast stores null, so the pointer is null after the loop if no menu was found.
  for (QObject* o : w.mniStrictBanks->associatedObjects())
    if ((menu = qobject_cast<QMenu*>(o))) break;
  // Without a menu the five items are left out, but the rest of the function still runs.
  if (menu) {
    QAction* at = w.mniStrictBanks;
    QObject::connect(addCommand(menu, at, "mmiNewPatches", "Load Additional Patches (Banks)", nullptr),
                     &QAction::triggered, c, &BankCommands::mmiNewPatchesClick);
    QObject::connect(addCommand(menu, at, "mmiBank", "Bank Settings", "Set the Controller number for Bank select"),
                     &QAction::triggered, c, &BankCommands::mmiBankClick);
    QObject::connect(addCommand(menu, at, "mmiBankList", "Create Bank Patch List", "Create a Patch Bank"),
                     &QAction::triggered, c, &BankCommands::mmiBankListClick);
    // The doubled ampersand shows as a single one; one alone would mark a shortcut letter.
    QObject::connect(addCommand(menu, at, "Patches", "Patches && Note Ranges", nullptr), &QAction::triggered, c,
                     &BankCommands::PatchesClick);
    QObject::connect(addCommand(menu, at, "ConfigScales", "Configure Scales", nullptr), &QAction::triggered, c,
                     &BankCommands::ConfigScalesClick);
  }
  QObject::connect(w.mniAutoloadSoundFonts, &QAction::triggered, c, &BankCommands::AutoloadSoundFontsClick);
  // The option is greyed out when no SoundFont manager is found.
  w.mniAutoloadSoundFonts->setEnabled(soundFontManagerPresent());

  // "Load Banks" under the list of loaded banks.
  if (QWidget* box = w.lbBanksLoaded->parentWidget(); box && box->layout()) {
    auto* btnLoad = new QPushButton("Load Banks", box);
    btnLoad->setObjectName("btnLoad");
    btnLoad->setToolTip("Load the listed SoundFonts");
    box->layout()->addWidget(btnLoad);
    QObject::connect(btnLoad, &QPushButton::clicked, c, &BankCommands::btnLoadClick);
  }
  return c;
}

// Marks the report's title as chosen once an open dialog gave a file.
void noteOpenDialogs(FileChoosers& choosers, ReportCommands& report) {
  // The old function is copied before it is replaced; a wrapper that called the member itself
  // would call itself without end.
  auto open = choosers.open;
  choosers.open = [open, &report](const QString& title, const QString& filter) {
    QString path = open ? open(title, filter) : QString();
    // An empty path means the dialog was cancelled or no chooser is set, and leaves the flag as it
    // was. Nothing here clears the flag again.
    if (!path.isEmpty()) report.openDialogUsed = true;
    return path;
  };
  auto project = choosers.project;
  choosers.project = [project, &report](const QString& title, const QString& filter, const QString& folder,
                                        const QString& name, const QString& ext, bool save) {
    QString path = project ? project(title, filter, folder, name, ext, save) : QString();
    // This chooser serves both opening and saving, and a name picked for saving must not count as
    // a chosen file.
    if (!save && !path.isEmpty()) report.openDialogUsed = true;
    return path;
  };
}

}  // namespace

// Must run once per window: a second call would add the menu items again and wrap the choosers
// twice.
TonalithParts composeParts(MainWindow& w) {
  TonalithParts parts;

  // 1. project commands
  ProjectCommands* project = ProjectCommands::create(std::make_unique<WindowProjectHost>(w), w.document(), &w);
  parts.project = project;

  // 2. bank commands
  BankCommands* banks = addBankCommands(w);
  parts.banks = banks;
  project->autoloadSoundFonts = [banks] { banks->showSoundFontLoadForm(); };

  // 3. report commands
  ReportCommands* report = ReportCommands::create(std::make_unique<WindowReportHost>(w), w.document(), &w);
  parts.report = report;
  // The names are read from the project at the time of the call, so a project opened or renamed
  // later is seen without any update here. The captured pointers stay valid because the parts live
  // as long as the window.
  report->files = [project, report] {
    PublishFiles f;
    f.projectSection = project->ProjectSection;
    f.fileChosen = report->openDialogUsed;
    f.projectFileName = project->ProjectFile.name;
    f.webFolder = project->WebFile.folder;
    f.webName = project->WebFile.name;
    f.webFullPath = project->WebFile.fullPath;
    f.midiName = project->MidiFile.name;
    return f;
  };
  // Comes after the report part is made, since the wrappers keep a reference to it.
  noteOpenDialogs(w.fileChoosers(), *report);

  // What the window asks of the parts.
  MainWindow::PartCalls calls;
  calls.saveProject = [project] { return project->saveIfProject(); };
  calls.readProject = [project](const QString& path) { return project->ReadProjectFile(path); };
  calls.showBankInGrid = [banks](int bank) { banks->showInGrid(bank); };
  w.setPartCalls(std::move(calls));

  banks->patchesForm();  // created with the window, showing the last bank
  // The size is made signed before the subtraction: three banks give index 2, and no banks give -1
  // instead of a huge unsigned number.
  banks->showInGrid(static_cast<int>(w.document().banks().size()) - 1);
  // Comes last, when the callbacks are in place and the window can already reach its parts.
  w.partsAdded();
  return parts;
}

// The window lives on the heap, so its address stays the same when the result is returned or
// moved. The hosts and callbacks depend on that, as they hold references to it.
Tonalith makeTonalith(MainWindow::Options options) {
  Tonalith t;
  t.window = std::make_unique<MainWindow>(std::move(options));
  t.parts = composeParts(*t.window);
  return t;
}

}  // namespace zk::app
