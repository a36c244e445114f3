// The drag source window: when drags start, what they offer, and the window after the drop.
#include "zk/accomp/library_ui/dnd_source.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <filesystem>
#include <memory>

#include "zk/files.h"

namespace zk::accomp {
namespace {

// Sends made-up mouse events to a drag window and checks what comes out of it. The subclass stands
// in for the system drag: it counts the calls, notes the offered formats and URLs, and returns a
// preset drop action, from which the window decides whether to stay hidden or show itself again.
// The last tests cover the file's lifetime and a window without a path.
class FakeSource : public DnDSource {
 public:
  Qt::DropAction answer = Qt::CopyAction;
  int drags = 0;
  QStringList formats;
  QList<QUrl> urls;

 protected:
  Qt::DropAction runDrag(QMimeData* data) override {
    // The override owns the data and frees it on return, so formats and URLs are copied out first.
    std::unique_ptr<QMimeData> owned(data);
    ++drags;
    formats = data->formats();
    urls = data->urls();
    return answer;
  }
};

void mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

TEST(DnDSource, DragStartsPastTheDistanceInXOrY) {
  struct Case {
    QPoint now;
    bool starts;
  };
  const QPoint start(10, 10);
  // With distance 10, a move of 5 on one axis is enough in either direction, while {14,14}, 4 on
  // both, is not: the axes are judged apart, not summed to 8.
  const Case cases[] = {{{15, 10}, true}, {{10, 15}, true},  {{5, 10}, true},   {{10, 5}, true},
                        {{15, 15}, true}, {{14, 14}, false}, {{10, 10}, false}, {{300, 10}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now.x() << "," << c.now.y());
    EXPECT_EQ(DnDSource::DragStarts(start, c.now, 10), c.starts);
  }
}

TEST(DnDSource, AnyButtonDragsTheFileAloneAndTheWindowFollowsTheDrop) {
  FakeSource w;
  w.ShowForFile("/tmp/zk drag/song ä.mid");
  const int far = QApplication::startDragDistance() + 1;
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // An accepted drop hides the window, so each round has to show it again.
    w.show();
    mouse(w, QEvent::MouseButtonPress, {20, 20}, b, b);
    mouse(w, QEvent::MouseMove, {20 + far, 20}, Qt::NoButton, b);  // horizontal only
    EXPECT_FALSE(w.isVisible());
  }
  EXPECT_EQ(w.drags, 3);
  EXPECT_EQ(w.formats, QStringList{"text/uri-list"});
  ASSERT_EQ(w.urls.size(), 1);
  EXPECT_EQ(w.urls[0].toLocalFile().toStdString(), "/tmp/zk drag/song ä.mid");

  // refused: shown again
  w.answer = Qt::IgnoreAction;
  w.hide();
  mouse(w, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, {20, 20 + far}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(w.isVisible());
  // no button held: no drag
  mouse(w, QEvent::MouseMove, {20 + 3 * far, 20}, Qt::NoButton, Qt::NoButton);
  // Three accepted drags and the refused one; the move without a button added none.
  EXPECT_EQ(w.drags, 4);
}

// The window owns its file: a new one replaces (and removes) it, and the window takes it along.
TEST(DnDSource, TheFileGoesWithTheWindow) {
  const std::filesystem::path a = zk::makePrivateTempFile("dnd-", ".mid"), b = zk::makePrivateTempFile("dnd-", ".mid");
  {
    FakeSource w;
    w.ShowForFile(a);
    // Showing the same path again must not delete the file as a replaced one.
    w.ShowForFile(a);
    EXPECT_TRUE(std::filesystem::exists(a));
    w.ShowForFile(b);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
  }
  EXPECT_FALSE(std::filesystem::exists(b));
}

TEST(DnDSource, NoPathNoDrag) {
  FakeSource w;
  EXPECT_EQ(w.StartFileDrag(), Qt::IgnoreAction);
  EXPECT_EQ(w.drags, 0);
}

}  // namespace
}  // namespace zk::accomp
