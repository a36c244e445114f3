// Renders the time and position displays into PNG files in the folder given as the first argument.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>

#include "zk/midi/pos_display.h"
#include "zk/midi/time_display.h"

using namespace zk::midi;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(".")) return 1;

  const BevelKind kinds[][2] = {{BevelKind::Lowered, BevelKind::None},
                                {BevelKind::Raised, BevelKind::Lowered},
                                {BevelKind::Lowered, BevelKind::Raised},
                                {BevelKind::None, BevelKind::None}};
  const int times[] = {0, 59999, 3723450, 754321};
  const int positions[][3] = {{0, 0, 0}, {11, 2, 47}, {127, 3, 179}, {3, 1, 5}};

  QWidget panel;
  panel.setWindowTitle("Displays");
  auto* column = new QVBoxLayout(&panel);
  for (int i = 0; i < 4; ++i) {
    auto* row = new QHBoxLayout;
    auto* t = new TTimeDisplay;
    t->setFixedSize(100, 20);
    t->setBevelOuter(kinds[i][0]);
    t->setBevelInner(kinds[i][1]);
    t->setAlignment(i == 1 ? DisplayAlignment::Right : i == 2 ? DisplayAlignment::Left : DisplayAlignment::Center);
    t->setTime(times[i]);
    auto* p = new TPosDisplay;
    p->setFixedSize(120, 20);
    p->setBevelOuter(kinds[i][0]);
    p->setBevelInner(kinds[i][1]);
    p->setSpacing(2 + 2 * i);
    p->setBarBeatTick(positions[i][0], positions[i][1], positions[i][2]);
    row->addWidget(t);
    row->addWidget(p);
    column->addLayout(row);
  }
  panel.adjustSize();
  bool ok = panel.grab().save(out.filePath("midi_displays.png"));

  TTimeDisplay time;
  time.resize(100, 20);
  time.setTime(3723450);
  ok = time.grab().save(out.filePath("midi_time_display.png")) && ok;
  TPosDisplay pos;
  pos.resize(100, 20);
  pos.setBarBeatTick(11, 2, 47);
  ok = pos.grab().save(out.filePath("midi_pos_display.png")) && ok;
  ok = TPosDisplay::positionCursor().pixmap().save(out.filePath("midi_position_cursor.png")) && ok;
  return ok ? 0 : 1;
}
