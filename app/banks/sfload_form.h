#pragma once
// TfrmSFLoad, "Load SoundFonts": picks a SoundFont device and loads, for every patch list from
// bank 1 up, the SoundFont of the same name from the SoundFont folder into that bank.
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

#include "sfmanager.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zk::app {

class TfrmSFLoad : public QDialog {
  Q_OBJECT
 public:
  // bankFiles: the loaded patch lists, index = bank number (bank 0 has no SoundFont).
  TfrmSFLoad(std::vector<std::filesystem::path> bankFiles, std::filesystem::path fontDir, QWidget* parent = nullptr);
  ~TfrmSFLoad() override;

  void TimerTimer();
  void LoadSoundFonts();
  QStringList memoLines() const;
  TSFMgr* manager() { return manager_.get(); }

  QLabel* lblDevices = nullptr;
  QComboBox* cbDevices = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPlainTextEdit* memInfo = nullptr;
  QTimer Timer;

  static constexpr int kStartDelayMs = 125;

 protected:
  void done(int result) override;

 private:
  std::vector<std::filesystem::path> bankFiles_;
  std::filesystem::path fontDir_;
  std::unique_ptr<TSFMgr> manager_;
};

}  // namespace zk::app
