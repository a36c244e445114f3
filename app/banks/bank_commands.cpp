/*
 * Carries out the main window's bank commands by reading and changing its state through `host_`
 * alone, and by opening the dialogs of the bank forms. Loading goes by file name into the
 * program's "Banks" folder, and the newest bank is then the last index of `host_.banks()`. A
 * change of a bank number, or the removal of a bank, ends in `refillTrack`, which picks the patch
 * list a track shows. The choosers, the program starter and the dialog runner are replaceable
 * functions with platform defaults. `connectControls` has to run once before the track rows and
 * the bank list react.
 */
#include "bank_commands.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QSpinBox>
#include <algorithm>
#include <cctype>

#include "bank_forms.h"
#include "inifile.h"
#include "patches_form.h"
#include "sfload_form.h"
#include "settings_report.h"
#include "sfmanager.h"
#include "zk/patchlist/patchlist.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;

namespace zk::app {
namespace {

constexpr const char* kProjectFilter = "Tonalith Project (*.tprj)";
constexpr const char* kPatchesFilter = "Patches (*.bank)";
constexpr int kMaxBankKeys = 128;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Scale names compare without regard to case, with "_" and blank alike.
std::string scaleKey(const std::string& name) {
  // "C_Major" and "c major" both give "c major". The cast to unsigned char is needed because
  // `std::tolower` is undefined for negative values, which a plain char above 127 may have.
  std::string k;
  for (char c : name) k += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

QStringList defaultChooseFiles(const QString& title, const QString& filter, const QString& folder) {
  return QFileDialog::getOpenFileNames(nullptr, title, folder, filter);
}

QString defaultChooseFile(const QString& title, const QString& filter, const QString& folder) {
  return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

bool defaultStartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace

// The empty name is refused first because `front()` and `back()` below are undefined on an empty
// string. With `except` at -1 no index matches, so the name is compared with the whole list, as
// when a new scale is added.
std::string scaleNameProblem(const std::string& name, const std::vector<ScaleEntry>& scales, int except) {
  if (name.empty()) return "A scale needs a name.";
  // In a file of key=value lines an equals sign would end the key early, a leading "[" would read
  // as a section and a leading ";" as a comment.
  if (name.find_first_of("=\r\n") != std::string::npos || name.front() == ' ' || name.back() == ' ' ||
      name.front() == '[' || name.front() == ';')
    return "A scale name cannot hold \"=\" or a line break, begin with \"[\" or \";\", nor begin or end with a blank.";
  const std::string key = scaleKey(name);
  for (std::size_t i = 0; i < scales.size(); ++i)
    if (static_cast<int>(i) != except && scaleKey(scales[i].name) == key)
      return "This scale (or scale name) already exists.";
  return {};
}

// "Piano.BANK" in folder "/fonts" gives "/fonts/Piano.sf2". A name without ".bank" keeps its own
// ending, and whether the result exists is not looked at here.
fs::path soundFontFor(const fs::path& fontDir, const fs::path& bankFile) {
  QString name = q(bankFile.filename().string());
  name.replace(".bank", ".sf2", Qt::CaseInsensitive);
  return fontDir / name.toStdString();
}

bool soundFontManagerPresent() { return !TSFMgr::defaultLibraryPath().empty(); }

BankCommands::BankCommands(BanksHost& host, QObject* parent) : QObject(parent), host_(host) {}

// `ownedHost_` is declared before `host_` and so is initialised first; with the two members
// swapped, the reference would be taken from a pointer not yet set.
BankCommands::BankCommands(std::unique_ptr<BanksHost> host, QObject* parent)
    : QObject(parent), ownedHost_(std::move(host)), host_(*ownedHost_) {}

int BankCommands::dialog(QDialog& d) { return runDialog ? runDialog(d) : d.exec(); }

// Call this once for each object: a second call would connect the same signals again and run each
// handler twice per change. The lambdas hold the track number by value, since `n` is gone when
// they run.
void BankCommands::connectControls() {
  for (int n = 1; n <= 16; ++n) {
    TrackRow& r = host_.row(n);
    connect(r.bank, &QSpinBox::valueChanged, this, [this, n] { BankChange(n); });
    connect(r.patch, &QComboBox::currentIndexChanged, this, [this, n] { Patch1Change(n); });
  }
  connect(host_.banksList(), &QListWidget::itemDoubleClicked, this, [this] { lbBanksLoadedDblClick(); });
  host_.banksList()->setToolTip("Double-click a Bank to remove it.");
  host_.banksList()->setSelectionMode(QAbstractItemView::SingleSelection);
}

// The window is created at the first request and has the main window as its parent, which deletes
// it; `patches_` must not be deleted here. The save folder is set at that one moment.
TfrmPatches* BankCommands::patchesForm() {
  if (!patches_) {
    patches_ = new TfrmPatches(host_.window());
    patches_->setSaveFolder(host_.appDir() / "Banks");
  }
  return patches_;
}

// An index outside the list is ignored, so callers may pass "last bank" as size minus one even
// with no bank loaded, which gives -1. The 5 characters cut off are those of ".bank"; the rest
// becomes the name shown to the form.
void BankCommands::showInGrid(int bank) {
  const auto& banks = host_.banks();
  if (bank < 0 || bank >= static_cast<int>(banks.size())) return;
  const LoadedBank& b = banks[static_cast<std::size_t>(bank)];
  QString name = q(b.path.filename().string());
  if (name.endsWith(".bank", Qt::CaseInsensitive)) name.chop(5);
  patchesForm()->showBank(b.lines, name);
}

// "Yes" replaces the loaded banks with those named in a project; any other answer adds chosen
// files to them. In the second case a cancelled chooser gives an empty list, and nothing changes.
void BankCommands::mmiNewPatchesClick() {
  auto files = chooseFiles ? chooseFiles : defaultChooseFiles;
  auto file = chooseFile ? chooseFile : defaultChooseFile;
  const fs::path banksDir = host_.appDir() / "Banks";
  if (zk::ui::question("Multiple Load", "Use Patches from an existing Project file?", zk::ui::Buttons::YesNo) ==
      zk::ui::Answer::Yes) {
    const QString project = file("Open Project", kProjectFilter, host_.projectFolder());
    if (project.isEmpty()) return;
    IniFile ini(project.toStdString());
    // The old banks go only after a project has been chosen, so cancelling the chooser keeps them.
    host_.clearBanks();
    // The section has the project's file name without its last extension: "song.v2.tprj" is read
    // from section "song.v2".
    const std::string section = QFileInfo(project).completeBaseName().toStdString();
    bool any = false;
    for (int i = 0; i < kMaxBankKeys; ++i) {
      // "nobanksused" stands for a missing key as well as for an entry stored with that word. Such
      // a slot is skipped and does not end the loop, so Bank0 and Bank5 are both found with
      // nothing between them.
      const std::string value = ini.readString(section, "Bank" + std::to_string(i), "nobanksused");
      if (value == "nobanksused") continue;
      // Stored paths may use either separator; only the file name counts.
      const std::string name = report::BareFileName(value);
      if (name.empty()) continue;
      if (host_.LoadBankFile(banksDir / name)) {
        any = true;
        host_.FillPatchesGrid(static_cast<int>(host_.banks().size()) - 1);
      }
    }
    // If not one bank of the project could be loaded, the default list takes their place as bank 0
    // and track 1 is filled from it.
    if (!any) {
      if (host_.LoadBankFile(banksDir / "Default.bank")) host_.FillPatchList(1, 0);
    }
    return;
  }
  const QStringList chosen = files("Load Additional Patches", kPatchesFilter, q(banksDir.string()));
  for (const QString& path : chosen) {
    const fs::path name = fs::path(path.toStdString()).filename();
    if (host_.LoadBankFile(banksDir / name)) host_.FillPatchesGrid(static_cast<int>(host_.banks().size()) - 1);
  }
}

void BankCommands::mmiBankClick() {
  TfrmBank form(host_.bankCtrl(), host_.window());
  if (dialog(form) == QDialog::Accepted) host_.setBankCtrl(form.spnBank->value());
}

void BankCommands::mmiBankListClick() {
  auto start = startDetached ? startDetached : defaultStartDetached;
  const QString folder = q(zk::patchlist::programFolder().string());
  start(QDir(folder).filePath("duzuve"), {folder});  // a missing program simply does nothing
}

// Returns false, with the host left as it was, when the dialog is cancelled or no folder is
// selected. With `allowDontAsk` false the tick box is disabled and the stored "ask" setting stays
// untouched.
bool BankCommands::chooseFontDir(bool allowDontAsk) {
  TfrmSelect form(host_.fontDir(), host_.window());
  form.chkDontAsk->setEnabled(allowDontAsk);
  if (dialog(form) != QDialog::Accepted) return false;
  QString folder = form.folder();
  if (folder.isEmpty()) return false;
  // The stored folder ends in one slash; a root such as "/" already has it and gets no second.
  if (!folder.endsWith('/')) folder += '/';
  host_.setFontDir(folder);
  if (allowDontAsk) host_.setAskFontDir(!form.chkDontAsk->isChecked());
  return true;
}

void BankCommands::AutoloadSoundFontsClick() {
  QAction* a = host_.autoloadSoundFonts();
  // By the time the handler runs, the action already has its new state, so the question comes when
  // autoload is switched on and not when it is switched off.
  if (a->isChecked() && host_.askFontDir()) chooseFontDir(true);
}

void BankCommands::btnLoadClick() {
  if (host_.banks().size() < 2) return;
  // The folder is asked for only while none is stored, and a refusal there ends the command before
  // the load form opens.
  if (host_.fontDir().isEmpty() && !chooseFontDir(false)) return;
  showSoundFontLoadForm();
}

void BankCommands::showSoundFontLoadForm() {
  std::vector<fs::path> files;
  for (const auto& b : host_.banks()) files.push_back(b.path);
  TfrmSFLoad form(files, host_.fontDir().toStdString(), host_.window());
  dialog(form);
}

void BankCommands::lbBanksLoadedDblClick() {
  QListWidget* list = host_.banksList();
  const int i = list->currentRow();
  const auto& banks = host_.banks();
  // The list row is used directly as the bank index, so the list box and `banks()` must stay in
  // the same order. The row is -1 when nothing is current.
  if (i < 0 || i >= static_cast<int>(banks.size()) || !list->currentItem()) return;
  if (zk::ui::question("Remove", "Remove " + list->currentItem()->text().toStdString() + "?", zk::ui::Buttons::YesNo) !=
      zk::ui::Answer::Yes)
    return;
  // The removal must come before the refill because later banks move down by one: with banks 0, 1
  // and 2, removing 1 makes the old 2 the new 1, and tracks set to 1 must now show its patches.
  host_.removeBank(static_cast<std::size_t>(i));
  reloadPatchLists();
  host_.ConfigChanged();
}

void BankCommands::reloadPatchLists() {
  // With no bank left `last` is -1 and no track is refilled. A track whose number lies past the
  // end keeps the patch list it had.
  const int last = static_cast<int>(host_.banks().size()) - 1;
  for (int n = 1; n <= 16; ++n) {
    const int b = host_.row(n).bank->value();
    if (b <= last) refillTrack(n, b);
  }
}

// Track 10 as the percussion track keeps the percussion list of its bank.
void BankCommands::refillTrack(int n, int bank) {
  // In the percussion case `bank` is not passed on.
  if (n == 10 && host_.track10Percussion()) host_.LoadPercussionBank();
  else host_.FillPatchList(n, bank);
}

void BankCommands::BankChange(int n) {
  TrackRow& r = host_.row(n);
  const int last = static_cast<int>(host_.banks().size()) - 1;
  // The indicator is looked up by its object name, "B3" for track 3, and may be absent.
  if (auto* indicator = host_.window()->findChild<QWidget*>(QString("B%1").arg(n)))
    indicator->setVisible(r.bank->text().trimmed() != "0");
  // With three banks `last` is 2, so 5 is set back to 2, and the nested call does the refill and
  // the `ConfigChanged`; going on here would do both twice. The nesting ends because a spin box
  // sends no signal when its value stays the same.
  if (host_.strictBanks()->isChecked() && r.bank->value() > last) {
    r.bank->setValue(std::max(0, last));  // comes back here with the new value
    return;
  }
  // Without strict control a number past the last bank is allowed: the track keeps its old patch
  // list, yet the change still counts as a change of the project.
  if (r.bank->value() <= last) refillTrack(n, r.bank->value());
  host_.ConfigChanged();
}

void BankCommands::Patch1Change(int n) {
  TrackRow& r = host_.row(n);
  r.patch->setToolTip(QString("MIDI Instrument Patch %1").arg(r.patch->currentIndex()));
}

void BankCommands::PatchesClick() {
  TfrmBankSelect select(static_cast<int>(host_.banks().size()), host_.window());
  if (dialog(select) != QDialog::Accepted) return;
  // The grid is filled before the window is shown, because showing it copies the first row into
  // the edit fields. `raise()` brings forward a window that was already open behind others.
  host_.FillPatchesGrid(select.spnBank->value());
  patchesForm()->show();
  patchesForm()->raise();
}

void BankCommands::ConfigScalesClick() {
  // The dialog hands over the complete list after each addition or deletion, so its result is not
  // looked at: closing it has nothing left to store or undo.
  TfrmScales form(
      host_.scales(), [this](const std::vector<ScaleEntry>& scales) { host_.storeScales(scales); }, host_.window());
  dialog(form);
}

}  // namespace zk::app
