/*
 * Builds the property page and answers its controls, timers, clipboard, drags and file-watch
 * signals. Handlers that need the filter fetch it anew through filter() and give up when there is
 * none. Patterns come in and go out as Standard MIDI File images, and RefreshPattern then shows
 * the new state. StopFolderWatch and StartFolderWatch enclose the page's own file work, while
 * listFolder_, patternFile_ and patternFileTime_ tell OnFileChange what to compare. Two timers
 * keep the buttons current and wait for the library's root folder.
 */
#include "zk/cyclet/page_view.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "zk/cyclet/about.h"
#include "zk/cyclet/app.h"
#include "zk/cyclet/cyclet.h"
#include "zk/cyclet/faces.h"
#include "zk/cyclet/library.h"
#include "zk/files.h"
#include "zk/frame/dialog_units.h"
#include "zk/mfx/host_integration.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/host_integration.h"
#include "zk/shared/transparent_button.h"
#include "zk/ui/messages.h"
#include "zk/shared/dialog_font.h"

namespace zk::cyclet {

namespace {

// In dialog units, which grow with the font; templateSize turns them into pixels.
constexpr int kPageWidthDu = 284;
constexpr int kPageHeightDu = 134;
constexpr int kCommandTimerMs = 500;
constexpr int kRootTimerMs = 100;
constexpr int kEventViewTimerMs = 30;
// Begins with a full stop because applyTooltips joins it to the end of a tip.
const char* kTrackPropertiesHint = ". Use track properties to set this value.";

QFont pageFont() { return shared::TahomaFont(8); }

// Accepts null, so callers can pass on what the clipboard or an event gives them.
bool offersPattern(const QMimeData* d) { return d && d->hasFormat(QString::fromLatin1(shared::kStandardMidiFileMime)); }

}  // namespace

QSize CycletPageView::templateSize(const QFont& font) {
  return frame::dialogSize(kPageWidthDu, kPageHeightDu, frame::dialogBaseUnits(font));
}

CycletPageView::CycletPageView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CycletPage"));
  // The font comes before any placing, because the dialog units used below are measured from it.
  setFont(pageFont());
  setAcceptDrops(true);
  const frame::DialogBaseUnits units = frame::dialogBaseUnits(font());
  auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
    w->setGeometry(frame::dialogRect(x, y, cx, cy, units));
  };
  setFixedSize(templateSize(font()));

  // In the template's tab order.
  tree_ = new CPatternsTreeCtrl(this, this);
  tree_->setObjectName(QStringLiteral("tree1006"));
  place(tree_, 6, 9, 134, 56);

  list_ = new CPatternsListCtrl(this, this);
  list_->setObjectName(QStringLiteral("list1007"));
  place(list_, 145, 9, 118, 56);
  {
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    list_->header()->setStretchLastSection(false);
    // The client width before the list is shown: its width less the frame.
    const int client = list_->width() - 2 * list_->frameWidth();
    // Room for a vertical scroll bar is set aside, so that its arrival does not force a horizontal
    // one. A client width of 200 with a bar of 16 leaves 200 - 16 - 40 = 144 for the title.
    list_->setColumnWidth(0, std::max(client - scroll - 40, 20));
    list_->setColumnWidth(1, 40);
  }

  add_ = new QPushButton(QStringLiteral("+"), this);
  add_->setObjectName(QStringLiteral("add1009"));
  place(add_, 265, 9, 14, 26);
  delete_ = new QPushButton(QStringLiteral("-"), this);
  delete_->setObjectName(QStringLiteral("delete1010"));
  place(delete_, 265, 39, 14, 26);

  bypass_ = new QPushButton(tr("Bypass"), this);
  bypass_->setObjectName(QStringLiteral("bypass1011"));
  bypass_->setCheckable(true);
  place(bypass_, 62, 69, 32, 13);

  paste_ = new shared::CTransparentButton(this);
  paste_->setObjectName(QStringLiteral("paste1000"));
  paste_->setText(QStringLiteral("P"));
  place(paste_, 98, 69, 20, 13);
  paste_->LoadBitmaps(drawFace(Face::Paste, Face::Up), drawFace(Face::Paste, Face::Down),
                      drawFace(Face::Paste, Face::Focus), drawFace(Face::Paste, Face::Disabled));
  paste_->SizeToContent();
  copy_ = new shared::CTransparentButton(this);
  copy_->setObjectName(QStringLiteral("copy1008"));
  copy_->setText(QStringLiteral("C"));
  place(copy_, 120, 69, 20, 13);
  copy_->LoadBitmaps(drawFace(Face::Copy, Face::Up), drawFace(Face::Copy, Face::Down),
                     drawFace(Face::Copy, Face::Focus), drawFace(Face::Copy, Face::Disabled));
  copy_->SizeToContent();

  reps_ = new QLineEdit(QStringLiteral("1"), this);
  reps_->setObjectName(QStringLiteral("repetitions1005"));
  place(reps_, 262, 69, 18, 12);

  auto* styleLabel = new QLabel(tr("Style Folder"), this);
  place(styleLabel, 7, 0, 38, 8);
  auto* patternLabel = new QLabel(tr("Pattern :"), this);
  place(patternLabel, 145, 0, 28, 8);
  name_ = new QLabel(this);
  name_->setObjectName(QStringLiteral("name1004"));
  name_->setTextFormat(Qt::PlainText);
  place(name_, 174, 0, 109, 8);
  auto* repsLabel = new QLabel(tr("Repet.:"), this);
  place(repsLabel, 236, 71, 26, 8);

  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("logo1021"));
  logo_->setPixmap(shared::drawLogo());
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents);
  place(logo_, 6, 69, 51, 13);

  channel_ = new QComboBox(this);
  channel_->setObjectName(QStringLiteral("channel1029"));
  // This extra entry shifts the channels by one: index 0 is "--" and index 10 is channel 9 in the
  // filter. The port list has no such entry, so there the index is the port.
  channel_->addItem(QStringLiteral("--"));
  for (int i = 1; i <= 16; ++i) channel_->addItem(QString::number(i));
  place(channel_, 160, 69, 26, 13);
  port_ = new QComboBox(this);
  port_->setObjectName(QStringLiteral("port1030"));
  for (int i = 1; i <= 16; ++i) port_->addItem(QString::number(i));
  place(port_, 207, 69, 26, 13);
  auto* chLabel = new QLabel(tr("Ch:"), this);
  place(chLabel, 146, 71, 12, 8);
  auto* portLabel = new QLabel(tr("Port:"), this);
  place(portLabel, 189, 71, 16, 8);

  // The event view lies over the template's empty static 1003.
  events_ = new CEventView(this, this);
  place(events_, 6, 84, 274, 50);
  events_->setBackground(QColor(255, 255, 128));
  events_->resetMarker();

  // activated is sent only for a choice by the user, so selectChannelPort can set the boxes
  // without writing back to the filter.
  connect(channel_, &QComboBox::activated, this, [this](int i) { onChannelChanged(i); });
  connect(port_, &QComboBox::activated, this, [this](int i) { onPortChanged(i); });
  connect(bypass_, &QPushButton::clicked, this, [this] { onBypass(); });
  connect(copy_, &QAbstractButton::clicked, this, [this] { CopyPattern(); });
  connect(paste_, &QAbstractButton::clicked, this, [this] { PastePattern(); });
  connect(add_, &QPushButton::clicked, this, [this] { list_->AddPattern(); });
  connect(delete_, &QPushButton::clicked, this,
          [this] { list_->DeletePattern(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
  // Kept as a callable because dropEvent starts an add through it, after testing that it is set.
  addPattern = [this] { list_->AddPattern(); };
  // Both signals lead to one handler, which looks at the disk itself and does not use the path
  // reported.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { OnFileChange(); });
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { OnFileChange(); });

  runAbout = [](QWidget* page) {
    shared::CAboutDlg dlg(aboutContent(), page);
    dlg.exec();
  };
  runCredits = [] {
    shared::CreditsDlg dlg(aboutContent());
    dlg.exec();
  };

  // With the host integration on, the track's properties decide channel and port.
  shared::FindHostWindows();
  const bool integration = shared::HostIntegrationActive();
  channel_->setEnabled(!integration);
  port_->setEnabled(!integration);
  applyTooltips();

  commandTimer_ = new QTimer(this);
  connect(commandTimer_, &QTimer::timeout, this, [this] { updateCommandStates(); });
  commandTimer_->start(kCommandTimerMs);
  rootTimer_ = new QTimer(this);
  connect(rootTimer_, &QTimer::timeout, this, [this] { onRootTimer(); });
  rootTimer_->start(kRootTimerMs);
  // Sets the buttons at once instead of leaving them wrong until the first tick, half a second
  // later.
  updateCommandStates();
}

// QWidget's destructor deletes the child widgets, and it runs after this class's members, such as
// watcher_, are gone. Hence the views are cut off here.
CycletPageView::~CycletPageView() {
  // The children outlive this part of the page: an edit closed while they go must not reach it.
  tree_->detach();
  list_->detach();
  events_->detach();
  StopFolderWatch();
}

// The numbers are the ids under which text() finds each tip. Channel and port get the extra hint
// while the host integration is on, as their boxes are then disabled.
void CycletPageView::applyTooltips() {
  const bool integration = shared::HostIntegrationActive();
  const std::pair<QWidget*, int> tips[] = {{paste_, 1000}, {reps_, 1005},    {copy_, 1008},
                                           {add_, 1009},   {delete_, 1010},  {bypass_, 1011},
                                           {logo_, 1021},  {channel_, 1029}, {port_, 1030}};
  for (const auto& [w, id] : tips) {
    std::string t = text(id);
    if (integration && (id == 1029 || id == 1030)) t += kTrackPropertiesHint;
    w->setToolTip(QString::fromStdString(t));
  }
  // The logo lets mouse events through to the page, so its tip is shown by the page.
  logo_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

com::ComPtr<CCyclet> CycletPageView::filter() const { return source_ ? source_() : nullptr; }

// Brings the page in line with the filter. setChecked does not send clicked, so the bypass button
// does not write its state back.
void CycletPageView::refreshFromFilter() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  selectChannelPort(f->channel(), f->port());
  bypass_->setChecked(f->bypass());
  waitingForRoot_ = false;
  // A root of "." is not yet a usable path, so filling the tree is left to onRootTimer. That
  // handler stops its timer after a fill, which is why the timer may need starting again below.
  if (f->rootFolder() == ".") waitingForRoot_ = true;
  else tree_->FillTree(f->styleFolder());
  if (waitingForRoot_ && !rootTimer_->isActive()) rootTimer_->start(kRootTimerMs);
  RefreshPattern();
}

void CycletPageView::selectChannelPort(std::uint16_t channel, std::uint16_t port) {
  const int ch = static_cast<std::int16_t>(channel);  // 0xFFFF is -1: "--"
  // The shift by one makes room for "--": channel 9 gives index 10, and -1 gives 0. Values out of
  // range are clamped to the ends of the list.
  channel_->setCurrentIndex(std::clamp(ch + 1, 0, 16));
  // A port beyond the list leaves the box as it was.
  if (port < port_->count()) port_->setCurrentIndex(port);
}

// The reverse of selectChannelPort: index 0 gives kKeepChannel and index 10 gives channel 9. The
// port goes back unchanged, since the filter takes both together.
void CycletPageView::onChannelChanged(int index) {
  if (com::ComPtr<CCyclet> f = filter(); f && index >= 0)
    f->SetChannelPort(index == 0 ? kKeepChannel : static_cast<std::uint16_t>(index - 1), f->port());
}

void CycletPageView::onPortChanged(int index) {
  if (com::ComPtr<CCyclet> f = filter(); f && index >= 0)
    f->SetChannelPort(f->channel(), static_cast<std::uint16_t>(index));
}

void CycletPageView::onBypass() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  // The repetitions field is checked here too. A bad entry brings a message and the last good
  // number, but bypass is still switched.
  readRepetitions();
  f->setBypass(bypass_->isChecked());
  RefreshPattern();
}

