#pragma once
// A small floating window from which the user drags the rendered song file onto a host track.
// It offers the file's path as a URI list and nothing else. The file is its own: removed when
// another file takes its place and when the window goes (a drop target may still read it after
// the drag).
#include <QPoint>
#include <QWidget>
#include <filesystem>

class QMimeData;

namespace zk::accomp {

class DnDSource : public QWidget {
 public:
  explicit DnDSource(QWidget* parent = nullptr);
  ~DnDSource() override;

  // Stores the path (removing the file it held before) and shows the window.
  void ShowForFile(const std::filesystem::path& path);
  const std::filesystem::path& filePath() const { return path_; }
  // The drag data: the file as text/uri-list only; null without a path.
  QMimeData* MakeDragData() const;
  // A drag starts once twice the distance moved reaches the drag distance in x or in y.
  static bool DragStarts(QPoint start, QPoint now, int dragDistance);
  // Runs the drag; the accepted action, Qt::IgnoreAction when refused or cancelled.
  Qt::DropAction StartFileDrag();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  virtual Qt::DropAction runDrag(QMimeData* data);

 private:
  void dropFile();
  std::filesystem::path path_;
  QPoint start_;
};

}  // namespace zk::accomp
