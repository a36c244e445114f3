#pragma once
// The stand-in host in a screenshot program: its window over a short song with a plug-in's page
// shown, and a registry of its own so that nothing of the user's changes.
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host_window.h"
#include "zk/com/unknown.h"
#include "zk/mfxhost/loader.h"
#include "zk/mfxhost/session.h"
#include "zk/mfxhost/smf.h"

namespace zk::mfxhost::shots {

// Notes on one channel: count of them, one every step ticks, each length ticks long; note(i) and
// velocity(i) give the i-th one's key and velocity.
struct NoteRun {
  std::uint32_t count = 16;
  std::uint32_t step = 480;
  std::uint32_t length = 200;
  std::uint8_t channel = 0;
  std::function<std::uint8_t(std::uint32_t)> note;
  std::function<std::uint8_t(std::uint32_t)> velocity = [](std::uint32_t) -> std::uint8_t { return 100; };
};

// Puts the run on track 1 of the song (made when missing, after a conductor track 0); both tracks end
// where the run does.
void addNoteRun(SmfFile& song, const NoteRun& run);

// For its lifetime: ZENTRIK_REGISTRY names a private registry (and XDG_DATA_HOME the given data
// folder, when there is one), and a host window of the given size is shown. At the end the window
// goes, queued calls run while plug-in libraries are still loaded, and the registry and the song
// are removed.
class HostShot {
 public:
  explicit HostShot(const std::string& prefix, QSize size = {}, const std::filesystem::path& dataHome = {});
  ~HostShot();
  HostShot(const HostShot&) = delete;
  HostShot& operator=(const HostShot&) = delete;

  HostWindow& window() { return *window_; }
  Session& session() { return *session_; }

  // Writes the song into a private file and opens it.
  bool openSong(const SmfFile& song);
  // Registers the plug-in library, puts the filter on track 1 and shows its page; says why not.
  bool showPlugin(const std::string& library, const com::CLSID& filter);

 private:
  std::filesystem::path registry_;
  std::filesystem::path song_;
  PluginLoader loader_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<HostWindow> window_;
};

}  // namespace zk::mfxhost::shots
