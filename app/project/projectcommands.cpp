/*
 * Carries out the File menu commands that create, open and save a project, its settings and its
 * MIDI file. The window is reached through the ProjectHost and the working state lies in the
 * Document, while the paths of the project, settings, MIDI and web files are kept here. Settings
 * travel through a SettingsModel: settingsFromWindow collects it for writing, and applySettings
 * spreads a read one over the document. Opening resets the tracks, then loads banks, settings,
 * MIDI and picture in that order. Commands that would drop unsaved work ask SavePrompt first and
 * stop when it returns false.
 */
#include "projectcommands.h"

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>

#include "inifile.h"
#include "document.h"
#include "filechoosers.h"
#include "imagewindow.h"
#include "pathsform.h"
#include "zk/files.h"
#include "zk/midi/out_file.h"
#include "zk/pictomusic/edit.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;

namespace zk::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

const char* const kProjectFilter = "Project Files (*.tprj)";
const char* const kSettingsFilter = "Configuration Files (*.tnlc)";

// The error_code form makes an unreachable path count as missing instead of throwing. A directory
// of that name does not count as a file.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

// w_ refers to the object that host_ owns, so host_ must be initialised first, which means
// declared first, and must not be replaced later.
ProjectCommands::ProjectCommands(std::unique_ptr<ProjectHost> host, Document& doc, QObject* parent)
    : QObject(parent), host_(std::move(host)), w_(*host_), doc_(doc) {
  setObjectName("ProjectCommands");
}

ProjectCommands* ProjectCommands::create(std::unique_ptr<ProjectHost> host, Document& doc, QObject* parent) {
  auto* p = new ProjectCommands(std::move(host), doc, parent);
  p->addMenuItems();
  return p;
}

// With no project open there is nothing to save, and that counts as success. SaveProjectClick
// itself returns false in that case, hence the test in front.
bool ProjectCommands::saveIfProject() { return ProjectSection.empty() || SaveProjectClick(); }

void ProjectCommands::addMenuItems() {
  QMenu* file = nullptr;
  QMenu* options = nullptr;
  // Menus are found by their exact caption, ampersand included. After a change of caption the File
  // items would land in a second File menu, and the overwrite item would move there from Options.
  for (QAction* a : w_.window()->menuBar()->actions()) {
    if (!a->menu()) continue;
    if (a->text() == "&File") file = a->menu();
    if (a->text() == "&Options") options = a->menu();
  }
  if (!file) file = w_.window()->menuBar()->addMenu("&File");
  // Taken before anything is added: the three project items and the separator all go in front of
  // this action and so keep their order. In an empty menu it is null, and insertAction then
  // appends.
  QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
  auto add = [&](QAction* before, const char* name, const char* text, const char* hint) {
    auto* a = new QAction(text, file);
    a->setObjectName(name);
    if (hint) a->setToolTip(hint);
    file->insertAction(before, a);
    return a;
  };
  mniNewProject = add(first, "NewProject", "New Project", nullptr);
  mniOpenProject = add(first, "OpenProject", "Open Project", nullptr);
  mniSaveProject = add(first, "SaveProject", "Save Project", nullptr);
  file->insertSeparator(first);
  // The settings and MIDI items go right behind "LoadMIDI", which means before the action that
  // follows it. If that item is missing or is the last one, this stays null and they are appended.
  QAction* after = nullptr;
  const QList<QAction*> items = file->actions();
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->objectName() == "LoadMIDI" && i + 1 < items.size()) after = items[i + 1];
  mniLoadSettings = add(after, "LoadSavedSettings", "Add Settings to Project", nullptr);
  mniSaveSettings = add(after, "SaveSettings", "Save Settings", nullptr);
  mniSaveMIDI = add(after, "SaveMIDI", "Save MIDI", "Save the current MIDI file");
  // The lambdas drop the checked flag of triggered(), since several of these handlers take an
  // optional path as their argument.
  connect(mniNewProject, &QAction::triggered, this, [this] { NewProjectClick(); });
  connect(mniOpenProject, &QAction::triggered, this, [this] { OpenProjectClick(); });
  connect(mniSaveProject, &QAction::triggered, this, [this] { SaveProjectClick(); });
  connect(mniLoadSettings, &QAction::triggered, this, [this] { LoadSavedSettingsClick(); });
  connect(mniSaveSettings, &QAction::triggered, this, [this] { SaveSettingsClick(); });
  connect(mniSaveMIDI, &QAction::triggered, this, [this] { SaveMIDIClick(); });
  mniOverwriteImage = new QAction("Overwrite Image on Save", options ? options : file);
  mniOverwriteImage->setObjectName("OverwriteImage");
  mniOverwriteImage->setCheckable(true);
  (options ? options : file)->addAction(mniOverwriteImage);
}

