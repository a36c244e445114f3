/*
 * Builds the sequencer's main window over a Session it only refers to, and gives filters a way
 * back into that window. User actions change the session first, and refreshTracks,
 * updateTrackMarks, updateFields and updateTitle then draw the widgets again from it. Playback
 * passes through openOutput, which fills sink_, and then a player that is made once and kept.
 * Calls from other threads find the window through a counted reference and reach its widgets as
 * posted events or as work queued with postWork. Opening, creating and closing ask about unsaved
 * changes first, then stop playback and close the filter page before the session changes.
 */
#include "host_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <thread>

#include "key_names.h"
#include "live_input_ui.h"
#include "property_frame.h"
#include "track_dialogs.h"
#include "zk/ui/messages.h"

namespace zk::mfxhost {

namespace {

constexpr const char* kTitle = "mfxhost";
// The window that integration calls work on, or null. The constructor stores it as its last step,
// so another thread cannot find a half-built window, and the destructor clears it before it takes
// anything apart.
std::atomic<HostWindow*> g_window{nullptr};

// Integration calls in progress that hold the window (all threads, and this thread's): the window's
// destructor clears g_window and then waits for the ones that found it.
std::atomic<int> g_callers{0};
// The destructor leaves these out of its wait: if the window is deleted from inside a call on its
// own thread, waiting for that call to end would never finish.
thread_local int t_callers = 0;

// Holds the window for the length of one integration call. The count goes up before g_window is
// read: the other way round, the destructor could clear the pointer and see no callers between the
// two steps, and this call would go on with a deleted window.
class WindowRef {
 public:
  WindowRef() {
    g_callers.fetch_add(1);
    ++t_callers;
    w_ = g_window.load();
  }
  ~WindowRef() {
    --t_callers;
    g_callers.fetch_sub(1);
  }
  WindowRef(const WindowRef&) = delete;
  WindowRef& operator=(const WindowRef&) = delete;
  // Null if no window is registered. Otherwise the window stays at least until this reference
  // ends, unless this same thread deletes it.
  HostWindow* get() const { return w_; }

 private:
  HostWindow* w_;
};

// Work for the window from other threads. It waits here, handed over under this lock (a filter's
// thread may post while the window goes), and goes with the window; the wake is a queued call of
// the window's timer's signal by name, which Qt makes and frees itself.
std::mutex g_workMutex;
// Swapped out as a whole by the waker's slot and run on the window's thread in the order it was
// posted.
std::vector<std::function<void()>> g_work;
QTimer* g_workWaker = nullptr;  // the window's, while it lives
int g_workHeld = 0;             // the window thread's own: work waits while it runs others' queued calls

// What filters see of the host. The methods may run on any thread, so each looks the window up
// again and copes with finding none: the answer is then null, false or -1, or the request is
// dropped. Widgets are touched directly on the window's own thread and by a posted event or queued
// work from others.
class Integration final : public mfx::IHostIntegration {
 public:
  int version() const override { return 2; }
  QWidget* mainWindow() override { return WindowRef().get(); }
  // Queued even when called on the window's thread, so the caller returns before the command is
  // handled; sendCommand handles it at once there.
  void postCommand(std::uint32_t command) override {
    WindowRef ref;
    if (HostWindow* w = ref.get()) QCoreApplication::postEvent(w, new HostCommandEvent(command));
  }
  void sendCommand(std::uint32_t command) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return;
    if (QThread::currentThread() == w->thread()) w->hostCommand(command);
    else QCoreApplication::postEvent(w, new HostCommandEvent(command));
  }
  // Reads the copy that updateFields keeps under its own mutex, not the line edit, so a filter's
  // thread can ask without touching a widget.
  bool positionText(std::string& text) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return false;
    text = w->positionText();
    return true;
  }
  bool transportText(std::string& text) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return false;
    text = w->transportText();
    return true;
  }
  void setStatusText(const std::string& text) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return;
    QString t = QString::fromStdString(text);
    // The queued work may hold the plain pointer: the destructor waits for callers like this one
    // and then clears the queue, so no work outlives the window it names.
    if (QThread::currentThread() == w->thread()) w->setStatusText(t);
    else HostWindow::postWork([w, t] { w->setStatusText(t); });
  }
  std::int32_t nowTime() override {
    WindowRef ref;
    HostWindow* w = ref.get();
    return w ? w->nowTime() : -1;
  }
  bool trackOf(mfx::IMfxEventFilter* filter, mfx::HostTrackInfo& info) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return false;
    // A filter's timer thread may ask while this thread changes the session and waits for that
    // timer (a disconnect stops it): a busy session answers "unknown" instead of waiting.
    std::unique_lock<std::recursive_mutex> lock(w->session().mutex(), std::try_to_lock);
    if (!lock) return false;
    int t = w->session().trackOf(filter);
    if (t < 0) return false;
    info = w->session().trackInfo(static_cast<std::size_t>(t), filter);
    return true;
  }
  bool sendShortMessage(mfx::IMfxEventFilter* filter, std::uint32_t message) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w || !filter) return false;
    {
      // As for trackOf, this thread never waits for the session; a filter on no track is refused
      // now if the session is free, and otherwise when the window thread looks its track up. A
      // busy session never loses the message.
      std::unique_lock<std::recursive_mutex> lock(w->session().mutex(), std::try_to_lock);
      if (lock && w->session().trackOf(filter) < 0) return false;
    }
    // True says that the message is queued, not that it sounded: sendFilterMessage drops it if the
    // filter has left its track by then, and the output may fail to open.
    HostWindow::postWork([w, filter, message] { w->sendFilterMessage(filter, message); });
    return true;
  }
  // Queued on every thread, so the caller has its answer before the window stops playback, moves
  // and starts it again.
  void locate(std::int32_t tick) override {
    WindowRef ref;
    if (HostWindow* w = ref.get()) HostWindow::postWork([w, tick] { w->locate(tick); });
  }
  // Queued because the window asks the user with a modal question and may replace the whole song.
  // The caller does not learn the outcome.
  void openDocument(const std::string& path) override {
    WindowRef ref;
    HostWindow* w = ref.get();
    if (!w) return;
    QString p = QString::fromStdString(path);
    HostWindow::postWork([w, p] { w->openDocument(p); });
  }
};

// Holds no state of its own, so a pointer a filter keeps to it remains valid while windows come
// and go.
Integration g_integration;

}  // namespace

