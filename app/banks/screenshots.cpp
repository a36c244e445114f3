// Renders the bank, scale and SoundFont dialogs offscreen into PNG files: screenshots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>

#include "bank_forms.h"
#include "patches_form.h"
#include "scales.h"
#include "sfload_form.h"
#include "zk/patchlist/patchlist.h"
#include "zk/shots.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;

// Exits with the tool's own code, both when it refuses the arguments and after the last picture.
// The QApplication comes first because Qt widgets cannot be built without one.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  // Message boxes raised while the dialogs run go to this sink and get Ok as their answer, so none
  // waits for a user who is not there.
  zk::ui::RecordingMessageSink sink;
  sink.setDefaultAnswer(zk::ui::Answer::Ok);
  zk::ui::ScopedMessageSink scoped(sink);
  const fs::path data = fs::path(ZK_SOURCE_DIR) / "data";
  // Shows a dialog, saves it and hides it again.
  const auto shoot = [&tool](QWidget& w, const QString& name) {
    tool.show(w, name);
    w.hide();
  };

  TfrmBank bank(0);
  shoot(bank, "tonalith_bank_controller.png");
  TfrmBankSelect select(3);
  select.spnBank->setValue(1);
  shoot(select, "tonalith_bank_select.png");
  TfrmSelect folder(QString::fromStdString((data / "Banks").string()));
  folder.resize(360, 380);
  shoot(folder, "tonalith_soundfont_folder.png");

  std::vector<ScaleEntry> scales = readScalesFile(data / "scales.qvx");
  // Without a readable scale file two fixed scales stand in, so the ShowScale call below gets a
  // valid index: min(1, 2 - 1) is 1. A file holding a single scale gives min(1, 0), which is 0.
  if (scales.empty()) scales = {{"Major", "101011010101"}, {"Minor", "101101011010"}};
  TfrmScales scalesForm(scales, {});
  scalesForm.ShowScale(std::min<int>(1, static_cast<int>(scales.size()) - 1));
  shoot(scalesForm, "tonalith_scales.png");

  TfrmPatches patches;
  std::vector<std::string> lines;
  try {
    // A list that cannot be read leaves lines empty, and the form is then pictured without
    // entries.
    lines = zk::patchlist::readPatchListFile(data / "Banks" / "Default.bank");
  } catch (const std::exception&) {}
  patches.showBank(lines, "Default");
  patches.resize(560, 520);
  shoot(patches, "tonalith_patches.png");

  // The load form after a run in which one SoundFont was missing.
  TfrmSFLoad load({data / "Banks" / "Default.bank", data / "Banks" / "Strings.bank"}, "/nonexistent/SoundFonts");
  // The constructor may have started the timer. It is stopped so that the only run is the direct
  // call below, which tries Strings.bank alone because index 0 is skipped.
  load.Timer.stop();
  load.LoadSoundFonts();
  shoot(load, "tonalith_soundfont_load.png");
  return tool.rc();
}
