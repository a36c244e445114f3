/*
 * Adds printing, web page export and the map, pan and modulation editing tools to a main window.
 * create builds the object and attaches menus, popups, marker labels, column buttons and row
 * signals in that order. Popup commands share CurrentMapEdit, the object name of the edit last
 * clicked, and find the widget again through currentEdit. Edits are written to the Document and
 * not to the widgets, which follow it. Both report commands work from snapshot, a plain copy of
 * the settings, together with the file names that files returns.
 */
#include "report_commands.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>

#include "graph_forms.h"
#include "imagewindow.h"
#include "document.h"
#include "zk/files.h"
#include "zk/midi/container.h"
#include "zk/midi/out_file.h"
#include "zk/pictomusic/convert.h"
#include "zk/pictomusic/edit.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;

namespace zk::app {

namespace {

std::string str(const QString& s) { return s.toStdString(); }
std::string num(int v) { return std::to_string(v); }

}  // namespace

// Tests single characters only, so "1-2" can still be typed; seedAfterExit judges the text as a
// whole.
bool seedAcceptsChar(QChar c) { return c == '-' || (c >= '0' && c <= '9'); }

// Returns the text unchanged when it is blank or a complete 32-bit number, otherwise "12345".
// Surrounding blanks are ignored for the test but kept in the result.
QString seedAfterExit(const QString& text) {
  const std::string t = text.trimmed().toStdString();
  if (t.empty()) return text;
  std::int32_t v = 0;
  const char* end = t.data() + t.size();
  const auto [p, ec] = std::from_chars(t.data(), end, v);
  // "12-3" stops at the second sign, so p is not at the end; "2147483648" is one too large and
  // sets ec. Both are replaced.
  if (ec != std::errc() || p != end) return "12345";
  return text;
}

// w_ is bound through host_, since the parameter is empty after the move. This needs host_ to be
// initialised before w_.
ReportCommands::ReportCommands(std::unique_ptr<ReportHost> host, Document& doc, QObject* parent)
    : QObject(parent), host_(std::move(host)), w_(*host_), doc_(doc) {
  setObjectName("ReportCommands");
  // The three functions below are defaults that can be replaced from outside. This one yields
  // empty names until the project's files are connected.
  files = [] { return PublishFiles{}; };
  openInBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // Asks the document at each call instead of keeping a pointer, so a newly made composition is
  // picked up.
  container = [this] { return static_cast<const zk::midi::TMIDI_Container*>(doc_.composition()); };
}

// The rows are hooked last, so the marker labels already exist when the first change signal
// arrives. The object belongs to the given parent.
ReportCommands* ReportCommands::create(std::unique_ptr<ReportHost> host, Document& doc, QObject* parent) {
  auto* c = new ReportCommands(std::move(host), doc, parent);
  c->addMenuItems();
  c->buildPopups();
  c->buildIndicators();
  c->buildColumnButtons();
  c->hookRows();
  return c;
}

// ---------------------------------------------------------------- report and page

report::SettingsSnapshot ReportCommands::snapshot() const {
  report::SettingsSnapshot s;
  s.projectSection = files().projectSection;
  // The document's own project name stands in when the project files give no section.
  if (s.projectSection.empty()) s.projectSection = doc_.projectName();
  const Document& doc = doc_;
  const CompositionControls& c = doc.controls();
  s.key = c.keyName;
  s.scale = c.scaleName;
  s.timeSignature = c.timeBeatsText + "/" + c.timeValueText;
  s.tempo = num(c.tempo);
  s.step = num(c.step);
  s.seed = c.seed;
  s.limit = num(c.phraseLength);
  s.track10Percussion = c.track10Percussion;
  s.boostDynamics = c.boostDynamics;
  s.scanTypeName = doc.scanTypeName();
  for (const LoadedBank& b : doc.banks()) s.banks.push_back(b.path.string());
  for (int n = 1; n <= Document::kTracks; ++n) {
    const TrackState& r = doc.track(n);
    // Inactive tracks are left out. The number is stored with each track because the position in
    // the list no longer tells it: with tracks 1 and 4 active, the second item is track 4.
    if (!r.active) continue;
    report::TrackValues t;
    t.n = n;
    t.patch = r.patchName;
    t.minVel = num(r.minVel);
    t.maxVel = num(r.maxVel);
    t.start = num(r.start);
    t.stop = num(r.stop);
    t.pitch = r.pitchName;
    t.tie = num(r.tie);
    t.duration = num(r.duration);
    t.eMap = r.eMap;
    t.dMap = r.dMap;
    t.rMap = r.rMap;
    t.placement = r.placementName;
    t.pan = r.pan;
    t.mod = r.mod;
    t.bank = num(r.bank);
    t.reverb = num(r.reverb);
    t.chorus = num(r.chorus);
    s.tracks.push_back(std::move(t));
  }
  return s;
}

// The project file name appears only after fileChosen is set; until then the title is "Untitled".
std::string ReportCommands::reportTitle() const {
  const PublishFiles f = files();
  return f.fileChosen ? f.projectFileName : "Untitled";
}

void ReportCommands::PrintSettingsClick() {
  QPrinter printer;
  QPrintDialog dialog(&printer, w_.window());
  // Cancelling leaves before any settings are gathered.
  if (w_.runDialog(dialog) != QDialog::Accepted) return;
  const report::SettingsSnapshot s = snapshot();
  QTextDocument doc;
  doc.setPlainText(QString::fromStdString(report::ReportPlainText(s, reportTitle())));
  QTextCursor all(&doc);
  // The selection must come after setPlainText, as it covers the text present at that moment.
  // Merging changes the two margins and leaves the other paragraph properties alone.
  all.select(QTextCursor::Document);
  QTextBlockFormat indent;
  indent.setLeftMargin(10);
  indent.setRightMargin(10);
  all.mergeBlockFormat(indent);
  const QString title = QString::fromStdString(s.projectSection) + " Settings";
  doc.setMetaInformation(QTextDocument::DocumentTitle, title);
  printer.setDocName(title);
  doc.print(&printer);
}

// Writes the MIDI file, then the page, then the picture, and opens the page only when all steps
// went through. A failure shows its message and stops; files written before it stay on disk.
void ReportCommands::ShowSettingsasWebPageClick() {
  if (!doc_.projectSaved()) {
    zk::ui::error("Error", "You must save the Project first.");
    return;
  }
  const PublishFiles f = files();
  std::error_code ec;
  fs::create_directories(fs::path(f.webFolder), ec);
  // A folder that already exists is no error for create_directories. The second test makes sure
  // that the path really is a directory before files go into it.
  if (ec || !fs::is_directory(fs::path(f.webFolder))) {
    zk::ui::error("Error", "Could not create directory " + f.webFolder);
    return;
  }
  try {
    // The MIDI copy; an existing file of that name (the project's own MIDI file when both share a
    // folder) keeps one backup.
    const zk::midi::TMIDI_Container* events = container();
    // Without a composition, or with an empty one, the MIDI file is skipped and the page is still
    // made.
    if (events && events->GetCount() > 0) {
      const fs::path midi = fs::path(f.webFolder) / (f.midiName + ".mid");
      zk::backupFile(midi);
      zk::midi::TMIDI_Out_File out(midi);
      out.WriteSong(*events);
      out.Close();
    }
    // The picture as shown: the working copy cut to the picture control.
    zk::pic::Picture picture;
    // The limits stay 0 without an image window, and the picture then counts as empty.
    int limitW = 0, limitH = 0;
    if (ImageWindow* image = w_.imageWindow()) {
      picture = image->working();
      limitW = image->Image->width();
      limitH = image->Image->height();
    }
    report::WebPageInfo info;
    info.composer = doc_.composer();
    info.webName = f.webName;
    info.midiName = f.midiName;
    // The smaller size wins: a picture 800 wide in a control 500 wide gives 500. The page gets the
    // same numbers as the saved picture, so both agree.
    info.width = picture.empty() ? 0 : std::min(picture.width, limitW);
    info.height = picture.empty() ? 0 : std::min(picture.height, limitH);
    info.timeText = str(w_.statusLength());
    const std::string page = report::JoinCrLf(report::WebPageLines(snapshot(), info));
    zk::backupFile(fs::path(f.webFullPath));
    zk::writeFileAtomic(fs::path(f.webFullPath), page);
    if (!picture.empty() && info.width > 0 && info.height > 0) {
      // The loops stay inside the source picture because width and height were limited to its size
      // above.
      zk::pic::Picture cut(info.width, info.height, 24);
      for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) cut.setPixel(x, y, picture.pixel(x, y));
      zk::pic::SaveImageAsJpeg(cut, fs::path(f.webFolder) / ("tnl" + f.webName + ".jpg"),
                               std::max(info.width, info.height));
    }
  } catch (const std::exception& e) {
    zk::ui::error("Error", e.what());
    return;
  }
  openInBrowser(QString::fromStdString(f.webFullPath));
}