// While the window lives, what the built-in synthesizer says as it starts (audio switched off or
// missing, no SoundFont) is a line in the status bar: it plays on, and a box would stop whatever
// opens the output first (a plug-in connecting, a remembered keyboard). The rest goes on to the
// sink installed before.
class HostWindow::SynthNotices final : public ui::MessageSink {
 public:
  explicit SynthNotices(HostWindow* w) : window_(w), next_(ui::messageSink()), previous_(ui::setMessageSink(this)) {}
  // Puts the earlier sink back if this one is still the current one. A sink installed later over
  // this one is left in place.
  ~SynthNotices() override {
    if (&ui::messageSink() == this) ui::setMessageSink(previous_);
  }
  ui::Answer show(const ui::Message& m) override {
    // Both the kind and the title must match: an error from the synthesizer, or a warning from
    // anything else, still goes to the next sink. A message taken here is answered with Ok, as if
    // the user had closed the box.
    if (m.kind != ui::MessageKind::Warning || m.title != mm::kBuiltinSynthName) return next_.show(m);
    HostWindow* w = window_;
    const QString text = QString::fromStdString(m.text);
    // The output may be opened on a thread other than the window's, and the status bar must be
    // touched on the window's own.
    if (QThread::currentThread() == w->thread()) w->setStatusText(text);
    else HostWindow::postWork([w, text] { w->setStatusText(text); });
    return ui::Answer::Ok;
  }
  ui::Answer showChecked(const ui::Message& m, bool& checked) override { return next_.showChecked(m, checked); }
  void setBusy(bool on) override { next_.setBusy(on); }
  bool interactive() const override { return next_.interactive(); }

 private:
  HostWindow* window_;
  // Declared before previous_, so it is initialized while the earlier sink is still current. After
  // the exchange it would refer to this object, and show would call itself without end.
  ui::MessageSink& next_;
  ui::MessageSink* previous_;
};

// Null tells a plug-in that no host window is there. The integration object itself exists either
// way.
mfx::IHostIntegration* hostIntegration() { return g_window.load() ? &g_integration : nullptr; }

// The number is registered at first use and stays the same for the run. A local static is
// initialized once even if several threads get here together.
QEvent::Type HostCommandEvent::eventType() {
  static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
  return t;
}

// The notices sink comes first, so that what the synthesizer says while the rest is built already
// goes to the status bar. The session is held by reference and must outlive the window.
HostWindow::HostWindow(Session& session, QWidget* parent) : QMainWindow(parent), session_(session) {
  setObjectName("MfxHostWindow");
  synthNotices_ = std::make_unique<SynthNotices>(this);
  setAcceptDrops(true);

  auto* posBar = new QToolBar("Position", this);
  posBar->setObjectName("PositionBar");
  position_ = new QLineEdit("1:1:0", posBar);
  position_->setObjectName("Position");
  position_->setToolTip(tr("The song position: type bar:beat:tick and press Enter to move there"));
  position_->setMaximumWidth(110);
  position_->setFocusPolicy(Qt::ClickFocus);  // not the first focus: Space plays at once
  connect(position_, &QLineEdit::returnPressed, this, [this] { positionEntered(); });
  posBar->addWidget(new QLabel(tr("Position "), posBar));
  posBar->addWidget(position_);
  addToolBar(posBar);

  auto* tBar = new QToolBar("Transport", this);
  tBar->setObjectName("TransportBar");
  tBar->addAction(tr("Rewind"), this, [this] {
    stopPlayback();
    setNowTime(0);
  });
  tBar->addAction(tr("Play"), this, [this] { play(); });
  tBar->addAction(tr("Stop"), this, [this] { stopPlayback(); });
  transport_ = new QLineEdit("1:1:0", tBar);
  transport_->setObjectName("Transport");
  transport_->setReadOnly(true);
  transport_->setFocusPolicy(Qt::ClickFocus);
  transport_->setMaximumWidth(110);
  tBar->addWidget(transport_);
  addToolBar(tBar);

  auto* songBar = new QToolBar("Song", this);
  songBar->setObjectName("SongBar");
  bars_ = new QSpinBox(songBar);
  bars_->setObjectName("SongBars");
  bars_->setRange(0, static_cast<int>(kMaxSongBars));
  // 0 shows only for a song without a length (no events, no bars set): it plays until Stop.
  bars_->setSpecialValueText(tr("until Stop"));
  bars_->setToolTip(
      tr("The song's length in bars (at least up to the end of its longest track); a song without events and "
         "without a length plays until Stop"));
  songBar->addWidget(new QLabel(tr("Bars "), songBar));
  songBar->addWidget(bars_);
  addToolBar(songBar);
  // Qt emits this on losing the focus too, with or without a new value. setSongBars ignores a
  // value equal to the one shown, so merely passing through the box changes nothing.
  connect(bars_, &QSpinBox::editingFinished, this, [this] { setSongBars(bars_->value()); });

  auto* split = new QSplitter(this);
  tracks_ = new QTreeWidget(split);
  tracks_->setObjectName("Tracks");
  tracks_->setHeaderLabels({tr("Track"), tr("Channel"), tr("M"), tr("S")});
  tracks_->headerItem()->setToolTip(2, tr("Mute: the track's filters run, nothing it plays is heard"));
  tracks_->headerItem()->setToolTip(3, tr("Solo: while any track is soloed, only soloed tracks are heard"));
  tracks_->setExpandsOnDoubleClick(false);  // a double-click opens the track's properties
  tracks_->setMinimumWidth(300);
  tracks_->setColumnWidth(0, 170);
  tracks_->setColumnWidth(1, 60);
  tracks_->setColumnWidth(2, 32);
  tracks_->setColumnWidth(3, 32);
  frame_ = new PropertyFrame(session_.loader(), split);
  split->addWidget(tracks_);
  split->addWidget(frame_);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);
  // Answers the user's clicks on the M and S boxes of track rows. refreshTracks and
  // updateTrackMarks block the tree's signals while they write, since otherwise their own check
  // marks would come back here as edits.
  connect(tracks_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (item->parent() || (column != 2 && column != 3)) return;
    const auto t = static_cast<std::size_t>(tracks_->indexOfTopLevelItem(item));
    const bool on = item->checkState(column) == Qt::Checked;
    if (column == 2) setTrackMuted(t, on);
    else setTrackSoloed(t, on);
  });
  // The columns from 2 on are left out for a track, so activating its M or S box does not open the
  // properties dialog. A filter's row number among its siblings is its index in the chain, because
  // refreshTracks adds one row for each filter in order.
  connect(tracks_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int column) {
    if (!item->parent()) {
      if (column < 2) editTrackProperties(static_cast<std::size_t>(tracks_->indexOfTopLevelItem(item)));
      return;
    }
    showPage(static_cast<std::size_t>(tracks_->indexOfTopLevelItem(item->parent())),
             static_cast<std::size_t>(item->parent()->indexOfChild(item)));
  });

  statusBar()->setObjectName("StatusBar");
  setStatusText(tr("Ready"));

  buildMenus();
  refreshTracks();

  // Live input plays the selected track; the output is reached under the session's lock, as in playback.
  live_ = std::make_unique<LiveInputControl>(
      nullptr, session_,
      [this](std::size_t track, std::uint32_t message) {
        // No output has been opened yet, so there is nothing to play on and the message is
        // dropped.
        if (!sink_) return;
        int port = 0;
        {
          std::lock_guard<std::recursive_mutex> lock(session_.mutex());
          if (track < session_.trackCount()) port = session_.track(track).port;
        }
        // openOutput opens port 0 before the others, which makes it the fallback for a track whose
        // port did not open.
        if (!sink_->isOpen(port)) port = 0;
        sink_->sendTo(port, message);
      },
      [this] { return openOutput(true); });
  live_->install(menuBar(), statusBar());
  // Selecting a filter's row chooses the track it belongs to. With no current item, live input
  // stays on the track it had.
  connect(tracks_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) live_->setTrack(tracks_->indexOfTopLevelItem(item->parent() ? item->parent() : item));
  });

  // Nothing here starts this timer. Its timeout signal is invoked by name through the event queue,
  // which makes the slot below run on the window's thread.
  auto* waker = new QTimer(this);
  connect(waker, &QTimer::timeout, this, [] {
    if (g_workHeld) return;  // woken again when the hold ends
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(g_workMutex);
      // The list is emptied under the lock, but the work runs after the lock is released. Work
      // that calls postWork would otherwise lock the same mutex twice and hang; what it posts
      // waits for the next wake.
      work.swap(g_work);
    }
    for (auto& f : work) f();
  });
  {
    std::lock_guard lock(g_workMutex);
    g_workWaker = waker;
  }
  // A plug-in's message about a setting it refused waits in the window thread's queue: it is run
  // there and then so that the session takes it as the reason. Work for the window waits meanwhile.
  session_.setRunQueuedMessages([] {
    // Sending the posted calls can also deliver the waker's timeout. Without the hold, queued work
    // such as opening a document could run in the middle of the session's own operation. It is a
    // count, so a nested run does not end the outer hold. The wake swallowed meanwhile is made up
    // for below.
    ++g_workHeld;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    --g_workHeld;
    std::lock_guard lock(g_workMutex);
    if (g_workWaker && !g_work.empty()) QMetaObject::invokeMethod(g_workWaker, "timeout", Qt::QueuedConnection);
  });

  // Filters take their track's properties at their first look at the host (every 2 s): what they
  // save by then is what an opened project holds unchanged.
  settleTimer_ = new QTimer(this);
  // Started by openProject. The 5 seconds leave room for two of the filters' looks, at about 2 and
  // 4 seconds; eventFilter ends the wait sooner if the user does something.
  settleTimer_->setSingleShot(true);
  settleTimer_->setInterval(5000);
  connect(settleTimer_, &QTimer::timeout, this, [this] { session_.settle(); });
  // Installed on the application, not on this window, so that input to a floating filter page is
  // seen as well.
  qApp->installEventFilter(this);

  fieldTimer_ = new QTimer(this);
  connect(fieldTimer_, &QTimer::timeout, this, [this] { updateFields(); });
  fieldTimer_->start(50);
  // Fills the text copies now, so that a filter asking as soon as g_window is set does not get an
  // empty position.
  updateFields();
  // The changed mark follows edits on the filters' pages too, which the host is not told of. Asking
  // reads every filter's setting under the session's lock, which the player takes every period: not
  // while it plays.
  auto* titleTimer = new QTimer(this);
  connect(titleTimer, &QTimer::timeout, this, [this] {
    if (!playing()) updateTitle();
  });
  titleTimer->start(1000);
  updateTitle();
  resize(900, 520);
  tracks_->setFocus();  // the first focus: Space plays, arrows choose a track
  g_window.store(this);
}

