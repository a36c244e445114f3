#pragma once
// TfrmPatches, "Patches & Ranges": shows one loaded patch list, lets the user change the note
// range and name of a program in the grid and saves the grid as a ".bank" file.
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zk::app {

class TfrmPatches : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmPatches(QWidget* parent = nullptr);

  // FillPatchesGrid: the bank's lines; bankName is its file name without folder and ".bank".
  void showBank(const std::vector<std::string>& lines, const QString& bankName);
  void setSaveFolder(const std::filesystem::path& folder) { saveFolder_ = folder; }

  void btnSaveClick();
  void btnSaveListClick();
  // The 128 lines of the grid, as saved.
  std::vector<std::string> gridLines() const;
  // Writes the grid to path; false (and a message) when it cannot be written.
  bool saveTo(const std::filesystem::path& path);

  int CurrentRow() const { return CurrentRow_; }
  const QString& BankName() const { return BankName_; }

  QTableWidget* grdPatch = nullptr;
  QSpinBox* edtFrom = nullptr;
  QSpinBox* edtTo = nullptr;
  QLineEdit* edtPatch = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnSaveList = nullptr;

  // The save dialog: (parent, folder, suggested name) -> chosen path or empty.
  static inline std::function<QString(QWidget*, const QString&, const QString&)> saveChooser;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void grdPatchRowChanging(int newRow);

  int CurrentRow_ = 0;
  QString BankName_;
  std::filesystem::path saveFolder_;
};

}  // namespace zk::app
