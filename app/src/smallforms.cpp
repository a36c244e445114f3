/*
 * Builds the program's small windows: progress note, position and device dialogs, splash, user
 * details and credits, together with the launcher of the external updater. Values come in through
 * constructors or fields, and results leave through callbacks or through fields read after the
 * dialog closes, so the forms need not know the main window. A click on the splash logo runs the
 * updater launcher and, when that fails, offers the browser instead.
 */
#include "smallforms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "appdir.h"
#include "contexthelp.h"
#include "zentrik_version.h"
#include "zk/files.h"
#include "zk/ui/messages.h"

namespace zk::app {

namespace {

// Centres on the owner's frame while the owner is visible, otherwise on the usable area of the
// primary screen. The fixed rectangle serves only when there is no screen at all. The widget's
// size must be settled before the call, since half of it is subtracted.
void centreOn(QWidget* w, QWidget* owner) {
  QRect area = owner && owner->isVisible()
                   ? owner->frameGeometry()
                   : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768));
  w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
}

}  // namespace

// ---- FileResource

void FileResource::saveToFile(const std::filesystem::path& path) const { zk::writeFileAtomic(path, data_); }

FileResource FileResource::emptyComposition() {
  return FileResource({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1,    0,    1, 0, 8,  //
                       'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0});
}

// ---- Updrift

QString Updrift::programFileVersion() {
  QString v = QStringLiteral(ZK_VERSION_STRING);
  if (v.count('.') == 2) v += ".0";  // the four-part form of a file version
  return v;
}

Updrift::Updrift() {
  fileVersion = programFileVersion();
  if (fileVersion.isEmpty()) fileVersion = currentVersion;
  programPath = QString::fromStdString((executableDir() / "Updrift").string());
  // The launch goes through a replaceable function, so a caller can put its own in place. A
  // detached process keeps running after this program quits, which the updater relies on.
  starter = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
}

QStringList Updrift::arguments(const QString& ownPath) const {
  // The updater receives its arguments by position: the address, the current version, the path of
  // this program, then the extra ones.
  QStringList a{url, currentVersion, ownPath};
  a += extraArgs;
  return a;
}

// Returns true only when the updater was started. Every check comes before the launch, and
// quitting is requested last, so a failure leaves this program running.
bool Updrift::execute() {
  if (useVerInfo) currentVersion = fileVersion;
  if (currentVersion.size() < 7) currentVersion = "0.0.0.0";
  if (!canQuit) return false;
  if (!QFileInfo(programPath).isExecutable()) return false;
  // Joins the running program's file name to the executable directory, the same directory in which
  // the constructor looks for the updater.
  QString own = QString::fromStdString(
      (executableDir() / QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()).string());
  if (!starter || !starter(programPath, arguments(own))) return false;
  if (requestQuit) requestQuit();
  return true;
}

// ---- ProgressForm

ProgressForm::ProgressForm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), owner_(owner) {
  setObjectName("frmProgress");
  // Showing the note must not take the keyboard focus from the window the user is working in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  auto* l = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("lblProgress");
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignCenter);
  l->addWidget(label_);
  setFixedSize(300, 80);
  setStyleSheet("#frmProgress { border: 2px solid palette(dark); background: palette(window); }");
}

void ProgressForm::showText(const QString& text) {
  label_->setText(text);
  // The note is placed only when it appears, so later texts do not move it back if the owner or
  // the note has been moved meanwhile.
  if (!isVisible()) {
    centreOn(this, owner_);
    show();
  }
  // Paints at once instead of waiting for the event loop, which may not run while a long job
  // reports its progress.
  label_->repaint();
}

// Only hides the window; the next showText() centres and shows the same one again.
void ProgressForm::closeProgress() { hide(); }
QString ProgressForm::text() const { return label_->text(); }

// ---- GotoForm