// The order matters: the event filter and the children's signals are cut off first, then callers
// on other threads are waited for, and only then do live input, the player and the queued work go.
HostWindow::~HostWindow() {
  qApp->removeEventFilter(this);
  // The child widgets outlive this part of the window: a field that loses the focus as they go
  // (the Bars box's editingFinished) must not call into it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  HostWindow* self = this;
  // Once the pointer is cleared, new calls find no window, and the loop waits until the calls left
  // are this thread's own. If another window has registered itself since, the exchange fails and
  // that window stays registered.
  if (g_window.compare_exchange_strong(self, nullptr))
    while (g_callers.load() > t_callers) std::this_thread::yield();  // calls that found this window
  // Live input goes before the player and the output, because its callbacks use sink_ and look up
  // tracks in the session.
  live_.reset();
  stopPlayback();
  player_.reset();
  {
    std::lock_guard lock(g_workMutex);
    // If a later window has put its own waker here, the queue is that window's and is left alone.
    if (g_workWaker && g_workWaker->parent() == this) {
      g_workWaker = nullptr;
      g_work.clear();
    }
  }
  frame_->closePage();
  // The session can live on after the window, and must not keep a callback installed by it.
  session_.setRunQueuedMessages({});
}

void HostWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&New"), QKeySequence::New, this, [this] { newProject(); });
  file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] {
    QString p = QFileDialog::getOpenFileName(
        this, tr("Open"), {},
        tr("Songs and projects (*.mid *.midi *.mfxp);;MIDI files (*.mid *.midi);;Host projects (*.mfxp)"));
    if (!p.isEmpty()) openFile(p);
  });
  // Gives false if the user cancels the dialog or the save fails. Save below falls back to it
  // while the session has no project path yet, as with a new song or an opened MIDI file.
  auto saveAs = [this] {
    QString p = askProjectPath();
    return !p.isEmpty() && saveProject(p);
  };
  file->addAction(tr("&Save Project"), QKeySequence::Save, this, [this, saveAs] {
    if (session_.projectPath().empty()) saveAs();
    else saveProject(QString::fromStdString(session_.projectPath()));
  });
  file->addAction(tr("Save Project As..."), this, saveAs);
  file->addAction(tr("Render to MIDI File..."), this, [this] {
    QString p = QFileDialog::getSaveFileName(this, tr("Render"), {}, tr("MIDI files (*.mid)"));
    if (!p.isEmpty()) renderTo(p);
  });
  file->addSeparator();
  file->addAction(tr("E&xit"), this, &QWidget::close);

  QMenu* track = menuBar()->addMenu(tr("&Track"));
  track->addAction(tr("New Track"), this, [this] {
    session_.addTrack();
    refreshTracks();
  });
  QMenu* add = track->addMenu(tr("Add Filter"));
  // The menu is filled again each time it opens, so filters installed while the host runs appear
  // in it. A filter with a known problem is listed but cannot be chosen.
  connect(add, &QMenu::aboutToShow, this, [this, add] {
    add->clear();
    for (const InstalledFilter& f : listInstalledFilters()) {
      QAction* a = add->addAction(QString::fromStdString(f.name.empty() ? f.idText : f.name));
      a->setEnabled(f.problem.empty());
      // Copied for the slot, because the list that f refers to is gone by the time the user picks
      // an entry.
      com::CLSID id = f.clsid;
      connect(a, &QAction::triggered, this, [this, id] { addFilter(currentTrack(), id); });
    }
    if (add->isEmpty()) add->addAction(tr("(no filters installed)"))->setEnabled(false);
  });
  track->addAction(tr("Properties..."), this, [this] { editTrackProperties(currentTrack()); });
  track->addSeparator();
  track->addAction(tr("Remove Filter"), this, [this] {
    auto* cur = tracks_->currentItem();
    if (!cur || !cur->parent()) return;
    // The open page may belong to the filter about to be removed, so it is closed first, whichever
    // filter it shows.
    frame_->closePage();
    session_.removeFilter(static_cast<std::size_t>(tracks_->indexOfTopLevelItem(cur->parent())),
                          static_cast<std::size_t>(cur->parent()->indexOfChild(cur)));
    refreshTracks();
  });
  track->addAction(tr("Filter Properties"), this, [this] {
    auto* cur = tracks_->currentItem();
    if (cur && cur->parent())
      showPage(static_cast<std::size_t>(tracks_->indexOfTopLevelItem(cur->parent())),
               static_cast<std::size_t>(cur->parent()->indexOfChild(cur)));
  });

  track->addAction(tr("Key Names..."), this, [this] {
    auto* cur = tracks_->currentItem();
    showKeyNames(*this,
                 cur ? static_cast<std::size_t>(tracks_->indexOfTopLevelItem(cur->parent() ? cur->parent() : cur)) : 0);
  });

  QMenu* tr_ = menuBar()->addMenu(tr("T&ransport"));
  tr_->addAction(tr("Play"), this, [this] { play(); });
  tr_->addAction(tr("Stop"), this, [this] { stopPlayback(); });
  // Space, as in a sequencer: also over a filter's page, floating or not; a text field keeps it.
  QAction* playStop = tr_->addAction(tr("Play/Stop"), this, [this] { togglePlayback(); });
  playStop->setObjectName("PlayStop");
  playStop->setShortcut(Qt::Key_Space);
  playStop->setShortcutContext(Qt::ApplicationShortcut);
  tr_->addSeparator();
  tr_->addAction(tr("Loop..."), this, [this] { editLoop(); });
  loopOn_ = tr_->addAction(tr("Loop On"));
  loopOn_->setObjectName("LoopOn");
  loopOn_->setCheckable(true);
  // The triggered signal comes from the user's choice and not from setChecked, so setLoop and the
  // menu's aboutToShow can set the mark without ending up here.
  connect(loopOn_, &QAction::triggered, this, [this](bool on) {
    LoopRegion l = session_.loop();
    if (on && l.end <= l.start) {  // no region yet: ask for one
      // The click has already set the mark. It is taken back in case the dialog is cancelled; an
      // accepted region goes through setLoop, which sets the mark from the session.
      loopOn_->setChecked(false);
      editLoop(true);
      return;
    }
    l.on = on;
    setLoop(l);
  });
  connect(tr_, &QMenu::aboutToShow, this, [this] { loopOn_->setChecked(session_.loop().on); });
  tr_->addSeparator();
  tr_->addAction(tr("Slice Length..."), this, [this] {
    bool ok = false;
    int ms = QInputDialog::getInt(this, tr("Slice Length"), tr("Milliseconds per processing slice:"),
                                  session_.sliceMs(), 1, 60000, 1, &ok);
    if (ok) {
      // Playback ends when the slice length changes and is not resumed, unlike after a change made
      // through whileStopped.
      stopPlayback();
      session_.setSliceMs(ms);
    }
  });
  QMenu* services = tr_->addMenu(tr("Host Services"));
  // Names the ServiceSet flag an entry switches through a pointer to member, so one slot serves
  // every entry.
  struct ServiceItem {
    const char* text;
    bool ServiceSet::*member;
  };
  const ServiceItem items[] = {{"Tempo Clock", &ServiceSet::tempoClock},
                               {"Meter Service", &ServiceSet::meter},
                               {"Key Service", &ServiceSet::key}};
  for (const ServiceItem& item : items) {
    QAction* a = services->addAction(tr(item.text));
    a->setCheckable(true);
    // Set before the toggled signal is connected. Afterwards, showing a service that is on would
    // count as a change and stop playback.
    a->setChecked(session_.services().*item.member);
    auto member = item.member;
    connect(a, &QAction::toggled, this, [this, member](bool on) {
      stopPlayback();
      // The set is read afresh at each toggle, so the other services keep their present state.
      ServiceSet s = session_.services();
      s.*member = on;
      session_.setServices(s);
    });
  }
}

