#pragma once
// The drum-loop plug-in's window kit: four-state picture buttons, one-picture buttons, key
// tables, the small modal dialog base with the about picture, the pictures themselves (drawn in
// code) and the page's font and dialog units.
#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "zk/frame/dialog_units.h"

namespace zk::tabrix::ui {

// Picture ids (cell layouts fixed: see picture()).
enum PictureId : int {
  kPicMute = 2100,     // 40 x 10, cells 10 x 10
  kPicLock = 2101,     // 48 x 11, cells 12 x 11
  kPicSave = 2102,     // 84 x 21, cells 21 x 21
  kPicDelete = 2103,   // 84 x 21
  kPicOptions = 2104,  // 84 x 21
  kPicRandom = 2105,   // 96 x 24, cells 24 x 24
  kPicPrev = 2106,     // 44 x 8, cells 11 x 8
  kPicNext = 2107,     // 44 x 8
  kPicLogo = 2108,     // 76 x 21, one picture
  kPicAbout = 2109,    // 459 x 345, one picture
  kPicPads = 2110,     // 60 x 100, ten rows of four 15 x 10 cells
};

// The process-wide picture of an id, drawn once in the palette's button colours; null for an
// unknown id.
const QPixmap& picture(int id);

// Tahoma 8 and its dialog units: every template of the plug-in is laid out with them.
QFont templateFont();
frame::DialogBaseUnits templateUnits();
QRect templateRect(int x, int y, int w, int h);
QSize templateSize(int w, int h);

// Control ids are the widgets' object names.
inline QString idName(int id) { return QString::number(id); }
int controlId(const QObject* w);  // 0 without a numeric name

// The bell of refused input; tests replace it.
extern std::function<void()> beep;

// A button drawn from a strip of four cells side by side: normal, hover, pressed, disabled.
class FlatButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit FlatButton(QWidget* parent = nullptr);

  void SetBitmap(const QPixmap* picture, int cellWidth, int row, int rowHeight = 0);
  // To one cell, keeping the top-left corner.
  void SizeToBitmap();
  // The cell drawn now: 3 disabled, 2 pressed or selected, 1 hover, else 0.
  int currentCell() const;
  bool hovering() const { return hover_; }
  bool holdsCapture() const { return captured_; }
  int row() const { return row_; }
  QSize sizeHint() const override;

  void SetSelected(bool on);
  bool selected() const { return selected_; }

 signals:
  // Once per right click, on release.
  void rightClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void track(bool inside, Qt::MouseButtons buttons);
  void capture(bool on);
  const QPixmap* picture_ = nullptr;
  int cellWidth_ = 0;
  int row_ = 0;
  int rowHeight_ = 0;
  bool hover_ = false;
  bool pressed_ = false;
  bool captured_ = false;
  bool selected_ = false;
};

// A button showing one whole picture.
class BmpButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit BmpButton(QWidget* parent = nullptr);
  void SetBitmap(const QPixmap* picture) {
    picture_ = picture;
    update();
  }
  void SizeToBitmap();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  const QPixmap* picture_ = nullptr;
};

// A key table: key + exact Shift/Ctrl/Alt state -> command.
class AcceleratorTable {
 public:
  enum class Pad { Any, Main, Keypad };
  struct Entry {
    int key;
    Qt::KeyboardModifiers modifiers;
    Pad pad;
    int command;
  };
  // The tables of the plug-in: 2050 page, 2051 slice view, 2052 loop browser. False (the table
  // unchanged) for another id.
  bool Load(int id);
  bool empty() const { return entries_.empty(); }
  std::optional<int> Translate(const QKeyEvent* e) const;

 private:
  std::vector<Entry> entries_;
};

// A modal pop-up without frame; subclasses draw it and react to its events.
class Dialog : public QDialog {
  Q_OBJECT
 public:
  explicit Dialog(QWidget* parent);
  int DoModal();
  virtual bool OnInitDialog() { return true; }
  void SetPosition(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
};

// The about picture: centred over its parent, kept on the desktop; any key or left click ends it.
class CAboutDlg : public Dialog {
  Q_OBJECT
 public:
  CAboutDlg(const QPixmap& picture, QWidget* parent);
  bool OnInitDialog() override;
  // Where a picture of size goes over parent (no parent: centred on the desktop).
  static QPoint placement(const QRect& desktop, const std::optional<QRect>& parent, QSize size);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  QPixmap picture_;
};

}  // namespace zk::tabrix::ui
