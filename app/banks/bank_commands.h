#pragma once
// The main window's commands around banks, scales and SoundFonts: loading more patch lists,
// removing one, the bank-select controller, strict bank control, the bank chooser of the patches
// window, starting the patch-list tool, the SoundFont folder and the SoundFont load form.
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document.h"
#include "trackrow.h"
#include "scales.h"

class QAction;
class QComboBox;
class QDialog;
class QListWidget;
class QWidget;

namespace zk::app {

class TfrmPatches;

// What the commands need of the main window.
class BanksHost {
 public:
  virtual ~BanksHost() = default;
  virtual QWidget* window() = 0;
  virtual std::filesystem::path appDir() const = 0;
  virtual const std::vector<LoadedBank>& banks() const = 0;
  virtual void clearBanks() = 0;  // the list box follows
  virtual void removeBank(std::size_t i) = 0;
  virtual bool LoadBankFile(const std::filesystem::path& path) = 0;
  virtual void FillPatchList(int n, int bank) = 0;
  virtual void FillPatchesGrid(int bank) = 0;
  virtual QListWidget* banksList() = 0;
  virtual TrackRow& row(int n) = 0;
  virtual QAction* strictBanks() = 0;
  virtual QAction* autoloadSoundFonts() = 0;
  virtual int bankCtrl() const = 0;
  virtual void setBankCtrl(int controller) = 0;
  virtual QString fontDir() const = 0;
  virtual void setFontDir(const QString& folder) = 0;
  virtual bool askFontDir() const = 0;
  virtual void setAskFontDir(bool ask) = 0;
  virtual void ConfigChanged() = 0;  // clears both saved flags
  virtual QString projectFolder() const = 0;
  virtual const std::vector<ScaleEntry>& scales() const = 0;
  // Each change of the scales dialog (the window's Scale list follows).
  virtual void storeScales(std::vector<ScaleEntry> scales) = 0;
  // "Track 10 is Percussion", and the reload of track 10's percussion list.
  virtual bool track10Percussion() = 0;
  virtual void LoadPercussionBank() = 0;
};

// Why a scale name cannot be a key of the scales file, or "" when it can. Names compare
// without regard to case, with "_" and blank alike; `except` is the index of the entry being named.
std::string scaleNameProblem(const std::string& name, const std::vector<ScaleEntry>& scales, int except = -1);

// The SoundFont for a patch list: the folder joined with the list's file name, every ".bank"
// (any case) replaced by ".sf2".
std::filesystem::path soundFontFor(const std::filesystem::path& fontDir, const std::filesystem::path& bankFile);

// Whether the SoundFont manager library is present beside the program.
bool soundFontManagerPresent();

class BankCommands : public QObject {
  Q_OBJECT
 public:
  explicit BankCommands(BanksHost& host, QObject* parent = nullptr);
  // Owns its host.
  BankCommands(std::unique_ptr<BanksHost> host, QObject* parent);

  // Connects Bank<n>, Patch<n> and the list box to their handlers.
  void connectControls();

  void mmiNewPatchesClick();
  void mmiBankClick();
  void mmiBankListClick();
  void AutoloadSoundFontsClick();
  void btnLoadClick();
  // Shows the SoundFont load form for the loaded banks (also when a project opens with
  // "Autoload SoundFonts" ticked).
  void showSoundFontLoadForm();
  void lbBanksLoadedDblClick();
  void BankChange(int n);
  void Patch1Change(int n);
  // The patches command: the bank chooser, then the patch list editor on the chosen bank.
  void PatchesClick();
  void ConfigScalesClick();

  TfrmPatches* patchesForm();
  // FillPatchesGrid: shows bank `bank` in the patch list editor.
  void showInGrid(int bank);

  // Given by the program's start-up (the window's choosers) or by tests; empty: the platform's
  // dialogs. The chooser of several files: (title, filter, folder) -> paths.
  std::function<QStringList(const QString&, const QString&, const QString&)> chooseFiles;
  // The chooser of one file: (title, filter, folder) -> path or empty.
  std::function<QString(const QString&, const QString&, const QString&)> chooseFile;
  // Starts a program without waiting; returns whether it started.
  std::function<bool(const QString&, const QStringList&)> startDetached;
  // Runs a modal dialog and returns its result (the window's runner; empty: exec()).
  std::function<int(QDialog&)> runDialog;

 private:
  int dialog(QDialog& d);
  bool chooseFontDir(bool allowDontAsk);
  void reloadPatchLists();
  void refillTrack(int n, int bank);

  std::unique_ptr<BanksHost> ownedHost_;
  BanksHost& host_;
  TfrmPatches* patches_ = nullptr;
};

}  // namespace zk::app