int HostWindow::commandCount(std::uint32_t command) const {
  auto it = commands_.find(command);
  return it == commands_.end() ? 0 : it->second;
}

// Runs on the window's thread, either directly from sendCommand or through event. Apart from being
// counted, just the refresh command has an effect, and that needs a player, which exists from the
// first successful start of the output in play.
void HostWindow::hostCommand(std::uint32_t command) {
  ++commands_[command];
  if (command == mfx::kHostCommandRefresh && player_) player_->refetch();
}

// While an opened project settles, the first click, key, wheel turn or drop anywhere in the
// application ends the wait. What the filters stored by then counts as the unchanged project, and
// what the user does next counts as an edit. The event itself is passed on as usual.
bool HostWindow::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::Drop:
      if (settleTimer_ && settleTimer_->isActive()) {
        settleTimer_->stop();
        session_.settle();  // before the input reaches anything
      }
      break;
    default: break;
  }
  return QMainWindow::eventFilter(watched, e);
}

bool HostWindow::event(QEvent* e) {
  if (e->type() == HostCommandEvent::eventType()) {
    hostCommand(static_cast<HostCommandEvent*>(e)->command());
    return true;
  }
  return QMainWindow::event(e);
}

QString HostWindow::mbt(const SongMaps& maps, std::int32_t tick) { return mbtOfTicks(maps, tick); }