GotoForm::GotoForm(QWidget* parent, int bar1, int beat1, int tick, Limits limits,
                   std::function<void(int, int, int)> apply)
    : QDialog(parent), limits_(limits), apply_(std::move(apply)) {
  setObjectName("frmGoto");
  setWindowTitle("Goto Position");
  setHelpContext(this, 1031);
  auto* v = new QVBoxLayout(this);
  auto* box = new QGroupBox("Position", this);
  auto* h = new QHBoxLayout(box);
  auto makeSpin = [&](const char* name, const char* hint, int value) {
    auto* s = new QSpinBox(box);
    s->setObjectName(name);
    s->setToolTip(hint);
    // The range is deliberately far wider than the song, so odd entries are accepted here and
    // limited in btnApplyClick().
    s->setRange(-999999, 999999);
    s->setValue(value);
    s->setMinimumWidth(70);
    h->addWidget(s);
    return s;
  };
  edBar = makeSpin("edBar", "Measure", bar1);
  edBeat = makeSpin("edBeat", "Beat", beat1);
  edTick = makeSpin("edTick", "Tick", tick);
  v->addWidget(box);
  auto* buttons = new QHBoxLayout;
  auto* btnApply = new QPushButton("Set", this);
  btnApply->setObjectName("btnApply");
  auto* btnSet = new QPushButton("Set && Close", this);
  btnSet->setObjectName("btnSet");
  auto* btnCancel = new QPushButton("Close", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnApply);
  buttons->addWidget(btnSet);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);
  connect(btnApply, &QPushButton::clicked, this, &GotoForm::btnApplyClick);
  connect(btnSet, &QPushButton::clicked, this, &GotoForm::btnSetClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Limits the entries to the song, writes the limited values back so the user sees them, and passes
// them on with bar and beat counted from 0. With 12 bars, 4 beats and 8 ticks, the entry 15, 6, 8
// becomes 12, 4, 7 and is applied as 11, 3, 7. The inner max() calls keep the upper bound from
// falling below the lower one, which std::clamp requires.
void GotoForm::btnApplyClick() {
  int bar = std::clamp(edBar->value(), 1, std::max(1, limits_.bars));
  int beat = std::clamp(edBeat->value(), 1, std::max(1, limits_.beatsPerBar));
  int tick = std::clamp(edTick->value(), 0, std::max(0, limits_.ticksPerBeat - 1));
  edBar->setValue(bar);
  edBeat->setValue(beat);
  edTick->setValue(tick);
  if (apply_) apply_(bar - 1, beat - 1, tick);
}

void GotoForm::btnSetClick() {
  // Applies first, so that closing with this button has the same effect as "Set" followed by
  // "Close".
  btnApplyClick();
  accept();
}

// ---- MidiDeviceForm

MidiDeviceForm::MidiDeviceForm(QWidget* parent, const QStringList& devices, int current,
                               std::function<void(int, const QString&)> chosen)
    : QDialog(parent), devices_(devices), chosen_(std::move(chosen)) {
  setObjectName("frmMIDIDevice");
  setWindowTitle("MIDI Device");
  setHelpContext(this, 1051);
  auto* v = new QVBoxLayout(this);
  grpMIDIDevice = new QGroupBox("MIDI Device", this);
  grpMIDIDevice->setObjectName("grpMIDIDevice");
  auto* gl = new QVBoxLayout(grpMIDIDevice);
  buttons = new QButtonGroup(this);
  int lineHeight = fontMetrics().height() * 2;
  for (int i = 0; i < devices.size(); ++i) {
    auto* r = new QRadioButton(devices[i], grpMIDIDevice);
    r->setMinimumHeight(lineHeight);
    // The button's id is its index in the device list, so idClicked delivers the device index
    // directly.
    buttons->addButton(r, i);
    gl->addWidget(r);
    // If the current index is outside the list, no button starts out checked.
    if (i == current) r->setChecked(true);
  }
  v->addWidget(grpMIDIDevice);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOK");
  v->addSpacing(10);
  v->addWidget(ok, 0, Qt::AlignHCenter);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(buttons, &QButtonGroup::idClicked, this, &MidiDeviceForm::grpMIDIDeviceClick);
  resize(std::max(260, sizeHint().width()),
         lineHeight * std::max<int>(1, devices.size()) + ok->sizeHint().height() + 60);
  if (QGuiApplication::primaryScreen())
    move(QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Reports the choice at the click, not at OK, so closing the dialog in another way does not take
// it back. Checking the button from code does not emit idClicked, so this handler is not called
// again.
void MidiDeviceForm::grpMIDIDeviceClick(int index) {
  if (index < 0 || index >= devices_.size()) return;
  if (auto* b = buttons->button(index)) b->setChecked(true);
  if (chosen_) chosen_(index, devices_[index]);
}

// ---- SplashForm

QImage SplashForm::drawLogo(const QSize& size) {
  // A new QImage has undefined pixels; the gradient below covers them all.
  QImage img(size, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, size.width(), size.height());
  g.setColorAt(0, QColor(12, 34, 96));
  g.setColorAt(1, QColor(40, 110, 190));
  p.fillRect(img.rect(), g);
  // A picture turning into notes: a band of coloured pixels on the left, a staff on the right.
  const int cell = std::max(4, size.height() / 18);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // The largest hue is 5 * 40 + 5 * 25 = 325.
      QColor c = QColor::fromHsv((x * 40 + y * 25) % 360, 180, 230);
      p.fillRect(18 + x * cell, size.height() / 2 - 3 * cell + y * cell, cell - 1, cell - 1, c);
    }
  // For the 360 by 220 logo the cell is 12, so the staff runs from x = 114 to 340 with its top
  // line at y = 86.
  const int staffLeft = 30 + 7 * cell, staffRight = size.width() - 20, top = size.height() / 2 - 2 * cell;
  p.setPen(QPen(QColor(220, 230, 255), 1.2));
  for (int i = 0; i < 5; ++i) p.drawLine(staffLeft, top + i * cell, staffRight, top + i * cell);
  p.setBrush(QColor(255, 255, 255));
  // Note heights in half cells below the top line: with a cell of 12, step 6 lies 36 pixels down,
  // on the fourth line, and step 5 in the space above it.
  const int steps[] = {6, 4, 5, 2, 3, 1, 4, 0};
  for (int i = 0; i < 8; ++i) {
    int x = staffLeft + 14 + i * (staffRight - staffLeft - 28) / 8;
    int y = top + steps[i] * cell / 2;
    p.drawEllipse(QPointF(x, y), cell * 0.55, cell * 0.42);
    p.drawLine(QPointF(x + cell * 0.5, y), QPointF(x + cell * 0.5, y - 3 * cell));
  }
  p.setPen(QColor(255, 255, 255));
  QFont f("Sans", std::max(10, size.height() / 8), QFont::Bold);
  p.setFont(f);
  p.drawText(QRect(0, 6, size.width(), size.height() / 3), Qt::AlignHCenter | Qt::AlignTop, "Tonalith");
  QFont f2("Sans", std::max(7, size.height() / 22));
  p.setFont(f2);
  p.drawText(QRect(0, size.height() - size.height() / 4, size.width(), size.height() / 5), Qt::AlignHCenter,
             "pictures into music");
  p.setPen(QPen(QColor(10, 20, 120), 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(img.rect().adjusted(2, 2, -2, -2));
  return img;
}

SplashForm::SplashForm(QWidget* owner, bool info)
    : QWidget(owner, info ? Qt::Dialog : (Qt::SplashScreen | Qt::WindowStaysOnTopHint)), owner_(owner) {
  setObjectName("frmSplash");
  setWindowTitle("Tonalith");
  // The form deletes itself once closed, so it must be created with new and not be used after
  // that.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 4);
  image = new QLabel(this);
  image->setObjectName("Image");
  image->setPixmap(QPixmap::fromImage(drawLogo(QSize(360, 220))));
  // A QLabel has no clicked signal, so the form watches the label's mouse events in eventFilter().
  image->installEventFilter(this);
  v->addWidget(image);
  lblHint = new QLabel("Click the logo to check for a new version via the Web", this);
  lblHint->setObjectName("lblHint");
  lblHint->setAlignment(Qt::AlignCenter);
  lblHint->setVisible(info);
  v->addWidget(lblHint);
  lblVersion = new QLabel(this);
  lblVersion->setObjectName("lblVersion");
  lblVersion->setAlignment(Qt::AlignRight);
  v->addWidget(lblVersion);
  adjustSize();
  timer.setInterval(3000);
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, this, [this] {
    timer.stop();
    close();
  });
  // Only the start-up splash closes by itself after three seconds; the information form stays
  // until the user closes it.
  if (!info) timer.start();
}

void SplashForm::showEvent(QShowEvent* e) {
  // Read at show time, because updrift can still be changed between construction and showing. The
  // centring waits until now for the same reason: the owner may have moved or become visible.
  lblVersion->setText("version " + updrift.fileVersion);
  centreOn(this, owner_);
  QWidget::showEvent(e);
}

bool SplashForm::eventFilter(QObject* o, QEvent* e) {
  if (o == image && e->type() == QEvent::MouseButtonRelease) {
    imageClick();
    // The release is consumed here and does not reach the label.
    return true;
  }
  return QWidget::eventFilter(o, e);
}

// When the launcher succeeds there is nothing more to do. Otherwise a missing updater is reported
// by name, but only if canQuit is set, since without it execute() gives up before looking for the
// program. The browser question follows after each kind of failure.
void SplashForm::imageClick() {
  if (updrift.execute()) return;
  if (updrift.canQuit && !QFileInfo(updrift.programPath).isExecutable())
    zk::ui::information("Sorry", "The updater program " + updrift.programPath.toStdString() + " is not there.");
  if (zk::ui::question("Sorry",
                       "Couldn't check for a new version\rWould you like to try connecting via your browser?\r"
                       "It will download the latest version even if you already have it.") == zk::ui::Answer::Yes &&
      !downloadUrl.isEmpty())
    QDesktopServices::openUrl(QUrl(downloadUrl));
}

// ---- UserInfoForm

UserInfoForm::UserInfoForm(QWidget* parent, const QString& c, const QString& y, const QString& h)
    : QDialog(parent), composer(c), year(y), holder(h) {
  setObjectName("frmUserInfo");
  setWindowTitle("User Information");
  setHelpContext(this, 1032);
  auto* v = new QVBoxLayout(this);
  auto* g1 = new QGroupBox("Composer's Name", this);
  auto* l1 = new QHBoxLayout(g1);
  edtComposer = new QLineEdit(c, g1);
  edtComposer->setObjectName("edtComposer");
  setHelpContext(edtComposer, 1054);
  l1->addWidget(edtComposer);
  v->addWidget(g1);
  auto* g2 = new QGroupBox("Copyright Notice", this);
  auto* l2 = new QHBoxLayout(g2);
  auto* sign = new QLabel(QString::fromUtf8("\u00A9"), g2);
  edtYear = new QLineEdit(y, g2);
  edtYear->setObjectName("edtYear");
  edtYear->setMaximumWidth(60);
  setHelpContext(edtYear, 1055);
  edtCopyright = new QLineEdit(h, g2);
  edtCopyright->setObjectName("edtCopyright");
  setHelpContext(edtCopyright, 1056);
  l2->addWidget(sign);
  l2->addWidget(edtYear);
  l2->addWidget(edtCopyright, 1);
  v->addWidget(g2);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOK");
  v->addWidget(ok, 0, Qt::AlignHCenter);
  connect(edtComposer, &QLineEdit::editingFinished, this, &UserInfoForm::edtComposerExit);
  connect(ok, &QPushButton::clicked, this, &UserInfoForm::btnOKClick);
  resize(380, sizeHint().height());
}

void UserInfoForm::edtComposerExit() {
  // Only an empty holder is filled, so a name typed by the user is kept.
  if (edtCopyright->text().isEmpty()) edtCopyright->setText(edtComposer->text());
}

void UserInfoForm::btnOKClick() {
  // The public fields change only here. After any other way of closing they still hold the values
  // given to the constructor.
  composer = edtComposer->text();
  year = edtYear->text();
  holder = edtCopyright->text();
  accept();
}

// ---- LinkLabel, CreditsForm

std::function<void(const QString&)> LinkLabel::opener = [](const QString& url) {
  // fromUserInput() adds a scheme when the text has none, so a label may show a short address. All
  // links share this function, and replacing it redirects every one of them.
  QDesktopServices::openUrl(QUrl::fromUserInput(url));
};

// The label's text is also the address it opens, so the two cannot differ.
LinkLabel::LinkLabel(const QString& url, QWidget* parent) : QLabel(url, parent) {
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(fontMetrics().height() + 4);
}

void LinkLabel::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void LinkLabel::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}
void LinkLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && opener) opener(text());
}
// Draws the text itself instead of calling QLabel's painting: first the shifted shadow, then the
// text over it.
void LinkLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The margin of one pixel leaves room for the shadow, which is shifted by one pixel in either
  // direction.
  QRect r = contentsRect().adjusted(1, 1, -1, -1);
  // Shadow at the lower right while the mouse is over the link, at the upper left otherwise.
  p.setPen(palette().color(QPalette::Mid));
  p.drawText(r.translated(hovered_ ? 1 : -1, hovered_ ? 1 : -1), Qt::AlignLeft | Qt::AlignVCenter, text());
  p.setPen(hovered_ ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
  p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text());
}

