#pragma once
// The frame's flat toolbar: buttons of their own widths laid out in rows that wrap at separators
// first, a two-line gripper and one-pixel borders, fly-by prompts in the host's status bar.
#include <QIcon>
#include <QSize>
#include <QString>
#include <QToolBar>
#include <functional>
#include <vector>

class QAbstractButton;
class QToolButton;

namespace zk::accomp::ui {

// One button as the layout sees it.
struct ToolButtonInfo {
  int width = 0, height = 0;
  bool separator = false;
  int command = 0;  // a separator with a command is the placeholder of an embedded control
  bool hidden = false;
  bool dropDown = false;
  bool wrap = false;  // ends its row
};

// The size a button counts with: a row-ending separator, or drop-down button (unless
// showDropDownWhenVertical), is 0 wide.
QSize ToolButtonSize(const ToolButtonInfo& b, bool showDropDownWhenVertical = false);
// The extent of the laid-out list (rows ended by wrap marks).
QSize ToolButtonListSize(const std::vector<ToolButtonInfo>& buttons, bool showDropDownWhenVertical = false);
// Clears the row ends and wraps to width, at separators first; answers the number of rows.
int WrapToolButtons(std::vector<ToolButtonInfo>& buttons, int width);
// The halving search: the narrowest layout with the row count of a width (horizontal), or the
// layout whose height meets a length (vertical). Answers the resulting size.
QSize SizeToolButtons(std::vector<ToolButtonInfo>& buttons, int length, bool vertical);
// Button rectangles of a wrapped list, in order (hidden ones empty).
std::vector<QRect> ToolButtonRects(const std::vector<ToolButtonInfo>& buttons);

class ToolButtonPane;

class COfficeToolBar : public QToolBar {
  Q_OBJECT
 public:
  COfficeToolBar(const QString& title, int controlId, QWidget* parent = nullptr);
  ~COfficeToolBar() override;

  int ControlId() const { return controlId_; }
  // Appends a button with a command id (0 for none).
  QToolButton* AddButton(int command, const QIcon& icon, const QString& text, bool checkable);
  void AddSeparator();
  void RemoveAllButtons();
  QToolButton* Button(int index) const;
  QToolButton* ButtonForCommand(int command) const;
  int ButtonCount() const;
  int CommandAt(int index) const;
  // Button index at a point of the bar (-1 when none).
  int HitTest(const QPoint& barPos) const;

  // Where fly-by prompts go: the string of a command (its first line is shown), and the host's
  // status bar. Set by the frame.
  std::function<QString(int command)> promptText;
  std::function<void(const QString& text, bool force)> statusPrompt;
  // hit -1 restores the default text; answers whether the prompt changed.
  bool SetStatusText(int hit);
  int PromptOwner() const { return promptId_; }

  // The layout the buttons have now, and a relayout for the bar's docking state.
  std::vector<ToolButtonInfo> Layout() const;
  void Relayout();
  bool IsDocked() const;
  bool showDropDownWhenVertical = false;

 Q_SIGNALS:
  void buttonClicked(int command, Qt::KeyboardModifiers modifiers);

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;
  virtual void OnButtonPressed(int index, Qt::KeyboardModifiers modifiers);
  ToolButtonPane* Pane() const { return pane_; }

 private:
  int controlId_;
  ToolButtonPane* pane_;
  int promptId_ = -1;
  int floatingWidth_ = 32767;
  Qt::KeyboardModifiers lastModifiers_;
};

}  // namespace zk::accomp::ui
