// Renders the host window into PNG files: empty, and with a song whose first track carries the test
// plug-in with its page shown (when the test plug-in is built); then the Track Properties and Loop
// dialogs.
#include <QApplication>

#include "../ui/track_dialogs.h"
#include "zk/mfxhost/host_shot.h"
#include "zk/mm/midi_out.h"
#include "zk/shots.h"

namespace {

// Track 0 holds only the meter, and track 1 carries the name and notes, which is why the calls in
// main address track 1.
zk::mfxhost::SmfFile demoSong() {
  using namespace zk::mfxhost;
  SmfFile f;
  f.tracks.resize(2);
  // The second byte is a power of two, so 4, 2 stands for 4/4.
  const std::uint8_t meter[] = {4, 2, 24, 8};
  f.tracks[0].addMeta(0, 0x58, meter);
  const char* names[] = {"Piano"};
  // The length 5 is that of "Piano" and must change with the name.
  f.tracks[1].addMeta(0, 0x03, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(names[0]), 5));
  // The remainder by 8 cycles the pitches from 60 to 67.
  shots::addNoteRun(f, {.length = 400, .note = [](std::uint32_t i) { return std::uint8_t(60 + i % 8); }});
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  {
    zk::mfxhost::shots::HostShot shot("mfxhost-shots");
    zk::mfxhost::HostWindow& w = shot.window();
    app.processEvents();
    tool.save(w, "mfxhost_empty.png");

    shot.openSong(demoSong());
#ifdef ZK_TEST_PLUGIN
    std::string error;
    if (zk::mfxhost::PluginLoader::registerModule(ZK_TEST_PLUGIN, error)) {
      auto filters = zk::mfxhost::listInstalledFilters();
      // The page opens only if the filter was added; a failure at any step still leaves a picture,
      // without the page.
      if (!filters.empty() && w.addFilter(1, filters.front().clsid)) w.showPage(1, 0);
    }
#endif
    w.setNowTime(2 * 1920 + 480 + 120);
    w.setStatusText("For Help, press F1");
    app.processEvents();
    tool.save(w, "mfxhost_page.png");

    zk::mfxhost::TrackProperties p = shot.session().properties(1);
    p.channel = 0;
    p.bank = 0;
    p.patch = 0;
    p.volume = 100;
    p.pan = 64;
    w.setTrackProperties(1, p);
    w.setTrackMuted(0, true);
    QStringList ports;
    for (const auto& n : zk::mm::midiOutDeviceNames()) ports << QString::fromStdString(n);
    // The properties are read back from the session, so the dialog shows what it stored.
    zk::mfxhost::TrackPropertiesDialog props(shot.session().properties(1), ports, &w);
    tool.show(props, "mfxhost_track_properties.png");
    // Each dialog is hidden before the next picture, so the last one shows the window with the
    // changed track alone.
    props.hide();
    zk::mfxhost::LoopDialog loop(zk::mfxhost::LoopRegion{1920, 5760, true}, shot.session().maps(), &w);
    tool.show(loop, "mfxhost_loop.png");
    loop.hide();
    app.processEvents();
    tool.save(w, "mfxhost_tracks.png");
  }
  return tool.rc();
}
