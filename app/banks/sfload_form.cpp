/*
 * Takes the user from the choice of a SoundFont device to a log of what was loaded. The
 * constructor builds the form, binds a TSFMgr and lists the devices; a short timer then either
 * starts the load for a single device or asks for a choice. LoadSoundFonts closes the form when
 * every load succeeds and otherwise leaves it open with the log. Closing releases the manager, and
 * a null manager_ turns the later steps into no-ops.
 */
#include "sfload_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "bank_commands.h"
#include "contexthelp.h"
#include "zk/ui/messages.h"

namespace zk::app {

TfrmSFLoad::TfrmSFLoad(std::vector<std::filesystem::path> bankFiles, std::filesystem::path fontDir, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      bankFiles_(std::move(bankFiles)),
      fontDir_(std::move(fontDir)) {
  setObjectName("frmSFLoad");
  setWindowTitle("Load SoundFonts");
  lblDevices = new QLabel("SoundFont Devices", this);
  lblDevices->setObjectName("lblDevices");
  cbDevices = new QComboBox(this);
  cbDevices->setObjectName("cbDevices");
  cbDevices->setMinimumWidth(240);
  setHelpContext(cbDevices, 1035);
  btnOK = new QPushButton("Use Device", this);
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Close", this);
  btnCancel->setObjectName("btnCancel");
  memInfo = new QPlainTextEdit(this);
  memInfo->setObjectName("memInfo");
  memInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memInfo->setReadOnly(true);
  memInfo->setMinimumSize(460, 160);

  auto* lay = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(lblDevices);
  top->addWidget(cbDevices, 1);
  top->addWidget(btnOK);
  top->addWidget(btnCancel);
  lay->addLayout(top);
  lay->addWidget(memInfo, 1);
  lay->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOK, &QPushButton::clicked, this, &TfrmSFLoad::LoadSoundFonts);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Timer.setSingleShot(true);
  Timer.setInterval(kStartDelayMs);
  connect(&Timer, &QTimer::timeout, this, &TfrmSFLoad::TimerTimer);

  // FormCreate
  manager_ = std::make_unique<TSFMgr>();
  // On a failed bind the timer is never started and manager_ is null, so the form just waits to be
  // closed.
  if (manager_->bindResult() != TSFMgr::kOk) {
    zk::ui::error("Error", "SoundFont Manager not installed.");
    manager_.reset();
    btnOK->setEnabled(false);
    return;
  }
  std::vector<std::string> names;
  manager_->GetDeviceNames(names, false);  // a failure ends the gathering; what was found stays
  QStringList list;
  for (const auto& n : names) list << QString::fromStdString(n);
  list.sort(Qt::CaseInsensitive);
  // std::unique only drops neighbours, so the list has to be sorted with the same case-insensitive
  // order first: "Synth A" and "synth a" become one entry.
  list.erase(std::unique(list.begin(), list.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
             list.end());
  if (list.isEmpty()) {
    memInfo->appendPlainText("No SoundFont device was found.");
    btnOK->setEnabled(false);
    return;
  }
  cbDevices->addItems(list);
  cbDevices->setCurrentIndex(0);
  // Started last: the tick arrives through the event loop, after the constructor has returned and
  // with the device list filled.
  Timer.start();
}

TfrmSFLoad::~TfrmSFLoad() = default;

// Both accept() and reject() end here. The timer is stopped before the manager goes, so no pending
// tick starts a load on a closed form.
void TfrmSFLoad::done(int result) {
  Timer.stop();
  manager_.reset();  // FormClose: the device is closed, the library freed
  QDialog::done(result);
}

void TfrmSFLoad::TimerTimer() {
  Timer.stop();
  if (!manager_) return;
  if (cbDevices->count() < 2) {
    LoadSoundFonts();
    return;
  }
  // Cancel closes the form; any other answer leaves it open, and btnOK then starts the load.
  if (zk::ui::show(zk::ui::MessageKind::Information, "Choose a Device",
                   "Multiple SoundFont devices were found.\r\nSelect one and press Use Device",
                   zk::ui::Buttons::OkCancel) == zk::ui::Answer::Cancel)
    reject();
}

void TfrmSFLoad::LoadSoundFonts() {
  if (!manager_) return;
  // The button is not enabled again, so after a failed run the user can read the log and close the
  // form.
  btnOK->setEnabled(false);
  bool failed = false;
  int device = manager_->FindDevice(cbDevices->currentText().toStdString());
  // A name that no device reports any more falls back to the first device.
  if (device < 0) device = 0;
  manager_->OpenDevice(device);  // a failure shows in the loads that follow
  manager_->ClearAllBanks(false);
  // The index is the bank number: bankFiles_[1] goes into bank 1. Bank 0 is neither cleared above
  // nor loaded here.
  for (std::size_t i = 1; i < bankFiles_.size(); ++i) {
    const std::filesystem::path path = soundFontFor(fontDir_, bankFiles_[i]);
    memInfo->appendPlainText("Loading " + QString::fromStdString(path.string()));
    manager_->LoadBank(static_cast<int>(i), path.string());
    // ErrorText reads LastStatus, which the next manager call may overwrite, so it has to follow
    // LoadBank directly.
    const std::string error = manager_->ErrorText();
    if (!error.empty()) {
      memInfo->appendPlainText(" -- " + QString::fromStdString(error));
      failed = true;
    } else {
      memInfo->appendPlainText(" -- Status OK");
    }
  }
  // With no file beyond bank 0 nothing can fail and the form closes as accepted. accept() reaches
  // done(), which resets manager_, so nothing after this may use it.
  if (!failed) accept();
}

QStringList TfrmSFLoad::memoLines() const { return memInfo->toPlainText().split('\n'); }

}  // namespace zk::app
