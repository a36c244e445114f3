/*
 * Builds the main window of a program that scans a picture into MIDI tracks and plays the result.
 * The controls and doc_ mirror each other: edits reach the document through syncTrack() and
 * syncControls(), and document changes come back through an observer to showDocument(), while
 * reading_ and showing_ stop the two directions from looping. A scan button fills tracks_ from the
 * picture, builds a composition into a temporary file and loads that file into playback_. Settings
 * are read in the constructor and written in closeEvent(), which first asks about unsaved work.
 */
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "appdir.h"
#include "contexthelp.h"
#include "imagewindow.h"
#include "inifile.h"
#include "smallforms.h"
#include "zk/midi/pos_display.h"
#include "zk/midi/time_display.h"
#include "zk/pictomusic/builder.h"
#include "zk/pictomusic/image_io.h"
#include "zk/pictomusic/scan.h"
#include "zk/files.h"
#include "zk/patchlist/patchlist.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;

namespace zk::app {

namespace {

// The position of a name is the key number: ScaleChange() and collectSettings() pass on the index
// of the Key list, not its text.
const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* kResetHint = "Set All Tracks Like Track 1 for this column";
constexpr int kRowHeight = 24;
constexpr std::size_t kMaxBankLines = 4096;

std::string toStd(const QString& s) { return s.toStdString(); }
// The clamp matches the 0 to 8 range of the Tie boxes. The text comes as a string_view, which need
// not end in a null, so its length is passed along.
QString tieHint(int mode) {
  const std::string_view t = zk::pic::TieModeText(std::clamp(mode, 0, 8));
  return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}
QString q(const std::string& s) { return QString::fromStdString(s); }

// The lines of a patch list; false when it cannot be read.
bool readLines(const fs::path& path, std::vector<std::string>& out) {
  // Any failure becomes false and leaves out unassigned, so LoadPercussionBank() can try a second
  // file with the same vector.
  try {
    out = zk::patchlist::readPatchListFile(path);
  } catch (const std::exception&) { return false; }
  // An overlong list is cut, not refused. The limit also bounds how many items a patch box
  // receives, since up to 16 rows show such a list.
  if (out.size() > kMaxBankLines) out.resize(kMaxBankLines);
  return true;
}

QSpinBox* spin(QWidget* parent, const QString& name, int lo, int hi, int value, int width = 52) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  // The range must be set before the value. A new QSpinBox spans 0 to 99, so a tempo of 120 set
  // first would be cut to 99.
  s->setRange(lo, hi);
  s->setValue(value);
  s->setFixedWidth(width);
  s->setFixedHeight(kRowHeight - 2);
  return s;
}

QComboBox* combo(QWidget* parent, const QString& name, const QStringList& items, int width) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  c->setFixedWidth(width);
  c->setFixedHeight(kRowHeight - 2);
  return c;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& text, int width) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setFixedWidth(width);
  e->setFixedHeight(kRowHeight - 2);
  return e;
}

// A map edit that drops the keys its map does not take.
class MapKeyFilter : public QObject {
 public:
  MapKeyFilter(QObject* parent, MapKind kind, std::function<void()> changed)
      : QObject(parent), kind_(kind), changed_(std::move(changed)) {}

 protected:
  // Returning true swallows the key press before the edit sees it. An accepted key reports a
  // change and then goes on to the edit, so changed_ runs before the text is different.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const QString t = k->text();
      // Keys without printable text, such as the arrows or Enter, are passed on unchecked.
      // Backspace carries a control character, so it lands in the second branch and still counts
      // as a change.
      if (!t.isEmpty() && t[0].isPrint()) {
        if (!mapAcceptsChar(kind_, t[0])) return true;
        if (changed_) changed_();
      } else if (k->key() == Qt::Key_Backspace && changed_) {
        changed_();
      }
    }
    return QObject::eventFilter(o, e);
  }

 private:
  MapKind kind_;
  std::function<void()> changed_;
};

}  // namespace

bool mapAcceptsChar(MapKind kind, QChar c) {
  if (c == QChar(8)) return true;
  // isDigit() also accepts digits of other scripts, so the code is limited to ASCII. An
  // Arabic-Indic digit is refused this way.
  if (c.isDigit() && c.unicode() < 128) return true;
  switch (kind) {
    case MapKind::Expression: return c == '*';
    case MapKind::Duration: return false;
    // Rhythm maps take note letters in either case besides digits and the star; duration maps take
    // digits alone.
    case MapKind::Rhythm: return c == '*' || QString("whqestWHQES").contains(c);
  }
  return false;
}

QString noteName(int v) { return QString::fromStdString(zk::patchlist::noteName(std::clamp(v, 0, 127))); }

void bankLineRange(const std::string& line, int& low, int& high) {
  // The full range is set first, so each early return below leaves 0 to 127. A line without both a
  // colon and an equals sign is treated as having no range of its own.
  low = 0;
  high = 127;
  if (line.find(':') == std::string::npos || line.find('=') == std::string::npos) return;
  const zk::patchlist::BankLine parts = zk::patchlist::splitBankLine(line);
  int l = 0, h = 0;
  if (!IniFile::parseInteger(parts.low, l) || !IniFile::parseInteger(parts.high, h)) return;
  if (l < 0 || l > 127 || h < 0 || h > 127) return;
  // Both limits are assigned together after both have passed. A line with a good low number and a
  // bad high one keeps the full range instead of half of a new one.
  low = l;
  high = h;
}

// ---------------------------------------------------------------- construction

MainWindow::MainWindow(Options options) : QMainWindow(nullptr) {
  setObjectName("frmMain");
  setWindowTitle("Tonalith");
  std::string seedProblem;
  // The folder comes first because the scales, the settings and the banks are all looked up below
  // it. A problem found on the way is shown as a warning and construction goes on.
  appDir_ = resolveAppDir(options.appDir, &seedProblem);
  if (!seedProblem.empty()) zk::ui::warning("Tonalith", seedProblem);
  choosers_ = std::move(options.choosers);
  choosers_.orElse(FileChoosers::dialogs());
  // A caller can hand in its own player; otherwise the default one is made. The rest of the window
  // talks to playback_ without knowing which it got.
  playback_ = options.playback ? std::move(options.playback) : makeDefaultPlayback();

  // 1. help requests go to the context-help handler
  ContextHelp::install();
  progress_ = new ProgressForm(this);

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(4, 2, 4, 0);
  v->setSpacing(2);
  buildTopPanel(central, v);
  Pages = new QTabWidget(central);
  Pages->setObjectName("Pages");
  v->addWidget(Pages, 1);
  setCentralWidget(central);
  buildPages();
  buildMenu();
  statusScan_ = new QLabel(this);
  statusLength_ = new QLabel(this);
  statusLength_->setObjectName("StatusLength");
  statusLength_->setFixedWidth(60);
  statusLength_->setAlignment(Qt::AlignCenter);
  statusBar()->addWidget(statusScan_, 1);
  statusBar()->addPermanentWidget(statusLength_);
  // Needs the rows from buildPages() and the actions from buildMenu(). It also copies the starting
  // values into the document, and doing so before the observer below is added means nothing is
  // shown back yet.
  connectRows();
  // The controls that show document state follow it.
  doc_.observe([this](Document::Change c) {
    // The list of banks, the recent menu and the scale list have no refill calls elsewhere in the
    // window: code that changes the document relies on these lines to update them.
    if (c == Document::Change::Banks) refreshBanksList();
    if (c == Document::Change::Recent) refillRecentMenu();
    if (c == Document::Change::Scales) showScales();
    // reading_ is set while controls are copied into the document and showing_ while the document
    // is copied into controls. Without the two tests an edit would trigger a redraw, which would
    // trigger another copy.
    if ((c == Document::Change::Tracks || c == Document::Change::Controls) && !reading_ && !showing_) showDocument();
  });

  // 3. the scales file
  doc_.setScales(readScalesFile(appDir_ / "scales.qvx"));
  // The observer has filled the Scale list by now, through showScales(). With no scales loaded the
  // index is -1, which ScaleChange() and collectSettings() treat as all twelve notes.
  Key->setCurrentIndex(0);
  Scale->setCurrentIndex(doc_.scales().empty() ? -1 : 0);

  // 4. the program settings
  resize(797, 407);
  // Must run before the device is set and the image window is placed, since midiDevice_ and
  // imagePos_ are read here.
  readProgramSettings();

  // 5. the default bank
  if (LoadBankFile(appDir_ / "Banks" / "Default.bank")) FillPatchList(1, 0);
  // The other rows copy the first row's items. If the default bank could not be loaded, row 1 is
  // empty and so are they.
  for (int n = 2; n <= 16; ++n) {
    QComboBox* p = row(n).patch;
    p->clear();
    for (int i = 0; i < row(1).patch->count(); ++i) p->addItem(row(1).patch->itemText(i));
  }
  for (auto& r : rows_) {
    // The guards leave an existing choice alone and cover rows that have items but no selection.
    // Placement has no guard and starts at index 1, "4 MIDI Ticks".
    if (r.patch->currentIndex() < 0 && r.patch->count() > 0) r.patch->setCurrentIndex(0);
    if (r.pitch->currentIndex() < 0) r.pitch->setCurrentIndex(0);
    r.placement->setCurrentIndex(1);
  }
  // These are list positions, not numbers: index 3 of the beats is "4" and index 2 of the values
  // is "4", so the window starts in 4/4.
  TimeBeats->setCurrentIndex(3);
  TimeValue->setCurrentIndex(2);

  // 6. flags and the player's device
  doc_.setActiveTrackCount(0);
  // Row 1 is already ticked although the active count was just set to zero; showEvent() counts the
  // ticked rows when the window first appears. The saved flags are reset because filling the
  // controls may have marked the document as edited.
  doc_.setProjectSaved(true);
  doc_.setSettingsSaved(true);
  doc_.setAskFontDir(true);
  doc_.setImageEffect(0);
  try {
    playback_->setDevice(midiDevice_);
  } catch (const std::exception& e) { reportDeviceError(e.what()); }
  // The stop handler is queued, so it runs from the event loop and not inside the player's
  // callback. Because this is the context object, Qt drops a queued call if the window is gone by
  // then. The play and fast forward handlers run directly.
  playback_->onStop = [this] {
    QMetaObject::invokeMethod(
        this, [this] { OnPlayerStop(); }, Qt::QueuedConnection);
  };
  playback_->onPlay = [this] { OnPlayerPlay(); };
  playback_->onFastForward = [this] { OnPlayerFastForward(); };

  // 7. the percussion bank
  LoadPercussionBank();
  // 8. an empty composition file
  createBankcache();

  // The image window is made late, so handlers that can run earlier, such as the one for the
  // phrase length, test image_ for null.
  image_ = new ImageWindow(this);
  image_->move(imagePos_);
  // The callbacks ask doc_ at the moment they are called, so the image window needs no copy of the
  // file name, effect or preset size that could go stale.
  image_->imageFile = [this] { return fs::path(doc_.imageFile()); };
  image_->edited = [this] { doc_.pictureEdited(); };
  image_->effectChanged = [this](int v) { doc_.setImageEffect(v); };
  image_->imageEffect = [this] { return doc_.imageEffect(); };
  image_->presetSize = [this] { return std::pair<int, int>{doc_.presetWidth(), doc_.presetHeight()}; };
  // The displays are refreshed every 100 ms, ten times a second. The timer is not started here:
  // OnPlayerPlay() and OnPlayerFastForward() do that.
  UpdateTimer.setInterval(100);
  connect(&UpdateTimer, &QTimer::timeout, this, &MainWindow::RefreshPositionDisplays);
  doc_.setProjectSaved(true);
  doc_.setSettingsSaved(true);
}