void HostWindow::updateFields() {
  std::int32_t now = player_ && player_->playing() ? player_->position() : nowTime_.load();
  // Keeps nowTime_ following the player, so that after a stop the position stays where playback
  // was, to within the 50 ms of the field timer, and play starts again from there.
  if (player_ && player_->playing()) nowTime_ = now;
  QString text = mbt(*session_.maps(), now);
  if (transport_->text() != text) transport_->setText(text);
  // What the user is typing stays until Enter or until the field loses the focus.
  const bool typing = position_->hasFocus() && position_->isModified();
  if (!typing && position_->text() != text) position_->setText(text);
  // The copies that positionText and transportText hand to other threads are renewed here, on the
  // window's thread.
  std::lock_guard<std::mutex> lock(textMutex_);
  positionText_ = text.toStdString();
  transportText_ = positionText_;
}

void HostWindow::positionEntered() {
  const QString typed = position_->text();
  const auto tick = ticksOfMbt(*session_.maps(), typed);
  // Cleared before anything calls updateFields, which otherwise takes the text for unfinished
  // typing and leaves it. With 480 ticks per quarter in 4/4, a typed " 5 : 1 : 0 " gives tick 4 *
  // 1920 = 7680, and the field then shows 5:1:0.
  position_->setModified(false);
  // Tests whether there is a value, not whether it is zero: 1:1:0 is tick 0 and is accepted, while
  // 0:1:0 and an empty field give none. After a refusal the field shows the present position
  // again.
  if (!tick) {
    setStatusText(tr("\"%1\" is not a position: type bar:beat:tick, for example 5:1:0.").arg(typed));
    updateFields();
    return;
  }
  locate(*tick);
  tracks_->setFocus();  // Space plays from there
}

void HostWindow::updateTitle() {
  QString name;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    if (!session_.projectPath().empty())
      name = QFileInfo(QString::fromStdString(session_.projectPath())).completeBaseName();
    else if (!session_.songPath().empty()) name = QFileInfo(QString::fromStdString(session_.songPath())).fileName();
  }
  if (name.isEmpty()) name = tr("Untitled");
  // Qt replaces [*] with its changed mark while the window is modified, and warns if
  // setWindowModified is called on a title without it, so the title is set first. A project named
  // Campfire.mfxp shows as Campfire, while a song keeps its extension, as in song.mid.
  const QString title = name + "[*] - mfxhost";
  if (windowTitle() != title) setWindowTitle(title);
  setWindowModified(session_.modified());
}

std::string HostWindow::positionText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return positionText_;
}

std::string HostWindow::transportText() const {
  std::lock_guard<std::mutex> lock(textMutex_);
  return transportText_;
}

std::int32_t HostWindow::nowTime() const { return nowTime_.load(); }

// Negative ticks become 0. Callers that move the position stop the player first: while it runs,
// updateFields would put the player's own position back over this value.
void HostWindow::setNowTime(std::int32_t tick) {
  nowTime_ = std::max(tick, 0);
  updateFields();
}

void HostWindow::setStatusText(const QString& text) { statusBar()->showMessage(text); }

QString HostWindow::statusText() const { return statusBar()->currentMessage(); }

// Builds the list again from the session. Top-level row i is track i and its child k is filter k
// of the chain, which the menu and tree slots rely on. Clearing the list drops the selection, so
// currentTrack gives 0 until a row is current again.
void HostWindow::refreshTracks() {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  QSignalBlocker block(tracks_);
  tracks_->clear();
  for (std::size_t i = 0; i < session_.trackCount(); ++i) {
    SessionTrack& t = session_.track(i);
    // Channels are stored from 0 and shown from 1: channel 0 reads 1 and channel 9 reads 10, while
    // a negative channel, meaning none is set, reads as a dash.
    auto* item = new QTreeWidgetItem(
        tracks_, {QString::fromStdString(t.name), t.channel < 0 ? QString("-") : QString::number(t.channel + 1)});
    for (const auto& f : t.chain.filters()) {
      auto* fi = new QTreeWidgetItem(item, {QString::fromStdString(f.name)});
      if (!f.usable()) {
        // Left out of playback: greyed, with the reason.
        fi->setText(1, tr("not connected"));
        fi->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        fi->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
        fi->setToolTip(
            0, QString::fromStdString("\"" + f.name + "\" " + f.connectProblem + "; the track plays without it."));
      } else if (f.unloaded) {
        fi->setText(1, tr("setting not loaded"));
        fi->setToolTip(0, QString::fromStdString("Its saved setting was not loaded: " + f.unloaded->reason +
                                                 " It plays with its defaults; saving keeps the setting "
                                                 "until you change this filter's setting."));
      }
      fi->setToolTip(1, fi->toolTip(0));
    }
    item->setExpanded(true);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setToolTip(0, tr("Double-click for the track's properties"));
  }
  updateTrackMarks();
  // A filter's mark ("setting not loaded") widens its column, and the list keeps every column in view.
  tracks_->resizeColumnToContents(1);
  const int last = tracks_->columnCount() - 1;  // stretched to the list's width: its own width counts
  int columns = tracks_->header()->sectionSizeHint(last);
  for (int c = 0; c < last; ++c) columns += tracks_->columnWidth(c);
  // The last column counts with its size hint, since its stretched width would tie the minimum to
  // the list's present width and keep the user from narrowing it. With columns of 170, 90 and 32,
  // a hint of 30, a frame of 1 and a scroll bar of 14, the minimum is 322 + 2 + 14 = 338; below
  // 300 the floor applies.
  tracks_->setMinimumWidth(
      std::max(300, columns + 2 * tracks_->frameWidth() + tracks_->verticalScrollBar()->sizeHint().width()));
  updateBars();
  updateTitle();
}

