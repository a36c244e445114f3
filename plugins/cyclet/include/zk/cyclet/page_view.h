#pragma once
// The Cyclet page's window, laid out from its dialog template in dialog units: style tree and
// pattern list (filled by the pattern library), "+" and "-", Bypass, paste "P" and copy "C",
// repetitions, channel and port, the pattern's name, the logo and the event view strip. Every
// change goes to the bound filter at once. It is a drop target for patterns and starts pattern
// drags; a watcher follows the listed folder and the current pattern file.
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPixmap>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <optional>

#include "zk/com/unknown.h"

class QComboBox;
class QMenu;
class QTreeWidgetItem;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace zk::shared {
class CTransparentButton;
}

namespace zk::cyclet {

class CCyclet;
class CPatternsTreeCtrl;
class CPatternsListCtrl;
class CycletPageView;

// What a filter and its page window share: the filter queues calls through it to the GUI thread,
// where the page is looked up; a page that is gone gets nothing.
class PageLink {
 public:
  QPointer<CycletPageView> view;  // GUI thread only
};

// The strip that shows the pattern as one repetition over the host's bars, with the song position
// as a line; a drag from it drops the pattern as a file, its menu copies, pastes or clears.
class CEventView : public QWidget {
  Q_OBJECT
 public:
  explicit CEventView(CycletPageView* page, QWidget* parent);
  void setBackground(const QColor& c);
  QColor background() const { return background_; }
  void resetMarker() {
    cursorX_ = 0;
    drawRect_ = QRect();
  }
  int timerId() const { return timerId_; }
  void detach() { page_ = nullptr; }
  int cursorX() const { return cursorX_; }
  QRect drawRect() const { return drawRect_; }
  // One step of the 30 ms timer.
  void moveMarker();
  // The song position in host ticks: the integration's time, else the host's transport field,
  // else 0; -1 when the host has no song.
  std::int32_t hostPosition() const;
  // Menu 143 with its greyed entries; the command it runs.
  QMenu* BuildMenu(QWidget* parent);
  void RunCommand(int id);
  // Tests replace the drag (true when one would start).
  std::function<void()> runDrag;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void paintStrip(QPainter& p);
  CycletPageView* page_;
  QColor background_;
  QFont font_;
  int cursorX_ = 0;
  QRect drawRect_;
  QPixmap strip_;  // the last painted strip without the position line
  QPoint downPoint_;
  bool dragArmed_ = false;
  int timerId_ = 0;
};

class CycletPageView : public QWidget {
  Q_OBJECT
 public:
  explicit CycletPageView(QWidget* parent = nullptr);
  ~CycletPageView() override;

  // The source answers the bound filter counted, or empty; each call holds its answer for as long
  // as it works with the filter, so a filter the host releases meanwhile stays alive until then.
  void bindSource(std::function<com::ComPtr<CCyclet>()> source) { source_ = std::move(source); }
  com::ComPtr<CCyclet> filter() const;

  static QSize templateSize(const QFont& font);

  // After a change of the filter's pattern or bypass: name, strip, and while playing the host's
  // "fetch again" command twice.
  void RefreshPattern();
  // Selects the filter's channel and port and shows its bypass (after binding or a change).
  void refreshFromFilter();
  void selectChannelPort(std::uint16_t channel, std::uint16_t port);

  void CopyPattern();
  void PastePattern();
  // Replaces the pattern with the Standard MIDI File data of the mime data; damaged data changes
  // nothing. True when it was taken.
  bool LoadFromMimeData(const QMimeData* data);
  // The temporary file with the pattern repeated, offered as a file drag (copy only).
  bool StartPatternDrag();
  // Tests take the file drag's data here (the page deletes the file when it returns).
  std::function<void(QMimeData* data)> startFileDrag;
  // Writes a new drag file; false with a message shown when it cannot be written.
  bool WriteDragFile(std::string& path);

  // The repetitions edit as a number; shows the edit's message and keeps the last value when the
  // text is not a whole number in range.
  int readRepetitions();
  int repetitions() const { return repetitions_; }

  // The folder watcher: the listed folder and the current pattern file.
  void StartFolderWatch();
  void StopFolderWatch();
  bool watching() const { return watching_; }
  void setCurrentListFolder(const QString& folder) { listFolder_ = folder; }
  const QString& currentListFolder() const { return listFolder_; }
  void setCurrentPatternFile(const QString& file, const QDateTime& time) {
    patternFile_ = file;
    patternFileTime_ = time;
  }
  const QDateTime& patternFileTime() const { return patternFileTime_; }
  void OnFileChange();

  // The pattern library, page side. Folder paths are file-system paths ('/').
  std::string GetFolderPath(const QString& name) const;
  std::string GetPatternPath(const QString& name, int kind) const;
  void OnStyleSelected(QTreeWidgetItem* item);
  bool OnStyleLabelEdited(QTreeWidgetItem* item, const QString& text, bool cancelled);
  void FillPatternList(const QString& name);
  void SyncPatternList();
  // Files listed as unreadable are watched, so a copy that completes is measured again.
  void watchUnmeasured();
  // Selects the list item of the pattern that plays (none when it is not listed).
  void selectPlaying();
  bool LoadPatternFile(QTreeWidgetItem* item);
  bool SavePatternFile(const QString& name);
  // Bars of a pattern file; -1 for a file that cannot be read or is no pattern (nothing shown).
  int GetPatternFileLength(const std::string& path);
  bool NamePatternFile(const QString& name);
  void OnPatternSelected(QTreeWidgetItem* item);
  void OnPatternActivated(QTreeWidgetItem* item);
  bool OnPatternLabelEdited(QTreeWidgetItem* item, const QString& text, bool cancelled);
  void OnPatternBeginDrag();
  // Clears the pattern and the list's selection (the event view's "Clear").
  void ClearPattern();
  bool adding = false;
  // A drop on the list stores the dropped pattern (tests count it).
  std::function<void()> addPattern;
  // The dialogs a click on the logo opens; tests replace them.
  std::function<void(QWidget* page)> runAbout;
  std::function<void()> runCredits;

  CPatternsTreeCtrl* tree() const { return tree_; }
  CPatternsListCtrl* list() const { return list_; }
  QComboBox* channelBox() const { return channel_; }
  QComboBox* portBox() const { return port_; }
  QPushButton* bypassButton() const { return bypass_; }
  shared::CTransparentButton* copyButton() const { return copy_; }
  shared::CTransparentButton* pasteButton() const { return paste_; }
  QLineEdit* repetitionsEdit() const { return reps_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* logo() const { return logo_; }
  CEventView* eventView() const { return events_; }
  bool waitingForRoot() const { return waitingForRoot_; }
  // The command-state rules run every 500 ms.
  void updateCommandStates();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void onChannelChanged(int index);
  void onPortChanged(int index);
  void onBypass();
  void onRootTimer();
  void applyTooltips();

  std::function<com::ComPtr<CCyclet>()> source_;
  CPatternsTreeCtrl* tree_;
  CPatternsListCtrl* list_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* bypass_;
  shared::CTransparentButton* paste_;
  shared::CTransparentButton* copy_;
  QLineEdit* reps_;
  QLabel* name_;
  QLabel* logo_;
  QComboBox* channel_;
  QComboBox* port_;
  CEventView* events_;
  QTimer* commandTimer_;
  QTimer* rootTimer_;
  QFileSystemWatcher watcher_;
  QString listFolder_;
  QString patternFile_;
  QDateTime patternFileTime_;
  bool watching_ = false;
  bool waitingForRoot_ = false;
  int repetitions_ = 1;
};

}  // namespace zk::cyclet