void MainWindow::partsAdded() {
  // The parts may have touched the controls while they were added: nothing is unsaved yet.
  doc_.setProjectSaved(true);
  doc_.setSettingsSaved(true);
}

MainWindow::~MainWindow() {
  // The player's callbacks capture this. They are cleared before the members go, so a stop during
  // teardown cannot call into a half-destroyed window.
  UpdateTimer.stop();
  if (playback_) {
    playback_->onStop = nullptr;
    playback_->onPlay = nullptr;
    playback_->onFastForward = nullptr;
  }
  // The image window's callbacks use doc_, a member that is destroyed before the base class
  // deletes the children. Deleting the window here keeps them from outliving the document.
  delete image_.data();
  // The controls outlive the document (children go with the base class): none of their last
  // signals may reach it.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  // A window that was never closed leaves no working composition behind either.
  std::error_code ec;
  // After a normal close the file is already gone. The error_code overload makes that, or any
  // other failure to remove it, pass without an exception from the destructor.
  if (!bankcache_.empty()) fs::remove(bankcache_, ec);
}

// If no temporary name could be made, the error is shown and bankcache_ stays empty. That is why
// the code that removes the file tests for an empty path first.
void MainWindow::createBankcache() {
  try {
    // Per window, in the private temporary folder: running programs never share it.
    bankcache_ = zk::makePrivateTempFile("tonalith-bankcache-", ".mid");
    FileResource::emptyComposition().saveToFile(bankcache_);
  } catch (const std::exception& e) { ShowErrorReport(QString::fromStdString(e.what())); }
}

void MainWindow::buildTopPanel(QWidget* parent, QVBoxLayout* into) {
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  auto label = [&](const QString& t, QWidget* buddy) {
    auto* l = new QLabel(t, parent);
    l->setBuddy(buddy);
    return l;
  };
  QStringList keys;
  for (auto k : kNoteNames) keys << k;
  Key = combo(parent, "Key", keys, 52);
  setHelpContext(Key, 1001);
  // Starts without items; showScales() fills it once the scales have been read.
  Scale = combo(parent, "Scale", {}, 140);
  setHelpContext(Scale, 1002);
  TimeBeats = combo(parent, "TimeBeats", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}, 44);
  // The list position is the power of two of the note value: index 3 is 8. collectSettings()
  // passes on this index, but for TimeBeats it passes the number shown, so the two lists cannot be
  // reordered in the same way.
  TimeValue = combo(parent, "TimeValue", {"1", "2", "4", "8", "16", "32"}, 44);
  setHelpContext(TimeBeats, 1003);
  setHelpContext(TimeValue, 1003);
  Tempo = spin(parent, "Tempo", 1, 1000, 120, 60);
  setHelpContext(Tempo, 1004);
  spnStep = spin(parent, "spnStep", 1, 32, 1, 46);
  setHelpContext(spnStep, 1005);
  top->addWidget(label("Key", Key));
  top->addWidget(Key);
  top->addWidget(label("Scale", Scale));
  top->addWidget(Scale);
  top->addWidget(label("Time", TimeBeats));
  top->addWidget(TimeBeats);
  top->addWidget(new QLabel("/", parent));
  top->addWidget(TimeValue);
  top->addWidget(label("Tempo", Tempo));
  top->addWidget(Tempo);
  top->addWidget(label("Step", spnStep));
  top->addWidget(spnStep);
  top->addStretch(1);
  into->addLayout(top);

  auto* second = new QHBoxLayout;
  auto* scanPanel = new QFrame(parent);
  scanPanel->setObjectName("pnlScan");
  scanPanel->setFrameShape(QFrame::StyledPanel);
  setHelpContext(scanPanel, 1050);
  auto* sl = new QHBoxLayout(scanPanel);
  sl->setContentsMargins(4, 2, 4, 2);
  sl->addWidget(new QLabel("Scan:", scanPanel));
  auto scanButton = [&](const char* name, const char* text, const char* hint) {
    auto* b = new QToolButton(scanPanel);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setMinimumWidth(64);
    sl->addWidget(b);
    // The three scan buttons share one handler, which tells them apart by the pointer captured
    // here.
    connect(b, &QToolButton::clicked, this, [this, b] { btnBandedClick(b); });
    return b;
  };
  btnLinear = scanButton("btnLinear", "Linear", "Scan the Image row by row and play it");
  btnBanded = scanButton("btnBanded", "Banded", "Scan the Image in bands, one row per Track, and play it");
  btnRandom = scanButton("btnRandom", "Random", "Scan random pixels of the Image and play it");
  second->addWidget(scanPanel);
  second->addStretch(1);

  auto* transport = new QFrame(parent);
  transport->setObjectName("pnlTransport");
  transport->setFrameShape(QFrame::StyledPanel);
  auto* tl = new QHBoxLayout(transport);
  tl->setContentsMargins(4, 2, 4, 2);
  auto* group = new QButtonGroup(this);
  // Exclusive checking keeps one transport button pressed at a time. The player handlers rely on
  // it: checking one button releases the previous one.
  group->setExclusive(true);
  auto transportButton = [&](const char* name, const QString& text, const char* hint) {
    auto* b = new QToolButton(transport);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setMinimumWidth(34);
    // The buttons stay disabled until LoadMidiForPlayback() has loaded something to play.
    b->setEnabled(false);
    group->addButton(b);
    tl->addWidget(b);
    return b;
  };
  btnStop = transportButton("btnStop", QString::fromUtf8("\u25A0"), "Stop and Rewind");
  btnPause = transportButton("btnPause", QString::fromUtf8("\u275A\u275A"), "Pause");
  btnPlay = transportButton("btnPlay", QString::fromUtf8("\u25B6"), "Play");
  btnFfwd = transportButton("btnFfwd", QString::fromUtf8("\u25B6\u25B6"), "Fast Forward");
  btnStop->setChecked(true);
  connect(btnStop, &QToolButton::clicked, this, &MainWindow::btnStopClick);
  connect(btnPause, &QToolButton::clicked, this, &MainWindow::btnPauseClick);
  connect(btnPlay, &QToolButton::clicked, this, &MainWindow::btnPlayClick);
  connect(btnFfwd, &QToolButton::clicked, this, &MainWindow::btnFfwdClick);
  auto* pos = new zk::midi::TPosDisplay(transport);
  pos->setFixedSize(110, 22);
  // The mouse button becomes a step: left is 1, right is -1, and any other is 0, which sets the
  // position to where it already is.
  pos->onBoxClicked = [this](zk::midi::TPosDisplay*, Qt::MouseButton b, Qt::KeyboardModifiers, int box) {
    PosDisplayBoxClicked(b == Qt::LeftButton ? 1 : b == Qt::RightButton ? -1 : 0, box);
  };
  pos->setObjectName("PosDisplay");
  pos->setToolTip("Measures - Beats - Ticks  Left- or Right-click to advance or reverse");
  PosDisplay = pos;
  TimeDisplay = new zk::midi::TTimeDisplay(transport);
  TimeDisplay->setFixedSize(90, 22);
  TimeDisplay->setObjectName("TimeDisplay");
  tl->addSpacing(6);
  tl->addWidget(PosDisplay);
  tl->addWidget(TimeDisplay);
  second->addWidget(transport);
  into->addLayout(second);
}

void MainWindow::buildPages() {
  // The numbers must be set before the pages are built, since they go into the object names, the
  // labels and the start state of the rows.
  for (int n = 1; n <= 16; ++n) row(n).n = n;
  Pages->addTab(buildBasicPage(), "Basic");
  Pages->addTab(buildMapsPage(), "Maps");
  Pages->addTab(buildControllersPage(), "Controllers");
  // Connected after the three tabs are in place, because adding the first tab already changes the
  // current page.
  connect(Pages, &QTabWidget::currentChanged, this, [this](int page) {
    // All three pages show the same rows: the newly shown page scrolls where the previous one was.
    auto scrollOf = [this](int p) { return Pages->widget(p)->findChild<QScrollArea*>(); };
    // Saved first, then applied to the new page. Going from Basic at 120 to Maps stores 120 in
    // slot 0, scrolls Maps to 120 and makes Maps the last page.
    if (QScrollArea* prev = scrollOf(lastPage_)) pageScroll_[lastPage_] = prev->verticalScrollBar()->value();
    if (QScrollArea* now = scrollOf(page)) now->verticalScrollBar()->setValue(pageScroll_[lastPage_]);
    lastPage_ = page;
  });
}

namespace {

struct PageFrame {
  QWidget* page;
  QHBoxLayout* header;
  QVBoxLayout* rows;
  QVBoxLayout* side;
};

PageFrame makePage(const char* scrollName) {
  PageFrame f;
  // The page has no parent yet; addTab() takes it over when buildPages() adds it.
  f.page = new QWidget;
  auto* h = new QHBoxLayout(f.page);
  h->setContentsMargins(2, 2, 2, 2);
  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  f.header = new QHBoxLayout;
  f.header->setContentsMargins(2, 0, 0, 0);
  f.header->setSpacing(4);
  // The header lies outside the scroll area, so the column titles stay in view while the rows move
  // under them.
  left->addLayout(f.header);
  auto* scroll = new QScrollArea(f.page);
  scroll->setObjectName(scrollName);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  f.rows = new QVBoxLayout(inner);
  f.rows->setContentsMargins(2, 0, 0, 0);
  f.rows->setSpacing(0);
  scroll->setWidget(inner);
  left->addWidget(scroll, 1);
  h->addLayout(left, 1);
  f.side = new QVBoxLayout;
  h->addLayout(f.side);
  return f;
}

QWidget* headerLabel(const QString& text, int width) {
  auto* l = new QLabel(text);
  l->setFixedWidth(width);
  l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  return l;
}

QHBoxLayout* rowLayout(QVBoxLayout* rows) {
  auto* w = new QWidget;
  // One fixed height on all three pages makes a scroll position mean the same row on each, which
  // the page switch depends on.
  w->setFixedHeight(kRowHeight);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  rows->addWidget(w);
  return h;
}

}  // namespace

