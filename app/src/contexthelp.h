#pragma once
// Context help: the help texts by context number and the pop-up shown for the help key.
#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

namespace zk::app {

constexpr int kFirstHelpContext = 1001;
constexpr int kLastHelpContext = 1058;

// The text of a help context, with real line breaks; empty for numbers without a text.
QString helpText(int context);

// Gives a widget its help context: the text becomes its What's This text and the number is kept
// in the property "helpContext".
void setHelpContext(QWidget* w, int context);
int helpContextOf(const QWidget* w);

// The application's help handler: the help key (F1) over a control pops up, at the mouse
// position, the text of the nearest help context of the control or its parents.
class ContextHelp : public QObject {
  Q_OBJECT
 public:
  static ContextHelp* install();  // once per application
  static void remove();
  // Handles the two commands the program knows: 13 sets the pop-up position (x and y as two
  // 16-bit values in data), 8 pops up the text of context data. Returns whether it was handled.
  bool applicationHelp(int command, quint32 data);
  // Shows the text of context c at the remembered point; false (nothing shown) for an unknown c.
  bool showPopup(int context);
  QPoint popupPoint() const { return point_; }
  QString lastShown() const { return lastShown_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QPoint point_{0, 0};
  QString lastShown_;
};

}  // namespace zk::app