// ---------------------------------------------------------------- state

FileInfo ProjectCommands::imageFile() const { return MakeFileInfo(doc_.imageFile()); }

// The image path is kept in the document alone, unlike the other four files, so imageFile() splits
// it anew at each call.
void ProjectCommands::setImageFile(const FileInfo& f) { doc_.setImageFile(f.fullPath); }

// Has to follow each change of ProjectFile, or the document goes on showing the old project name.
void ProjectCommands::projectChanged() { doc_.setProjectName(ProjectFile.name); }

fs::path ProjectCommands::banksDir() const { return w_.appDir() / "Banks"; }

// True means that the calling command may go on. Without a composition, or with the project
// already saved, it does so without a question. No goes on and drops the changes; Cancel stops.
bool ProjectCommands::SavePrompt() {
  if (!doc_.composition() || doc_.projectSaved()) return true;
  const zk::ui::Answer a = zk::ui::question(
      "Save Project?", "You haven't saved " + ProjectFile.name + "\rSave it first?", zk::ui::Buttons::YesNoCancel);
  if (a == zk::ui::Answer::Cancel) return false;
  // A save that was cancelled or failed stops the command: the unsaved work stays.
  return a != zk::ui::Answer::Yes || ProjectSection.empty() || SaveProjectClick();
}

bool ProjectCommands::makeFolder(const std::string& folder) {
  // A drive-letter folder names nothing here (and must not become a folder "C:" below this one).
  std::error_code ec;
  // A relative folder is refused as well, since it would be created below whatever the current
  // directory happens to be. For a folder that already exists create_directories reports no error,
  // so this serves both cases.
  if (!isDrivePath(folder) && fs::path(folder).is_absolute()) {
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
  }
  zk::ui::warning("Cannot Save", folder + " does not exist!");
  return false;
}

// ---------------------------------------------------------------- settings <-> controls

SettingsModel ProjectCommands::settingsFromWindow() const {
  // Values come from the document and not from the widgets, apart from the phrase limit and the
  // picture size, which the image window knows better when there is one.
  const CompositionControls& c = doc_.controls();
  SettingsModel m;
  // A list with nothing chosen has the index -1; it is stored as 0, the first entry.
  m.key = std::max(0, c.key);
  m.scale = std::max(0, c.scale);
  m.beats = std::max(0, c.timeBeats);
  m.value = std::max(0, c.timeValue);
  m.tempo = c.tempo;
  m.step = c.step;
  m.seed = c.seed;
  m.track10 = c.track10Percussion;
  m.dynamics = c.boostDynamics;
  m.strict = c.strictBanks;
  m.phraseLimit = w_.imageWindow() ? w_.imageWindow()->phraseLimit() : c.phraseLength;
  m.width = doc_.presetWidth();
  m.height = doc_.presetHeight();
  // With a picture loaded, its real size replaces the preset. Each side is the smaller of the
  // working picture and the image widget: 800 x 600 shown in a widget of 640 x 700 gives 640 x
  // 600.
  if (doc_.pictureLoaded() && w_.imageWindow() && w_.imageWindow()->working().width > 0) {
    m.width = std::min(w_.imageWindow()->working().width, w_.imageWindow()->Image->width());
    m.height = std::min(w_.imageWindow()->working().height, w_.imageWindow()->Image->height());
  }
  m.scanType = doc_.scanTypeName();
  m.trackBar = doc_.imageEffect();
  m.bankCtrl = doc_.bankCtrl();
  // Tracks are numbered from 1 to 16, as on MIDI channels, and not from 0.
  for (int n = 1; n <= 16; ++n) {
    const TrackState& r = doc_.track(n);
    TrackSettingsModel& t = m.track(n);
    t.active = r.active;
    t.patch = std::max(0, r.patch);
    t.minVel = r.minVel;
    t.maxVel = r.maxVel;
    t.start = r.start;
    t.stop = r.stop;
    t.pitch = std::max(0, r.pitch);
    t.tie = r.tie;
    t.duration = r.duration;
    t.velMap = r.eMap;
    t.durMap = r.dMap;
    t.rhyMap = r.rMap;
    t.pan = r.pan;
    t.mod = r.mod;
    t.bank = r.bank;
    t.placement = std::max(0, r.placement);
    t.reverb = r.reverb;
    t.chorus = r.chorus;
  }
  return m;
}