// The column text is both part of the object name and the key that ResetColumn() compares, so a
// renamed column must be changed there too. It is captured by value because the argument does not
// outlive this call.
QToolButton* MainWindow::makeResetButton(QWidget* parent, const QString& column, const QString& title, int width) {
  auto* b = new QToolButton(parent);
  b->setObjectName("Reset" + column);
  b->setText(title + QString::fromUtf8(" \u25BE"));
  b->setToolTip(kResetHint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  b->setStyleSheet("QToolButton { padding: 0px 1px; }");
  b->setFixedWidth(width);
  connect(b, &QToolButton::clicked, this, [this, column] { ResetColumn(column); });
  return b;
}

QWidget* MainWindow::buildBasicPage() {
  PageFrame f = makePage("sbBasic");
  auto resetButton = [&](const QString& column, const QString& title, int width) {
    f.header->addWidget(makeResetButton(nullptr, column, title, width));
  };
  f.header->addWidget(headerLabel("Trk", 24));
  // The widths repeat those of the row widgets built below, such as 190 for the patch box.
  // Changing one side alone moves the titles off their columns.
  resetButton("Active", "", 22);
  resetButton("Patch", "Patch", 190);
  resetButton("MinVel", "Min Vel", 62);
  resetButton("MaxVel", "Max Vel", 62);
  resetButton("Start", "Low", 58);
  resetButton("Stop", "High", 58);
  resetButton("Pitch", "Pitch", 82);
  resetButton("Tie", "Tie", 48);
  resetButton("Duration", "Duration", 66);
  f.header->addStretch(1);
  for (auto& r : rows_) {
    QString n = QString::number(r.n);
    QHBoxLayout* h = rowLayout(f.rows);
    r.label = new QLabel(n);
    r.label->setObjectName("lblTrack" + n);
    r.label->setFixedWidth(24);
    r.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.active = new QCheckBox;
    r.active->setObjectName("Active" + n);
    r.active->setFixedWidth(22);
    // Row 1 starts active. This happens before connectRows(), so no handler runs and the active
    // count is not touched.
    r.active->setChecked(r.n == 1);
    r.patch = combo(nullptr, "Patch" + n, {}, 190);
    r.minVel = spin(nullptr, "MinVel" + n, 0, 127, 100, 62);
    r.maxVel = spin(nullptr, "MaxVel" + n, 0, 127, 100, 62);
    r.start = spin(nullptr, "Start" + n, 0, 127, 0, 58);
    // The upper note starts at 1, not 0. PatchChange() raises a bank's high limit to 1 for the
    // same reason.
    r.stop = spin(nullptr, "Stop" + n, 1, 127, 127, 58);
    // The range and tie handlers are not connected yet, so the first tool tips are set by hand to
    // match the starting values.
    r.start->setToolTip(noteName(0));
    r.stop->setToolTip(noteName(127));
    // The order matters: collectSettings() casts the list position to PitchChoice, so items can be
    // added or moved only together with that type.
    r.pitch = combo(nullptr, "Pitch" + n, {"Red", "Green", "Blue", "Avg RGB", "Avg #GB", "Avg R#B", "Avg RG#"}, 82);
    r.tie = spin(nullptr, "Tie" + n, 0, 8, 1, 48);
    r.tie->setToolTip(tieHint(1));
    // Negative durations are allowed and stand for random ones: btnBandedClick() looks for them
    // and asks for a seed.
    r.duration = spin(nullptr, "Duration" + n, -32, 32, 8, 66);
    // The list type is spelled out because the pointers have different widget types, from which
    // the compiler could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{r.label, r.active, r.patch, r.minVel, r.maxVel, r.start, r.stop,
                                                      r.pitch, r.tie, r.duration})
      h->addWidget(w);
    h->addStretch(1);
    setHelpContext(r.active, 1006);
    setHelpContext(r.patch, 1007);
    setHelpContext(r.minVel, 1008);
    setHelpContext(r.maxVel, 1008);
    setHelpContext(r.start, 1009);
    setHelpContext(r.stop, 1009);
    setHelpContext(r.pitch, 1010);
    setHelpContext(r.tie, 1011);
    setHelpContext(r.duration, 1012);
  }
  f.rows->addStretch(1);
  return f.page;
}

QWidget* MainWindow::buildMapsPage() {
  PageFrame f = makePage("sbMaps");
  auto* mapButtons = new QWidget;
  mapButtons->setObjectName("pnlMapButtons");
  setHelpContext(mapButtons, 1057);
  auto* mh = new QHBoxLayout(mapButtons);
  mh->setContentsMargins(0, 0, 0, 0);
  mh->setSpacing(4);
  mh->addWidget(headerLabel("Trk", 24));
  auto resetButton = [&](const QString& column, const QString& title, int width) {
    mh->addWidget(makeResetButton(mapButtons, column, title, width));
  };
  resetButton("EMap", "Expression Map", 196);
  resetButton("DMap", "Duration Map", 156);
  resetButton("RMap", "Rhythm Map", 156);
  mh->addStretch(1);
  f.header->addWidget(mapButtons, 1);
  for (auto& r : rows_) {
    QString n = QString::number(r.n);
    QHBoxLayout* h = rowLayout(f.rows);
    r.labelMaps = new QLabel(n);
    r.labelMaps->setFixedWidth(24);
    r.labelMaps->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(r.labelMaps);
    // The edit and its letter are passed as references to the row's pointers, so one lambda fills
    // all three map columns. The letter starts hidden and MapChange() shows it once the edit has
    // text.
    auto mapEdit = [&](const char* base, const char* letter, int width, QLineEdit*& e, QLabel*& l, int help) {
      e = edit(nullptr, QString(base) + n, "", width);
      setHelpContext(e, help);
      l = new QLabel(letter);
      l->setObjectName(QString(letter) + n);
      l->setFixedWidth(12);
      l->setStyleSheet("color: #1a5fb4; font-weight: bold;");
      l->setVisible(false);
      h->addWidget(e);
      h->addWidget(l);
    };
    mapEdit("edtEMap", "E", 180, r.eMap, r.eLabel, 1015);
    mapEdit("edtDMap", "D", 140, r.dMap, r.dLabel, 1016);
    mapEdit("edtRMap", "R", 140, r.rMap, r.rLabel, 1017);
    h->addStretch(1);
  }
  f.rows->addStretch(1);

  auto* box = new QGroupBox("Composition");
  auto* g = new QGridLayout(box);
  edtRandomSeed = new QLineEdit(box);
  edtRandomSeed->setObjectName("edtRandomSeed");
  // Six characters keep a decimal seed at 999999 or less, well within an int.
  edtRandomSeed->setMaxLength(6);
  edtRandomSeed->setFixedWidth(80);
  setHelpContext(edtRandomSeed, 1014);
  spnPhraseLength = new QSpinBox(box);
  spnPhraseLength->setObjectName("spnPhraseLength");
  // The range again comes before the value, since 8192 would not fit the default range of a new
  // spin box.
  spnPhraseLength->setRange(32, 65535);
  spnPhraseLength->setSingleStep(128);
  spnPhraseLength->setValue(8192);
  spnPhraseLength->setFixedWidth(80);
  setHelpContext(spnPhraseLength, 1013);
  g->addWidget(new QLabel("Random Seed", box), 0, 0);
  g->addWidget(edtRandomSeed, 1, 0);
  g->addWidget(new QLabel("Phrase Length", box), 2, 0);
  g->addWidget(spnPhraseLength, 3, 0);
  f.side->addWidget(box);
  f.side->addStretch(1);
  return f.page;
}

QWidget* MainWindow::buildControllersPage() {
  PageFrame f = makePage("sbControllers");
  auto* hdr = new QWidget;
  hdr->setObjectName("pnlControllerButtons");
  setHelpContext(hdr, 1052);
  auto* hh = new QHBoxLayout(hdr);
  hh->setContentsMargins(0, 0, 0, 0);
  hh->setSpacing(4);
  hh->addWidget(headerLabel("Trk", 24));
  hh->addWidget(headerLabel("Pan", 90));
  hh->addWidget(headerLabel("Modulation", 90));
  hh->addWidget(headerLabel("Bank", 52));
  hh->addWidget(headerLabel("Placement", 110));
  hh->addWidget(headerLabel("Reverb", 52));
  hh->addWidget(headerLabel("Chorus", 52));
  hh->addStretch(1);
  f.header->addWidget(hdr, 1);
  for (auto& r : rows_) {
    QString n = QString::number(r.n);
    QHBoxLayout* h = rowLayout(f.rows);
    r.labelCtrl = new QLabel(n);
    r.labelCtrl->setFixedWidth(24);
    r.labelCtrl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Pan and modulation are text fields, unlike the spin boxes beside them, and their text is
    // handed on unparsed by collectSettings().
    r.pan = edit(nullptr, "Pan" + n, "64", 90);
    r.mod = edit(nullptr, "Mod" + n, "0", 90);
    r.bank = spin(nullptr, "Bank" + n, 0, 127, 0);
    r.placement =
        combo(nullptr, "Placement" + n, {"Consecutive", "4 MIDI Ticks", "8 MIDI Ticks", "16 MIDI Ticks"}, 110);
    r.reverb = spin(nullptr, "Reverb" + n, 0, 127, 0);
    r.chorus = spin(nullptr, "Chorus" + n, 0, 127, 0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{r.labelCtrl, r.pan, r.mod, r.bank, r.placement, r.reverb, r.chorus})
      h->addWidget(w);
    h->addStretch(1);
    setHelpContext(r.pan, 1019);
    setHelpContext(r.mod, 1020);
    setHelpContext(r.bank, 1021);
    setHelpContext(r.placement, 1022);
    setHelpContext(r.reverb, 1023);
    setHelpContext(r.chorus, 1024);
  }
  f.rows->addStretch(1);
  auto* box = new QGroupBox("Banks Loaded");
  auto* bl = new QVBoxLayout(box);
  // The list stays empty here. refreshBanksList() fills it when the document reports a change of
  // its banks, which first happens after the pages are built.
  lbBanksLoaded = new QListWidget(box);
  lbBanksLoaded->setObjectName("lbBanksLoaded");
  lbBanksLoaded->setFixedWidth(160);
  setHelpContext(lbBanksLoaded, 1018);
  bl->addWidget(lbBanksLoaded);
  f.side->addWidget(box);
  return f.page;
}

