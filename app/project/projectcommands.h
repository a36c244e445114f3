#pragma once
// The project commands of the main window's File menu: New, Open and Save Project, the settings
// file commands, Save MIDI, and the five files of the current project. The settings model is mapped
// to and from the window's controls here.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "projectfiles.h"
#include "settingsfile.h"

class QAction;
class QDialog;
class QMainWindow;

namespace zk::app {

class Document;
class ImageWindow;
struct FileChoosers;

// What the project commands need of the window besides the document.
class ProjectHost {
 public:
  virtual ~ProjectHost() = default;
  virtual QMainWindow* window() = 0;  // its menu bar gets the commands
  virtual std::filesystem::path appDir() const = 0;
  virtual FileChoosers& fileChoosers() = 0;
  virtual int runDialog(QDialog& d) = 0;
  virtual ImageWindow* imageWindow() = 0;  // null: none
  virtual void showErrorReport(const QString& text) = 0;
  virtual void stopPlaying() = 0;  // stops the player when there is one
  virtual void resetTracks() = 0;  // a new composition
  virtual bool loadBankFile(const std::filesystem::path& path) = 0;
  virtual void fillPatchList(int n, int bank) = 0;
  virtual void showBankInGrid(int bank) = 0;
  virtual void loadPercussionBank() = 0;
  virtual void scaleChanged() = 0;
  virtual void showFirstPage() = 0;
  virtual void showScanType(ScanKind kind) = 0;
  virtual void trackActivated(int n) = 0;  // after a track was made active
  virtual void loadMidiForPlayback(const std::filesystem::path& path) = 0;
  virtual void loadPicture() = 0;
  virtual bool autoloadSoundFontsChecked() const = 0;
};

class ProjectCommands : public QObject {
  Q_OBJECT
 public:
  // The commands are a child of the window; create() adds their menu items.
  ProjectCommands(std::unique_ptr<ProjectHost> host, Document& doc, QObject* parent);
  static ProjectCommands* create(std::unique_ptr<ProjectHost> host, Document& doc, QObject* parent);

  // ---- the files of the current project
  FileInfo ProjectFile, MidiFile, SettingsFile, WebFile;
  FileInfo imageFile() const;  // the window's picture path
  void setImageFile(const FileInfo& f);
  std::string ProjectSection;  // empty: no project yet

  // ---- File-menu commands; chosen paths skip the dialogs (empty: ask)
  void NewProjectClick(const QString& chosen = {});
  void OpenProjectClick(const QString& chosen = {});
  // False when nothing was saved (no project, Files Locations cancelled, a folder or file failed).
  bool SaveProjectClick();
  // The window's "Save it first?": without a project there is nothing to save and the command
  // goes on; else as SaveProjectClick.
  bool saveIfProject();
  void LoadSavedSettingsClick(const QString& chosen = {});
  void SaveSettingsClick(const QString& chosen = {});
  void SaveMIDIClick();

  // ---- operations
  bool ReadProjectFile(const QString& path);
  // Throws std::exception when an existing file cannot be read.
  void ReadSettingsFile(const std::filesystem::path& path);
  // Throws zk::FileError.
  void WriteSettingsFile(const std::filesystem::path& path);
  void SaveSettingsTo(const std::filesystem::path& path);
  // The save prompt; false when the user cancelled the command.
  bool SavePrompt();

  SettingsModel settingsFromWindow() const;
  void applySettings(const SettingsModel& m);

  // Shows the SoundFont load form; run when a project opens with "Autoload SoundFonts" ticked.
  std::function<void()> autoloadSoundFonts;

  QAction* mniNewProject = nullptr;
  QAction* mniOpenProject = nullptr;
  QAction* mniSaveProject = nullptr;
  QAction* mniLoadSettings = nullptr;
  QAction* mniSaveSettings = nullptr;
  QAction* mniSaveMIDI = nullptr;
  QAction* mniOverwriteImage = nullptr;

 private:
  void addMenuItems();
  bool makeFolder(const std::string& folder);
  void projectChanged();
  std::filesystem::path banksDir() const;

  std::unique_ptr<ProjectHost> host_;
  ProjectHost& w_;
  Document& doc_;
};

}  // namespace zk::app
