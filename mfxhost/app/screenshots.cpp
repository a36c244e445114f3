// Renders the host window into PNG files: empty, and with a song whose first track carries the test
// plug-in with its page shown (when the test plug-in is built); then the Track Properties and Loop
// dialogs.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>

#include "../ui/host_window.h"
#include "../ui/property_frame.h"
#include "../ui/track_dialogs.h"
#include "zk/mm/midi_out.h"
#include "zk/files.h"
#include "zk/mfxhost/smf.h"

namespace {

std::string writeDemoSong() {
  using namespace zk::mfxhost;
  SmfFile f;
  f.division = 480;
  f.tracks.resize(2);
  const std::uint8_t meter[] = {4, 2, 24, 8};
  f.tracks[0].addMeta(0, 0x58, meter);
  const char* names[] = {"Piano"};
  f.tracks[1].addMeta(0, 0x03, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(names[0]), 5));
  for (int i = 0; i < 16; ++i) {
    f.tracks[1].addChannel(std::uint32_t(i * 480), 0x90, std::uint8_t(60 + i % 8), 100);
    f.tracks[1].addChannel(std::uint32_t(i * 480 + 400), 0x80, std::uint8_t(60 + i % 8), 0);
  }
  f.tracks[0].endTick = f.tracks[1].endTick = 16 * 480;
  zk::Bytes b;
  writeSmf(f, b);
  auto path = zk::makePrivateTempFile("mfxhost-demo", ".mid");
  zk::writeFileAtomic(path, b);
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QDir().mkpath(argv[1]);
  QString out = QString::fromLocal8Bit(argv[1]);
  // A registry of our own, so that nothing of the user's changes.
  auto reg = zk::makePrivateTempFile("mfxhost-shots", ".reg");
  ::setenv("ZENTRIK_REGISTRY", reg.c_str(), 1);
  QApplication app(argc, argv);
  int rc = 0;
  {
    zk::mfxhost::PluginLoader loader;
    zk::mfxhost::Session session(loader);
    zk::mfxhost::HostWindow w(session);
    w.show();
    app.processEvents();
    w.grab().save(out + "/mfxhost_empty.png");

    std::string song = writeDemoSong();
    w.openMidiFile(QString::fromStdString(song));
#ifdef ZK_TEST_PLUGIN
    std::string error;
    if (zk::mfxhost::PluginLoader::registerModule(ZK_TEST_PLUGIN, error)) {
      auto filters = zk::mfxhost::listInstalledFilters();
      if (!filters.empty() && w.addFilter(1, filters.front().clsid)) w.showPage(1, 0);
    }
#endif
    w.setNowTime(2 * 1920 + 480 + 120);
    w.setStatusText("For Help, press F1");
    app.processEvents();
    w.grab().save(out + "/mfxhost_page.png");

    zk::mfxhost::TrackProperties p = session.properties(1);
    p.channel = 0;
    p.bank = 0;
    p.patch = 0;
    p.volume = 100;
    p.pan = 64;
    w.setTrackProperties(1, p);
    w.setTrackMuted(0, true);
    QStringList ports;
    for (const auto& n : zk::mm::midiOutDeviceNames()) ports << QString::fromStdString(n);
    zk::mfxhost::TrackPropertiesDialog props(session.properties(1), ports, &w);
    props.show();
    app.processEvents();
    props.grab().save(out + "/mfxhost_track_properties.png");
    props.hide();
    zk::mfxhost::LoopDialog loop(zk::mfxhost::LoopRegion{1920, 5760, true}, session.maps(), &w);
    loop.show();
    app.processEvents();
    loop.grab().save(out + "/mfxhost_loop.png");
    loop.hide();
    app.processEvents();
    w.grab().save(out + "/mfxhost_tracks.png");
    std::filesystem::remove(song);
  }
  std::filesystem::remove(reg);
  return rc;
}
