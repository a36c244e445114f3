#pragma once
// TfrmMain: the main window of Tonalith with its 16 track rows on three pages, the global
// composition controls, the scan and transport commands, the program settings and the banks.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagewindow.h"
#include "playback.h"
#include "zk/midi/container.h"
#include "zk/numerics.h"
#include "scales.h"
#include "zk/pictomusic/notes.h"
#include "zk/pictomusic/settings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QButtonGroup;
class QStatusBar;
class QWidget;
class QVBoxLayout;
class QDialog;

namespace zk::midi {
class TPosDisplay;
class TTimeDisplay;
}

namespace zk::app {

class ImageWindow;
class ProgressForm;
class FileResource;

// The controls of one track row n (1..16); handlers work on these records.
struct TrackRow {
  int n = 0;
  QLabel* label = nullptr;           // lblTrack<n> (Basic page)
  QLabel* labelMaps = nullptr;       // row labels of the other pages
  QLabel* labelCtrl = nullptr;
  QCheckBox* active = nullptr;       // Active<n>
  QComboBox* patch = nullptr;        // Patch<n>
  QSpinBox* minVel = nullptr;        // MinVel<n>
  QSpinBox* maxVel = nullptr;        // MaxVel<n>
  QSpinBox* start = nullptr;         // Start<n>
  QSpinBox* stop = nullptr;          // Stop<n>
  QComboBox* pitch = nullptr;        // Pitch<n>
  QSpinBox* tie = nullptr;           // Tie<n>
  QSpinBox* duration = nullptr;      // Duration<n>
  QLineEdit* eMap = nullptr;         // edtEMap<n>
  QLineEdit* dMap = nullptr;         // edtDMap<n>
  QLineEdit* rMap = nullptr;         // edtRMap<n>
  QLabel* eLabel = nullptr;          // E<n>
  QLabel* dLabel = nullptr;          // D<n>
  QLabel* rLabel = nullptr;          // R<n>
  QLineEdit* pan = nullptr;          // Pan<n>
  QLineEdit* mod = nullptr;          // Mod<n>
  QSpinBox* bank = nullptr;          // Bank<n>
  QComboBox* placement = nullptr;    // Placement<n>
  QSpinBox* reverb = nullptr;        // Reverb<n>
  QSpinBox* chorus = nullptr;        // Chorus<n>
};

struct LoadedBank {
  std::filesystem::path path;
  std::vector<std::string> lines;
};

enum class MapKind { Expression, Duration, Rhythm };
// Whether a map edit accepts a typed character (backspace is always accepted).
bool mapAcceptsChar(MapKind kind, QChar c);
// The note name of 0..127: "C-1" .. "G9".
QString noteName(int v);
// Low and high note of a bank line "low:high=name"; the full range 0..127 when it has no valid range.
void bankLineRange(const std::string& line, int& low, int& high);

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path appDir;               // empty: resolved by the usual rule
    std::unique_ptr<Playback> playback;         // null: the MIDI library's player
  };
  // Parts of the program kept in their own folders (project, banks, report commands) register
  // an installer here; every window runs them, in order, at the end of its construction.
  static std::vector<std::function<void(MainWindow&)>>& partInstallers();
  explicit MainWindow(Options options = {});
  ~MainWindow() override;

  // ---- state kept for the other parts of the program
  const std::filesystem::path& appDir() const { return appDir_; }
  // The working composition of this window (a private temporary file; empty when it failed).
  const std::filesystem::path& bankcachePath() const { return bankcache_; }
  std::filesystem::path iniPath() const { return appDir_ / "glims.ini"; }
  TrackRow& row(int n) { return rows_.at(static_cast<std::size_t>(n - 1)); }
  const std::vector<LoadedBank>& loadedBanks() const { return loadedBanks_; }
  const std::vector<ScaleEntry>& scales() const { return scales_; }
  int activeTrackCount() const { return activeCount_; }
  QString composer() const { return composer_; }
  QString copyrightYear() const { return coprYear_; }
  QString copyrightName() const { return coprName_; }
  void setUserInfo(const QString& composer, const QString& year, const QString& name);
  int midiDevice() const { return midiDevice_; }
  QString deviceName() const { return deviceName_; }
  bool projectSaved() const { return projectSaved_; }
  bool settingsSaved() const { return settingsSaved_; }
  bool pictureLoaded() const { return pictureLoaded_; }
  bool containerExists() const { return container_ != nullptr; }
  QString scanTypeName() const { return scanTypeName_; }
  QStringList recentFiles() const { return recentFiles_; }
  int imageEffect() const { return imageEffect_; }
  void setImageEffect(int v) { imageEffect_ = v; }
  int presetWidth() const { return presetWidth_; }
  int presetHeight() const { return presetHeight_; }
  QPoint imagePosition() const { return imagePos_; }
  const zk::pic::TNoteArray& scaleNotes() const { return scaleNotes_; }
  ImageWindow* imageWindow() const { return image_; }
  ProgressForm* progress() const { return progress_; }
  Playback* playback() const { return playback_.get(); }
  QString statusLength() const;
  QString imageFile() const { return imageFile_; }
  zk::TonalithRandom& random() { return random_; }
  zk::pic::TTrackArray& tracks() { return tracks_; }
  void pictureEdited() { settingsSaved_ = false; }
  void ResetTracks();
  // Fixed "Created:" stamp for reproducible builds (tests); empty: the current time.
  std::string createdStamp;
  // Runs a modal dialog; tests replace it to drive the dialog. Returns the dialog's result.
  static std::function<int(QDialog&)> dialogRunner;
  // Chooses a file for a command; tests replace it. (title, filter) -> path or empty.
  static std::function<QString(const QString&, const QString&)> openFileChooser;

  // The composition settings of the controls, for the engine.
  zk::pic::CompositionSettings collectSettings() const;

  // ---- bank and scale handling
  bool LoadBankFile(const std::filesystem::path& path);
  void FillPatchList(int n, int bank);
  void FillPatchesGrid(int bank);
  void LoadPercussionBank();
  void ScaleChange();

  // ---- row handlers
  void ActiveClick(int n);
  void PatchChange(int n);
  void RangeChange(int n);
  void TieChange(int n);
  void MinVelChange(int n);
  void MapChange(TrackRow& r, MapKind kind);
  void ResetColumn(const QString& column);
  void ConfigChanged();

  // ---- commands
  void btnBandedClick(QToolButton* button);
  void StopButtonClick();
  void enableTransport(bool on);
  void RefreshPositionDisplays();
  void LoadMidiForPlayback(const std::filesystem::path& path);
  void ReleasePlaybackData();
  void LoadMIDIClick(const QString& chosenPath = {});
  void btnStopClick();
  void btnPauseClick();
  void btnPlayClick();
  void btnFfwdClick();
  void OnPlayerStop();
  void OnPlayerPlay();
  void OnPlayerFastForward();
  void PosDisplayBoxClicked(int step, int box);
  void mmiGoToClick();
  void SelectMIDIDeviceClick();
  void applyDevice();
  void Track10PercussionClick();
  void LoadImageClick(const QString& chosenPath = {});
  void LoadPicture();
  void ShowScanType(QToolButton* button);
  void ShowErrorReport(const QString& text);
  void UserInfoClick();
  void CreditsClick();
  void ProgramInfoClick();
  // The splash window with the update launcher set up (info: the program-information form).
  class SplashForm* makeSplash(bool info);
  void HelpClick();
  void MRUClick(const QString& path);
  bool FormCloseQuery();
  // "Save it first?" for the project: false when the user cancels or the save does not happen.
  bool askSaveProject();
  // The project commands (kept in their own part of the program) plug in here.
  std::function<bool()> saveProjectHook;
  std::function<bool(const QString&)> readProjectHook;
  // False when a due save did not happen (cancelled or failed).
  virtual bool SaveProjectClick() { return saveProjectHook ? saveProjectHook() : true; }
  virtual bool ReadProjectFile(const QString& path) { return readProjectHook ? readProjectHook(path) : false; }
  void addRecentFile(const QString& path);

  // ---- named controls
  QComboBox* Key;
  QComboBox* Scale;
  QComboBox* TimeBeats;
  QComboBox* TimeValue;
  QSpinBox* Tempo;
  QSpinBox* spnStep;
  QLineEdit* edtRandomSeed;
  QSpinBox* spnPhraseLength;
  QToolButton* btnBanded;
  QToolButton* btnLinear;
  QToolButton* btnRandom;
  QToolButton* btnStop;
  QToolButton* btnPause;
  QToolButton* btnPlay;
  QToolButton* btnFfwd;
  QListWidget* lbBanksLoaded;
  QTabWidget* Pages;
  QAction* mniTrack10;
  QAction* mniBoostDynamics;
  QAction* mniStrictBanks;
  QAction* mniFlyoverHints;
  QAction* mniSelectDevice;
  QAction* mniAutoloadSoundFonts;
  QAction* mniGoTo;
  QMenu* mnuRecent;
  QTimer UpdateTimer;
  QLabel* statusLength_;
  QLabel* statusScan_;
  zk::midi::TPosDisplay* PosDisplay;
  zk::midi::TTimeDisplay* TimeDisplay;

 protected:
  // The program parts in their own folders work on the window's state.
  friend class ProjectCommands;
  friend class BankCommands;
  friend class ReportCommands;
  friend class MainWindowBanksHost;

  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void buildMenu();
  void buildTopPanel(QWidget* parent, QVBoxLayout* into);
  void buildPages();
  QToolButton* makeResetButton(QWidget* parent, const QString& column, const QString& title, int width);
  QWidget* buildBasicPage();
  QWidget* buildMapsPage();
  QWidget* buildControllersPage();
  void connectRows();
  void readProgramSettings();
  void writeProgramSettings();
  void refillRecentMenu();
  void createBankcache();
  void runScan(QToolButton* button);
  void clearBuffers(const QString& text);
  void reportDeviceError(const std::string& what);
  void refreshBanksList();
  void fillPatchFromLines(TrackRow& r, const std::vector<std::string>& lines, bool wholeLines);

  std::filesystem::path appDir_;
  std::filesystem::path bankcache_;
  std::unique_ptr<Playback> playback_;
  std::array<TrackRow, 16> rows_;
  std::vector<LoadedBank> loadedBanks_;
  std::vector<ScaleEntry> scales_;
  zk::pic::TNoteArray scaleNotes_;
  zk::pic::TTrackArray tracks_;
  int activeCount_ = 0;
  int midiDevice_ = 0;
  QString deviceName_;
  int bankCtrl_ = 0;
  QString fontDir_;
  QString composer_, coprYear_, coprName_;
  QString updateUrl_, downloadUrl_, supportAddress_;
  QPoint imagePos_;
  bool projectSaved_ = true, settingsSaved_ = true, askFontDir_ = true;
  bool pictureLoaded_ = false;
  int imageEffect_ = 0;
  int presetWidth_ = 200, presetHeight_ = 200;
  QString scanTypeName_;
  QStringList recentFiles_;
  QString imageFile_;
  QString projectName_;
  int lastGridBank_ = -1;
  bool closing_ = false;
  bool scanning_ = false;
  bool pauseRequested_ = false;  // the next stop of the player is a pause
  bool firstShown_ = false;
  std::string lastDeviceError_;
  QPointer<ImageWindow> image_;
  ProgressForm* progress_ = nullptr;
  std::array<int, 3> pageScroll_{};
  std::unique_ptr<zk::midi::TMIDI_Container> container_;
  zk::TonalithRandom random_;
  QString playFile_;
  int lastPage_ = 0;
};

}  // namespace zk::app
