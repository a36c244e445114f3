#pragma once
// The Cyclet page's window, laid out from its dialog template in dialog units: style tree and
// pattern list (filled by the pattern library), "+" and "-", Bypass, paste "P" and copy "C",
// repetitions, channel and port, the pattern's name, the logo and the event view strip. Every
// change goes to the bound filter at once. It is a drop target for patterns and starts pattern
// drags; a watcher follows the listed folder and the current pattern file.
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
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
class CycletPageView;

// What a filter and its page window share: the filter queues calls through it to the GUI thread,
// where the page is looked up; a page that is gone gets nothing.
class PageLink {
 public:
  QPointer<CycletPageView> view;  // GUI thread only
};

// The strip that shows the pattern (drawn by the event view's own code); here its place, colour
// and 30 ms timer.
class CEventView : public QWidget {
  Q_OBJECT
 public:
  explicit CEventView(CycletPageView* page, QWidget* parent);
  void setBackground(const QColor& c);
  QColor background() const { return background_; }
  void resetMarker() { cursorX_ = 0; }
  int timerId() const { return timerId_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  CycletPageView* page_;
  QColor background_;
  int cursorX_ = 0;
  int timerId_ = 0;
};

class CycletPageView : public QWidget {
  Q_OBJECT
 public:
  explicit CycletPageView(QWidget* parent = nullptr);
  ~CycletPageView() override;

  void bindSource(std::function<CCyclet*()> source) { source_ = std::move(source); }
  CCyclet* filter() const { return source_ ? source_() : nullptr; }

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
  // Writes the drag file; false with a message shown when it cannot be written.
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
  void OnFileChange();

  // Hooks of the pattern library (style tree and pattern list).
  std::function<void(const std::string& styleFolder)> fillTree;
  std::function<void()> syncPatternList;
  std::function<void(const QString& file)> loadPatternFile;
  std::function<void()> addPattern;
  // The dialogs a click on the logo opens; tests replace them.
  std::function<void(QWidget* page)> runAbout;
  std::function<void()> runCredits;

  QTreeWidget* tree() const { return tree_; }
  QTreeWidget* list() const { return list_; }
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

  std::function<CCyclet*()> source_;
  QTreeWidget* tree_;
  QTreeWidget* list_;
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