// Updates the track rows in place, so the selection and the filter rows stay. All tracks are gone
// through even if one was changed, because soloing a track silences others and greys their names.
// refreshTracks calls this with the session's lock already held, which works because the mutex is
// recursive.
void HostWindow::updateTrackMarks() {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  QSignalBlocker block(tracks_);
  for (int i = 0; i < tracks_->topLevelItemCount() && std::size_t(i) < session_.trackCount(); ++i) {
    QTreeWidgetItem* item = tracks_->topLevelItem(i);
    const SessionTrack& t = session_.track(std::size_t(i));
    item->setCheckState(2, t.muted ? Qt::Checked : Qt::Unchecked);
    item->setCheckState(3, t.soloed ? Qt::Checked : Qt::Unchecked);
    item->setText(0, QString::fromStdString(t.name));
    item->setText(1, t.channel < 0 ? QString("-") : QString::number(t.channel + 1));
    const bool heard = session_.audible(std::size_t(i));
    item->setForeground(0, palette().brush(heard ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  }
}

std::size_t HostWindow::currentTrack() const {
  auto* cur = tracks_->currentItem();
  if (!cur) return 0;
  return static_cast<std::size_t>(tracks_->indexOfTopLevelItem(cur->parent() ? cur->parent() : cur));
}

// Runs a change that must not meet a running player, then takes playback up again where it was.
// The position is read from the player before the stop, since nowTime_ can lag behind it by one
// period of the field timer. If nothing was playing, the change runs and the position stays.
void HostWindow::whileStopped(const std::function<void()>& change) {
  const bool was = playing();
  const std::int32_t at = was ? player_->position() : nowTime_.load();
  stopPlayback();
  change();
  if (was) {
    setNowTime(at);
    play();
  }
}

bool HostWindow::editTrackProperties(std::size_t track) {
  if (track >= session_.trackCount()) return false;
  QStringList ports;
  mm::refreshMidiOutDevices();  // ports that came up since (a JACK server started later)
  for (const auto& n : mm::midiOutDeviceNames()) ports << QString::fromStdString(n);
  TrackPropertiesDialog dialog(session_.properties(track), ports, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  setTrackProperties(track, dialog.properties());
  return true;
}

void HostWindow::setTrackProperties(std::size_t track, const TrackProperties& p) {
  if (session_.properties(track) == p) return;
  // The old properties with the new mute and solo put in: if the result equals the new ones,
  // nothing else differs. Turning mute on alone takes this way, whereas a new port or channel as
  // well goes through whileStopped.
  TrackProperties before = session_.properties(track);
  before.muted = p.muted;
  before.soloed = p.soloed;
  if (before == p) {  // mute and solo alone: heard at once, playback goes on
    setTrackMuted(track, p.muted);
    setTrackSoloed(track, p.soloed);
    return;
  }
  whileStopped([&] { session_.setProperties(track, p); });
  updateTrackMarks();
}

void HostWindow::setTrackMuted(std::size_t track, bool on) {
  session_.setMuted(track, on);
  updateTrackMarks();
}

void HostWindow::setTrackSoloed(std::size_t track, bool on) {
  session_.setSoloed(track, on);
  updateTrackMarks();
}

// With switchOn set, the dialog offers the region as already on, which is what Loop On needs when
// there is no region yet. Returns false, with the loop unchanged, if the dialog is cancelled or
// gives no region.
bool HostWindow::editLoop(bool switchOn) {
  LoopRegion offered = session_.loop();
  offered.on = offered.on || switchOn;
  LoopDialog dialog(offered, session_.maps(), this);
  if (dialog.exec() != QDialog::Accepted || !dialog.region()) return false;
  setLoop(*dialog.region());
  return true;
}

void HostWindow::setLoop(const LoopRegion& loop) {
  // An unchanged region must not interrupt playback, which whileStopped would do.
  if (session_.loop() == loop) return;
  whileStopped([&] { session_.setLoop(loop); });
  loopOn_->setChecked(session_.loop().on);
}

// The length for the Bars box, where 0 stands for a song without one. The longer of the set length
// and the tracks' own counts: 4 bars set with tracks of 7 show 7, and 20 set with the same tracks
// show 20.
int HostWindow::songBarsShown() const {
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  if (!session_.hasLength()) return 0;
  return static_cast<int>(std::max(session_.songBars(), session_.tracksBars()));
}

void HostWindow::updateBars() {
  QSignalBlocker block(bars_);
  bars_->setValue(songBarsShown());
}

void HostWindow::setSongBars(int bars) {
  if (bars < 0) return;
  // Only a change of the shown length is the user's: the value the tracks give stays implicit.
  if (bars == songBarsShown()) return;
  // A length shorter than the tracks is passed on, but the box then returns to theirs: 3 typed
  // over tracks of 7 bars shows 7 again. Negative values were refused above, before the cast could
  // turn them into huge ones.
  session_.setSongBars(static_cast<std::uint32_t>(bars));
  updateBars();
  updateTitle();
}

bool HostWindow::showPage(std::size_t track, std::size_t index) {
  mfx::IMfxEventFilter* f = nullptr;
  // The filter and its name are taken out under the lock, and the page is built after the lock is
  // released, because page code may take long and the player needs the lock every period.
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    if (track >= session_.trackCount() || index >= session_.track(track).chain.filters().size()) return false;
    const ChainFilter& cf = session_.track(track).chain.filters()[index];
    if (!cf.usable()) {
      ui::error(kTitle, "\"" + cf.name + "\" " + cf.connectProblem + "; its page cannot be shown.");
      return false;
    }
    f = cf.filter.get();
    name = cf.name;
  }
  std::string error;
  bool shown = false;
  // A page may fill in its layout when shown: that is no change of the user's.
  session_.keepUnchanged(f, [&] { shown = frame_->showFilter(f, QString::fromStdString(name), error); });
  if (!shown) {
    ui::error(kTitle, error);
    return false;
  }
  return true;
}

// Returns true also for a filter that was added but could not connect: it stays in the chain,
// greyed in the list, and the user gets a warning. False means that the session took nothing.
bool HostWindow::addFilter(std::size_t track, const com::CLSID& clsid) {
  std::string error;
  if (!session_.addFilter(track, clsid, error)) {
    ui::error(kTitle, error);
    return false;
  }
  refreshTracks();
  // The text is put together under the lock and shown after it, so that the box does not hold up
  // the player. The new filter is the last of its chain.
  std::string problem;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    const ChainFilter& f = session_.track(track).chain.filters().back();
    if (!f.usable()) problem = "\"" + f.name + "\" " + f.connectProblem + "; the track plays without it.";
  }
  if (!problem.empty()) ui::warning(kTitle, problem);
  return true;
}

// Returns an empty path if the user cancels or does not want an existing file replaced. Callers
// take that as not saved.
QString HostWindow::askProjectPath() {
  QFileDialog dialog(this, tr("Save Project"), {}, tr("Host projects (*.mfxp)"));
  dialog.setObjectName("SaveProjectDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("mfxp");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  QString path = dialog.selectedFiles().first();
  if (!path.endsWith(".mfxp", Qt::CaseInsensitive)) {
    // A dialog that kept the name as typed: the extension the Open dialog looks for, and the
    // question the dialog would have asked for that name.
    path += ".mfxp";
    if (QFileInfo::exists(path) && ui::question(kTitle, "\"" + QFileInfo(path).fileName().toStdString() +
                                                            "\" already exists. Replace it?") != ui::Answer::Yes)
      return {};
  }
  return path;
}

// True means that the caller may go on and drop the present project. Choosing to save gives true
// only if the file was really written: a cancelled path dialog or a failed save gives false, so
// the changes are not lost.
bool HostWindow::maybeSave() {
  if (!session_.modified()) return true;
  switch (ui::question(kTitle, "The project has changed. Save the changes?", ui::Buttons::SaveDiscardCancel)) {
    case ui::Answer::Yes: {
      QString path = QString::fromStdString(session_.projectPath());
      if (path.isEmpty()) path = askProjectPath();
      return !path.isEmpty() && saveProject(path);
    }
    case ui::Answer::No: return true;
    default: return false;
  }
}

bool HostWindow::saveProject(const QString& path) {
  std::string error;
  // Handed to the session, which calls it with a filter whose saved setting was not loaded. Tracks
  // count from 0 there and from 1 in the question. Any answer other than Yes counts as no.
  auto replace = [](const std::string& name, std::size_t track) {
    return ui::question(kTitle, "\"" + name + "\" on track " + std::to_string(track + 1) +
                                    ": Replace the setting that could not be loaded?") == ui::Answer::Yes;
  };
  if (!session_.saveProject(path.toStdString(), error, replace)) {
    ui::error(kTitle, error);
    return false;
  }
  // Saving can change a filter's mark and gives the project its name, and the rebuild brings both
  // the list and the title up to date.
  refreshTracks();
  setStatusText(tr("Saved the project to %1").arg(path));
  return true;
}

bool HostWindow::renderTo(const QString& path) {
  if (!session_.hasLength()) {
    bool ok = false;
    const int bars = QInputDialog::getInt(this, tr("Render"),
                                          tr("The song holds no events, so it has no length of its own.\n"
                                             "How many bars does the render last?"),
                                          8, 1, static_cast<int>(kMaxSongBars), 1, &ok);
    // Cancel leaves before playback is stopped and before any file is written.
    if (!ok) return false;
    // The length becomes the song's own, so the Bars box shows it and the next render does not
    // ask. With 4 bars of 4/4 at 480 ticks per quarter, the rendered track ends at tick 4 * 1920 =
    // 7680.
    setSongBars(bars);
  }
  const bool was = playing();
  const std::int32_t at = was ? player_->position() : nowTime_.load();
  stopPlayback();
  std::string error;
  Session::RenderSummary summary;
  const bool ok = session_.renderTo(path.toStdString(), error, &summary);
  if (!ok) ui::error(kTitle, error);
  else
    setStatusText(tr("Rendered %1 %2, %3 events, to %4")
                      .arg(summary.tracks)
                      .arg(summary.tracks == 1 ? tr("track") : tr("tracks"))
                      .arg(summary.events)
                      .arg(path));
  // Playback resumes after a failed render too, from the position it had before.
  if (was) {
    setNowTime(at);
    play();
  }
  return ok;
}

bool HostWindow::newProject() {
  // Opening a song or a project keeps the same order: ask while everything can still be called
  // off, stop the player, close the page while its filter still exists, then replace the song.
  if (!maybeSave()) return false;
  stopPlayback();
  frame_->closePage();
  session_.newSong();
  setNowTime(0);
  refreshTracks();
  return true;
}

bool HostWindow::openMidiFile(const QString& path) {
  if (!maybeSave()) return false;
  stopPlayback();
  frame_->closePage();
  std::string error;
  // On failure the position and the list stay as they were, though playback has stopped and the
  // page is closed.
  if (!session_.openSong(path.toStdString(), error)) {
    ui::error(kTitle, error);
    return false;
  }
  setNowTime(0);
  refreshTracks();
  return true;
}

bool HostWindow::openProject(const QString& path) {
  if (!maybeSave()) return false;
  stopPlayback();
  frame_->closePage();
  std::string error;
  std::vector<std::string> problems;
  const bool ok = session_.loadProject(path.toStdString(), error, &problems);
  if (ok) {
    // The filters now have until the settle timer ends to take over their tracks' properties
    // without the project counting as changed.
    session_.beginSettling();
    settleTimer_->start();
  }
  if (!ok) ui::error(kTitle, error);
  for (const auto& pr : problems) ui::warning(kTitle, pr);
  // Done after a failed load as well, so that the window shows whatever the session holds then.
  // Problems are reported one by one, even if the project as a whole was loaded.
  setNowTime(0);
  refreshTracks();
  return ok;
}

// A project is known by its extension or by its content, so one saved without an extension still
// opens as a project. Everything else is tried as a MIDI file, and openMidiFile reports what
// cannot be read.
bool HostWindow::openFile(const QString& path) {
  if (path.endsWith(".mfxp", Qt::CaseInsensitive) || isProjectFile(path.toStdString())) return openProject(path);
  return openMidiFile(path);
}

bool HostWindow::openDocument(const QString& path) {
  QString name = QFileInfo(path).fileName();
  if (path.endsWith(".mfxp", Qt::CaseInsensitive)) {
    if (ui::question(kTitle, "Replace the current song with \"" + name.toStdString() + "\"?") != ui::Answer::Yes)
      return false;
    return openProject(path);
  }
  // The file is read before the user is asked, so nobody is asked to replace a song with something
  // that cannot be opened. Here the extension alone marks a project, unlike in openFile.
  // openMidiFile then reads the file again and asks about unsaved changes.
  SmfFile smf;
  std::string error;
  if (!readSmfFile(path.toStdString(), smf, error)) {
    ui::error(kTitle, "\"" + name.toStdString() + "\" cannot be opened as a song: only Standard MIDI Files are (" +
                          error + ").");
    return false;
  }
  if (ui::question(kTitle, "Replace the current song with \"" + name.toStdString() + "\"?") != ui::Answer::Yes)
    return false;
  return openMidiFile(path);
}

// The player is stopped before the move and started anew from nowTime_, as a value set while it
// runs would be overwritten. A negative tick goes to the start of the song.
void HostWindow::locate(std::int32_t tick) {
  bool was = playing();
  stopPlayback();
  setNowTime(tick);
  if (was) play();
}

bool HostWindow::sendShortMessage(std::uint32_t message, int port) {
  // Quiet, because this also plays messages that filters send: a failure becomes a status line and
  // not a box for each message.
  if (!openOutput(true)) return false;
  std::string ignored;
  if (!sink_->isOpen(port)) sink_->open(port, ignored);  // else it plays on port 0
  sink_->sendTo(port, message);
  ++sentMessages_;
  return true;
}

void HostWindow::sendFilterMessage(const mfx::IMfxEventFilter* filter, std::uint32_t message) {
  // The filter is only compared: one taken off its track meanwhile sends nothing.
  const int port = session_.portOf(filter);
  if (port < 0) return;
  sendShortMessage(message, port);
}

// Can be called from any thread. The wake is queued under the same lock under which the destructor
// clears the waker, so the timer cannot be deleted in between. Several posts may be done by one
// wake, and the later wakes then find the list empty.
void HostWindow::postWork(std::function<void()> f) {
  std::lock_guard lock(g_workMutex);
  if (!g_workWaker) return;  // no window: the work goes
  g_work.push_back(std::move(f));
  QMetaObject::invokeMethod(g_workWaker, "timeout", Qt::QueuedConnection);
}

bool HostWindow::isMidiPath(const QString& path) {
  return path.endsWith(".mid", Qt::CaseInsensitive) || path.endsWith(".midi", Qt::CaseInsensitive);
}

bool HostWindow::dropMidiFile(const QString& path) {
  std::string error;
  if (!session_.appendSong(path.toStdString(), error)) {
    ui::error(kTitle, error);
    return false;
  }
  dropped_.push_back(path);
  refreshTracks();
  return true;
}

// One local MIDI file among the dragged items is enough to accept the drag. dropEvent then takes
// just the MIDI files: of a.mid and notes.txt, a.mid alone is added. A file that fails does not
// keep the next from being tried.
void HostWindow::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls())
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile() && isMidiPath(u.toLocalFile())) {
        e->acceptProposedAction();
        return;
      }
}