void CycletPageView::onRootTimer() {
  com::ComPtr<CCyclet> f = filter();
  if (!f || !waitingForRoot_) return;
  // No path yet: the timer keeps running and asks again at the next tick.
  if (!f->GetRootFolderPath()) return;
  waitingForRoot_ = false;
  tree_->FillTree(f->styleFolder());
  rootTimer_->stop();
}

// Runs on a timer and after a copy. Paste needs a pattern on the clipboard, Copy a pattern with a
// length above 0.
void CycletPageView::updateCommandStates() {
  paste_->setEnabled(offersPattern(QApplication::clipboard()->mimeData()));
  com::ComPtr<CCyclet> f = filter();
  copy_->setEnabled(f && f->pattern()->length > 0);
}

void CycletPageView::RefreshPattern() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  PatternPtr p = f->pattern();
  name_->setText(QString::fromStdString(patternName(*p)));
  events_->update();
  // The host is asked to refresh only while playing and, with the integration on, only if this
  // track's document is the active one.
  if (f->playing() && (!shared::HostIntegrationActive() || f->trackInfo().IsDocumentActive())) {
    shared::FindHostWindows();
    shared::PostHostCommand(mfx::kHostCommandRefresh);
    shared::PostHostCommand(mfx::kHostCommandRefresh);
  }
}

