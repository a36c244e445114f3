#pragma once
// The host's window: the track list with each track's filters, the property frame that shows a
// filter's page, the "Position" and "Transport" fields, a status bar that plug-ins may write, and a
// drop target for MIDI files. The title names the project and marks it changed.
#include <QEvent>
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zk/mfx/host_integration.h"
#include "zk/mfxhost/player.h"
#include "zk/mfxhost/session.h"

class QLineEdit;
class QAction;
class QLabel;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

namespace zk::mfxhost {

class PropertyFrame;
class LiveInputControl;

// A host menu command delivered to the main window.
class HostCommandEvent : public QEvent {
 public:
  static QEvent::Type eventType();
  explicit HostCommandEvent(std::uint32_t command) : QEvent(eventType()), command_(command) {}
  std::uint32_t command() const { return command_; }

 private:
  std::uint32_t command_;
};

class HostWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit HostWindow(Session& session, QWidget* parent = nullptr);
  ~HostWindow() override;

  Session& session() { return session_; }
  PropertyFrame* propertyFrame() { return frame_; }

  // How many times a host command arrived.
  int commandCount(std::uint32_t command) const;
  // Runs a host command (98333: fetch the events anew during playback; every command is counted).
  void hostCommand(std::uint32_t command);

  // The fields' texts ("m:b:t"), readable from any thread.
  std::string positionText() const;
  std::string transportText() const;
  std::int32_t nowTime() const;
  // Sets the position shown while stopped.
  void setNowTime(std::int32_t tick);
  void setStatusText(const QString& text);
  QString statusText() const;

  // Reloads the track list from the session.
  void refreshTracks();
  // Shows the page of filter `index` of track `track` in the property frame.
  bool showPage(std::size_t track, std::size_t index);
  bool addFilter(std::size_t track, const com::CLSID& clsid);

  // Each of these first asks to save a changed project (see maybeSave) and does nothing on Cancel.
  bool openMidiFile(const QString& path);
  // File > Open and `mfxhost FILE`: a project (by its content, or a ".mfxp" name) or a song.
  bool openFile(const QString& path);
  // A new song of one empty track.
  bool newProject();
  // A plug-in's request to open a file as the song: a Standard MIDI File or a host project
  // (".mfxp") replaces the song after the user agrees; anything else is refused with a message.
  bool openDocument(const QString& path);
  // Loads a host project in place of the current song and tracks.
  bool openProject(const QString& path);
  // Saves the project (asking once, for each filter whose setting could not be loaded and that the
  // user has changed since, whether to replace that setting).
  bool saveProject(const QString& path);
  // When the project has changed: asks "Save, Discard, Cancel" (Cancel the default); false for Cancel
  // or a failed save. Saving a project that has no file yet asks for one.
  bool maybeSave();
  // Asks for the file to save the project as; a name without ".mfxp" gets it. "" when cancelled.
  QString askProjectPath();
  // Renders what plays, through the same filters: playback stops for it and goes on after. A song
  // without a length first asks for one in bars, which becomes the song's.
  bool renderTo(const QString& path);
  // The song's length in bars as the window shows it (at least the bar the tracks end in).
  int songBarsShown() const;
  void setSongBars(int bars);
  // Moves the song position (playback goes on from there).
  void locate(std::int32_t tick);
  // Plays one short message on an output port (a plug-in's track output).
  bool sendShortMessage(std::uint32_t message, int port = 0);
  // The same on the output port of the track that holds `filter` (nothing if none does).
  void sendFilterMessage(const mfx::IMfxEventFilter* filter, std::uint32_t message);
  // Track > Properties: the dialog for a track; applies what the user accepts.
  bool editTrackProperties(std::size_t track);
  // Applies a track's properties (playback goes on from where it is, with the track's new setup).
  void setTrackProperties(std::size_t track, const TrackProperties& p);
  // The M and S toggles of a track row.
  void setTrackMuted(std::size_t track, bool on);
  void setTrackSoloed(std::size_t track, bool on);
  // Transport > Loop: the dialog (switchOn: offered switched on), and what it applies (playback goes
  // on with the new region).
  bool editLoop(bool switchOn = false);
  void setLoop(const LoopRegion& loop);
  int sentMessages() const { return sentMessages_; }
  bool dropMidiFile(const QString& path);
  const QStringList& droppedFiles() const { return dropped_; }

  // Live input: one short message played on a track through its filters to the output.
  bool liveInput(std::size_t track, std::uint32_t message);
  // The MIDI input device, its menu and light; its messages go to the selected track.
  LiveInputControl* liveInputControl() { return live_.get(); }

  bool play();
  void stopPlayback();
  bool playing() const;
  // Space: plays, or stops where it plays.
  void togglePlayback();

  // Any thread: runs f later on the window's thread; dropped when no window lives.
  static void postWork(std::function<void()> f);

 protected:
  bool event(QEvent* e) override;
  // The user's first input after a project opened ends the filters' settling.
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  void updateFields();
  void updateTitle();
  // The position typed into the "Position" field (bar:beat:tick).
  void positionEntered();
  void updateBars();
  // The M and S marks and the greyed names of silent tracks, without rebuilding the list.
  void updateTrackMarks();
  // Runs a change of what plays: playback stops for it and goes on from where it was.
  void whileStopped(const std::function<void()>& change);
  std::size_t currentTrack() const;
  // quiet: a failure goes to the status bar instead of a message box.
  bool openOutput(bool quiet = false);
  // Gives tracks whose named port was not present that port once the system lists it; says which
  // are still not present.
  void findAbsentPorts();
  static QString mbt(const SongMaps& maps, std::int32_t tick);
  static bool isMidiPath(const QString& path);

  class SynthNotices;
  Session& session_;
  std::unique_ptr<SynthNotices> synthNotices_;  // goes last, after every member that may speak
  QTreeWidget* tracks_ = nullptr;
  PropertyFrame* frame_ = nullptr;
  QLineEdit* position_ = nullptr;
  QLineEdit* transport_ = nullptr;
  QSpinBox* bars_ = nullptr;
  QTimer* fieldTimer_ = nullptr;
  QTimer* settleTimer_ = nullptr;
  std::map<std::uint32_t, int> commands_;
  QStringList dropped_;
  QAction* loopOn_ = nullptr;
  int sentMessages_ = 0;
  std::unique_ptr<PortSink> sink_;
  std::unique_ptr<mm::ThreadTimer> timer_;
  std::unique_ptr<RealtimePlayer> player_;
  std::atomic<std::int32_t> nowTime_{0};
  mutable std::mutex textMutex_;
  std::string positionText_ = "1:1:0";
  std::string transportText_ = "1:1:0";
  std::unique_ptr<LiveInputControl> live_;  // last: its thread sends through sink_
};

// The host integration offered to plug-ins in this process while a host window exists.
mfx::IHostIntegration* hostIntegration();

}  // namespace zk::mfxhost