// The counterpart of settingsFromWindow: a setting added to one of them must be added to the
// other, or it is lost when a project is saved and opened again. Negative choices are raised to 0
// here too, since a file may hold what it likes.
void ProjectCommands::applySettings(const SettingsModel& m) {
  // The window's controls follow the document; the choices are limited to their lists there.
  CompositionControls c = doc_.controls();
  c.key = std::max(0, m.key);
  c.scale = std::max(0, m.scale);
  c.timeBeats = std::max(0, m.beats);
  c.timeValue = std::max(0, m.value);
  c.tempo = m.tempo;
  c.step = m.step;
  c.seed = m.seed;
  c.track10Percussion = m.track10;
  c.boostDynamics = m.dynamics;
  c.strictBanks = m.strict;
  c.phraseLength = m.phraseLimit;
  doc_.setPresetSize(m.width, m.height);
  doc_.setControls(c);
  w_.loadPercussionBank();
  if (w_.imageWindow()) w_.imageWindow()->setPhraseLimit(m.phraseLimit);
  doc_.setImageEffect(m.trackBar);
  for (int n = 1; n <= 16; ++n) {
    const TrackSettingsModel& f = m.track(n);
    // Starts from a copy of the present state, so that parts of a track which the settings do not
    // cover keep their value.
    TrackState t = doc_.track(n);
    t.active = f.active;
    t.patch = std::max(0, f.patch);
    t.minVel = f.minVel;
    t.maxVel = f.maxVel;
    t.start = f.start;
    t.stop = f.stop;
    t.pitch = std::max(0, f.pitch);
    t.tie = f.tie;
    t.duration = f.duration;
    t.eMap = f.velMap;
    t.dMap = f.durMap;
    t.rMap = f.rhyMap;
    t.pan = f.pan;
    t.mod = f.mod;
    t.bank = f.bank;
    t.placement = std::max(0, f.placement);
    t.reverb = f.reverb;
    t.chorus = f.chorus;
    doc_.setTrack(n, t);
  }
  // Counted from the document once the tracks are set, so the number agrees with what the document
  // took over.
  int count = 0;
  for (int n = 1; n <= 16; ++n) count += doc_.track(n).active ? 1 : 0;
  doc_.setActiveTrackCount(count);
}

// ---------------------------------------------------------------- settings file

