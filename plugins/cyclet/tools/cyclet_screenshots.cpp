// Renders the Cyclet page in the stand-in host and its about box into PNG files:
// cyclet_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host_window.h"
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include "zk/cyclet/about.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/ids.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

bool save(QWidget& w, const QDir& dir, const char* name);

// Right-clicks a view and saves the context menu it opens.
bool saveMenu(QTreeWidget* view, const QPoint& at, const QDir& dir, const char* name) {
  bool saved = false;
  QTimer::singleShot(300, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      saved = popup->grab().save(dir.filePath(QString::fromLatin1(name)));
      popup->close();
    }
  });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &press);
  if (!saved) std::fprintf(stderr, "cannot write %s\n", name);
  return saved;
}

QTreeWidgetItem* child(QTreeWidgetItem* parent, const char* text) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == QLatin1String(text)) return parent->child(i);
  return nullptr;
}

// The dialogs of the pattern library with the values the page would give them.
bool saveDialogs(const QDir& dir, const std::filesystem::path& style) {
  std::int64_t count = 0, bytes = 0;
  for (const std::string& f : zk::cyclet::filesWithExtension(style.string(), "mid")) {
    ++count;
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(style / f));
  }
  zk::cyclet::CPropertiesDlg props(QStringLiteral("Basic"), QString::fromStdString(style.string()),
                                   QString::number(bytes) + " byte(s)", QString::number(count) + " Pattern(s)",
                                   nullptr);
  props.show();
  zk::cyclet::CNewNameDialog name(QStringLiteral("Groove"), nullptr);
  name.show();
  QApplication::processEvents();
  return save(props, dir, "cyclet_properties.png") && save(name, dir, "cyclet_new_name.png");
}

bool save(QWidget& w, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// The page as the stand-in host shows it, over a short song, with a registry of our own.
bool saveInHost(const QDir& dir) {
  using namespace zk;
  const auto reg = makePrivateTempFile("cyclet-shots", ".reg");
  const auto data = privateTempDir() / ("cyclet-shots-" + std::to_string(::getpid()));
  ::setenv("ZENTRIK_REGISTRY", reg.c_str(), 1);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  mfxhost::SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  for (std::uint32_t i = 0; i < 16; ++i) {
    f.tracks[1].addChannel(i * 480, 0x99, std::uint8_t(36 + i % 4), 100);
    f.tracks[1].addChannel(i * 480 + 200, 0x89, std::uint8_t(36 + i % 4), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 16 * 480;
  Bytes b;
  mfxhost::writeSmf(f, b);
  const auto song = makePrivateTempFile("cyclet-shots", ".mid");
  writeFileAtomic(song, b);

  bool ok = false;
  {
    mfxhost::PluginLoader loader;
    mfxhost::Session session(loader);
    mfxhost::HostWindow w(session);
    w.show();
    std::string error;
    if (w.openMidiFile(QString::fromStdString(song.string())) &&
        mfxhost::PluginLoader::registerModule(CYCLET_LIBRARY, error) && w.addFilter(1, cyclet::CLSID_Cyclet) &&
        w.showPage(1, 0)) {
      QApplication::processEvents();
      // The shipped library: Rock opened, Basic chosen, its Groove loaded, the position on beat 3.
      auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tree1006"));
      auto* list = w.findChild<QTreeWidget*>(QStringLiteral("list1007"));
      QTreeWidgetItem* rock = tree ? child(tree->topLevelItem(0), "Rock") : nullptr;
      if (rock) {
        rock->setExpanded(true);
        if (QTreeWidgetItem* basic = child(rock, "Basic")) tree->setCurrentItem(basic);
      }
      for (int i = 0; list && i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == QLatin1String("Groove")) {
          list->topLevelItem(i)->setSelected(true);
          list->scrollToItem(list->topLevelItem(i));
        }
      w.setNowTime(960);
      for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
      }
      QApplication::processEvents();
      ok = save(w, dir, "cyclet_page_in_host.png");
      if (tree && list) {
        ok &= saveMenu(tree, tree->visualItemRect(tree->currentItem()).center(), dir, "cyclet_tree_menu.png");
        ok &= saveMenu(list, QPoint(10, 10), dir, "cyclet_list_menu.png");
      }
    } else {
      std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove(song, ec);
  std::filesystem::remove(reg, ec);
  std::filesystem::remove_all(data, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  bool ok = saveInHost(dir);
  ok &= saveDialogs(dir, std::filesystem::path(CYCLET_LIBRARY).parent_path() / "Cyclet" / "Loops" / "Rock" / "Basic");
  zk::shared::CAboutDlg about(zk::cyclet::aboutContent());
  about.show();
  ok &= save(about, dir, "cyclet_about.png");
  return ok ? 0 : 1;
}
