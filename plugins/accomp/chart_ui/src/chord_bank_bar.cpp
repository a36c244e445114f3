// The chord bank bar: palette, bank combo, bank commands, drag and drop, and the news between the
// bars of all instances.
#include "zk/accomp/chart_ui/chord_bank_bar.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "zk/accomp/chart_ui/chart_dialogs.h"
#include "zk/accomp/chart/chart_transfer.h"
#include "zk/accomp/chart/chord_bank.h"
#include "zk/accomp/chart_ui/chord_symbol.h"
#include "zk/shared/formats.h"
#include "zk/shared/mime_data.h"
#include "zk/shared/qt_text.h"
#include "zk/shared/streams.h"
#include "zk/ui/messages.h"

namespace zk::accomp {

namespace fs = std::filesystem;

namespace {

// Distances in pixels from the top of the body widget. The constructor turns their difference into
// layout spacing, so the palette starts at about this height.
constexpr int kPaletteTop = 30;
constexpr int kComboTop = 8;

// Guards g_bars, which lists the live bars of all instances in the process. Hold it just to read
// or change the list, not while calling into a bar.
std::mutex g_barsMutex;
std::vector<ChordBankBar*> g_bars;

using shared::q;
using shared::s;

void fileMessage(const std::string& caption, const std::string& text) { ui::error(caption, text); }

// The single ordering rule for combo entries. fillCombo sorts with it and addEntry searches with
// it, so both must keep using the same comparison or new entries land in the wrong place.
bool lessNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

}  // namespace

// ---- dialogs of the default host

std::optional<std::string> ChordBankHost::AskBankName(QWidget* parent, const std::string& initial) {
  // The name is put in before the dialog runs, so the user edits the initial text. Any result
  // other than Accepted gives nullopt, which callers treat as a silent cancel.
  BankNameDlg dialog(parent);
  dialog.name = initial;
  if (dialog.DoModal() != QDialog::Accepted) return std::nullopt;
  return dialog.name;
}

std::optional<fs::path> ChordBankHost::AskExportPath(QWidget* parent, const std::string& defaultName) {
  QFileDialog dialog(parent, QString(), q(defaultName + kChordBankExtension),
                     QStringLiteral("Chords files (*.chd);;All Files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Appended by Qt when the typed name has no suffix, so "Ballads" comes back as "Ballads.chd".
  dialog.setDefaultSuffix(QStringLiteral("chd"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return fs::path(s(dialog.selectedFiles().front()));
}

std::optional<fs::path> ChordBankHost::AskImportPath(QWidget* parent) {
  QFileDialog dialog(parent, QString(), QStringLiteral("UserChords.chd"),
                     QStringLiteral("Chords files (*.chd);;All Files (*)"));
  // The dialog accepts just a file that exists, yet importBank tests the path again because
  // another host may supply it in a different way.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("chd"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return fs::path(s(dialog.selectedFiles().front()));
}

// ---- the bar

ChordBankBar::ChordBankBar(ChordBankHost& host, QWidget* parent)
    : QDockWidget(QStringLiteral("Chord Bank"), parent), host_(host) {
  setObjectName(QStringLiteral("ChordBankBar"));
  setProperty("zkId", kChordBankBarId);
  setProperty("zkControlId", kChordBankBarId);  // as the frame finds its bars
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  auto* body = new QWidget(this);
  body->setMinimumSize(50, 50);
  combo_ = new QComboBox(body);
  combo_->setObjectName(QStringLiteral("bankCombo"));
  combo_->setProperty("zkId", 40159);
  combo_->setMaxVisibleItems(24);
  QFont tahoma = ChartFonts::Get().tahoma;
  combo_->setFont(tahoma);
  palette_ = new ChordPalette(*this);
  palette_->setParent(body);
  scrollBar_ = new QScrollBar(Qt::Vertical, palette_);
  scrollBar_->setObjectName(QStringLiteral("paletteScrollBar"));
  scrollBar_->setProperty("zkId", 40150);
  scrollBar_->hide();
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, kComboTop, 2, 2);
  // Spacing fills what the combo leaves between the two tops. A combo 18 pixels high gives 30 - 8
  // - 18 = 4; one 24 pixels high gives -2, so the fallback of 2 applies.
  layout->setSpacing(kPaletteTop - kComboTop - combo_->sizeHint().height() > 0
                         ? kPaletteTop - kComboTop - combo_->sizeHint().height()
                         : 2);
  layout->addWidget(combo_);
  layout->addWidget(palette_, 1);
  setWidget(body);
  resize(150, 400);

  // Scrolling repaints the palette and leaves selection_ alone, so the selected chord may lie
  // outside the visible rows.
  QObject::connect(scrollBar_, &QScrollBar::valueChanged, palette_, [this] { palette_->update(); });
  fillCombo();
  // Two entries mean that fillCombo found no bank: just the song entry and the create entry are
  // there. The bar then starts on the song's chords.
  if (combo_->count() == 2) songView_ = true;
  openBankFile(fs::path(host_.LastBankFile()));
  if (songView_) {
    selectEntry(QString::fromLatin1(kSongUsedEntry));
    ShowSongChords();
  }
  // Connected after the first entry is chosen, so start-up does not run onComboChanged and its
  // save and load steps.
  QObject::connect(combo_, &QComboBox::currentIndexChanged, this, [this](int i) { onComboChanged(i); });
  // Registered as the last step, so a broadcast from another bar finds this one with its widgets
  // built and its bank chosen.
  std::lock_guard lock(g_barsMutex);
  g_bars.push_back(this);
}

// The bar leaves the list first, so no later broadcast picks it up while it is going away. The
// lock ends before the save, because a failed save shows a message box.
ChordBankBar::~ChordBankBar() {
  {
    std::lock_guard lock(g_barsMutex);
    g_bars.erase(std::remove(g_bars.begin(), g_bars.end(), this), g_bars.end());
  }
  SaveChordBank();
}

void ChordBankBar::broadcast(int kind, const std::string& name, const std::string& old) {
  // Collected under the lock, told after it: the other bars may show message boxes.
  std::vector<QPointer<ChordBankBar>> others;
  {
    std::lock_guard lock(g_barsMutex);
    for (ChordBankBar* b : g_bars)
      if (b != this) others.emplace_back(b);
  }
  // Each pointer is tested just before use, since a bar may be destroyed while an earlier one in
  // the loop has a message box open. QPointer then reads as null and that bar is skipped.
  for (auto& b : others)
    if (b) b->OnBankChanged(kind, name, old);
}

QStringList ChordBankBar::BankEntries() const {
  QStringList out;
  for (int i = 0; i < combo_->count(); ++i) out << combo_->itemText(i);
  return out;
}

// Counts whole rows. With rows of 20 pixels, a height of 95 gives 4. The floor of 1 keeps paging
// and scrolling moving even when the palette is lower than one row.
int ChordBankBar::VisibleRows() const { return std::max(1, palette_->height() / ChordPalette::kRowHeight); }

// Index of the first chord drawn. It falls back to 0 when the list fits, and the maximum is tested
// as well because isVisible is also false while a parent is hidden.
int ChordBankBar::ScrollPosition() const {
  return scrollBar_->isVisible() || scrollBar_->maximum() > 0 ? scrollBar_->value() : 0;
}

// Rebuilds the list with the song entry sorted among the banks and the create entry last. addEntry
// relies on that last place. Signals are blocked so that clearing and filling do not look like a
// choice by the user.
void ChordBankBar::fillCombo() {
  QSignalBlocker block(combo_);
  combo_->clear();
  QStringList names;
  for (const auto& n : ListChordBanks(host_.BanksFolder())) names << q(n);
  names << QString::fromLatin1(kSongUsedEntry);
  std::sort(names.begin(), names.end(), lessNoCase);
  combo_->addItems(names);
  combo_->addItem(QString::fromLatin1(kCreateBankEntry));
}

void ChordBankBar::addEntry(const QString& text) {
  QSignalBlocker block(combo_);
  // The search stops before the last item, which keeps the create entry at the end. Adding "funk"
  // to "Blues", "Jazz" and the create entry stops at index 1, between the two banks.
  int i = 0;
  while (i < combo_->count() - 1 && lessNoCase(combo_->itemText(i), text)) ++i;
  combo_->insertItem(i, text);
}

// Moves the combo without running onComboChanged, so the caller must set songView_, bankPath_ and
// bankName_ itself. It also records the entry in previousEntry_, to which the create entry
// returns.
void ChordBankBar::selectEntry(const QString& text) {
  QSignalBlocker block(combo_);
  combo_->setCurrentIndex(combo_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
  previousEntry_ = combo_->currentText();
}

// Unlike selectEntry this leaves signals on, so a change of index goes through onComboChanged just
// as a user's choice does. An unknown text is ignored.
void ChordBankBar::ChooseEntry(const QString& text) {
  const int i = combo_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) combo_->setCurrentIndex(i);
}

// Opens the remembered bank if its file exists, has the bank extension and is listed in the combo
// by its stem. Otherwise it takes the first entry, and if that bank's file cannot be found it ends
// in the song view.
void ChordBankBar::openBankFile(const fs::path& path) {
  std::error_code ec;
  if (!path.empty() && fs::is_regular_file(path, ec)) {
    const QString name = q(path.stem().string());
    if (path.extension() == kChordBankExtension &&
        combo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
      selectEntry(name);
      // Made absolute so that later saves reach the same file even if the working directory
      // changes.
      bankPath_ = fs::absolute(path, ec);
      bankName_ = s(name);
      loadBank();
      return;
    }
  }
  const QString first = combo_->itemText(0);
  if (first == QLatin1String(kSongUsedEntry)) {
    songView_ = true;
    selectEntry(first);
    ShowSongChords();
    return;
  }
  bankPath_ = ChordBankPath(host_.BanksFolder(), s(first));
  bankName_ = s(first);
  selectEntry(first);
  if (!loadBank()) {
    songView_ = true;
    selectEntry(QString::fromLatin1(kSongUsedEntry));
    ShowSongChords();
  }
}

// Returns false just when there is no regular file, and then leaves the chords on show untouched
// for the caller to deal with. A file that exists but cannot be read as a bank returns true, as
// the user has already been told here.
bool ChordBankBar::loadBank() {
  std::vector<Chord> read;
  unreadable_ = false;
  std::error_code ec;
  if (!fs::is_regular_file(bankPath_, ec)) return false;
  host_.SetLastBankFile(bankPath_.string());
  if (!LoadChordBankFile(bankPath_, read)) {
    // Shown empty and never written back over the file.
    unreadable_ = true;
    chords_.clear();
    selection_ = -1;
    dirty_ = false;
    updateScrollBar();
    palette_->update();
    fileMessage("Load user chords", "File: " + bankPath_.string() + "  - not a chord bank.");
    return true;
  }
  chords_ = std::move(read);
  // Sorting is for display and does not mark the bank dirty, so opening a bank does not rewrite
  // its file.
  sortChords();
  updateScrollBar();
  // Set after updateScrollBar, because the scroll bar clamps its value to the current range.
  scrollBar_->setValue(0);
  selection_ = chords_.empty() ? -1 : 0;
  dirty_ = false;
  palette_->update();
  return true;
}

bool ChordBankBar::SaveChordBank() {
  // True here means there was nothing to write, not that a file was written. The song's chords
  // have no file, and an unreadable bank is shown empty, so saving it would wipe the file's
  // content.
  if (!dirty_ || songView_ || bankPath_.empty() || unreadable_) return true;
  try {
    SaveChordBankFile(bankPath_, chords_);
  } catch (const std::exception&) {
    fileMessage("Save Chord Bank", "File: " + bankPath_.string() + "  - can't write.");
    // dirty_ stays set after a failed write, so the next call tries again.
    return false;
  }
  dirty_ = false;
  host_.SetLastBankFile(bankPath_.string());
  return true;
}

// The stable sort keeps chords that compare equal in their earlier order. Rows move but selection_
// stays a plain index, so a caller that wants to follow a chord must look it up again, as
// dropChords does.
void ChordBankBar::sortChords() {
  if (sortByType_)
    std::stable_sort(chords_.begin(), chords_.end(), [](const Chord& a, const Chord& b) { return a.TypeTextLess(b); });
  else
    std::stable_sort(chords_.begin(), chords_.end(),
                     [](const Chord& a, const Chord& b) { return a.RootPitchClassLess(b); });
}

void ChordBankBar::updateScrollBar() {
  const int count = static_cast<int>(chords_.size());
  const int visible = VisibleRows();
  if (visible >= count) {
    scrollBar_->setRange(0, 0);
    scrollBar_->hide();
    return;
  }
  const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  scrollBar_->setGeometry(palette_->width() - w - 2, 2, w, std::max(0, palette_->height() - 4));
  // The value is the top row, so the range ends where the last page is full. With 25 chords and 10
  // visible rows it is 0 to 15, and position 15 shows rows 15 to 24.
  scrollBar_->setRange(0, count - visible);
  scrollBar_->setPageStep(visible);
  scrollBar_->show();
}

// Scrolls by the least amount that brings the selection into view. With top 0 and 10 visible rows,
// selecting row 12 sets the value to 12 - 10 + 1 = 3, which shows rows 3 to 12.
void ChordBankBar::scrollToSelection() {
  if (selection_ < 0 || scrollBar_->maximum() == 0) return;
  const int top = scrollBar_->value();
  if (selection_ < top) scrollBar_->setValue(selection_);
  else if (selection_ >= top + VisibleRows()) scrollBar_->setValue(selection_ - VisibleRows() + 1);
}

void ChordBankBar::SelectRow(int row) {
  if (row < 0 || row >= static_cast<int>(chords_.size())) return;
  selection_ = row;
  scrollToSelection();
  palette_->update();
}

// Rebuilds the list from the chart, each distinct chord once, and drops what was shown before. It
// does nothing in a bank view, so a bank's chords are not overwritten. Without a chart the list
// ends up empty.
void ChordBankBar::ShowSongChords() {
  if (!songView_) return;
  chords_.clear();
  selection_ = -1;
  CChordChart* chart = host_.Chart();
  if (chart) {
    for (const ChordEvent& e : chart->Chords()) {
      if (e.chord.IsNoChord()) continue;
      if (std::any_of(chords_.begin(), chords_.end(), [&](const Chord& c) { return c.IsEqual(e.chord); })) continue;
      chords_.push_back(e.chord);
    }
    sortChords();
    // Looked up after the sort, because the index must refer to the final order. If the chord at
    // the cursor is not in the list, the first row is selected instead.
    const Chord atCursor = chart->GetChordAt(chart->GetCursorChordPos());
    for (std::size_t i = 0; i < chords_.size(); ++i)
      if (chords_[i].IsEqual(atCursor)) {
        selection_ = static_cast<int>(i);
        break;
      }
  }
  if (selection_ < 0 && !chords_.empty()) selection_ = 0;
  updateScrollBar();
  scrollToSelection();
  palette_->update();
}

// Voices the selected chord, makes it the current one and posts its notes for display. It stays
// silent while the chart holds the focus flag, so mouse and focus handlers clear that flag first.
void ChordBankBar::ShowSelectedChord() {
  if (host_.ChartFocusFlag() || chords_.empty() || selection_ < 0) return;
  // A copy, so voicing does not alter the chord stored in the bank.
  Chord c = chords_[static_cast<std::size_t>(selection_)];
  host_.VoiceChord(c);
  host_.SetCurrentChord(c);
  if (!host_.PlaysThroughRealTimeOutput()) host_.RestartHostPlayback();
  ChordNotesRecord display;
  // Limits the count to the size of the key array before it bounds the copy loop. A negative count
  // becomes 0 and nothing is copied.
  const int count = std::clamp<int>(c.notes.count, 0, ChordNotes::kMaxKeys);
  display.count = static_cast<std::int16_t>(count);
  for (int i = 0; i < count; ++i) display.notes[static_cast<std::size_t>(i)] = c.notes.keys[i];
  display.root = c.root;
  display.bass = c.bass;
  host_.PostSetChordNotes(display);
}

void ChordBankBar::onComboChanged(int index) {
  if (index < 0) return;
  const QString text = combo_->itemText(index);
  if (text == QLatin1String(kCreateBankEntry)) {
    const QString back = previousEntry_;
    // Goes back before asking for a name, so that cancelling or any error in newBank leaves the
    // combo on the entry whose chords are still shown.
    selectEntry(back);  // stays on the current entry unless a bank is made
    newBank();
    return;
  }
  // Must run before songView_ and bankPath_ change, since SaveChordBank uses them to decide
  // whether and where to write the old bank.
  SaveChordBank();
  bankName_ = s(text);
  previousEntry_ = text;
  if (text == QLatin1String(kSongUsedEntry)) {
    songView_ = true;
    ShowSongChords();
    return;
  }
  songView_ = false;
  bankPath_ = ChordBankPath(host_.BanksFolder(), bankName_);
  // A bank may still be listed after its file has gone. The list is emptied here because loadBank
  // leaves the previous bank's chords in place when it returns false.
  if (!loadBank()) {
    fileMessage("Load user chords", "File: " + bankPath_.string() + "  - not found.");
    chords_.clear();
    selection_ = -1;
    updateScrollBar();
    palette_->update();
  }
}

// Checks the name, writes an empty file, and just then switches the bar over. Each failure before
// that returns with the current bank, its path and its chords unchanged.
void ChordBankBar::newBank() {
  const auto name = host_.AskBankName(this, BankNameDlg::kDefaultName);
  if (!name) return;
  if (!IsValidChordBankName(*name)) {
    fileMessage("New Chord Bank", "Bank: " + *name + "  - not a valid name.");
    return;
  }
  if (combo_->findText(q(*name), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
    fileMessage("New Chord Bank", "Bank: " + *name + "  - already exists.");
    return;
  }
  const fs::path path = ChordBankPath(host_.BanksFolder(), *name);
  std::error_code ec;
  // The combo may not list each file in the folder, so the disk is tested too, and an existing
  // file is not overwritten with an empty bank.
  if (fs::exists(path, ec)) {
    fileMessage("New Chord Bank", "Bank: " + *name + "  - already exists.");
    return;
  }
  try {
    SaveChordBankFile(path, {});
  } catch (const std::exception&) {
    fileMessage("New Chord Bank", "File: " + path.string() + "  - not created.");
    return;
  }
  // Writes the pending changes of the old bank while bankPath_ and chords_ still belong to it.
  SaveChordBank();
  bankPath_ = path;
  addEntry(q(*name));
  selectEntry(q(*name));
  bankName_ = *name;
  chords_.clear();
  selection_ = -1;
  unreadable_ = false;
  updateScrollBar();
  songView_ = false;
  dirty_ = false;
  host_.SetLastBankFile(bankPath_.string());
  palette_->update();
  broadcast(kCreated, *name);
}

// Moves the file by linking the new name and unlinking the old one, then updates the combo and
// tells the other bars. The bar's own state changes just after both file steps have succeeded.
void ChordBankBar::renameBank() {
  if (songView_ || bankPath_.empty()) return;
  const auto name = host_.AskBankName(this, bankName_);
  if (!name || *name == bankName_) return;
  if (!IsValidChordBankName(*name)) {
    fileMessage("Rename Chord Bank", "Bank: " + *name + "  - not a valid name.");
    return;
  }
  if (combo_->findText(q(*name), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
    fileMessage("Rename Chord Bank", "Bank: " + *name + "  - already exists.");
    return;
  }
  // Saved under the old name first, so the link that follows carries the latest chords.
  SaveChordBank();
  const fs::path target = ChordBankPath(host_.BanksFolder(), *name);
  // A hard link never replaces an existing file; the old name goes after.
  if (::link(bankPath_.c_str(), target.c_str()) != 0) {
    // Kept at once, because building the message strings may change errno.
    const int err = errno;
    fileMessage("Rename Chord Bank", err == EEXIST ? "Bank: " + *name + "  - already exists."
                                                   : "File: " + target.string() + "  - " + std::strerror(err));
    return;
  }
  if (::unlink(bankPath_.c_str()) != 0) {
    // Both names would stay: take the new one back and say why.
    const int err = errno;
    ::unlink(target.c_str());
    fileMessage("Rename Chord Bank", "File: " + bankPath_.string() + "  - " + std::strerror(err));
    return;
  }
  // Kept for the combo lookup and the broadcast, since bankName_ is overwritten below and the
  // other bars know the bank by its old name.
  const std::string old = bankName_;
  bankPath_ = target;
  {
    QSignalBlocker block(combo_);
    combo_->removeItem(combo_->findText(q(old), Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  addEntry(q(*name));
  selectEntry(q(*name));
  bankName_ = *name;
  host_.SetLastBankFile(bankPath_.string());
  broadcast(kRenamed, *name, old);
}

void ChordBankBar::deleteBank() {
  if (songView_ || bankPath_.empty()) return;
  if (ui::question("Chord Bank", "Are you sure you want to delete current Chord Bank?") != ui::Answer::Yes) return;
  std::error_code ec;
  fs::remove(bankPath_, ec);
  // fs::remove sets no error when the file is already gone, so the entry is still taken off the
  // list in that case.
  if (ec) {
    fileMessage("Delete Chord Bank", "File: " + bankPath_.string() + "  - " + ec.message());
    return;
  }
  const std::string old = bankName_;
  {
    QSignalBlocker block(combo_);
    combo_->removeItem(combo_->findText(q(old), Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  // With dirty_ cleared and the path empty, a later SaveChordBank cannot bring the deleted file
  // back.
  dirty_ = false;
  bankPath_.clear();
  selectEntry(combo_->itemText(0));
  bankName_ = s(combo_->itemText(0));
  songView_ = true;
  ShowSongChords();
  broadcast(kDeleted, old);
}

// Writes the list as it stands on screen, in its current sort order. It works in the song view as
// well, which is a way to keep the song's chords, and it does not change the bar's own bank or
// path.
void ChordBankBar::exportBank() {
  const auto path = host_.AskExportPath(this, songView_ ? std::string("UserChords") : bankName_);
  if (!path) return;
  try {
    SaveChordBankFile(*path, chords_);
  } catch (const std::exception&) { fileMessage("Export Chord Bank", "File: " + path->string() + "  - can't write."); }
}

// Copies a chosen file into the banks folder as a new bank named after the file's stem, so
// "Ballads.chd" becomes "Ballads". Reading and name checks come first, and a refusal leaves the
// bar as it was.
void ChordBankBar::importBank() {
  const auto path = host_.AskImportPath(this);
  if (!path) return;
  std::vector<Chord> read;
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) {
    fileMessage("Import Chord Bank", "File: " + path->string() + "  - not found.");
    return;
  }
  if (!LoadChordBankFile(*path, read)) {
    fileMessage("Import Chord Bank", "File: " + path->string() + "  - not a chord bank.");
    return;
  }
  const std::string b = path->stem().string();
  if (!IsValidChordBankName(b)) {
    fileMessage("Import Chord Bank", "Bank: " + b + "  - not a valid name.");
    return;
  }
  if (combo_->findText(q(b), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
    fileMessage("Import Chord Bank", "Bank: " + b + "  - already exists.");
    return;
  }
  // The old bank is written before its path and chords are replaced.
  SaveChordBank();
  addEntry(q(b));
  selectEntry(q(b));
  bankPath_ = ChordBankPath(host_.BanksFolder(), b);
  bankName_ = b;
  host_.SetLastBankFile(path->string());
  chords_ = std::move(read);
  sortChords();
  updateScrollBar();
  scrollBar_->setValue(0);
  selection_ = chords_.empty() ? -1 : 0;
  unreadable_ = false;
  // Marked dirty, and songView_ cleared, so that SaveChordBank really writes the copy to the banks
  // folder. A successful save also replaces the remembered import path with the path of that copy.
  dirty_ = true;
  songView_ = false;
  SaveChordBank();
  palette_->update();
  broadcast(kCreated, b);
}

void ChordBankBar::deleteChord() {
  if (selection_ < 0 || chords_.empty() || songView_) return;
  chords_.erase(chords_.begin() + selection_);
  // The next chord moves into the freed row, so the index stays unless the last row went. Deleting
  // row 4 of 5 selects row 3, and deleting the single remaining chord gives -1.
  if (selection_ >= static_cast<int>(chords_.size())) selection_ = static_cast<int>(chords_.size()) - 1;
  dirty_ = true;
  updateScrollBar();
  palette_->update();
  SaveChordBank();
  broadcast(kContentChanged, bankName_);
}

// Carries out a context menu command and reports whether the id was known. True does not mean
// success: the user may have cancelled, or the command may have shown an error.
bool ChordBankBar::RunCommand(int id) {
  switch (id) {
    case kSortByRoot:
    case kSortByType:
      sortByType_ = id == kSortByType;
      // Changes the view alone: the selected index is kept rather than the selected chord, and the
      // bank is not marked dirty.
      sortChords();
      palette_->update();
      return true;
    case kExportBank: exportBank(); return true;
    case kImportBank: importBank(); return true;
    case kNewBank: newBank(); return true;
    case kDeleteChord: deleteChord(); return true;
    case kRenameBank: renameBank(); return true;
    case kDeleteBank: deleteBank(); return true;
    default: return false;
  }
}

// Takes in news that another bar has sent. It does not broadcast in turn, so bars cannot set each
// other off in a loop.
void ChordBankBar::OnBankChanged(int kind, const std::string& name, const std::string& old) {
  switch (kind) {
    case kCreated:
      if (combo_->findText(q(name), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) addEntry(q(name));
      break;
    case kDeleted: {
      // Read before the item is removed, because removing the current entry makes the combo move
      // to another one.
      const bool selected = combo_->currentText() == q(name);
      {
        QSignalBlocker block(combo_);
        combo_->removeItem(combo_->findText(q(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
      }
      if (selected) {
        // Unsaved changes are dropped together with the path, so this bar does not write the
        // deleted bank back to disk.
        dirty_ = false;
        bankPath_.clear();
        selectEntry(combo_->itemText(0));
        bankName_ = s(combo_->itemText(0));
        songView_ = true;
        ShowSongChords();
      }
      break;
    }
    case kRenamed: {
      const bool selected = combo_->currentText() == q(old);
      {
        QSignalBlocker block(combo_);
        combo_->removeItem(combo_->findText(q(old), Qt::MatchExactly | Qt::MatchCaseSensitive));
      }
      addEntry(q(name));
      if (selected) {
        selectEntry(q(name));
        bankName_ = name;
        // The path follows the file to its new name. The chords stay as they are, since a rename
        // does not change the content.
        bankPath_ = ChordBankPath(host_.BanksFolder(), name);
      } else {
        selectEntry(previousEntry_);
      }
      break;
    }
    case kContentChanged:
      // Reads the file again, which resets the scroll position and the selection to the top. This
      // works because the sender saves before it broadcasts.
      if (!songView_ && bankName_ == name) loadBank();
      break;
    default: break;
  }
}

// Builds the menu afresh on each call, so check marks and disabled items match the current sort
// order and view. A null text in the table stands for a separator.
void ChordBankBar::contextMenu(QPoint global) {
  QMenu menu(this);
  struct Item {
    int id;
    const char* text;
    const char* prompt;
  };
  const Item items[] = {{kDeleteChord, "Delete chord", "Remove current chord from User Chord Bank"},
                        {0, nullptr, nullptr},
                        {kNewBank, "New Bank", ""},
                        {kDeleteBank, "Delete Bank", "Remove current User Chord Bank"},
                        {kRenameBank, "Rename Bank", "Rename current User Chord Bank"},
                        {kExportBank, "Export Bank", "Save all chords as User Chord Bank (*.chd)"},
                        {kImportBank, "Import Bank", "Load chords from User Chord Bank (*.chd)"},
                        {0, nullptr, nullptr},
                        {kSortByType, "Sort by type", "Sort User Chord Bank by chord types"},
                        {kSortByRoot, "Sort by root", "Sort User Chord Bank by chord root notes"}};
  for (const Item& it : items) {
    if (!it.text) {
      menu.addSeparator();
      continue;
    }
    QAction* a = menu.addAction(QString::fromLatin1(it.text));
    a->setData(it.id);
    a->setStatusTip(QString::fromLatin1(it.prompt));
    if (it.id == kSortByType || it.id == kSortByRoot) {
      a->setCheckable(true);
      // Exactly one of the two sort items is checked: with sortByType_ false, the type item gives
      // true == false and the root item gives false == false.
      a->setChecked((it.id == kSortByType) == sortByType_);
    }
    if (songView_ && (it.id == kRenameBank || it.id == kDeleteChord || it.id == kDeleteBank)) a->setEnabled(false);
  }
  QObject::connect(&menu, &QMenu::hovered, this, [this](QAction* a) { host_.ShowStatusPrompt(s(a->statusTip())); });
  // exec returns null when the menu is dismissed, and then no command runs.
  if (QAction* chosen = menu.exec(global)) RunCommand(chosen->data().toInt());
}

// Expects a non-empty list with a selection, which keyPressEvent checks before calling. Moves are
// clamped to the list, and auto-repeat is ignored for the audition keys so that holding one sends
// a single command.
void ChordBankBar::keyPressed(int key, bool autoRepeat) {
  const int count = static_cast<int>(chords_.size());
  const int visible = VisibleRows();
  switch (key) {
    case Qt::Key_P:
      if (!autoRepeat) host_.SendAuditionCommand(-1, -1);
      break;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
      // Keys 1 to 6 become indexes 0 to 5, while P sends -1 in the same place.
      if (!autoRepeat) host_.SendAuditionCommand(key - Qt::Key_1, -1);
      break;
    case Qt::Key_PageUp:
      selection_ = std::max(0, selection_ - visible);
      scrollBar_->setValue(scrollBar_->value() - visible);
      break;
    case Qt::Key_PageDown:
      // With 25 chords and 10 visible rows, paging down from row 20 gives min(24, 30) = 24. The
      // scroll bar clamps its own value in the same way.
      selection_ = std::min(count - 1, selection_ + visible);
      scrollBar_->setValue(scrollBar_->value() + visible);
      break;
    case Qt::Key_End:
      selection_ = count - 1;
      scrollBar_->setValue(scrollBar_->maximum());
      break;
    case Qt::Key_Home:
      selection_ = 0;
      scrollBar_->setValue(0);
      break;
    case Qt::Key_Up:
      if (selection_ > 0) --selection_;
      scrollToSelection();
      break;
    case Qt::Key_Down:
      if (selection_ < count - 1) ++selection_;
      scrollToSelection();
      break;
    case Qt::Key_Delete: deleteChord(); break;
    default: break;
  }
  // Runs after each key, including those that moved nothing. When Delete has emptied the list, the
  // check in ShowSelectedChord makes it return at once.
  ShowSelectedChord();
  palette_->update();
}

// Appends the chords found in the data to out. The song form is preferred as it can carry several
// chords, while the MIDI file form yields one. If the song form is present but cannot be read, the
// MIDI form is not tried.
bool ChordBankBar::ChordsFromMime(const QMimeData* data, std::vector<Chord>& out) {
  if (!data) return false;
  const QString song = QString::fromLatin1(shared::kSvSongMime);
  const QString smf = QString::fromLatin1(shared::kStandardMidiFileMime);
  if (data->hasFormat(song)) {
    const QByteArray bytes = data->data(song);
    TickChordList list;
    if (!ReadSongForm(shared::ByteSpan(bytes), list)) return false;
    for (auto& t : list) out.push_back(std::move(t.chord));
    return true;
  }
  if (data->hasFormat(smf)) {
    const QByteArray bytes = data->data(smf);
    shared::MemoryFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    Chord c;
    if (!c.ReadSmf(file)) return false;
    out.push_back(std::move(c));
    return true;
  }
  return false;
}

// Adds the chords not yet held, selects the last one added, then saves and tells the other bars.
// In the song view the additions last just until ShowSongChords rebuilds the list, and the size
// limit is not applied.
void ChordBankBar::dropChords(const std::vector<Chord>& dropped) {
  bool full = false;
  for (const Chord& c : dropped) {
    // Tested against the growing list, so a chord that occurs twice within one drop is also added
    // once.
    if (std::any_of(chords_.begin(), chords_.end(), [&](const Chord& have) { return have.IsEqual(c); })) continue;
    if (!songView_ && chords_.size() >= kMaxChordBankChords) {
      full = true;
      break;
    }
    // Put at the front, so the stable sort places it before chords that compare equal. The index
    // is then searched for, as the sort may have moved the new chord anywhere.
    chords_.insert(chords_.begin(), c);
    sortChords();
    for (std::size_t i = 0; i < chords_.size(); ++i)
      if (chords_[i].IsEqual(c)) selection_ = static_cast<int>(i);
  }
  updateScrollBar();
  scrollToSelection();
  palette_->update();
  // Cleared before the warning box opens, so the box does not leave the palette refusing drags.
  dragBusy_ = false;
  if (full)
    ui::warning("Chord Bank", "The chord bank \"" + bankName_ + "\" is full: a bank holds at most " +
                                  std::to_string(kMaxChordBankChords) +
                                  " chords. The chords past that were not added.");
  if (songView_) return;  // the song's chords are never written
  dirty_ = true;
  SaveChordBank();
  broadcast(kContentChanged, bankName_);
}

void ChordBankBar::showEvent(QShowEvent* e) {
  QDockWidget::showEvent(e);
  // Collects the song's chords again, since the chart may have changed while the bar was hidden.
  if (songView_) ShowSongChords();
}

// Hands the focus flag back to the chart, because a hidden palette can no longer take the keys or
// show a selection.
void ChordBankBar::hideEvent(QHideEvent* e) {
  QDockWidget::hideEvent(e);
  if (!host_.ChartFocusFlag()) host_.SetChartFocusFlag(true);
}

// ---- the palette

ChordPalette::ChordPalette(ChordBankBar& bar) : bar_(bar) {
  setObjectName(QStringLiteral("palette"));
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // Qt does not clear the background for such a widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
}

void ChordPalette::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, palette().color(QPalette::Window));
  QRect inner = r.adjusted(1, 1, -1, -1);
  if (bar_.scrollBar_->isVisible()) inner.setRight(inner.right() - bar_.scrollBar_->width());
  p.fillRect(inner, palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(r.adjusted(0, 0, -1, -1));
  const int first = bar_.ScrollPosition();
  const int count = static_cast<int>(bar_.chords_.size());
  // The selection is lighter while the chart has the focus flag and darker while the palette has
  // it.
  const QColor selected = bar_.host_.ChartFocusFlag() ? QColor(208, 208, 208) : QColor(160, 160, 160);
  // Starts at the scroll position and stops at the lower edge, so a last row that fits just in
  // part is still drawn.
  for (int row = first, y = inner.top(); row < count && y < inner.bottom(); ++row, y += kRowHeight) {
    const QRect rowRect(inner.left(), y, inner.width(), kRowHeight);
    if (row == bar_.selection_) p.fillRect(rowRect, selected);
    DrawChordName(p, rowRect.left() + 2, rowRect.bottom(), rowRect.width() - 2,
                  bar_.chords_[static_cast<std::size_t>(row)]);
  }
}

void ChordPalette::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The number of visible rows and the scroll bar's place both depend on the palette size.
  bar_.updateScrollBar();
}

void ChordPalette::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  // The 1 takes off the top frame line. With rows of 20 pixels and scroll position 3, a click at y
  // = 45 gives 3 + 44 / 20 = row 5. Clicks below the last chord are dropped.
  const int row = bar_.ScrollPosition() + (e->position().toPoint().y() - 1) / kRowHeight;
  if (row >= static_cast<int>(bar_.chords_.size())) return;
  dragStart_ = e->position().toPoint();
  dragArmed_ = true;
  setFocus(Qt::MouseFocusReason);
  // Must come before ShowSelectedChord, which returns without doing anything while the chart holds
  // the flag.
  bar_.host_.SetChartFocusFlag(false);
  bar_.selection_ = row;
  bar_.ShowSelectedChord();
  update();
  if (bar_.host_.Chart() && bar_.host_.IsAuditionEnabled(1)) bar_.host_.SendAuditionCommand(-1, -1);
}

// Accepted and left without effect; the first press of the pair has already selected and shown the
// chord.
void ChordPalette::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void ChordPalette::mouseMoveEvent(QMouseEvent* e) {
  if (!dragArmed_ || !(e->buttons() & Qt::LeftButton) || bar_.chords_.empty()) return;
  // A small movement during a click does not count as a drag; the distance is the one the platform
  // sets.
  if ((e->position().toPoint() - dragStart_).manhattanLength() < QApplication::startDragDistance()) return;
  beginChordDrag();
}

void ChordPalette::beginChordDrag() {
  // Disarmed first, so one press starts at most one drag however far the mouse moves afterwards.
  dragArmed_ = false;
  if (bar_.selection_ < 0) return;
  Chord c = bar_.chords_[static_cast<std::size_t>(bar_.selection_)];
  // Written before voicing, so the song form carries the chord as the bank holds it, while the
  // MIDI form below carries the voiced notes.
  const auto song = WriteSingleChordSongForm(c);
  const Chord previous = c;
  bar_.host_.VoiceChordAfter(c, previous);
  shared::MemoryFile smf;
  // The song form is offered in any case. If the MIDI file cannot be written, an empty span is
  // passed in its place.
  QMimeData* mime = shared::MakeMimeData(shared::kSvSongMime, song,
                                         c.WriteSmf(smf) ? std::span(smf.data()) : std::span<const std::uint8_t>());
  bar_.dragBusy_ = true;
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // Blocks until the drag ends, while events still reach the palette. Its own drag handlers can
  // therefore run, and change dragBusy_, during this call.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  bar_.dragBusy_ = false;
}

void ChordPalette::keyPressEvent(QKeyEvent* e) {
  // Without a chord to act on, the key goes to the base class and so can reach a parent widget.
  if (bar_.chords_.empty() || bar_.selection_ < 0) {
    QWidget::keyPressEvent(e);
    return;
  }
  bar_.keyPressed(e->key(), e->isAutoRepeat());
}

void ChordPalette::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (bar_.host_.ChartFocusFlag()) bar_.host_.SetChartFocusFlag(false);
  update();
}

void ChordPalette::contextMenuEvent(QContextMenuEvent* e) { bar_.contextMenu(e->globalPos()); }

void ChordPalette::dragEnterEvent(QDragEnterEvent* e) {
  bar_.dragBusy_ = true;
  std::vector<Chord> chords;
  if (!ChordBankBar::ChordsFromMime(e->mimeData(), chords)) {
    bar_.dragBusy_ = false;
    e->ignore();
    return;
  }
  // Just a single chord is looked up this way. A drag of several is accepted even if some are
  // already held, and dropChords leaves those out.
  if (chords.size() == 1) {
    for (std::size_t i = 0; i < bar_.chords_.size(); ++i)
      if (bar_.chords_[i].IsEqual(chords.front())) {
        // A chord the palette holds: shown, not taken.
        bar_.SelectRow(static_cast<int>(i));
        bar_.dragBusy_ = false;
        e->ignore();
        return;
      }
  }
  bar_.dragBusy_ = false;
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void ChordPalette::dragMoveEvent(QDragMoveEvent* e) {
  const QMimeData* d = e->mimeData();
  // Checks the formats alone, because this runs again and again during a drag and dragEnterEvent
  // has already decoded the data once.
  const bool offers = d && (d->hasFormat(QString::fromLatin1(shared::kSvSongMime)) ||
                            d->hasFormat(QString::fromLatin1(shared::kStandardMidiFileMime)));
  if (!offers || bar_.dragBusy_) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

void ChordPalette::dragLeaveEvent(QDragLeaveEvent*) { bar_.dragBusy_ = false; }

void ChordPalette::dropEvent(QDropEvent* e) {
  // Decoded anew, as dragEnterEvent does not keep the chords it read.
  std::vector<Chord> chords;
  if (!ChordBankBar::ChordsFromMime(e->mimeData(), chords)) {
    bar_.dragBusy_ = false;
    e->ignore();
    return;
  }
  bar_.dropChords(chords);
  e->setDropAction(Qt::CopyAction);
  e->accept();
}

}  // namespace zk::accomp
