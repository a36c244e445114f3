#pragma once
// The chart editor's commands as actions: each carries its command id (QAction::data), its menu
// text and its status prompt. Enable and check states come from the editor's rules and are applied
// before a menu shows and after each change.
#include <QAction>
#include <QList>
#include <functional>

#include "zk/accomp/chart_ui/chart_edit.h"

namespace zk::accomp {

struct ChartCommandText {
  int id;
  const char* menuText;
  const char* statusText;  // empty: none
  bool checkable;
};

// Every command of the editor, in menu order.
const std::vector<ChartCommandText>& ChartCommandTexts();
const ChartCommandText* FindChartCommand(int id);

// The editor's command handler for an id; false for an id it does not own.
bool RunChartCommand(ChartEditor& editor, int id);

// One action per command, parented to parent; triggering runs the command through run.
QList<QAction*> CreateChartActions(QObject* parent, std::function<void(int)> run);
int ChartActionId(const QAction* action);
// Applies the rules to the actions.
void UpdateChartActions(const QList<QAction*>& actions, const std::function<CommandRule(int)>& rule);

}  // namespace zk::accomp