void ProjectCommands::ReadSettingsFile(const fs::path& path) {
  IniFile ini(path);
  // A file that exists but cannot be read is an error. A missing one is not: reading goes on with
  // an empty IniFile, and the model is whatever ReadSettings makes of that.
  if (!ini.loaded() && fileExists(path.string())) throw zk::FileError(path, "Cannot read the settings file");
  w_.showFirstPage();
  for (int n = 1; n <= 16; ++n) {
    TrackState t = doc_.track(n);
    t.active = false;
    doc_.setTrack(n, t);
  }
  doc_.setActiveTrackCount(0);
  const SettingsRead read = ReadSettings(ini);
  applySettings(read.model);
  // Reported after the model has been applied, so a bad velocity map costs one message for its
  // track and not the rest of the settings.
  for (int n : read.conversionFailures)
    zk::ui::error("Error", "There was a problem converting the Velocity Map for Track " + std::to_string(n));
  // The text from the file is reduced to a ScanKind and then written back as one of three fixed
  // names, so an unexpected spelling does not get into the document. What is neither linear nor
  // random is named as banded.
  const ScanKind kind = ScanKindOf(read.model.scanType);
  w_.showScanType(kind);
  doc_.setScanTypeName(kind == ScanKind::Linear   ? "Linear Scan"
                       : kind == ScanKind::Random ? "Random Scan"
                                                  : "Banded Scan");
  // These flags come last, after the changes made above. The settings now match their file, but
  // the project has gained something new and counts as unsaved; ReadProjectFile sets that flag
  // back when the settings were read as part of a project.
  doc_.setSettingsSaved(true);
  doc_.setProjectSaved(false);
}

// The flag is set after the write, so when writeFileAtomic throws the settings still count as
// unsaved.
void ProjectCommands::WriteSettingsFile(const fs::path& path) {
  zk::writeFileAtomic(path, SettingsText(settingsFromWindow()));
  doc_.setSettingsSaved(true);
}

void ProjectCommands::SaveSettingsTo(const fs::path& path) {
  // A relative path is taken from the project folder, or has no base while there is no project.
  SettingsFile = MakeFileInfo(path.string(), ProjectFile.empty() ? fs::path() : fs::path(ProjectFile.folder));
  // The backup must come before the write, which replaces the old file. Errors from either one
  // pass to the callers, and they show the message.
  zk::backupFile(SettingsFile.fullPath);
  WriteSettingsFile(SettingsFile.fullPath);
}

void ProjectCommands::LoadSavedSettingsClick(const QString& chosen) {
  // Asks just when there are unsaved settings and a file name to save them under. There is no
  // Cancel: after No the command goes on to the file choice, where it can still be left.
  if (!doc_.settingsSaved() && !SettingsFile.empty()) {
    if (zk::ui::question("Save File?", "You haven't saved " + SettingsFile.fullPath + "\rSave it first?",
                         zk::ui::Buttons::YesNo) == zk::ui::Answer::Yes) {
      try {
        SaveSettingsTo(SettingsFile.fullPath);
      } catch (const std::exception& e) { zk::ui::error("Cannot Save", e.what()); }
    }
  }
  const QString path =
      !chosen.isEmpty() ? chosen
                        : w_.fileChoosers().project("Add Settings to Project", kSettingsFilter, q(SettingsFile.folder),
                                                    q(SettingsFile.name + SettingsFile.ext), "tnlc", false);
  // Compared in lower case, so "A.TNLC" is accepted as well as "a.tnlc" or "a.tnl". A path without
  // such an extension is passed over.
  if (!path.isEmpty() && path.toLower().contains(".tnl")) {
    SettingsFile = MakeFileInfo(s(path));
    try {
      ReadSettingsFile(SettingsFile.fullPath);
    } catch (const std::exception& e) {
      w_.showErrorReport("Unable to load " + q(SettingsFile.fullPath) + "\r\n" + e.what());
    }
  }
  w_.scaleChanged();
}

void ProjectCommands::SaveSettingsClick(const QString& chosen) {
  const QString path = !chosen.isEmpty()
                           ? chosen
                           : w_.fileChoosers().project("Save Settings As", kSettingsFilter, q(SettingsFile.folder),
                                                       q(SettingsFile.name + SettingsFile.ext), "tnlc", true);
  if (path.isEmpty()) return;
  try {
    SaveSettingsTo(s(path));
  } catch (const std::exception& e) { zk::ui::error("Cannot Save", e.what()); }
}

