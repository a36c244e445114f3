// Renders the Evenor page and about box into PNG files: evenor_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>

#include "zk/evenor/about_dlg.h"
#include "zk/evenor/page_view.h"
#include "zk/shots.h"

#ifdef EVENOR_LIBRARY
#include "zk/evenor/ids.h"
#include "zk/mfxhost/host_shot.h"
#endif

namespace {

// 120 beats per minute throughout, at the given resolution.
class SteadyClock : public zk::evenor::TempoClock {
 public:
  explicit SteadyClock(std::int32_t tpq) : tpq_(tpq) {}
  // 500 ms per quarter, truncated: at 480 per quarter, 100 ticks give 104 ms. The long long factor
  // keeps the product from overflowing 32 bits.
  std::int32_t ticksToMs(std::int32_t ticks) const override { return static_cast<std::int32_t>(ticks * 500LL / tpq_); }
  std::int32_t msToTicks(std::int32_t ms) const override {
    return static_cast<std::int32_t>(ms * static_cast<long long>(tpq_) / 500);
  }
  std::int32_t ticksPerQuarter() const override { return tpq_; }

 private:
  std::int32_t tpq_;
};

#ifdef EVENOR_LIBRARY
// The page as the stand-in host shows it, over a short song.
void saveInHost(zk::shots::ShotTool& tool) {
  using namespace zk::mfxhost;
  SmfFile song;
  shots::addNoteRun(song, {.note = [](std::uint32_t i) { return std::uint8_t(60 + i % 8); }});
  shots::HostShot shot("evenor-shots");
  // The page is asked for only once the song has opened; either failure is reported through the
  // tool.
  if (shot.openSong(song) && shot.showPlugin(EVENOR_LIBRARY, zk::evenor::CLSID_Evenor)) {
    // Lets pending layout and paint events run before the window is captured.
    QApplication::processEvents();
    tool.save(shot.window(), "evenor_page_in_host.png");
  } else {
    tool.fail("no page in the host");
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before any widget is made.
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();

  using namespace zk::evenor;
  // Locals are destroyed in reverse order, so the page goes before params, and params before the
  // clock whose address it was given.
  SteadyClock clock(480);
  EvenorParams params;
  params.setClock(&clock);

  EvenorPageView page;
  page.setAutoFillBackground(true);
  page.bind(&params);
  params.setSetting({6, kNotes});
  // The setting was changed after the binding, so the page is told to read it again before the
  // picture is taken.
  page.refreshFromFilter();
  page.show();
  tool.save(page, "evenor_page_notes.png");

  // The unit's value serves as the row in the list.
  page.unitsList()->setCurrentIndex(kMilliseconds);
  tool.save(page, "evenor_page_milliseconds.png");

#ifdef EVENOR_LIBRARY
  saveInHost(tool);
#endif

  CAboutDlg about;
  about.show();
  tool.save(about, "evenor_about.png");
  // A failed host picture does not end the run early; the about box is still saved and the tool's
  // result becomes the exit status.
  return tool.rc();
}