// Puts the two report commands into the File menu, found by its caption. Without such a menu no
// actions are created.
void ReportCommands::addMenuItems() {
  QMenu* file = nullptr;
  for (QAction* a : w_.window()->menuBar()->actions())
    if (a->menu() && a->text() == "&File") file = a->menu();
  if (!file) return;
  QAction* before = nullptr;
  const QList<QAction*> items = file->actions();
  // If a separator stands right above Exit, the new items go before the separator, so Exit stays
  // in its own group. Without an Exit item, before stays null and insertAction appends at the end.
  for (int i = 0; i < items.size(); ++i)
    if (items[i]->objectName() == "mniExit") before = (i > 0 && items[i - 1]->isSeparator()) ? items[i - 1] : items[i];
  mniPrintSettings = new QAction("Print Composition Settings", file);
  mniPrintSettings->setObjectName("PrintSettings");
  mniPrintSettings->setToolTip("Print a list of the current Project configuration");
  mniWebPage = new QAction("Create Web Page", file);
  mniWebPage->setObjectName("ShowSettingsasWebPage");
  mniWebPage->setToolTip("Create a Web page from the current Project");
  file->insertAction(before, mniPrintSettings);
  file->insertAction(before, mniWebPage);
  connect(mniPrintSettings, &QAction::triggered, this, &ReportCommands::PrintSettingsClick);
  connect(mniWebPage, &QAction::triggered, this, &ReportCommands::ShowSettingsasWebPageClick);
}