CreditsForm::CreditsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCredits");
  setWindowTitle("Credits");
  auto* v = new QVBoxLayout(this);
  // The three helpers append to the same layout, so the order of the calls below is the order on
  // the screen.
  auto heading = [&](const QString& t) {
    auto* l = new QLabel("<b>" + t + "</b>", this);
    v->addSpacing(6);
    v->addWidget(l);
  };
  auto line = [&](const QString& t) { v->addWidget(new QLabel(t, this)); };
  auto link = [&](const QString& t) { v->addWidget(new LinkLabel(t, this)); };
  heading("MIDI Components and Units");
  line("MIDI events, files, ports, player and displays: the Tonalith developers");
  line("Built-in synthesizer: FluidSynth");
  link("https://www.fluidsynth.org");
  line("System MIDI ports: RtMidi");
  link("https://www.music.mcgill.ca/~gary/rtmidi/");
  heading("Picture Components");
  line("JPEG decoding: libjpeg-turbo");
  link("https://libjpeg-turbo.org");
  line("Windows and drawing: Qt");
  link("https://www.qt.io");
  heading("Theory Sources (not a complete list)");
  line("Scales and modes: common practice of Western music theory");
  line("General MIDI instrument and percussion names: the General MIDI level 1 sound set");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOK");
  v->addSpacing(8);
  v->addWidget(ok, 0, Qt::AlignHCenter);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace zk::app
