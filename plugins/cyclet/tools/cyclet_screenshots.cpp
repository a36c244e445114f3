// Renders the Cyclet page in the stand-in host and its about box into PNG files:
// cyclet_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <filesystem>

#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include "zk/cyclet/about.h"
#include "zk/cyclet/library.h"
#include "zk/cyclet/ids.h"
#include "zk/files.h"
#include "zk/mfxhost/host_shot.h"
#include "zk/shots.h"

namespace {

// Right-clicks a view and saves the context menu it opens.
void saveMenu(zk::shots::ShotTool& tool, QTreeWidget* view, const QPoint& at, const char* name) {
  bool saved = false;
  // The timer has to be armed before the press is sent. sendEvent delivers synchronously, and a
  // menu that runs its own event loop there would hold this function until the timer closes the
  // popup.
  QTimer::singleShot(300, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      saved = tool.save(*popup, QString::fromLatin1(name));
      popup->close();
    }
  });
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &press);
  // The flag stays false both when no popup was open and when the picture could not be saved, so
  // either case is reported.
  if (!saved) tool.fail(QStringLiteral("no menu for ") + QString::fromLatin1(name));
}

// Looks through direct children and returns the first with that text. A null parent gives nullptr,
// so the result of topLevelItem() on an empty tree can be passed straight in.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const char* text) {
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == QLatin1String(text)) return parent->child(i);
  return nullptr;
}

// The dialogs of the pattern library with the values the page would give them.
void saveDialogs(zk::shots::ShotTool& tool, const std::filesystem::path& style) {
  std::int64_t count = 0, bytes = 0;
  for (const std::string& f : zk::cyclet::filesWithExtension(style.string(), "mid")) {
    ++count;
    // The names returned are joined to the folder to find each size, so the dialog shows the real
    // total for the style's MIDI files.
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(style / f));
  }
  zk::cyclet::CPropertiesDlg props(QStringLiteral("Basic"), QString::fromStdString(style.string()),
                                   QString::number(bytes) + " byte(s)", QString::number(count) + " Pattern(s)",
                                   nullptr);
  props.show();
  zk::cyclet::CNewNameDialog name(QStringLiteral("Groove"), nullptr);
  name.show();
  // Lets the dialogs just shown handle their pending layout and paint events before they are
  // captured.
  QApplication::processEvents();
  tool.save(props, "cyclet_properties.png");
  tool.save(name, "cyclet_new_name.png");
}

// The page as the stand-in host shows it, over a short song, with a data folder of our own.
void saveInHost(zk::shots::ShotTool& tool) {
  using namespace zk;
  // Declared outside the inner block so that the host and its window are destroyed before the
  // folder object they were given a path from.
  const zk::shots::ScratchDir data("cyclet-shots-");
  mfxhost::SmfFile f;
  // The key cycles through 36 to 39; for example i = 5 gives 37.
  mfxhost::shots::addNoteRun(f, {.channel = 9, .note = [](std::uint32_t i) { return std::uint8_t(36 + i % 4); }});
  {
    mfxhost::shots::HostShot shot("cyclet-shots", {}, data.path());
    mfxhost::HostWindow& w = shot.window();
    if (shot.openSong(f) && shot.showPlugin(CYCLET_LIBRARY, cyclet::CLSID_Cyclet)) {
      QApplication::processEvents();
      // The shipped library: Rock opened, Basic chosen, its Groove loaded, the position on beat 3.
      auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("tree1006"));
      auto* list = w.findChild<QTreeWidget*>(QStringLiteral("list1007"));
      // Each lookup tolerates a missing widget or entry: the selection step is then skipped and
      // the window is still captured.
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
      // Ten rounds with a 20 ms sleep give the page at least 200 ms. Events are pumped in each
      // round because timers and queued updates in this thread would not run during a plain sleep.
      for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
      }
      QApplication::processEvents();
      tool.save(w, "cyclet_page_in_host.png");
      if (tree && list) {
        // visualItemRect() answers in viewport coordinates, the same ones saveMenu() sends its
        // press in, so the click lands on the chosen style.
        saveMenu(tool, tree, tree->visualItemRect(tree->currentItem()).center(), "cyclet_tree_menu.png");
        saveMenu(tool, list, QPoint(10, 10), "cyclet_list_menu.png");
      }
    } else {
      tool.fail("no page in the host");
    }
  }
}

}  // namespace

// QApplication has to exist before any widget is made. The exit code is read from the tool at the
// end, after the host, dialog and about pictures have been attempted.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  saveInHost(tool);
  // The style folder is found relative to the plug-in library, so the dialogs describe the pattern
  // files lying beside it.
  saveDialogs(tool, std::filesystem::path(CYCLET_LIBRARY).parent_path() / "Cyclet" / "Loops" / "Rock" / "Basic");
  zk::shared::CAboutDlg about(zk::cyclet::aboutContent());
  about.show();
  tool.save(about, "cyclet_about.png");
  return tool.rc();
}
