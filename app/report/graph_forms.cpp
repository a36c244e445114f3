/*
 * Draws a curve editor and wraps it in two dialogs, one for velocities and one for controller
 * values. The canvas passes mouse presses and releases to the dialog's GraphModel and repaints
 * from it, so the points live in the model and not in the widgets. Callers fill MapText first, and
 * showing the dialog loads it. Set turns the curve back into text, stores it in ResultText and
 * hands it to apply before the dialog closes.
 */
#include "graph_forms.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zk::app::report {

GraphCanvas::GraphCanvas(GraphModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("Graph");
  // The curve ends at column 205 and at row 105 or 132, so these sizes leave a few pixels at the
  // right and below for the point markers.
  setFixedSize(210, model.kind() == GraphModel::Kind::Velocity ? 110 : 137);
  // Without tracking, move events would come only while a button is held, and the caption would
  // not follow the pointer.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  if (model.kind() == GraphModel::Kind::Velocity)
    setToolTip("Click for a new Velocity point or drag an old one to a new position");
}

void GraphCanvas::paintGraph(QPainter& p, bool markers) const {
  p.fillRect(rect(), Qt::white);
  const int bottom = model_.bottom();
  // For velocity the middle row is (5 + 105) / 2 = 55; for a controller, row 68 stands for value
  // 132 - 68 = 64.
  const int middle = model_.kind() == GraphModel::Kind::Velocity ? 55 : 68;
  p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
  for (int y : {GraphModel::kTop, middle, bottom}) p.drawLine(GraphModel::kLeft, y, 206, y);
  p.setPen(QPen(QColor(128, 128, 128), 1, Qt::SolidLine));
  const int lineEnd = model_.kind() == GraphModel::Kind::Velocity ? 106 : 132;
  for (int x : {GraphModel::kLeft, GraphModel::kRight}) p.drawLine(x, GraphModel::kTop, x, lineEnd);
  // The curve pixel by pixel, from the same pixels "Set" reads.
  for (const Pixel& px : model_.curvePixels()) p.fillRect(px.x, px.y, 1, 1, Qt::black);
  if (!markers) return;
  p.setPen(QPen(Qt::blue, 1));
  p.setBrush(Qt::NoBrush);
  // A 6 by 6 outline that starts 3 pixels up and left is centred on its point.
  for (int x = GraphModel::kLeft; x <= GraphModel::kRight; ++x)
    if (model_.hasPoint(x)) p.drawRect(x - 3, model_.rowOf(model_.entry(x)) - 3, 6, 6);
}

void GraphCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintGraph(p, true);
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const bool in = model_.inside(pos.x(), pos.y());
  setCursor(in ? Qt::CrossCursor : Qt::ArrowCursor);
  if (captionChanged) captionChanged(in ? QString::fromStdString(model_.positionCaption(pos.x(), pos.y())) : QString());
}

void GraphCanvas::leaveEvent(QEvent*) {
  if (captionChanged) captionChanged(QString());
}

void GraphCanvas::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  model_.press(pos.x(), pos.y());
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (model_.release(pos.x(), pos.y())) update();
}

GraphDialogBase::GraphDialogBase(GraphModel::Kind kind, const QString& caption, QWidget* parent)
    : QDialog(parent), model(kind), caption_(caption) {
  setWindowTitle(caption);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* v = new QVBoxLayout(this);
  canvas = new GraphCanvas(model, this);
  // An empty caption means the pointer is outside the area, so the dialog's own title comes back.
  canvas->captionChanged = [this](const QString& c) { setWindowTitle(c.isEmpty() ? caption_ : c); };
  v->addWidget(canvas, 0, Qt::AlignHCenter);
  extras_ = new QHBoxLayout;
  v->addLayout(extras_);
  auto* buttons = new QHBoxLayout;
  btnSet = new QPushButton("Set", this);
  btnSet->setObjectName("btnSet");
  btnClear = new QPushButton("Clear", this);
  btnClear->setObjectName("btnClear");
  btnInvert = new QPushButton("Invert", this);
  btnInvert->setObjectName("btnInvert");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  for (QPushButton* b : {btnSet, btnClear, btnInvert, btnCancel}) {
    // An auto-default button would be pressed by Enter, for instance while a number is typed into
    // the spin box.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  v->addLayout(buttons);
  connect(btnSet, &QPushButton::clicked, this, &GraphDialogBase::SetClick);
  connect(btnClear, &QPushButton::clicked, this, &GraphDialogBase::ClearClick);
  connect(btnInvert, &QPushButton::clicked, this, &GraphDialogBase::InvertClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void GraphDialogBase::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Loading waits for the show event because MapText is set after construction, and the base
  // constructor could not reach the derived loadPoints.
  loadPoints();
  canvas->update();
}

void GraphDialogBase::SetClick() {
  ResultText = QString::fromStdString(model.resultText());
  if (apply) apply(ResultText);
  accept();
}

void GraphDialogBase::ClearClick() {
  model.clear();
  canvas->update();
}

void GraphDialogBase::InvertClick() {
  model.invert();
  canvas->update();
}

TfrmGraph::TfrmGraph(QWidget* parent) : GraphDialogBase(GraphModel::Kind::Velocity, "Set Velocities", parent) {
  setObjectName("frmGraph");
}

void TfrmGraph::loadPoints() { model.load(MapText.toStdString()); }

TfrmPanMod::TfrmPanMod(QWidget* parent) : GraphDialogBase(GraphModel::Kind::Controller, "Set Controllers", parent) {
  setObjectName("frmPanMod");
  extras_->addStretch(1);
  extras_->addWidget(new QLabel("Set Value", this));
  spnValue = new QSpinBox(this);
  spnValue->setObjectName("spnValue");
  spnValue->setRange(0, 127);
  spnValue->installEventFilter(this);
  extras_->addWidget(spnValue);
  connect(spnValue, &QSpinBox::valueChanged, this, [this](int v) {
    // The setValue call in loadPoints can emit this signal too, and would then flatten the curve
    // just loaded. The lock opens when the spin box gets the focus.
    if (SpinLocked) return;
    model.setFlat(v);
    canvas->update();
  });
}

void TfrmPanMod::loadPoints() {
  SpinLocked = true;
  // The neutral value must be set before load, which calls clear and so places both ends at it.
  model.setNeutral(NeutralValue);
  model.load(MapText.trimmed().toStdString());
  spnValue->setValue(NeutralValue);
}

bool TfrmPanMod::eventFilter(QObject* o, QEvent* e) {
  if (o == spnValue && e->type() == QEvent::FocusIn) SpinLocked = false;
  return QDialog::eventFilter(o, e);
}

void TfrmPanMod::done(int r) {
  // Accept and reject both pass through here, so the lock is back before the dialog hides.
  SpinLocked = true;
  QDialog::done(r);
}

}  // namespace zk::app::report
