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

#include "document.h"
#include "filechoosers.h"
#include "imagewindow.h"
#include "playback.h"
#include "zk/midi/container.h"
#include "zk/numerics.h"
#include "scales.h"
#include "trackrow.h"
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
}  // namespace zk::midi

namespace zk::app {

class ImageWindow;
class ProgressForm;
class FileResource;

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
    std::filesystem::path appDir;        // empty: resolved by the usual rule
    std::unique_ptr<Playback> playback;  // null: the MIDI library's player
    FileChoosers choosers;               // empty entries: the platform's dialogs
  };
  // What the window asks of the command parts in their own folders; set by the program's
  // start-up when it adds the parts.
  struct PartCalls {
    std::function<bool()> saveProject;                // false: a due save did not happen
    std::function<bool(const QString&)> readProject;  // opens a project file
    std::function<void(int)> showBankInGrid;          // the patches window shows a bank
  };
  explicit MainWindow(Options options = {});
  ~MainWindow() override;

  // ---- state kept for the other parts of the program
  const std::filesystem::path& appDir() const { return appDir_; }
  // The open work the window shows.
  Document& document() { return doc_; }
  const Document& document() const { return doc_; }
  // The window's file choosers; the command parts choose through them too.
  FileChoosers& fileChoosers() { return choosers_; }
  void setPartCalls(PartCalls calls) { calls_ = std::move(calls); }
  // Called by the start-up once the parts are added.
  void partsAdded();
  // The working composition of this window (a private temporary file; empty when it failed).
  const std::filesystem::path& bankcachePath() const { return bankcache_; }
  TrackRow& row(int n) { return rows_.at(static_cast<std::size_t>(n - 1)); }
  int midiDevice() const { return midiDevice_; }
  QString deviceName() const { return deviceName_; }
  const zk::pic::TNoteArray& scaleNotes() const { return scaleNotes_; }
  ImageWindow* imageWindow() const { return image_; }
  ProgressForm* progress() const { return progress_; }
  Playback* playback() const { return playback_.get(); }
  QString statusLength() const;
  void ResetTracks();
  // Fixed "Created:" stamp for reproducible builds (tests); empty: the current time.
  std::string createdStamp;
  // Runs a modal dialog of the window or its parts; returns the dialog's result. Tests give the
  // window their own runner to drive the dialog.
  int runDialog(QDialog& d);
  void setDialogRunner(std::function<int(QDialog&)> runner) { dialogRunner_ = std::move(runner); }

  // ---- bank and scale handling
  bool LoadBankFile(const std::filesystem::path& path);
  void FillPatchList(int n, int bank);
  void FillPatchesGrid(int bank);
  void LoadPercussionBank();
  void ScaleChange();

  // ---- row handlers
  void ActiveClick(int n);
  void PatchChange(int n);
  void ConfigChanged();

  // ---- commands
  void btnBandedClick(QToolButton* button);
  void LoadMidiForPlayback(const std::filesystem::path& path);
  void LoadMIDIClick(const QString& chosenPath = {});
  void btnStopClick();
  void PosDisplayBoxClicked(int step, int box);
  void mmiGoToClick();
  void SelectMIDIDeviceClick();
  void LoadImageClick(const QString& chosenPath = {});
  void LoadPicture();
  void ShowScanType(QToolButton* button);
  void ShowErrorReport(const QString& text);
  // The splash window with the update launcher set up (info: the program-information form).
  class SplashForm* makeSplash(bool info);
  void MRUClick(const QString& path);
  bool FormCloseQuery();
  // False when a due save did not happen (cancelled or failed).
  bool SaveProjectClick() { return calls_.saveProject ? calls_.saveProject() : true; }
  bool ReadProjectFile(const QString& path) { return calls_.readProject ? calls_.readProject(path) : false; }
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
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::filesystem::path iniPath() const { return appDir_ / "glims.ini"; }
  // The composition settings of the controls, for the engine.
  zk::pic::CompositionSettings collectSettings() const;
  void RangeChange(int n);
  void TieChange(int n);
  void MinVelChange(int n);
  void MapChange(TrackRow& r, MapKind kind);
  void ResetColumn(const QString& column);
  void StopButtonClick();
  void enableTransport(bool on);
  void RefreshPositionDisplays();
  void ReleasePlaybackData();
  void btnPauseClick();
  void btnPlayClick();
  void btnFfwdClick();
  void OnPlayerStop();
  void OnPlayerPlay();
  void OnPlayerFastForward();
  void applyDevice();
  void Track10PercussionClick();
  void UserInfoClick();
  void CreditsClick();
  void ProgramInfoClick();
  void HelpClick();
  // "Save it first?" for the project: false when the user cancels or the save does not happen.
  bool askSaveProject();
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
  // Turn the controls' state into the document's (every edit of a row or a global control).
  void syncTrack(int n);
  void syncControls();
  // The controls' state as the document holds it.
  TrackState shownTrack(int n) const;
  CompositionControls shownControls() const;
  // A command changed the rows or global settings: the controls follow the document, and what
  // they show (names, choices limited to their lists) becomes the document's.
  void showDocument();
  void showTrack(TrackRow& r, const TrackState& t);
  void showControls(const CompositionControls& c);
  // Fills the Scale list from the document's scales.
  void showScales();
  void fillPatchFromLines(TrackRow& r, const std::vector<std::string>& lines, bool wholeLines);

  std::filesystem::path appDir_;
  std::filesystem::path bankcache_;
  Document doc_;
  FileChoosers choosers_;
  PartCalls calls_;
  std::function<int(QDialog&)> dialogRunner_;
  std::unique_ptr<Playback> playback_;
  std::array<TrackRow, 16> rows_;
  zk::pic::TNoteArray scaleNotes_;
  zk::pic::TTrackArray tracks_;
  int midiDevice_ = 0;
  QString deviceName_;
  QString updateUrl_, downloadUrl_, supportAddress_;
  QPoint imagePos_;
  int lastGridBank_ = -1;
  bool closing_ = false;
  bool scanning_ = false;
  bool pauseRequested_ = false;  // the next stop of the player is a pause
  bool firstShown_ = false;
  std::string lastDeviceError_;
  QPointer<ImageWindow> image_;
  ProgressForm* progress_ = nullptr;
  std::array<int, 3> pageScroll_{};
  zk::TonalithRandom random_;
  int lastPage_ = 0;
  bool showing_ = false;  // the controls are being set from the document
  bool reading_ = false;  // the document is being set from the controls
};

}  // namespace zk::app