// ---------------------------------------------------------------- map and controller editing

QLineEdit* ReportCommands::currentEdit() const {
  if (CurrentMapEdit.isEmpty()) return nullptr;
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = w_.row(n);
    for (QLineEdit* e : {r.eMap, r.pan, r.mod})
      if (e && e->objectName() == CurrentMapEdit) return e;
  }
  return nullptr;
}

// Changes one field in a copy of the track and writes the whole track back, so its other settings
// are kept. If no row matches, nothing is written.
void ReportCommands::setCurrentEdit(const QString& text) {
  Document& doc = doc_;
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = w_.row(n);
    TrackState t = doc.track(n);
    if (r.eMap->objectName() == CurrentMapEdit) t.eMap = text.toStdString();
    else if (r.pan->objectName() == CurrentMapEdit) t.pan = text.toStdString();
    else if (r.mod->objectName() == CurrentMapEdit) t.mod = text.toStdString();
    else continue;
    doc.setTrack(n, t);  // the edit follows
    return;
  }
}

// Builds one popup for the velocity maps and one for pan and modulation. Copy and Paste use the
// same slots in both, since these work on whichever edit CurrentMapEdit names.
void ReportCommands::buildPopups() {
  mapMenu = new QMenu(w_.window());
  mapMenu->setObjectName("MapPopup");
  auto add = [this](QMenu* m, const char* name, const char* text, void (ReportCommands::*slot)()) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
  };
  add(mapMenu, "SetGraphically", "Set Graphically", &ReportCommands::SetGraphicallyClick);
  add(mapMenu, "Convertfromintegers", "Convert from integers", &ReportCommands::ConvertfromintegersClick);
  add(mapMenu, "mmiClear", "Clear", &ReportCommands::mmiClearClick);
  add(mapMenu, "mmiCopy", "Copy", &ReportCommands::mmiCopyClick);
  add(mapMenu, "mmiPaste", "Paste", &ReportCommands::mmiPasteClick);
  panModMenu = new QMenu(w_.window());
  panModMenu->setObjectName("PanModPopup");
  add(panModMenu, "mmiSetGraphically", "Set Graphically", &ReportCommands::mmiSetGraphicallyClick);
  add(panModMenu, "mmiResetClear", "Reset (Clear)", &ReportCommands::mmiResetClearClick);
  add(panModMenu, "mmiCCopy", "Copy", &ReportCommands::mmiCopyClick);
  add(panModMenu, "mmiCPaste", "Paste", &ReportCommands::mmiPasteClick);
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = w_.row(n);
    r.eMap->setToolTip("Right-Click to set Velocities");
    for (QLineEdit* e : {r.eMap, r.pan, r.mod}) {
      // The custom policy turns off the line edit's built-in menu and emits the signal connected
      // below instead.
      e->setContextMenuPolicy(Qt::CustomContextMenu);
      e->installEventFilter(this);
      QMenu* menu = e == r.eMap ? mapMenu : panModMenu;
      connect(e, &QWidget::customContextMenuRequested, this, [this, e, menu](const QPoint& pos) {
        // The name must be set before the menu opens, because the chosen command finds its target
        // by it.
        CurrentMapEdit = e->objectName();
        menu->popup(e->mapToGlobal(pos));
      });
    }
  }
  w_.seedEdit()->setToolTip("Enter a number from -2147483648 to 2147483647");
  w_.seedEdit()->installEventFilter(this);
}

