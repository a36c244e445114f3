// Renders the bank, scale and SoundFont dialogs offscreen into PNG files: screenshots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>

#include "bank_forms.h"
#include "patches_form.h"
#include "scales.h"
#include "sfload_form.h"
#include "zk/patchlist/patchlist.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;

namespace {

void save(QWidget* w, const QString& folder, const QString& name) {
  w->show();
  QApplication::processEvents();
  w->grab().save(folder + "/" + name + ".png");
  w->hide();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  zk::ui::RecordingMessageSink sink;
  sink.setDefaultAnswer(zk::ui::Answer::Ok);
  zk::ui::ScopedMessageSink scoped(sink);
  const fs::path data = fs::path(ZK_SOURCE_DIR) / "data";

  TfrmBank bank(0);
  save(&bank, out, "tonalith_bank_controller");
  TfrmBankSelect select(3);
  select.spnBank->setValue(1);
  save(&select, out, "tonalith_bank_select");
  TfrmSelect folder(QString::fromStdString((data / "Banks").string()));
  folder.resize(360, 380);
  save(&folder, out, "tonalith_soundfont_folder");

  std::vector<ScaleEntry> scales = readScalesFile(data / "scales.qvx");
  if (scales.empty()) scales = {{"Major", "101011010101"}, {"Minor", "101101011010"}};
  TfrmScales scalesForm(scales, {});
  scalesForm.ShowScale(std::min<int>(1, static_cast<int>(scales.size()) - 1));
  save(&scalesForm, out, "tonalith_scales");

  TfrmPatches patches;
  std::vector<std::string> lines;
  try {
    lines = zk::patchlist::readPatchListFile(data / "Banks" / "Default.bank");
  } catch (const std::exception&) {}
  patches.showBank(lines, "Default");
  patches.resize(560, 520);
  save(&patches, out, "tonalith_patches");

  // The load form after a run in which one SoundFont was missing.
  TfrmSFLoad load({data / "Banks" / "Default.bank", data / "Banks" / "Strings.bank"}, "/nonexistent/SoundFonts");
  load.Timer.stop();
  load.LoadSoundFonts();
  save(&load, out, "tonalith_soundfont_load");
  return 0;
}