void HostWindow::dropEvent(QDropEvent* e) {
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile() && isMidiPath(u.toLocalFile())) dropMidiFile(u.toLocalFile());
  e->acceptProposedAction();
}

// Fails only if port 0 cannot be opened; trouble with another port is a status line and playback
// can go on. It can be called again at any time, since ports already open are skipped and those of
// new tracks are added.
bool HostWindow::openOutput(bool quiet) {
  if (!sink_) sink_ = std::make_unique<PortSink>();
  std::string error;
  // Port 0 (the built-in synthesizer) takes what a port that cannot be opened would play.
  if (!sink_->open(0, error)) {
    if (quiet) setStatusText(QString::fromStdString("The MIDI output cannot be opened: " + error));
    else ui::error(kTitle, "The MIDI output cannot be opened: " + error);
    return false;
  }
  // The port numbers are copied under the lock and opened after it, so that a slow device does not
  // hold up others who need the session.
  std::vector<int> ports;
  {
    std::lock_guard<std::recursive_mutex> lock(session_.mutex());
    for (std::size_t i = 0; i < session_.trackCount(); ++i) ports.push_back(session_.track(i).port);
  }
  for (int port : ports) {
    if (sink_->isOpen(port) || sink_->open(port, error)) continue;
    setStatusText(QString::fromStdString("Output port " + std::to_string(port) + " cannot be opened (" + error +
                                         "); its tracks play on port 0."));
  }
  return true;
}

