// Renders Tonalith's windows offscreen into PNG files: screenshots <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>

#include "appdir.h"
#include "zk/seed.h"
#include "imagewindow.h"
#include "mainwindow.h"
#include "tonalith.h"
#include "smallforms.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/ui/messages.h"

namespace fs = std::filesystem;
using namespace zk::app;

namespace {

int failures = 0;

void save(QWidget* w, const QString& folder, const QString& name) {
  w->show();
  QApplication::processEvents();
  const QString file = folder + "/" + name + ".png";
  if (!w->grab().save(file)) {
    qWarning("Cannot write %s", qPrintable(file));
    ++failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(out);
  zk::mm::MidiCapture::enable(true);
  zk::ui::RecordingMessageSink sink;
  sink.setDefaultAnswer(zk::ui::Answer::Yes);
  zk::ui::ScopedMessageSink scoped(sink);

  // A private program folder seeded from the source data.
  fs::path dir = zk::privateTempDir() / ("tonalith-shots-" + std::to_string(QCoreApplication::applicationPid()));
  fs::remove_all(dir);
  zk::seedFolder(fs::path(ZK_SOURCE_DIR) / "data", dir);
  MainWindow::Options o;
  o.appDir = dir;
  auto* w = makeTonalith(std::move(o)).window.release();
  w->createdStamp = "12:00 01 Jan 2026";
  w->show();
  for (int p = 0; p < 3; ++p) {
    w->Pages->setCurrentIndex(p);
    save(w, out, QStringList{"tonalith_main_basic", "tonalith_main_maps", "tonalith_main_controllers"}[p]);
  }
  w->Pages->setCurrentIndex(0);
  w->LoadImageClick(QString::fromStdString((dir / "Pictures" / "Sunset.bmp").string()));
  w->row(2).active->click();
  w->row(3).active->click();
  w->edtRandomSeed->setText("42");
  w->btnBandedClick(w->btnBanded);
  QApplication::processEvents();
  save(w->imageWindow(), out, "tonalith_image_after_scan");
  for (int i = 0; i < 3; ++i) w->PosDisplayBoxClicked(1, 0);
  w->PosDisplayBoxClicked(1, 1);
  save(w, out, "tonalith_transport_loaded");

  save(new GotoForm(w, 1, 1, 0, {}, nullptr), out, "tonalith_goto");
  save(new MidiDeviceForm(w, {"Built-in Synthesizer", "MIDI Through Port-0"}, 0, nullptr), out, "tonalith_midi_device");
  ProgressForm* prog = w->progress();
  prog->showText("Finding the shortest track...");
  save(prog, out, "tonalith_progress");
  prog->closeProgress();
  auto* splash = new SplashForm(w, false);
  save(splash, out, "tonalith_splash");
  auto* info = new SplashForm(w, true);
  save(info, out, "tonalith_program_info");
  save(new UserInfoForm(w, "No One", "2026", "No One"), out, "tonalith_user_info");
  save(new CreditsForm(w), out, "tonalith_credits");

  w->close();
  delete w;
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
