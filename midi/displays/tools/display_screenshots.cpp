// Renders the time and position displays into PNG files in the folder given as the first argument.
#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zk/midi/pos_display.h"
#include "zk/midi/time_display.h"
#include "zk/shots.h"

using namespace zk::midi;

int main(int argc, char** argv) {
  // Qt reads the platform when QApplication is constructed, so this must come first. A value
  // already set is kept; unset or empty becomes offscreen, which needs no screen.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

  // Each pair is the outer and then the inner bevel. The loop below uses one index for this table,
  // times and positions, so all three need four rows.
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
    // Created without a parent; adding the row to the panel's layout makes the panel the owner,
    // which deletes them.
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
    // The gaps grow from 2 to 8 at a fixed width of 120, so the boxes narrow from row to row.
    p->setSpacing(2 + 2 * i);
    p->setBarBeatTick(positions[i][0], positions[i][1], positions[i][2]);
    row->addWidget(t);
    row->addWidget(p);
    column->addLayout(row);
  }
  // The panel is never shown, so it has to be sized to its layout explicitly before it is saved.
  panel.adjustSize();
  tool.save(panel, "midi_displays.png");

  // These two keep the default bevels and alignment: lowered outside, none inside, text centred.
  TTimeDisplay time;
  time.resize(100, 20);
  time.setTime(3723450);
  tool.save(time, "midi_time_display.png");
  TPosDisplay pos;
  pos.resize(100, 20);
  pos.setBarBeatTick(11, 2, 47);
  tool.save(pos, "midi_pos_display.png");
  tool.save(TPosDisplay::positionCursor().pixmap(), "midi_position_cursor.png");
  return tool.rc();
}
