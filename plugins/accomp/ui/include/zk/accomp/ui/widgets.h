#pragma once
// The page widgets: velocity LEDs, colour swatches, the string-state display, the strum-time
// graph, the piano keyboard and the key-zone view.
#include <QColor>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "zk/accomp/ui/page_core.h"
#include "zk/accomp/ui/page_rules.h"
#include "zk/accomp/ui/parameters_view.h"

namespace zk::accomp::ui {

class SvlParametersView;

class VeloLedButton : public QPushButton {
  Q_OBJECT
 public:
  explicit VeloLedButton(int controlId, QWidget* parent = nullptr);
  ~VeloLedButton() override;

  // Takes the codes and colours of its id and fills its display slot.
  void SetCore(IPageCore* core);
  void SetPage(SvlParametersView* page) { page_ = page; }
  // A light: active flag, direction (-1, 0, +1), level, start time in ms.
  void Light(bool active, int direction, int level, std::uint32_t startMs);
  void OnAnimationTick();

  bool Animating() const { return animating_; }
  int Level() const { return level_; }
  int LeftCode() const { return leftCode_; }
  int RightCode() const { return rightCode_; }
  // Bar height now for a client of this height.
  int BarHeight(int height) const;
  static int SlotOfControl(int id);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  void play(const QPoint& pos);
  IPageCore* core_ = nullptr;
  SvlParametersView* page_ = nullptr;
  int leftCode_ = 0, rightCode_ = 0;
  int level_ = 0;
  int direction_ = 0;
  std::uint32_t start_ = 0;
  bool active_ = false;
  bool animating_ = false;
  bool hasColors_ = false;
  QColor bright_, middle_, dark_, shadow_;
  int id_;
};

class ColorSwatch : public QWidget {
  Q_OBJECT
 public:
  explicit ColorSwatch(QWidget* parent = nullptr);
  void SetColor(const QColor& c);
  QColor Color() const { return color_; }
  static QColor ColorOfControl(int id);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor color_{Qt::black};
};

class StringStateDisplay : public QWidget, public DocumentObserver {
  Q_OBJECT
 public:
  StringStateDisplay(const CParamSet& set, IPageCore* core, QWidget* parent = nullptr);
  ~StringStateDisplay() override;
  // Both only store and ask for a repaint.
  void SetStrum(int kind, int direction);
  void SetStringState(int velocity, int stringIndex);
  void OnAllParamsChanged() override { update(); }
  void OnParamChanged(std::int32_t id) override;

  int StrumKind() const { return kind_; }
  int StringState(int i) const { return states_[static_cast<std::size_t>(i)]; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  IPageCore* core_;
  int kind_ = 0;
  std::uint8_t direction_ = 0;
  std::array<std::uint8_t, 6> states_{255, 255, 255, 255, 255, 255};
};

class StrumTimeGraph : public QWidget, public DocumentObserver {
  Q_OBJECT
 public:
  StrumTimeGraph(const CParamSet& set, IPageCore* core, QWidget* parent = nullptr);
  void OnAllParamsChanged() override { update(); }
  void OnParamChanged(std::int32_t id) override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  IPageCore* core_;
};

class PianoKeyboardWnd : public QWidget {
  Q_OBJECT
 public:
  PianoKeyboardWnd(int low, int high, QWidget* parent = nullptr);
  ~PianoKeyboardWnd() override;
  virtual void SetRange(int low, int high);
  // A played note (status | data1 << 8 | data2 << 16); wParam not 0 or data1 128 clears all.
  void KeyboardNote(std::uint32_t wParam, std::uint32_t message);
  void OnDisplayTimer();

  int Low() const { return low_; }
  int High() const { return high_; }
  const std::vector<KeyRect>& Keys() const { return keys_; }
  const std::vector<PlayingNote>& Playing() const { return playing_; }
  bool TimerRunning() const { return timer_ != 0; }
  // The keyboard's width for the current height.
  int KeyboardWidth() const;
  bool HasMiddleCMark() const;

 protected:
  virtual void DrawBackground(QPainter& p, const QRect& r);
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent* e) override;
  void layoutKeys();
  QRect keyRect(int note) const;

 private:
  void drawKey(QPainter& p, int note, const PlayingNote* entry, std::uint32_t now);
  std::vector<KeyRect> keys_;
  std::vector<PlayingNote> playing_;
  int low_ = 0, high_ = 1;
  int timer_ = 0;
};

class KeyZoneView : public PianoKeyboardWnd, public DocumentObserver {
  Q_OBJECT
 public:
  KeyZoneView(const CParamSet& set, IPageCore* core, QWidget* parent = nullptr);
  ~KeyZoneView() override;
  void SetRange(int low, int high) override;
  void OnAllParamsChanged() override;
  void OnParamChanged(std::int32_t id) override;
  int RangeChanges() const { return rangeChanges_; }
  // The zone colour painted at a note's key (white when none).
  QColor ZoneColorAt(int note);

 protected:
  void DrawBackground(QPainter& p, const QRect& r) override;
  void paintEvent(QPaintEvent*) override;

 private:
  IPageCore* core_;
  int rangeChanges_ = 0;
  bool fit_ = true;
};

}  // namespace zk::accomp::ui
