#pragma once
// What a plug-in may reach of the running host beyond the filter interface: its main window (for
// the host commands), its status bar, the "Position" and "Transport" fields with the song position
// as "m:b:t", and what the host knows of the track that carries a filter.
//
// A host that offers this exports the C function named by kHostIntegrationSymbol from its program.
// findHostIntegration() looks for it in the process; where no provider answers (another host, a
// test, the command line) it gives null and the plug-in works without host integration.
//
// Version 2 appends fields to HostTrackInfo and calls to IHostIntegration; a plug-in uses the
// calls of version 2 only when version() answers 2 or more. Both grow only at their ends.
#include <dlfcn.h>

#include <cstdint>
#include <string>

class QWidget;

namespace zk::mfx {

class IMfxEventFilter;

// Host menu commands a plug-in sends to the host's main window.
inline constexpr std::uint32_t kHostCommandRefresh = 98333;  // fetch the track's events anew
inline constexpr std::uint32_t kHostCommandKeyW =
    98334;  // what the host's 'W' key does; sent for a 'W' a plug-in window declines

struct HostTrackInfo {
  std::int32_t number = -1;  // track number, from 1
  std::int32_t port = 0;
  std::int32_t channel = -1;  // 0-15, -1 none
  std::int32_t bank = -1;
  std::int32_t patch = -1;
  std::int32_t volume = -1;
  std::int32_t pan = -1;
  std::int32_t keyOffset = 0;
  std::int32_t velocityOffset = 0;
  // Ticks a filter adds to the times it produces; 0 where the host moves the events itself.
  std::int32_t timeOffset = 0;
  bool muted = false;
  bool soloed = false;
  bool documentActive = true;  // the track's song is the host's frontmost one
  // Version 2.
  std::int32_t bankSelectMethod = 0;
  bool songHasSolo = false;       // some track of the song is soloed
  std::string documentPath;       // the song's file; empty when it has none
  std::int32_t filterIndex = -1;  // the filter's place in the track's chain, from 0
};

class IHostIntegration {
 public:
  virtual int version() const = 0;  // 1 or 2
  // The host's main window; null when the host shows none.
  virtual QWidget* mainWindow() = 0;
  // Queues a menu command for the main window (any thread).
  virtual void postCommand(std::uint32_t command) = 0;
  // Runs a menu command: at once on the window's thread, queued from other threads.
  virtual void sendCommand(std::uint32_t command) = 0;
  // The text of the "Position" / "Transport" field ("m:b:t"); false when the host has no such field.
  virtual bool positionText(std::string& text) = 0;
  virtual bool transportText(std::string& text) = 0;
  // Sets the host's status bar text (any thread).
  virtual void setStatusText(const std::string& text) = 0;
  // The song position in ticks; -1 when no song is open.
  virtual std::int32_t nowTime() = 0;
  // The host track whose chain holds the filter; false when the filter is in none.
  virtual bool trackOf(IMfxEventFilter* filter, HostTrackInfo& info) = 0;

  // Version 2. Each is queued and returns at once (any thread): the host acts later on its
  // window's thread, where it may close the page that asked.
  // Plays a short MIDI message (status | data1 << 8 | data2 << 16) on the output of the track
  // whose chain holds the filter; false when the filter is in no track.
  virtual bool sendShortMessage(IMfxEventFilter* filter, std::uint32_t message) = 0;
  // Moves the song position to a tick.
  virtual void locate(std::int32_t tick) = 0;
  // Asks the host to open a file as its song; the host asks the user and may refuse it.
  virtual void openDocument(const std::string& path) = 0;

 protected:
  ~IHostIntegration() = default;
};

inline constexpr const char* kHostIntegrationSymbol = "ZkMfxHostIntegration";
using HostIntegrationEntry = IHostIntegration* (*)();

// The running host's integration, or null.
inline IHostIntegration* findHostIntegration() {
  void* entry = dlsym(RTLD_DEFAULT, kHostIntegrationSymbol);
  return entry ? reinterpret_cast<HostIntegrationEntry>(entry)() : nullptr;
}

}  // namespace zk::mfx