// Takes whole numbers in the signed 16-bit range. On anything else the last good value is returned
// and put back in the field: with 4 in force, "40000" brings a message and the field shows 4
// again.
int CycletPageView::readRepetitions() {
  bool ok = false;
  const QString t = reps_->text().trimmed();
  const qlonglong v = t.toLongLong(&ok);
  if (!ok) {
    ui::error(kAppName, "Enter a whole number.");
  } else if (v < -32768 || v > 32767) {
    ui::error(kAppName, "Enter a whole number from -32768 to 32767.");
  } else {
    repetitions_ = static_cast<int>(v);
    return repetitions_;
  }
  reps_->setText(QString::number(repetitions_));
  return repetitions_;
}

void CycletPageView::CopyPattern() {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return;
  const int reps = readRepetitions();
  std::vector<std::uint8_t> image;
  std::string error;
  if (!f->PatternImage(reps, image, error)) {
    ui::error(kAppName, error);
    return;
  }
  // With nothing to copy, the clipboard keeps what it holds.
  if (image.empty()) return;
  QApplication::clipboard()->setMimeData(shared::MakeMimeData(shared::kStandardMidiFileMime, image));
  // Enables Paste now rather than at the next timer tick.
  updateCommandStates();
}

void CycletPageView::PastePattern() {
  const QMimeData* d = QApplication::clipboard()->mimeData();
  if (offersPattern(d)) LoadFromMimeData(d);
}

