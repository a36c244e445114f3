/*
 * Sets up a host window for screenshots and fills it with a generated song and a plug-in's page.
 * The constructor redirects the environment to private files before it builds the session and
 * window, and the destructor undoes this in a fixed order. The opening steps print their failure
 * to standard error and return false, leaving the window in place.
 */
#include "zk/mfxhost/host_shot.h"

#include <cstdio>
#include <cstdlib>

#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/shots.h"

namespace zk::mfxhost::shots {

// Adds to what track 1 already holds. With step 480 and length 200, note 1 sounds from tick 480 to
// 680, and 16 notes end both tracks at 7680.
void addNoteRun(SmfFile& song, const NoteRun& run) {
  if (song.tracks.size() < 2) song.tracks.resize(2);
  const auto on = static_cast<std::uint8_t>(0x90 | (run.channel & 0x0F));
  const auto off = static_cast<std::uint8_t>(0x80 | (run.channel & 0x0F));
  for (std::uint32_t i = 0; i < run.count; ++i) {
    song.tracks[1].addChannel(i * run.step, on, run.note(i), run.velocity(i));
    song.tracks[1].addChannel(i * run.step + run.length, off, run.note(i), 0);
  }
  song.tracks[0].endTick = song.tracks[1].endTick = run.count * run.step;
}

namespace {

// Runs in the initializer of registry_, the first member, so both variables are set before the
// loader, session and window are constructed.
std::filesystem::path privateRegistry(const std::string& prefix, const std::filesystem::path& dataHome) {
  auto path = makePrivateTempFile(prefix, ".reg");
  ::setenv("ZENTRIK_REGISTRY", path.c_str(), 1);
  if (!dataHome.empty()) ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  return path;
}

}  // namespace

HostShot::HostShot(const std::string& prefix, QSize size, const std::filesystem::path& dataHome)
    : registry_(privateRegistry(prefix, dataHome)),
      session_(std::make_unique<Session>(loader_)),
      window_(std::make_unique<HostWindow>(*session_)) {
  // Pictures need no sound: the output records, and the status bar keeps no word of the synthesizer.
  mm::MidiCapture::enable(true);
  if (size.isValid()) window_->resize(size);
  window_->show();
}

HostShot::~HostShot() {
  // The window refers to the session, so it goes first; loader_ is destroyed only after this body.
  window_.reset();
  session_.reset();
  zk::shots::settle(200);
  std::error_code ec;
  if (!song_.empty()) std::filesystem::remove(song_, ec);
  std::filesystem::remove(registry_, ec);
}

bool HostShot::openSong(const SmfFile& song) {
  Bytes b;
  writeSmf(song, b);
  // A second song reuses the same private file, so the destructor has one path to remove.
  if (song_.empty()) song_ = makePrivateTempFile("shot-song", ".mid");
  writeFileAtomic(song_, b);
  if (window_->openMidiFile(QString::fromStdString(song_.string()))) return true;
  std::fprintf(stderr, "cannot open the song in the host\n");
  return false;
}

bool HostShot::showPlugin(const std::string& library, const com::CLSID& filter) {
  std::string error;
  if (PluginLoader::registerModule(library, error) && window_->addFilter(1, filter) && window_->showPage(1, 0))
    return true;
  std::fprintf(stderr, "cannot show the page in the host: %s\n", error.c_str());
  return false;
}

}  // namespace zk::mfxhost::shots