void MainWindow::buildMenu() {
  QMenu* file = menuBar()->addMenu("&File");
  auto* loadImage = file->addAction("Add Image to Project");
  loadImage->setObjectName("LoadImage");
  // The lambda drops the checked flag that triggered() sends, so LoadImageClick() runs with its
  // default path and asks for a file.
  connect(loadImage, &QAction::triggered, this, [this] { LoadImageClick(); });
  auto* loadMidi = file->addAction("Load MIDI");
  loadMidi->setObjectName("LoadMIDI");
  loadMidi->setToolTip("Load a MIDI file for playing");
  connect(loadMidi, &QAction::triggered, this, [this] { LoadMIDIClick(); });
  file->addSeparator();
  mnuRecent = file->addMenu("Recent Projects");
  mnuRecent->setObjectName("mnuRecent");
  file->addSeparator();
  auto* exit = file->addAction("Exit");
  exit->setObjectName("mniExit");
  // Exit goes through close() and so through closeEvent(), with the save question and the writing
  // of the settings.
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* options = menuBar()->addMenu("&Options");
  auto check = [&](const char* name, const char* text, bool on) {
    auto* a = options->addAction(text);
    a->setObjectName(name);
    a->setCheckable(true);
    a->setChecked(on);
    return a;
  };
  mniTrack10 = check("Track10Percussion", "Track 10 is Percussion", true);
  // triggered() fires for the user's choice but not for setChecked(), so showing a document does
  // not run this handler. The copy into the document hangs on toggled() instead, in connectRows().
  connect(mniTrack10, &QAction::triggered, this, [this] { Track10PercussionClick(); });
  mniBoostDynamics = check("WideDynamics", "Boost Dynamics", false);
  connect(mniBoostDynamics, &QAction::triggered, this, [this] { ConfigChanged(); });
  mniStrictBanks = check("StrictBanks", "Strict Bank Control", false);
  mniFlyoverHints = check("ShowFlyoverHints", "Show Flyover Hints", true);
  // The choice is kept as a dynamic property, which eventFilter() reads for each tool tip. It is
  // set once by hand below because checking the action in check() came before this connection.
  connect(mniFlyoverHints, &QAction::triggered, this, [this](bool on) { setProperty("flyoverHints", on); });
  setProperty("flyoverHints", true);
  // Installed on the application, so tool tip events of widgets in the pages pass through this
  // window's eventFilter() without a filter on every widget.
  qApp->installEventFilter(this);
  options->addSeparator();
  mniSelectDevice = options->addAction("Select MIDI Device");
  mniSelectDevice->setObjectName("SelectMIDIDevice");
  connect(mniSelectDevice, &QAction::triggered, this, &MainWindow::SelectMIDIDeviceClick);
  mniAutoloadSoundFonts = check("AutoloadSoundFonts", "Autoload SoundFonts", false);
  mniAutoloadSoundFonts->setEnabled(false);
  auto* user = options->addAction("User Information");
  user->setObjectName("UserInfo");
  user->setToolTip("Set the user information");
  connect(user, &QAction::triggered, this, &MainWindow::UserInfoClick);

  QMenu* play = menuBar()->addMenu("&Play");
  mniGoTo = play->addAction("Go to Position");
  mniGoTo->setObjectName("mmiGoTo");
  mniGoTo->setToolTip("Go to a specified Measure, Beat, and Tick");
  connect(mniGoTo, &QAction::triggered, this, &MainWindow::mmiGoToClick);

  QMenu* help = menuBar()->addMenu("&Help");
  auto* h = help->addAction("Help");
  h->setObjectName("HelpItem");
  connect(h, &QAction::triggered, this, &MainWindow::HelpClick);
  auto* credits = help->addAction("Credits");
  credits->setObjectName("Credits");
  connect(credits, &QAction::triggered, this, &MainWindow::CreditsClick);
  auto* info = help->addAction("Program Info");
  info->setObjectName("ProgramInfo");
  connect(info, &QAction::triggered, this, &MainWindow::ProgramInfoClick);
}

void MainWindow::connectRows() {
  for (auto& r : rows_) {
    // The lambdas take the row number by value; the loop variable is gone by the time they run.
    const int n = r.n;
    // clicked() comes from the user and not from setChecked(). Code that changes the box must
    // therefore call ActiveClick() itself to keep the active count right, as LoadPercussionBank()
    // does.
    connect(r.active, &QCheckBox::clicked, this, [this, n] {
      ActiveClick(n);
      ConfigChanged();
    });
    // activated() is limited to a choice by the user, so refilling or restoring a patch list does
    // not overwrite the note range.
    connect(r.patch, &QComboBox::activated, this, [this, n] {
      PatchChange(n);
      ConfigChanged();
    });
    connect(r.start, &QSpinBox::valueChanged, this, [this, n] {
      RangeChange(n);
      ConfigChanged();
    });
    connect(r.stop, &QSpinBox::valueChanged, this, [this, n] {
      RangeChange(n);
      ConfigChanged();
    });
    connect(r.tie, &QSpinBox::valueChanged, this, [this, n] {
      TieChange(n);
      ConfigChanged();
    });
    // valueChanged() also fires when code sets the value, so the maximum follows the minimum then
    // as well. showTrack() depends on this order and sets the maximum afterwards.
    connect(r.minVel, &QSpinBox::valueChanged, this, [this, n] {
      MinVelChange(n);
      ConfigChanged();
    });
    for (QSpinBox* s : {r.maxVel, r.duration, r.bank, r.reverb, r.chorus})
      connect(s, &QSpinBox::valueChanged, this, [this] { ConfigChanged(); });
    for (QComboBox* c : {r.pitch, r.placement}) connect(c, &QComboBox::activated, this, [this] { ConfigChanged(); });
    for (QLineEdit* e : {r.pan, r.mod}) connect(e, &QLineEdit::textEdited, this, [this] { ConfigChanged(); });
    // The pointer stays valid because the rows are a fixed set that lives as long as the window.
    TrackRow* rp = &r;
    auto mapHook = [this, rp](QLineEdit* e, MapKind kind) {
      // The edit is the parent of its filter, so the two are deleted together.
      e->installEventFilter(new MapKeyFilter(e, kind, [this] { ConfigChanged(); }));
      connect(e, &QLineEdit::textChanged, this, [this, rp, kind] { MapChange(*rp, kind); });
    };
    mapHook(r.eMap, MapKind::Expression);
    mapHook(r.dMap, MapKind::Duration);
    mapHook(r.rMap, MapKind::Rhythm);
    // Every change of the row, by the user or a command, reaches the document.
    auto sync = [this, n] { syncTrack(n); };
    // Slots run in the order they were connected. The handlers above have done their work, such as
    // copying the minimum velocity to the maximum, before the minimum's own sync copies the row.
    connect(r.active, &QCheckBox::toggled, this, sync);
    // Both signals are needed: refilling the list with another bank can change the name shown
    // while the index stays the same.
    connect(r.patch, &QComboBox::currentIndexChanged, this, sync);
    connect(r.patch, &QComboBox::currentTextChanged, this, sync);
    for (QSpinBox* s : {r.minVel, r.maxVel, r.start, r.stop, r.tie, r.duration, r.bank, r.reverb, r.chorus})
      connect(s, &QSpinBox::valueChanged, this, sync);
    for (QComboBox* c : {r.pitch, r.placement}) connect(c, &QComboBox::currentIndexChanged, this, sync);
    for (QLineEdit* e : {r.eMap, r.dMap, r.rMap, r.pan, r.mod}) connect(e, &QLineEdit::textChanged, this, sync);
    // Nothing has changed yet, so no signal has been sent; this call gives the document the row's
    // starting values.
    syncTrack(n);
  }
  auto syncAll = [this] { syncControls(); };
  // Text is followed as well as position, since showScales() can rename the current entry in place
  // without moving the index.
  for (QComboBox* c : {Key, Scale, TimeBeats, TimeValue}) {
    connect(c, &QComboBox::currentIndexChanged, this, syncAll);
    connect(c, &QComboBox::currentTextChanged, this, syncAll);
  }
  for (QSpinBox* s : {Tempo, spnStep, spnPhraseLength}) connect(s, &QSpinBox::valueChanged, this, syncAll);
  connect(edtRandomSeed, &QLineEdit::textChanged, this, syncAll);
  for (QAction* a : {mniTrack10, mniBoostDynamics, mniStrictBanks}) connect(a, &QAction::toggled, this, syncAll);
  syncControls();
  // The note table depends on the index of both lists, so it is rebuilt for a change by code too.
  // The edited mark further down is set for the user's choices alone.
  connect(Key, &QComboBox::currentIndexChanged, this, [this] { ScaleChange(); });
  connect(Scale, &QComboBox::currentIndexChanged, this, [this] { ScaleChange(); });
  for (QComboBox* c : {Key, Scale, TimeBeats, TimeValue})
    connect(c, &QComboBox::activated, this, [this] { ConfigChanged(); });
  for (QSpinBox* s : {Tempo, spnStep}) connect(s, &QSpinBox::valueChanged, this, [this] { ConfigChanged(); });
  connect(edtRandomSeed, &QLineEdit::textEdited, this, [this] { ConfigChanged(); });
  connect(spnPhraseLength, &QSpinBox::valueChanged, this, [this](int v) {
    // The image window does not exist while the constructor is still setting up the controls.
    if (image_) image_->setPhraseLimit(v);
    ConfigChanged();
  });
}

}  // namespace zk::app