// ---------------------------------------------------------------- project

void ProjectCommands::NewProjectClick(const QString& chosen) {
  // Stopped before the question, so that nothing plays on while it waits for an answer.
  w_.stopPlaying();
  if (!SavePrompt()) return;
  // The project dialog proposes ".tprj": a name typed without extension must not become a ".mid".
  const QString path = !chosen.isEmpty()
                           ? chosen
                           : w_.fileChoosers().project("Create New Project", kProjectFilter, {}, {}, "tprj", true);
  if (path.isEmpty()) return;
  if (w_.imageWindow() && w_.imageWindow()->isVisible()) w_.imageWindow()->hide();
  w_.resetTracks();
  // Default.bank is loaded just when no bank is there, so that the new project has patch names to
  // choose from.
  if (doc_.banks().empty() && w_.loadBankFile(banksDir() / "Default.bank")) w_.fillPatchList(1, 0);
  doc_.setProjectSaved(false);
  // The other files take folder and name from the project: "/p/Song.tprj" gives Song.mid,
  // Song.tnlc, Song.jpg and Song.htm in /p. They are names so far; the project file is the only
  // one written here.
  ProjectFile = MakeFileInfo(s(path));
  MidiFile = MakeFileInfo(ProjectFile.withExt(".mid"));
  SettingsFile = MakeFileInfo(ProjectFile.withExt(".tnlc"));
  setImageFile(MakeFileInfo(ProjectFile.withExt(".jpg")));
  WebFile = MakeFileInfo(ProjectFile.withExt(".htm"));
  ProjectSection = ProjectFile.name;
  projectChanged();
  ProjectLines lines;
  lines.section = ProjectSection;
  // Full paths are written for now; SaveProjectClick later stores them relative to the project
  // folder and adds the banks, which are left out here.
  lines.image = imageFile().fullPath;
  lines.settings = SettingsFile.fullPath;
  lines.midi = MidiFile.fullPath;
  lines.web = WebFile.fullPath;
  lines.withBanks = false;
  try {
    zk::writeFileAtomic(ProjectFile.fullPath, ProjectText(lines));
  } catch (const std::exception& e) { zk::ui::error("Cannot Save", e.what()); }
}

void ProjectCommands::OpenProjectClick(const QString& chosen) {
  if (!SavePrompt()) return;
  const QString path = !chosen.isEmpty() ? chosen
                                         : w_.fileChoosers().project("Open Project", kProjectFilter,
                                                                     q(ProjectFile.folder), {}, "tprj", false);
  if (path.isEmpty()) return;
  ReadProjectFile(path);
}

