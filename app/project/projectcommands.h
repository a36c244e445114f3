#pragma once
// The project commands of the main window's File menu: New, Open and Save Project, the settings
// file commands, Save MIDI, and the five files of the current project. The settings model is mapped
// to and from the window's controls here.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "projectfiles.h"
#include "settingsfile.h"

class QAction;

namespace zk::app {

class Document;
class MainWindow;

class ProjectCommands : public QObject {
  Q_OBJECT
 public:
  explicit ProjectCommands(MainWindow& window);

  // Creates the commands for a window (a child of it) and adds their menu items.
  static ProjectCommands* create(MainWindow& window);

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

  MainWindow& w_;
  Document& doc_;
};

}  // namespace zk::app