// Shared by paste and drop. Returns true only when the pattern was replaced, which dropEvent
// relies on before it starts an add.
bool CycletPageView::LoadFromMimeData(const QMimeData* data) {
  com::ComPtr<CCyclet> f = filter();
  if (!f || !offersPattern(data)) return false;
  // The array stays in a local because the span made from it only points at its bytes.
  const QByteArray bytes = data->data(QString::fromLatin1(shared::kStandardMidiFileMime));
  PatternPtr p = loadPatternImage(shared::ByteSpan(bytes));
  if (!p) return false;  // not an accepted file: the pattern stays
  f->setPattern(std::move(p));
  RefreshPattern();
  return true;
}

// Writes the pattern, with its repetitions, to a new file for a drag. On success the caller owns
// that file and must remove it, as StartPatternDrag does.
bool CycletPageView::WriteDragFile(std::string& path) {
  com::ComPtr<CCyclet> f = filter();
  if (!f) return false;
  const int reps = readRepetitions();
  std::vector<std::uint8_t> image;
  std::string error;
  if (!f->PatternImage(reps, image, error)) {
    ui::error(kAppName, error);
    return false;
  }
  // Declared outside the try block so that the handler can remove a file left half made. It is
  // still empty if newDragFile itself threw.
  std::filesystem::path file;
  try {
    file = newDragFile();
    writeFileAtomic(file, image);
    path = file.string();
  } catch (const std::exception& e) {
    std::error_code ec;
    if (!file.empty()) std::filesystem::remove(file, ec);
    ui::error(kAppName, e.what());
    return false;
  }
  return true;
}

bool CycletPageView::StartPatternDrag() {
  std::string path;
  if (!WriteDragFile(path)) return false;
  QMimeData* mime = shared::MakeFileMimeData(path);
  if (startFileDrag) {
    startFileDrag(mime);
  } else {
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // exec returns only when the drag has ended, so the file exists for the whole drop. Only
    // copying is offered, which leaves removing the file to this method.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
  }
  // The drop is done: the target has taken its copy.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return true;
}