namespace zk::app {

// ---------------------------------------------------------------- program settings

void MainWindow::readProgramSettings() {
  IniFile ini(iniPath());
  // Without a primary screen a size of 1024 by 768 is assumed, so the defaults below still give a
  // position.
  QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  const int h = ini.readInteger("Positions", "MainHeight", 407);
  const int w = ini.readInteger("Positions", "MainWidth", 797);
  // The defaults centre the window at its default size. On a screen 1080 high this is 540 - 203 =
  // 337, with 407 / 2 rounded down.
  const int top = ini.readInteger("Positions", "MainTop", screen.height() / 2 - 407 / 2);
  const int left = ini.readInteger("Positions", "MainLeft", screen.width() / 2 - 797 / 2);
  // The stored size is limited, so a damaged entry such as 0 still gives a window that can be
  // used. The position is taken as stored.
  resize(std::clamp(w, 200, 10000), std::clamp(h, 150, 10000));
  move(left, top);
  // Without stored values the image window opens 5 pixels left of and above the main window.
  imagePos_ =
      QPoint(ini.readInteger("Positions", "ImageLeft", left - 5), ini.readInteger("Positions", "ImageTop", top - 5));
  // A negative number is raised to 0, the first device. Whether the device exists is found out
  // later, by setDevice().
  midiDevice_ = std::max(0, ini.readInteger("Devices", "MIDIDevice", 0));
  deviceName_ = q(ini.readString("Devices", "DeviceName", ""));
  doc_.setBankCtrl(std::clamp(ini.readInteger("Devices", "BankCtrl", 0), 0, 127));
  doc_.setFontDir(ini.readString("Devices", "FontDir", ""));
  std::vector<std::string> recent;
  // Empty entries are skipped, so gaps close up: with File1 and File3 set, the list has two names.
  for (int i = 1; i <= 5; ++i) {
    std::string f = ini.readString("Files", "File" + std::to_string(i), "");
    if (!f.empty()) recent.push_back(std::move(f));
  }
  doc_.setRecentFiles(std::move(recent));
  const std::string composer = ini.readString("User", "Composer", "No One");
  const std::string year = ini.readString("Info", "CoprYear", toStd(QDate::currentDate().toString("yyyy")));
  doc_.setUserInfo(composer, year, ini.readString("Info", "CoprName", composer));
  updateUrl_ = q(ini.readString("Internet", "UpdateURL", ""));
  downloadUrl_ = q(ini.readString("Internet", "DownloadURL", ""));
  supportAddress_ = q(ini.readString("Internet", "SupportAddress", ""));
}

void MainWindow::writeProgramSettings() {
  // The file is read again at this point, so sections and keys this method does not write, such as
  // the Internet section, are carried over.
  IniFile ini(iniPath());
  ini.writeInteger("Positions", "MainTop", y());
  ini.writeInteger("Positions", "MainLeft", x());
  ini.writeInteger("Positions", "MainHeight", height());
  ini.writeInteger("Positions", "MainWidth", width());
  // If the image window is already gone, its last known position from the settings is written
  // back.
  QPoint ip = image_ ? image_->pos() : imagePos_;
  ini.writeInteger("Positions", "ImageTop", ip.y());
  ini.writeInteger("Positions", "ImageLeft", ip.x());
  ini.writeInteger("Devices", "MIDIDevice", midiDevice_);
  // A name is looked up when none was chosen or stored. The index is checked because the list of
  // devices may be shorter than it was when the number was saved.
  if (deviceName_.isEmpty()) {
    const auto names = playback_->deviceNames();
    if (midiDevice_ >= 0 && midiDevice_ < static_cast<int>(names.size()))
      deviceName_ = q(names[static_cast<std::size_t>(midiDevice_)]);
  }
  ini.writeString("Devices", "DeviceName", toStd(deviceName_));
  ini.writeInteger("Devices", "BankCtrl", doc_.bankCtrl());
  ini.writeString("Devices", "FontDir", doc_.fontDir());
  // The old section goes first. If five files were stored and two remain, File3 to File5 would
  // otherwise stay in the file.
  ini.eraseSection("Files");
  const auto& recent = doc_.recentFiles();
  for (std::size_t i = 0; i < recent.size() && i < 5; ++i)
    ini.writeString("Files", "File" + std::to_string(i + 1), recent[i]);
  ini.writeString("User", "Composer", doc_.composer());
  ini.writeString("Info", "CoprYear", doc_.copyrightYear());
  ini.writeString("Info", "CoprName", doc_.copyrightName());
  // Throws when the file exists but could not be read, and nothing is written then; closeEvent()
  // shows the message.
  ini.flush();
}

void MainWindow::addRecentFile(const QString& path) { doc_.addRecentFile(toStd(path)); }

void MainWindow::refillRecentMenu() {
  mnuRecent->clear();
  for (const std::string& name : doc_.recentFiles()) {
    const QString f = q(name);
    QAction* a = mnuRecent->addAction(f);
    // The path is captured as a copy, since the document's list may have changed by the time the
    // entry is chosen.
    connect(a, &QAction::triggered, this, [this, f] { MRUClick(f); });
  }
  mnuRecent->setEnabled(!doc_.recentFiles().empty());
}

// ---------------------------------------------------------------- banks and scales

bool MainWindow::LoadBankFile(const fs::path& given) {
  std::error_code ec;
  // An absolute path without "." and ".." parts makes two spellings of one file equal, so
  // "Banks/../Banks/a.bank" is recognised by hasBank().
  fs::path path = fs::absolute(given, ec).lexically_normal();
  std::vector<std::string> lines;
  // A file that cannot be read gives false without a message, unlike the two refusals below.
  // Callers that want to tell the user must do so themselves.
  if (!readLines(path, lines)) return false;
  // A scales file is recognised by its heading and refused, because its lines would otherwise fill
  // the patch boxes.
  for (const auto& l : lines)
    if (l.find("[Scales]") != std::string::npos) {
      zk::ui::error("Error", path.string() + " is not a valid Patch list.");
      return false;
    }
  if (doc_.hasBank(path)) {
    zk::ui::information("Bank Already Loaded", path.string() + " is already loaded");
    return false;
  }
  doc_.addBank({path, std::move(lines)});  // the list box follows
  return true;
}

void MainWindow::refreshBanksList() {
  // The number before each name is the index that a row's Bank box refers to, so the order of the
  // document's banks must be kept here.
  lbBanksLoaded->clear();
  for (std::size_t i = 0; i < doc_.banks().size(); ++i)
    lbBanksLoaded->addItem(QString("%1 %2").arg(i).arg(q(doc_.banks()[i].path.filename().string())));
}

void MainWindow::fillPatchFromLines(TrackRow& r, const std::vector<std::string>& lines, bool wholeLines) {
  const int prev = r.patch->currentIndex();
  r.patch->clear();
  for (const auto& l : lines) {
    // "5=Flute" is shown as "Flute"; a line without an equals sign is shown whole. Blank lines are
    // added too, since a patch is its position in the list and skipping one would shift the rest.
    std::size_t eq = l.find('=');
    r.patch->addItem(q(wholeLines || eq == std::string::npos ? l : l.substr(eq + 1)));
  }
  // The selection is kept by position, so another bank shows its own name for the same patch
  // number. If the new list is too short, the first entry stays selected.
  if (prev >= 0 && prev < r.patch->count()) r.patch->setCurrentIndex(prev);
}

void MainWindow::FillPatchList(int n, int bank) {
  // Rows count from 1 and banks from 0. After a bad number the error is shown and the row keeps
  // its old list.
  if (n < 1 || n > 16 || bank < 0 || bank >= static_cast<int>(doc_.banks().size())) {
    ShowErrorReport(QString("An error occured, and the patch for Track %1 may be incorrect.\r\n").arg(n) + "Bank " +
                    QString::number(bank) + " is not loaded.");
    return;
  }
  fillPatchFromLines(row(n), doc_.banks()[static_cast<std::size_t>(bank)].lines, false);
}

void MainWindow::FillPatchesGrid(int bank) {
  // The patches window is built with the bank dialogs; the window remembers the bank it shows.
  if (bank >= 0 && bank < static_cast<int>(doc_.banks().size())) lastGridBank_ = bank;
  // The call is made even for a bank that is not loaded, such as -1 when there are none;
  // lastGridBank_ keeps its former value then.
  if (calls_.showBankInGrid) calls_.showBankInGrid(bank);
}

void MainWindow::LoadPercussionBank() {
  TrackRow& r = row(10);
  // Read before the list is refilled, because clearing it loses the selection.
  const int prev = r.patch->currentIndex();
  TrackRow& r16 = row(16);
  // With percussion off, row 10 is an ordinary row using its own bank, and row 16 is switched off
  // and disabled. If its bank is not loaded, the row keeps the list it has.
  if (!mniTrack10->isChecked()) {
    const int bank = r.bank->value();
    if (bank < static_cast<int>(doc_.banks().size()))
      fillPatchFromLines(r, doc_.banks()[static_cast<std::size_t>(bank)].lines, false);
    if (prev >= 0 && prev < r.patch->count()) r.patch->setCurrentIndex(prev);
    r.label->setText("10");
    r.labelMaps->setText("10");
    r.labelCtrl->setText("10");
    // setChecked() does not send clicked(), so the count of active tracks is lowered by calling
    // ActiveClick() by hand, after the box has changed.
    if (r16.active->isChecked()) {
      r16.active->setChecked(false);
      ActiveClick(16);
    }
    r16.active->setEnabled(false);
    return;
  }
  std::string name = "Default.perc";
  const int bank = r.bank->value();
  // The percussion list is named after the bank file: "Default.bank" leads to "Default.perc" in
  // the Banks folder. With no bank at that index the default name stays.
  if (bank < static_cast<int>(doc_.banks().size()))
    name = fs::path(doc_.banks()[static_cast<std::size_t>(bank)].path.filename()).replace_extension(".perc").string();
  std::vector<std::string> lines;
  fs::path chosen = appDir_ / "Banks" / name;
  std::error_code ec;
  // A bank without a percussion list of its own is normal, so the default list is tried before an
  // error is shown.
  bool ok = fs::is_regular_file(chosen, ec) ? readLines(chosen, lines) : false;
  if (!ok) ok = readLines(appDir_ / "Banks" / "Default.perc", lines);
  if (!ok) {
    zk::ui::error("Error", "Could not open the Percussion bank");
  } else {
    // Percussion lines are shown whole, with whatever stands before the equals sign.
    fillPatchFromLines(r, lines, true);
    // A percussion list may have blank lines. If the old position falls on one, the first entry is
    // chosen, so the row does not show an empty name.
    if (prev >= 0 && prev < r.patch->count() && !r.patch->itemText(prev).isEmpty()) r.patch->setCurrentIndex(prev);
    else if (r.patch->count() > 0) r.patch->setCurrentIndex(0);
  }
  r.label->setText("P");
  r.labelMaps->setText("P");
  r.labelCtrl->setText("P");
  r16.active->setEnabled(true);
}

void MainWindow::ScaleChange() {
  const int s = Scale->currentIndex();
  // The mask has one digit per semitone, and twelve ones let every note through when no scale is
  // chosen. The Key index is raised from -1 to 0 for the same case.
  const std::string mask = s >= 0 && s < static_cast<int>(doc_.scales().size())
                               ? doc_.scales()[static_cast<std::size_t>(s)].mask
                               : std::string("111111111111");
  scaleNotes_ = zk::pic::BuildScaleNoteArray(mask, std::max(0, Key->currentIndex()));
}

// ---------------------------------------------------------------- row handlers

void MainWindow::ConfigChanged() { doc_.settingsEdited(); }

TrackState MainWindow::shownTrack(int n) const {
  // Rows are numbered from 1 and stored from 0; at() throws for a number outside the set.
  const TrackRow& r = rows_.at(static_cast<std::size_t>(n - 1));
  TrackState t;
  t.active = r.active->isChecked();
  t.patch = r.patch->currentIndex();
  t.patchName = toStd(r.patch->currentText());
  t.minVel = r.minVel->value();
  t.maxVel = r.maxVel->value();
  t.start = r.start->value();
  t.stop = r.stop->value();
  t.pitch = r.pitch->currentIndex();
  t.pitchName = toStd(r.pitch->currentText());
  t.tie = r.tie->value();
  t.duration = r.duration->value();
  t.eMap = toStd(r.eMap->text());
  t.dMap = toStd(r.dMap->text());
  t.rMap = toStd(r.rMap->text());
  t.pan = toStd(r.pan->text());
  t.mod = toStd(r.mod->text());
  t.bank = r.bank->value();
  t.placement = r.placement->currentIndex();
  t.placementName = toStd(r.placement->currentText());
  t.reverb = r.reverb->value();
  t.chorus = r.chorus->value();
  return t;
}

CompositionControls MainWindow::shownControls() const {
  CompositionControls c;
  c.key = Key->currentIndex();
  c.keyName = toStd(Key->currentText());
  c.scale = Scale->currentIndex();
  c.scaleName = toStd(Scale->currentText());
  // Position and text are both stored, because later steps need different ones: collectSettings()
  // takes the beats from the text and the note value from the position.
  c.timeBeats = TimeBeats->currentIndex();
  c.timeBeatsText = toStd(TimeBeats->currentText());
  c.timeValue = TimeValue->currentIndex();
  c.timeValueText = toStd(TimeValue->currentText());
  c.tempo = Tempo->value();
  c.step = spnStep->value();
  c.seed = toStd(edtRandomSeed->text());
  c.phraseLength = spnPhraseLength->value();
  c.track10Percussion = mniTrack10->isChecked();
  c.boostDynamics = mniBoostDynamics->isChecked();
  c.strictBanks = mniStrictBanks->isChecked();
  return c;
}

void MainWindow::syncTrack(int n) {
  // While the document is being shown, the row is a mix of old and new values. Copying it back at
  // that moment would overwrite fields that have not been shown yet.
  if (showing_) return;
  // Tells the observer that this change came from the controls, so it does not show the row again.
  reading_ = true;
  doc_.setTrack(n, shownTrack(n));
  reading_ = false;
}

void MainWindow::syncControls() {
  // The same two flags guard the shared controls, for the reasons given in syncTrack().
  if (showing_) return;
  reading_ = true;
  doc_.setControls(shownControls());
  reading_ = false;
}

namespace {

// A choice of the document shown in a list: -1 clears it, an index past the end shows the last.
void showIndex(QComboBox* c, int i) {
  if (c->count() == 0) return;
  // With five entries, 7 shows the last one at index 4. showDocument() then stores the 4, so the
  // document matches what is on screen.
  const int shown = i < 0 ? -1 : std::min(i, c->count() - 1);
  if (c->currentIndex() != shown) c->setCurrentIndex(shown);
}
void showValue(QSpinBox* s, int v) {
  if (s->value() != v) s->setValue(v);
}
// Setting equal text would still move the cursor to the end, which the comparison avoids.
void showText(QLineEdit* e, const std::string& text) {
  if (e->text() != q(text)) e->setText(q(text));
}
void showChecked(QAction* a, bool on) {
  if (a->isChecked() != on) a->setChecked(on);
}

}  // namespace

// Each control is set only when it differs, in the order of the row, so that the handlers of the
// controls (the maximum velocity following the minimum, the bank refilling the patches) run as
// for an edit of that control.
void MainWindow::showTrack(TrackRow& r, const TrackState& t) {
  // Row 16 is disabled while track 10 is not percussion, so an active flag in the document is not
  // shown for it.
  const bool active = t.active && r.active->isEnabled();
  if (r.active->isChecked() != active) r.active->setChecked(active);
  showIndex(r.patch, t.patch);
  // For a document with 40 and 90, setting the minimum makes the maximum 40 as well, and the next
  // line raises it to 90. In the other order the 90 would be lost.
  showValue(r.minVel, t.minVel);
  showValue(r.maxVel, t.maxVel);
  showValue(r.start, t.start);
  showValue(r.stop, t.stop);
  showIndex(r.pitch, t.pitch);
  showValue(r.tie, t.tie);
  showValue(r.duration, t.duration);
  showText(r.eMap, t.eMap);
  showText(r.dMap, t.dMap);
  showText(r.rMap, t.rMap);
  showText(r.pan, t.pan);
  showText(r.mod, t.mod);
  showValue(r.bank, t.bank);
  showIndex(r.placement, t.placement);
  showValue(r.reverb, t.reverb);
  showValue(r.chorus, t.chorus);
  r.patch->setToolTip("MIDI Instrument Patch " + QString::number(std::max(0, r.patch->currentIndex())));
}

void MainWindow::showControls(const CompositionControls& c) {
  showIndex(Key, c.key);
  showIndex(Scale, c.scale);
  showIndex(TimeBeats, c.timeBeats);
  showIndex(TimeValue, c.timeValue);
  showValue(Tempo, c.tempo);
  showValue(spnStep, c.step);
  showText(edtRandomSeed, c.seed);
  showChecked(mniTrack10, c.track10Percussion);
  showChecked(mniBoostDynamics, c.boostDynamics);
  showChecked(mniStrictBanks, c.strictBanks);
  showValue(spnPhraseLength, c.phraseLength);
  // The spin box sends no signal when its number already matches, so the limit is also handed over
  // directly.
  if (image_) image_->setPhraseLimit(c.phraseLength);
}

void MainWindow::showDocument() {
  showing_ = true;
  // A copy, because setting a control can run handlers that change the document while its values
  // are still being shown.
  const CompositionControls c = doc_.controls();
  if (!(shownControls() == c)) showControls(c);
  for (auto& r : rows_) {
    const TrackState t = doc_.track(r.n);
    if (!(shownTrack(r.n) == t)) showTrack(r, t);
  }
  showing_ = false;
  // The controls may have corrected what they were given: patch 200 in a list of 128 shows as 127,
  // and a disabled row is not active. The result is stored back, with reading_ set so that this
  // does not start another round.
  reading_ = true;
  for (auto& r : rows_) doc_.setTrack(r.n, shownTrack(r.n));
  doc_.setControls(shownControls());
  reading_ = false;
}

void MainWindow::showScales() {
  const auto& scales = doc_.scales();
  // The list changes one entry at a time (added at the end or removed), so that the shown choice
  // moves as the list's own would.
  auto sameAt = [&](int i) { return Scale->itemText(i) == q(scales[static_cast<std::size_t>(i)].name); };
  const int n = static_cast<int>(scales.size());
  // Removes the first entry that differs from the new list. Going from A, B, C to A, C, the search
  // stops at B, index 1. If the first n names agree, i ends at n and the surplus entry after them
  // goes.
  while (Scale->count() > n) {
    int i = 0;
    while (i < n && sameAt(i)) ++i;
    Scale->removeItem(i);
  }
  // The list now has no more entries than there are scales. Names that still differ are changed in
  // place, which keeps the selection, and what is missing is added at the end.
  for (int i = 0; i < Scale->count(); ++i)
    if (!sameAt(i)) Scale->setItemText(i, q(scales[static_cast<std::size_t>(i)].name));
  for (int i = Scale->count(); i < n; ++i) Scale->addItem(q(scales[static_cast<std::size_t>(i)].name));
}

void MainWindow::ActiveClick(int n) {
  TrackRow& r = row(n);
  // The box already has its new state here. A track that is switched on also takes the note range
  // of its patch, while switching off leaves the range alone.
  if (!r.active->isChecked()) {
    doc_.setActiveTrackCount(doc_.activeTrackCount() - 1);
  } else {
    doc_.setActiveTrackCount(doc_.activeTrackCount() + 1);
    PatchChange(n);
  }
}

void MainWindow::PatchChange(int n) {
  TrackRow& r = row(n);
  const int bank = r.bank->value();
  // The row may name a bank that is not loaded. There is no patch line to read then, so the full
  // range is used.
  if (bank >= static_cast<int>(doc_.banks().size())) {
    r.start->setValue(0);
    r.stop->setValue(127);
    return;
  }
  const auto& lines = doc_.banks()[static_cast<std::size_t>(bank)].lines;
  const int i = r.patch->currentIndex();
  int low = 0, high = 127;
  // The position in the box is the line number in the bank. An empty selection or a list longer
  // than the bank leaves 0 to 127.
  if (i >= 0 && i < static_cast<int>(lines.size())) bankLineRange(lines[static_cast<std::size_t>(i)], low, high);
  r.start->setValue(low);
  // The box does not go below 1, so a high limit of 0 is raised to 1. Both assignments also update
  // the tool tips through RangeChange() when the value differs.
  r.stop->setValue(std::max(1, high));
}

void MainWindow::RangeChange(int n) {
  TrackRow& r = row(n);
  r.start->setToolTip(noteName(r.start->value()));
  r.stop->setToolTip(noteName(r.stop->value()));
}

void MainWindow::TieChange(int n) {
  TrackRow& r = row(n);
  r.tie->setToolTip(tieHint(r.tie->value()));
}

void MainWindow::MinVelChange(int n) { row(n).maxVel->setValue(row(n).minVel->value()); }

void MainWindow::MapChange(TrackRow& r, MapKind kind) {
  // The edit and its letter are picked by the same test, so one handler serves the three maps. The
  // letter is visible exactly while the map has text.
  QLineEdit* e = kind == MapKind::Expression ? r.eMap : kind == MapKind::Duration ? r.dMap : r.rMap;
  QLabel* l = kind == MapKind::Expression ? r.eLabel : kind == MapKind::Duration ? r.dLabel : r.rLabel;
  l->setVisible(!e->text().isEmpty());
  ConfigChanged();
}

void MainWindow::ResetColumn(const QString& column) {
  // A copy, since the setTrack() calls below notify the observer while the values of track 1 are
  // still needed.
  const TrackState first = doc_.track(1);
  for (int n = 2; n <= 16; ++n) {
    // The change is made in the document and reaches the widgets through the observer. A column
    // name that matches nothing stores each track as it was.
    TrackState t = doc_.track(n);
    bool activeChanged = false;
    if (column == "EMap") t.eMap = first.eMap;
    else if (column == "DMap") t.dMap = first.dMap;
    else if (column == "RMap") t.rMap = first.rMap;
    else if (column == "Active") {
      // A disabled row is skipped, as is one that already agrees, so the active count is not
      // adjusted twice.
      activeChanged = row(n).active->isEnabled() && t.active != first.active;
      if (activeChanged) t.active = first.active;
    } else if (column == "Patch") {
      // A row's list may be shorter (another bank): it keeps its patch then.
      if (first.patch < row(n).patch->count()) t.patch = first.patch;
    } else if (column == "Pitch") t.pitch = first.pitch;
    else if (column == "MinVel") {
      if (t.minVel != first.minVel) t.minVel = t.maxVel = first.minVel;  // the maximum follows
    } else if (column == "MaxVel") t.maxVel = first.maxVel;
    else if (column == "Start") t.start = first.start;
    else if (column == "Stop") t.stop = first.stop;
    else if (column == "Tie") t.tie = first.tie;
    else if (column == "Duration") t.duration = first.duration;
    doc_.setTrack(n, t);
    // Comes after setTrack(), because ActiveClick() reads the box, and the observer has updated it
    // by then.
    if (activeChanged) ActiveClick(n);
  }
  ConfigChanged();
}

zk::pic::CompositionSettings MainWindow::collectSettings() const {
  // Reads the document and not the widgets, which hold the same values outside of a running
  // update. The result is a separate copy for the scan and the build to work from.
  const CompositionControls& c = doc_.controls();
  const auto& scales = doc_.scales();
  zk::pic::CompositionSettings s;
  s.key = std::max(0, c.key);
  if (c.scale >= 0 && c.scale < static_cast<int>(scales.size())) {
    s.scaleName = scales[static_cast<std::size_t>(c.scale)].name;
    s.scaleMask = scales[static_cast<std::size_t>(c.scale)].mask;
  } else {
    // Without a valid scale the name is empty and all twelve notes are allowed, as in
    // ScaleChange().
    s.scaleName.clear();
    s.scaleMask = "111111111111";
  }
  // The beats come from the text and the note value from the position: "4" gives 4, while a note
  // value of 8 is passed on as 3.
  s.timeBeats = QString::fromStdString(c.timeBeatsText).toInt();
  s.timeValue = std::max(0, c.timeValue);
  s.tempo = c.tempo;
  s.scanStep = c.step;
  s.phraseLength = c.phraseLength;
  s.boostDynamics = c.boostDynamics;
  s.track10Percussion = c.track10Percussion;
  s.bankCtrl = doc_.bankCtrl();
  s.composer = doc_.composer();
  s.copyrightYear = doc_.copyrightYear();
  s.copyrightName = doc_.copyrightName();
  s.projectSection = doc_.projectName();
  s.midiFile = "";
  for (int n = 1; n <= Document::kTracks; ++n) {
    const TrackState& r = doc_.track(n);
    auto& t = s.track(n);
    t.active = r.active;
    t.patchIndex = r.patch;
    t.patchName = r.patchName;
    t.minVel = r.minVel;
    t.maxVel = r.maxVel;
    t.start = r.start;
    t.stop = r.stop;
    // An unselected list gives -1. Clamping before the cast turns it into the first choice, so no
    // value outside the seven pitch items reaches the scan.
    t.pitch = static_cast<zk::pic::PitchChoice>(std::clamp(r.pitch, 0, 6));
    t.tie = r.tie;
    t.duration = r.duration;
    t.eMap = r.eMap;
    t.dMap = r.dMap;
    t.rMap = r.rMap;
    t.pan = r.pan;
    t.mod = r.mod;
    t.bank = r.bank;
    t.placement = static_cast<zk::pic::Placement>(std::clamp(r.placement, 0, 3));
    t.reverb = r.reverb;
    t.chorus = r.chorus;
  }
  return s;
}

// ---------------------------------------------------------------- window events

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The event comes again whenever the window is shown after being hidden, for example when it is
  // restored; the setup below must run once.
  if (firstShown_) return;
  firstShown_ = true;
  if (image_) image_->setPhraseLimit(spnPhraseLength->value());
  ScaleChange();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The milliseconds are cut to 32 bits, which is enough for a start value that differs between
  // runs. It applies until a scan is started with a number in the seed field.
  random_.seed(static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  // Shows the bank loaded last. With none loaded the index is -1.
  FillPatchesGrid(static_cast<int>(doc_.banks().size()) - 1);
  // Sixteen rows of 24 plus 4 make 388 pixels, so the contents do not grow beyond the rows on a
  // tall window.
  for (const char* name : {"sbBasic", "sbMaps", "sbControllers"})
    if (auto* s = findChild<QScrollArea*>(name)) s->widget()->setMaximumHeight(16 * kRowHeight + 4);
  // Counted from the boxes themselves, which makes up for the zero set in the constructor and
  // includes row 1.
  int active = 0;
  for (const auto& r : rows_) active += r.active->isChecked() ? 1 : 0;
  doc_.setActiveTrackCount(active);
}

bool MainWindow::eventFilter(QObject* o, QEvent* e) {
  // Returning true drops the tool tip. This applies to widgets inside the scroll areas of the
  // Basic and Maps pages; others, such as the transport buttons, keep theirs.
  if (e->type() == QEvent::ToolTip && !property("flyoverHints").toBool()) {
    for (const char* name : {"sbBasic", "sbMaps"})
      if (auto* s = findChild<QScrollArea*>(name))
        if (auto* w = qobject_cast<QWidget*>(o); w && s->isAncestorOf(w)) return true;
  }
  return QMainWindow::eventFilter(o, e);
}

void MainWindow::ShowErrorReport(const QString& text) {
  // Without a support address the sentence ends without one.
  const QString address = supportAddress_.isEmpty() ? QString(".") : " to " + supportAddress_;
  zk::ui::error("Fatal Error", toStd("The error was:\r\n\r\n" + text + "\r\n\r\n" +
                                     "If unable to correct it on your own, please send a copy of this error " +
                                     "message and all the project files" + address));
}

void MainWindow::Track10PercussionClick() {
  // The menu action has already switched when this runs, and LoadPercussionBank() reads its new
  // state.
  LoadPercussionBank();
  ConfigChanged();
}

void MainWindow::UserInfoClick() {
  UserInfoForm f(this, q(doc_.composer()), q(doc_.copyrightYear()), q(doc_.copyrightName()));
  if (f.exec() == QDialog::Accepted) doc_.setUserInfo(toStd(f.composer), toStd(f.year), toStd(f.holder));
}

void MainWindow::CreditsClick() {
  CreditsForm f(this);
  f.exec();
}

SplashForm* MainWindow::makeSplash(bool info) {
  auto* s = new SplashForm(this, info);
  s->updrift.url = updateUrl_;
  s->downloadUrl = downloadUrl_;
  // The updater asks the program to end: through the normal close (save question, settings).
  s->updrift.requestQuit = [this] {
    // Queued, so the window closes from the event loop after the caller of requestQuit has
    // returned.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  };
  return s;
}

void MainWindow::ProgramInfoClick() { makeSplash(true)->show(); }

void MainWindow::HelpClick() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(q((appDir_ / "Help" / "Tonalith.html").string())));
}

