#pragma once
// The chord bank bar: a dock of the plug-in's frame holding a palette of chords, from a chord
// bank file or (the song view) from the distinct chords of the song. A click makes a chord the one
// the performers play; chords drag out to the chart and to host tracks and drop in from the chart
// and other bars. The bars of all plug-in instances in the process stay in step.
#include <QDockWidget>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zk/accomp/voicing/chord.h"
#include "zk/accomp/chart/chord_chart.h"
#include "zk/accomp/performer/performer_seams.h"

class QComboBox;
class QMimeData;
class QScrollBar;

namespace zk::accomp {

inline constexpr int kChordBankBarId = 41804;
inline constexpr const char* kSongUsedEntry = "<SongUsed>";
inline constexpr const char* kCreateBankEntry = "Create Bank...";

// What the bar needs of its frame, the chart view and the core.
class ChordBankHost {
 public:
  virtual ~ChordBankHost() = default;
  // The plug-in's "ChordBanks" folder.
  virtual std::filesystem::path BanksFolder() = 0;
  // "General"/"LastUserChordsFile".
  virtual std::string LastBankFile() = 0;
  virtual void SetLastBankFile(const std::string& path) = 0;
  // The chart of the frame's chart view; null while there is none.
  virtual CChordChart* Chart() = 0;
  // The chart view's focus flag ("the chart has the chord"); setting it redraws the view.
  virtual bool ChartFocusFlag() = 0;
  virtual void SetChartFocusFlag(bool on) = 0;
  // The core's voicing.
  virtual void VoiceChord(Chord& chord) = 0;
  virtual void VoiceChordAfter(Chord& chord, const Chord& previous) = 0;
  // Makes the chord current in both performers (through the performers' lock).
  virtual void SetCurrentChord(const Chord& chord) = 0;
  virtual bool PlaysThroughRealTimeOutput() = 0;
  virtual void RestartHostPlayback() = 0;
  virtual void SendAuditionCommand(int index, int state) = 0;
  // The chart's audition switch of a kind (1: on click).
  virtual bool IsAuditionEnabled(int kind) = 0;
  // For the frame's keyboard display.
  virtual void PostSetChordNotes(const ChordNotesRecord& notes) = 0;
  virtual void ShowStatusPrompt(const std::string& text) = 0;
  // Dialogs; the defaults are Qt dialogs.
  virtual std::optional<std::string> AskBankName(QWidget* parent, const std::string& initial);
  virtual std::optional<std::filesystem::path> AskExportPath(QWidget* parent, const std::string& defaultName);
  virtual std::optional<std::filesystem::path> AskImportPath(QWidget* parent);
};

class ChordPalette;

class ChordBankBar : public QDockWidget {
 public:
  enum Command {
    kSortByRoot = 40151,
    kSortByType = 40152,
    kExportBank = 40153,
    kImportBank = 40154,
    kNewBank = 40155,
    kDeleteChord = 40156,
    kRenameBank = 40157,
    kDeleteBank = 40158,
  };
  enum BankChange { kCreated = 0, kDeleted = 1, kRenamed = 2, kContentChanged = 3 };

  explicit ChordBankBar(ChordBankHost& host, QWidget* parent = nullptr);
  ~ChordBankBar() override;

  // The frame's "Chord Bank" menu commands; false for another id.
  bool RunCommand(int id);
  bool SortsByType() const { return sortByType_; }
  // The song view's palette from the chart (the frame calls it when the chords changed).
  void ShowSongChords();
  void ShowSelectedChord();
  // Another bar's news.
  void OnBankChanged(int kind, const std::string& name, const std::string& old);
  // Writes the bank when it changed; false when that failed (reported, the bank stays dirty).
  bool SaveChordBank();

  // State, for the frame and tests.
  const std::vector<Chord>& Chords() const { return chords_; }
  int Selection() const { return selection_; }
  void SelectRow(int row);
  bool SongView() const { return songView_; }
  bool Dirty() const { return dirty_; }
  bool DragBusy() const { return dragBusy_; }
  const std::string& BankName() const { return bankName_; }
  const std::filesystem::path& BankPath() const { return bankPath_; }
  QStringList BankEntries() const;
  // Chooses a combo entry as the user would.
  void ChooseEntry(const QString& text);
  ChordPalette* Palette() const { return palette_; }
  QComboBox* Combo() const { return combo_; }
  int VisibleRows() const;
  int ScrollPosition() const;

  // The data a drop carries: the song form, else one chord from a Standard MIDI File. False when
  // neither is there or it does not read.
  static bool ChordsFromMime(const QMimeData* data, std::vector<Chord>& out);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  friend class ChordPalette;
  void fillCombo();
  void openBankFile(const std::filesystem::path& path);
  bool loadBank();
  void sortChords();
  void updateScrollBar();
  void scrollToSelection();
  void onComboChanged(int index);
  void selectEntry(const QString& text);
  void addEntry(const QString& text);
  void newBank();
  void renameBank();
  void deleteBank();
  void exportBank();
  void importBank();
  void deleteChord();
  void contextMenu(QPoint global);
  void keyPressed(int key, bool autoRepeat);
  void dropChords(const std::vector<Chord>& dropped);
  void broadcast(int kind, const std::string& name, const std::string& old = {});

  ChordBankHost& host_;
  std::vector<Chord> chords_;
  int selection_ = -1;  // -1: none
  QComboBox* combo_ = nullptr;
  QScrollBar* scrollBar_ = nullptr;
  ChordPalette* palette_ = nullptr;
  bool sortByType_ = true;
  bool songView_ = false;
  bool dirty_ = false;
  // The bank file did not read: it is never written back.
  bool unreadable_ = false;
  bool dragBusy_ = false;
  std::string bankName_;
  std::filesystem::path bankPath_;
  QString previousEntry_;
};

// The chord area of the bar.
class ChordPalette : public QWidget {
 public:
  static constexpr int kRowHeight = 24;
  explicit ChordPalette(ChordBankBar& bar);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void beginChordDrag();
  ChordBankBar& bar_;
  QPoint dragStart_;
  bool dragArmed_ = false;
};

}  // namespace zk::accomp