// Watches the listed folder, the current row's file and the files not measured yet. With no
// current row, the last patternFile_ is kept. A second call without a stop does nothing, so new
// paths need StopFolderWatch first.
void CycletPageView::StartFolderWatch() {
  if (watching_) return;
  watching_ = true;
  if (!listFolder_.isEmpty() && QFileInfo(listFolder_).isDir()) watcher_.addPath(listFolder_);
  if (QTreeWidgetItem* current = list_->current(); current && filter())
    patternFile_ = QString::fromStdString(GetPatternPath(current->text(0), current->data(0, Qt::UserRole).toInt()));
  if (!patternFile_.isEmpty() && QFileInfo(patternFile_).isFile()) watcher_.addPath(patternFile_);
  watchUnmeasured();
}

void CycletPageView::StopFolderWatch() {
  const QStringList paths = watcher_.files() + watcher_.directories();
  // Qt warns when it is given an empty list.
  if (!paths.isEmpty()) watcher_.removePaths(paths);
  // A signal that still arrives after the stop finds this false and is ignored by OnFileChange.
  watching_ = false;
}

// Tells three cases apart for the current row: its file is gone or unreadable, it was rewritten,
// or something else in the folder changed. Only a rewritten file is loaded again; the others just
// bring the list up to date.
void CycletPageView::OnFileChange() {
  const com::ComPtr<CCyclet> f = filter();
  if (!watching_ || !f) return;
  QTreeWidgetItem* current = list_->current();
  if (!current) {
    SyncPatternList();
    return;
  }
  // Worked out before SyncPatternList runs, because that can delete the current row; the end of
  // this method uses only the path.
  const QString path = QString::fromStdString(GetPatternPath(current->text(0), current->data(0, Qt::UserRole).toInt()));
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    SyncPatternList();
    list_->ReselectCurrent();
  } else if (info.lastModified() != patternFileTime_) {
    LoadPatternFile(current);
    RefreshPattern();
  } else {
    SyncPatternList();
    list_->ReselectCurrent();
  }
  // A file replaced by a rename is a new file to the watcher.
  if (watching_ && info.isFile() && !watcher_.files().contains(path)) watcher_.addPath(path);
}

void CycletPageView::mousePressEvent(QMouseEvent* e) {
  // The logo lets mouse events through, so clicks on it arrive here and are found by position.
  // Ctrl, Shift and Alt together open the credits, any other click the about box.
  if (e->button() == Qt::LeftButton && logo_->geometry().contains(e->position().toPoint())) {
    const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    if ((e->modifiers() & all) == all) {
      if (runCredits) runCredits();
    } else if (runAbout) {
      runAbout(this);
    }
  }
  QWidget::mousePressEvent(e);
}

void CycletPageView::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape never close the page; they end a style name being edited.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    QWidget* focus = QApplication::focusWidget();
    // A focused widget inside the tree is the label's edit box. Closing it ends the edit, and the
    // focus goes back to the tree.
    if (focus && focus != tree_ && tree_->isAncestorOf(focus)) {
      focus->close();
      tree_->setFocus();
    }
    // The key is taken even when no edit is open, so it does not travel on to a parent dialog.
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CycletPageView::dragEnterEvent(QDragEnterEvent* e) {
  if (!offersPattern(e->mimeData())) return;
  // Without Ctrl a move is shown, but dropEvent reports a copy in the end.
  e->setDropAction(e->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
  e->accept();
}

void CycletPageView::dragMoveEvent(QDragMoveEvent* e) {
  if (!offersPattern(e->mimeData())) {
    e->ignore();
    return;
  }
  e->setDropAction(e->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
  e->accept();
}

void CycletPageView::dropEvent(QDropEvent* e) {
  if (!offersPattern(e->mimeData())) {
    e->setDropAction(Qt::IgnoreAction);
    return;
  }
  const bool taken = LoadFromMimeData(e->mimeData());
  // The pattern is already in the filter at this point, and that is what NamePatternFile saves
  // once the new row has a name. A drop elsewhere on the page only replaces the pattern.
  if (taken && list_->geometry().contains(e->position().toPoint()) && addPattern) addPattern();
  // Reporting a copy tells the source to keep its data, even where a move was shown during the
  // drag.
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

}  // namespace zk::cyclet
