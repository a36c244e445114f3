/*
 * Offers a file on disk to other windows by drag and drop, from a small tool window. ShowForFile
 * sets the path and shows the window, a mouse move far enough from the press starts a copy drag,
 * and an accepted drop hides the window. The window owns the file: it is deleted when another path
 * replaces it or the window is destroyed.
 */
#include "zk/accomp/library_ui/dnd_source.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdlib>

#include "zk/shared/mime_data.h"

namespace zk::accomp {

DnDSource::DnDSource(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName("233");
  setWindowTitle("Strumvale");
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName("1233");
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32));
  auto* text = new QLabel("Drag from here to MIDI track.", this);
  // The labels let mouse events through, so a press on the icon or text still reaches this
  // window's handlers.
  for (QLabel* l : {icon, text}) {
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(l);
  }
  // 100 x 30 dialog units at Tahoma 8
  resize(150, 49);
}

DnDSource::~DnDSource() { dropFile(); }

void DnDSource::dropFile() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove(path_, ec);
  path_.clear();
}

void DnDSource::ShowForFile(const std::filesystem::path& path) {
  // Showing the same path again must not delete the file about to be offered.
  if (path != path_) dropFile();
  path_ = path;
  show();
}

QMimeData* DnDSource::MakeDragData() const {
  if (path_.empty()) return nullptr;
  return shared::MakeFileMimeData(path_);
}

bool DnDSource::DragStarts(QPoint start, QPoint now, int dragDistance) {
  // Half the given distance on either axis is enough: with 10, a move of 5 pixels starts a drag (2
  // * 5 >= 10) and one of 4 does not.
  return 2 * std::abs(now.x() - start.x()) >= dragDistance || 2 * std::abs(now.y() - start.y()) >= dragDistance;
}

Qt::DropAction DnDSource::StartFileDrag() {
  QMimeData* data = MakeDragData();
  if (!data) return Qt::IgnoreAction;
  return runDrag(data);
}

Qt::DropAction DnDSource::runDrag(QMimeData* data) {
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  return drag->exec(Qt::CopyAction);
}

void DnDSource::mousePressEvent(QMouseEvent* e) {
  start_ = e->position().toPoint();
  QWidget::mousePressEvent(e);
}

void DnDSource::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) ||
      !DragStarts(start_, e->position().toPoint(), QApplication::startDragDistance())) {
    QWidget::mouseMoveEvent(e);
    return;
  }
  // IgnoreAction means a cancelled drag or no file. Hiding leaves the file on disk for the drop
  // target to read.
  if (StartFileDrag() != Qt::IgnoreAction) hide();
  else if (!isVisible()) show();
}

}  // namespace zk::accomp
