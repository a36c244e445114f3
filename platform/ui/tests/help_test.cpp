// Help documents: a test's sink sees the request; without one the desktop gets the file's URL with
// the anchor as its fragment.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "zk/ui/help.h"

namespace {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace

TEST(Help, SinkOrDesktopGetsTheDocumentAndAnchor) {
  {
    zk::ui::RecordingHelpSink sink;
    zk::ui::ScopedHelpSink scoped(sink);
    EXPECT_TRUE(zk::ui::openHelp("/opt/x/Guide.html", "ctx10005"));
    ASSERT_EQ(sink.requests().size(), 1u);
    EXPECT_EQ(sink.requests()[0].file, "/opt/x/Guide.html");
    EXPECT_EQ(sink.requests()[0].anchor, "ctx10005");
  }
  EXPECT_EQ(zk::ui::helpSink(), nullptr);
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  zk::ui::openHelp("/opt/x/Guide.html", "ctx10005");
  zk::ui::openHelp("/opt/x/Guide.html");
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 2);
  EXPECT_EQ(catcher.opened[0].toLocalFile(), "/opt/x/Guide.html");
  EXPECT_EQ(catcher.opened[0].fragment(), "ctx10005");
  EXPECT_TRUE(catcher.opened[1].fragment().isEmpty());
}

#include "help_test.moc"
