// Screenshots of the map editors with a curve and, where a headless browser is present, of a web page.
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>

#include "graph_forms.h"
#include "settings_report.h"
#include "zk/shots.h"

using namespace zk::app::report;

namespace {

// Delivers the press and the release straight to the widget with sendEvent, so both handlers have
// run before it returns. The release reports no held buttons because Qt's button state describes
// the moment after the event.
void click(QWidget* w, int x, int y) {
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

// The dialog is shown before the clicks so that its canvas has its place on screen when click()
// maps positions. Points are clicked in the order given, and processEvents lets pending repaints
// finish before the picture is saved.
void shoot(zk::shots::ShotTool& tool, GraphDialogBase& d, const std::vector<std::pair<int, int>>& points,
           const QString& name) {
  d.show();
  for (auto [x, y] : points) click(d.canvas, x, y);
  QApplication::processEvents();
  tool.save(d, name);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

  TfrmGraph graph;
  shoot(tool, graph, {{33, 80}, {77, 20}, {121, 60}, {165, 30}}, "tonalith_set_velocities.png");
  TfrmPanMod panMod;
  // Both values are set before shoot() shows the dialog and clicks into it.
  panMod.NeutralValue = 64;
  panMod.MapText = "64";
  shoot(tool, panMod, {{55, 20}, {99, 120}, {143, 40}, {187, 90}}, "tonalith_set_controllers.png");

  const QString browser = "/usr/bin/chromium";
  // The web page picture is optional: without this browser the block is skipped and the run still
  // ends with the tool's own code.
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
    // Track 4 closes a table row in WebPageLines, so 1, 2 and 4 share the first row and 5 starts
    // the second.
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
    const QString page = tool.path("tonalith_web_page.htm");
    QFile f(page);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(QByteArray::fromStdString(JoinCrLf(WebPageLines(s, info))));
      // Closing flushes the page to disk before another process reads it.
      f.close();
      // execute() blocks until the browser has exited, so the page can be removed right after it.
      QProcess::execute(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--window-size=1000,700",
                                  "--screenshot=" + tool.path("tonalith_web_page.png"), "file://" + page});
      QFile::remove(page);
    }
  }
  return tool.rc();
}