// Serves the seed field and the map, pan and modulation edits. Returning true swallows an event;
// the rest goes on to the widget as usual.
bool ReportCommands::eventFilter(QObject* o, QEvent* e) {
  auto* edit = qobject_cast<QLineEdit*>(o);
  if (!edit) return QObject::eventFilter(o, e);
  if (edit == w_.seedEdit()) {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const QString t = k->text();
      if (k->key() == Qt::Key_Backspace) return true;
      // Characters that do not print, such as those of Ctrl combinations, pass. Pasted text
      // therefore escapes this test and is checked when the field loses the focus.
      if (!t.isEmpty() && t[0].isPrint() && !seedAcceptsChar(t[0])) return true;
    } else if (e->type() == QEvent::FocusOut) {
      edtRandomSeedExit();
    }
    return QObject::eventFilter(o, e);
  }
  const QString name = edit->objectName();
  const bool panMod = name.startsWith("Pan") || name.startsWith("Mod");
  // A mouse press selects any of these edits as the current one, while gaining the focus does so
  // just for the velocity maps.
  if (e->type() == QEvent::MouseButtonPress || (!panMod && e->type() == QEvent::FocusIn)) CurrentMapEdit = name;
  if (panMod && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Tab and Backtab must pass, or the keyboard could not leave the field.
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return true;  // typed text never reaches them
  }
  return QObject::eventFilter(o, e);
}

void ReportCommands::SetGraphicallyClick() {
  QLineEdit* e = currentEdit();
  if (!e) return;
  report::TfrmGraph dialog(w_.window());
  if (!e->text().isEmpty()) dialog.MapText = e->text();
  // Runs from the dialog's Set button while the dialog is still open, and writes to the edit that
  // was current when the menu was used.
  dialog.apply = [this](const QString& text) { setCurrentEdit(text); };
  w_.runDialog(dialog);
}

void ReportCommands::ConvertfromintegersClick() {
  QLineEdit* e = currentEdit();
  // A text with a decimal point is taken as already converted and is left alone.
  if (!e || e->text().isEmpty() || e->text().contains('.')) return;
  try {
    setCurrentEdit(QString::fromStdString(zk::pic::ConvertMapFromIntegers(e->text().toStdString())));
  } catch (const zk::pic::ConversionError&) {
    // a text of blanks only: nothing to convert
  }
}

void ReportCommands::mmiClearClick() {
  // The edit is looked up first, so the command does nothing when no edit is current.
  if (currentEdit()) setCurrentEdit({});
}

void ReportCommands::mmiCopyClick() {
  if (QLineEdit* e = currentEdit()) {
    e->selectAll();
    QApplication::clipboard()->setText(e->text());
  }
}

void ReportCommands::mmiPasteClick() {
  if (QLineEdit* e = currentEdit()) {
    e->selectAll();
    // The text goes through the document and not through typing, so it is cut to the edit's length
    // limit here.
    setCurrentEdit(QApplication::clipboard()->text().left(e->maxLength()));
  }
}

void ReportCommands::mmiSetGraphicallyClick() {
  QLineEdit* e = currentEdit();
  if (!e) return;
  report::TfrmPanMod dialog(w_.window());
  // Pan rests at 64 and modulation at 0. The dialog reads this value when it is shown, so it must
  // be set before runDialog.
  dialog.NeutralValue = CurrentMapEdit.left(3) == "Pan" ? 64 : 0;
  const QString text = e->text().trimmed();
  if (!text.isEmpty()) dialog.MapText = text;
  dialog.apply = [this](const QString& text) { setCurrentEdit(text); };
  w_.runDialog(dialog);
}