void HostWindow::findAbsentPorts() {
  // A port the project names that is not here: its tracks play on the built-in synthesizer.
  const std::vector<std::string> absent = session_.findAbsentPorts();
  if (absent.empty()) return;
  std::string names;
  // One missing port A gives "A" is not present; its tracks, and two give "A", "B" are not
  // present; their tracks.
  for (const auto& n : absent) names += (names.empty() ? "\"" : ", \"") + n + "\"";
  setStatusText(QString::fromStdString("Output port " + names + (absent.size() == 1 ? " is" : " are") +
                                       " not present; " + (absent.size() == 1 ? "its" : "their") +
                                       " tracks play on the built-in synthesizer."));
}

// Sends one live message through the track's filters and plays what comes out. The status is in
// the lowest byte, with the two data bytes above it: 0x643C90 is status 0x90, data 0x3C (60) and
// 0x64 (100). Data bytes are cut to 7 bits. Returns false if no output can be opened.
bool HostWindow::liveInput(std::size_t track, std::uint32_t message) {
  if (!openOutput()) return false;
  DataQueue in, out;
  mfx::MfxInputRecord r;
  r.setStatus(std::uint8_t(message));
  r.setData1(std::uint8_t(message >> 8) & 0x7F);
  r.setData2(std::uint8_t(message >> 16) & 0x7F);
  in.records().push_back(r);
  std::lock_guard<std::recursive_mutex> lock(session_.mutex());
  session_.processMidiInput(track, in, out);
  // Channel messages, 0x80 to 0xEF, are packed back into the same layout and sent; output records
  // with any other status are left out.
  for (const auto& rec : out.records())
    if (rec.status() >= 0x80 && rec.status() < 0xF0)
      sink_->send(std::uint32_t(rec.status()) | (std::uint32_t(rec.data1()) << 8) | (std::uint32_t(rec.data2()) << 16));
  return true;
}

bool HostWindow::play() {
  if (player_ && player_->playing()) return true;
  findAbsentPorts();                // lists the system's ports: on play only, before they are opened
  if (!openOutput()) return false;  // opens the ports of tracks made since as well
  if (!timer_) timer_ = std::make_unique<mm::ThreadTimer>();
  // The player keeps working with this sink and timer on later starts. Both are made once and not
  // replaced while the window lives, which must stay so.
  if (!player_) player_ = std::make_unique<RealtimePlayer>(session_, *sink_, *timer_);
  if (!player_->play(nowTime_.load())) return false;
  if (!session_.hasLength())
    setStatusText(tr("The song holds no events: it plays until Stop (set Bars to give it a length)."));
  return true;
}

void HostWindow::togglePlayback() {
  if (playing()) stopPlayback();
  else play();
}

// Does nothing before the first playback, so callers need not check. nowTime_ is not changed here
// and keeps the position updateFields stored last.
void HostWindow::stopPlayback() {
  if (player_) player_->stop();
}

bool HostWindow::playing() const { return player_ && player_->playing(); }

void HostWindow::closeEvent(QCloseEvent* e) {
  // Asked before anything is stopped: if the user cancels, the window stays open and playback goes
  // on.
  if (!maybeSave()) {
    e->ignore();
    return;
  }
  stopPlayback();
  frame_->closePage();
  QMainWindow::closeEvent(e);
}

}  // namespace zk::mfxhost

// Exported with C linkage and default visibility, so that a plug-in in the same process can look
// it up by its plain name. The answer is null while no host window exists, so it has to be
// checked.
extern "C" __attribute__((visibility("default"))) zk::mfx::IHostIntegration* ZkMfxHostIntegration() {
  return zk::mfxhost::hostIntegration();
}
