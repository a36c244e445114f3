// Renders Tonalith's windows offscreen into PNG files: screenshots <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "appdir.h"
#include "zk/seed.h"
#include "imagewindow.h"
#include "mainwindow.h"
#include "tonalith.h"
#include "smallforms.h"
#include "zk/shots.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  zk::mm::MidiCapture::enable(true);
  zk::ui::RecordingMessageSink sink;
  // Questions are answered with Yes at once, so no message box can hold up a run without a user.
  sink.setDefaultAnswer(zk::ui::Answer::Yes);
  zk::ui::ScopedMessageSink scoped(sink);

  // A private program folder seeded from the source data.
  const zk::shots::ScratchDir scratch("tonalith-shots-");
  const fs::path& dir = scratch.path();
  zk::seedFolder(fs::path(ZK_SOURCE_DIR) / "data", dir);
  MainWindow::Options o;
  o.appDir = dir;
  // Ownership is taken out of the smart pointer, and the window is deleted by hand at the end,
  // while the scratch folder and the message sink still exist.
  auto* w = makeTonalith(std::move(o)).window.release();
  // A fixed creation time keeps the clock out of the pictures, so repeated runs can give the same
  // image.
  w->createdStamp = "12:00 01 Jan 2026";
  w->show();
  // The page number also picks the file name, so the loop's limit and the list must change
  // together.
  for (int p = 0; p < 3; ++p) {
    w->Pages->setCurrentIndex(p);
    tool.show(*w, QStringList{"tonalith_main_basic.png", "tonalith_main_maps.png", "tonalith_main_controllers.png"}[p]);
  }
  w->Pages->setCurrentIndex(0);
  w->LoadImageClick(QString::fromStdString((dir / "Pictures" / "Sunset.bmp").string()));
  w->row(2).active->click();
  w->row(3).active->click();
  // The seed is set before the scan so that the random choices in it can repeat from run to run.
  w->edtRandomSeed->setText("42");
  // The scan comes after the picture is loaded and tracks 2 and 3 are clicked, since it works on
  // both.
  w->btnBandedClick(w->btnBanded);
  QApplication::processEvents();
  tool.show(*w->imageWindow(), "tonalith_image_after_scan.png");
  for (int i = 0; i < 3; ++i) w->PosDisplayBoxClicked(1, 0);
  w->PosDisplayBoxClicked(1, 1);
  tool.show(*w, "tonalith_transport_loaded.png");

  tool.show(*new GotoForm(w, 1, 1, 0, {}, nullptr), "tonalith_goto.png");
  tool.show(*new MidiDeviceForm(w, {"Built-in Synthesizer", "MIDI Through Port-0"}, 0, nullptr),
            "tonalith_midi_device.png");
  ProgressForm* prog = w->progress();
  prog->showText("Finding the shortest track...");
  tool.show(*prog, "tonalith_progress.png");
  prog->closeProgress();
  auto* splash = new SplashForm(w, false);
  tool.show(*splash, "tonalith_splash.png");
  auto* info = new SplashForm(w, true);
  tool.show(*info, "tonalith_program_info.png");
  tool.show(*new UserInfoForm(w, "No One", "2026", "No One"), "tonalith_user_info.png");
  tool.show(*new CreditsForm(w), "tonalith_credits.png");

  w->close();
  delete w;
  return tool.rc();
}