void MainWindow::MRUClick(const QString& path) {
  // The question is asked only for a composition with unsaved changes. Cancelling it, or a save
  // that does not succeed, keeps the current project open.
  if (doc_.composition() && !doc_.projectSaved() && !askSaveProject()) return;
  ReadProjectFile(path);
}

bool MainWindow::askSaveProject() {
  const zk::ui::Answer a = zk::ui::question(
      "Save Project?", "You haven't saved " + doc_.projectName() + "\rSave it first?", zk::ui::Buttons::YesNoCancel);
  if (a == zk::ui::Answer::Cancel) return false;
  // "No" gives true, since the caller may go on without saving. "Yes" gives the outcome of the
  // save, so a failed or abandoned one stops the caller just as "Cancel" does.
  return a != zk::ui::Answer::Yes || SaveProjectClick();
}

bool MainWindow::FormCloseQuery() {
  // Without a composition there is no project to save, so changed settings alone do not raise the
  // question.
  if (!doc_.composition()) return true;
  if ((!doc_.projectSaved() || !doc_.settingsSaved()) && !askSaveProject()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  progress_->showText("Clearing all buffers before closing...");
  // Drops the composition and the notes before the window goes. This happens only once the answer
  // allows closing, so a cancelled close loses nothing.
  doc_.dropComposition();
  for (auto& t : tracks_) t.notes.clear();
  progress_->closeProgress();
  QApplication::restoreOverrideCursor();
  return true;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing twice is possible, for example from a queued request. The second event is accepted at
  // once, so nothing is asked or written again.
  if (closing_) {
    e->accept();
    return;
  }
  if (!FormCloseQuery()) {
    e->ignore();
    return;
  }
  // From here on the window does close. Each step below has its own try block, so settings that
  // cannot be written do not keep the scales from being saved.
  closing_ = true;
  UpdateTimer.stop();
  try {
    // An error while releasing the player is ignored, as it must not hold up the saving that
    // follows.
    if (playback_->hasPlayer()) playback_->release();
  } catch (const std::exception&) {}
  try {
    writeProgramSettings();
  } catch (const std::exception& ex) { zk::ui::error("Error", ex.what()); }
  try {
    writeScalesFile(appDir_ / "scales.qvx", doc_.scales());
  } catch (const std::exception& ex) { zk::ui::error("Error", ex.what()); }
  if (image_) image_->close();
  std::error_code ec;
  if (!bankcache_.empty()) fs::remove(bankcache_, ec);
  // Takes back the handler that the constructor installed.
  ContextHelp::remove();
  e->accept();
}

}  // namespace zk::app