bool ProjectCommands::ReadProjectFile(const QString& given) {
  const FileInfo info = MakeFileInfo(s(given));
  // Read before anything is reset, so that a file which cannot be read leaves the open project as
  // it was.
  IniFile ini(info.fullPath);
  if (!ini.loaded()) {
    w_.showErrorReport("Unable to load " + q(info.fullPath));
    return false;
  }
  w_.resetTracks();
  ProjectFile = info;
  // The section in the file bears the project's name: for "Song.tprj" it is "Song".
  // SaveProjectClick writes it by the same rule.
  ProjectSection = ProjectFile.name;
  projectChanged();
  // Relative paths in the file are taken from the folder of the project file, so the folder can be
  // moved as a whole.
  const fs::path base = ProjectFile.folder;
  const ProjectValues v = ReadProjectValues(ini, ProjectSection);
  MidiFile = MakeFileInfo(v.midi, base);
  SettingsFile = MakeFileInfo(v.settings, base);
  setImageFile(MakeFileInfo(v.image, base));
  WebFile = MakeFileInfo(v.web, base);
  doc_.setPlayFile(MidiFile.fullPath);
  // The file holds bare names, looked up in the Banks folder. A bank that does not load is
  // skipped. After a success the newest bank is the last one, so with three loaded the grid shows
  // number 2.
  for (const std::string& name : v.bankNames)
    if (w_.loadBankFile(banksDir() / name)) w_.showBankInGrid(static_cast<int>(doc_.banks().size()) - 1);
  if (doc_.banks().empty() && w_.loadBankFile(banksDir() / "Default.bank")) w_.fillPatchList(1, 0);
  // Comes after the banks, because the bank and patch numbers of the tracks refer to those lists.
  // A failure is shown, and opening goes on with the rest of the project.
  try {
    ReadSettingsFile(SettingsFile.fullPath);
  } catch (const std::exception& e) {
    w_.showErrorReport("Unable to load " + q(SettingsFile.fullPath) + "\r\n" + e.what());
  }
  // A project need not have a MIDI file yet, so neither a missing nor an unreadable one keeps it
  // from opening.
  if (fileExists(MidiFile.fullPath)) {
    doc_.setPlayFile(MidiFile.fullPath);
    try {
      w_.loadMidiForPlayback(MidiFile.fullPath);
    } catch (const std::exception&) {}
  }
  try {
    w_.loadPicture();
  } catch (const std::exception& e) { w_.showErrorReport("Unable to load " + q(doc_.imageFile()) + "\r\n" + e.what()); }
  // The hook is filled in from outside and may be unset, so it is tested before the call.
  if (w_.autoloadSoundFontsChecked() && autoloadSoundFonts) autoloadSoundFonts();
  // Has to come after ReadSettingsFile, which marks the project as unsaved.
  doc_.setProjectSaved(true);
  // Settings that leave track 1 off, or that could not be read, would open a project with that
  // track silent; it is switched on in any case and the window is told.
  if (!doc_.track(1).active) {
    TrackState t = doc_.track(1);
    t.active = true;
    doc_.setTrack(1, t);
    w_.trackActivated(1);
  }
  return true;
}

