/*
 * Lets BankCommands run in tests without a main window. FakeHost answers the BanksHost interface
 * from memory, with real Qt widgets under a window of its own, and counts or records calls that
 * the tests check afterwards. TempFolder gives it a place on disk, and writeLines with bankLines
 * fill that place with patch lists. LoadBankFile reads them into banks_, whose index is the bank
 * number used everywhere else.
 */
#pragma once
// A stand-in for the main window's bank state: 16 track rows with their bank and patch
// controls, the bank list box, the options and the scale list.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bank_commands.h"
#include "zk/files.h"
#include "zk/patchlist/patchlist.h"

namespace zk::app::test {

// A private folder, removed at the end.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    // The helper reserves a unique name as a file; the file is removed so that a folder can take
    // the same name.
    path = zk::makePrivateTempFile("zk_banks_test", "");
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "Banks");
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  zk::writeFileAtomic(path, zk::patchlist::formatLines(lines));
}

// Lines "0:127=<prefix> <i>" for i = 0..count-1.
inline std::vector<std::string> bankLines(const std::string& prefix, int count = 128) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back("0:127=" + prefix + " " + std::to_string(i));
  return lines;
}

class FakeHost : public BanksHost {
 public:
  // The list, actions and track controls are children of window_, which deletes them; the raw
  // pointers must not be used after it is gone.
  explicit FakeHost(std::filesystem::path dir) : dir_(std::move(dir)) {
    window_ = std::make_unique<QWidget>();
    list_ = new QListWidget(window_.get());
    strict_ = new QAction("Strict Bank Control", window_.get());
    strict_->setCheckable(true);
    autoload_ = new QAction("Autoload SoundFonts", window_.get());
    autoload_->setCheckable(true);
    scaleList_ = new QComboBox(window_.get());
    for (int n = 1; n <= 16; ++n) {
      // Tracks count from 1 and the array from 0, so track 16 sits in rows_[15].
      TrackRow& r = rows_[static_cast<std::size_t>(n - 1)];
      r.n = n;
      r.bank = new QSpinBox(window_.get());
      r.bank->setObjectName(QString("Bank%1").arg(n));
      r.bank->setRange(0, 127);
      r.patch = new QComboBox(window_.get());
      r.patch->setObjectName(QString("Patch%1").arg(n));
    }
  }

  QWidget* window() override { return window_.get(); }
  std::filesystem::path appDir() const override { return dir_; }
  const std::vector<LoadedBank>& banks() const override { return banks_; }
  void clearBanks() override {
    banks_.clear();
    refreshBanksList();
  }
  // Later banks move down by one: without bank 1, the former bank 2 becomes bank 1. The track rows
  // are left as they are, for the commands to update.
  void removeBank(std::size_t i) override {
    banks_.erase(banks_.begin() + static_cast<std::ptrdiff_t>(i));
    refreshBanksList();
  }
  bool LoadBankFile(const std::filesystem::path& path) override {
    std::vector<std::string> lines;
    try {
      lines = zk::patchlist::readPatchListFile(path);
    } catch (const std::exception&) { return false; }
    // The same path is refused a second time, with false as for an unreadable file. The comparison
    // is on the path as written.
    for (const auto& b : banks_)
      if (b.path == path) return false;
    banks_.push_back({path, lines});
    refreshBanksList();
    return true;
  }
  // Refills the names of track n and keeps the chosen program when the new list still has that
  // index. A bank that is not loaded makes at() throw, which fails the test.
  void FillPatchList(int n, int bank) override {
    ++fills;
    QComboBox* c = row(n).patch;
    const int prev = c->currentIndex();
    c->clear();
    for (const auto& l : banks_.at(static_cast<std::size_t>(bank)).lines)
      c->addItem(QString::fromStdString(l.substr(l.find('=') + 1)));
    if (prev >= 0 && prev < c->count()) c->setCurrentIndex(prev);
  }
  // There is no grid here; the requested bank numbers are kept in order for the test to compare.
  void FillPatchesGrid(int bank) override { gridBanks.push_back(bank); }
  void refreshBanksList() {
    list_->clear();
    // The row in the list equals the bank number, and the text repeats it, as in "1 Strings.bank".
    for (std::size_t i = 0; i < banks_.size(); ++i)
      list_->addItem(QString("%1 %2").arg(i).arg(QString::fromStdString(banks_[i].path.filename().string())));
  }
  QListWidget* banksList() override { return list_; }
  TrackRow& row(int n) override { return rows_.at(static_cast<std::size_t>(n - 1)); }
  QAction* strictBanks() override { return strict_; }
  QAction* autoloadSoundFonts() override { return autoload_; }
  int bankCtrl() const override { return bankCtrl_; }
  void setBankCtrl(int c) override { bankCtrl_ = c; }
  QString fontDir() const override { return fontDir_; }
  void setFontDir(const QString& f) override { fontDir_ = f; }
  bool askFontDir() const override { return askFontDir_; }
  void setAskFontDir(bool a) override { askFontDir_ = a; }
  void ConfigChanged() override { ++configChanges; }
  QString projectFolder() const override { return QString::fromStdString(dir_.string()); }
  const std::vector<ScaleEntry>& scales() const override { return scales_; }
  // Goes through setScales so that the combo box always matches the stored scales.
  void storeScales(std::vector<ScaleEntry> s) override { setScales(std::move(s)); }
  // The list that follows the stored scales, as the window's does.
  QComboBox* scaleList() { return scaleList_; }
  bool track10Percussion() override { return percussion; }
  void LoadPercussionBank() override { ++percussionLoads; }

  void setScales(std::vector<ScaleEntry> s) {
    scales_ = std::move(s);
    scaleList_->clear();
    for (const auto& e : scales_) scaleList_->addItem(QString::fromStdString(e.name));
  }

  bool percussion = false;
  int percussionLoads = 0;
  int fills = 0;
  int configChanges = 0;
  std::vector<int> gridBanks;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<QWidget> window_;
  QListWidget* list_;
  QAction* strict_;
  QAction* autoload_;
  QComboBox* scaleList_;
  std::array<TrackRow, 16> rows_{};
  std::vector<LoadedBank> banks_;
  std::vector<ScaleEntry> scales_;
  int bankCtrl_ = 0;
  QString fontDir_;
  // Starts as true, so the folder question is still open until a test or a command clears it.
  bool askFontDir_ = true;
};

}  // namespace zk::app::test