namespace zk::app {

// A set dialogRunner_ replaces the modal loop, so a caller can answer dialogs without a user.
int MainWindow::runDialog(QDialog& d) { return dialogRunner_ ? dialogRunner_(d) : d.exec(); }

// ---------------------------------------------------------------- scan command

void MainWindow::ShowScanType(QToolButton* button) {
  if (button != btnBanded && button != btnLinear && button != btnRandom) return;
  // The chosen scan button loses its flat look and so stays raised, while the other two go flat.
  for (QToolButton* b : {btnBanded, btnLinear, btnRandom}) b->setAutoRaise(b != button);
}

void MainWindow::clearBuffers(const QString& text) {
  // Override cursors form a stack, so each one set here needs the matching restore at the end, or
  // the wait cursor would stay.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  progress_->showText(text);
  // Clear() empties the composition but keeps the object, unlike dropComposition() in
  // FormCloseQuery(). Without a composition just the notes are cleared.
  if (zk::midi::TMIDI_Container* c = doc_.composition()) c->Clear();
  for (auto& t : tracks_) t.notes.clear();
  progress_->closeProgress();
  QApplication::restoreOverrideCursor();
}

void MainWindow::btnBandedClick(QToolButton* button) {
  // With no active track there is nothing to scan. scanning_ is reset by the guard's destructor,
  // so each return below, and an exception too, allows the next scan.
  if (doc_.activeTrackCount() <= 0 || scanning_) return;
  // Pending events are processed during the command: a second press must not start another scan.
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(scanning_);
  bool randomDurations = false;
  // The loop goes on after a match, so with several such rows the last one keeps the focus.
  for (auto& r : rows_)
    if (r.active->isChecked() && r.duration->value() < 0) {
      r.duration->setFocus();
      randomDurations = true;
    }
  // Random scans and random durations draw from random_. Without a seed the result depends on its
  // current state, so the user is asked before anything is changed.
  if ((button == btnRandom || randomDurations) && edtRandomSeed->text().trimmed().isEmpty()) {
    if (zk::ui::question("Truly Random",
                         "No Random Seed has been set.  (On the Maps page)\r\nThe results will NOT be repeatable.  "
                         "Are you sure you want to do this?") != zk::ui::Answer::Yes)
      return;
  }
  // The player is released before a new file is built, because it has the temporary file loaded
  // that the build writes to. The stop call then returns the buttons and displays to the start.
  if (playback_->hasPlayer()) {
    ReleasePlaybackData();
    StopButtonClick();
  }
  enableTransport(false);
  int seed = 0;
  // Seeding before every scan makes the result repeatable for the same seed. If the field holds no
  // number, the generator simply goes on from where it was.
  if (IniFile::parseInteger(toStd(edtRandomSeed->text().trimmed()), seed)) random_.seed(seed);
  if (!image_->isVisible()) LoadImageClick();
  // The user may have cancelled the file choice, or the picture may have failed to load, so this
  // is tested again before scanning.
  if (!doc_.pictureLoaded()) return;
  image_->show();
  ShowScanType(button);
  QCoreApplication::processEvents();
  // Notes of the previous scan must go first, or the new ones would be added to them.
  if (doc_.composition()) clearBuffers("Clearing the buffers...");
  runScan(button);
  QCoreApplication::processEvents();
  ConfigChanged();
}

void MainWindow::runScan(QToolButton* button) {
  zk::midi::TMIDI_Container& composition = doc_.ensureComposition();
  // Built in a lambda so that the settings can be const afterwards. The phrase length is taken
  // from the image window, which may hold another limit than the spin box.
  const zk::pic::CompositionSettings settings = [&] {
    auto s = collectSettings();
    s.phraseLength = image_->phraseLimit();
    return s;
  }();
  zk::pic::ScanHooks hooks;
  // The scan reports its position through this hook, and the image window draws it while the scan
  // runs.
  hooks.marker = [this](const zk::pic::ScanMarker& m) { image_->drawMarker(m); };
  image_->restoreDisplay();
  const zk::pic::Picture& picture = image_->working();
  zk::pic::ScanResult result;
  if (button == btnLinear) {
    doc_.setScanTypeName("Linear Scan");
    result = zk::pic::LinearScan(picture, settings, tracks_, hooks);
  } else if (button == btnRandom) {
    // Only this scan type takes random_; the others read the picture in a fixed order.
    doc_.setScanTypeName("Random Scan");
    result = zk::pic::RandomScan(picture, settings, tracks_, random_, hooks);
  } else {
    doc_.setScanTypeName("Banded Scan");
    result = zk::pic::BandedScan(picture, settings, tracks_, hooks);
  }
  if (!result.scanned) zk::ui::information("Hushmere", "No Tracks have been made Active");
  image_->repaintImage();
  statusScan_->setText(q(doc_.scanTypeName()));
  // Nothing was scanned, so the build is skipped and the transport stays disabled.
  if (!result.scanned) return;
  activateWindow();

  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The context holds on to objects that live outside it, such as the settings above, and must not
  // be kept beyond this call.
  zk::pic::BuildContext ctx{composition, tracks_, settings, scaleNotes_, random_};
  ctx.progress = [this](const std::string& text) { progress_->showText(q(text)); };
  ctx.createdStamp = createdStamp;
  // The build writes the temporary file and playback then loads the same path, so the two steps
  // below cannot be swapped.
  ctx.outputPath = bankcachePath();
  try {
    zk::pic::BuildComposition(ctx, zk::pic::FindShortestTrack(ctx));
    LoadMidiForPlayback(bankcachePath());
  } catch (const std::exception& e) {
    // The wait cursor and the progress text are taken away before the message appears. The
    // transport remains disabled, since enabling it is the last step of a successful load.
    progress_->closeProgress();
    QApplication::restoreOverrideCursor();
    zk::ui::error("Error", e.what());
    return;
  }
  progress_->closeProgress();
  QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- picture

void MainWindow::LoadImageClick(const QString& chosenPath) {
  // A path given by the caller skips the file dialog; an empty result from the dialog means it was
  // cancelled.
  QString path = chosenPath;
  if (path.isEmpty())
    path = choosers_.open(
        "Load Image", "All (*.jpg *.jpeg *.bmp);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg);;Bitmaps (*.bmp)");
  if (path.isEmpty()) return;
  // LoadPicture() takes the name from the document, so the new one has to be stored before it is
  // known to work. The old name is kept to put back on failure.
  const std::string previous = doc_.imageFile();
  // Stored as an absolute path, so it still leads to the file if the working folder changes.
  doc_.setImageFile(toStd(QFileInfo(path).absoluteFilePath()));
  try {
    LoadPicture();
  } catch (const std::exception& e) {
    doc_.setImageFile(previous);
    ShowErrorReport(QString("Could not load Image. The error was:\r") + QString::fromStdString(e.what()));
  }
}

void MainWindow::LoadPicture() {
  // Decoded first, so that a picture that cannot be read leaves everything as it was.
  // By content: a BMP named .jpg opens as well.
  zk::pic::Picture picture = zk::pic::LoadPicture(fs::path(doc_.imageFile()));
  image_->setSliderQuietly(0);
  // Notes taken from the previous picture are dropped, but the composition object stays. If there
  // was none, one is made here, so a loaded picture alone already counts as a project.
  if (doc_.composition()) clearBuffers("Clearing the buffers...");
  else doc_.ensureComposition();
  image_->resetShrink();
  if (playback_->hasPlayer()) StopButtonClick();
  // Set after the decoding above has succeeded; btnBandedClick() tests it before it scans.
  doc_.setPictureLoaded(true);
  image_->setPicture(std::move(picture));
  image_->show();
  ScaleChange();
  // A new picture is a change to the project, so closing the window now asks to save.
  doc_.setProjectSaved(false);
}

// ---------------------------------------------------------------- playback

void MainWindow::enableTransport(bool on) {
  for (QToolButton* b : {btnPause, btnPlay, btnStop, btnFfwd}) b->setEnabled(on);
}

QString MainWindow::statusLength() const { return statusLength_->text(); }

void MainWindow::RefreshPositionDisplays() {
  if (!playback_->hasPlayer()) return;
  int bar = 0, beat = 0, tick = 0;
  playback_->barBeatTick(bar, beat, tick);
  PosDisplay->setBarBeatTick(bar, beat, tick);
  TimeDisplay->setTime(static_cast<int>(playback_->timeMs()));
}

void MainWindow::LoadMidiForPlayback(const fs::path& path) {
  playback_->load(path);
  RefreshPositionDisplays();
  const std::int64_t t = playback_->lengthMs();
  char buf[48];
  // 3725000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, shown as 1:02:05. The
  // casts match the arguments to the format on every platform.
  std::snprintf(buf, sizeof buf, "%lld:%.2lld:%.2lld", static_cast<long long>(t / 3600000),
                static_cast<long long>((t / 60000) % 60), static_cast<long long>((t / 1000) % 60));
  statusLength_->setText(buf);
  // Reached only if load() has not thrown, so a failed load leaves the buttons as the caller set
  // them.
  enableTransport(true);
}

void MainWindow::ReleasePlaybackData() {
  // The timer goes first, so no refresh asks a player that is being released.
  UpdateTimer.stop();
  playback_->release();
}

void MainWindow::StopButtonClick() {
  pauseRequested_ = false;
  mniSelectDevice->setEnabled(true);
  // Checking the button from code does not send clicked(), so btnStopClick() is not run as well.
  btnStop->setChecked(true);
  try {
    // This full reset is used after loading and before a new scan, while the Stop button itself
    // calls rewind(). The time is set to 0 directly instead of being read back from the player.
    playback_->reset();
    int bar = 0, beat = 0, tick = 0;
    playback_->barBeatTick(bar, beat, tick);
    PosDisplay->setBarBeatTick(bar, beat, tick);
    TimeDisplay->setTime(0);
  } catch (const std::exception& e) {
    ShowErrorReport(QString("An error occured while trying to reset the MIDI Player.\r\n") + e.what());
  }
}

void MainWindow::btnStopClick() {
  pauseRequested_ = false;
  mniSelectDevice->setEnabled(true);
  if (!playback_->hasPlayer()) return;
  playback_->rewind();
  RefreshPositionDisplays();
}

void MainWindow::btnPauseClick() {
  if (!playback_->hasPlayer()) return;
  // The timer runs from the start of playback until OnPlayerStop(), so it tells whether the song
  // is running. It must be asked before pause(), which can lead to the stop event that ends it.
  pauseRequested_ = UpdateTimer.isActive();  // running: its stop event is this pause
  playback_->pause();
}

void MainWindow::btnPlayClick() {
  // The click has already checked Play. If playback did not start, checking Stop puts the button
  // group back in line with the player.
  if (!playback_->hasPlayer() || !playback_->play()) {
    btnStop->setChecked(true);
    return;
  }
  mniSelectDevice->setEnabled(false);
}

void MainWindow::btnFfwdClick() {
  // On failure the display goes to Pause and not to Stop, since the song keeps its position.
  if (!playback_->hasPlayer() || !playback_->fastForward()) {
    btnPause->setChecked(true);
    return;
  }
  // The device is not changed under a running player.
  mniSelectDevice->setEnabled(false);
}

void MainWindow::OnPlayerStop() {
  // A pause keeps the song's position and the device; any other stop (the end of the song, Stop)
  // gives the device choice back.
  if (!pauseRequested_) mniSelectDevice->setEnabled(true);
  // The flag covers a single stop. Left set, it would make the end of the song look like a pause
  // and keep the device choice disabled.
  pauseRequested_ = false;
  btnPause->setChecked(true);
  UpdateTimer.stop();
  // The timer is off by now, so the final position is shown by this one call.
  RefreshPositionDisplays();
}

void MainWindow::OnPlayerPlay() {
  // Also brings the buttons in line when playback was started by something other than the Play
  // button.
  btnPlay->setChecked(true);
  UpdateTimer.start();
}

void MainWindow::OnPlayerFastForward() {
  btnFfwd->setChecked(true);
  UpdateTimer.start();
}

void MainWindow::PosDisplayBoxClicked(int step, int box) {
  if (!playback_->hasPlayer()) return;
  int bar = 0, beat = 0, tick = 0;
  playback_->barBeatTick(bar, beat, tick);
  // The boxes are bar, beat and tick from left to right, and one of them moves by the step: a
  // right click on the first box at bar 4 asks for bar 3. The range is left to the player.
  if (box == 0) playback_->setBarBeatTick(bar + step, beat, tick);
  else if (box == 1) playback_->setBarBeatTick(bar, beat + step, tick);
  else if (box == 2) playback_->setBarBeatTick(bar, beat, tick + step);
  RefreshPositionDisplays();
}

void MainWindow::mmiGoToClick() {
  if (!playback_->hasPlayer()) return;
  int bar = 0, beat = 0, tick = 0;
  playback_->barBeatTick(bar, beat, tick);
  SongLimits l = playback_->limits();
  // The form gets bar and beat counted from 1, so the start of the song opens as 1 and 1, while
  // ticks are passed as they are.
  GotoForm f(this, bar + 1, beat + 1, tick, {l.bars, l.beatsPerBar, l.ticksPerBeat},
             [this](int b, int be, int t) { playback_->setBarBeatTick(b, be, t); });
  runDialog(f);
}

void MainWindow::LoadMIDIClick(const QString& chosenPath) {
  // Loading another file replaces the composition, so the save question comes before the file
  // dialog.
  if (doc_.composition() && !doc_.projectSaved() && !askSaveProject()) return;
  QString path = chosenPath.isEmpty() ? choosers_.open("Load MIDI", "MIDI Files (*.mid)") : chosenPath;
  if (path.isEmpty()) return;
  if (doc_.composition()) {
    ResetTracks();
    if (image_) image_->hide();
    // The reset itself changes the document. The user has already decided about saving, so the
    // flag is set to avoid a second question on closing.
    doc_.setProjectSaved(true);
  }
  // Disabled before the attempt, so if the file cannot be loaded the buttons stay off.
  enableTransport(false);
  doc_.setPlayFile(toStd(path));
  try {
    LoadMidiForPlayback(toStd(path));
  } catch (const std::exception& e) {
    zk::ui::error("Load MIDI", toStd(path) + "\r\n" + e.what());
    return;
  }
  StopButtonClick();
}

void MainWindow::reportDeviceError(const std::string& what) {
  // The same message is not repeated, so a device that keeps failing does not bring up one dialog
  // after another.
  if (what == lastDeviceError_) return;
  lastDeviceError_ = what;
  zk::ui::error("MIDI Device", what);
}

void MainWindow::applyDevice() {
  try {
    playback_->setDevice(midiDevice_);
    // Success forgets the last error, so the same failure at a later time is shown again.
    lastDeviceError_.clear();
  } catch (const std::exception& e) { reportDeviceError(e.what()); }
}

void MainWindow::SelectMIDIDeviceClick() {
  QStringList names;
  for (const auto& n : playback_->deviceNames()) names << q(n);
  // The choice reaches the window through this callback, not through the result of the dialog. If
  // it is not called, the former device is applied again below.
  MidiDeviceForm f(this, names, midiDevice_, [this](int index, const QString& name) {
    midiDevice_ = index;
    deviceName_ = name;
  });
  runDialog(f);
  // Cleared so that a device the user has just picked reports its error even if the same text was
  // shown before.
  lastDeviceError_.clear();
  applyDevice();
}

void MainWindow::ResetTracks() {
  doc_.resetComposition();  // the rows and controls follow
  // The length belongs to the file that was loaded for the old composition.
  statusLength_->clear();
}

}  // namespace zk::app
