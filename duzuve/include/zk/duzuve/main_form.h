#pragma once
// The patch-list window: opens a SoundFont, shows its melodic programs in a grid of 128 rows,
// lets the user adjust ranges and names and saves the ".bank", ".perc" and ".misc" lists.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "zk/patchlist/patchlist.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zk::duzuve {

// Where the window asks for file names; tests put in their own.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<QString> openSoundFont(QWidget* parent, const QString& startFolder) = 0;
  virtual std::optional<QString> saveBank(QWidget* parent, const QString& startFolder, const QString& baseName) = 0;
};

// The file dialogs.
class DialogFileChooser : public FileChooser {
 public:
  std::optional<QString> openSoundFont(QWidget* parent, const QString& startFolder) override;
  std::optional<QString> saveBank(QWidget* parent, const QString& startFolder, const QString& baseName) override;
};

class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  // arguments: the command line (arguments[1], when given, is the open dialog's start folder).
  explicit TfrmMain(const QStringList& arguments, FileChooser* chooser = nullptr, QWidget* parent = nullptr);
  ~TfrmMain() override;

  void setEngineLibrary(const std::string& name) { engineLibrary_ = name; }
  // Dumps the SoundFont and fills the grid (the open command after its dialog).
  void openSoundFont(const QString& path);
  // Writes the lists for the chosen ".bank" path; false when nothing was written.
  bool saveLists(const QString& bankPath);

  const QString& StartFolder() const { return StartFolder_; }
  const QString& BaseName() const { return BaseName_; }
  int CurrentRow() const { return CurrentRow_; }
  const zk::patchlist::PatchLists& lists() const { return lists_; }
  const std::vector<std::string>& listing() const { return listing_; }

  QTableWidget* grdPatch = nullptr;
  QSpinBox* edtFrom = nullptr;
  QSpinBox* edtTo = nullptr;
  QLineEdit* edtPatch = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnSaveList = nullptr;

 public slots:
  void btnOpenClick();
  void btnSaveClick();
  void btnSaveListClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void grdPatchRowChanging(int newRow);
  void FillPatchGrid();
  QString cell(int row, int column) const;

  FileChooser* chooser_;
  DialogFileChooser dialogs_;
  std::string engineLibrary_;
  int CurrentRow_ = 0;
  zk::patchlist::PatchLists lists_;
  std::vector<std::string> listing_;
  QString StartFolder_;
  QString BaseName_;
  QString SoundFontPath_;
};

}  // namespace zk::duzuve
