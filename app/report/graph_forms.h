#pragma once
// TfrmGraph ("Set Velocities") and TfrmPanMod ("Set Controllers"): the map editors over GraphModel.
#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>

#include "graph_model.h"

class QLineEdit;
class QPushButton;
class QSpinBox;
class QHBoxLayout;

namespace zk::app::report {

// The drawing area: white, guide lines, the black curve and blue point markers.
class GraphCanvas : public QWidget {
  Q_OBJECT
 public:
  GraphCanvas(GraphModel& model, QWidget* parent);
  // Draws the area; markers off gives the curve alone.
  void paintGraph(QPainter& p, bool markers) const;
  // The caption for the pointer position, empty outside the area.
  std::function<void(const QString&)> captionChanged;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;

 private:
  GraphModel& model_;
};

class GraphDialogBase : public QDialog {
  Q_OBJECT
 public:
  GraphDialogBase(GraphModel::Kind kind, const QString& caption, QWidget* parent);

  QString MapText;                            // input: the edit's text
  QString ResultText;                         // output of "Set"
  std::function<void(const QString&)> apply;  // takes the result of "Set"
  GraphModel model;
  GraphCanvas* canvas;
  QPushButton* btnSet;
  QPushButton* btnClear;
  QPushButton* btnInvert;
  QPushButton* btnCancel;

  void SetClick();
  void ClearClick();
  void InvertClick();

 protected:
  void showEvent(QShowEvent* e) override;
  virtual void loadPoints() = 0;
  QString caption_;
  QHBoxLayout* extras_;
};

class TfrmGraph : public GraphDialogBase {
  Q_OBJECT
 public:
  explicit TfrmGraph(QWidget* parent = nullptr);

 protected:
  void loadPoints() override;
};

class TfrmPanMod : public GraphDialogBase {
  Q_OBJECT
 public:
  explicit TfrmPanMod(QWidget* parent = nullptr);
  int NeutralValue = 64;
  bool SpinLocked = true;
  QSpinBox* spnValue;

 protected:
  void loadPoints() override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void done(int r) override;
};

}  // namespace zk::app::report