void ReportCommands::mmiResetClearClick() {
  // These are the same resting values for which PanModChange hides the marker letter.
  if (currentEdit()) setCurrentEdit(CurrentMapEdit.left(3) == "Pan" ? "64" : "0");
}

// Copies one column from track 1 to tracks 2 to 16. The column strings must match the names in the
// table of buildColumnButtons; an unknown one changes no value.
void ReportCommands::ResetPanClick(const QString& column) {
  Document& doc = doc_;
  const TrackState first = doc.track(1);
  for (int n = 2; n <= 16; ++n) {
    TrackState t = doc.track(n);
    if (column == "Pan") t.pan = first.pan;
    else if (column == "Mod") t.mod = first.mod;
    else if (column == "Bank") t.bank = first.bank;
    else if (column == "Reverb") t.reverb = first.reverb;
    else if (column == "Chorus") t.chorus = first.chorus;
    else if (column == "Placement") t.placement = first.placement;
    doc.setTrack(n, t);
  }
  // A copied column is a settings change like any other (the placement box has no change handler).
  w_.configChanged();
}

// Sets one column to its resting value on all 16 tracks, track 1 included. Placement goes to 1,
// while the other number columns go to 0.
void ReportCommands::btnPanClick(const QString& column) {
  Document& doc = doc_;
  for (int n = 1; n <= 16; ++n) {
    TrackState t = doc.track(n);
    if (column == "Pan") t.pan = "64";
    else if (column == "Mod") t.mod = "0";
    else if (column == "Bank") t.bank = 0;
    else if (column == "Placement") t.placement = 1;
    else if (column == "Reverb") t.reverb = 0;
    else if (column == "Chorus") t.chorus = 0;
    doc.setTrack(n, t);
  }
  w_.configChanged();
}

void ReportCommands::PanModChange(int n, bool pan) {
  TrackRow& r = w_.row(n);
  QLineEdit* e = pan ? r.pan : r.mod;
  // The tooltip repeats the text, so a long curve can be read although the field is narrow.
  e->setToolTip(e->text());
  QLabel* l = pan ? P[static_cast<std::size_t>(n - 1)] : M[static_cast<std::size_t>(n - 1)];
  // The letter shows that a track departs from the resting value. Blanks around the text do not
  // count, so " 64 " still hides the P.
  if (l) l->setVisible(e->text().trimmed() != (pan ? "64" : "0"));
  w_.configChanged();
}

void ReportCommands::ReverbChorusChange(int n) {
  TrackRow& r = w_.row(n);
  // Tracks count from 1 and the label arrays from 0.
  const auto i = static_cast<std::size_t>(n - 1);
  if (V[i]) V[i]->setVisible(r.reverb->value() != 0);
  if (C[i]) C[i]->setVisible(r.chorus->value() != 0);
}

void ReportCommands::edtRandomSeedExit() {
  const QString t = w_.seedEdit()->text();
  const QString after = seedAfterExit(t);
  // A valid or blank seed comes back unchanged and is not written, so leaving the field does not
  // touch the document.
  if (after != t) {
    CompositionControls c = doc_.controls();
    c.seed = after.toStdString();
    doc_.setControls(c);  // the field follows
  }
}

// Creates four letters per track, hidden until a change handler shows them.
void ReportCommands::buildIndicators() {
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = w_.row(n);
    auto* row =
        r.label && r.label->parentWidget() ? qobject_cast<QHBoxLayout*>(r.label->parentWidget()->layout()) : nullptr;
    const auto i = static_cast<std::size_t>(n - 1);
    auto make = [&](const char* letter) {
      auto* l = new QLabel(letter, r.label ? r.label->parentWidget() : w_.window());
      l->setObjectName(QString(letter) + QString::number(n));
      l->setFixedWidth(12);
      l->setStyleSheet("color: #1a5fb4; font-weight: bold;");
      l->setVisible(false);
      // The label goes in front of the row's last item: with five items it takes index 4 and the
      // fifth moves on. As this repeats for each letter, they stand in the order P, M, V, C. An
      // empty row gives index 0 instead of -1.
      if (row) row->insertWidget(std::max(0, row->count() - 1), l);
      return l;
    };
    P[i] = make("P");
    M[i] = make("M");
    V[i] = make("V");
    C[i] = make("C");
  }
}