// Returns true only when the dialog was accepted and each file due was written; SavePrompt relies
// on that to keep unsaved work. The project file goes first, then the settings, then the picture.
// A failure ends the save there, leaving the files already written in place and the project marked
// as unsaved.
bool ProjectCommands::SaveProjectClick() {
  if (ProjectSection.empty()) return false;
  const FileInfo image = imageFile();
  PathsForm form(
      w_.window(),
      {q(ProjectFile.fullPath), q(SettingsFile.fullPath), q(image.fullPath), q(MidiFile.fullPath), q(WebFile.fullPath)},
      mniOverwriteImage && mniOverwriteImage->isChecked());
  if (w_.runDialog(form) != QDialog::Accepted) return false;
  const auto edits = form.paths();
  // Kept aside because ProjectFile may change just below: relative texts in all five fields are
  // taken from the folder the project had when the dialog opened.
  const fs::path oldBase = ProjectFile.folder;
  const FileInfo project = MakeFileInfo(s(edits[0]), oldBase);
  if (!project.name.empty()) ProjectFile = project;  // a project needs a file name: the old one stays
  SettingsFile = MakeFileInfo(s(edits[1]), oldBase);
  setImageFile(MakeFileInfo(s(edits[2]), oldBase));
  MidiFile = MakeFileInfo(s(edits[3]), oldBase);
  WebFile = MakeFileInfo(s(edits[4]), oldBase);

  // A failed backup stops the save before the old project file is overwritten.
  if (fileExists(ProjectFile.fullPath)) {
    try {
      zk::backupFile(ProjectFile.fullPath);
    } catch (const std::exception& e) {
      zk::ui::error("Cannot Save", e.what());
      return false;
    }
  }
  ProjectSection = ProjectFile.name;
  projectChanged();
  // Settings and MIDI fields that were cleared get names next to the project again, since both are
  // needed later. Image and web page may stay empty.
  if (SettingsFile.empty()) SettingsFile = MakeFileInfo(ProjectFile.withExt(".tnlc"));
  if (MidiFile.empty()) MidiFile = MakeFileInfo(ProjectFile.withExt(".mid"));
  // The picture written on save is a JPEG; the project names the file that is written.
  const bool writeImage = mniOverwriteImage && mniOverwriteImage->isChecked() && doc_.pictureLoaded() &&
                          w_.imageWindow() && w_.imageWindow()->working().width > 0;
  // With "pic.png" as the image this is "pic.jpg" in the same folder, so the original picture is
  // not overwritten by JPEG data.
  const FileInfo jpeg = MakeFileInfo(imageFile().withExt(".jpg"));
  ProjectLines lines;
  lines.section = ProjectSection;
  lines.image = RelativePath(ProjectFile.folder, writeImage ? jpeg.fullPath : imageFile().fullPath);
  lines.settings = RelativePath(ProjectFile.folder, SettingsFile.fullPath);
  lines.midi = RelativePath(ProjectFile.folder, MidiFile.fullPath);
  lines.web = RelativePath(ProjectFile.folder, WebFile.fullPath);
  // Just the file name is stored, because ReadProjectFile looks for banks in the Banks folder and
  // nowhere else.
  for (const auto& b : doc_.banks()) lines.banks.push_back(b.path.filename().string());

  // The dialog may name a folder that does not exist yet, so it is made before the first write.
  if (!makeFolder(ProjectFile.folder)) return false;
  try {
    zk::writeFileAtomic(ProjectFile.fullPath, ProjectText(lines));
  } catch (const std::exception& e) {
    zk::ui::error("Cannot Save", e.what());
    return false;
  }
  // Noted as soon as the project file is on disk, even if the settings or the picture fail
  // afterwards.
  doc_.addRecentFile(ProjectFile.fullPath);
  if (!makeFolder(SettingsFile.folder)) return false;
  try {
    SaveSettingsTo(SettingsFile.fullPath);
  } catch (const std::exception& e) {
    zk::ui::error("Cannot Save", e.what());
    return false;
  }
  // The item may be ticked with no picture loaded; then the folder is seen to, but no picture is
  // written.
  if (mniOverwriteImage && mniOverwriteImage->isChecked()) {
    if (!makeFolder(imageFile().folder)) return false;
    if (writeImage) {
      try {
        w_.imageWindow()->restoreDisplay();
        w_.imageWindow()->repaintImage();
        zk::backupFile(jpeg.fullPath);
        zk::pic::SaveImageAsJpeg(w_.imageWindow()->working(), jpeg.fullPath);
        // Set after the save, so the document moves to the .jpg name only once that file has been
        // written.
        setImageFile(jpeg);
      } catch (const std::exception& e) {
        zk::ui::error("Cannot Save", e.what());
        return false;
      }
    }
  }
  // Reached when nothing above has failed; the settings flag was already set by WriteSettingsFile.
  doc_.setProjectSaved(true);
  return true;
}

void ProjectCommands::SaveMIDIClick() {
  // A composition without content is treated like none at all, so no empty file is written over an
  // earlier one.
  if (!doc_.composition() || doc_.composition()->GetCount() == 0) {
    zk::ui::information("Save MIDI", "There is no composition to save yet.");
    return;
  }
  std::string target = MidiFile.fullPath;
  // With a project open the MIDI file usually has a name already and is saved without a question.
  // The name chosen here is kept, so the next save does not ask again.
  if (target.empty()) {
    const QString path = w_.fileChoosers().project("Save MIDI", "MIDI Files (*.mid)", {}, {}, "mid", true);
    if (path.isEmpty()) return;
    MidiFile = MakeFileInfo(s(path));
    target = MidiFile.fullPath;
  }
  if (!makeFolder(MidiFile.folder)) return;
  try {
    zk::backupFile(target);
    zk::midi::TMIDI_Out_File out(target);
    out.WriteSong(*doc_.composition());
    // Closed by hand inside the try, so that an error while the file is being finished is reported
    // like one during writing.
    out.Close();
  } catch (const std::exception& e) { zk::ui::error("Cannot Save", e.what()); }
}

}  // namespace zk::app
