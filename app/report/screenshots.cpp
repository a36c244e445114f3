// Screenshots of the map editors with a curve and, where a headless browser is present, of a web page.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <cstdio>

#include "graph_forms.h"
#include "settings_report.h"

using namespace zk::app::report;

namespace {

void click(QWidget* w, int x, int y) {
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

void shoot(GraphDialogBase& d, const std::vector<std::pair<int, int>>& points, const QString& file) {
  d.show();
  for (auto [x, y] : points) click(d.canvas, x, y);
  QApplication::processEvents();
  d.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  TfrmGraph graph;
  shoot(graph, {{33, 80}, {77, 20}, {121, 60}, {165, 30}}, out + "/tonalith_set_velocities.png");
  TfrmPanMod panMod;
  panMod.NeutralValue = 64;
  panMod.MapText = "64";
  shoot(panMod, {{55, 20}, {99, 120}, {143, 40}, {187, 90}}, out + "/tonalith_set_controllers.png");

  const QString browser = "/usr/bin/chromium";
  if (QFile::exists(browser)) {
    SettingsSnapshot s;
    s.projectSection = "Sea & Sky";
    s.key = "D";
    s.scale = "Major";
    s.timeSignature = "4/4";
    s.tempo = "120";
    s.step = "1";
    s.seed = "12345";
    s.limit = "8192";
    s.scanTypeName = "Linear Scan";
    s.banks = {"Banks/Default.bank"};
    for (int n : {1, 2, 4, 5}) {
      TrackValues t;
      t.n = n;
      t.patch = "Acoustic Grand Piano";
      t.minVel = "40";
      t.maxVel = "100";
      t.start = "36";
      t.stop = "84";
      t.pitch = "Red";
      t.tie = "1";
      t.duration = "8";
      t.placement = "4 MIDI Ticks";
      t.pan = "64";
      t.mod = "0";
      t.bank = t.reverb = t.chorus = "0";
      s.tracks.push_back(t);
    }
    WebPageInfo info;
    info.composer = "A&B <x>";
    info.webName = "page";
    info.midiName = "song";
    info.width = info.height = 200;
    info.timeText = "0:01:30";
    const QString page = out + "/tonalith_web_page.htm";
    QFile f(page);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(QByteArray::fromStdString(JoinCrLf(WebPageLines(s, info))));
      f.close();
      QProcess::execute(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--window-size=1000,700",
                                  "--screenshot=" + out + "/tonalith_web_page.png", "file://" + page});
      QFile::remove(page);
    }
  }
  return 0;
}