// Replaces the plain column headings by a copy button above a Reset button. Without the header
// panel or its horizontal layout the window stays as it is.
void ReportCommands::buildColumnButtons() {
  auto* header = w_.window()->findChild<QWidget*>("pnlControllerButtons");
  auto* layout = header ? qobject_cast<QHBoxLayout*>(header->layout()) : nullptr;
  if (!layout) return;
  struct Column {
    const char* label;
    const char* name;
    const char* copyHint;
    const char* resetHint;
  };
  const Column columns[] = {
      {"Pan", "Pan", "Set all Pan values to Track 1 values", "Set all Pan values to 64 (centered)"},
      {"Modulation", "Mod", "Set all Modulator values to Track 1 values",
       "Set all Modulator values to 0 (no modulation)"},
      {"Bank", "Bank", "Set all Bank values to Track 1 values", "Set all Bank values to 0 (default bank)"},
      {"Placement", "Placement", "Set all Note Placement values to Track 1 values",
       "Set all Note Placement values to 4 MIDI Ticks"},
      {"Reverb", "Reverb", "", ""},
      {"Chorus", "Chorus", "", ""},
  };
  for (const Column& c : columns) {
    QLabel* old = nullptr;
    // The heading is found by its visible text, so the labels in the table must equal the texts in
    // the window.
    for (QLabel* l : header->findChildren<QLabel*>())
      if (l->text() == c.label) old = l;
    auto* cell = new QWidget(header);
    auto* v = new QVBoxLayout(cell);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto* copy = new QToolButton(cell);
    copy->setObjectName(QString("Reset") + c.name);
    // Comparing with a std::string compares the characters; two plain literals would compare
    // addresses.
    copy->setText(c.label == std::string("Placement") ? "Note Placement" : c.label);
    copy->setAutoRaise(true);
    if (*c.copyHint) copy->setToolTip(c.copyHint);
    auto* reset = new QPushButton("Reset", cell);
    reset->setObjectName(QString("btn") + c.name);
    if (*c.resetHint) reset->setToolTip(c.resetHint);
    v->addWidget(copy);
    v->addWidget(reset);
    // The lambdas outlive the loop and the table, so they hold their own copy of the name.
    const QString column = c.name;
    connect(copy, &QToolButton::clicked, this, [this, column] { ResetPanClick(column); });
    connect(reset, &QPushButton::clicked, this, [this, column] { btnPanClick(column); });
    if (old) {
      // A widget without a set maximum reports a huge number, far above 10000; such a column gets
      // 60 pixels.
      const int width = old->maximumWidth() < 10000 ? old->maximumWidth() : 60;
      cell->setFixedWidth(width);
      copy->setFixedWidth(width);
      if (copy->fontMetrics().horizontalAdvance(copy->text()) + 28 <= width) {  // room for the arrow beside the text
        copy->setArrowType(Qt::DownArrow);
        copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      }
      reset->setFixedWidth(width);
      // replaceWidget hands back the layout item of the old label, which the caller must delete.
      // The label itself is a separate object and goes later, from the event loop.
      delete layout->replaceWidget(old, cell);
      old->deleteLater();
    } else {
      // Without a matching heading the buttons go before the last item of the header.
      layout->insertWidget(std::max(0, layout->count() - 1), cell);
    }
  }
}

// Connects the change signals of each row. The track number is captured by value, since n changes
// as the loop runs.
void ReportCommands::hookRows() {
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = w_.row(n);
    connect(r.pan, &QLineEdit::textChanged, this, [this, n] { PanModChange(n, true); });
    connect(r.mod, &QLineEdit::textChanged, this, [this, n] { PanModChange(n, false); });
    connect(r.reverb, &QSpinBox::valueChanged, this, [this, n] { ReverbChorusChange(n); });
    connect(r.chorus, &QSpinBox::valueChanged, this, [this, n] { ReverbChorusChange(n); });
    // textChanged reports later changes only, so the first tooltips are set by hand.
    r.pan->setToolTip(r.pan->text());
    r.mod->setToolTip(r.mod->text());
  }
}

}  // namespace zk::app
