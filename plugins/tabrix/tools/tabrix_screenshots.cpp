// Renders the drum-loop page, its settings dialog and the about picture into PNG files:
// tabrix_screenshots OUTPUT_FOLDER. With the stand-in host built, the page is shown inside it.

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <filesystem>
#include <memory>

#include "zk/files.h"
#include "zk/shared/streams.h"
#include "zk/tabrix/tabrix.h"
#include "zk/tabrix/ui/loop_slice_view.h"
#include "zk/tabrix/ui/kit.h"
#include "zk/tabrix/ui/options_dlg.h"
#include "zk/tabrix/ui/panel.h"
#include "zk/tabrix/ui/warning_dlg.h"
#include "zk/shots.h"

#ifdef TABRIX_LIBRARY
#include "zk/mfxhost/host_shot.h"
#include "zk/tabrix/ids.h"
#endif

namespace {

using zk::shots::settle;

// A filter of our own over a copy of the shipped content.
class ShotTabrix final : public zk::tabrix::Tabrix {
 public:
  using Tabrix::Tabrix;
  // Both known ids get the same ITabrix pointer; for an unknown id the out pointer is cleared
  // before E_NOINTERFACE goes back.
  zk::com::HRESULT QueryInterface(zk::com::REFIID iid, void** out) override {
    if (iid == zk::tabrix::IID_ITabrix || iid == zk::com::IID_IUnknown) {
      *out = static_cast<zk::tabrix::ITabrix*>(this);
      AddRef();
      return zk::com::S_OK;
    }
    *out = nullptr;
    return zk::com::E_NOINTERFACE;
  }
  // The count is a constant because the object lives on main's stack: a Release must not delete
  // it. Scope alone ends its life, so the page has to let go of it first.
  zk::com::ULONG AddRef() override { return 1; }
  zk::com::ULONG Release() override { return 1; }

 protected:
  void postHostCommand(std::uint32_t) override {}
  void showOfflineWarning() override {}
};

#ifdef TABRIX_LIBRARY
// Loads a generated song and the plugin into a host window, then saves the page at rest and while
// playing. Song or plugin failing to open is reported through the tool, and main carries on with
// the other pictures.
void saveInHost(zk::shots::ShotTool& tool, const std::filesystem::path& data) {
  using namespace zk;
  mfxhost::SmfFile f;
  // Pitches climb twelve semitones and start over: note 0 is 48, note 11 is 59, note 12 is 48
  // again.
  mfxhost::shots::addNoteRun(f, {.count = 32,
                                 .length = 400,
                                 .note = [](std::uint32_t i) { return std::uint8_t(48 + i % 12); },
                                 .velocity = [](std::uint32_t) -> std::uint8_t { return 80; }});
  {
    mfxhost::shots::HostShot shot("tabrix-shots", QSize(1280, 800), data);
    mfxhost::HostWindow& w = shot.window();
    if (shot.openSong(f) && shot.showPlugin(TABRIX_LIBRARY, tabrix::CLSID_Tabrix)) {
      settle(300);
      // Every slice playing a pattern with hits: muted ones unmuted, each on its second pattern.
      if (QWidget* page = w.findChild<QWidget*>(QStringLiteral("2002"))) {
        // The keys go to each mute widget's parent, not to the mute widget itself. M is sent only
        // where the mute is selected, since it would mute a slice that already sounds.
        for (QWidget* mute : page->findChildren<QWidget*>(QStringLiteral("4000"))) {
          if (mute->property("selected").toBool()) {
            QKeyEvent m(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
            QApplication::sendEvent(mute->parentWidget(), &m);
          }
          QKeyEvent next(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
          QApplication::sendEvent(mute->parentWidget(), &next);
        }
      }
      settle(300);
      tool.save(w, QStringLiteral("tabrix_host_page.png"));
      // When playback does not start, the playing picture is left out without marking the run as
      // failed.
      if (w.play()) {
        settle(1200);
        tool.save(w, QStringLiteral("tabrix_host_playing.png"));
        w.stopPlayback();
      }
      w.close();
    } else {
      tool.fail("no page in the host");
    }
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCursor::setPos(5000, 5000);  // no tool under the mouse: the status bar keeps its prompt
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  namespace fs = std::filesystem;
  const zk::shots::ScratchDir data("tabrix-shots-");
  // Work on a copy, because the loops written below would otherwise land in the source tree.
  fs::copy(fs::path(ZK_SOURCE_DIR) / "data" / "TabrixLite", data.path(), fs::copy_options::recursive);
  fs::create_directories(data / "Loops" / "Funk");

#ifdef TABRIX_LIBRARY
  // Runs before the three loop files are written, so the host pictures show the content without
  // them.
  saveInHost(tool, data.path());
#endif
  {
    ShotTabrix filter(data.path());
    for (const char* loop : {"Funk/Backbeat.tbl", "Shuffle.tbl", "Four on the floor.tbl"}) {
      // A fresh buffer for each file: the stream writes into it, and the filter does not change
      // between passes, so the three files differ only in name.
      std::string bytes;
      zk::shared::CUniString s(bytes);
      filter.SaveLoop(s);
      zk::writeFileAtomic(data / "Loops" / loop, std::string_view(bytes));
    }
    auto* page = new zk::tabrix::ui::CTabrixPanel;
    // SetObjects takes an array of pointers, hence a named variable whose address stands for an
    // array of one.
    zk::com::IUnknown* obj = static_cast<zk::tabrix::ITabrix*>(&filter);
    page->SetObjects(1, &obj);
    {
      QWidget frame;
      frame.resize(600, 420);
      zk::com::RECT r{0, 0, 600, 420};
      page->Activate(&frame, &r, 0);
      frame.show();
      settle(300);
      tool.save(frame, QStringLiteral("tabrix_page.png"));
      // The second slice focused: its client edge and red frame.
      const auto views = frame.findChildren<zk::tabrix::ui::LoopSliceView*>();
      if (views.size() > 1) {
        // Qt gives a widget keyboard focus only in an active window, so activation comes before
        // setFocus.
        frame.activateWindow();
        views[1]->setFocus(Qt::OtherFocusReason);
        settle(100);
        tool.save(frame, QStringLiteral("tabrix_page_focused.png"));
      }

      zk::tabrix::DrumMap map;
      filter.GetDrumMap(map);
      zk::tabrix::DrumMapFolder folder(data / "DrumMaps");
      folder.Load("Electric Snare", map);
      // Set before the dialog is constructed, so the dialog starts from a filter that already has
      // this map.
      filter.SetDrumMap(map);
      zk::tabrix::ui::OptionsDlg options(&filter, &frame);
      options.show();
      settle(200);
      tool.save(options, QStringLiteral("tabrix_settings.png"));
      // An empty object list detaches the page while the filter and frame are both still alive.
      page->SetObjects(0, nullptr);
    }
    page->Release();
  }
  zk::tabrix::ui::CAboutDlg about(zk::tabrix::ui::picture(zk::tabrix::ui::kPicAbout), nullptr);
  // Called by hand because the dialog is only shown, not run modally; a modal loop would block the
  // tool.
  about.OnInitDialog();
  about.show();
  settle(50);
  tool.save(about, QStringLiteral("tabrix_about.png"));
  {
    std::unique_ptr<QDialog> warning(zk::tabrix::ui::WarningDlg::Create(
        QString::fromStdString(zk::tabrix::Tabrix::TextOf(zk::tabrix::kOfflineWarningId)), true, false));
    warning->show();
    settle(50);
    tool.save(*warning, QStringLiteral("tabrix_warning.png"));
  }
  return tool.rc();
}
